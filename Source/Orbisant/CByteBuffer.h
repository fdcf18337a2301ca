#pragma once
// The bytes of one IFO field, in file order and big-endian as the IFO file
// holds them. Allocated once with the field's fixed size; every misuse
// raises CMuxerException with its code, nothing returns a status.
#include <cstdint>
#include <string>
#include <string_view>

#include "OrbisantReport.h"

namespace Orbisant {

class ORBISANT_API CByteBuffer {
public:
    CByteBuffer() = default;
    CByteBuffer(const CByteBuffer& other);
    CByteBuffer& operator=(const CByteBuffer&) = delete;
    virtual ~CByteBuffer();

    int GetLength() const { return m_length; }
    const std::uint8_t* Data() const { return m_data; }

    void Allocate(int n);
    void CopyOut(std::uint8_t*& cursor) const;
    void CopyFrom(const CByteBuffer& other);
    void Clear();

    void SetHex(std::u16string_view hex);
    void GetHex(std::u16string& out) const;
    std::u16string ToHex() const;
    void SetText(std::u16string_view text);

    void SetLong(std::uint32_t value);
    void GetLong(std::uint32_t& out) const;
    std::uint32_t GetLong() const;
    void SetLongMasked(std::uint32_t value, std::uint32_t mask);
    void SetShort(std::uint16_t value);
    void GetShort(std::uint16_t& out) const;
    std::uint16_t GetShort() const;
    void SetShortMasked(std::uint16_t value, std::uint16_t mask);
    void SetByte(std::uint8_t value);
    void GetByte(std::uint8_t& out) const;

    void SetByteAt(int pos, std::uint8_t value);
    void GetByteAt(int pos, std::uint8_t& out) const;
    std::uint8_t GetByteAt(int pos) const;
    void SetByteMasked(int pos, std::uint8_t value, std::uint8_t mask);
    void GetMaskedByte(int pos, std::uint8_t& out, std::uint8_t mask) const;
    void SetShortAt(int pos, std::uint16_t value);

    void SetBit(int pos, int bit, bool on);
    void GetBit(int pos, int bit, bool& out) const;
    bool GetBit(int pos, int bit) const;
    void SetWordBit(int bit, bool on);

private:
    void CheckWidth(int width) const;
    std::uint8_t* m_data = nullptr;
    std::int32_t m_length = 0;
};

// Hex digit value of the low 8 bits of a character, 255 for a non-digit.
std::uint8_t HexDigitValue(char16_t c);
// Upper-case digit of a nibble; 101 above 15.
char16_t HexDigitChar(unsigned nibble);

} // namespace Orbisant
