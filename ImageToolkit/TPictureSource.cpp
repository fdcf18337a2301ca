/*
 * Finds a picture's bytes in memory, in a resource or in a mapped file and lends them as a span to
 * a caller's operation; it also writes files so that the target changes only once the new content
 * is complete. WithPictureSource chooses the source and uses TMappedFile and FilePart for files.
 * TAtomicFile is used in the order Begin, Write, Commit; until Commit succeeds, the data sits in a
 * temporary file that discard removes.
 */
#include "TPictureSource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "FileSystem/FileAccess.h"
#include "Resource/Resource.h"
#include "TImage.h"
#include "TResourceModule.h"

TMappedFile::TMappedFile(const char* path, bool readThrough)
{
    if (!path || !*path) return;
    // Non-blocking, so that a FIFO named as a picture cannot hang the reader.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // An empty file counts as open, with no data and size 0, because mmap refuses a zero length.
    // The mapping outlives the descriptor, which can be closed at once.
    m_open = true;
    if (st.st_size > 0) {
        void* view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ,
                            MAP_PRIVATE | (readThrough ? MAP_POPULATE : 0), fd, 0);
        if (view != MAP_FAILED) {
            m_data = view;
            m_size = static_cast<std::size_t>(st.st_size);
        } else {
            m_open = false;
        }
    }
    ::close(fd);
}

TMappedFile::~TMappedFile()
{
    if (m_data) ::munmap(m_data, m_size);
}

// A length of 0 means up to the end. With 1000 bytes and offset 900, lengths 0 and 200 both give
// 100 bytes; an offset at or past the end gives an empty span.
TByteSpan FilePart(const TMappedFile& file, std::uintptr_t offset, DWORD length)
{
    TByteSpan span;
    if (!file.IsOpen() || offset >= file.GetSize()) return span;
    std::size_t available = file.GetSize() - offset;
    span.data = file.GetData() + offset;
    span.size = (length != 0 && length < available) ? length : available;
    return span;
}

HRESULT WithPictureSource(const TImage& picture, const char* resourceType, const TSourceOperation& operation,
                          bool readThrough)
{
    const char* name = picture.GetName();
    const bool hasName = name && *name;
    const WORD id = picture.GetResourceId();
    if (!hasName && id == 0) {
        // With neither name nor id, a non-zero source offset marks a block in memory.
        if (picture.GetSourceOffset() == 0) return E_FAIL;
        TByteSpan block{static_cast<const BYTE*>(picture.GetSourcePointer()), picture.GetSourceLength()};
        return operation(TSourceKind::Memory, block);
    }
    HRESULT result = E_FAIL;
    HMODULE module = TResourceModule::Get();
    HRSRC found = FindResourceA(module, id ? MAKEINTRESOURCEA(id) : name, resourceType);
    if (found) {
        const void* data = LockResource(LoadResource(module, found));
        if (data) {
            result = operation(TSourceKind::Resource,
                               TByteSpan{static_cast<const BYTE*>(data), SizeofResource(module, found)});
            // A resource the operation rejects is not final: the name is then tried as a file
            // path, so the operation can run twice.
            if (SUCCEEDED(result)) return result;
        }
    }
    if (!hasName) return result;
    TMappedFile file(name, readThrough);
    if (!file.IsOpen()) return result;
    // The mapping ends on return, so the operation must not keep pointers into the span.
    return operation(TSourceKind::File, FilePart(file, picture.GetSourceOffset(), picture.GetSourceLength()));
}

TAtomicFile::~TAtomicFile()
{
    discard();
}

// Can be called repeatedly, since it resets both the descriptor and the temporary name.
void TAtomicFile::discard()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool TAtomicFile::Begin(const char* path)
{
    discard();
    if (!path || !*path) return false;
    m_target = path;
    struct stat st;
    m_hasMode = false;
    if (::stat(path, &st) == 0) {
        bool readOnly = false;
        // Renaming over a file needs write access to its folder only, so a read-only target has to
        // be refused here.
        if (S_ISDIR(st.st_mode) || !Discaro::FileSystem::IsReadOnly(path, readOnly) || readOnly) return false;
        m_keepMode = st.st_mode & 07777;
        m_hasMode = true;
    } else if (errno != ENOENT) {
        return false;
    }
    std::string folder = ".";
    std::string base = m_target;
    std::size_t slash = m_target.find_last_of('/');
    if (slash != std::string::npos) {
        // The temporary file goes into the target's own folder, as rename cannot cross file
        // systems. "a/b.png" gives "a", "b.png" gives "." and "/b.png" gives "/".
        folder = slash == 0 ? "/" : m_target.substr(0, slash);
        base = m_target.substr(slash + 1);
    }
    if (base.empty()) return false;
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        std::string candidate = folder + "/." + base + suffix + ".part";
        // Created exclusively, so another writer's file is never reused;
        // 0666 lets the user's umask decide a new file's permissions.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = candidate;
            // fchmod ignores the umask, so a replaced file's permission bits carry over exactly.
            if (m_hasMode) ::fchmod(fd, m_keepMode);
            return true;
        }
        // Only a name collision is worth another random suffix.
        if (errno != EEXIST) return false;
    }
    return false;
}

bool TAtomicFile::Write(const void* data, std::size_t size)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop continues from where it stopped.
        ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TAtomicFile::Commit()
{
    if (m_fd < 0) return false;
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    bool ok = ::fdatasync(m_fd) == 0;
    // close comes first in the expression so that it runs even after a failed sync.
    ok = (::close(m_fd) == 0) && ok;
    m_fd = -1;
    if (ok && ::rename(m_temporary.c_str(), m_target.c_str()) == 0) {
        // The temporary name no longer exists after the rename, so discard must not try to unlink
        // it.
        m_temporary.clear();
        return true;
    }
    discard();
    return false;
}
