// The UTF-8 conversion against any bytes: every byte string survives the
// round trip through UTF-16 unchanged, the decoder says whether it had to
// escape bytes, and it never leaves an unpaired high surrogate behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Base/Utf8.h"

using namespace Discaro::Text;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::u16string text;
    const bool clean = DecodeUtf8(bytes, text);
    if (Utf16ToUtf8(text, u'?') != bytes) std::abort();
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) std::abort();
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            escaped = true;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            std::abort(); // only escapes stand alone
        }
    }
    if (clean == escaped) std::abort();
    // Text without escapes is plain UTF-16, and its UTF-8 form decodes back.
    if (clean) {
        std::u16string again;
        if (!DecodeUtf8(Utf16ToUtf8(text, u'?'), again) || again != text) std::abort();
    }
    return 0;
}
