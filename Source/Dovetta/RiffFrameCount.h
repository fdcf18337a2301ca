#pragma once
// The frame count a DV AVI file announces: the length of the first stream
// header of type 'vids' with handler 'dvsd' among the 'strl' lists of the
// 'hdrl' list of its 'AVI ' form, read from the file's first 2048 bytes.
// That header counts the stream's frames over the whole file, also in an
// OpenDML file of several RIFF forms (the main header counts only the
// first). A type-1 file ('iavs' stream), a file whose DV handler is another,
// or one that cannot be read gives 0.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Dovetta {

inline constexpr std::size_t kRiffHeadBytes = 2048; // the head read: not a DVD number

std::uint32_t DvAviFrameCount(const std::uint8_t* head, std::size_t size);
std::uint32_t DvAviFrameCountOfFile(const std::u16string& file);

} // namespace Dovetta
