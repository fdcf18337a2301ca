/*
 * Holds the three planes of a 4:2:0 picture in one buffer and rebuilds 16 x 16 macroblocks in
 * them. Allocate must succeed before anything touches the planes, and kernels must be set before a
 * prediction or block call; SetView gives another store the same memory as a frame or a single
 * field. Predictions go into a 384-byte scratch block or straight into a target picture, and the
 * transform calls then write or add the coefficient blocks on top.
 */
#include "DecoderCore.h"

#include <cstdlib>
#include <cstring>

namespace Nodratn2 {

FrameStore::~FrameStore()
{
    std::free(allocation);
}

std::size_t FrameStore::Allocate(int width, int height)
{
    const std::size_t lumaBytes = std::size_t(width) * std::size_t(height);
    const std::size_t chromaBytes = std::size_t(width / 2) * std::size_t(height / 2);
    // An unchanged size keeps the buffer and its old pixels; only a fresh allocation is cleared.
    if (allocation && lumaStride == width && lumaRows == height) return lumaBytes + 2 * chromaBytes;
    std::free(allocation);
    allocation = nullptr;
    // Reset before the size check and malloc, so a failure leaves an empty store that Clear skips
    // and the next call tries to allocate again.
    y = cb = cr = nullptr;
    lumaStride = lumaRows = chromaStride = chromaRows = 0;
    if (width <= 0 || height <= 0) return 0;
    // Behind the planes: room for the one row a prediction at the last rows
    // of a field view may touch.
    const std::size_t slack = 4 * std::size_t(width) + 64;
    allocation = static_cast<std::uint8_t*>(std::malloc(lumaBytes + 2 * chromaBytes + 32 + slack));
    if (!allocation) return 0;
    // Rounds up to a multiple of 32, using at most 31 of the 32 spare bytes: an address ending in
    // 0x09 moves to 0x20. The free therefore needs allocation, not y.
    y = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(allocation) + 31) & ~std::uintptr_t(31));
    cb = y + lumaBytes;
    cr = cb + chromaBytes;
    lumaStride = width;
    lumaRows = height;
    chromaStride = width / 2;
    chromaRows = height / 2;
    std::memset(cr + chromaBytes, 128, slack);
    Clear();
    return lumaBytes + 2 * chromaBytes;
}

void FrameStore::Clear()
{
    if (!y) return;
    std::memset(y, 0, std::size_t(lumaStride) * lumaRows);
    std::memset(cb, 128, std::size_t(chromaStride) * chromaRows);
    std::memset(cr, 128, std::size_t(chromaStride) * chromaRows);
}

void FrameStore::SetView(const FrameStore& store, int kind)
{
    // A view owns nothing, so its destructor frees nothing; its pointers hold only until the
    // source store reallocates or is destroyed.
    allocation = nullptr;
    kernels = store.kernels;
    y = store.y;
    cb = store.cb;
    cr = store.cr;
    lumaStride = store.lumaStride;
    lumaRows = store.lumaRows;
    chromaStride = store.chromaStride;
    chromaRows = store.chromaRows;
    rowMask = store.rowMask;
    // A field is every second row: with a 720 x 576 frame, kind 2 starts at byte 720 and has
    // stride 1440 and 288 rows. Other kinds keep the whole frame.
    if (kind == 1 || kind == 2) {
        if (kind == 2 && y) {
            y += lumaStride;
            cb += chromaStride;
            cr += chromaStride;
        }
        lumaStride *= 2;
        chromaStride *= 2;
        lumaRows /= 2;
        chromaRows /= 2;
    }
}

void FrameStore::Predict(std::uint8_t* lumaOut, int lumaOutStride, std::uint8_t* cbOut, std::uint8_t* crOut,
                         int chromaOutStride, int x, int yTop, int mvx, int mvy, int rows) const
{
    const long w = lumaStride, h = lumaRows;
    // Vectors are in half samples, so the limits are doubled too. With w 720 and x 704 the sum is
    // 1440 + mvx, and any positive mvx is dropped to 0.
    if (2 * w < long(mvx) + 2 * x + 32) mvx = 0;
    if (2 * h < long(mvy) + 2 * yTop + 2 * rows) mvy = 0;
    // The shift rounds down and the low bit carries the half: mvx -3 gives -2 whole samples plus a
    // half, that is -1.5.
    long offset = x + w * (yTop + (mvy >> 1)) + (mvx >> 1);
    if (offset < 0) {
        mvx = mvy = 0;
        offset = x + w * yTop;
    }
    // Bit 0 of the index is the horizontal half and bit 1 the vertical one.
    kernels->predict[(mvx & 1) | ((mvy & 1) << 1)](lumaOut, lumaOutStride, y + offset, lumaStride, 16, rows);
    // Chroma uses the vector after the corrections above, so it stays in step with luma. The
    // division truncates toward zero, unlike the luma shift: mvx -3 becomes -1, half a chroma
    // sample to the left.
    const int cmvx = mvx / 2, cmvy = mvy / 2;
    const long chromaOffset = long(chromaStride) * ((yTop + cmvy) >> 1) + ((x + cmvx) >> 1);
    kernels->predictChroma[(cmvx & 1) | ((cmvy & 1) << 1)](cbOut, crOut, chromaOutStride, cb + chromaOffset,
                                                            cr + chromaOffset, chromaStride, rows / 2);
}

void FrameStore::PredictMacroblock(std::uint8_t* p, int x, int yTop, int mvx, int mvy) const
{
    Predict(p, 16, p + 256, p + 320, 8, x, yTop, mvx, mvy, 16);
}

void FrameStore::PredictMacroblockInto(FrameStore& target, int x, int yTop, int mvx, int mvy) const
{
    const std::size_t chroma = target.ChromaAt(x, yTop);
    Predict(target.LumaAt(x, yTop), target.lumaStride, target.cb + chroma, target.cr + chroma, target.chromaStride, x,
            yTop, mvx, mvy, 16);
}

void FrameStore::PredictFieldOfFrame(std::uint8_t* p, int bottom, int x, int yField, int mvx, int mvy) const
{
    // Fills alternate rows of the scratch block: bottom 1 starts luma at p + 16 with stride 32, so
    // a call for each parity completes it.
    Predict(p + 16 * bottom, 32, p + 256 + 8 * bottom, p + 320 + 8 * bottom, 16, x, yField, mvx, mvy, 8);
}

void FrameStore::PredictHalf(std::uint8_t* p, int x, int yTop, int mvx, int mvy, int half) const
{
    // Half 1 starts at luma row 8 (p + 128) and chroma row 4 (32 bytes into each plane).
    Predict(p + 128 * half, 16, p + 256 + 32 * half, p + 320 + 32 * half, 8, x, yTop + 8 * half, mvx, mvy, 8);
}

void FrameStore::PutIntra(std::int16_t* c, int x, int yTop, bool fieldDct, const std::uint32_t* hints)
{
    const int s = lumaStride;
    std::uint8_t* a = LumaAt(x, yTop);
    // With field DCT the upper two blocks cover the even rows and the lower two the odd rows,
    // hence the double step and a lower start just one row down. Chroma is never split this way.
    const int step = fieldDct ? 2 * s : s;
    const int lower = fieldDct ? s : 8 * s;
    std::uint8_t* const upperRow[2] = {a, a + 8};
    std::uint8_t* const lowerRow[2] = {a + lower, a + lower + 8};
    kernels->idctPutPair(c, upperRow, step, hints);
    kernels->idctPutPair(c + 128, lowerRow, step, hints + 2);
    const std::size_t chroma = ChromaAt(x, yTop);
    std::uint8_t* const chromaBlocks[2] = {cb + chroma, cr + chroma};
    kernels->idctPutPair(c + 256, chromaBlocks, chromaStride, hints + 4);
}

// The six blocks as three pairs (the luma rows, then Cb and Cr): a pair
// with both blocks coded is transformed together.
void FrameStore::AddBlocks(std::int16_t* c, std::uint8_t* const* dst, const std::uint8_t* const* pred, int step,
                           int predStep, int chromaPredStep, int pattern, const std::uint32_t* hints, bool copyUncoded)
{
    for (int i = 0; i < 6; i += 2) {
        const int dstStep = i < 4 ? step : chromaStride;
        const int pStep = i < 4 ? predStep : chromaPredStep;
        // Pattern bit 5 is block 0 and bit 0 is block 5. For pattern 52 (110100) blocks 0 and 1 go
        // as a pair, block 3 is added alone, and blocks 2, 4 and 5 are uncoded.
        if ((pattern & (48 >> i)) == (48 >> i)) {
            kernels->idctAddPair(c + 64 * i, dst + i, dstStep, pred + i, pStep, hints + i);
            continue;
        }
        for (int j = i; j < i + 2; ++j) {
            if (pattern & (32 >> j))
                kernels->idctAdd(c + 64 * j, dst[j], dstStep, pred[j], pStep, hints[j]);
            else if (copyUncoded)
                kernels->copyBlock(dst[j], dstStep, pred[j], pStep, 8, 8);
        }
    }
}

void FrameStore::AddInter(const std::uint8_t* p, std::int16_t* c, int x, int yTop, bool fieldDct, int pattern,
                          const std::uint32_t* hints)
{
    const int s = lumaStride;
    std::uint8_t* a = LumaAt(x, yTop);
    const int step = fieldDct ? 2 * s : s;
    const int lower = fieldDct ? s : 8 * s;
    // The same row split as lower, at the scratch block's stride of 16.
    const int predLower = fieldDct ? 16 : 128;
    const std::size_t chroma = ChromaAt(x, yTop);
    std::uint8_t* const dst[6] = {a, a + 8, a + lower, a + lower + 8, cb + chroma, cr + chroma};
    const std::uint8_t* const pred[6] = {p, p + 8, p + predLower, p + predLower + 8, p + 256, p + 320};
    AddBlocks(c, dst, pred, step, fieldDct ? 32 : 16, 8, pattern, hints, true);
}

void FrameStore::AddResidual(std::int16_t* c, int x, int yTop, bool fieldDct, int pattern, const std::uint32_t* hints)
{
    const int s = lumaStride;
    std::uint8_t* a = LumaAt(x, yTop);
    const int step = fieldDct ? 2 * s : s;
    const int lower = fieldDct ? s : 8 * s;
    const std::size_t chroma = ChromaAt(x, yTop);
    std::uint8_t* const dst[6] = {a, a + 8, a + lower, a + lower + 8, cb + chroma, cr + chroma};
    // The picture is its own prediction, so it must already be in place; uncoded blocks are then
    // correct as they stand and need no copy.
    AddBlocks(c, dst, dst, step, step, chromaStride, pattern, hints, false);
}

void FrameStore::AverageInto(const std::uint8_t* p, int x, int yTop)
{
    const std::size_t chroma = ChromaAt(x, yTop);
    // The first prediction must already be in the picture, as this averages the second into it.
    kernels->averageInto(LumaAt(x, yTop), lumaStride, cb + chroma, cr + chroma, chromaStride, p);
}

void FrameStore::PutPrediction(const std::uint8_t* p, int x, int yTop)
{
    kernels->copyBlock(LumaAt(x, yTop), lumaStride, p, 16, 16, 16);
    const std::size_t chroma = ChromaAt(x, yTop);
    kernels->copyBlock(cb + chroma, chromaStride, p + 256, 8, 8, 8);
    kernels->copyBlock(cr + chroma, chromaStride, p + 320, 8, 8, 8);
}

} // namespace Nodratn2
