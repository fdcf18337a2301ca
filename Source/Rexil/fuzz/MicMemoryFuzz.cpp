// The cassette-memory parser against any memory: the input is the header
// (128 bytes from 320) and then the event area (from 448), the rest zero.
// Segment plans stay inside the event area, parsing reads nothing outside
// the copy (the copy is exactly 8192 bytes of its own, so an overrun is
// caught), texts are no longer than their packs allow and are UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Utf8.h"
#include "Rexil/MicParser.h"

using namespace Rexil;

namespace {

void CheckText(const std::optional<std::string>& text, std::size_t availableBytes)
{
    if (!text) return;
    // A 'K' code of two bytes becomes at most three bytes of UTF-8.
    if (text->size() > availableBytes * 3 / 2) std::abort();
    std::u16string wide;
    if (!Discaro::Text::DecodeUtf8(*text, wide)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> memory(kMemoryBytes, 0);
    std::memcpy(&memory[kHeaderAt], data, std::min(size, kHeaderBytes));
    if (size > kHeaderBytes)
        std::memcpy(&memory[kEventAt], data + kHeaderBytes, std::min(size - kHeaderBytes, kEventBytes));

    Segments plan;
    if (PlanSegments(&memory[kHeaderAt], plan)) {
        if (plan.firstBytes + plan.secondBytes > kEventBytes || plan.secondAddress + plan.secondBytes > kMemoryBytes)
            std::abort();
    } else if (plan.firstBytes || plan.secondBytes) {
        std::abort(); // a refused plan reads nothing
    }
    const std::size_t packs = plan.Packs();

    Parsed parsed;
    const bool valid = Parse(memory.data(), packs, parsed);
    if (valid != IsValid(&memory[kHeaderAt])) std::abort();
    if (valid) {
        CheckText(parsed.label, kEventAt - 394);
        std::size_t recordingPacks = 0;
        for (std::size_t i = 0; i < packs; ++i) recordingPacks += memory[kEventAt + 16 * i] == 0x11;
        if (parsed.recordings.size() != recordingPacks) std::abort();
        for (const auto& r : parsed.recordings) CheckText(r.title, kEventBytes);
    }

    // The text decoders alone over the input, with exactly its bytes.
    if (size >= 2) {
        std::vector<std::uint8_t> text(data + 2, data + size);
        const std::size_t length = data[1] | (data[0] & 1u) << 8;
        CheckText(DecodeText('B', text.data(), length, text.size()), text.size());
        CheckText(DecodeText('K', text.data(), length, text.size()), text.size());
    }
    return 0;
}
