#include "TBmpDecode.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "TPictureLimits.h"

namespace TBmp {

namespace {

constexpr std::size_t kFileHeader = 14;

std::uint32_t le32(const BYTE* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const BYTE* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
struct HeaderFacts {
    std::uint32_t size = 0;
    LONG width = 0;
    LONG height = 0;
    bool core = false;
};

bool readHeader(const BYTE* h, std::size_t remaining, HeaderFacts& facts)
{
    if (remaining < 4) return false;
    facts.size = le32(h);
    if (facts.size < 12) return false;
    facts.core = facts.size < 40;
    if (remaining < (facts.core ? 12u : 40u)) return false;
    if (facts.core) {
        facts.width = le16(h + 4);
        facts.height = le16(h + 6);
    } else {
        facts.width = static_cast<LONG>(le32(h + 4));
        facts.height = static_cast<LONG>(le32(h + 8));
    }
    return true;
}

// Run-length decoders. Positions count from the first row in memory.
class RleTarget {
public:
    RleTarget(BYTE* bits, int stride, int rows, bool nibbles)
        : m_bits(bits), m_rows(rows), m_nibbles(nibbles), m_rowUnits(nibbles ? 2 * stride : stride)
    { }

    bool Done() const { return m_row >= m_rows; }
    // Runs are laid down in memory order: one that passes the row's end
    // goes on in the next row, and nothing lands outside the picture.
    void Put(BYTE value)
    {
        const long long at = static_cast<long long>(m_row) * m_rowUnits + m_column;
        if (at >= 0 && at < static_cast<long long>(m_rows) * m_rowUnits) {
            if (!m_nibbles) {
                m_bits[at] = value;
            } else {
                BYTE& b = m_bits[at / 2];
                b = (at & 1) ? BYTE((b & 0xF0) | (value & 0x0F)) : BYTE((b & 0x0F) | (value << 4));
            }
        }
        ++m_column;
    }
    void EndOfLine()
    {
        if (m_column > 0) {
            ++m_row;
            m_column = 0;
        }
    }
    void Delta(int dx, int dy)
    {
        m_column += dx;
        m_row += dy;
    }
    void Wrap()
    {
        while (m_column >= m_rowUnits && m_row < m_rows) {
            m_column -= m_rowUnits;
            ++m_row;
        }
    }

private:
    BYTE* m_bits;
    int m_rows;
    bool m_nibbles;
    int m_rowUnits;
    int m_row = 0;
    long long m_column = 0;
};

HRESULT decodeRle(const BYTE* p, std::size_t n, RleTarget& out, bool nibbles)
{
    std::size_t at = 0;
    while (!out.Done()) {
        if (n - at < 2) return E_UNEXPECTED;
        BYTE count = p[at], value = p[at + 1];
        at += 2;
        if (count > 0) {
            for (int i = 0; i < count; ++i) out.Put(nibbles ? BYTE((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
        } else if (value == 0) {
            out.EndOfLine();
        } else if (value == 1) {
            return S_OK;
        } else if (value == 2) {
            if (n - at < 2) return E_UNEXPECTED;
            out.Delta(p[at], p[at + 1]);
            at += 2;
        } else {
            std::size_t bytes = nibbles ? (value + 1u) / 2 : value;
            if (n - at < bytes) return E_UNEXPECTED;
            for (int i = 0; i < value; ++i) {
                BYTE b = p[at + (nibbles ? i / 2 : i)];
                out.Put(nibbles ? BYTE((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            // Absolute runs end on a 16-bit boundary.
            at += bytes + (bytes & 1);
            if (at > n) at = n;
        }
        out.Wrap();
    }
    return S_OK;
}

HRESULT decodeFrom(const BYTE* h, std::size_t remaining, const RowStore& store)
{
    HeaderFacts facts;
    if (!readHeader(h, remaining, facts)) return E_FAIL;
    BYTE block[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
    auto* info = reinterpret_cast<BITMAPINFO*>(block);
    BITMAPINFOHEADER& bih = info->bmiHeader;
    std::size_t entrySize;
    if (facts.core) {
        bih.biSize = sizeof(BITMAPINFOHEADER);
        bih.biWidth = facts.width;
        bih.biHeight = facts.height;
        bih.biPlanes = le16(h + 8);
        bih.biBitCount = le16(h + 10);
        entrySize = 3;
    } else {
        std::memcpy(&bih, h, sizeof bih);
        bih.biSize = sizeof(BITMAPINFOHEADER);
        entrySize = 4;
    }
    // The colour table follows the header as long as the header says it is
    // (a version 4 or 5 header holds its masks itself); a 40-byte header
    // with bit fields is followed by its three masks first.
    std::size_t at = facts.size;
    if (!facts.core && facts.size == sizeof(BITMAPINFOHEADER) && bih.biCompression == BI_BITFIELDS) at += 12;
    std::size_t entries = 0;
    if (bih.biBitCount >= 1 && bih.biBitCount <= 15 && bih.biClrUsed == 0) bih.biClrUsed = 1u << bih.biBitCount;
    if (bih.biBitCount <= 8) entries = bih.biClrUsed > 256 ? 256 : bih.biClrUsed;
    if (bih.biBitCount == 0) return E_FAIL;
    if (at > remaining || entries * entrySize > remaining - at) return E_UNEXPECTED;
    for (std::size_t i = 0; i < entries; ++i) {
        const BYTE* e = h + at + i * entrySize;
        auto* table = reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER));
        table[i] = RGBQUAD{e[0], e[1], e[2], 0};
    }
    at += entries * entrySize;
    if (bih.biBitCount > 8) {
        bih.biClrUsed = 0;
    } else if (bih.biClrUsed > (1u << bih.biBitCount)) {
        // More entries than indices can reach: the extra ones were skipped.
        bih.biClrUsed = 1u << bih.biBitCount;
    }
    // A picture has a width, and rows in one direction or the other; one far
    // larger than any menu or still can use is refused before its pixels
    // take memory (run-length data can announce any size in a few bytes).
    if (facts.width <= 0 || facts.height == 0 || facts.height == std::numeric_limits<LONG>::min()) return E_FAIL;
    if (static_cast<long long>(facts.width) * std::llabs(facts.height) > TPictureLimits::kMaxPixels) return E_FAIL;
    const DWORD compression = bih.biCompression;
    const bool runLength = compression == BI_RLE8 || compression == BI_RLE4;
    const long long rowsNeeded = facts.height < 0 ? -static_cast<long long>(facts.height) : facts.height;
    const long long bytesNeeded = (static_cast<long long>(facts.width) * bih.biBitCount + 31) / 32 * 4 * rowsNeeded;
    // Plain rows that the data cannot fill are known short before any pixel
    // memory is taken for them.
    if (!runLength && facts.width > 0 && bytesNeeded > static_cast<long long>(remaining - at)) return E_UNEXPECTED;
    bih.biCompression = BI_RGB;
    int stride = 0;
    BYTE* bits = store(*info, stride);
    if (!bits) return E_FAIL;
    const int rows = facts.height < 0 ? -facts.height : facts.height;
    const BYTE* pixels = h + at;
    const std::size_t available = remaining - at;
    HRESULT result = S_OK;
    if (runLength) {
        RleTarget target(bits, stride, rows, compression == BI_RLE4);
        result = decodeRle(pixels, available, target, compression == BI_RLE4);
    } else {
        std::memcpy(bits, pixels, static_cast<std::size_t>(stride) * rows);
    }
    return result;
}

} // namespace

const BYTE* AfterFileHeader(const BYTE* data, std::size_t size, bool checkLength, std::size_t& remaining)
{
    if (!data || size < kFileHeader || data[0] != 'B' || data[1] != 'M') return nullptr;
    if (checkLength && (size <= 13 || size < le32(data + 2))) return nullptr;
    remaining = size - kFileHeader;
    return data + kFileHeader;
}

bool ReadSize(const BYTE* header, std::size_t remaining, LONG& width, LONG& height)
{
    HeaderFacts facts;
    if (!header || !readHeader(header, remaining, facts)) return false;
    width = facts.width;
    height = facts.height;
    return true;
}

HRESULT Decode(const BYTE* header, std::size_t remaining, const RowStore& store)
{
    return header ? decodeFrom(header, remaining, store) : E_FAIL;
}

bool LooksLikeBmp(const void* data, std::size_t length)
{
    const auto* p = static_cast<const BYTE*>(data);
    if (!p || length < 26 || p[0] != 'B' || p[1] != 'M') return false;
    std::uint32_t headerSize = le32(p + 14);
    std::uint16_t bits;
    if (headerSize == 12)
        bits = le16(p + 24);
    else if (headerSize == 40 && length >= 30)
        bits = le16(p + 28);
    else
        return false;
    return bits == 0 || bits == 24 || (bits & (bits - 1)) == 0;
}

} // namespace TBmp
