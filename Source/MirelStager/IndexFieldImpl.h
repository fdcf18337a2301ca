/*
 * Assembles numbers by shifting, so the file layout does not depend on the host's byte order, and
 * reports failed array growth as one error.
 */
#pragma once
// Template bodies of IndexField.h.
#include <new>
#include <stdexcept>

#include "IndexFile.h"
#include "PrePackException.h"

namespace MirelStager {

template <typename T>
void IndexNumberField<T>::Read(IndexFile& file)
{
    std::uint8_t bytes[sizeof(T)];
    if (file.Read(bytes, sizeof(T)) != sizeof(T)) ThrowUndefined();
    // The bytes 12 34 give (0x12 << 8) | 0x34 = 0x1234.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = (v << 8) | bytes[i];
    value = static_cast<T>(v);
}

template <typename T>
void IndexNumberField<T>::Write(IndexFile& file)
{
    std::uint8_t bytes[sizeof(T)];
    std::uint64_t v = value;
    // Testing before decrementing lets the unsigned index reach 0 without wrapping.
    for (std::size_t i = sizeof(T); i-- > 0;) {
        bytes[i] = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
    if (file.Write(bytes, sizeof(T)) != sizeof(T)) ThrowUndefined();
}

template <typename Vector>
void ResizeIndexArray(Vector& vector, std::size_t size)
{
    try {
        vector.resize(size);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    } catch (const std::length_error&) {
        // A size beyond max_size raises length_error, not bad_alloc.
        ThrowOutOfMemory();
    }
}

} // namespace MirelStager
