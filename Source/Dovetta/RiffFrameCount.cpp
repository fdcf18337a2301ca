/*
 * Finds the DV video frame count in the head of an AVI file by walking nested chunks. One walker,
 * ForChunks, serves three levels in turn, hdrl, strl and strh, and a match at the innermost
 * returns true through the others, which ends the search. The file variant only reads the head and
 * passes on the bytes it got. Without a match the count stays 0.
 */
#include "RiffFrameCount.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "Base/Utf8.h"

namespace Dovetta {

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool Is(const std::uint8_t* p, const char (&fourcc)[5])
{
    return std::memcmp(p, fourcc, 4) == 0;
}

// Calls f(id, data, size) for each chunk in [begin, end) until f returns
// true; chunks are word-aligned and a chunk running past the end stops the
// walk (the bytes read are the file's head only). True when f did.
template <class F>
bool ForChunks(const std::uint8_t* begin, const std::uint8_t* end, F f)
{
    for (const std::uint8_t* p = begin; end - p >= 8;) {
        const std::uint32_t size = Le32(p + 4);
        const std::uint8_t* data = p + 8;
        const auto room = static_cast<std::uint32_t>(end - data);
        // f gets the size clipped to the bytes at hand, so a list announcing more than the head
        // holds is still searched.
        if (f(p, data, size > room ? room : size)) return true;
        if (size > room || room - size < (size & 1)) break;
        // An odd size is followed by a pad byte: 5 data bytes advance p by 6.
        p = data + size + (size & 1);
    }
    return false;
}

} // namespace

std::uint32_t DvAviFrameCount(const std::uint8_t* head, std::size_t size)
{
    if (!head || size < 12 || !Is(head, "RIFF") || !Is(head + 8, "AVI ")) return 0;
    std::uint32_t frames = 0;
    const std::uint8_t* end = head + size;
    auto lists = [](const char(&type)[5], auto inner) {
        // type is captured by reference, which stays valid after lists returns because the callers
        // pass string literals.
        return [&type, inner](const std::uint8_t* id, const std::uint8_t* data, std::uint32_t n) {
            return Is(id, "LIST") && n >= 4 && Is(data, type) && inner(data + 4, data + n);
        };
    };
    auto headers = [&frames](const std::uint8_t* begin, const std::uint8_t* last) {
        return ForChunks(begin, last, [&frames](const std::uint8_t* id, const std::uint8_t* data, std::uint32_t n) {
            // fccType, fccHandler, ... dwLength at byte 32 of 56.
            if (!Is(id, "strh") || n < 56 || !Is(data, "vids") || !Is(data + 4, "dvsd")) return false;
            frames = Le32(data + 32);
            return true;
        });
    };
    auto streams = [&](const std::uint8_t* begin, const std::uint8_t* last) {
        return ForChunks(begin, last, lists("strl", headers));
    };
    ForChunks(head + 12, end, lists("hdrl", streams));
    return frames;
}

std::uint32_t DvAviFrameCountOfFile(const std::u16string& file)
{
    std::ifstream in(Discaro::Text::Utf16ToUtf8(file, U'\uFFFD'), std::ios::binary);
    if (!in) return 0;
    std::vector<std::uint8_t> head(kRiffHeadBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // gcount limits the parse to the bytes read, so for a file shorter than the head the vector's
    // zero fill is not parsed.
    return DvAviFrameCount(head.data(), static_cast<std::size_t>(in.gcount()));
}

} // namespace Dovetta
