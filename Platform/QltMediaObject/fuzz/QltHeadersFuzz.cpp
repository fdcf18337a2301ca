// Any bytes through the media-object library's own header readers: each
// answers within the bytes it is given (the sanitizer builds watch every
// read) and gives values its callers can trust.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "QltHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Qlt::SniffFile(data, size);
    Qlt::SequenceHeader header;
    if (Qlt::FindSequenceHeader(data, size, header)) {
        if (header.width <= 0 || header.height <= 0 || header.width >= (1 << 14) || header.height >= (1 << 14))
            std::abort();
    }
    std::tm date{};
    if (Qlt::ReadDvRecordingDate(data, size, date)) {
        if (date.tm_mon < 0 || date.tm_mon > 11 || date.tm_mday < 1 || date.tm_mday > 31 || date.tm_hour > 23)
            std::abort();
    }
    Qlt::IsDualMonoAc3(data, size);
    Qlt::IsDualMonoMpegAudio(data, size);
    Qlt::ProgramStreamIsCut(data, size);
    Qlt::ProgramStreamSpanIsIntact(data, size);
    return 0;
}
