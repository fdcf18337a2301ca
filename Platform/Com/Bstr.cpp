/*
 * Builds strings as one malloc block holding a 32-bit byte count, the text and two zero bytes, and
 * hands out a pointer just past the count. The allocating functions all end in Allocate, while
 * freeing and measuring step back over the prefix to reach the block start or the count. Such a
 * pointer must therefore go to SysFreeString, not to free.
 */
#include "Com/Bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t PREFIX = sizeof(std::uint32_t);
// Byte lengths must fit the 32-bit prefix with the terminator and prefix.
constexpr std::uint64_t MAX_BYTES = 0xFFFFFFFFull - 16;

// Three characters are 6 bytes: a block of 4 + 6 + 2 = 12, with the text at offset 4.
BSTR Allocate(std::uint64_t bytes)
{
    if (bytes > MAX_BYTES) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(PREFIX + bytes + sizeof(char16_t)));
    if (!block) return nullptr;
    const std::uint32_t length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, PREFIX);
    // Written as single bytes because an odd byte count leaves the terminator unaligned for a
    // char16_t.
    block[PREFIX + bytes] = 0;
    block[PREFIX + bytes + 1] = 0;
    return reinterpret_cast<BSTR>(block + PREFIX);
}

std::size_t Length(const OLECHAR* text)
{
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

} // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(Length(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    // Widened first: 0x80000000 units would wrap to 0 bytes in 32 bits, whereas here they exceed
    // MAX_BYTES and give null.
    const std::uint64_t bytes = std::uint64_t(length) * sizeof(OLECHAR);
    BSTR out = Allocate(bytes);
    if (!out) return nullptr;
    if (text)
        std::memmove(out, text, bytes);
    else
        std::memset(out, 0, bytes);
    return out;
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length)
{
    BSTR out = Allocate(length);
    if (!out) return nullptr;
    if (bytes)
        std::memmove(out, bytes, length);
    else
        std::memset(out, 0, length);
    return out;
}

INT SysReAllocString(BSTR* target, const OLECHAR* text)
{
    if (!target) return FALSE;
    // Null text stores an allocated empty string in *target, not a null BSTR.
    return SysReAllocStringLen(target, text, text ? static_cast<UINT>(Length(text)) : 0);
}

INT SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length)
{
    if (!target) return FALSE;
    // The source may lie inside the old string, so copy before freeing.
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

void SysFreeString(BSTR text)
{
    if (text) std::free(reinterpret_cast<unsigned char*>(text) - PREFIX);
}

UINT SysStringByteLen(BSTR text)
{
    if (!text) return 0;
    std::uint32_t length;
    std::memcpy(&length, reinterpret_cast<unsigned char*>(text) - PREFIX, PREFIX);
    return length;
}

UINT SysStringLen(BSTR text)
{
    // Rounds down, so a string of 5 bytes counts as 2 characters.
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

namespace Discaro::Com {

BSTR AllocBstr(std::u16string_view text)
{
    // Checked before the cast, which would cut a size of 0x100000003 down to 3.
    if (text.size() > 0x7FFFFFF0u) return nullptr;
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

} // namespace Discaro::Com
