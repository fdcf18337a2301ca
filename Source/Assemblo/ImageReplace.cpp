/*
 * Checks a finished disc in the work folder, flushes it to the disk and exchanges it with the
 * image folder. The order matters: VobFlush starts once the VOBs are complete, CheckWorkImage runs
 * after the composition, and ReplaceImageFolder follows only when both report nothing. Flushing
 * before the rename keeps a crash from leaving the image folder's name on data that never reached
 * the disk. Problems travel as text, a path with its reason, and an empty string means success.
 */
#include "ImageReplace.h"
#include "Base/DvdNumbers.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "Base/ImageFolder.h"

namespace Assemblo {

namespace {

constexpr off_t kSector = Discaro::Dvd::PACK_SIZE;

std::string Slashed(std::string folder)
{
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string Name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Flushes a file or folder to the disk; false with errno when it cannot.
bool Flush(const std::string& path, bool folder)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, so a link's target is not flushed in its
    // place. A descriptor opened for reading is enough for fsync.
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    // close may overwrite errno, which the callers turn into their message.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

// Flushes the files at once, each on a thread of its own (a few at a time),
// so that the file system joins their journal commits into one or two
// where one flush after the other waits for a commit each. The first path
// that could not be flushed, with its reason, or empty.
std::string FlushAll(const std::vector<std::string>& paths)
{
    constexpr std::size_t kAtOnce = 8;
    // Each path has its own slot, and fetch_add hands every index to one thread only, so the slots
    // need no lock. They are read after the joins.
    std::vector<int> errors(paths.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < paths.size();)
            if (!Flush(paths[i], false)) errors[i] = errno != 0 ? errno : EIO;
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread works too: 3 paths start two threads, 20
    // paths start seven, and an empty list starts none.
    for (std::size_t t = 1; t < std::min(kAtOnce, paths.size()); ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads: the ones there take the rest
        }
    }
    work();
    for (std::thread& t : threads) t.join();
    // The list's order decides which failure is reported, not which one happened first.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (errors[i] != 0) return paths[i] + ": " + std::strerror(errors[i]);
    return {};
}

bool SameBytes(const std::string& a, const std::string& b)
{
    FILE* fa = std::fopen(a.c_str(), "rbe");
    FILE* fb = fa ? std::fopen(b.c_str(), "rbe") : nullptr;
    bool same = fa && fb;
    char ba[65536], bb[65536];
    while (same) {
        const std::size_t na = std::fread(ba, 1, sizeof ba, fa), nb = std::fread(bb, 1, sizeof bb, fb);
        // Files of different length show up as unequal counts. When both are an exact multiple of
        // the buffer, the last round reads 0 bytes from each and ends the loop as equal.
        if (na != nb || std::memcmp(ba, bb, na) != 0) same = false;
        if (na < sizeof ba) break;
    }
    // A short read can also be a read error, which must not pass for the end of equal files.
    if (same && (std::ferror(fa) || std::ferror(fb))) same = false;
    if (fa) std::fclose(fa);
    if (fb) std::fclose(fb);
    return same;
}

} // namespace

std::string CheckWorkImage(const std::string& folder, const std::vector<BuildDomain>& domains, std::size_t titleSets,
                           bool composed)
{
    const std::string work = Slashed(folder) + Discaro::kImageWorkFolderName + "/";
    std::set<std::string> needed;
    // With composed false the set holds no IFO or BUP name, so such a file found in the folder is
    // refused below.
    if (composed) needed = {"VIDEO_TS.IFO", "VIDEO_TS.BUP"};
    char name[16];
    // Title set 3 gives "VTS_03_0." plus the extension. The bound of 99 keeps the number at two
    // digits.
    for (std::size_t n = 1; composed && n <= titleSets && n <= 99; ++n) {
        std::snprintf(name, sizeof name, "VTS_%02zu_0.", n);
        needed.insert(std::string(name) + "IFO");
        needed.insert(std::string(name) + "BUP");
    }
    for (const BuildDomain& d : domains) needed.insert(Name(d.vobFile));

    DIR* dir = ::opendir(work.c_str());
    if (dir == nullptr) return work + ": " + std::strerror(errno);
    std::set<std::string> present;
    std::vector<std::string> flushes;
    std::string problem;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string n = entry->d_name;
        if (n == "." || n == "..") continue;
        struct stat st { };
        const std::string path = work + n;
        // lstat looks at the entry itself, so a symbolic link is refused along with folders.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            problem = path + ": not a file the build writes";
            break;
        }
        const std::string ext = n.size() > 4 ? n.substr(n.size() - 4) : "";
        // A title's VOB continues in files of the next numbers.
        if (needed.count(n) == 0 && ext != ".VOB") {
            problem = path + ": not a file of the disc";
            break;
        }
        // An empty file needs its own test, since 0 leaves no remainder. A file of two and a half
        // sectors fails the second one.
        if (st.st_size == 0 || st.st_size % kSector != 0) {
            problem = path + ": " + std::to_string(st.st_size) + " bytes, not whole sectors";
            break;
        }
        flushes.push_back(path);
        present.insert(n);
    }
    ::closedir(dir);
    if (problem.empty()) problem = FlushAll(flushes);
    if (!problem.empty()) return problem;
    for (const std::string& n : needed)
        if (present.count(n) == 0) return work + n + ": missing";
    // "VTS_01_0.IFO" is compared with "VTS_01_0.BUP". The length test comes first because n.size()
    // - 4 would wrap on a shorter name.
    for (const std::string& n : present) {
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".IFO") != 0) continue;
        const std::string bup = n.substr(0, n.size() - 4) + ".BUP";
        if (!SameBytes(work + n, work + bup)) return work + bup + ": not the same as " + n;
    }
    // Flushing the files secures their contents; the folder's own flush secures the names that
    // lead to them.
    if (!Flush(work, true)) return work + ": " + std::strerror(errno);
    return {};
}

VobFlush::VobFlush(const std::string& folder)
{
    const std::string work = Slashed(folder) + Discaro::kImageWorkFolderName + "/";
    std::vector<std::string> vobs;
    if (DIR* dir = ::opendir(work.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string n = entry->d_name;
            struct stat st { };
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".VOB") == 0 && ::lstat((work + n).c_str(), &st) == 0 &&
                S_ISREG(st.st_mode))
                vobs.push_back(work + n);
        }
        ::closedir(dir);
    }
    if (vobs.empty()) return;
    try {
        // The thread writes m_problem through this, so the object has to stay where it is, and the
        // text may be read only after the join in Wait.
        m_thread = std::thread([this, vobs = std::move(vobs)] { m_problem = FlushAll(vobs); });
    } catch (const std::system_error&) {
        // No thread: the check's own flush writes them.
    }
}

VobFlush::~VobFlush()
{
    Wait();
}

// May be called again: the join happens once, and later calls return the same text.
std::string VobFlush::Wait()
{
    if (m_thread.joinable()) m_thread.join();
    return m_problem;
}

std::string ReplaceImageFolder(const std::string& folder)
{
    const std::string base = Slashed(folder);
    const std::string work = base + Discaro::kImageWorkFolderName, image = base + Discaro::kImageFolderName;
    struct stat st { };
    const bool earlier = ::lstat(image.c_str(), &st) == 0;
    // RENAME_EXCHANGE needs both names to exist. RENAME_NOREPLACE fails if an image folder has
    // appeared since the lstat.
    int result = earlier ? ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, image.c_str(), RENAME_EXCHANGE)
                         : ::renameat2(AT_FDCWD, work.c_str(), AT_FDCWD, image.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the exchange: the earlier disc steps aside
        // first and comes back when the new one cannot take its place.
        const std::string aside = work + ".old";
        std::error_code ignored;
        std::filesystem::remove_all(aside, ignored);
        // With no earlier disc there is nothing to set aside, and the 0 lets the rename below go
        // ahead.
        result = earlier ? ::rename(image.c_str(), aside.c_str()) : 0;
        if (result == 0) {
            result = ::rename(work.c_str(), image.c_str());
            // The renames that follow may change errno, but the message must give the reason why
            // the new disc could not move in.
            const int saved = errno;
            if (result != 0 && earlier) ::rename(aside.c_str(), image.c_str());
            // The earlier disc gets the work folder's name, as after an exchange, so the same
            // removal below deals with both cases.
            if (result == 0 && earlier) std::filesystem::rename(aside, work, ignored);
            errno = saved;
        }
    }
    if (result != 0) return image + ": " + std::strerror(errno);
    // The folders have already changed places, so a failure of this flush is not reported as a
    // failed replacement.
    Flush(base, true);
    // What now stands in the work folder is the earlier disc.
    RemoveWorkImage(folder);
    return {};
}

bool HasWorkImage(const std::string& folder)
{
    struct stat st { };
    return ::lstat((Slashed(folder) + Discaro::kImageWorkFolderName).c_str(), &st) == 0;
}

void RemoveWorkImage(const std::string& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(Slashed(folder) + Discaro::kImageWorkFolderName, ignored);
}

} // namespace Assemblo
