/*
 * Makes small copies of decoded pictures and hands them out as bitmaps. SetFormat fixes the
 * reduction and the slot count and has to come first; Add then averages a picture into the next
 * slot, Find looks one up by scene number, and Take writes its DIB and frees the slot. Used slots
 * stay packed from 0 to count - 1 in the order they were added.
 */
#include "Thumbnails.h"

#include <cstring>
#include <utility>

namespace Nodratn2 {

namespace {

// Reads only even source rows, which keeps to one field. The start values 4 and 8 round to
// nearest, and white stays in range: (16 x 255 + 8) >> 4 = 255. The d == 2 case rounds down.
void Reduce(const std::uint8_t* in, int inStride, std::uint8_t* out, int outStride, int width, int rows, int d)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < width; ++j) {
            const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(i) * d * inStride + j * d;
            int v;
            if (d == 2) {
                v = (p[0] + p[1]) >> 1;
            } else if (d == 4) {
                v = 4;
                for (int r = 0; r <= 2; r += 2)
                    for (int c = 0; c < 4; ++c) v += p[r * inStride + c];
                v >>= 3;
            } else {
                v = 8;
                for (int r = 0; r <= 6; r += 2)
                    for (int c = 0; c <= 6; c += 2) v += p[r * inStride + c];
                v >>= 4;
            }
            out[static_cast<std::ptrdiff_t>(i) * outStride + j] = static_cast<std::uint8_t>(v);
        }
}

} // namespace

void MakeThumbnail(const FrameStore& source, FrameStore& target, int d)
{
    // Only luma sizes are compared; on a mismatch target is left untouched.
    if (target.lumaStride * d != source.lumaStride || target.lumaRows * d != source.lumaRows) return;
    Reduce(source.y, source.lumaStride, target.y, target.lumaStride, target.lumaStride, target.lumaRows, d);
    Reduce(source.cb, source.chromaStride, target.cb, target.chromaStride, target.chromaStride, target.chromaRows, d);
    Reduce(source.cr, source.chromaStride, target.cr, target.chromaStride, target.chromaStride, target.chromaRows, d);
}

// slotCount must not exceed kSlots. No memory is set up here: Add sizes the slots.
void ThumbnailStore::SetFormat(int d, int slotCount)
{
    divisor = d;
    capacity = slotCount;
    Clear();
}

void ThumbnailStore::Clear()
{
    for (auto& id : identifiers) id = -1;
    count = 0;
}

void ThumbnailStore::Add(const FrameStore& source, std::uint32_t identifier)
{
    if (count >= capacity || !source.y) return;
    const int w = source.lumaStride / divisor, h = source.lumaRows / divisor;
    // All slots get the same size, which DibSize and the swaps in Take depend on.
    for (int k = 0; k < capacity; ++k)
        if (slots[k].lumaStride != w || slots[k].lumaRows != h) {
            slots[k].Allocate(w, h);
            identifiers[k] = -1;
        }
    if (!slots[count].y) return;
    MakeThumbnail(source, slots[count], divisor);
    identifiers[count] = identifier;
    ++count;
}

std::uint32_t ThumbnailStore::DibSize() const
{
    if (capacity == 0) return 0;
    const FrameStore& s = slots[0];
    // Rows are padded to 4 bytes: width 90 gives 272, the same stride Take passes to the
    // converter.
    return 40u + static_cast<std::uint32_t>(s.lumaRows) * ((24u * static_cast<std::uint32_t>(s.lumaStride) + 31u) / 32u) * 4u;
}

int ThumbnailStore::Find(std::uint32_t sceneNumber) const
{
    // Bits 8 to 23 hold the scene number: 0x012A05 is scene 0x012A. Stopping at count keeps free
    // slots, whose -1 would read as 0xFFFF, out of the search.
    for (int k = 0; k < count; ++k)
        if (((identifiers[k] >> 8) & 0xFFFF) == sceneNumber) return k;
    return -1;
}

void ThumbnailStore::Take(int k, std::uint8_t* out)
{
    FrameStore& s = slots[k];
    // BITMAPINFOHEADER, little-endian: size, width, height, planes 1, 24
    // bits, BI_RGB, image bytes, 5039 pixels per metre both ways, no colours.
    const std::uint32_t fields[10] = {40u,
                                      static_cast<std::uint32_t>(s.lumaStride),
                                      static_cast<std::uint32_t>(s.lumaRows),
                                      1u | (24u << 16),
                                      0u,
                                      DibSize() - 40u,
                                      5039u,
                                      5039u,
                                      0u,
                                      0u};
    for (int i = 0; i < 10; ++i)
        for (int b = 0; b < 4; ++b) out[4 * i + b] = static_cast<std::uint8_t>(fields[i] >> (8 * b));
    converter->Convert(RgbFormat::Rgb24, Yuy2Mode::Frame, s.y, s.cb, s.cr, out + 40, s.lumaStride, s.lumaRows,
                      (3 * s.lumaStride + 3) & ~3, s.lumaStride);
    // The slot moves to the end of the used range; the later ones move down.
    for (int j = k; j + 1 < count; ++j) {
        // Sizes need no swap. The freed buffer ends up just past the used range, where the next
        // Add reuses it.
        std::swap(slots[j].allocation, slots[j + 1].allocation);
        std::swap(slots[j].y, slots[j + 1].y);
        std::swap(slots[j].cb, slots[j + 1].cb);
        std::swap(slots[j].cr, slots[j + 1].cr);
        std::swap(identifiers[j], identifiers[j + 1]);
    }
    identifiers[count - 1] = -1;
    --count;
}

} // namespace Nodratn2
