#pragma once
// Raw, unbuffered byte access to a file. Nothing here throws: every failure
// is a false or zero result. A reader shares the file with other readers; a
// writer lets nobody else open it through these classes while it is open.
#include <cstdint>

#include "LFileHandler.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LFileReader : public LFileHandler {
public:
    LFileReader();
    bool Open(const char16_t* path) override;
    // Bytes read; 0 at the end of the file and on failure.
    std::uint32_t Read(void* buffer, std::uint32_t bytes);
};

} // namespace Varnis
