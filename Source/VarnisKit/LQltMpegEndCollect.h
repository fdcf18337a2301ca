#pragma once
// Repairs, in place, an MPEG-2 program stream whose end was cut off, so that
// it ends with a closed video sequence and the program end code. Packs and
// the end code are recognised only where the stream's own structure puts
// them (walked from a pack header by header and packet lengths): the same
// bytes inside a packet's payload are data.
#include <cstdint>

#include "Utility/LString.h"
#include "VarnisKitExport.h"

namespace Varnis {

class VARNISKIT_API LQltMpegEndCollect {
public:
    enum Result : int {
        RESULT_REPAIRED = 0,
        RESULT_ALREADY_ENDED = 1, // the file already ends with the end code; nothing changed
        RESULT_NO_MEMORY = -1,
        RESULT_CANNOT_OPEN = -2, // empty path, missing file, or the file is in use
        RESULT_NOT_FOUND = -3, // nothing to repair from; nothing changed
        RESULT_READ_FAILED = -4,
        RESULT_CUT_FAILED = -5,
        RESULT_OTHER_FAILURE = -999,
    };

    // Only the last MiB of the file is looked at.
    static int DoCollect(const LString& path);

protected:
    static int cutAfterEndCode(const LString& path);
    static int appendEndCode(const LString& path);

    // lseek; -1 when positioning fails.
    static std::int64_t fileSeek(int file, std::int64_t distance, int method);
    static int findProgramEndCode(std::uint8_t* data, std::uint32_t length, std::uint8_t** found, std::uint32_t* rest);
    static int findStartCode(const std::uint8_t* code, std::uint32_t codeLength, std::uint8_t* data,
                             std::uint32_t length, std::uint8_t** found, std::uint32_t* rest, int findLast);
};

} // namespace Varnis
