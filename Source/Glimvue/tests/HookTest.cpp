// The import-slot hook on stand-in navigator modules built with full RELRO:
// what is redirected, what is left alone, and that Uninstall puts back
// every slot and every page's protection.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "EngineFixture.h"

using namespace GlimvueTest;

namespace {

// The mappings of a module's file, with their protections.
std::vector<std::string> Mappings(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream maps("/proc/self/maps");
    // A maps line starts with the address range and the protection, so cutting at the second space
    // keeps those two: "1000-2000 r--p 0000 ..." becomes "1000-2000 r--p". A page left writable
    // would split its mapping and change the list.
    for (std::string line; std::getline(maps, line);)
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            lines.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
    return lines;
}

// testnav is the target and testother the control that has to stay untouched. The pack file holds
// 4 packs but the VOB's table 3, so the whole VOB is 3 * 2048 = 6144 bytes against the
// placeholder's 0.
class GlimvueEngineHook : public ::testing::Test {
protected:
    void SetUp() override
    {
        nav = Bind("testnav");
        other = Bind("testother");
        ASSERT_NE(nav.handle, nullptr) << ::dlerror();
        ASSERT_NE(other.handle, nullptr);
        vob = WritePreview(m_dir / "p", 4, {{"vts_01_1", PackTable(3)}}) + "/vts_01_1.vob";
    }
    // Runs after a failed assertion too. The modules stay loaded between tests, so hooks left in
    // them would spoil the next test's starting values.
    void TearDown() override { Glimvue::DestroyEngine(); }

    // The size a module's `stat` reports for the VOB: the whole VOB's only
    // through a redirected slot.
    static long long SizeSeenBy(const NavModule& m, const std::string& path)
    {
        struct stat st {};
        return m.stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }

    TestSupport::TempDir m_dir;
    NavModule nav, other;
    std::string vob;
};

} // namespace

TEST_F(GlimvueEngineHook, InstallRedirectsTheTargetAloneAndUninstallRestoresSlotsAndPages)
{
    // The pages, the read address and the size are taken before the engine opens, as the state
    // that Uninstall has to bring back.
    const std::vector<std::string> pages = Mappings(ModulePath("testnav"));
    ASSERT_FALSE(pages.empty());
    void* const readBefore = nav.readAddress();
    ASSERT_EQ(SizeSeenBy(nav, vob), 0);

    Glimvue::CFormatMixer* engine = OpenEngine(m_dir / "p");
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->IsInstalled()) << Glimvue::CBpeHook::GetLastError();
    EXPECT_EQ(SizeSeenBy(nav, vob), 3 * 2048) << "the call slot";
    EXPECT_NE(nav.readAddress(), readBefore) << "the data slot";
    EXPECT_EQ(SizeSeenBy(other, vob), 0) << "another library's calls";
    // Both modules resolve read to one function, so the address taken from testnav also serves for
    // testother.
    EXPECT_EQ(other.readAddress(), readBefore);
    EXPECT_EQ(Mappings(ModulePath("testnav")), pages) << "read-only again after the writes";

    EXPECT_EQ(engine->Uninstall(), 1);
    EXPECT_EQ(SizeSeenBy(nav, vob), 0);
    EXPECT_EQ(nav.readAddress(), readBefore);
    EXPECT_EQ(Mappings(ModulePath("testnav")), pages);
    EXPECT_EQ(engine->PatchedSlotCount(), 0u);
    EXPECT_EQ(engine->Uninstall(), 1) << "nothing installed";
}

TEST_F(GlimvueEngineHook, InstallTwicePatchesOnce)
{
    Glimvue::CFormatMixer* engine = OpenEngine(m_dir / "p");
    ASSERT_TRUE(engine->IsInstalled());
    const std::size_t slots = engine->PatchedSlotCount();
    EXPECT_GE(slots, 5u);
    // A second Install still returns 1; the error code tells that it did nothing new. Had it saved
    // the redirected slots as originals, the single Uninstall below would not bring the size back
    // to 0.
    EXPECT_EQ(engine->Install(reinterpret_cast<const void*>(&Mappings)), 1);
    EXPECT_EQ(Glimvue::CBpeHook::GetLastError(), Glimvue::ERROR_ALREADY_INITIALIZED_CODE);
    EXPECT_EQ(engine->PatchedSlotCount(), slots);
    EXPECT_EQ(engine->PatchLoadedModules(), 0u) << "a pass finds nothing left to redirect";
    EXPECT_EQ(engine->Uninstall(), 1);
    EXPECT_EQ(SizeSeenBy(nav, vob), 0);
}

// A module that a redirected module loads is redirected too, also when it
// comes back after being unloaded; one the program loads itself is not.
TEST_F(GlimvueEngineHook, ModulesLoadedThroughATargetAreRedirected)
{
    Glimvue::CFormatMixer* engine = OpenEngine(m_dir / "p");
    ASSERT_TRUE(engine->IsInstalled());
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        void* handle = nav.dlopen(ModulePath("testplug").c_str());
        ASSERT_NE(handle, nullptr);
        // The handle is passed in so that the calls are looked up afresh for each load; pointers
        // from the first turn may dangle after dlclose.
        const NavModule plug = Bind("testplug", handle);
        EXPECT_EQ(SizeSeenBy(plug, vob), 3 * 2048);
        ASSERT_EQ(::dlclose(handle), 0);
    }
    void* handle = ::dlopen(ModulePath("testplug").c_str(), RTLD_NOW | RTLD_LOCAL);
    const NavModule plug = Bind("testplug", handle);
    EXPECT_EQ(SizeSeenBy(plug, vob), 0) << "loaded by the program";
    // The program's own load leaves the plug-in unredirected until a
    // target loads it.
    void* again = nav.dlopen(ModulePath("testplug").c_str());
    // dlopen counts opens and returns the copy already loaded, so plug's pointers still reach it
    // and now see the redirected slots.
    EXPECT_EQ(SizeSeenBy(plug, vob), 3 * 2048);
    // Comes before the two dlclose calls, while the plug-in is still mapped and its slots can be
    // checked.
    EXPECT_EQ(engine->Uninstall(), 1);
    EXPECT_EQ(SizeSeenBy(plug, vob), 0);
    ::dlclose(again);
    ::dlclose(handle);
}

TEST_F(GlimvueEngineHook, RefusedInstallsLeaveNothingRedirected)
{
    void* partialHandle = ::dlopen(ModulePath("testpartial").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(partialHandle, nullptr);
    auto partialRead = reinterpret_cast<void* (*)()>(::dlsym(partialHandle, "tr_read_address"));
    void* const readBefore = partialRead();
    struct Case {
        const char* target;
        std::uint32_t error;
    } const cases[] = {
        {"libglimvue-nosuchmodule", Glimvue::ERROR_MOD_NOT_FOUND_CODE},
        {"libglimvue-testpartial", Glimvue::ERROR_PROC_NOT_FOUND_CODE},
    };
    for (const Case& c : cases) {
        Glimvue::CFormatMixer* engine = OpenEngine(m_dir / "p", c.target);
        EXPECT_FALSE(engine->IsInstalled()) << c.target;
        EXPECT_EQ(Glimvue::CBpeHook::GetLastError(), c.error) << c.target;
        EXPECT_EQ(engine->PatchedSlotCount(), 0u) << c.target;
        // Checked on each turn, because a refused target must not keep slots that were changed
        // before the refusal.
        EXPECT_EQ(partialRead(), readBefore) << c.target;
    }
    ::dlclose(partialHandle);
}

TEST_F(GlimvueEngineHook, OpenWithoutAFolderKeepsTheHooks)
{
    Glimvue::CFormatMixer* engine = Glimvue::CreateEngine(std::make_unique<TestMixer>("libglimvue-testnav"));
    // An empty folder fails Open but does not undo the install, so Open's result and IsInstalled
    // have to be read separately.
    EXPECT_FALSE(engine->Open(u"", reinterpret_cast<const void*>(&Mappings)));
    EXPECT_TRUE(engine->IsInstalled());
    EXPECT_EQ(engine->VobCount(), 0u);
    // Destroying the engine takes its hooks out with it.
    Glimvue::DestroyEngine();
    EXPECT_EQ(Glimvue::CurrentEngine(), nullptr);
    void* const readNow = nav.readAddress();
    // No address was saved at the start; testother, which is not a target, supplies the
    // unredirected value to compare with.
    EXPECT_EQ(readNow, other.readAddress());
}
