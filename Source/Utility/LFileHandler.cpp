/*
 * Closes the held descriptor and moves its position, counted from the start of the file; seeking
 * answers false while nothing is open.
 */
#include "LFileHandler.h"

#include <unistd.h>

namespace Varnis {

LFileHandler::LFileHandler() = default;

LFileHandler::~LFileHandler()
{
    Close();
}

void LFileHandler::Close()
{
    m_fd.reset();
}

bool LFileHandler::Seek(std::uint32_t offset)
{
    return Seek(static_cast<std::int64_t>(offset));
}

bool LFileHandler::Seek(std::int64_t offset)
{
    return isOpen() && ::lseek(m_fd.get(), static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(-1);
}

} // namespace Varnis
