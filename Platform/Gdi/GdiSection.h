#pragma once
// Internal: mapping of file sections for DIB sections.
#include <cstdint>

#include "Gdi.h"

namespace gdi {
// Maps bytes at offset of the section; returns the pointer to offset and the
// page-aligned mapping (base, length) to unmap later, or null.
std::uint8_t* mapSection(HANDLE section, DWORD offset, std::size_t bytes, void** base, std::size_t* length);
} // namespace gdi
