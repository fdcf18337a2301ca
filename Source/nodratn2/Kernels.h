#pragma once
// The pixel kernels of the decoder, in a scalar set and a vector set that
// give the same bytes. A context uses the set its feature word selects.
#include <cstdint>

namespace Nodratn2 {

// Motion-compensated copy of a w x h block (w 16 or 8, h 4, 8 or 16), by the
// half-sample case: 0 full, 1 horizontal half, 2 vertical half, 3 both.
using PredictKernel = void (*)(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w,
                               int h);
// The same for the two chroma blocks of a macroblock at once (8 x h each,
// one vector and stride for both planes): the bytes of predict[case] with
// w 8 on each.
using ChromaPredictKernel = void (*)(std::uint8_t* cbOut, std::uint8_t* crOut, int outStride, const std::uint8_t* cb,
                                     const std::uint8_t* cr, int stride, int h);

struct KernelSet {
    const char* name;
    // Coefficients in the quadrant-transposed layout, scaled by 8; the block
    // is cleared after use. mask: the occupancy mask of the block.
    void (*idctPut)(std::int16_t* block, std::uint8_t* dst, int stride, std::uint32_t mask);
    void (*idctAdd)(std::int16_t* block, std::uint8_t* dst, int stride, const std::uint8_t* pred, int predStride,
                    std::uint32_t mask);
    PredictKernel predict[4];
    ChromaPredictKernel predictChroma[4];
    // A prediction (the 384-byte layout: luma 16 x 16, then Cb and Cr 8 x 8)
    // averaged into a macroblock's luma rows at y and chroma rows at cb and
    // cr: each byte (a + b + 1) >> 1.
    void (*averageInto)(std::uint8_t* y, int stride, std::uint8_t* cb, std::uint8_t* cr, int chromaStride,
                        const std::uint8_t* second);
    // w x h bytes (w 16 or 8, h 4, 8 or 16).
    void (*copyBlock)(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int w, int h);
    // Two blocks (coefficients at blocks and blocks + 64, masks[0] and
    // masks[1]) to dst[0] and dst[1] with one stride (side by side, or
    // in two planes), predictions pred[0] and pred[1]: the bytes idctPut or
    // idctAdd gives for each.
    void (*idctPutPair)(std::int16_t* blocks, std::uint8_t* const* dst, int stride, const std::uint32_t* masks);
    void (*idctAddPair)(std::int16_t* blocks, std::uint8_t* const* dst, int stride, const std::uint8_t* const* pred,
                        int predStride, const std::uint32_t* masks);
    // One YUY2 row of width pixels (even): luma the rounded mean of rows y0
    // and y1, chroma of cb0/cb1 and cr0/cr1 (a row given twice is itself).
    void (*yuy2Row)(std::uint8_t* dst, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* cb0,
                    const std::uint8_t* cb1, const std::uint8_t* cr0, const std::uint8_t* cr1, int width);
};

const KernelSet& ScalarKernels();
// The vector set: SSE2, with the AVX2 transform and YUY2 rows where the
// processor has it.
const KernelSet& SimdKernels();
const KernelSet& Sse2Kernels();
void IdctPutAvx2(std::int16_t* block, std::uint8_t* dst, int stride, std::uint32_t mask);
void IdctAddAvx2(std::int16_t* block, std::uint8_t* dst, int stride, const std::uint8_t* pred, int predStride,
                 std::uint32_t mask);
void IdctPutPairAvx2(std::int16_t* blocks, std::uint8_t* const* dst, int stride, const std::uint32_t* masks);
void IdctAddPairAvx2(std::int16_t* blocks, std::uint8_t* const* dst, int stride, const std::uint8_t* const* pred,
                     int predStride, const std::uint32_t* masks);
void Yuy2RowAvx2(std::uint8_t* dst, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* cb0,
                 const std::uint8_t* cb1, const std::uint8_t* cr0, const std::uint8_t* cr1, int width);
// The scalar YUY2 row, for the ends of rows the vector step leaves.
void Yuy2RowReference(std::uint8_t* dst, const std::uint8_t* y0, const std::uint8_t* y1, const std::uint8_t* cb0,
                      const std::uint8_t* cb1, const std::uint8_t* cr0, const std::uint8_t* cr1, int width);
// The set a feature word selects: 0x200 the vector set.
const KernelSet& KernelsFor(std::uint32_t features);

// A pair of blocks one at a time, for the sets without a wider transform.
template <auto Put>
void PutEach(std::int16_t* blocks, std::uint8_t* const* dst, int stride, const std::uint32_t* masks)
{
    Put(blocks, dst[0], stride, masks[0]);
    Put(blocks + 64, dst[1], stride, masks[1]);
}

template <auto Add>
void AddEach(std::int16_t* blocks, std::uint8_t* const* dst, int stride, const std::uint8_t* const* pred,
             int predStride, const std::uint32_t* masks)
{
    Add(blocks, dst[0], stride, pred[0], predStride, masks[0]);
    Add(blocks + 64, dst[1], stride, pred[1], predStride, masks[1]);
}

// The transform before the final clamp: (v + 32) >> 6 of the fixed-point
// result, saturated to 16 bits, in natural raster order (row = vertical).
void IdctCore(const std::int16_t* block, std::int16_t* out);

// Coefficient (v, u) of a block sits here in the stored layout.
constexpr int LayoutPosition(int v, int u)
{
    return (4 * (v / 4) + u % 4) * 8 + 4 * (u / 4) + v % 4;
}

} // namespace Nodratn2
