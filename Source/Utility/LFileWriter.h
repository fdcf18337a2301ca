#pragma once
#include <cstdint>

#include "LFile.h"
#include "LFileReader.h"
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LFileWriter : public LFileHandler {
public:
    LFileWriter();
    // Creates the file or empties an existing one.
    bool Open(const char16_t* path) override;
    bool Open(const LFile& file);
    // A failed write closes the writer.
    bool Write(const void* buffer, std::uint32_t bytes);
    // Ends the file at size and moves back to the start.
    bool SetSize(std::int64_t size);
};

} // namespace Varnis
