/*
 * Classifies and measures video files straight from their bytes, as plain functions over a
 * caller's buffer that keep no state between calls. The prober sniffs a file's head to choose the
 * demuxer, then feeds demuxed packets to the sequence header and dual mono readers and a raw DV
 * frame to the date reader. Two further checks share one pack walker: spans spread over a program
 * stream are tested for damage before the file is demuxed, and its tail is tested for a cut end.
 * Failure comes back as a plain value, so a caller can't tell absent data from malformed data.
 */
#include "QltHeaders.h"

#include <cstring>

#include "Base/DvdNumbers.h"

namespace Qlt {

namespace {

constexpr std::size_t TS_PACKET = 188;
constexpr std::size_t DIF_BLOCK = 80;

// Checks no bounds: the caller must have four readable bytes at p, which is why the search loops
// here stop at least four bytes before the end.
bool startCode(const std::uint8_t* p, std::uint8_t code)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

// One 0x47 may be chance, so three must stand exactly one stride apart. With first 4 and stride
// 192 the last one read is byte 388, hence at least 389 bytes.
bool transportAt(const std::uint8_t* data, std::size_t size, std::size_t first, std::size_t stride)
{
    if (size < first + 2 * stride + 1) return false;
    return data[first] == 0x47 && data[first + stride] == 0x47 && data[first + 2 * stride] == 0x47;
}

// Reads bits most significant first; past the end it gives zeros and
// remembers that it ran out.
class Bits {
public:
    Bits(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) { }
    // The position counts bits and advances even past the end, so later fields keep their places.
    // The result holds 32 bits; a larger count would push the first ones out.
    std::uint32_t Take(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            const std::size_t byte = m_position >> 3;
            std::uint32_t bit = 0;
            if (byte < m_size) {
                bit = (m_data[byte] >> (7 - (m_position & 7))) & 1u;
            } else {
                m_short = true;
            }
            value = (value << 1) | bit;
            ++m_position;
        }
        return value;
    }
    bool Short() const { return m_short; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
    bool m_short = false;
};

// The mask drops flag bits that share the tens nibble: 0xD9 with mask 0x3 gives tens 1 and units
// 9, so 19. A nibble above 9 gives -1, which the callers' range checks reject.
int bcd(std::uint8_t value, std::uint8_t tensMask)
{
    const int tens = (value >> 4) & tensMask;
    const int units = value & 0x0F;
    if (units > 9 || tens > 9) return -1;
    return tens * 10 + units;
}

} // namespace

Sniffed SniffFile(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < 4) return Sniffed::Unknown;
    if (startCode(data, Discaro::Dvd::PACK_START_CODE)) return Sniffed::ProgramStream;
    if (startCode(data, 0xB3)) return Sniffed::ElementaryVideo;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0) {
        if (std::memcmp(data + 8, "AVI ", 4) == 0) return Sniffed::Avi;
        if (std::memcmp(data + 8, "WAVE", 4) == 0) return Sniffed::AudioOnly;
        return Sniffed::Unknown;
    }
    // The second try fits packets that each carry four extra bytes in front, so the sync byte
    // first appears at offset 4 and repeats every 192 bytes.
    if (transportAt(data, size, 0, TS_PACKET) || transportAt(data, size, 4, TS_PACKET + 4))
        return Sniffed::TransportStream;
    // The header block of DIF sequence 0 followed by its first subcode block.
    if (size >= 2 * DIF_BLOCK && (data[0] & 0xE0) == 0 && (data[1] >> 4) == 0 && data[2] == 0 &&
        (data[DIF_BLOCK] & 0xE0) == 0x20)
        return Sniffed::RawDv;
    if (std::memcmp(data, "ID3", 3) == 0) return Sniffed::AudioOnly;
    // Eleven set sync bits and a nonzero layer field mark MPEG audio; layer 0 is reserved there.
    if (data[0] == 0xFF && (data[1] & 0xE0) == 0xE0 && (data[1] & 0x06) != 0) return Sniffed::AudioOnly;
    if (data[0] == 0x0B && data[1] == 0x77) return Sniffed::AudioOnly;
    return Sniffed::Unknown;
}

bool FindSequenceHeader(const std::uint8_t* data, std::size_t size, SequenceHeader& header)
{
    if (!data || size < 12) return false;
    for (std::size_t i = 0; i + 12 <= size; ++i) {
        if (!startCode(data + i, 0xB3)) continue;
        Bits bits(data + i + 4, size - i - 4);
        SequenceHeader found;
        found.width = static_cast<int>(bits.Take(12));
        found.height = static_cast<int>(bits.Take(12));
        found.aspectCode = static_cast<int>(bits.Take(4));
        found.frameRateCode = static_cast<int>(bits.Take(4));
        found.bitRateValue = bits.Take(18);
        // A zero size means the pattern was no usable header, so the search goes on behind it.
        if (found.width == 0 || found.height == 0) continue;
        // The next start code says whether MPEG-2's sequence extension follows
        // (the quantiser matrices in between hold no zero bytes).
        for (std::size_t j = i + 12; j + 8 <= size; ++j) {
            if (data[j] != 0 || data[j + 1] != 0 || data[j + 2] != 1) continue;
            if (data[j + 3] == 0xB5 && (data[j + 4] >> 4) == 1) {
                Bits ext(data + j + 4, size - j - 4);
                ext.Take(4 + 8 + 1 + 2); // identifier, profile and level, progressive, chroma
                // The extension carries the high bits of each size: a base width of 720 with
                // extension bits 01 becomes 4096 + 720 = 4816.
                found.width |= static_cast<int>(ext.Take(2)) << 12;
                found.height |= static_cast<int>(ext.Take(2)) << 12;
                found.bitRateValue |= ext.Take(12) << 18;
                found.mpeg2 = !ext.Short();
                // The sequence display extension, when one follows (user
                // data may stand between), gives the video format.
                for (std::size_t k = j + 10; found.mpeg2 && k + 5 <= size; ++k) {
                    if (data[k] != 0 || data[k + 1] != 0 || data[k + 2] != 1) continue;
                    // The three bits below the identifier are the format: 0x25 has identifier 2
                    // and format 2.
                    if (data[k + 3] == 0xB5 && (data[k + 4] >> 4) == 2) found.videoFormat = (data[k + 4] >> 1) & 7;
                    if (data[k + 3] != 0xB5 && data[k + 3] != 0xB2) break;
                }
            }
            break;
        }
        // The caller's header is written only on success; after false it holds what it held
        // before.
        header = found;
        return true;
    }
    return false;
}

bool HasUsableRate(const SequenceHeader& header)
{
    if (header.bitRateValue == 0) return false;
    return header.mpeg2 || header.bitRateValue != 0x3FFFF;
}

bool IsDualMonoMpegAudio(const std::uint8_t* data, std::size_t size)
{
    if (!data) return false;
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        // The first sync match decides, and the top two bits of the fourth header byte are the
        // channel mode, where 2 is dual channel.
        if (data[i] == 0xFF && (data[i + 1] & 0xE0) == 0xE0 && (data[i + 1] & 0x06) != 0)
            return (data[i + 3] >> 6) == 2;
    }
    return false;
}

bool IsDualMonoAc3(const std::uint8_t* data, std::size_t size)
{
    if (!data) return false;
    for (std::size_t i = 0; i + 7 <= size; ++i) {
        // The top three bits of byte 6 are the AC-3 channel mode, where 0 is 1+1.
        if (data[i] == 0x0B && data[i + 1] == 0x77) return (data[i + 6] >> 5) == 0;
    }
    return false;
}

bool ReadDvRecordingDate(const std::uint8_t* frame, std::size_t size, std::tm& date)
{
    if (!frame) return false;
    const std::uint8_t* datePack = nullptr;
    const std::uint8_t* timePack = nullptr;
    for (std::size_t block = 0; block + DIF_BLOCK <= size && !(datePack && timePack); block += DIF_BLOCK) {
        if ((frame[block] >> 5) != 2) continue; // VAUX
        // Fifteen packs of five bytes follow the block's three-byte ID, ending at byte 78 of 80,
        // so the reads stay inside the block.
        for (std::size_t pack = block + 3; pack + 5 <= block + 3 + 15 * 5; pack += 5) {
            if (frame[pack] == 0x62 && !datePack) datePack = frame + pack;
            if (frame[pack] == 0x63 && !timePack) timePack = frame + pack;
        }
    }
    if (!datePack || !timePack) return false;
    const int day = bcd(datePack[2], 0x3);
    const int month = bcd(datePack[3], 0x1);
    const int year = bcd(datePack[4], 0xF);
    const int second = bcd(timePack[2], 0x7);
    const int minute = bcd(timePack[3], 0x7);
    const int hour = bcd(timePack[4], 0x3);
    if (day < 1 || day > 31 || month < 1 || month > 12 || year < 0) return false;
    if (second < 0 || second > 59 || minute < 0 || minute > 59 || hour < 0 || hour > 23) return false;
    date = std::tm{};
    // Two-digit years pivot at 70: 69 becomes 2069 and 70 becomes 1970. tm_year counts from 1900,
    // so 05 is stored as 105.
    date.tm_year = (year < 70 ? 2000 + year : 1900 + year) - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    date.tm_hour = hour;
    date.tm_min = minute;
    date.tm_sec = second;
    // A negative value leaves it to mktime to work out whether daylight saving time applies.
    date.tm_isdst = -1;
    return true;
}

namespace {

// Whole means the walk met the end of the bytes exactly or a program end code, Cut that an item
// runs past the end, NotPacks that something other than a pack or packet stood where one was due.
enum class Walk { Whole, Cut, NotPacks };

// `steps` (when given) counts the headers and packets walked over.
Walk walkPacks(const std::uint8_t* d, std::size_t size, std::size_t at, std::size_t* steps = nullptr)
{
    while (at < size) {
        const std::size_t left = size - at;
        if (left < 4) return Walk::Cut;
        if (d[at] != 0 || d[at + 1] != 0 || d[at + 2] != 1) return Walk::NotPacks;
        const std::uint8_t code = d[at + 3];
        if (code == 0xB9) return Walk::Whole;
        std::size_t length = 0;
        if (code == Discaro::Dvd::PACK_START_CODE) {
            if (left < 5) return Walk::Cut;
            if ((d[at + 4] & 0xC0) == 0x40) { // MPEG-2 pack header and its stuffing
                if (left < 14) return Walk::Cut;
                // The low three bits of byte 13 count the stuffing bytes: 0xFA gives 14 + 2 = 16.
                length = 14 + (d[at + 13] & 7u);
            } else if ((d[at + 4] & 0xF0) == 0x20) {
                length = 12;
            } else {
                return Walk::NotPacks;
            }
        } else if (code >= Discaro::Dvd::SYSTEM_HEADER_START_CODE) {
            if (left < 6) return Walk::Cut;
            // The 16-bit length excludes the six bytes before it: 0x07EC is 2028, so the packet
            // takes 2034 bytes, which with a 14-byte pack header fills 2048.
            length = 6 + ((std::size_t{d[at + 4]} << 8) | d[at + 5]);
        } else {
            return Walk::NotPacks;
        }
        // Tested before advancing, so the position never passes the size and the unsigned
        // subtraction above can't wrap.
        if (length > left) return Walk::Cut;
        at += length;
        if (steps) ++*steps;
    }
    return Walk::Whole;
}

} // namespace

bool ProgramStreamIsCut(const std::uint8_t* tail, std::size_t size)
{
    if (!tail) return true;
    // The first candidate that walks as packs decides; a pack start code
    // inside some payload does not walk.
    for (std::size_t i = 0; i + 4 <= size; ++i) {
        if (!startCode(tail + i, Discaro::Dvd::PACK_START_CODE)) continue;
        const Walk walk = walkPacks(tail, size, i);
        if (walk != Walk::NotPacks) return walk == Walk::Cut;
    }
    // A tail without any walkable pack counts as cut, as does a null one.
    return true;
}

bool ProgramStreamSpanIsIntact(const std::uint8_t* span, std::size_t size)
{
    if (!span) return false;
    // The stream's first pack header lies within the largest packet and a
    // pack header; the first candidate there that walks over a few headers
    // and packets is the stream (a start code inside a payload does not walk
    // that far), and it must walk on to the span's end.
    constexpr std::size_t FIRST_PACK_WITHIN = 6 + 0xFFFF + 14 + 7;
    constexpr std::size_t STEPS_OF_A_STREAM = 3;
    for (std::size_t i = 0; i + 4 <= size && i < FIRST_PACK_WITHIN; ++i) {
        if (!startCode(span + i, Discaro::Dvd::PACK_START_CODE)) continue;
        std::size_t steps = 0;
        const Walk walk = walkPacks(span, size, i, &steps);
        // Cut is fine here, unlike in the tail check: a span taken from mid-stream normally ends
        // inside a packet.
        if (walk != Walk::NotPacks) return true;
        // Three or more items walked before the break prove this was the real stream, so the break
        // is damage. Fewer suggest a chance match, and the next candidate is tried.
        if (steps >= STEPS_OF_A_STREAM) return false;
    }
    return false;
}

} // namespace Qlt
