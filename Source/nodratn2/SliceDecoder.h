#pragma once
// The macroblock layer: the fast slice reader, the macroblock loop and the
// coefficient decoding of one picture's slices.
#include "DecoderCore.h"
#include "Tables.h"

#include <cstring>

namespace Nodratn2 {

// A scan position's weight times the quantiser, its place in the stored
// layout and that place's occupancy bit: each read by its own load.
struct ScaledWeight {
    std::int32_t weight;
    std::uint16_t position;
    std::uint16_t maskBit;
};

class SliceDecoder {
public:
    explicit SliceDecoder(DecoderContext& context);

    void Attach(std::uint8_t* position, std::uint32_t bitOffset, std::uint8_t* end);
    void Detach(std::uint8_t*& position, std::uint32_t& bitOffset) const;

    // Every slice of the picture; answers the highest macroblock address
    // decoded (-1 for none) and leaves the reader on the following start
    // code (nextCode -1 when the data ended first).
    int DecodeSlices(int& nextCode);
    int DecodeSliceMacroblocks(int quantiser, int previousAddress);

    // Reader operations.
    std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(r_.window >> (64 - n)); }
    void Skip(int n)
    {
        r_.window <<= n;
        r_.count -= n;
        if (r_.count < 32) Refill();
    }
    std::uint32_t Get(int n)
    {
        const std::uint32_t v = Peek(n);
        Skip(n);
        return v;
    }
    int NextStartCode();
    bool AtEnd() const { return BitPosition() >= endBits_; }
    std::int64_t BitPosition() const { return (r_.next - r_.base) * 8 - r_.count; }

    // Blocks (public for the tests): six coefficient blocks and their masks.
    alignas(16) std::int16_t blocks[6][64] = {};
    std::uint32_t masks[6] = {};
    bool DecodeIntraBlocks();
    bool DecodeInterBlocks(int pattern);
    void ResetDc() { dcPredictor_[0] = dcPredictor_[1] = dcPredictor_[2] = 8192; }
    int quantiser = 0;

private:
    void Refill()
    {
        std::uint32_t w = 0;
        if (r_.next < r_.limit) {
            std::memcpy(&w, r_.next, 4);
            w = __builtin_bswap32(w);
        }
        r_.window |= std::uint64_t(w) << (32 - r_.count);
        r_.count += 32;
        r_.next += 4;
    }
    // The scan-and-weight table of a weight set at the present quantiser.
    const ScaledWeight* Scaled(int weights);
    template <bool Intra, bool Mpeg2>
    bool DecodeBlock(int index, const ScaledWeight* scaled, const CoefficientTable& vlc);
    template <bool Mpeg2>
    bool IntraBlocks();
    template <bool Mpeg2>
    bool InterBlocks(int pattern);
    template <bool Intra, bool Mpeg2>
    bool AcCoefficients(std::int16_t* block, const CoefficientTable& vlc, const ScaledWeight* scaled, int first,
                        std::uint32_t& mask, int& sum);
    int MotionComponent(int rSize, int prediction);
    int DualPrimeDelta();
    bool DecodeMotionVectors(int s, int motionType);
    void FormPrediction(int flags, int motionType, int x, int y);
    bool PredictStraight(int flags, int motionType, int x, int y);
    void PredictDirection(std::uint8_t* buffer, int s, int motionType, int x, int y);
    void AverageBuffers(std::uint8_t* first, const std::uint8_t* second);
    void PredictSkipped(int address, int flags, const int (*vectors)[2]);

    DecoderContext& c_;
    const Tables& t_;
    SliceReader r_;
    std::int64_t endBits_ = 0;
    int dcPredictor_[3] = {8192, 8192, 8192};
    // Predictors [r][s][t] and the vectors of the current macroblock.
    int pmv_[2][2][2] = {};
    int mv_[2][2][2] = {};
    int fieldSelect_[2][2] = {};
    int dmv_[2] = {};
    alignas(16) std::uint8_t prediction_[2][384];
    // The scan-and-weight tables with the weights multiplied by the
    // quantiser they were made for.
    ScaledWeight scaled_[4][64];
    int scaledQuantiser_[4] = {-1, -1, -1, -1};

public:
    std::vector<std::uint8_t> reached;
};

} // namespace Nodratn2
