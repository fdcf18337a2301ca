#include "LFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Base/UniqueFd.h"
#include "FileSystem/FileAccess.h"
#include "FileInternal.h"

namespace Varnis {

namespace Fs = Discaro::FileSystem;

LFileReader::LFileReader() = default;

bool LFileReader::Open(const char16_t* path)
{
    // A descriptor still open would otherwise be lost.
    Close();
    if (path == nullptr) return false;
    // Opened without waiting, so that a pipe with no writer cannot hold the
    // call; reads then block as usual.
    Discaro::UniqueFd fd(::open(FileInternal::ToNative(LString(path)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    struct stat st;
    // Readers share the file with readers only: an open writer refuses them.
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode) || !FileInternal::ClearNonBlocking(fd.get()) ||
        !Fs::TryLock(fd.get(), Fs::LockKind::Shared)) {
        return false;
    }
    m_fd = std::move(fd);
    return true;
}

std::uint32_t LFileReader::Read(void* buffer, std::uint32_t bytes)
{
    if (!isOpen()) return 0;
    auto* out = static_cast<char*>(buffer);
    std::uint32_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::read(m_fd.get(), out + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (n == 0) break;
        done += static_cast<std::uint32_t>(n);
    }
    return done;
}

} // namespace Varnis
