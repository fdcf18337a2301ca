/*
 * Keeps a fixed number of bytes on the heap and reads or writes them as hex digits, text,
 * big-endian numbers, single bytes or single bits. A buffer starts empty and takes its size once
 * through Allocate; the number, byte and bit calls then check their width or position against
 * m_length before they touch m_data. Calls without a position want a field of exactly their own
 * width, while calls with one work inside a longer field. A failed check leaves by a
 * CMuxerException.
 */
#include "CByteBuffer.h"

#include <cstring>
#include <new>

#include "cMuxerException.h"

namespace Orbisant {

// The failure value 255 lies above every digit value, so SetHex can detect a bad character with
// the single test "above 15".
std::uint8_t HexDigitValue(char16_t c)
{
    const unsigned b = static_cast<unsigned>(c) & 0xFF;
    if (b >= '0' && b <= '9') return static_cast<std::uint8_t>(b - '0');
    if (b >= 'a' && b <= 'f') return static_cast<std::uint8_t>(b - 'a' + 10);
    if (b >= 'A' && b <= 'F') return static_cast<std::uint8_t>(b - 'A' + 10);
    return 255;
}

char16_t HexDigitChar(unsigned nibble)
{
    if (nibble > 15) throw CMuxerException(Err::Undefined);
    return static_cast<char16_t>(nibble < 10 ? u'0' + nibble : u'A' + nibble - 10);
}

// The members start at null and 0, so Allocate accepts the new object. An empty source leaves the
// copy empty and still open to a first Allocate.
CByteBuffer::CByteBuffer(const CByteBuffer& other)
{
    if (other.m_length > 0) {
        Allocate(other.m_length);
        CopyFrom(other);
    }
}

CByteBuffer::~CByteBuffer()
{
    delete[] m_data;
    m_data = nullptr;
}

void CByteBuffer::Allocate(int n)
{
    // A second size is refused: replacing m_data here would lose the block that the destructor has
    // to free.
    if (m_data != nullptr || m_length != 0) throw CMuxerException(Err::ReAllocating);
    if (n < 0) throw CMuxerException(Err::ByteCount);
    if (n == 0) return;
    // The trailing () zero-fills the block, so bytes that are not set later read as 0.
    m_data = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(n)]();
    // A buffer whose memory never came keeps length 0, so no later call can
    // reach past it.
    if (m_data == nullptr) throw CMuxerException(Err::NoMemory);
    m_length = n;
}

void CByteBuffer::CopyOut(std::uint8_t*& cursor) const
{
    if (m_length > 0) std::memcpy(cursor, m_data, static_cast<std::size_t>(m_length));
    // Moving the caller's cursor lets fields be written one after another. The caller must provide
    // room for m_length bytes; an empty buffer leaves the cursor in place.
    cursor += m_length;
}

void CByteBuffer::CopyFrom(const CByteBuffer& other)
{
    // The target is not resized to fit, so both buffers need equal lengths beforehand.
    if (other.m_length != m_length) throw CMuxerException(Err::ArraySizesDiffer);
    for (int i = 0; i < m_length; ++i) m_data[i] = other.m_data[i];
}

void CByteBuffer::Clear()
{
    if (m_length > 0) std::memset(m_data, 0, static_cast<std::size_t>(m_length));
}

// Takes exactly two digits per byte, and "1F" gives 1 * 16 + 15 = 31. Bytes are stored as they are
// read: a bad digit in the third pair throws when the first two bytes are already replaced.
void CByteBuffer::SetHex(std::u16string_view hex)
{
    if (hex.size() != 2 * static_cast<std::size_t>(m_length)) throw CMuxerException(Err::HexLength);
    for (int i = 0; i < m_length; ++i) {
        const std::uint8_t hi = HexDigitValue(hex[2 * i]);
        if (hi > 15) throw CMuxerException(Err::NotHex);
        const std::uint8_t lo = HexDigitValue(hex[2 * i + 1]);
        if (lo > 15) throw CMuxerException(Err::NotHex);
        m_data[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
}

void CByteBuffer::GetHex(std::u16string& out) const
{
    if (m_length <= 0) throw CMuxerException(Err::ByteCount);
    // The text is built aside and moved in last, so out keeps its old content if a step throws.
    std::u16string s;
    s.reserve(2 * static_cast<std::size_t>(m_length));
    for (int i = 0; i < m_length; ++i) {
        s += HexDigitChar(m_data[i] >> 4);
        s += HexDigitChar(m_data[i] & 0x0F);
    }
    out = std::move(s);
}

std::u16string CByteBuffer::ToHex() const
{
    std::u16string s;
    GetHex(s);
    return s;
}

// Stores the low byte of each character from the front. A text shorter than the field leaves the
// remaining bytes as they were.
void CByteBuffer::SetText(std::u16string_view text)
{
    if (text.size() > static_cast<std::size_t>(m_length)) throw CMuxerException(Err::ByteIndexOutOfRange);
    for (std::size_t i = 0; i < text.size(); ++i) m_data[i] = static_cast<std::uint8_t>(text[i] & 0xFF);
}

void CByteBuffer::CheckWidth(int width) const
{
    if (m_length != width) throw CMuxerException(Err::ByteCount);
}

// The shifts fix the byte order whatever the machine's own is: 0x12345678 is stored as 12 34 56
// 78.
void CByteBuffer::SetLong(std::uint32_t value)
{
    CheckWidth(4);
    m_data[0] = static_cast<std::uint8_t>(value >> 24);
    m_data[1] = static_cast<std::uint8_t>(value >> 16);
    m_data[2] = static_cast<std::uint8_t>(value >> 8);
    m_data[3] = static_cast<std::uint8_t>(value);
}

void CByteBuffer::GetLong(std::uint32_t& out) const
{
    CheckWidth(4);
    out = (std::uint32_t(m_data[0]) << 24) | (std::uint32_t(m_data[1]) << 16) | (std::uint32_t(m_data[2]) << 8) |
        m_data[3];
}

std::uint32_t CByteBuffer::GetLong() const
{
    std::uint32_t v;
    GetLong(v);
    return v;
}

void CByteBuffer::SetLongMasked(std::uint32_t value, std::uint32_t mask)
{
    SetLong(value & mask);
}

void CByteBuffer::SetShort(std::uint16_t value)
{
    CheckWidth(2);
    m_data[0] = static_cast<std::uint8_t>(value >> 8);
    m_data[1] = static_cast<std::uint8_t>(value);
}

void CByteBuffer::GetShort(std::uint16_t& out) const
{
    CheckWidth(2);
    out = static_cast<std::uint16_t>((m_data[0] << 8) | m_data[1]);
}

std::uint16_t CByteBuffer::GetShort() const
{
    std::uint16_t v;
    GetShort(v);
    return v;
}

void CByteBuffer::SetShortMasked(std::uint16_t value, std::uint16_t mask)
{
    SetShort(static_cast<std::uint16_t>(value & mask));
}

void CByteBuffer::SetByte(std::uint8_t value)
{
    CheckWidth(1);
    m_data[0] = value;
}

void CByteBuffer::GetByte(std::uint8_t& out) const
{
    CheckWidth(1);
    out = m_data[0];
}

void CByteBuffer::SetByteAt(int pos, std::uint8_t value)
{
    if (pos < 0 || pos >= m_length) throw CMuxerException(Err::ByteIndexOutOfRange);
    m_data[pos] = value;
}

void CByteBuffer::GetByteAt(int pos, std::uint8_t& out) const
{
    if (pos < 0 || pos >= m_length) throw CMuxerException(Err::ByteIndexOutOfRange);
    out = m_data[pos];
}

std::uint8_t CByteBuffer::GetByteAt(int pos) const
{
    std::uint8_t v;
    GetByteAt(pos, v);
    return v;
}

// Replaces the whole byte, so bits outside the mask become 0 instead of keeping their old state:
// value 0xFF with mask 0x0F stores 0x0F even over 0xA0.
void CByteBuffer::SetByteMasked(int pos, std::uint8_t value, std::uint8_t mask)
{
    if (pos < 0 || pos >= m_length) throw CMuxerException(Err::ByteCount);
    m_data[pos] = static_cast<std::uint8_t>(value & mask);
}

void CByteBuffer::GetMaskedByte(int pos, std::uint8_t& out, std::uint8_t mask) const
{
    if (pos < 0 || pos >= m_length) throw CMuxerException(Err::ByteCount);
    out = static_cast<std::uint8_t>(m_data[pos] & mask);
}

void CByteBuffer::SetShortAt(int pos, std::uint16_t value)
{
    // Two bytes are written, so the last valid position is m_length - 2. In a buffer of length 0
    // or 1 that limit is negative and every position is refused.
    if (pos < 0 || pos > m_length - 2) throw CMuxerException(Err::ByteCount);
    m_data[pos] = static_cast<std::uint8_t>(value >> 8);
    m_data[pos + 1] = static_cast<std::uint8_t>(value);
}

void CByteBuffer::SetBit(int pos, int bit, bool on)
{
    if (pos < 0 || pos >= m_length) throw CMuxerException(Err::ByteCount);
    if (bit < 0 || bit > 7) throw CMuxerException(Err::ByteIndexOutOfRange);
    const auto mask = static_cast<std::uint8_t>(1u << bit);
    m_data[pos] = on ? static_cast<std::uint8_t>(m_data[pos] | mask) : static_cast<std::uint8_t>(m_data[pos] & ~mask);
}

void CByteBuffer::GetBit(int pos, int bit, bool& out) const
{
    if (pos < 0 || pos >= m_length) throw CMuxerException(Err::ByteCount);
    if (bit < 0 || bit > 7) throw CMuxerException(Err::ByteIndexOutOfRange);
    out = (m_data[pos] >> bit) & 1;
}

bool CByteBuffer::GetBit(int pos, int bit) const
{
    bool v;
    GetBit(pos, bit, v);
    return v;
}

void CByteBuffer::SetWordBit(int bit, bool on)
{
    // The word is exactly four bytes: a shorter buffer has no byte 3 - bit/8.
    if (m_length != 4) throw CMuxerException(Err::ByteCount);
    if (bit < 0 || bit > 31) throw CMuxerException(Err::ByteIndexOutOfRange);
    // Bit 0 is the lowest bit of the last byte, matching the order of SetLong. Bit 10 gives index
    // 3 - 1 = 2 and mask 1 << 2 = 4.
    const int index = 3 - bit / 8;
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    m_data[index] =
        on ? static_cast<std::uint8_t>(m_data[index] | mask) : static_cast<std::uint8_t>(m_data[index] & ~mask);
}

} // namespace Orbisant
