#pragma once
// A value in its on-file form: numbers most significant byte first, texts as
// UTF-16LE code units with a terminating zero. Index fields encode into it
// and attribute words flip single bits through it. Every misuse (a width that
// does not match, a bit beyond the buffer, a short transfer) raises
// "Program Error - UnDeFined error".
#include <cstdint>
#include <memory>
#include <string>

namespace MirelStager {

class IndexFile;

class IndexByteBuffer {
public:
    IndexByteBuffer() = default;
    IndexByteBuffer(const IndexByteBuffer&) = delete;
    IndexByteBuffer& operator=(const IndexByteBuffer&) = delete;

    void Allocate(std::int32_t size, bool replace);
    void Free();
    std::int32_t GetSize() const { return size_; }
    const std::uint8_t* Data() const { return data_.get(); }

    void SetString(const std::u16string& text);
    // The bytes as they are (the last one left out when the size is odd).
    std::string GetString() const;

    void SetQuad(std::uint64_t value);
    std::uint64_t GetQuad() const;
    void SetLong(std::uint32_t value);
    std::uint32_t GetLong() const;
    void SetWord(std::uint16_t value);
    std::uint16_t GetWord() const;
    void SetByte(std::uint8_t value);
    std::uint8_t GetByte() const;
    // Bit 0 is the least significant bit of the last byte.
    void SetBit(std::int32_t bit, bool on);
    bool GetBit(std::int32_t bit) const;

    void Write(IndexFile& file) const;
    void Read(IndexFile& file);

private:
    void RequireSize(std::int32_t size) const;
    void PutNumber(std::uint64_t value, std::int32_t width);
    std::uint64_t GetNumber(std::int32_t width) const;

    std::unique_ptr<std::uint8_t[]> data_;
    std::int32_t size_ = 0;
};

} // namespace MirelStager
