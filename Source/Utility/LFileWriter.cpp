#include "LFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/UniqueFd.h"
#include "FileSystem/FileAccess.h"
#include "FileInternal.h"

namespace Varnis {

namespace Fs = Discaro::FileSystem;

LFileWriter::LFileWriter() = default;

bool LFileWriter::Open(const char16_t* path)
{
    Close();
    if (path == nullptr) return false;
    // Opened without waiting: a pipe with no reader fails at once instead of
    // holding the call.
    Discaro::UniqueFd fd(
        ::open(FileInternal::ToNative(LString(path)).c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) return false;
    // The file is emptied only once no reader or writer holds it.
    struct stat st;
    if (!FileInternal::ClearNonBlocking(fd.get()) || !Fs::TryLock(fd.get(), Fs::LockKind::Exclusive) ||
        ::fstat(fd.get(), &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd.get(), 0) != 0)) {
        return false;
    }
    m_fd = std::move(fd);
    return true;
}

bool LFileWriter::Open(const LFile& file)
{
    LFileHandler& handler = *this;
    return handler.Open(file.GetPathName().GetString());
}

bool LFileWriter::Write(const void* buffer, std::uint32_t bytes)
{
    if (!isOpen()) return false;
    if (FileInternal::WriteAll(m_fd.get(), static_cast<const char*>(buffer), bytes)) return true;
    Close();
    return false;
}

bool LFileWriter::SetSize(std::int64_t size)
{
    if (!isOpen()) return false;
    if (!Seek(size)) return false;
    if (::ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0) return false;
    return Seek(std::int64_t{0});
}

} // namespace Varnis
