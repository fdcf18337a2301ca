/*
 * Turns a raw copy of the cassette memory into recordings, titles, label and tape id. PlanSegments
 * comes first and tells which event packs to fetch; once they lie one after the other in the copy,
 * Parse checks the header with IsValid, takes the header fields and then walks the event packs.
 * Titles and the label both go through DecodeText, which sends two-byte text through ShiftJisOf
 * and iconv. Text lengths taken from the memory are capped by the room that is left.
 */
#include "MicParser.h"

#include <iconv.h>

#include <algorithm>
#include <array>

namespace Rexil {

namespace {

std::uint16_t Word(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// The header offsets of the five typed packs.
constexpr std::size_t kTypeOffsets[5] = {0, 16, 32, 48, 64};

// Shift_JIS bytes of the supported set in the system code page (UTF-8). The
// supported codes all lie in the double-byte table of code page 932.
std::optional<std::string> ShiftJisToUtf8(const std::string& bytes)
{
    if (bytes.empty()) return std::string();
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // Two bytes of CP932 become at most three of UTF-8, so twice the input is enough.
    std::string out(bytes.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    const std::size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    iconv_close(cd);
    // A text that does not convert in full is given up, not cut short.
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - toLeft);
    return out;
}

bool Supported(std::uint16_t jis)
{
    static constexpr std::uint16_t kSymbols[] = {0x2121, 0x2124, 0x2125, 0x2129, 0x212A,
                                                 0x213F, 0x2147, 0x215D, 0x2175};
    static constexpr std::uint16_t kKanji[] = {0x2576, 0x313F, 0x3246, 0x3271, 0x3358, 0x3430, 0x3559,
                                               0x3648, 0x376E, 0x3A4D, 0x3C30, 0x3D4B, 0x4234, 0x4630,
                                               0x467C, 0x467E, 0x472F, 0x482F, 0x493D};
    if (std::find(std::begin(kSymbols), std::end(kSymbols), jis) != std::end(kSymbols)) return true;
    if (std::find(std::begin(kKanji), std::end(kKanji), jis) != std::end(kKanji)) return true;
    if ((jis >= 0x2330 && jis <= 0x2339) || (jis >= 0x2341 && jis <= 0x235A) || jis == 0x233F) return true;
    return jis >= 0x2421 && jis <= 0x2473 && jis != 0x246E && jis != 0x2470 && jis != 0x2471;
}

} // namespace

bool PlanSegments(std::uint16_t a, std::uint16_t b, std::uint16_t c, Segments& out)
{
    out = {};
    if (c == 0) return true;
    // B' ends the first segment. Below pack 27 its size would be negative
    // and past pack 511 the packs lie outside the memory.
    const std::uint32_t end = (b > 0 && b < a) ? b : a;
    if (end < kFirstEventPack - 1 || end > kLastPack) return false;
    Segments plan;
    // The pack at end is included: A = 31, B = 30, C = 28 gives (30 - 27) x 16 = 48 bytes and, as
    // C is below A, no second segment.
    plan.firstBytes = (end - static_cast<std::uint32_t>(kFirstEventPack - 1)) * kPackBytes;
    if (c >= a) {
        if (c > kLastPack) return false;
        plan.secondAddress = static_cast<std::uint32_t>(a) * kPackBytes;
        plan.secondBytes = (static_cast<std::uint32_t>(c) - a + 1) * kPackBytes;
    }
    // Each segment can pass its own check and the sum still be too large: A = 28, B = 0, C = 511
    // gives 16 + 7744 = 7760 bytes and is refused, with out still empty.
    if (plan.firstBytes + plan.secondBytes > kEventBytes) return false;
    out = plan;
    return true;
}

bool PlanSegments(const std::uint8_t* header, Segments& out)
{
    return PlanSegments(Word(header + 2), Word(header + 4), Word(header + 6), out);
}

bool IsValid(const std::uint8_t* header)
{
    bool typed = true, empty = true;
    // Mixed headers fail both tests: types 4, 5, 0, 7, 8 are refused, and so is a header of 0xFF
    // bytes.
    for (std::size_t i = 0; i < 5; ++i) {
        typed = typed && header[kTypeOffsets[i]] == 4 + i;
        empty = empty && header[kTypeOffsets[i]] == 0;
    }
    return typed || empty;
}

std::uint64_t TapeIdOf(const std::uint8_t* p)
{
    // Bytes 4, 3, 7 and 6 make the low word from the top down, with byte 2 ORed into the same
    // place as byte 7: 0x12, 0x34, 0x56, 0x78 give 0x12345678 when byte 2 is 0.
    const std::uint32_t low = (static_cast<std::uint32_t>(p[4]) << 24 | static_cast<std::uint32_t>(p[3]) << 16 |
                               static_cast<std::uint32_t>(p[2]) << 8) |
        (static_cast<std::uint32_t>(p[7]) << 8 | p[6]);
    // The top bit of byte 4 fills the upper half with ones, so a low word of 0x80000001 becomes
    // 0xFFFFFFFF80000001.
    const std::uint64_t high = (p[4] & 0x80) ? 0xFFFFFFFFull : 0;
    return high << 32 | low;
}

std::uint16_t LastRecordingOf(const std::uint8_t* header)
{
    return Word(header + (360 - kHeaderAt));
}

std::optional<std::string> LabelOf(const std::uint8_t* header)
{
    const std::uint8_t* pack = header + (384 - kHeaderAt);
    // Nine bits, up to 511, while only 54 bytes lie between address 394 and the header's end, so
    // DecodeText cuts it.
    const std::size_t length = pack[2] | (pack[3] & 1u) << 8;
    constexpr std::size_t textAt = 394 - kHeaderAt;
    return DecodeText(pack[4], header + textAt, length, kHeaderBytes - textAt);
}

std::uint16_t ShiftJisOf(std::uint16_t jis)
{
    if (!Supported(jis)) return 0;
    // The formula below would give 0x825E here.
    if (jis == 0x233F) return 0x8148; // the full-width question mark
    const unsigned j1 = jis >> 8, j2 = jis & 0xFF;
    // Two JIS rows share one lead byte: 0x2341, in an odd row, gives 0x8260, and 0x2421, in an
    // even row, gives 0x829F. The step at 0x60 skips 0x7F, which is no trail byte.
    const unsigned s1 = ((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0);
    const unsigned s2 = (j1 & 1) ? j2 + (j2 >= 0x60 ? 0x20 : 0x1F) : j2 + 0x7E;
    return static_cast<std::uint16_t>(s1 << 8 | s2);
}

std::optional<std::string> DecodeText(std::uint8_t charset, const std::uint8_t* text, std::size_t length,
                                      std::size_t available)
{
    const std::size_t n = std::min(length, available);
    if (charset == 'B') {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = static_cast<char>(text[i]);
            const bool kept = c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                std::string_view("!&',-./?").find(c) != std::string_view::npos;
            if (!kept) break; // also the first 0
            out += c;
        }
        return out;
    }
    if (charset == 'K') {
        std::string sjis;
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            const std::uint16_t code = ShiftJisOf(static_cast<std::uint16_t>(text[i] << 8 | text[i + 1]));
            if (code == 0) break; // also the first 0 code
            if (code > 0xFF) sjis += static_cast<char>(code >> 8);
            sjis += static_cast<char>(code & 0xFF);
        }
        return ShiftJisToUtf8(sjis);
    }
    return std::nullopt;
}

bool Parse(const std::uint8_t* memory, std::size_t eventPacks, Parsed& out)
{
    const std::uint8_t* header = memory + kHeaderAt;
    if (!IsValid(header)) return false;
    out = {};
    out.tapeId = TapeIdOf(header + 16);
    out.lastId = LastRecordingOf(header);
    out.label = LabelOf(header);

    eventPacks = std::min(eventPacks, kEventBytes / kPackBytes);
    const std::uint8_t* events = memory + kEventAt;
    // Record numbers in image order, by pack.
    std::array<int, kEventBytes / kPackBytes> number;
    number.fill(-1);
    std::size_t count = 0;
    // All recordings are numbered before any title is read, so a title may come before or after
    // the recording it names.
    for (std::size_t i = 0; i < eventPacks; ++i)
        if (events[i * kPackBytes] == 0x11) number[i] = static_cast<int>(count++);
    out.recordings.resize(count);

    for (std::size_t i = 0; i < eventPacks;) {
        const std::uint8_t* p = events + i * kPackBytes;
        if (p[0] == 0x11) {
            Recording& r = out.recordings[static_cast<std::size_t>(number[i])];
            r.id = static_cast<std::uint16_t>(p[7] | p[8] << 8);
            r.start = static_cast<std::uint32_t>(p[1] | p[2] << 8 | p[3] << 16);
            r.end = static_cast<std::uint32_t>(p[4] | p[5] << 8 | p[6] << 16);
            // Seven bits from two bytes: year 24 is 1 x 16 + 8, with 1 in the top three bits of
            // p[11] and 8 in the top half of p[12]. 127 means unknown.
            const unsigned year = (p[11] >> 5) * 16u + (p[12] >> 4);
            r.year = year == 127 ? 0xFF : static_cast<std::uint8_t>(year);
            r.month = (p[12] & 0x0F) == 15 ? 0xFF : p[12] & 0x0F;
            r.week = (p[10] >> 5) == 7 ? 0xFF : static_cast<std::uint8_t>(p[10] >> 5);
            // The day has no unknown value of its own; it counts as unknown only when year, month
            // and week all are.
            r.day = r.year == 0xFF && r.month == 0xFF && r.week == 0xFF ? 0xFF : p[11] & 0x1F;
            r.hour = (p[10] & 0x1F) == 31 ? 0xFF : p[10] & 0x1F;
            r.minute = (p[9] & 0x3F) == 63 ? 0xFF : p[9] & 0x3F;
            ++i;
        } else if (p[0] == 0x20) {
            // A count of 2 is 8 packs, the first for the group's own fields. A count of 0 is taken
            // as 1 pack, so the loop still moves on.
            const std::size_t packs = std::max<std::size_t>(4u * ((p[1] & 0x0Fu) * 256u + p[2]), 1);
            const std::size_t owner = p[5] | p[6] << 8;
            if (owner >= kFirstEventPack && owner - kFirstEventPack < eventPacks &&
                number[owner - kFirstEventPack] >= 0) {
                // The text fills the group's other packs, never past the copy.
                const std::size_t textAt = kEventAt + (i + 1) * kPackBytes;
                const std::size_t groupEnd = std::min(kEventAt + (i + packs) * kPackBytes, kMemoryBytes);
                // A group that starts in the last pack has textAt at 8192 and no room, so
                // DecodeText gets 0 bytes and does not read through the pointer.
                const std::size_t available = groupEnd > textAt ? groupEnd - textAt : 0;
                const std::size_t length = p[8] | (p[9] & 1u) << 8;
                out.recordings[static_cast<std::size_t>(number[owner - kFirstEventPack])].title =
                    DecodeText(p[10], textAt < kMemoryBytes ? memory + textAt : memory, length, available);
            }
            i += packs;
        } else {
            ++i;
        }
    }
    return true;
}

} // namespace Rexil
