#include "LFileHandler.h"

#include <unistd.h>

namespace Varnis {

LFileHandler::LFileHandler() : m_fd(-1) {}

LFileHandler::~LFileHandler()
{
    Close();
}

void LFileHandler::Close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool LFileHandler::Seek(std::uint32_t offset)
{
    return Seek(static_cast<std::int64_t>(offset));
}

bool LFileHandler::Seek(std::int64_t offset)
{
    return isOpen() && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

} // namespace Varnis
