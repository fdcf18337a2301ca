// libFuzzer target: the Exif reader over arbitrary bytes, and the date
// formatting over its texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ImageToolkit/TExifReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TExifReader exif(data, size);
    TExifReader::FormatDateTime(exif.GetDateTime().GetBuffer());
    const std::string text(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    TExifReader::FormatDateTime(text.c_str());
    return 0;
}
