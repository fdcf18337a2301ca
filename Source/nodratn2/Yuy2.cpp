/*
 * Maps each output row to two luma rows and two chroma rows and hands them to the kernel's
 * yuy2Row, which writes the pixels. A row's sources depend on its number, the mode and
 * Yuy2RowCount alone, so bands can be written in any order with equal results.
 */
#include "Yuy2.h"

#include "DecoderCore.h"

namespace Nodratn2 {

int Yuy2RowCount(Yuy2Mode mode, int height)
{
    // Frame needs whole pairs of rows, the other modes whole groups of four: a height of 486 gives
    // 486 in Frame and 484 otherwise.
    return mode == Yuy2Mode::Frame ? height & ~1 : 4 * (height / 4);
}

void Yuy2Rows(const KernelSet& kernels, Yuy2Mode mode, const FrameStore& p, std::uint8_t* out, int stride, int width,
              int height, int from, int to)
{
    const int rows = Yuy2RowCount(mode, height);
    if (to > rows) to = rows;
    if (from < 0) from = 0;
    // Chroma has half the rows, so its wrap mask is half as long: 15 wraps luma at 16 rows and
    // chroma at 8.
    const int chromaMask = p.rowMask >> 1;
    auto luma = [&](int r) { return p.y + std::size_t(r & p.rowMask) * p.lumaStride; };
    auto cb = [&](int r) { return p.cb + std::size_t(r & chromaMask) * p.chromaStride; };
    auto cr = [&](int r) { return p.cr + std::size_t(r & chromaMask) * p.chromaStride; };
    for (int j = from; j < to; ++j) {
        int y0 = j, y1 = j, c0, c1;
        switch (mode) {
        case Yuy2Mode::Frame:
            c0 = c1 = j / 2;
            break;
        case Yuy2Mode::Fields:
            if (j < 2) {
                c0 = c1 = j;
            } else if (j >= rows - 2) {
                // The last row of each field has no later chroma row to pair with: of 480 rows,
                // 478 and 479 take chroma 238 and 239.
                c0 = c1 = rows / 2 - (rows - j);
            } else {
                // Chroma rows of equal parity belong to one field: row 2 pairs chroma 0 and 2, row
                // 5 pairs 1 and 3.
                const int k = (j - 2) / 4;
                switch ((j - 2) % 4) {
                case 0:
                    c0 = 2 * k, c1 = 2 * k + 2;
                    break;
                case 1:
                    c0 = c1 = 2 * k + 1;
                    break;
                case 2:
                    c0 = c1 = 2 * k + 2;
                    break;
                default:
                    c0 = 2 * k + 1, c1 = 2 * k + 3;
                    break;
                }
            }
            break;
        default: // Deinterlaced: the top field only.
            // Row 4k + 4 would lie past the end here, so both last rows repeat the last top-field
            // row, 478 of 480.
            if (j >= rows - 2) {
                y0 = y1 = rows - 2;
                c0 = c1 = rows / 2 - 2;
            } else {
                const int k = j / 4;
                switch (j % 4) {
                case 0:
                    y0 = y1 = 4 * k;
                    c0 = c1 = 2 * k;
                    break;
                case 1:
                    y0 = 4 * k, y1 = 4 * k + 2;
                    c0 = c1 = 2 * k;
                    break;
                case 2:
                    y0 = y1 = 4 * k + 2;
                    c0 = 2 * k, c1 = 2 * k + 2;
                    break;
                default:
                    y0 = 4 * k + 2, y1 = 4 * k + 4;
                    c0 = 2 * k, c1 = 2 * k + 2;
                    break;
                }
            }
            break;
        }
        kernels.yuy2Row(out + std::size_t(j) * stride, luma(y0), luma(y1), cb(c0), cb(c1), cr(c0), cr(c1), width);
    }
}

} // namespace Nodratn2
