#include "StillPictureCache.h"

#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

// Raised whenever the converter would make other pictures from the same
// input, so that entries of an older converter are never taken.
constexpr int kConverterVersion = 1;
constexpr char kHeader[] = "discaro still pictures 1\n";
constexpr char kSizeHeader[] = "discaro still picture size 1\n";
constexpr const char* kRoles[2] = {"content", "normal"};
// A store in progress is seconds old; what is older than this and belongs
// to no entry was left by a program that did not live to finish it.
constexpr std::time_t kLeftoverAge = 3600;

std::atomic<std::uint64_t> g_fetched{0};
std::atomic<std::uint64_t> g_stored{0};
std::atomic<std::uint32_t> g_temporaries{0};

// A 64-bit digest over four interleaved lanes of 8-byte words. Each step is
// a bijection of the lane for a given word, so a file that differs from the
// one digested in one word never gives the same digest.
std::uint64_t Digest(const unsigned char* data, std::size_t length)
{
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t lanes[4] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x9e3779b97f4a7c15ull,
                              0xc2b2ae3d27d4eb4full};
    std::size_t i = 0;
    for (; i + 32 <= length; i += 32)
        for (int l = 0; l < 4; ++l) {
            std::uint64_t word;
            std::memcpy(&word, data + i + 8 * l, 8);
            lanes[l] = (lanes[l] ^ word) * kPrime;
            lanes[l] ^= lanes[l] >> 31;
        }
    std::uint64_t h = length;
    for (; i < length; ++i) h = (h ^ data[i]) * kPrime;
    for (std::uint64_t lane : lanes) {
        h = (h ^ lane) * kPrime;
        h ^= h >> 29;
    }
    return h;
}

std::string Hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

std::string NameOf(const std::string& text)
{
    return Hex(Digest(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

bool ReadAll(int fd, std::vector<unsigned char>& bytes, std::size_t length)
{
    bytes.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, bytes.data() + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A planted link or pipe never turns a read into a wait or into reading
// something else.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    const int fd = ::open(path.c_str(), kReadFlags);
    if (fd < 0) return false;
    struct stat info { };
    const bool read =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadAll(fd, bytes, static_cast<std::size_t>(info.st_size));
    ::close(fd);
    return read;
}

bool WriteAll(const std::string& path, const void* data, std::size_t length)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == length;
}

// By value: converting caches the text in the string, which other threads
// may be reading (the work folder's path).
std::string Utf8(LString text)
{
    const char* bytes = text.GetMBCSString();
    return bytes ? bytes : "";
}

LString Utf16(const std::string& text)
{
    LString s;
    s.SetMBCSString(text.c_str());
    return s;
}

// A name beside `final` that no other store of this or another process
// uses; it names no entry, so a leftover is never taken.
std::string TemporaryBeside(const std::string& final)
{
    return final + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(g_temporaries.fetch_add(1));
}

// The folders a StillLookupScope of this thread opened: the copies' last
// and the cache's, each by the path it was opened by.
struct OpenedFolder {
    std::string path;
    int fd = -1;

    void Close()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
        path.clear();
    }
};

struct LookupFolders {
    int scopes = 0;
    OpenedFolder copies;
    OpenedFolder cache;
};

thread_local LookupFolders t_lookup;

// The folder's descriptor within a scope of this thread, opened at its first
// look-up; -1 outside one, or when it cannot be opened (the caller then
// walks the whole path, as without a scope).
int FolderInScope(OpenedFolder& opened, const std::string& folder)
{
    if (t_lookup.scopes == 0 || folder.empty()) return -1;
    if (opened.fd >= 0 && opened.path == folder) return opened.fd;
    opened.Close();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    opened.fd = fd;
    opened.path = folder;
    return fd;
}

// The file's status as stat gives it, from its folder's descriptor when a
// scope of this thread holds one.
int StatInScope(const std::string& path, struct stat& info)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash + 1 < path.size()) {
        const int folder = FolderInScope(t_lookup.copies, slash == 0 ? std::string("/") : path.substr(0, slash));
        if (folder >= 0) return ::fstatat(folder, path.c_str() + slash + 1, &info, 0);
    }
    return ::stat(path.c_str(), &info);
}

// The size files read whole in this process, by path, each with the
// identity the file had when it was read: a project opened again takes its
// stills' sizes with one look at each file instead of a read. A file
// replaced (as a store replaces it), rewritten or cut short since has
// another inode, length or change time, and is read again.
struct SizeFileRead {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t length = 0;
    timespec modified{};
    timespec changed{};
    std::string stated; // the header and the copy's lines
    int width = 0;
    int height = 0;
};

std::mutex& g_sizesLock = *new std::mutex;
std::unordered_map<std::string, SizeFileRead>& g_sizesRead = *new std::unordered_map<std::string, SizeFileRead>;
// A long session's worth of copies; beyond it the record starts again.
constexpr std::size_t kMostSizesRead = 4096;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The size a file at `full` stated when it was read, while it is that very
// file still; `folder` (or -1) and `name` reach it as FetchSize does.
bool SizeRead(const std::string& full, const std::string& expected, int folder, const std::string& name, int& width,
              int& height)
{
    SizeFileRead read;
    {
        std::lock_guard<std::mutex> hold(g_sizesLock);
        const auto found = g_sizesRead.find(full);
        if (found == g_sizesRead.end() || found->second.stated != expected) return false;
        read = found->second;
    }
    struct stat info { };
    const int looked = folder >= 0 ? ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW)
                                   : ::lstat(full.c_str(), &info);
    if (looked != 0 || info.st_dev != read.device || info.st_ino != read.inode || info.st_mode != read.mode ||
        info.st_size != read.length || !SameTime(info.st_mtim, read.modified) ||
        !SameTime(info.st_ctim, read.changed))
        return false;
    width = read.width;
    height = read.height;
    return true;
}

void KeepSizeRead(const std::string& full, const struct stat& info, const std::string& expected, int width,
                  int height)
{
    SizeFileRead read;
    read.device = info.st_dev;
    read.inode = info.st_ino;
    read.mode = info.st_mode;
    read.length = info.st_size;
    read.modified = info.st_mtim;
    read.changed = info.st_ctim;
    read.stated = expected;
    read.width = width;
    read.height = height;
    std::lock_guard<std::mutex> hold(g_sizesLock);
    if (g_sizesRead.size() >= kMostSizesRead) g_sizesRead.clear();
    g_sizesRead[full] = std::move(read);
}

// What an entry file states beyond its key: a picture's length and digest.
struct PictureLine {
    std::uint64_t length = 0;
    std::uint64_t digest = 0;
};

// The picture lines after the key; false when they do not parse.
bool ParsePictures(const std::string& rest, int count, PictureLine* lines)
{
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const std::size_t end = rest.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string line = rest.substr(at, end - at);
        char role[16] = {};
        unsigned long long length = 0, digest = 0;
        if (std::sscanf(line.c_str(), "%15s %llu %llx", role, &length, &digest) != 3 ||
            std::strcmp(role, kRoles[i]) != 0)
            return false;
        lines[i] = PictureLine{length, digest};
        at = end + 1;
    }
    return at == rest.size();
}

} // namespace

bool StillPictureKey::Of(const std::string& copy, int angle, int aspect, int frameWidth, int frameHeight,
                         StillPictureKey& key)
{
    struct stat info { };
    if (copy.empty() || StatInScope(copy, info) != 0 || !S_ISREG(info.st_mode)) return false;
    key.copy = copy;
    key.size = static_cast<std::uint64_t>(info.st_size);
    key.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    key.inode = static_cast<std::uint64_t>(info.st_ino);
    key.angle = angle;
    key.aspect = aspect;
    key.frameWidth = frameWidth;
    key.frameHeight = frameHeight;
    return true;
}

std::string StillPictureKey::CopyText() const
{
    return "copy " + std::to_string(copy.size()) + " " + copy + "\nsize " + std::to_string(size) + "\nmodified " +
        std::to_string(modified) + "\ninode " + std::to_string(inode) + "\n";
}

std::string StillPictureKey::Text() const
{
    return CopyText() + "angle " + std::to_string(angle) + "\naspect " + std::to_string(aspect) + "\nframe " +
        std::to_string(frameWidth) + "x" + std::to_string(frameHeight) + "\nconverter " +
        std::to_string(kConverterVersion) + "\n";
}

StillLookupScope::StillLookupScope()
{
    ++t_lookup.scopes;
}

StillLookupScope::~StillLookupScope()
{
    if (--t_lookup.scopes > 0) return;
    t_lookup.copies.Close();
    t_lookup.cache.Close();
}

namespace {

thread_local StillLookahead* t_lookahead = nullptr;
std::atomic<std::uint64_t> g_lookaheadTaken{0};

} // namespace

struct StillLookahead::Found {
    std::string copy;
    StillPictureKey key;
    bool keyed = false;
    bool sized = false;
    int width = 0;
    int height = 0;
    std::atomic<bool> ready{false};
};

StillLookahead::StillLookahead(std::vector<LString> copies, std::string cacheFolder)
    : m_folder(std::move(cacheFolder)),
      m_copies(std::move(copies)),
      m_found(new Found[m_copies.size()]),
      m_count(m_copies.size())
{
    if (m_count > 0) {
        // Without a thread of its own each still looks its copy up itself.
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) { }
    }
    m_outer = t_lookahead;
    t_lookahead = this;
}

StillLookahead::~StillLookahead()
{
    t_lookahead = m_outer;
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
}

void StillLookahead::run()
{
    // Out of memory: the stills from the copy at hand on look their copies
    // up themselves.
    try {
        const StillLookupScope lookups;
        const StillPictureCache cache(m_folder);
        for (std::size_t i = 0; i < m_count && !m_stop.load(std::memory_order_relaxed); ++i) {
            Found& found = m_found[i];
            // Spelled as the still made of it spells its copy.
            const LString path = LFile::Named(m_copies[i]).GetPathName();
            const char* text = path.GetMBCSString();
            if (text) found.copy = text;
            found.keyed = text && StillPictureKey::Of(found.copy, 0, 0, 0, 0, found.key);
            found.sized = found.keyed && cache.FetchSize(found.key, found.width, found.height);
            found.ready.store(true, std::memory_order_release);
        }
    } catch (...) { }
}

bool StillLookahead::Take(const std::string& copy, bool& keyed, StillPictureKey& key, bool& sized, int& width,
                          int& height, std::string& folder)
{
    StillLookahead* ahead = t_lookahead;
    if (!ahead) return false;
    for (std::size_t i = ahead->m_next; i < ahead->m_count; ++i) {
        Found& found = ahead->m_found[i];
        // Looked up in order: none after one not ready yet is ready either.
        if (!found.ready.load(std::memory_order_acquire)) return false;
        if (found.copy != copy) continue;
        ahead->m_next = i + 1;
        keyed = found.keyed;
        key = found.key;
        sized = found.sized;
        folder = ahead->m_folder;
        width = found.width;
        height = found.height;
        g_lookaheadTaken.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    return false;
}

bool StillLookahead::Done() const
{
    return m_count == 0 || m_found[m_count - 1].ready.load(std::memory_order_acquire);
}

std::uint64_t StillLookahead::TakenCount()
{
    return g_lookaheadTaken.load();
}

StillPictureCache::StillPictureCache(std::string folder) : m_folder(std::move(folder))
{
    while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
}

StillPictureCache StillPictureCache::OfWorkFolder()
{
    std::string work = Utf8(LUnique::GetInstance()->GetWorkFolder().GetPath());
    // No work folder named: no cache, rather than one in whatever folder
    // the program was started from.
    if (work.empty()) return StillPictureCache(std::string());
    if (work.back() != '/') work += '/';
    return StillPictureCache(work + "StillCache");
}

std::uint64_t StillPictureCache::FetchCount()
{
    return g_fetched.load();
}

std::uint64_t StillPictureCache::StoreCount()
{
    return g_stored.load();
}

std::string StillPictureCache::path(const std::string& name, const char* suffix) const
{
    return m_folder + "/" + name + suffix;
}

bool StillPictureCache::Fetch(const StillPictureKey& key, const std::string& into, std::unique_ptr<LFile>& content,
                              std::unique_ptr<LFile>& normal, const std::atomic<bool>* abort) const
{
    if (m_folder.empty()) return false;
    const std::string text = key.Text();
    const std::string name = NameOf(text);
    std::vector<unsigned char> entry;
    if (!ReadFile(path(name, ".entry"), entry)) return false;
    const std::string stated(entry.begin(), entry.end());
    const std::string expected = kHeader + text;
    if (stated.compare(0, expected.size(), expected) != 0) return false;
    const int count = key.aspect == 1 ? 2 : 1;
    PictureLine lines[2];
    if (!ParsePictures(stated.substr(expected.size()), count, lines)) return false;

    std::unique_ptr<LFile> made[2];
    for (int i = 0; i < count; ++i) {
        if (abort && abort->load()) return false;
        const std::string picture = path(name, i == 0 ? ".content.bmp" : ".normal.bmp");
        const int fd = ::open(picture.c_str(), kReadFlags);
        if (fd < 0) return false;
        std::vector<unsigned char> bytes;
        struct stat info { };
        const bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<std::uint64_t>(info.st_size) == lines[i].length &&
            ReadAll(fd, bytes, static_cast<std::size_t>(info.st_size)) &&
            Digest(bytes.data(), bytes.size()) == lines[i].digest;
        LString reserved;
        bool placed = false;
        if (whole && LTemporaryNameCreator::CreateTempFileName(Utf16(into), u"LS", u"BMP", reserved)) {
            // The very file just checked takes the reserved name; where no
            // link can be made (another file system), its checked bytes do.
            const std::string target = Utf8(reserved);
            const std::string link = TemporaryBeside(target);
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            placed = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
                ::rename(link.c_str(), target.c_str()) == 0;
            if (!placed) {
                ::unlink(link.c_str());
                placed = WriteAll(target, bytes.data(), bytes.size());
            }
            made[i] = std::make_unique<LFile>(reserved);
            made[i]->SetFileRemovedAfterDestroy(true);
        }
        ::close(fd);
        if (!placed) return false;
    }
    content = std::move(made[0]);
    normal = std::move(made[1]);
    g_fetched.fetch_add(1);
    return true;
}

void StillPictureCache::Store(const StillPictureKey& key, const LFile& content, const LFile* normal) const
{
    if (m_folder.empty()) return;
    if (::mkdir(m_folder.c_str(), 0755) != 0 && errno != EEXIST) return;
    const std::string text = key.Text();
    const std::string name = NameOf(text);
    // The entry file goes first: a store that fails or is cut short leaves
    // no entry whose pictures are half replaced.
    const std::string entryPath = path(name, ".entry");
    ::unlink(entryPath.c_str());
    std::string stated = kHeader + text;
    const LFile* pictures[2] = {&content, normal};
    for (int i = 0; i < 2 && pictures[i]; ++i) {
        std::vector<unsigned char> bytes;
        const std::string source = Utf8(pictures[i]->GetPathName());
        if (!ReadFile(source, bytes)) return;
        const std::string final = path(name, i == 0 ? ".content.bmp" : ".normal.bmp");
        const std::string temporary = TemporaryBeside(final);
        if (::link(source.c_str(), temporary.c_str()) != 0 && !WriteAll(temporary, bytes.data(), bytes.size())) {
            ::unlink(temporary.c_str());
            return;
        }
        if (::rename(temporary.c_str(), final.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return;
        }
        stated += std::string(kRoles[i]) + " " + std::to_string(bytes.size()) + " " +
            Hex(Digest(bytes.data(), bytes.size())) + "\n";
    }
    const std::string temporary = TemporaryBeside(entryPath);
    if (!WriteAll(temporary, stated.data(), stated.size()) || ::rename(temporary.c_str(), entryPath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    g_stored.fetch_add(1);
}

bool StillPictureCache::FetchSize(const StillPictureKey& key, int& width, int& height) const
{
    if (m_folder.empty()) return false;
    const std::string text = key.CopyText();
    const std::string expected = kSizeHeader + text;
    const std::string name = NameOf(text) + ".size";
    const std::string full = path(name, "");
    const int folder = FolderInScope(t_lookup.cache, m_folder);
    if (SizeRead(full, expected, folder, name, width, height)) return true;
    // A project opens with a hundred of these files, each a few hundred
    // bytes: one read takes a whole one, without a look at its length or
    // kind first. A longer file, or one read short (a pipe or a folder, say,
    // which the flags keep from being waited on), states no size of this
    // copy; its picture is read again then.
    constexpr std::size_t kPictureLine = 32; // "picture 2147483647 2147483647\n" and a byte beyond
    std::string stated(expected.size() + kPictureLine, '\0');
    const int fd = folder >= 0 ? ::openat(folder, name.c_str(), kReadFlags) : ::open(full.c_str(), kReadFlags);
    if (fd < 0) return false;
    // Taken before the read: a file changed after it is read again.
    struct stat info { };
    const bool known = ::fstat(fd, &info) == 0;
    ssize_t n;
    do n = ::read(fd, stated.data(), stated.size());
    while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0 || static_cast<std::size_t>(n) == stated.size()) return false;
    stated.resize(static_cast<std::size_t>(n));
    if (stated.compare(0, expected.size(), expected) != 0) return false;
    int w = 0, h = 0, used = 0;
    const char* rest = stated.c_str() + expected.size();
    if (std::sscanf(rest, "picture %d %d\n%n", &w, &h, &used) != 2 ||
        static_cast<std::size_t>(used) != stated.size() - expected.size() || w <= 0 || h <= 0)
        return false;
    if (known) KeepSizeRead(full, info, expected, w, h);
    width = w;
    height = h;
    return true;
}

void StillPictureCache::StoreSize(const StillPictureKey& key, int width, int height) const
{
    if (m_folder.empty() || width <= 0 || height <= 0) return;
    if (::mkdir(m_folder.c_str(), 0755) != 0 && errno != EEXIST) return;
    const std::string text = key.CopyText();
    const std::string stated =
        kSizeHeader + text + "picture " + std::to_string(width) + " " + std::to_string(height) + "\n";
    const std::string final = path(NameOf(text), ".size");
    const std::string temporary = TemporaryBeside(final);
    if (!WriteAll(temporary, stated.data(), stated.size()) || ::rename(temporary.c_str(), final.c_str()) != 0)
        ::unlink(temporary.c_str());
}

void StillPictureCache::Prune() const
{
    if (m_folder.empty()) return;
    DIR* folder = ::opendir(m_folder.c_str());
    if (!folder) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(folder)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(folder);
    const std::time_t now = std::time(nullptr);
    const auto ends = [](const std::string& name, const char* suffix) {
        const std::size_t n = std::strlen(suffix);
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    for (const std::string& name : names) {
        const std::string full = m_folder + "/" + name;
        const bool entry = ends(name, ".entry");
        if (entry || ends(name, ".size")) {
            // Valid no longer once its copy has gone or changed.
            std::vector<unsigned char> bytes;
            if (!ReadFile(full, bytes)) continue;
            const std::string stated(bytes.begin(), bytes.end());
            const char* header = entry ? kHeader : kSizeHeader;
            std::size_t at = std::strlen(header);
            unsigned long long length = 0;
            int used = 0;
            bool current = false;
            if (stated.compare(0, at, header) == 0 &&
                std::sscanf(stated.c_str() + at, "copy %llu %n", &length, &used) == 1 && used > 0 &&
                at + used + length <= stated.size()) {
                const std::string copy = stated.substr(at + used, length);
                StillPictureKey identityNow;
                if (StillPictureKey::Of(copy, 0, 0, 0, 0, identityNow))
                    current = stated.compare(at, identityNow.CopyText().size(), identityNow.CopyText()) == 0;
            }
            if (!current) {
                ::unlink(full.c_str());
                if (entry) {
                    const std::string stem = full.substr(0, full.size() - std::strlen(".entry"));
                    ::unlink((stem + ".content.bmp").c_str());
                    ::unlink((stem + ".normal.bmp").c_str());
                }
            }
            continue;
        }
        struct stat info { };
        if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || now - info.st_mtime < kLeftoverAge) continue;
        // Old temporaries, and pictures whose entry file never came.
        const std::size_t dot = name.find('.');
        if (name.find(".tmp-") != std::string::npos || dot == std::string::npos ||
            ::access(path(name.substr(0, dot), ".entry").c_str(), F_OK) != 0)
            ::unlink(full.c_str());
    }
}

} // namespace Varnis
