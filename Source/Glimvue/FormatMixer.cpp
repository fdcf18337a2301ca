#include "FormatMixer.h"
#include "Base/DvdNumbers.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <map>

#include "Base/Utf8.h"

namespace Glimvue {

using Orbisant::Preview::PackReference;

namespace {

constexpr std::size_t kPack = Discaro::Dvd::PACK_SIZE;
constexpr std::size_t kRecord = 10;

std::atomic<CFormatMixer*> g_engine{nullptr};

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A folder's names by their lower-case form (the first of names that
// differ only in case wins, in the order the folder lists them).
std::map<std::string, std::string> NamesOf(const std::string& folder)
{
    std::map<std::string, std::string> names;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) names.emplace(Lower(e->d_name), e->d_name);
    ::closedir(dir);
    return names;
}

enum Hook : std::size_t { kRead, kStat, kOpen, kClose, kDlopen, kHookCount };

// The replacements reach the system through this module's own bindings,
// which are never redirected (under a sanitizer they are its interceptors,
// as the saved addresses would be), so no replacement reads the engine's
// saved-address array while a patching pass may change it.

__attribute__((visibility("hidden"))) ssize_t ReplacementRead(int fd, void* buffer, std::size_t count)
{
    std::unique_lock<std::mutex> lock(FileLock());
    CFormatMixer* engine = g_engine.load(std::memory_order_acquire);
    CPackTableEntry* entry = engine != nullptr ? engine->ServedEntry(fd) : nullptr;
    if (entry == nullptr) {
        lock.unlock();
        return ::read(fd, buffer, count);
    }
    // The placeholder's own offset says where the navigator stands; every
    // pack delivered moves it on by a pack. A count's remainder below a
    // pack is not served.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    const std::uint64_t first = static_cast<std::uint64_t>(at) / kPack;
    const std::size_t turns = count / kPack;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t delivered = 0;
    bool failed = false;
    try {
        while (delivered < turns && engine->BuildPack(*entry, first + delivered, out + delivered * kPack)) ++delivered;
    } catch (const std::exception&) {
        failed = true;
    }
    if (delivered != 0) ::lseek(fd, static_cast<off_t>(delivered * kPack), SEEK_CUR);
    // A pack that cannot be built ends the read there; alone it is an error
    // (the packs before it are delivered first, as a short read).
    if (failed && delivered == 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(delivered * kPack);
}

__attribute__((visibility("hidden"))) int ReplacementStat(const char* path, struct stat* st)
{
    const int result = ::stat(path, st);
    if (result != 0 || st == nullptr) return result;
    std::lock_guard<std::mutex> lock(FileLock());
    CFormatMixer* engine = g_engine.load(std::memory_order_acquire);
    CPackTableEntry* entry = engine != nullptr ? engine->EntryOf(st->st_dev, st->st_ino) : nullptr;
    if (entry == nullptr) return result;
    try {
        st->st_size = static_cast<off_t>(engine->VobSize(*entry));
    } catch (const std::exception&) {
        // A VOB without a readable pack table is not there.
        errno = ENOENT;
        return -1;
    }
    return result;
}

__attribute__((visibility("hidden"))) int ReplacementOpen(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    const int fd = ::open(path, flags, mode);
    if (fd < 0) return fd;
    const int saved = errno;
    std::lock_guard<std::mutex> lock(FileLock());
    if (CFormatMixer* engine = g_engine.load(std::memory_order_acquire)) {
        struct stat st {};
        CPackTableEntry* entry = ::fstat(fd, &st) == 0 ? engine->EntryOf(st.st_dev, st.st_ino) : nullptr;
        if (entry != nullptr)
            engine->Serve(fd, entry);
        else
            engine->Forget(fd);
    }
    errno = saved;
    return fd;
}

__attribute__((visibility("hidden"))) int ReplacementClose(int fd)
{
    {
        // Forgotten before the system closes it: the number may be handed
        // out again at once.
        std::lock_guard<std::mutex> lock(FileLock());
        if (CFormatMixer* engine = g_engine.load(std::memory_order_acquire)) engine->Forget(fd);
    }
    return ::close(fd);
}

__attribute__((visibility("hidden"))) void* ReplacementDlopen(const char* file, int mode)
{
    std::lock_guard<std::recursive_mutex> hold(HookLock());
    CFormatMixer* engine = g_engine.load(std::memory_order_acquire);
    if (engine == nullptr || !engine->IsInstalled()) return ::dlopen(file, mode);
    const std::vector<std::string> before = CBpeHook::LoadedModules();
    void* handle = ::dlopen(file, mode);
    if (handle != nullptr) {
        engine->AdoptModules(before, handle);
        engine->PatchLoadedModules();
    }
    return handle;
}

const HookEntry kHookTable[kHookCount] = {
    {"read", reinterpret_cast<void*>(&ReplacementRead), true},
    {"stat", reinterpret_cast<void*>(&ReplacementStat), true},
    {"open", reinterpret_cast<void*>(&ReplacementOpen), true},
    {"close", reinterpret_cast<void*>(&ReplacementClose), true},
    {"dlopen", reinterpret_cast<void*>(&ReplacementDlopen), false},
};

const char* const kNavigatorModules[] = {"libdvdread", "libdvdnav"};

// The module's exit step: the current engine's hooks are taken out before
// the process ends (the engine itself stays).
struct ExitStep {
    ~ExitStep()
    {
        std::lock_guard<std::recursive_mutex> hold(HookLock());
        if (CFormatMixer* engine = g_engine.load(std::memory_order_acquire)) engine->Uninstall();
    }
} g_exitStep;

} // namespace

std::mutex& EngineLock()
{
    // Never destroyed: the exit step and late threads may still use them.
    static auto* lock = new std::mutex;
    return *lock;
}

std::mutex& FileLock()
{
    static auto* lock = new std::mutex;
    return *lock;
}

// --- CPackFormat -----------------------------------------------------------

bool CPackFormat::Load(const std::string& folder)
{
    m_folder = folder;
    if (!m_folder.empty() && m_folder.back() != '/') m_folder += '/';
    try {
        if (!ReadFileTable()) return false;
        FindVobs();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CPackFormat::ReadFileTable()
{
    const std::map<std::string, std::string> names = NamesOf(m_folder);
    const auto found = names.find("filetable.tbl");
    const std::string path = m_folder + (found != names.end() ? found->second : "FileTable.tbl");
    m_rebuilder = std::make_unique<Orbisant::Preview::PackRebuilder>(Orbisant::Preview::ReadFileTable(path));
    return true;
}

void CPackFormat::FindVobs()
{
    const std::map<std::string, std::string> names = NamesOf(m_folder);
    const auto add = [&](const std::string& stem) {
        const auto vob = names.find(stem + ".vob");
        if (vob == names.end()) return false;
        auto entry = std::make_unique<CPackTableEntry>();
        entry->vobPath = m_folder + vob->second;
        struct stat st {};
        if (::stat(entry->vobPath.c_str(), &st) != 0) return false;
        entry->device = st.st_dev;
        entry->inode = st.st_ino;
        const auto sub = names.find(stem);
        const std::string folder = m_folder + (sub != names.end() ? sub->second : stem) + "/";
        const std::map<std::string, std::string> inner = NamesOf(folder);
        const auto table = inner.find("packtable.tbl");
        entry->packTable.SetPath(folder + (table != inner.end() ? table->second : "packtable.tbl"));
        m_vobs.push_back(std::move(entry));
        return true;
    };
    add("video_ts");
    for (int set = 1; set <= 99; ++set) {
        bool any = false;
        for (int part = 0; part <= 9; ++part) {
            char stem[32]; // room for any two ints (GCC cannot see the loops' bounds)
            std::snprintf(stem, sizeof stem, "vts_%02d_%01d", set, part);
            if (add(stem))
                any = true;
            else if (part > 0)
                break; // a missing part 0 does not end the set
        }
        if (!any) break;
    }
}

// --- CFormatPlayer ---------------------------------------------------------

bool CFormatPlayer::BuildPack(CPackTableEntry& entry, std::uint64_t pack, std::uint8_t* buffer)
{
    std::uint8_t record[kRecord];
    if (!entry.packTable.ReadAt(pack * kRecord, record, sizeof record)) return false;
    const PackReference reference = Orbisant::Preview::ParsePackReference(record);
    if (reference.fileIndex >= SourceCount()) return false;
    m_rebuilder->Build(reference, buffer);
    return true;
}

std::uint64_t CFormatPlayer::VobSize(CPackTableEntry& entry)
{
    return entry.packTable.Size() / kRecord * kPack;
}

// --- CFormatMixer ----------------------------------------------------------

CFormatMixer::~CFormatMixer() = default;

const HookEntry* CFormatMixer::GetHookTable(std::size_t& count) const
{
    count = kHookCount;
    return kHookTable;
}

const char* const* CFormatMixer::GetTargetModules(std::size_t& count) const
{
    count = sizeof kNavigatorModules / sizeof kNavigatorModules[0];
    return kNavigatorModules;
}

bool CFormatMixer::Open(const std::u16string& path, const void* module)
{
    if (Install(module) == 0) return false;
    if (path.empty()) return false;
    const std::string folder = Discaro::Text::Utf16ToUtf8(path, 0xFFFD);
    const std::size_t slash = folder.rfind('/');
    Load(slash == std::string::npos ? std::string("./") : folder.substr(0, slash + 1));
    return true;
}

CPackTableEntry* CFormatMixer::ServedEntry(int fd) const
{
    for (const auto& [served, entry] : m_served)
        if (served == fd) return entry;
    return nullptr;
}

CPackTableEntry* CFormatMixer::EntryOf(dev_t device, ino_t inode) const
{
    for (const auto& entry : m_vobs)
        if (entry->device == device && entry->inode == inode) return entry.get();
    return nullptr;
}

void CFormatMixer::Serve(int fd, CPackTableEntry* entry)
{
    Forget(fd);
    m_served.emplace_back(fd, entry);
    ++entry->openCount;
}

void CFormatMixer::Forget(int fd)
{
    for (auto it = m_served.begin(); it != m_served.end(); ++it) {
        if (it->first != fd) continue;
        CPackTableEntry* entry = it->second;
        m_served.erase(it);
        // The last descriptor of a VOB closes its pack table.
        if (--entry->openCount == 0) entry->packTable.Close();
        return;
    }
}

// --- the process-wide engine -------------------------------------------------

CFormatMixer* CurrentEngine()
{
    return g_engine.load(std::memory_order_acquire);
}

CFormatMixer* CreateEngine(std::unique_ptr<CFormatMixer> engine)
{
    DestroyEngine();
    if (!engine) return nullptr;
    std::lock_guard<std::mutex> hold(EngineLock());
    std::lock_guard<std::mutex> files(FileLock());
    CFormatMixer* made = engine.release();
    g_engine.store(made, std::memory_order_release);
    return made;
}

CFormatMixer* CreateEngine()
{
    std::unique_ptr<CFormatMixer> engine(new (std::nothrow) CFormatMixer);
    return CreateEngine(std::move(engine));
}

void DestroyEngine()
{
    std::lock_guard<std::mutex> hold(EngineLock());
    std::lock_guard<std::recursive_mutex> hooks(HookLock());
    CFormatMixer* engine = g_engine.load(std::memory_order_acquire);
    if (engine == nullptr) return;
    // Replacements left in the import tables would outlive their module.
    engine->Uninstall();
    {
        std::lock_guard<std::mutex> files(FileLock());
        g_engine.store(nullptr, std::memory_order_release);
    }
    delete engine;
}

} // namespace Glimvue
