#pragma once
// Reduced copies of I pictures for the scene pictures a camcorder client
// collects: a store of up to 16 slot pictures, each one field of the source
// averaged down by 2, 4 or 8, taken out as 24-bit bottom-up DIBs.
#include "ColourConverter.h"
#include "CpuFeatures.h"
#include "DecoderCore.h"

#include <cstdint>
#include <memory>

namespace Nodratn2 {

// One field of source averaged into target (target's size x d = source's).
void MakeThumbnail(const FrameStore& source, FrameStore& target, int d);

class ThumbnailStore {
public:
    static constexpr int kSlots = 16;

    void SetFormat(int divisor, int capacity);
    void Add(const FrameStore& source, std::uint32_t identifier);
    void Clear();
    // Bytes of one DIB of this store (0 before a format is set).
    std::uint32_t DibSize() const;
    // Index of the first picture of the scene number, or -1.
    int Find(std::uint32_t sceneNumber) const;
    // Writes slot k's DIB and removes it.
    void Take(int k, std::uint8_t* out);

    int capacity = 0;
    int divisor = 1;
    int count = 0;
    std::int64_t identifiers[kSlots];
    FrameStore slots[kSlots];
    std::unique_ptr<ColourConverter> converter = MakeColourConverter(CpuFeatures());

    ThumbnailStore() { Clear(); }
};

} // namespace Nodratn2
