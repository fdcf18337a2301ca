#pragma once
// The luma post pass run before a picture is converted: deblocking across
// the 8x8 block edges, the temporal recursive filter against the previous
// output, and a clamp to 16..240. The result lives in the post store, which
// is also the previous picture of the next pass.
#include <cstdint>

namespace Nodratn2 {

struct DecodeRecord;
struct StreamPostOverride;
class FrameStore;

// The settings the pass runs with for one picture.
struct PostSettings {
    int postOn = 0;
    int deInterlace = 0;
    int verticalDeblock = 0;   // filters the horizontal edges
    int horizontalDeblock = 0; // filters the vertical edges
    int temporalIir = 0;
    int iirMode = 1;
    int dbMode = 3;
    int division = 24;
    int threshold = 0;
    bool operator==(const PostSettings&) const = default;
};

// The settings in force: the record's, or the stream's record when one is
// active. previousThreshold is kept in weak mode, which does not use it.
PostSettings PostSettingsInForce(const DecodeRecord& record, const StreamPostOverride& stream, bool mpeg2,
                                 int previousThreshold);

// One line p[0..9] across an edge between p[4] and p[5]; p[0] and p[9] are
// only read.
void FilterEdgeLine(int* p, int dbMode, int division, int threshold);

// The temporal filter's correction for current x and previous p.
int TemporalValue(int x, int previous, int iirMode);

// The whole pass over a luma plane of width x height (width is the stride)
// into out, which holds the previous output on entry.
// wideVectors false keeps to the 128-bit path, as on processors without
// AVX2 (the bytes are the same either way).
void PostPass(const std::uint8_t* luma, int width, int height, std::uint8_t* out, const PostSettings& settings,
              bool wideVectors = true);

// The pass with its post store: sizes the store (copying the current luma
// at a size change, so the temporal filter starts from it) and runs.
class PostFilter {
public:
    // Returns the luma plane the conversion should take.
    const std::uint8_t* Run(const FrameStore& picture, FrameStore& postStore, const PostSettings& settings);

private:
    PostSettings applied_{};
    bool adopted_ = false;
};

} // namespace Nodratn2
