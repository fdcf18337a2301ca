/*
 * Holds one encoded value in a heap block and converts it to and from numbers, texts and single
 * bits. The number setters and getters go through PutNumber and GetNumber, which insist that the
 * block is exactly as wide as the type, so Allocate has to come first. SetString sizes the block
 * itself. Read and Write then move the whole block in one transfer.
 */
#include "IndexByteBuffer.h"

#include <cstring>
#include <new>

#include "IndexFile.h"
#include "PrePackException.h"

namespace MirelStager {

void IndexByteBuffer::Allocate(std::int32_t size, bool replace)
{
    if (data_ && !replace) ThrowUndefined();
    if (size < 0) ThrowUndefined();
    // The trailing () zeroes the block. Size 0 still gets one byte, so data_ is non-null and a
    // later call without replace raises. The old block is released only once the new one exists.
    std::unique_ptr<std::uint8_t[]> fresh(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]());
    if (!fresh) ThrowUndefined();
    data_ = std::move(fresh);
    size_ = size;
}

void IndexByteBuffer::Free()
{
    data_.reset();
    size_ = 0;
}

void IndexByteBuffer::SetString(const std::u16string& text)
{
    const auto units = static_cast<std::int32_t>(text.size());
    // The loop leaves the last two bytes alone: the terminator is the zero fill from Allocate.
    // "AB" becomes 41 00 42 00 00 00.
    Allocate(2 * units + 2, true);
    for (std::int32_t i = 0; i < units; ++i) {
        data_[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        data_[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

std::string IndexByteBuffer::GetString() const
{
    const std::int32_t even = size_ & ~1;
    return std::string(reinterpret_cast<const char*>(data_.get()), static_cast<std::size_t>(even));
}

void IndexByteBuffer::RequireSize(std::int32_t size) const
{
    if (!data_ || size_ != size) ThrowUndefined();
}

void IndexByteBuffer::PutNumber(std::uint64_t value, std::int32_t width)
{
    RequireSize(width);
    // Filling from the last byte puts the lowest eight bits at the end: 0x1234 with width 2 is
    // stored as 12 34.
    for (std::int32_t i = width - 1; i >= 0; --i) {
        data_[i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

std::uint64_t IndexByteBuffer::GetNumber(std::int32_t width) const
{
    RequireSize(width);
    std::uint64_t value = 0;
    for (std::int32_t i = 0; i < width; ++i) value = (value << 8) | data_[i];
    return value;
}

void IndexByteBuffer::SetQuad(std::uint64_t value)
{
    PutNumber(value, 8);
}
std::uint64_t IndexByteBuffer::GetQuad() const
{
    return GetNumber(8);
}
void IndexByteBuffer::SetLong(std::uint32_t value)
{
    PutNumber(value, 4);
}
std::uint32_t IndexByteBuffer::GetLong() const
{
    return static_cast<std::uint32_t>(GetNumber(4));
}
void IndexByteBuffer::SetWord(std::uint16_t value)
{
    PutNumber(value, 2);
}
std::uint16_t IndexByteBuffer::GetWord() const
{
    return static_cast<std::uint16_t>(GetNumber(2));
}
void IndexByteBuffer::SetByte(std::uint8_t value)
{
    PutNumber(value, 1);
}
std::uint8_t IndexByteBuffer::GetByte() const
{
    return static_cast<std::uint8_t>(GetNumber(1));
}

void IndexByteBuffer::SetBit(std::int32_t bit, bool on)
{
    // The sign is tested first because -1 / 8 is 0 and would pass the size test. In a two-byte
    // buffer bit 9 needs 9 / 8 + 1 = 2 bytes and lands in data_[0] with mask 0x02.
    if (bit < 0 || bit / 8 + 1 > size_) ThrowUndefined();
    std::uint8_t& byte = data_[size_ - 1 - bit / 8];
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    byte = on ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask);
}

bool IndexByteBuffer::GetBit(std::int32_t bit) const
{
    if (bit < 0 || bit / 8 + 1 > size_) ThrowUndefined();
    return (data_[size_ - 1 - bit / 8] >> (bit % 8)) & 1;
}

void IndexByteBuffer::Write(IndexFile& file) const
{
    if (file.Write(data_.get(), static_cast<std::size_t>(size_)) != static_cast<std::size_t>(size_)) ThrowUndefined();
}

void IndexByteBuffer::Read(IndexFile& file)
{
    // The size set by Allocate decides how many bytes are taken from the file.
    if (file.Read(data_.get(), static_cast<std::size_t>(size_)) != static_cast<std::size_t>(size_)) ThrowUndefined();
}

} // namespace MirelStager
