#pragma once
// The cassette memory's layout: which packs to read, whether a copy is a
// memory at all, and what it says (tape id, last recording, label, the
// recordings with their titles). Pure functions over bytes: whatever the
// cassette holds, nothing is read outside the copy handed in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Rexil {

inline constexpr std::size_t kMemoryBytes = 8192;
inline constexpr std::size_t kPackBytes = 16;
inline constexpr std::size_t kHeaderAt = 320; // packs 20 to 27
inline constexpr std::size_t kHeaderBytes = 128;
inline constexpr std::size_t kEventAt = 448; // pack 28
inline constexpr std::size_t kEventBytes = kMemoryBytes - kEventAt; // 7744
inline constexpr std::size_t kFirstEventPack = kEventAt / kPackBytes;
inline constexpr std::size_t kLastPack = kMemoryBytes / kPackBytes - 1; // 511

struct Recording {
    std::uint16_t id = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t year = 0, month = 0, day = 0, week = 0, hour = 0, minute = 0; // 0xFF: unknown
    std::optional<std::string> title; // UTF-8
};

// The event area's two segments as the header's words A, B and C give them:
// the first from address 448 into the copy at 448, the second from 16 x A
// right after it.
struct Segments {
    std::uint32_t firstBytes = 0;
    std::uint32_t secondAddress = 0;
    std::uint32_t secondBytes = 0;
    std::uint32_t Packs() const { return (firstBytes + secondBytes) / static_cast<std::uint32_t>(kPackBytes); }
};
// False when the words name packs outside the memory or more than the event
// area holds. C = 0 is no events.
bool PlanSegments(std::uint16_t a, std::uint16_t b, std::uint16_t c, Segments& out);
// The same from the header (the 128 bytes from 320).
bool PlanSegments(const std::uint8_t* header, Segments& out);

// The header packs 20 to 24 are of types 4 to 8, or all of type 0.
bool IsValid(const std::uint8_t* header);
// From pack 21's sixteen bytes.
std::uint64_t TapeIdOf(const std::uint8_t* pack);
std::uint16_t LastRecordingOf(const std::uint8_t* header);
// Pack 24's label, bounded by the header's end; none for an unknown
// character set.
std::optional<std::string> LabelOf(const std::uint8_t* header);

// A text of character set 'B' or 'K' of `length` bytes from `text`, of
// which only `available` may be read, as UTF-8; none for any other set.
std::optional<std::string> DecodeText(std::uint8_t charset, const std::uint8_t* text, std::size_t length,
                                      std::size_t available);
// The Shift_JIS code of a supported JIS X 0208 code, else 0.
std::uint16_t ShiftJisOf(std::uint16_t jis);

struct Parsed {
    std::uint64_t tapeId = 0;
    std::uint16_t lastId = 0;
    std::optional<std::string> label;
    std::vector<Recording> recordings;
};
// The whole memory copy (8192 bytes) with eventPacks packs read from pack 28
// on; false when it is not a valid memory.
bool Parse(const std::uint8_t* memory, std::size_t eventPacks, Parsed& out);

} // namespace Rexil
