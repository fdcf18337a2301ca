#pragma once
// Test support: an 8192-byte cassette memory made from a description of its
// recordings, label and titles, laid out as a camcorder writes it (header
// packs 20 to 24, recording packs from 28 with each title group after its
// recording).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Rexil::Testing {

// A text as the memory holds it: character set 'B' (bytes) or 'K' (JIS X
// 0208 codes, first byte first); length is the byte count written into the
// pack (the bytes' size unless set).
struct MemoryText {
    char charset = 'B';
    std::string bytes;
    std::optional<unsigned> length;
};
MemoryText TextB(std::string text);
MemoryText TextK(std::vector<std::uint16_t> codes);

// Date fields out of range stand for unknown (the memory's all-ones codes).
struct MemoryRecording {
    std::uint16_t id = 1;
    std::uint32_t start = 0, end = 0;
    int year = -1; // years after 2000
    int month = -1, weekday = -1, day = 0, hour = -1, minute = -1;
    std::optional<MemoryText> title;
};

struct MemoryLayout {
    std::uint32_t tapeId = 0;
    std::uint16_t lastId = 0;
    std::optional<MemoryText> label;
    bool cleaning = false;
    std::vector<MemoryRecording> recordings;
    // The header words A, B and C; unset: one segment over what was written.
    std::optional<std::uint16_t> a, b, c;
};

std::array<std::uint8_t, 8192> BuildCassetteMemory(const MemoryLayout& layout);

} // namespace Rexil::Testing
