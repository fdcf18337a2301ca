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
    return bytes / kMegaByte + (bytes % kMegaByte != 0 ? 1 : 0);
}

bool isDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct Entry {
    std::string name;
    bool folder;       // a real folder; a link to one is not
    bool regular;      // a regular file (not a link, not a device)
    bool linkToFolder; // a link that leads to a folder: listed as neither
};

// Reads the entries of an open folder (other than "." and ".."), in the order
// the file system gives them. Takes ownership of fd. False when it cannot be
// read at all.
bool readEntries(int fd, std::vector<Entry>& entries)
{
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    while (const dirent* d = ::readdir(dir)) {
        if (isDot(d->d_name)) continue;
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
    }
    ::closedir(dir);
    return true;
}

int openFolder(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A sub-folder is entered only when it is a folder itself, never through a link.
int openSubFolder(int parent, const std::string& name)
{
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool readFolder(const LString& path, std::vector<Entry>& entries)
{
    const int fd = openFolder(ToNative(path));
    return fd >= 0 && readEntries(fd, entries);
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

std::int64_t getFolderCapacity(int fd, const LString& path, int depth)
{
    std::vector<Entry> entries;
    if (!readEntries(::dup(fd), entries)) return 0;
    std::int64_t sum = 0;
    for (const Entry& entry : entries) {
        if (entry.folder) {
            if (depth == 0) continue;
            const int sub = openSubFolder(fd, entry.name);
            if (sub < 0) continue;
            try {
                sum += getFolderCapacity(sub, createFullPath(path, entry.name), depth < 0 ? -1 : depth - 1);
            } catch (...) {
                ::close(sub);
                throw;
            }
            ::close(sub);
        } else if (entry.regular) {
            struct stat st;
            if (::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue; // removed since the folder was read
                FileInternal::LogFailure(u"CreateFile in LFile::GetFileSize", createFullPath(path, entry.name), errno);
                throw FileErrorException("LFile::GetFileSize");
            }
            sum += static_cast<std::int64_t>(st.st_size);
        }
        // Links count nothing: what they point at lies elsewhere.
    }
    return sum;
}

// Empties the open folder: sub-folders first (deepest first), then its own
// files, each removal logged. Links are removed, never followed.
void deleteFiles(int fd, const LString& path)
{
    std::vector<Entry> entries;
    if (!readEntries(::dup(fd), entries)) return;
    for (const Entry& entry : entries) {
        if (!entry.folder) continue;
        const int sub = openSubFolder(fd, entry.name);
        if (sub >= 0) {
            deleteFiles(sub, createFullPath(path, entry.name));
            ::close(sub);
        }
        ::unlinkat(fd, entry.name.c_str(), AT_REMOVEDIR);
    }
    for (const Entry& entry : entries) {
        if (entry.folder) continue;
        const LString full = createFullPath(path, entry.name);
        if (::unlinkat(fd, entry.name.c_str(), 0) == 0) {
            FileInternal::LogDeleted(full);
        } else {
            FileInternal::LogFailure(u"DeleteFile", full, errno);
        }
    }
}

void setReadOnly(int fd, const LString& path, bool readOnly)
{
    std::vector<Entry> entries;
    if (!readEntries(::dup(fd), entries)) return;
    for (const Entry& entry : entries) {
        if (!entry.regular) continue;
        struct stat st;
        if (::fstatat(fd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            FileInternal::LogFailure(u"GetFileAttributes", createFullPath(path, entry.name), errno);
            throw FileErrorException("LFile::getFileAttributes");
        }
        const mode_t wanted = Fs::ReadOnlyMode(st.st_mode, readOnly);
        if (wanted != (st.st_mode & 07777) &&
            ::fchmodat(fd, entry.name.c_str(), wanted, AT_SYMLINK_NOFOLLOW) != 0) {
            FileInternal::LogFailure(u"SetFileAttributes", createFullPath(path, entry.name), errno);
            throw FileErrorException("LFile::SetReadOnly");
        }
    }
    for (const Entry& entry : entries) {
        if (!entry.folder) continue;
        const int sub = openSubFolder(fd, entry.name);
        if (sub < 0) continue;
        try {
            setReadOnly(sub, createFullPath(path, entry.name), readOnly);
        } catch (...) {
            ::close(sub);
            throw;
        }
        ::close(sub);
    }
}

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

LFolder::LFolder(const char16_t* path) : m_path(path) {}
LFolder::LFolder(const LString& path) : m_path(path) {}
LFolder::LFolder(const LFolder& other) : m_path(other.m_path) {}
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
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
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
        if (!entry.folder) continue;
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
    DIR* dir = ::opendir(ToNative(m_path).c_str());
    if (dir == nullptr) return false;
    bool empty = true;
    while (const dirent* d = ::readdir(dir)) {
        if (!isDot(d->d_name)) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

std::uint32_t LFolder::GetFolderCapacity(int depth) const
{
    const int fd = openFolder(ToNative(m_path));
    if (fd < 0) return 0;
    std::int64_t sum = 0;
    try {
        sum = getFolderCapacity(fd, m_path, depth);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return static_cast<std::uint32_t>(bytesToMegaBytes(static_cast<std::uint64_t>(sum)));
}

void LFolder::CreateFolder() const
{
    if (!LFileUtility::CreateDirectories(m_path)) throw FileErrorException("LFile::createDirectories");
}

void LFolder::DeleteFiles()
{
    const int fd = openFolder(ToNative(m_path));
    if (fd < 0) return;
    deleteFiles(fd, m_path);
    ::close(fd);
}

void LFolder::SetReadOnly(bool readOnly)
{
    const int fd = openFolder(ToNative(m_path));
    if (fd < 0) return;
    try {
        setReadOnly(fd, m_path, readOnly);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

} // namespace Varnis
