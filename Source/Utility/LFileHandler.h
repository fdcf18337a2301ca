#pragma once
// Owner of an open file descriptor, positioned from the start of the file.
// Copying is forbidden: two owners would close one descriptor twice.
#include <cstdint>

#include "Base/UniqueFd.h"

#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LFileHandler {
public:
    LFileHandler();
    LFileHandler(const LFileHandler&) = delete;
    LFileHandler& operator=(const LFileHandler&) = delete;
    virtual ~LFileHandler();
    virtual bool Open(const char16_t* path) = 0;

    void Close();
    bool Seek(std::uint32_t offset);
    bool Seek(std::int64_t offset);

protected:
    bool isOpen() const { return m_fd.valid(); }

    Discaro::UniqueFd m_fd;
};

} // namespace Varnis
