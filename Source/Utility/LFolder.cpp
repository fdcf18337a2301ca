#include "LFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "Base/DvdNumbers.h"
#include "Base/UniqueFd.h"
#include "FileSystem/FileAccess.h"
#include "FileInternal.h"
#include "LFileList.h"
#include "LFileUtility.h"
#include "FileSystem/VolumeQuery.h"

namespace Varnis {

namespace Fs = Discaro::FileSystem;
using FileInternal::FromNative;
using FileInternal::ToNative;

namespace {

constexpr std::uint64_t kMegaByte = 1048576;

std::uint64_t bytesToMegaBytes(std::uint64_t bytes)
{
    return Discaro::Dvd::DivRoundUp<std::uint64_t>(bytes, kMegaByte);
}

struct Entry {
    std::string name;
    bool folder; // a real folder; a link to one is not
    bool regular; // a regular file (not a link, not a device)
    bool linkToFolder; // a link that leads to a folder: listed as a sub-folder, never walked
};

// Reads the entries of an open folder (other than "." and ".."), in the order
// the file system gives them. Takes ownership of fd. False, with errno set,
// when it cannot be read at all.
bool readEntries(Discaro::UniqueFd fd, std::vector<Entry>& entries)
{
    if (!fd) return false;
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return false;
    fd.release(); // the stream owns it now
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
        if (FileInternal::IsDotEntry(d->d_name)) continue;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        bool linkToFolder = false;
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat target;
            linkToFolder = ::fstatat(::dirfd(dir), d->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        entries.push_back(Entry{d->d_name, type == DT_DIR, type == DT_REG, linkToFolder});
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    errno = err;
    return err == 0;
}

Discaro::UniqueFd openFolder(const std::string& path)
{
    return Discaro::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A sub-folder is entered only when it is a folder itself, never through a link.
Discaro::UniqueFd openSubFolder(int parent, const std::string& name)
{
    return Discaro::UniqueFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool readFolder(const LString& path, std::vector<Entry>& entries)
{
    return readEntries(openFolder(ToNative(path)), entries);
}

LString createFullPath(const LString& folder, const std::string& name)
{
    LString full(folder);
    const std::u16string& text = folder.str();
    if (text.empty() || text.back() != u'/') full.Append(u"/");
    full.Append(FromNative(name));
    return full;
}

// The text after the last dot must equal the extension exactly; "*" takes
// every name and an empty extension the names without a dot.
bool isExtentEqual(const std::string& name, const std::u16string& extension, bool all)
{
    if (all) return true;
    const std::string::size_type dot = name.rfind('.');
    if (extension.empty()) return dot == std::string::npos;
    if (dot == std::string::npos) return false;
    return Utf8ToUtf16(name.substr(dot + 1)) == extension;
}

// Walks a folder tree without recursion, without following links, and with
// a handful of descriptors whatever its depth: a level keeps its entries and
// its identity, not a descriptor, and the walk climbs back through "..",
// checking that it arrives where it came from. The visitor sees
//   entered(fd, entries, path)  a folder, once its entries are read;
//   leaving(fd, entries, path)  the same folder, after all its sub-folders;
//   childDone(fd, name, path)   in a folder, after the sub-folder name;
//   unreadable(fd, name, path, err)  a sub-folder that could not be read;
// path is the folder's own path, or the sub-folder's for unreadable.
// depth: how many levels below the top are entered (-1: all). False when the
// top cannot be read, or the tree changed under the walk so that it could
// not climb back (reported to unreadable with the folder it left).
template <class Visitor>
bool walkTree(Discaro::UniqueFd fd, std::string path, int depth, Visitor& visitor)
{
    struct Level {
        std::vector<Entry> entries;
        std::size_t next = 0;
        dev_t dev = 0;
        ino_t ino = 0;
        std::size_t pathLength = 0;
        int depth = 0;
    };
    std::vector<Level> stack;
    // Reads the folder fd stands for and puts it on the stack.
    const auto enter = [&](int folder, int levelDepth) {
        Level level;
        struct stat st;
        if (::fstat(folder, &st) != 0) return false;
        level.dev = st.st_dev;
        level.ino = st.st_ino;
        level.pathLength = path.size();
        level.depth = levelDepth;
        if (!readEntries(Discaro::UniqueFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0)), level.entries)) return false;
        stack.push_back(std::move(level));
        visitor.entered(folder, stack.back().entries, path);
        return true;
    };
    if (!fd || !enter(fd.get(), depth)) return false;
    while (!stack.empty()) {
        Level& level = stack.back();
        while (level.next < level.entries.size() && (!level.entries[level.next].folder || level.depth == 0)) {
            ++level.next;
        }
        if (level.next < level.entries.size()) {
            const std::string name = level.entries[level.next].name;
            const int childDepth = level.depth < 0 ? -1 : level.depth - 1;
            Discaro::UniqueFd child = openSubFolder(fd.get(), name);
            const std::size_t parentLength = path.size();
            path += '/';
            path += name;
            if (child && enter(child.get(), childDepth)) {
                fd = std::move(child);
                continue;
            }
            const int err = errno;
            // A sub-folder removed since its folder was read is no failure.
            if (child || err != ENOENT) visitor.unreadable(fd.get(), name, path, err);
            path.resize(parentLength);
            ++stack.back().next;
            continue;
        }
        visitor.leaving(fd.get(), level.entries, path);
        stack.pop_back();
        if (stack.empty()) break;
        Level& up = stack.back();
        Discaro::UniqueFd parent(::openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st;
        if (!parent || ::fstat(parent.get(), &st) != 0 || st.st_dev != up.dev || st.st_ino != up.ino) {
            const int err = parent ? ESTALE : errno;
            visitor.unreadable(-1, std::string(), path, err);
            return false;
        }
        fd = std::move(parent);
        path.resize(up.pathLength);
        visitor.childDone(fd.get(), up.entries[up.next].name, path);
        ++up.next;
    }
    return true;
}

std::string joinNative(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
}

// A folder of the tree that cannot be read, so that what lies in it goes
// uncounted or stays: the operation reports it instead of passing it over.
void logUnreadable(const std::string& path, int err)
{
    FileInternal::LogFailure(u"FindFirstFile", FromNative(path), err);
}

struct CapacityVisitor {
    std::int64_t sum = 0;

    void entered(int fd, const std::vector<Entry>& entries, const std::string& path)
    {
        for (const Entry& entry : entries) {
            // Links count nothing: what they point at lies elsewhere.
            if (!entry.regular) continue;
            struct stat st;
            if (::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue; // removed since the folder was read
                FileInternal::LogFailure(u"CreateFile in LFile::GetFileSize", FromNative(joinNative(path, entry.name)),
                                         errno);
                throw FileErrorException("LFile::GetFileSize");
            }
            sum += static_cast<std::int64_t>(st.st_size);
        }
    }
    void leaving(int, const std::vector<Entry>&, const std::string&) { }
    void childDone(int, const std::string&, const std::string&) { }
    void unreadable(int, const std::string&, const std::string& path, int err)
    {
        logUnreadable(path, err);
        throw FileErrorException("LFile::GetFileSize");
    }
};

// Empties each folder: sub-folders first (deepest first, each removed once
// emptied), then its own files, each removal logged. Links are removed,
// never followed.
struct DeleteVisitor {
    void entered(int, const std::vector<Entry>&, const std::string&) { }
    void leaving(int fd, const std::vector<Entry>& entries, const std::string& path)
    {
        for (const Entry& entry : entries) {
            if (entry.folder) continue;
            const LString full = FromNative(joinNative(path, entry.name));
            if (::unlinkat(fd, entry.name.c_str(), 0) == 0) {
                FileInternal::LogDeleted(full);
            } else {
                FileInternal::LogFailure(u"DeleteFile", full, errno);
            }
        }
    }
    void childDone(int fd, const std::string& name, const std::string&) { ::unlinkat(fd, name.c_str(), AT_REMOVEDIR); }
    void unreadable(int fd, const std::string& name, const std::string& path, int err)
    {
        logUnreadable(path, err);
        // An unreadable folder may still be empty and removable.
        if (fd >= 0) ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    }
};

struct ReadOnlyVisitor {
    bool readOnly;

    void entered(int fd, const std::vector<Entry>& entries, const std::string& path)
    {
        for (const Entry& entry : entries) {
            if (!entry.regular) continue;
            const LString full = FromNative(joinNative(path, entry.name));
            struct stat st;
            if (::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                FileInternal::LogFailure(u"GetFileAttributes", full, errno);
                throw FileErrorException("LFile::getFileAttributes");
            }
            const mode_t wanted = Fs::ReadOnlyMode(st.st_mode, readOnly);
            if (wanted != (st.st_mode & 07777) &&
                ::fchmodat(fd, entry.name.c_str(), wanted, AT_SYMLINK_NOFOLLOW) != 0) {
                FileInternal::LogFailure(u"SetFileAttributes", full, errno);
                throw FileErrorException("LFile::SetReadOnly");
            }
        }
    }
    void leaving(int, const std::vector<Entry>&, const std::string&) { }
    void childDone(int, const std::string&, const std::string&) { }
    // Passed over as before, but no longer in silence.
    void unreadable(int, const std::string&, const std::string& path, int err) { logUnreadable(path, err); }
};

std::u16string upperOf(std::u16string text)
{
    for (char16_t& unit : text) unit = FileInternal::ToUpper(unit);
    return text;
}

std::u16string lowerOf(std::u16string text)
{
    for (char16_t& unit : text) unit = FileInternal::ToLower(unit);
    return text;
}

// The figures of the folder's volume; where names the caller in the exception.
Fs::VolumeSpace volumeSpace(const LString& path, const char* where)
{
    Fs::VolumeSpace space;
    if (!Fs::CurrentVolumeQuery().GetSpace(ToNative(path), space)) throw SystemApiErrorException(where);
    return space;
}

} // namespace

LFolder::LFolder(const char16_t* path) : m_path(path)
{ }
LFolder::LFolder(const LString& path) : m_path(path)
{ }
LFolder::LFolder(const LFolder& other) : m_path(other.m_path)
{ }
LFolder::~LFolder() = default;

LFolder& LFolder::operator=(const LFolder& other)
{
    m_path = other.m_path;
    return *this;
}

const LString& LFolder::GetPath() const
{
    return m_path;
}

void LFolder::setFolderName(const LString& path)
{
    m_path = path;
}

const LString LFolder::GetFolderName() const
{
    const std::u16string& text = m_path.str();
    const std::u16string::size_type slash = text.rfind(u'/');
    return slash == std::u16string::npos ? m_path : LString(text.substr(slash + 1));
}

bool LFolder::operator==(const LFolder& other) const
{
    return m_path == other.m_path;
}

bool LFolder::operator!=(const LFolder& other) const
{
    return !(*this == other);
}

std::uint64_t LFolder::GetFreeDiskSpace() const
{
    return bytesToMegaBytes(volumeSpace(m_path, "LFolder::GetFreeDiskSpace").availableBytes);
}

std::uint64_t LFolder::GetFreeDiskSpaceByBytes() const
{
    return volumeSpace(m_path, "LFolder::GetFreeDiskSpaceByBytes").availableBytes;
}

std::uint64_t LFolder::GetTotalDiskSpace() const
{
    return bytesToMegaBytes(volumeSpace(m_path, "LFolder::GetTotalDiskSpace").totalBytes);
}

bool LFolder::IsNTFSFileSystem() const
{
    return Fs::CurrentVolumeQuery().CanHoldLargeFiles(ToNative(m_path));
}

bool LFolder::IsWritable() const
{
    const std::string native = ToNative(m_path);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0 || Fs::IsReadOnlyMode(st.st_mode)) return false;
    std::string probe = native;
    if (probe.empty() || probe.back() != '/') probe += '/';
    probe += "Q2RXXXXXX";
    const Discaro::UniqueFd fd(::mkostemp(probe.data(), O_CLOEXEC));
    if (!fd) return false;
    ::unlink(probe.c_str());
    return true;
}

std::uint32_t LFolder::GetFileList(LFileList& list) const
{
    try {
        return GetFileList(LStringArray(), list);
    } catch (...) {
        throw OutOfMemoryException("LFolder::GetFileList");
    }
}

std::uint32_t LFolder::GetFileList(const LStringArray& extensions, LFileList& list) const
{
    list.Clear();
    std::vector<Entry> entries;
    if (!readFolder(m_path, entries)) return 0;
    const std::uint32_t passes = extensions.GetCount() == 0 ? 1 : extensions.GetCount();
    for (std::uint32_t i = 0; i < passes; ++i) {
        const bool all = extensions.GetCount() == 0;
        const std::u16string extension = all ? std::u16string() : extensions.GetString(i).str();
        for (const Entry& entry : entries) {
            if (entry.folder || entry.linkToFolder || !isExtentEqual(entry.name, extension, all)) continue;
            LFile* file = nullptr;
            try {
                file = new LFile(createFullPath(m_path, entry.name), LFile::Listed{});
            } catch (const std::bad_alloc&) {
                throw OutOfMemoryException("LFolder::addFileData");
            }
            list.AddFile(file);
        }
    }
    return list.GetCount();
}

std::int32_t LFolder::GetFileExtensionList(const LStringArray& extensions, LFileList& list) const
{
    // Each extension in its usual spellings: MPG, Mpg, mpg. A spelling that
    // repeats an earlier one (as for "3gp" or "264") is searched once, so no
    // file is listed twice.
    LStringArray forms;
    for (std::uint32_t i = 0; i < extensions.GetCount(); ++i) {
        const std::u16string& extension = extensions.GetString(i).str();
        std::u16string capital = lowerOf(extension);
        if (!capital.empty()) capital[0] = FileInternal::ToUpper(capital[0]);
        const std::u16string candidates[3] = {upperOf(extension), capital, lowerOf(extension)};
        for (int f = 0; f < 3; ++f) {
            bool repeated = false;
            for (int g = 0; g < f; ++g) repeated = repeated || candidates[g] == candidates[f];
            if (!repeated) forms.AddString(LString(candidates[f]));
        }
    }
    // No extensions: every file, as GetFileList gives them.
    return static_cast<std::int32_t>(GetFileList(forms, list));
}

std::int32_t LFolder::GetFolderList(LFolderList& list) const
{
    list.Clear();
    std::vector<Entry> entries;
    if (!readFolder(m_path, entries)) return 0;
    for (const Entry& entry : entries) {
        // A link that leads to a folder is listed as one; the tree walks
        // still never go through it.
        if (!entry.folder && !entry.linkToFolder) continue;
        LFolder* folder = nullptr;
        try {
            folder = new LFolder(createFullPath(m_path, entry.name));
        } catch (const std::bad_alloc&) {
            throw OutOfMemoryException("LFolder::addFolderData");
        }
        list.AddFolder(folder);
    }
    return static_cast<std::int32_t>(list.GetCount());
}

bool LFolder::IsEmpty() const
{
    return FileInternal::FolderIsEmpty(m_path);
}

std::uint32_t LFolder::GetFolderCapacity(int depth) const
{
    CapacityVisitor visitor;
    // A folder that cannot be searched sums to nothing; one below it that
    // cannot be read throws from the visitor.
    if (!walkTree(openFolder(ToNative(m_path)), ToNative(m_path), depth, visitor)) return 0;
    return static_cast<std::uint32_t>(bytesToMegaBytes(static_cast<std::uint64_t>(visitor.sum)));
}

void LFolder::CreateFolder() const
{
    if (!LFileUtility::CreateDirectories(m_path)) throw FileErrorException("LFile::createDirectories");
}

void LFolder::DeleteFiles()
{
    const std::string native = ToNative(m_path);
    struct stat st;
    // A link given as the folder is removed as the link it is: what it
    // leads to is not this folder's to empty.
    if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        FileInternal::DeleteLogged(m_path);
        return;
    }
    DeleteVisitor visitor;
    walkTree(openFolder(native), native, -1, visitor);
}

void LFolder::SetReadOnly(bool readOnly)
{
    ReadOnlyVisitor visitor{readOnly};
    walkTree(openFolder(ToNative(m_path)), ToNative(m_path), -1, visitor);
}

// ---- LFolderList ----

LFolderList::LFolderList() = default;

LFolderList::~LFolderList() = default;

void LFolderList::Clear()
{
    m_folders.clear();
}

std::uint32_t LFolderList::GetCount() const
{
    return static_cast<std::uint32_t>(m_folders.size());
}

const LFolder& LFolderList::GetFolder(std::uint32_t index) const
{
    if (index >= GetCount()) throw ArrayIndexOutOfBoundsException("LFolderList::GetFolder");
    return *m_folders[index];
}

void LFolderList::AddFolder(LFolder* folder)
{
    std::unique_ptr<LFolder> owned(folder);
    m_folders.push_back(std::move(owned));
}

} // namespace Varnis
