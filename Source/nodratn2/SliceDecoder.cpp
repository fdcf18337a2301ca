#include "SliceDecoder.h"

#include <cstdlib>
#include <cstring>

namespace Nodratn2 {

namespace {

// Internal motion types.
constexpr int kMotionFrame = 1, kMotionField = 2, kMotion16x8 = 3, kMotionDualPrime = 4;
constexpr int kFrameMotionTypes[4] = {0, kMotionField, kMotionFrame, kMotionDualPrime};
constexpr int kFieldMotionTypes[4] = {0, kMotionField, kMotion16x8, kMotionDualPrime};

inline int HalfWithRounding(int m, int k)
{
    return (m * k + (m > 0 ? 1 : 0)) >> 1;
}

} // namespace

SliceDecoder::SliceDecoder(DecoderContext& context) : c_(context), t_(GetTables()) {}

void SliceDecoder::Attach(std::uint8_t* position, std::uint32_t bitOffset, std::uint8_t* end)
{
    r_.base = r_.next = position;
    r_.limit = end + kEndMarkerSize - 3;
    r_.window = 0;
    r_.count = 0;
    Refill();
    Refill();
    endBits_ = (end - position) * 8;
    Skip(static_cast<int>(bitOffset));
}

void SliceDecoder::Detach(std::uint8_t*& position, std::uint32_t& bitOffset) const
{
    const std::int64_t bits = BitPosition();
    position = const_cast<std::uint8_t*>(r_.base) + bits / 8;
    bitOffset = static_cast<std::uint32_t>(bits % 8);
}

int SliceDecoder::NextStartCode()
{
    const int misaligned = static_cast<int>(BitPosition() & 7);
    if (misaligned) Skip(8 - misaligned);
    while (Peek(24) != 1) {
        if (BitPosition() + 32 > endBits_) return -1;
        Skip(8);
    }
    if (BitPosition() + 32 > endBits_) return -1;
    return static_cast<int>(Peek(32));
}

int SliceDecoder::DecodeSlices(int& nextCode)
{
    int last = -1;
    const int rows = c_.pictureStructure == 3 ? c_.mbHeight : c_.mbHeight / 2;
    int code = NextStartCode();
    while (code >= 0x101 && code <= 0x1AF) {
        Skip(32);
        int position = code & 0xFF;
        if (c_.verticalSize > 2800) position += static_cast<int>(Get(3)) << 7;
        if (position >= 1 && position <= rows) {
            const int q = t_.quantiserScale[c_.qScaleType][Get(5)];
            while (Peek(1)) Skip(9);
            Skip(1);
            const int a = DecodeSliceMacroblocks(q, (position - 1) * c_.mbWidth - 1);
            if (a > last) last = a;
            if (c_.directOutput && c_.pictureCodingType == 3) c_.DirectRows(reached, false);
        }
        code = NextStartCode();
    }
    nextCode = code;
    return last;
}

[[gnu::always_inline]] inline int SliceDecoder::MotionComponent(int rSize, int prediction)
{
    const std::uint32_t bits = Peek(10);
    int delta = 0;
    // The commonest code, a zero difference, is the one-bit code 1: looked
    // up, it would spread over half the table, whose lines the pictures keep
    // pushing out of the first-level cache.
    if (bits >= 512) {
        Skip(1);
    } else {
        const VlcEntry e = t_.motionCode[bits];
        if (!e.length) {
            c_.errorFlag = true;
            return prediction;
        }
        const int code = e.value;
        // The code, its sign and the residual in one step (19 bits at most).
        const int taken = e.length + 1 + rSize;
        const std::uint32_t v = Peek(taken);
        Skip(taken);
        const std::uint32_t residual = v & ((1u << rSize) - 1);
        delta = ((code - 1) << rSize) + static_cast<int>(residual) + 1;
        if ((v >> rSize) & 1) delta = -delta;
    }
    const int f = 1 << rSize;
    int v = prediction + delta;
    if (v < -16 * f) v += 32 * f;
    if (v > 16 * f - 1) v -= 32 * f;
    return v;
}

int SliceDecoder::DualPrimeDelta()
{
    if (!Get(1)) return 0;
    return Get(1) ? -1 : 1;
}

bool SliceDecoder::DecodeMotionVectors(int s, int motionType)
{
    const int rh = c_.rSize[s][0], rv = c_.rSize[s][1];
    const bool frame = c_.pictureStructure == 3;
    if (frame && motionType == kMotionField) {
        for (int r = 0; r < 2; ++r) {
            fieldSelect_[r][s] = static_cast<int>(Get(1));
            const int h = MotionComponent(rh, pmv_[r][s][0]);
            const int v = MotionComponent(rv, pmv_[r][s][1] >> 1);
            pmv_[r][s][0] = h;
            pmv_[r][s][1] = v * 2;
            mv_[r][s][0] = h;
            mv_[r][s][1] = v;
        }
    } else if (motionType == kMotion16x8) {
        for (int r = 0; r < 2; ++r) {
            fieldSelect_[r][s] = static_cast<int>(Get(1));
            const int h = MotionComponent(rh, pmv_[r][s][0]);
            const int v = MotionComponent(rv, pmv_[r][s][1]);
            pmv_[r][s][0] = mv_[r][s][0] = h;
            pmv_[r][s][1] = mv_[r][s][1] = v;
        }
    } else if (motionType == kMotionDualPrime) {
        const int h = MotionComponent(rh, pmv_[0][s][0]);
        dmv_[0] = DualPrimeDelta();
        const int v = MotionComponent(rv, frame ? pmv_[0][s][1] >> 1 : pmv_[0][s][1]);
        dmv_[1] = DualPrimeDelta();
        pmv_[0][s][0] = pmv_[1][s][0] = h;
        pmv_[0][s][1] = pmv_[1][s][1] = frame ? v * 2 : v;
        mv_[0][s][0] = h;
        mv_[0][s][1] = v;
    } else {
        if (!frame) fieldSelect_[0][s] = static_cast<int>(Get(1));
        const int h = MotionComponent(rh, pmv_[0][s][0]);
        const int v = MotionComponent(rv, pmv_[0][s][1]);
        pmv_[0][s][0] = pmv_[1][s][0] = h;
        pmv_[0][s][1] = pmv_[1][s][1] = v;
        mv_[0][s][0] = h;
        mv_[0][s][1] = v;
        if (c_.fullPel[s] && !c_.mpeg2) {
            mv_[0][s][0] *= 2;
            mv_[0][s][1] *= 2;
        }
    }
    return !c_.errorFlag;
}

void SliceDecoder::PredictDirection(std::uint8_t* buffer, int s, int motionType, int x, int y)
{
    const FrameStore& frameRef = s == 0 ? *c_.forward : *c_.current;
    const FrameStore& top = s == 0 ? c_.forwardTop() : c_.backwardTop();
    const FrameStore& bottom = s == 0 ? c_.forwardBottom() : c_.backwardBottom();
    if (s == 0)
        c_.forwardUsed = true;
    else
        c_.backwardUsed = true;
    if (c_.pictureStructure == 3) {
        switch (motionType) {
        case kMotionField:
            for (int r = 0; r < 2; ++r)
                (fieldSelect_[r][s] ? bottom : top)
                    .PredictFieldOfFrame(buffer, r, x, y / 2, mv_[r][s][0], mv_[r][s][1]);
            return;
        case kMotionDualPrime: {
            const int h = mv_[0][s][0], v = mv_[0][s][1];
            const int near = c_.topFieldFirst ? 1 : 3, far = c_.topFieldFirst ? 3 : 1;
            const int tbx = HalfWithRounding(h, near) + dmv_[0], tby = HalfWithRounding(v, near) + dmv_[1] - 1;
            const int btx = HalfWithRounding(h, far) + dmv_[0], bty = HalfWithRounding(v, far) + dmv_[1] + 1;
            std::uint8_t* other = prediction_[1];
            top.PredictFieldOfFrame(buffer, 0, x, y / 2, h, v);
            bottom.PredictFieldOfFrame(buffer, 1, x, y / 2, h, v);
            bottom.PredictFieldOfFrame(other, 0, x, y / 2, tbx, tby);
            top.PredictFieldOfFrame(other, 1, x, y / 2, btx, bty);
            AverageBuffers(buffer, other);
            return;
        }
        default:
            frameRef.PredictMacroblock(buffer, x, y, mv_[0][s][0], mv_[0][s][1]);
            return;
        }
    }
    switch (motionType) {
    case kMotion16x8:
        for (int half = 0; half < 2; ++half)
            (fieldSelect_[half][s] ? bottom : top).PredictHalf(buffer, x, y, mv_[half][s][0], mv_[half][s][1], half);
        return;
    case kMotionDualPrime: {
        const int h = mv_[0][s][0], v = mv_[0][s][1];
        const FrameStore& same = c_.bottomField ? bottom : top;
        const FrameStore& opposite = c_.bottomField ? top : bottom;
        same.PredictMacroblock(buffer, x, y, h, v);
        opposite.PredictMacroblock(prediction_[1], x, y, HalfWithRounding(h, 1) + dmv_[0],
                                   HalfWithRounding(v, 1) + dmv_[1] + (c_.bottomField ? 1 : -1));
        AverageBuffers(buffer, prediction_[1]);
        return;
    }
    default:
        (fieldSelect_[0][s] ? bottom : top).PredictMacroblock(buffer, x, y, mv_[0][s][0], mv_[0][s][1]);
        return;
    }
}

void SliceDecoder::AverageBuffers(std::uint8_t* first, const std::uint8_t* second)
{
    c_.kernels->averageInto(first, 16, first + 256, first + 320, 8, second);
}

// A prediction with one vector a direction goes straight into the picture
// (the residual is then added in place): from one reference, or the forward
// one with the backward one averaged into it; answers whether it did.
bool SliceDecoder::PredictStraight(int flags, int motionType, int x, int y)
{
    const bool frame = c_.pictureStructure == 3;
    if (frame ? motionType != kMotionFrame : motionType != kMotionField) return false;
    auto reference = [&](int s) -> const FrameStore& {
        if (frame) return s == 0 ? *c_.forward : *c_.current;
        if (s == 0) return fieldSelect_[0][0] ? c_.forwardBottom() : c_.forwardTop();
        return fieldSelect_[0][1] ? c_.backwardBottom() : c_.backwardTop();
    };
    if ((flags & kMbForward) && (flags & kMbBackward)) {
        c_.forwardUsed = c_.backwardUsed = true;
        reference(0).PredictMacroblockInto(c_.destination(), x, y, mv_[0][0][0], mv_[0][0][1]);
        reference(1).PredictMacroblock(prediction_[1], x, y, mv_[0][1][0], mv_[0][1][1]);
        c_.destination().AverageInto(prediction_[1], x, y);
        return true;
    }
    const int s = (flags & kMbBackward) ? 1 : 0;
    if (s == 0)
        c_.forwardUsed = true;
    else
        c_.backwardUsed = true;
    reference(s).PredictMacroblockInto(c_.destination(), x, y, mv_[0][s][0], mv_[0][s][1]);
    return true;
}

void SliceDecoder::FormPrediction(int flags, int motionType, int x, int y)
{
    if ((flags & kMbForward) && (flags & kMbBackward)) {
        PredictDirection(prediction_[0], 0, motionType, x, y);
        PredictDirection(prediction_[1], 1, motionType, x, y);
        AverageBuffers(prediction_[0], prediction_[1]);
    } else if (flags & kMbBackward) {
        PredictDirection(prediction_[0], 1, motionType, x, y);
    } else {
        PredictDirection(prediction_[0], 0, motionType, x, y);
    }
}

// A skipped macroblock: zero-vector forward prediction in P pictures, the
// previous direction with the predictors in B pictures; same-parity fields
// in field pictures.
void SliceDecoder::PredictSkipped(int address, int flags, const int (*vectors)[2])
{
    const int x = c_.positionX[address], y = c_.positionY[address];
    if (c_.banded) c_.BandRow(y >> 4, reached);
    const bool frame = c_.pictureStructure == 3;
    const int motionType = frame ? kMotionFrame : kMotionField;
    if (c_.pictureCodingType == 2 || !(flags & (kMbForward | kMbBackward))) flags = kMbForward;
    // The current macroblock's vectors are already decoded: keep them.
    int savedVectors[2][2][2], savedSelect[2][2];
    std::memcpy(savedVectors, mv_, sizeof mv_);
    std::memcpy(savedSelect, fieldSelect_, sizeof fieldSelect_);
    for (int s = 0; s < 2; ++s) {
        const int scale = (c_.fullPel[s] && !c_.mpeg2) ? 2 : 1;
        const bool zero = c_.pictureCodingType == 2;
        mv_[0][s][0] = zero ? 0 : vectors[s][0] * scale;
        mv_[0][s][1] = zero ? 0 : vectors[s][1] * scale;
        fieldSelect_[0][s] = c_.bottomField ? 1 : 0;
    }
    if (!PredictStraight(flags, motionType, x, y)) {
        FormPrediction(flags, motionType, x, y);
        c_.destination().PutPrediction(prediction_[0], x, y);
    }
    reached[static_cast<std::size_t>(address)] = 1;
    std::memcpy(mv_, savedVectors, sizeof mv_);
    std::memcpy(fieldSelect_, savedSelect, sizeof fieldSelect_);
}

// The AC coefficients of one block, up to its end of block. One table
// lookup per code on a 16-bit peek; the sign comes from the same window.
template <bool Intra, bool Mpeg2>
[[gnu::always_inline]] inline bool SliceDecoder::AcCoefficients(std::int16_t* block, const CoefficientTable& vlc,
                                                                const ScaledWeight* scaled, int first,
                                                                std::uint32_t& maskOut, int& sumOut)
{
    // The reader's state in registers for the loop (the block's stores
    // would otherwise force it through memory).
    std::uint64_t window = r_.window;
    // 64 bits wide: it is added to a pointer each step.
    std::int64_t count = r_.count;
    const std::uint8_t* next = r_.next;
    const std::uint8_t* const limit = r_.limit;
    // The last address a whole word can be loaded from (compared as a
    // number: near a small buffer's start it lies before it).
    const std::uintptr_t lastWord = reinterpret_cast<std::uintptr_t>(limit) - 8;
    std::uint32_t mask = maskOut;
    int sum = sumOut;
    std::intptr_t i = first; // pointer-wide: it indexes each step
    // Loads of whole words: while eight bytes lie before the limit, the
    // window is topped up to 56 bits or more after each code without a
    // branch on its count (bits loaded twice are the same bits); near the
    // limit, four bytes at a time with zeros past it, as the reader does.
    // On entry the reader holds 32 bits or more, enough for any code.
    auto refill = [&] {
        std::uint32_t w = 0;
        if (next < limit) {
            std::memcpy(&w, next, 4);
            w = __builtin_bswap32(w);
        }
        window |= std::uint64_t(w) << (32 - count);
        count += 32;
        next += 4;
    };
    auto topUp = [&] {
        if (reinterpret_cast<std::uintptr_t>(next) <= lastWord) [[likely]] {
            std::uint64_t w;
            std::memcpy(&w, next, 8);
            window |= __builtin_bswap64(w) >> count;
            // The whole bytes that came in: (63 - count) / 8 for a count of
            // 0 to 63.
            next += 7 - (count >> 3);
            count |= 56;
        } else if (count < 32) {
            refill();
        }
    };
    // Within one code: the window holds 56 bits, more than any code takes.
    auto consume = [&](int n) {
        window <<= n;
        count -= n;
    };
    auto get = [&](int n) {
        const int v = static_cast<int>(window >> (64 - n));
        consume(n);
        return v;
    };
    bool good = true;
    // One code and its coefficient; false at the end of the block. The
    // top-up lies on the path from one code to the next, so it follows
    // every second code only; after the first the window still holds the
    // 32 bits a code may take (else it is refilled, a branch not taken
    // away from the limit but for MPEG-1's longest escapes).
    auto code = [&](auto full) {
        // Codes not starting with six zeros: the top 8 bits; else the 10 after them.
        const std::uint64_t top = window >> 56;
        const CoefficientEntry& e = top >= 4 ? vlc.shortCodes[top] : vlc.longCodes[(window >> 48) & 0x3FF];
        // The quantity the weight multiplies: the level for intra blocks,
        // 2 level + 1 for the others; sign 0 or -1.
        int factor, sign;
        if (e.runPlusOne) [[likely]] {
            // The sign is the code's last bit: at the top after all but it.
            sign = static_cast<int>(static_cast<std::int64_t>(window << e.signPlace) >> 63);
            consume(e.taken);
            i += e.runPlusOne;
            factor = Intra ? e.twoLevelPlusOne >> 1 : e.twoLevelPlusOne;
        } else {
            if (e.signPlace != kCodeEscape) {
                if (e.signPlace == kCodeEob) consume(e.taken);
                good = e.signPlace == kCodeEob;
                return false;
            }
            consume(6);
            i += get(6) + 1;
            int level;
            if (Mpeg2) {
                level = get(12);
                if (level >= 2048) level -= 4096; // not a DVD number: a 12-bit escape level
            } else {
                level = get(8);
                if (level == 0)
                    level = get(8);
                else if (level == 128)
                    level = get(8) - 256;
                else if (level > 128)
                    level -= 256;
            }
            sign = level < 0 ? -1 : 0;
            const int magnitude = level < 0 ? -level : level;
            factor = Intra ? magnitude : 2 * magnitude + 1;
        }
        if (i > 63) {
            good = false;
            return false;
        }
        // Entries hold the weight already multiplied by the quantiser.
        const ScaledWeight& entry = scaled[i];
        int v = (factor * entry.weight) >> (Intra ? 4 : 5);
        if (!Mpeg2 && v) v = (v - 1) | 1;
        // Sign and the coefficient range in one: with t = min(v + sign, 2047),
        // t ^ sign is v or -v held to 2047 or -2048 (-(t + 1) = ~t).
        const int t = v + sign;
        v = (t < 2047 ? t : 2047) ^ sign;
        block[entry.position] = static_cast<std::int16_t>(v * 8);
        mask |= entry.maskBit;
        sum += v;
        if (full)
            topUp();
        else if (count < 32) // near the limit only
            refill();
        return true;
    };
    while (code(std::false_type()) && code(std::true_type())) {
    }
    if (count < 32) refill(); // the reader's own measure
    r_.window = window;
    r_.count = static_cast<int>(count);
    r_.next = next;
    maskOut = mask;
    sumOut = sum;
    return good;
}

const ScaledWeight* SliceDecoder::Scaled(int weights)
{
    if (scaledQuantiser_[weights] != quantiser) {
        const std::uint32_t* weighted = c_.weightedScan[weights];
        for (int k = 0; k < 64; ++k) {
            // The position's row, left or right half.
            const unsigned position = weighted[k] & 0x3F;
            scaled_[weights][k] = {static_cast<std::int32_t>(weighted[k] >> 16) * quantiser,
                                   static_cast<std::uint16_t>(position),
                                   static_cast<std::uint16_t>(1u << (position >> 2))};
        }
        scaledQuantiser_[weights] = quantiser;
    }
    return scaled_[weights];
}

template <bool Intra, bool Mpeg2>
[[gnu::always_inline]] inline bool SliceDecoder::DecodeBlock(int index, const ScaledWeight* scaled, const CoefficientTable& vlc)
{
    std::int16_t* block = blocks[index];
    std::uint32_t mask = 0;
    int sum = 0;
    int i;
    if (Intra) {
        const int cc = index < 4 ? 0 : index - 3;
        const VlcEntry e = cc == 0 ? t_.dcSizeLuma[Peek(9)] : t_.dcSizeChroma[Peek(10)];
        if (!e.length) return false;
        Skip(e.length);
        int diff = 0;
        if (e.value) {
            const int bits = static_cast<int>(Get(e.value));
            diff = (bits >> (e.value - 1)) ? bits : bits - (1 << e.value) + 1;
        }
        dcPredictor_[cc] += (diff * 64) >> c_.intraDcPrecision;
        int dc = dcPredictor_[cc] / 8;
        if (dc < -2048) dc = -2048; // not a DVD number: the coefficient range
        if (dc > 2047) dc = 2047;
        block[0] = static_cast<std::int16_t>(dc * 8);
        sum = dc;
        mask = 1;
        i = 0;
    } else {
        i = -1;
        if (Peek(1)) {
            Skip(1);
            const int level = Get(1) ? -1 : 1;
            i = 0;
            // The scaled entry holds weight x quantiser.
            int v = (3 * scaled[0].weight) >> 5;
            if (!Mpeg2 && v) v = (v - 1) | 1;
            v = level < 0 ? -v : v;
            if (v > 2047) v = 2047;
            if (v < -2048) v = -2048; // not a DVD number: the coefficient range
            block[scaled[0].position] = static_cast<std::int16_t>(v * 8);
            mask |= scaled[0].maskBit;
            sum += v;
        }
    }
    if (!AcCoefficients<Intra, Mpeg2>(block, vlc, scaled, i, mask, sum)) return false;
    if (Mpeg2 && !(sum & 1)) {
        block[63] ^= 8; // the lowest bit of the coefficient, stored times 8
        mask |= 0x8000;
    }
    masks[index] = mask;
    return true;
}

template <bool Mpeg2>
bool SliceDecoder::IntraBlocks()
{
    const CoefficientTable& vlc = t_.coefficients[(Mpeg2 && c_.intraVlcFormat) ? 1 : 0];
    const ScaledWeight* luma = Scaled(0);
    const ScaledWeight* chroma = Scaled(1);
    for (int b = 0; b < 6; ++b)
        if (!DecodeBlock<true, Mpeg2>(b, b < 4 ? luma : chroma, vlc)) return false;
    return true;
}

template <bool Mpeg2>
bool SliceDecoder::InterBlocks(int pattern)
{
    const CoefficientTable& vlc = t_.coefficients[0];
    const ScaledWeight* luma = (pattern & 0x3C) ? Scaled(2) : nullptr;
    const ScaledWeight* chroma = (pattern & 0x3) ? Scaled(3) : nullptr;
    for (int b = 0; b < 6; ++b)
        if (pattern & (32 >> b))
            if (!DecodeBlock<false, Mpeg2>(b, b < 4 ? luma : chroma, vlc)) return false;
    return true;
}

bool SliceDecoder::DecodeIntraBlocks()
{
    return c_.mpeg2 ? IntraBlocks<true>() : IntraBlocks<false>();
}

bool SliceDecoder::DecodeInterBlocks(int pattern)
{
    return c_.mpeg2 ? InterBlocks<true>(pattern) : InterBlocks<false>(pattern);
}

int SliceDecoder::DecodeSliceMacroblocks(int q, int previousAddress)
{
    quantiser = q;
    c_.errorFlag = false;
    std::memset(pmv_, 0, sizeof pmv_);
    ResetDc();
    const bool frame = c_.pictureStructure == 3;
    const int type = c_.pictureCodingType;
    int address = previousAddress;
    int lastDecoded = -1;
    bool first = true;
    bool previousIntra = false;
    int previousFlags = 0;
    for (;;) {
        int increment = 0;
        for (;;) {
            if (AtEnd()) return lastDecoded;
            const std::uint32_t bits = Peek(11);
            if (bits >= 0x400) {
                Skip(1);
                increment += 1;
                break;
            }
            const VlcEntry e = t_.addressIncrement[bits];
            if (e.length == 0 || e.value == 35) {
                Skip(11);
                continue;
            }
            Skip(e.length);
            increment += e.value == 34 ? 33 : e.value;
            if (e.value != 34) break;
        }
        address += increment;
        if (address >= c_.macroblocksToDecode || address < 0) return lastDecoded;
        const int skipped = first ? 0 : increment - 1;
        first = false;
        int skipVectors[2][2] = {{pmv_[0][0][0], pmv_[0][0][1]}, {pmv_[0][1][0], pmv_[0][1][1]}};
        if (skipped && type == 2) std::memset(pmv_, 0, sizeof pmv_);
        if (skipped) previousIntra = false;

        const VlcEntry te = t_.macroblockType[type][Peek(6)];
        if (!te.length) return lastDecoded;
        Skip(te.length);
        const int flags = te.value;
        int motionType = frame ? kMotionFrame : kMotionField;
        if ((flags & (kMbForward | kMbBackward)) && c_.mpeg2 && !c_.framePredFrameDct) {
            const int code = static_cast<int>(Get(2));
            motionType = frame ? kFrameMotionTypes[code] : kFieldMotionTypes[code];
            if (!motionType) return lastDecoded;
        }
        bool fieldDct = false;
        if (frame && !c_.framePredFrameDct && (flags & (kMbIntra | kMbPattern))) fieldDct = Get(1) != 0;
        if (flags & kMbQuant) quantiser = t_.quantiserScale[c_.qScaleType][Get(5)];
        const int x = c_.positionX[address], y = c_.positionY[address];

        if (flags & kMbIntra) {
            if (c_.concealmentMotionVectors && c_.mpeg2) {
                DecodeMotionVectors(0, frame ? kMotionFrame : kMotionField);
                if (!Get(1)) c_.errorFlag = true;
            } else {
                std::memset(pmv_, 0, sizeof pmv_);
            }
            if (!previousIntra) ResetDc();
            if (!DecodeIntraBlocks() || c_.errorFlag) {
                c_.errorFlag = true;
                std::memset(blocks, 0, sizeof blocks);
                return lastDecoded;
            }
            for (int a = address - skipped; a < address; ++a) PredictSkipped(a, previousFlags, skipVectors);
            if (c_.banded) c_.BandRow(y >> 4, reached);
            c_.destination().PutIntra(blocks[0], x, y, fieldDct, masks);
            previousIntra = true;
        } else {
            if (flags & kMbForward) DecodeMotionVectors(0, motionType);
            if (flags & kMbBackward) DecodeMotionVectors(1, motionType);
            int predictFlags = flags;
            if (type == 2 && !(flags & kMbForward)) {
                std::memset(pmv_, 0, sizeof pmv_);
                std::memset(mv_, 0, sizeof mv_);
                motionType = frame ? kMotionFrame : kMotionField;
                fieldSelect_[0][0] = c_.bottomField ? 1 : 0;
                predictFlags |= kMbForward;
            }
            int pattern = 0;
            if (flags & kMbPattern) {
                const VlcEntry pe = t_.codedBlockPattern[Peek(9)];
                if (!pe.length) c_.errorFlag = true;
                Skip(pe.length ? pe.length : 9);
                pattern = pe.value;
            }
            if (c_.errorFlag || !DecodeInterBlocks(pattern)) {
                c_.errorFlag = true;
                std::memset(blocks, 0, sizeof blocks);
                return lastDecoded;
            }
            for (int a = address - skipped; a < address; ++a) PredictSkipped(a, previousFlags, skipVectors);
            if (c_.banded) c_.BandRow(y >> 4, reached);
            if (PredictStraight(predictFlags, motionType, x, y)) {
                if (pattern) c_.destination().AddResidual(blocks[0], x, y, fieldDct, pattern, masks);
            } else {
                FormPrediction(predictFlags, motionType, x, y);
                c_.destination().AddInter(prediction_[0], blocks[0], x, y, fieldDct, pattern, masks);
            }
            previousIntra = false;
        }
        reached[static_cast<std::size_t>(address)] = 1;
        lastDecoded = address;
        previousFlags = flags;
        if (Peek(23) == 0) return lastDecoded;
    }
}

} // namespace Nodratn2
