/*
 * Implements a file value as a pointer to a counted core that holds the absolute path and two
 * deletion flags. Copies add to the count, and release hands the core to destroyCore when the last
 * value lets go. A core flagged for removal then has its file deleted on the spot or, while a
 * DeferredRemovals lives on that thread, renamed by the Remover and deleted on its thread. Null
 * values share one core that is left out of the counting and the flags. The remaining methods read
 * or copy the file on disk through the core's path.
 */
#include "LFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "Base/UniqueFd.h"
#include "FileSystem/FileAccess.h"
#include "FileInternal.h"
#include "LFileUtility.h"

namespace Varnis {

namespace Fs = Discaro::FileSystem;
using FileInternal::LogFailure;
using FileInternal::ToNative;

// Values travel between threads with command results, so the count is atomic.
struct LFile::Core {
    LString path;
    std::atomic<bool> removeFile{false};
    std::atomic<bool> removeParentFolder{false};
    // Starts at 1 for the value that is being made with the core.
    std::atomic<std::int32_t> references{1};
};

namespace {

// Shared by every null value; never counted, never freed.
LFile::Core* nullCore();

// lstat does not follow a link at the end of the path, so a link counts as existing even when its
// target is gone, and so does a folder. createCoreOfFile then makes nothing there.
bool isFileExisted(const LString& path)
{
    if (path.IsEmpty()) return false;
    struct stat st;
    return ::lstat(ToNative(path).c_str(), &st) == 0;
}

// Makes the folders and an empty file at the path.
void createFile(const LString& path)
{
    if (path.IsEmpty()) return;
    if (!LFileUtility::CreateDirectories(path)) throw FileErrorException("LFile::createDirectories");
    // Without O_EXCL and O_TRUNC, a file that appeared since the check is opened with its content
    // kept. The descriptor is not needed further and closes on return.
    const Discaro::UniqueFd fd(::open(ToNative(path).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) {
        LogFailure(u"CreateFile", path, errno);
        throw FileErrorException("LFile::LFile");
    }
}

// For "/a/b.txt" the folder part is "/a/", its slash included, and the other part is "b.txt".
// Without a slash the whole text is the name and the folder part is empty.
LString lastSlashSplit(const LString& path, bool folderPart)
{
    const std::u16string& text = path.str();
    const std::u16string::size_type slash = text.rfind(u'/');
    if (slash == std::u16string::npos) return folderPart ? LString() : path;
    return LString(folderPart ? text.substr(0, slash + 1) : text.substr(slash + 1));
}

// The name split at its last dot, as the run-time library's path split does.
void splitName(const LString& path, std::u16string& title, std::u16string& extension)
{
    // Only the name is searched, so a dot in a folder's name does not count. "a.tar.gz" splits
    // into "a.tar" and ".gz", and ".profile" into an empty title and ".profile".
    const std::u16string name = lastSlashSplit(path, false).str();
    const std::u16string::size_type dot = name.rfind(u'.');
    if (dot == std::u16string::npos) {
        title = name;
        extension.clear();
    } else {
        title = name.substr(0, dot);
        extension = name.substr(dot);
    }
}

// How many DeferredRemovals live on this thread.
thread_local int t_deferring = 0;

// Deletes the files handed to it on a thread of its own. Made at the first
// hand-over, after the log's statics, so it is gone (its queue emptied)
// before them at the end of the process.
class Remover {
public:
    // The flag is set under the lock so that run cannot miss it between testing its condition and
    // going to sleep. run still works off the queue before it returns, so the join waits for those
    // deletions.
    ~Remover()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
        // Handed over after the thread stopped, or while it could not start.
        drain();
    }

    static Remover& Instance()
    {
        static Remover remover;
        return remover;
    }

    // Takes the file at path out of its name; false when it cannot (the
    // caller then deletes it as usual).
    bool Take(const LString& path)
    {
        const std::string native = ToNative(path);
        const std::string::size_type slash = native.rfind('/');
        if (slash == std::string::npos) return false;
        // The new name stays in the same folder, which keeps the rename within one file system.
        // For "/d/a.png", process 812 and counter 3 it is "/d/.discarded-812-3", the form that
        // sweep reads back.
        const std::string hidden = native.substr(0, slash + 1) + ".discarded-" + std::to_string(::getpid()) + "-" +
            std::to_string(m_counter.fetch_add(1, std::memory_order_relaxed));
        // Only a name nothing holds is taken, so nothing is ever renamed
        // over: in one call where the file system can refuse to replace.
        if (::renameat2(AT_FDCWD, native.c_str(), AT_FDCWD, hidden.c_str(), RENAME_NOREPLACE) != 0) {
            // These two codes mean that the flag is not supported here, and only then is the name
            // checked by hand and a plain rename used. Other errors, such as a missing file, go
            // back to the caller.
            if (errno != EINVAL && errno != ENOSYS) return false;
            struct stat st;
            if (::lstat(hidden.c_str(), &st) == 0 || errno != ENOENT) return false;
            if (::rename(native.c_str(), hidden.c_str()) != 0) return false;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The first time a folder is seen, what a process that ended
            // without emptying its queue left there goes too.
            if (m_swept.insert(native.substr(0, slash)).second) {
                // The sweep goes through the same queue and is counted like a file, since
                // removeFirst adds one to m_deleted for either kind of item.
                m_queue.push_back({native.substr(0, slash), LString(), true});
                ++m_handed;
            }
            m_queue.push_back({hidden, path, false});
            ++m_handed;
            // The thread stays joinable once started, so it is started once. If starting it
            // failed, the next hand-over tries again.
            if (!m_thread.joinable() && !m_stopping) {
                try {
                    m_thread = std::thread([this] { run(); });
                } catch (...) {
                    // Deleted by the next wait, or when the process ends.
                }
            }
        }
        m_changed.notify_all();
        return true;
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Files handed over after this point do not prolong the wait, because only the count
        // reached so far has to be matched.
        const std::uint64_t target = m_handed;
        if (!m_thread.joinable()) {
            // drain locks the same mutex, which is not recursive, so it has to be free before the
            // call. The deletions then run on the waiting thread.
            lock.unlock();
            drain();
            return;
        }
        m_changed.wait(lock, [&] { return m_deleted >= target; });
    }

private:
    struct Item {
        std::string hidden; // the folder, for a sweep
        LString path;
        bool sweep;
    };

    Remover() = default;

    // Deletes the hidden files of processes no longer running.
    static void sweep(const std::string& folder)
    {
        DIR* listing = ::opendir(folder.c_str());
        if (!listing) return;
        const std::string prefix = ".discarded-";
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            const char* digits = name.c_str() + prefix.size();
            char* end = nullptr;
            const long pid = std::strtol(digits, &end, 10);
            // In ".discarded-812-3" the number ends at the dash and gives 812. Names without such
            // a number are left alone, as are this process's own files, which are still in its
            // queue.
            if (end == digits || *end != '-' || pid <= 0 || pid == ::getpid()) continue;
            // Signal 0 delivers nothing and only tests for the process. ESRCH alone shows that it
            // is gone; a refusal for lack of permission means it still runs, and its files stay.
            if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
            const std::string full = folder + "/" + name;
            if (::unlink(full.c_str()) == 0) FileInternal::LogDeleted(FileInternal::FromNative(full));
        }
        ::closedir(listing);
    }

    // Deletes one file, logged under the name it had.
    static void remove(const Item& item)
    {
        if (item.sweep) {
            sweep(item.hidden);
            return;
        }
        if (::unlink(item.hidden.c_str()) == 0)
            FileInternal::LogDeleted(item.path);
        else
            LogFailure(u"DeleteFile", item.path, errno);
    }

    void drain()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_queue.empty()) removeFirst(lock);
        lock.unlock();
        m_changed.notify_all();
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // The wait also ends on m_stopping, but the thread leaves only with an empty queue, so
            // items queued before the stop are still removed.
            if (m_queue.empty()) return;
            removeFirst(lock);
            m_changed.notify_all();
        }
    }

    // The queue's first file, removed without holding the lock.
    void removeFirst(std::unique_lock<std::mutex>& lock)
    {
        // The item is taken out of the queue before the lock is dropped, so other threads can hand
        // over files during a slow deletion without touching it.
        const Item item = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        remove(item);
        lock.lock();
        // Counted after the attempt, whether it succeeded or not; a file that cannot be deleted
        // therefore does not keep Wait from returning.
        ++m_deleted;
    }

    // Guards the queue, the set of swept folders, both counts and the stop flag.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Item> m_queue;
    std::set<std::string> m_swept;
    std::uint64_t m_handed = 0;
    std::uint64_t m_deleted = 0;
    bool m_stopping = false;
    // Atomic because Take draws a number from it before it locks the mutex.
    std::atomic<std::uint64_t> m_counter{0};
    std::thread m_thread;
};

void destroyCore(LFile::Core* core)
{
    // Take comes last in the condition because it renames the file, which must not happen unless
    // the other tests have passed. When it fails, the file is still under its own name and is
    // deleted below.
    if (core->removeFile.load() && t_deferring > 0 && !core->removeParentFolder.load() &&
        Remover::Instance().Take(core->path)) {
        delete core;
        return;
    }
    if (core->removeFile.load()) {
        FileInternal::DeleteLogged(core->path);
        // The folder can be empty only once the file is gone, hence the order. For "/t/x/a.png"
        // the folder tried is "/t/x", and it stays if anything else is in it.
        if (core->removeParentFolder.load()) {
            const std::u16string& text = core->path.str();
            const std::u16string::size_type slash = text.rfind(u'/');
            if (slash != std::u16string::npos) {
                const LString folder(text.substr(0, slash));
                if (FileInternal::FolderIsEmpty(folder)) ::rmdir(ToNative(folder).c_str());
            }
        }
    }
    delete core;
}

// The core is never deleted, so values destroyed late, during the end of the process, can still
// compare against it.
LFile::Core* nullCore()
{
    static LFile::Core* const core = new LFile::Core();
    return core;
}

LFile::Core* createCore(const LString& path)
{
    auto* core = new LFile::Core();
    core->path = FileInternal::MakeAbsolute(path);
    return core;
}

// A core whose file is there afterwards: where there was none, an empty file
// is made, with its folders.
LFile::Core* createCoreOfFile(const LString& path)
{
    // No LFile owns the core yet, and a constructor that throws runs no destructor, so the core
    // has to be deleted here on failure.
    LFile::Core* core = createCore(path);
    try {
        if (!isFileExisted(core->path)) createFile(core->path);
    } catch (...) {
        delete core;
        throw;
    }
    return core;
}

} // namespace

LFile::LFile() : m_core(nullCore())
{ }

LFile::LFile(const LString& path) : m_core(path.IsEmpty() ? nullCore() : createCoreOfFile(path))
{ }

LFile::LFile(const char16_t* path) : m_core(createCoreOfFile(LString(path)))
{ }

// The tag type selects this constructor, which leaves the disk alone; Named and Existing build
// their values through it.
LFile::LFile(const LString& path, Listed) : m_core(path.IsEmpty() ? nullCore() : createCore(path))
{ }

LFile LFile::Existing(const LString& path)
{
    const std::string native = ToNative(path);
    struct stat st { };
    // The tests run in order and the first that fails supplies the cause. stat follows links,
    // unlike IsExist, so a link to a folder or to nothing is refused.
    const char* cause = nullptr;
    if (path.IsEmpty())
        cause = "no path";
    else if (::stat(native.c_str(), &st) != 0)
        cause = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        cause = "a folder, not a file";
    else if (::access(native.c_str(), R_OK) != 0)
        cause = std::strerror(errno);
    if (cause != nullptr) throw FileOpenErrorException("LFile::Existing: " + native + ": " + cause);
    return LFile(path, Listed{});
}

LFile LFile::Named(const LString& path)
{
    return LFile(path, Listed{});
}

LFile::LFile(const LFile& other) : m_core(other.m_core)
{
    // Relaxed order is enough, since the other value holds a reference and the count cannot reach
    // zero meanwhile.
    if (m_core != nullCore()) m_core->references.fetch_add(1, std::memory_order_relaxed);
}

LFile::~LFile()
{
    release();
}

const LFile& LFile::operator=(const LFile& other)
{
    // Values that already share a core, a value assigned to itself included, leave the count
    // unchanged.
    if (m_core == other.m_core) return *this;
    if (other.m_core != nullCore()) other.m_core->references.fetch_add(1, std::memory_order_relaxed);
    release();
    m_core = other.m_core;
    return *this;
}

void LFile::release()
{
    Core* core = m_core;
    // The value becomes the null file before its old core is destroyed, so it never points to a
    // deleted core.
    m_core = nullCore();
    if (core == nullCore()) return;
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last value.
    // With two values the first release sees 2 and leaves the core alone.
    if (core->references.fetch_sub(1, std::memory_order_acq_rel) == 1) destroyCore(core);
}

// The count lets these objects nest. It belongs to the thread, so each must be destroyed on the
// thread that made it.
LFile::DeferredRemovals::DeferredRemovals()
{
    ++t_deferring;
}

LFile::DeferredRemovals::~DeferredRemovals()
{
    --t_deferring;
}

void LFile::DeferredRemovals::Wait()
{
    // There is one Remover for the process, so this also waits for files that other threads handed
    // over.
    Remover::Instance().Wait();
}

void LFile::SetFileRemovedAfterDestroy(bool remove)
{
    // The flag sits in the core and so holds for every copy of the value. The null core is skipped
    // because unrelated null values share it.
    if (m_core != nullCore()) m_core->removeFile.store(remove);
}

void LFile::SetParentFolderRemovedAfterFileDeleted(bool remove)
{
    // Takes effect only together with the removal of the file, as destroyCore looks at this flag
    // only for a file it deletes.
    if (m_core != nullCore()) m_core->removeParentFolder.store(remove);
}

const LString& LFile::GetPathName() const
{
    // The reference points into the core and is good only as long as some value keeps that core.
    return m_core->path;
}

bool LFile::IsNullFile() const
{
    return m_core == nullCore();
}

bool LFile::IsExist() const
{
    return isFileExisted(m_core->path);
}

bool LFile::operator==(const LFile& other) const
{
    return m_core == other.m_core || m_core->path == other.m_core->path;
}

bool LFile::operator!=(const LFile& other) const
{
    return !(*this == other);
}

LString LFile::GetFileName() const
{
    return lastSlashSplit(m_core->path, false);
}

LString LFile::GetFolderPath() const
{
    return lastSlashSplit(m_core->path, true);
}

LString LFile::GetFileTitle() const
{
    std::u16string title, extension;
    splitName(m_core->path, title, extension);
    return LString(title);
}

LString LFile::GetExtensionName() const
{
    std::u16string title, extension;
    splitName(m_core->path, title, extension);
    if (extension.empty()) return LString();
    // The dot is dropped and the rest lowered, so "Photo.JPG" gives "jpg". A name ending in a dot
    // gives an empty text.
    std::u16string lower = extension.substr(1);
    for (char16_t& unit : lower) unit = FileInternal::ToLower(unit);
    return LString(lower);
}

bool LFile::IsReadOnly() const
{
    bool readOnly = false;
    if (!Fs::IsReadOnly(ToNative(m_core->path), readOnly)) {
        LogFailure(u"GetFileAttributes", m_core->path, errno);
        throw FileErrorException("LFile::getFileAttributes");
    }
    return readOnly;
}

void LFile::SetReadOnly(bool readOnly)
{
    IsReadOnly(); // the attributes must be readable first
    if (!Fs::SetReadOnly(ToNative(m_core->path), readOnly)) {
        LogFailure(u"SetFileAttributes", m_core->path, errno);
        throw FileErrorException("LFile::SetReadOnly");
    }
}

std::int64_t LFile::GetFileSize() const
{
    // O_PATH needs no read permission on the file itself, so the size of an unreadable file can be
    // had too.
    Discaro::UniqueFd fd(::open(ToNative(m_core->path).c_str(), O_PATH | O_CLOEXEC));
    struct stat st;
    if (!fd) {
        LogFailure(u"CreateFile in LFile::GetFileSize", m_core->path, errno);
        throw FileErrorException("LFile::GetFileSize");
    }
    const bool ok = ::fstat(fd.get(), &st) == 0;
    // Closing the descriptor can change errno, so the cause is kept for the log first.
    const int err = errno;
    fd.reset();
    if (!ok) {
        LogFailure(u"GetFileSizeEx", m_core->path, err);
        throw FileErrorException("LFile::GetFileSize");
    }
    if (S_ISDIR(st.st_mode)) {
        // A folder has no size of its own to report.
        LogFailure(u"CreateFile in LFile::GetFileSize", m_core->path, EISDIR);
        throw FileErrorException("LFile::GetFileSize");
    }
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t LFile::GetCreationTime() const
{
    // Times before 1900 are not dates the suite can show.
    constexpr std::int64_t k1900 = -2208988800LL;
    std::int64_t seconds = 0;
    if (m_core->path.IsEmpty() || !Fs::GetCreationTime(ToNative(m_core->path), seconds)) return 0;
    // Times from 1900 up to 1970 are negative and returned as they are, such as -1 for the last
    // second of 1969.
    return seconds < k1900 ? 0 : seconds;
}

LFile* LFile::CopyTo(const LString& destination) const
{
    if (!LFileUtility::CreateDirectories(destination)) throw FileErrorException("LFile::createDirectories");
    // Whatever goes wrong in here leaves as an exception named after CopyTo, a failure in
    // GetFileSize included; only DiskFullException keeps its type. A file exactly as large as the
    // free space is let through.
    try {
        std::uint64_t freeBytes = 0;
        if (!FileInternal::AvailableBytes(FileInternal::FolderOf(destination), freeBytes))
            throw FileErrorException("LFile::CopyTo");
        const std::int64_t size = GetFileSize();
        if (static_cast<std::uint64_t>(size) > freeBytes) throw DiskFullException("LFile::CopyTo");
    } catch (const DiskFullException&) {
        throw;
    } catch (...) {
        throw FileErrorException("LFile::CopyTo");
    }
    if (!FileInternal::CopyFileExclusive(ToNative(m_core->path), ToNative(destination)))
        throw FileWriteErrorException("LFile::CopyTo");
    // The constructor finds the copied file in place and therefore makes no empty one.
    return new LFile(destination);
}

LFile* LFile::CopyOver(const LString& destination) const
{
    if (!LFileUtility::CreateDirectories(destination)) throw FileErrorException("LFile::createDirectories");
    // There is no check of free space beforehand as in CopyTo, so a full disk shows up as a failed
    // copy.
    if (!FileInternal::CopyFileReplacing(ToNative(m_core->path), ToNative(destination))) {
        LogFailure(u"CopyFile", destination, errno);
        throw FileWriteErrorException("LFile::CopyOver");
    }
    return new LFile(destination);
}

} // namespace Varnis
