/*
 * Writes small MPEG-1 or MPEG-2 video streams whose content follows from seeds, so the same
 * settings give the same bytes. Headers, slices and macroblocks all go through one bit writer, and
 * a picture call writes its headers and then its slices. The DC and motion vector predictors are
 * shared state that must mirror a decoder's: they are reset and updated at the same points, or the
 * coded differences would decode to other values. Inter macroblocks carry prediction without a
 * residual; intra ones carry flat blocks, optionally with one escape coefficient.
 */
#include "StreamWriter.h"

#include "nodratn2/Tables.h"

#include <algorithm>
#include <cstdlib>

namespace Nodratn2Test {

namespace {

using Nodratn2::kDcChroma;
using Nodratn2::kDcLuma;
using Nodratn2::kIncrement;
using Nodratn2::kMotion;

// A small deterministic sequence for the pictures' values and vectors.
int Pseudo(int seed, int n)
{
    // Unsigned arithmetic wraps by definition, and the final mask clears the top bit, so callers
    // can apply % without getting a negative result.
    unsigned v = static_cast<unsigned>(seed) * 2654435761u + static_cast<unsigned>(n) * 40503u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    v ^= v >> 15;
    return static_cast<int>(v & 0x7FFFFFFF);
}

} // namespace

// Bits go out highest first, so Put(5, 3) appends 1, 0, 1. A byte is stored once eight bits have
// gathered; until then they wait in acc_, and Align is needed to bring them out.
void BitWriter::Put(std::uint32_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i) {
        acc_ = (acc_ << 1) | ((value >> i) & 1);
        if (++n_ == 8) {
            bytes_.push_back(static_cast<std::uint8_t>(acc_));
            acc_ = 0;
            n_ = 0;
        }
    }
}

void BitWriter::Align()
{
    while (n_) Put(0, 1);
}

void BitWriter::StartCode(std::uint8_t value)
{
    Align();
    Put(0x000001, 24);
    Put(value, 8);
}

void StreamWriter::SequenceHeader()
{
    w_.StartCode(0xB3);
    // Only the low 12 bits of each dimension fit here; the MPEG-2 extension below carries the two
    // above them. A width of 4100 is written as 4 here and 1 there.
    w_.Put(static_cast<std::uint32_t>(seq_.width & 0xFFF), 12);
    w_.Put(static_cast<std::uint32_t>(seq_.height & 0xFFF), 12);
    w_.Put(static_cast<std::uint32_t>(seq_.aspect), 4);
    w_.Put(static_cast<std::uint32_t>(seq_.frameRateCode), 4);
    w_.Put(0x3FFFF, 18);
    w_.Put(1, 1);
    w_.Put(112, 10);
    w_.Put(0, 1);
    w_.Put(0, 2); // default matrices
    if (seq_.mpeg2) {
        w_.StartCode(0xB5);
        w_.Put(1, 4);
        w_.Put(0x48, 8); // main profile, main level
        w_.Put(seq_.progressive ? 1 : 0, 1);
        w_.Put(1, 2); // 4:2:0
        w_.Put(static_cast<std::uint32_t>(seq_.width >> 12), 2);
        w_.Put(static_cast<std::uint32_t>(seq_.height >> 12), 2);
        w_.Put(0, 12);
        w_.Put(1, 1);
        w_.Put(0, 8);
        w_.Put(0, 1);
        w_.Put(0, 7);
    }
}

void StreamWriter::Gop(bool closed, bool brokenLink)
{
    w_.StartCode(0xB8);
    w_.Put(0, 1 + 5 + 6);
    w_.Put(1, 1);
    w_.Put(0, 12);
    w_.Put(closed ? 1 : 0, 1);
    w_.Put(brokenLink ? 1 : 0, 1);
}

// The bytes are written without escaping, so a 0, 0, 1 sequence among them would read as a start
// code.
void StreamWriter::UserData(const std::vector<std::uint8_t>& bytes)
{
    w_.StartCode(0xB2);
    for (std::uint8_t b : bytes) w_.Put(b, 8);
}

void StreamWriter::SequenceEnd()
{
    w_.StartCode(0xB7);
}

void StreamWriter::Picture(const PictureSpec& p)
{
    w_.StartCode(0x00);
    w_.Put(static_cast<std::uint32_t>(p.temporalReference), 10);
    w_.Put(static_cast<std::uint32_t>(p.type), 3);
    w_.Put(0xFFFF, 16);
    // MPEG-2 keeps its real vector ranges in the picture coding extension, so the old header
    // fields hold the fixed value 7.
    const int fCode = seq_.mpeg2 ? 7 : p.fCode;
    if (p.type >= 2) {
        w_.Put(0, 1);
        w_.Put(static_cast<std::uint32_t>(fCode), 3);
    }
    if (p.type == 3) {
        w_.Put(0, 1);
        w_.Put(static_cast<std::uint32_t>(fCode), 3);
    }
    w_.Put(0, 1);
    const bool frame = p.structure == 3;
    if (seq_.mpeg2) {
        w_.StartCode(0xB5);
        w_.Put(8, 4);
        for (int i = 0; i < 4; ++i) w_.Put(static_cast<std::uint32_t>(p.type == 1 ? 15 : p.fCode), 4);
        w_.Put(static_cast<std::uint32_t>(p.intraDcPrecision), 2);
        w_.Put(static_cast<std::uint32_t>(p.structure), 2);
        w_.Put(static_cast<std::uint32_t>(p.topFieldFirst), 1);
        // When set, macroblocks carry neither a motion type nor a DCT type, which is why Slice
        // writes a motion type just for field pictures.
        w_.Put(frame ? 1 : 0, 1); // frame_pred_frame_dct
        // These zeros also shape the macroblock syntax: without concealment vectors intra
        // macroblocks carry no vectors, and with the intra VLC format at 0 the two-bit end of
        // block is the right code.
        w_.Put(0, 1);
        w_.Put(0, 1);
        w_.Put(0, 1);
        w_.Put(0, 1);
        w_.Put(0, 1);
        w_.Put(1, 1);
        w_.Put(frame && seq_.progressive ? 1 : 0, 1);
        w_.Put(0, 1);
    }
    if (!p.userData.empty()) UserData(p.userData);
    const int mbWidth = (seq_.width + 15) / 16;
    // Interlaced MPEG-2 rounds the height up to 32 lines so that both fields get whole macroblock
    // rows. Height 720 gives 46 rows, 23 per field, against 45 when progressive.
    const int rows = seq_.mpeg2 && !seq_.progressive ? 2 * ((seq_.height + 31) / 32) : (seq_.height + 15) / 16;
    const int sliceRows = frame ? rows : rows / 2;
    const int step = std::max(p.sliceRows, 1);
    // The last slice is shortened to the rows left. dropSlice is compared with a slice's first
    // row, so with a step above one it matches only multiples of that step.
    for (int r = 0; r < sliceRows; r += step)
        if (r != p.dropSlice) Slice(p, r, std::min(step, sliceRows - r), mbWidth);
}

// Splits the difference into a table code, a sign and r low bits. For delta -5 and fCode 2, r is
// 1, the code is (4 >> 1) + 1 = 3, the sign is 1 and the remainder bit is 0. Zero is a single bit
// with no sign or remainder.
void StreamWriter::MotionVector(int delta, int fCode)
{
    const int r = fCode - 1;
    const int f = 1 << r;
    if (delta == 0) {
        w_.Put(1, 1);
        return;
    }
    const int magnitude = std::abs(delta);
    const int code = ((magnitude - 1) >> r) + 1;
    w_.Put(kMotion[code].bits, kMotion[code].length);
    w_.Put(delta < 0 ? 1 : 0, 1);
    if (r > 0) w_.Put(static_cast<std::uint32_t>((magnitude - 1) & (f - 1)), r);
}

// One vector component against its predictor, wrapped into the range.
void StreamWriter::Vector(int s, int r, int value, int component, int fCode)
{
    // The decoder wraps its sum the same way, so a large step can be sent as a small one. With
    // fCode 1, going from -15 to 15 gives 30, sent as -2; -17 then wraps back to 15.
    const int f = 1 << (fCode - 1);
    int delta = value - pmv_[r][s][component];
    if (delta < -16 * f) delta += 32 * f;
    if (delta > 16 * f - 1) delta -= 32 * f;
    MotionVector(delta, fCode);
    pmv_[r][s][component] = value;
}

void StreamWriter::IntraMacroblock(const PictureSpec& p, int seed)
{
    for (int b = 0; b < 6; ++b) {
        const int cc = b < 4 ? 0 : b - 3;
        // Flat blocks: the DC alone, at precision 0 in the output's units.
        const int shift = p.intraDcPrecision;
        const int level = (40 + Pseudo(seed, b) % 180) << shift;
        // Luma blocks share one predictor and each chroma plane has its own, so the order of the
        // blocks matters.
        const int diff = level - dcPred_[cc];
        dcPred_[cc] = level;
        int size = 0;
        for (int m = std::abs(diff); m; m >>= 1) ++size;
        const Nodratn2::VlcCode& c = cc == 0 ? kDcLuma[size] : kDcChroma[size];
        w_.Put(c.bits, c.length);
        // Negative differences are offset so that their top bit is 0: 5 is sent as 101, and -5 as
        // -5 + 8 - 1 = 2, or 010.
        if (size) w_.Put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
        if (p.escapes && b == 0) {
            // Escape, run 3, level +-200.
            const bool negative = Pseudo(seed, 7) & 1;
            w_.Put(0x1, 6);
            w_.Put(3, 6);
            // MPEG-2 escapes hold a 12-bit two's complement level. MPEG-1 needs a prefix byte for
            // levels this large: 0 then 200, or 128 then -200 + 256 = 56.
            if (seq_.mpeg2) {
                w_.Put(static_cast<std::uint32_t>((negative ? -200 : 200) & 0xFFF), 12);
            } else if (negative) {
                w_.Put(128, 8);
                w_.Put(56, 8);
            } else {
                w_.Put(0, 8);
                w_.Put(200, 8);
            }
        }
        w_.Put(0x2, 2); // end of block
    }
}

void StreamWriter::Slice(const PictureSpec& p, int firstRow, int rows, int mbWidth)
{
    // Start code values cannot number all the rows of tall pictures, so the high bits follow in an
    // extension: row 130 gives code 3 and extension 1.
    const bool extension = seq_.height > 2800;
    w_.StartCode(static_cast<std::uint8_t>(extension ? (firstRow & 127) + 1 : firstRow + 1));
    if (extension) w_.Put(static_cast<std::uint32_t>(firstRow >> 7), 3);
    w_.Put(static_cast<std::uint32_t>(p.quantiserCode), 5);
    w_.Put(0, 1);
    for (auto& d : dcPred_) d = 128 << p.intraDcPrecision;
    for (auto& a : pmv_)
        for (auto& b : a)
            for (auto& c : b) c = 0;
    const bool frame = p.structure == 3;
    const bool bottom = p.structure == 2;
    // Distance from the last coded macroblock; it grows by one per skipped macroblock and returns
    // to 1 after each coded one.
    int increment = 1;
    bool previousIntra = false;
    for (int i = 0; i < rows * mbWidth; ++i) {
        const int row = firstRow + i / mbWidth, col = i % mbWidth;
        const int n = row * 1000 + col + p.seed * 7919;
        const bool last = i == rows * mbWidth - 1;
        // Predicted pictures skip some macroblocks (never the first or last
        // of a slice).
        if (p.type != 1 && !last && i > 0 && !previousIntra && Pseudo(n, 1) % 4 == 0) {
            ++increment;
            // A skipped P macroblock means a zero vector and resets the decoder's predictors. In B
            // pictures skipping leaves them as they are.
            if (p.type == 2)
                for (auto& a : pmv_)
                    for (auto& b : a)
                        for (auto& c : b) c = 0;
            continue;
        }
        if (p.stuffing) w_.Put(0xF, 11);
        // Each escape stands for 33, so an increment of 40 becomes one escape and the code for 7.
        while (increment > 33) {
            w_.Put(0x8, 11);
            increment -= 33;
        }
        w_.Put(kIncrement[increment - 1].bits, kIncrement[increment - 1].length);
        const bool skippedBefore = increment > 1;
        increment = 1;
        const bool intra = p.type == 1 || Pseudo(n, 2) % 8 == 0;
        if (intra) {
            // Decoders reset DC prediction after any macroblock that is not intra, skipped ones
            // included. The first macroblock already has the slice's reset.
            if (i > 0 && (!previousIntra || skippedBefore))
                for (auto& d : dcPred_) d = 128 << p.intraDcPrecision;
            w_.Put(p.type == 1 ? 0x1 : 0x3, p.type == 1 ? 1 : 5);
            for (auto& a : pmv_)
                for (auto& b : a)
                    for (auto& c : b) c = 0;
            IntraMacroblock(p, n);
            previousIntra = true;
            continue;
        }
        previousIntra = false;
        // Direction: P forward; B forward, backward or both.
        int directions = 1;
        // Bit 0 of directions selects forward and bit 1 backward, so 3 means both. The type codes
        // written below are those without a coded block pattern.
        if (p.type == 3) directions = 1 + Pseudo(n, 3) % 3;
        if (p.type == 2)
            w_.Put(0x1, 3);
        else if (directions == 1)
            w_.Put(0x2, 4);
        else if (directions == 2)
            w_.Put(0x2, 3);
        else
            w_.Put(0x2, 2);
        // Field pictures: field (one vector) or 16x8 (two).
        const bool sixteenByEight = !frame && Pseudo(n, 4) % 2 == 0;
        if (!frame) w_.Put(sixteenByEight ? 2 : 1, 2);
        const int yTop = row * 16;
        const int fieldRows = frame ? (seq_.height + 15) / 16 * 16 : ((seq_.height + 31) / 32) * 16;
        for (int s = 0; s < 2; ++s) {
            if (!(directions & (1 << s))) continue;
            const int parts = sixteenByEight ? 2 : 1;
            for (int part = 0; part < parts; ++part) {
                // A vector that stays inside the reference: at most 7.5
                // samples each way, pulled in at the edges.
                const int partTop = yTop + part * 8;
                // Sixteen lines are checked even for an eight-line half, so the bottom limit is
                // stricter than such a part needs.
                const int partRows = 16;
                int mvx = Pseudo(n, 10 + s * 4 + part) % 31 - 15;
                int mvy = Pseudo(n, 11 + s * 4 + part) % 31 - 15;
                const int x = col * 16;
                // The shift rounds down and (mv + 1) / 2 rounds up, covering the extra sample that
                // half-sample interpolation reads: -15 reaches 8 samples left and 15 reaches 8
                // right.
                if (x + (mvx >> 1) < 0) mvx = 0;
                if (x + 16 + (mvx + 1) / 2 > mbWidth * 16) mvx = 0;
                if (partTop + (mvy >> 1) < 0) mvy = 0;
                if (partTop + partRows + (mvy + 1) / 2 > fieldRows) mvy = 0;
                if (!frame) {
                    // Field select: the same parity, or the other one.
                    const int select = Pseudo(n, 20 + s + part) % 2 ? (bottom ? 1 : 0) : (bottom ? 0 : 1);
                    w_.Put(static_cast<std::uint32_t>(select), 1);
                }
                Vector(s, part, mvx, 0, p.fCode);
                Vector(s, part, mvy, 1, p.fCode);
            }
            // A single vector updates both predictor sets, so a following 16x8 macroblock predicts
            // its second part from the right value.
            if (!sixteenByEight)
                for (int t = 0; t < 2; ++t) pmv_[1][s][t] = pmv_[0][s][t];
        }
    }
}

} // namespace Nodratn2Test
