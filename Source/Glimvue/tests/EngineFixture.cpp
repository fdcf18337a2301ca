/*
 * Gives the engine tests their module bindings, their engines and the exact bytes of a small
 * preview folder. The builders nest: WritePreview joins PackFileBytes into packs.pvf and names
 * that file with PackFileEntry, while the caller supplies each VOB's table, built from PackRecord.
 * Bind keeps the handles it loads for the whole process, so state left in a module carries over
 * from test to test.
 */
#include "EngineFixture.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "Base/Utf8.h"
#include "Base/testing/TempDir.h"
#include "Orbisant/PackAssembly.h"

namespace GlimvueTest {

std::string ModulePath(const std::string& which)
{
    return std::string(GLIMVUE_TEST_MODULES) + "/libglimvue-" + which + ".so";
}

NavModule Bind(const std::string& which, void* handle)
{
    static std::mutex lock;
    static std::map<std::string, void*> loaded;
    std::lock_guard<std::mutex> hold(lock);
    if (handle == nullptr) {
        // A failed load leaves null in the map, so the next call for that name tries again. A
        // handle passed in bypasses the map and stays the caller's to close.
        void*& h = loaded[which];
        if (h == nullptr) h = ::dlopen(ModulePath(which).c_str(), RTLD_NOW | RTLD_LOCAL);
        handle = h;
    }
    const std::string prefix = which == "testnav" ? "tn_" : which == "testplug" ? "tp_" : "to_";
    NavModule m;
    m.handle = handle;
    if (handle == nullptr) return m;
    const auto bind = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, (prefix + name).c_str()));
    };
    bind(m.open, "open");
    bind(m.read, "read");
    bind(m.lseek, "lseek");
    bind(m.stat, "stat");
    bind(m.fstat, "fstat");
    bind(m.close, "close");
    bind(m.dlopen, "dlopen");
    bind(m.readAddress, "read_address");
    return m;
}

Glimvue::CFormatMixer* OpenEngine(const std::string& folder, const std::string& target)
{
    Glimvue::CFormatMixer* engine = Glimvue::CreateEngine(std::make_unique<TestMixer>(target));
    // Open's result is dropped; a caller asks IsInstalled, since the engine is returned even when
    // the install is refused.
    if (engine != nullptr) engine->Open(Discaro::Text::Utf8ToUtf16(folder + "/"), reinterpret_cast<const void*>(&OpenEngine));
    return engine;
}

std::string PackFileBytes(std::uint32_t index)
{
    std::string pack(2048, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(pack.data());
    const std::size_t at = Orbisant::Packs::WritePackHeader(p, 0, 0);
    // At byte 100, pack 0 has 700 mod 256 = 188 and pack 1 has 731 mod 256 = 219, so a pack served
    // from the wrong place shows in a comparison.
    for (std::size_t i = at; i < pack.size(); ++i) p[i] = static_cast<std::uint8_t>(index * 31 + i * 7);
    return pack;
}

std::string ServedPack(std::uint32_t index, std::uint32_t scr)
{
    std::string pack = PackFileBytes(index);
    Orbisant::Packs::SetPackScr(reinterpret_cast<std::uint8_t*>(pack.data()), scr, 0);
    return pack;
}

std::string PackRecord(std::uint32_t scr, std::uint32_t source, std::uint32_t record)
{
    std::string r(10, '\0');
    r[0] = static_cast<char>(scr >> 24);
    r[1] = static_cast<char>(scr >> 16);
    r[2] = static_cast<char>(scr >> 8);
    r[3] = static_cast<char>(scr);
    r[4] = 0;
    // The source keeps 15 bits, its top bit masked off, and the record 24. SCR 100, source 0,
    // record 1 gives 00 00 00 64 00 00 00 00 00 01.
    r[5] = static_cast<char>((source >> 8) & 0x7F);
    r[6] = static_cast<char>(source);
    r[7] = static_cast<char>(record >> 16);
    r[8] = static_cast<char>(record >> 8);
    r[9] = static_cast<char>(record);
    return r;
}

std::string PackFileEntry(const std::string& path)
{
    std::string name;
    for (const char16_t u : Discaro::Text::Utf8ToUtf16(path)) {
        name += static_cast<char>(u >> 8);
        name += static_cast<char>(u & 0xFF);
    }
    name += std::string(2, '\0');
    // The length counts its own two bytes, the kind byte and the terminator: the path "/" gives 3
    // + 4 = 7.
    const std::size_t length = 3 + name.size();
    return std::string{static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), '\x04'} + name;
}

std::string PackTable(std::uint32_t packs)
{
    std::string table;
    for (std::uint32_t p = 0; p < packs; ++p) table += PackRecord(p * 100, 0, p);
    return table;
}

std::string WritePreview(const std::string& folder, std::uint32_t sourcePacks,
                         const std::vector<std::pair<std::string, std::string>>& vobs)
{
    std::filesystem::create_directories(folder);
    std::string packs;
    for (std::uint32_t i = 0; i < sourcePacks; ++i) packs += PackFileBytes(i);
    TestSupport::WriteFile(folder + "/packs.pvf", packs);
    TestSupport::WriteFile(folder + "/FileTable.tbl", PackFileEntry(folder + "/packs.pvf"));
    for (const auto& [stem, table] : vobs) {
        // Left empty so that a plain stat reports 0 and a redirected one 2048 bytes for each table
        // record.
        TestSupport::WriteFile(folder + "/" + stem + ".vob", "");
        std::filesystem::create_directories(folder + "/" + stem);
        TestSupport::WriteFile(folder + "/" + stem + "/packtable.tbl", table);
    }
    return folder;
}

} // namespace GlimvueTest
