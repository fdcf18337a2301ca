#pragma once
// A small MPEG-1/2 video writer for the tests: the syntax corners an encoder
// rarely produces (field pictures, 16x8 prediction, escapes, stuffing,
// slice position extensions), with pictures made of flat intra blocks and
// residual-free predictions, so a correct decoder's output is exact.
#include <cstdint>
#include <vector>

namespace Nodratn2Test {

class BitWriter {
public:
    void Put(std::uint32_t value, int bits);
    void Align();
    void StartCode(std::uint8_t value);
    std::vector<std::uint8_t>& Bytes()
    {
        Align();
        return bytes_;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint32_t acc_ = 0;
    int n_ = 0;
};

struct SequenceSpec {
    int width = 64, height = 64;
    bool mpeg2 = true;
    bool progressive = true;
    int frameRateCode = 3;
    int aspect = 2;
};

struct PictureSpec {
    int type = 1;             // 1 I, 2 P, 3 B
    int temporalReference = 0;
    int structure = 3;        // 1 top field, 2 bottom field, 3 frame
    int topFieldFirst = 0;
    int fCode = 3;            // all four f_codes
    int intraDcPrecision = 0;
    bool stuffing = false;    // MPEG-1 macroblock stuffing before every increment
    bool escapes = false;     // intra blocks get an AC coefficient through an escape
    int quantiserCode = 8;
    int dropSlice = -1;       // a macroblock row whose slice is left out
    int sliceRows = 1;        // macroblock rows a slice holds (dropSlice: its first row)
    int seed = 1;
    std::vector<std::uint8_t> userData; // a user-data block after the extensions
};

// Predicted macroblocks: every macroblock of a P or B picture uses this
// vector pattern; some are skipped.
class StreamWriter {
public:
    explicit StreamWriter(SequenceSpec s) : seq_(s) {}
    void SequenceHeader();
    void Gop(bool closed = true, bool brokenLink = false);
    void Picture(const PictureSpec& p);
    void SequenceEnd();
    void UserData(const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> Finish() { return w_.Bytes(); }
    BitWriter& Bits() { return w_; }

private:
    void Slice(const PictureSpec& p, int row, int rows, int mbWidth);
    void IntraMacroblock(const PictureSpec& p, int seed);
    void MotionVector(int delta, int fCode);
    void Vector(int s, int r, int value, int component, int fCode);

    SequenceSpec seq_;
    BitWriter w_;
    int dcPred_[3] = {};
    int pmv_[2][2][2] = {};
};

} // namespace Nodratn2Test
