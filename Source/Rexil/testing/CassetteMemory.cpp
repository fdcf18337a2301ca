/*
 * Builds a cassette memory image from a layout description, in the form the parser reads back.
 * BuildCassetteMemory writes the typed header packs, then one pack per recording, followed by a
 * title group if it has a title, and last the three header words, which depend on the last pack
 * written. TextB and TextK make the texts. A layout may override text lengths and header words, so
 * an image can be made to contradict itself.
 */
#include "CassetteMemory.h"

#include <algorithm>

namespace Rexil::Testing {

namespace {

void Word(std::uint8_t* at, unsigned v)
{
    at[0] = static_cast<std::uint8_t>(v & 0xFF);
    at[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

int Field(int value, int low, int high, int unknown)
{
    // A value out of range becomes the field's unknown mark: minute 60 is stored as 63, which
    // Parse gives as 0xFF.
    return value < low || value > high ? unknown : value;
}

} // namespace

MemoryText TextB(std::string text)
{
    return MemoryText{'B', std::move(text), std::nullopt};
}

MemoryText TextK(std::vector<std::uint16_t> codes)
{
    MemoryText t{'K', {}, std::nullopt};
    for (std::uint16_t c : codes) {
        // High byte first, the order DecodeText reads.
        t.bytes += static_cast<char>(c >> 8);
        t.bytes += static_cast<char>(c & 0xFF);
    }
    return t;
}

std::array<std::uint8_t, 8192> BuildCassetteMemory(const MemoryLayout& layout)
{
    std::array<std::uint8_t, 8192> m{};
    if (layout.cleaning) m[160] = 0x04;
    m[320] = 4;
    m[336] = 5;
    // Only the low 32 bits of the id are stored; bytes 2 and 5 stay 0.
    std::uint8_t* id = &m[336];
    id[4] = static_cast<std::uint8_t>(layout.tapeId >> 24);
    id[3] = static_cast<std::uint8_t>(layout.tapeId >> 16);
    id[7] = static_cast<std::uint8_t>(layout.tapeId >> 8);
    id[6] = static_cast<std::uint8_t>(layout.tapeId);
    m[352] = 6;
    Word(&m[360], layout.lastId);
    m[368] = 7;
    m[384] = 8;
    if (layout.label) {
        const auto& l = *layout.label;
        const unsigned length = l.length.value_or(static_cast<unsigned>(l.bytes.size()));
        Word(&m[386], length & 0x1FF);
        m[388] = static_cast<std::uint8_t>(l.charset);
        std::copy_n(l.bytes.begin(), std::min<std::size_t>(l.bytes.size(), 448 - 394), &m[394]);
    }
    std::size_t pack = 28;
    for (const auto& r : layout.recordings) {
        if (pack > 511) break;
        const std::size_t own = pack;
        std::uint8_t* p = &m[16 * pack++];
        p[0] = 0x11;
        for (int k = 0; k < 3; ++k) {
            p[1 + k] = static_cast<std::uint8_t>(r.start >> (8 * k));
            p[4 + k] = static_cast<std::uint8_t>(r.end >> (8 * k));
        }
        Word(p + 7, r.id);
        const int year = Field(r.year, 0, 126, 127);
        p[9] = static_cast<std::uint8_t>(Field(r.minute, 0, 59, 63));
        p[10] = static_cast<std::uint8_t>(Field(r.weekday, 0, 6, 7) << 5 | Field(r.hour, 0, 23, 31));
        p[11] = static_cast<std::uint8_t>((year >> 4) << 5 | (r.day & 0x1F));
        p[12] = static_cast<std::uint8_t>((year & 0x0F) << 4 | Field(r.month, 1, 12, 15));
        if (!r.title) continue;
        const auto& t = *r.title;
        const std::size_t textPacks = (t.bytes.size() + 15) / 16;
        // One pack for the group's fields plus the text, rounded up to fours: 50 bytes need 4 text
        // packs, 5 in all, so the count is 2 and the group takes 8 packs.
        const std::size_t groups = (1 + textPacks + 3) / 4;
        // A title that does not fit ends the building; its recording stays without one.
        if (pack + 4 * groups > 512) break;
        std::uint8_t* g = &m[16 * pack];
        g[0] = 0x20;
        g[1] = static_cast<std::uint8_t>((groups >> 8) & 0x0F);
        g[2] = static_cast<std::uint8_t>(groups & 0xFF);
        Word(g + 5, static_cast<unsigned>(own));
        const unsigned length = t.length.value_or(static_cast<unsigned>(t.bytes.size()));
        g[8] = static_cast<std::uint8_t>(length & 0xFF);
        g[9] = static_cast<std::uint8_t>((length >> 8) & 1);
        g[10] = static_cast<std::uint8_t>(t.charset);
        std::copy(t.bytes.begin(), t.bytes.end(), g + 16);
        pack += 4 * groups;
    }
    // One segment: packs 28 to the last one written.
    const unsigned last = static_cast<unsigned>(pack - 1);
    // One recording without a title gives A = 29, B = 28, C = 28: 16 bytes in the first segment
    // and, with C below A, no second.
    Word(&m[322], layout.a.value_or(last + 1));
    Word(&m[324], layout.b.value_or(last));
    Word(&m[326], layout.c.value_or(layout.recordings.empty() ? 0 : 28));
    return m;
}

} // namespace Rexil::Testing
