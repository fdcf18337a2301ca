/*
 * Smooths block edges and frame-to-frame noise in a picture's luma plane. PostSettingsInForce
 * settles the settings from the stream's override or the record, and PostFilter::Run passes them
 * to PostPass with the post store. PostPass filters the edges of the 8-pixel grid in a private
 * copy, then blends the copy with what the store holds from the picture before and overwrites it.
 * The store is therefore both result and history, so the order of pictures matters. Scalar and
 * vector code share one plane, split by its size, and must give the same values.
 */
#include "PostFilter.h"

#include "DecoderCore.h"
#include "PostLanes.h"
#include "Transpose.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Nodratn2 {

// The edge passes in 256-bit lanes: the rows (vertical edges) or columns
// (horizontal edges) from 0 they did; the rest are left to the 128-bit ones.
int VerticalEdgesAvx2(std::uint8_t* plane, int width, int height, const EdgeSettings& k);
int HorizontalEdgesAvx2(std::uint8_t* plane, int width, int height, const EdgeSettings& k);

namespace {

// The AVX2 passes would fault on a processor without those instructions, so PostPass asks this
// before calling them.
const bool kAvx2 = __builtin_cpu_supports("avx2");

// Corrections for differences of -12 to 12, with 0 at index 12. Each row must stay odd-symmetric,
// because TemporalKernel is built from the right half alone and restores the sign afterwards. The
// rows end in 0, so large differences, which are more likely motion than noise, pass unchanged.
constexpr int kCoring[3][25] = {
    {0, 0, 0, -1, -1, -1, -2, -2, -2, -1, -1, -1, 0, 1, 1, 1, 2, 2, 2, 1, 1, 1, 0, 0, 0},
    {0, 0, 0, -1, -2, -2, -2, -2, -2, -2, -2, -1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 1, 0, 0, 0},
    {0, -1, -2, -2, -2, -3, -3, -3, -2, -2, -2, -1, 0, 1, 2, 2, 2, 3, 3, 3, 2, 2, 2, 1, 0},
};

int Clamp(int v, int lo, int hi) { return std::min(hi, std::max(lo, v)); }

} // namespace

// An active stream override replaces the record's settings as a whole; the two are not mixed. The
// caller passes in the threshold of its last call as previousThreshold.
PostSettings PostSettingsInForce(const DecodeRecord& record, const StreamPostOverride& stream, bool mpeg2,
                                 int previousThreshold)
{
    PostSettings s;
    if (stream.active) {
        s.postOn = stream.postOn;
        s.deInterlace = stream.deInterlace;
        s.temporalIir = stream.iirOn;
        s.iirMode = stream.iirOn ? stream.iirMode : 1;
        s.horizontalDeblock = stream.deblock1;
        s.verticalDeblock = stream.deblock2;
        const bool deblock = stream.deblock1 || stream.deblock2;
        s.dbMode = deblock ? stream.deblockMode : 1;
        s.division = deblock ? stream.division : 0;
        // Only modes 1 and 2 read a threshold in FilterEdgeLine, so it is 0 for the others.
        s.threshold = deblock && (stream.deblockMode == 1 || stream.deblockMode == 2) ? stream.threshold : 0;
        return s;
    }
    s.postOn = mpeg2 ? record.mpegPostSwitch2 : record.mpegPostSwitch;
    s.deInterlace = record.deInterlace;
    s.verticalDeblock = record.verticalDeblock;
    s.horizontalDeblock = record.horizontalDeblock;
    s.temporalIir = record.temporalIir;
    s.iirMode = record.iirMode;
    s.dbMode = record.dbMode;
    switch (record.dbMode) {
    case 1:
        s.division = record.strongDiv;
        s.threshold = record.edgeThr;
        break;
    case 2:
        s.division = record.mediumDiv;
        s.threshold = record.corrThr;
        break;
    default:
        s.division = record.weakDiv;
        // FilterEdgeLine reads no threshold outside modes 1 and 2, so carrying the old one over
        // does not alter pixels.
        s.threshold = previousThreshold;
        break;
    }
    return s;
}

// Filters ten pixels across an edge lying between p[4] and p[5]. p[0] and p[9] are read but not
// changed. In mode 3 with division 20, five pixels of 100 followed by five of 108 give e = 8, t =
// 0 and a = 2, so the middle becomes 101, 102, 106, 107.
void FilterEdgeLine(int* p, int dbMode, int division, int threshold)
{
    int g[9];
    for (int i = 0; i < 9; ++i) g[i] = std::abs(p[i + 1] - p[i]);
    const int e = g[4];
    const int others = g[0] + g[1] + g[2] + g[3] + g[5] + g[6] + g[7] + g[8];
    // The step at the edge must be no smaller than its neighbours, above the rounded mean of the
    // other eight, and below division. Larger steps are taken for picture detail, and a division
    // of 0 turns the filter off.
    if (e < g[3] || e < g[5] || e <= ((others + 4) >> 3) || e >= division) return;
    // This equals half the size of the summed steps on either side of the edge. The test above
    // holds both to e at most, so t cannot exceed e and e - t is not negative.
    const int t = std::abs((p[4] + p[6]) - (p[3] + p[5])) >> 1;
    int a;
    if (dbMode == 1) {
        if (g[2] > threshold && g[3] > threshold && g[4] > threshold && g[5] > threshold && g[6] > threshold) {
            int q[4];
            // The results go to q first so that each pixel is smoothed from unfiltered neighbours.
            for (int i = 3; i <= 6; ++i) q[i - 3] = p[i] + ((p[i - 1] + p[i + 1] - 2 * p[i] + 2) >> 2);
            for (int i = 3; i <= 6; ++i) p[i] = Clamp(q[i - 3], 0, 255);
            return;
        }
        a = (e - t + 1) >> 1;
    } else if (dbMode == 2) {
        a = e < threshold ? (2 * (e + t) + 2) >> 2 : (e + t + 2) >> 2;
    } else {
        a = (e + t + 2) >> 2;
    }
    // Moves the two sides towards each other, with the shift halving at each pixel away from the
    // edge.
    const int s = p[5] >= p[4] ? a : -a;
    p[4] += s;
    p[5] -= s;
    p[3] += s >> 1;
    p[6] -= s >> 1;
    p[2] += s >> 2;
    p[7] -= s >> 2;
    p[1] += s >> 3;
    p[8] -= s >> 3;
    for (int i = 1; i <= 8; ++i) p[i] = Clamp(p[i], 0, 255);
}

// Moves x towards the previous output. Above mode 2 it goes about 15/16 of the way: x = 100 and
// previous = 120 give 100 + (308 >> 4) = 119. In mode 0 a difference of 5 reads index 17 and adds
// 2. The mode must not be negative, which PostPass checks.
int TemporalValue(int x, int previous, int iirMode)
{
    const int d = previous - x;
    if (iirMode > 2) return x + ((15 * Clamp(d, -120, 120) + 8) >> 4);
    return x + kCoring[iirMode][Clamp(d, -12, 12) + 12];
}

namespace {

void ScalarEdge(std::uint8_t* at, std::ptrdiff_t step, const PostSettings& s)
{
    int line[10];
    for (int i = 0; i < 10; ++i) line[i] = at[(i - 5) * step];
    FilterEdgeLine(line, s.dbMode, s.division, s.threshold);
    for (int i = 1; i < 9; ++i) at[(i - 5) * step] = static_cast<std::uint8_t>(line[i]);
}

// Vertical edges (x = 8, 16, ...) of every row, eight rows at a time: the
// strip is turned into one vector per column (a lane per row), the edges
// filtered left to right so each sees the one before it, and turned back.
void VerticalEdges(std::uint8_t* plane, int width, int height, const PostSettings& s, const EdgeSettings& k, int y)
{
    const __m128i zero = _mm_setzero_si128();
    // operator new aligns to 16 bytes here, as the vectors need.
    std::vector<std::int16_t> store(static_cast<std::size_t>(width / 8 + 1) * 64);
    // Entry x holds pixel column x of the strip. For a width divisible by 8 the store has room for
    // width + 8 vectors.
    __m128i* columns = reinterpret_cast<__m128i*>(store.data());
    // Other widths do not divide into 8x8 tiles and go wholly to the scalar loop below. y starts
    // after the rows the AVX2 pass has done, so no row is filtered twice.
    for (; width % 8 == 0 && y + 8 <= height; y += 8) {
        std::uint8_t* strip = plane + static_cast<std::ptrdiff_t>(y) * width;
        for (int x = 0; x < width; x += 8) {
            __m128i* c = &columns[static_cast<std::size_t>(x)];
            for (int r = 0; r < 8; ++r)
                c[r] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(strip + r * width + x)), zero);
            Transpose8x8(c);
        }
        // The edge at x uses columns x - 5 to x + 4, hence the bound. The edge at 8 takes columns
        // 3 to 12.
        for (int x = 8; x + 4 < width; x += 8) FilterEdgeLanes(&columns[static_cast<std::size_t>(x - 5)], k);
        for (int x = 0; x < width; x += 8) {
            __m128i c[8];
            for (int r = 0; r < 8; ++r) c[r] = columns[static_cast<std::size_t>(x + r)];
            Transpose8x8(c);
            for (int r = 0; r < 8; ++r)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(strip + r * width + x), _mm_packus_epi16(c[r], c[r]));
        }
    }
    for (; y < height; ++y)
        for (int x = 8; x + 4 < width; x += 8) ScalarEdge(plane + static_cast<std::ptrdiff_t>(y) * width + x, 1, s);
}

// Horizontal edges (y = 8, 16, ...) of every column, sixteen columns at a time.
void HorizontalEdges(std::uint8_t* plane, int width, int height, const PostSettings& s, const EdgeSettings& k,
                     int firstColumn)
{
    const __m128i zero = _mm_setzero_si128();
    // Edges go from top to bottom because each reads row y - 5, the last one changed by the edge
    // above. The bound keeps row y + 4 inside the plane.
    for (int y = 8; y + 4 < height; y += 8) {
        std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * width;
        int x = firstColumn;
        for (; x + 16 <= width; x += 16) {
            __m128i lo[10], hi[10];
            for (int i = 0; i < 10; ++i) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (i - 5) * width + x));
                lo[i] = _mm_unpacklo_epi8(v, zero);
                hi[i] = _mm_unpackhi_epi8(v, zero);
            }
            FilterEdgeLanes(lo, k);
            FilterEdgeLanes(hi, k);
            for (int i = 1; i < 9; ++i)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + (i - 5) * width + x), _mm_packus_epi16(lo[i], hi[i]));
        }
        // Takes the columns short of a full sixteen: with width 40 and firstColumn 0, these are 32
        // to 39.
        for (; x < width; ++x) ScalarEdge(row + x, width, s);
    }
}

// The signed steps of a coring table: the correction for |d| is the sum of
// the steps at 1..|d|.
struct CoringSteps {
    std::int16_t at[12];
};
// The first table gives steps of 1 at 1 and 4, and of -1 at 7 and 10. For |d| = 5 the sum is 2, as
// in the table.
constexpr CoringSteps StepsOf(const int* table)
{
    CoringSteps c{};
    for (int k = 1; k <= 12; ++k) c.at[k - 1] = static_cast<std::int16_t>(table[12 + k] - table[11 + k]);
    return c;
}
constexpr CoringSteps kSteps[3] = {StepsOf(kCoring[0]), StepsOf(kCoring[1]), StepsOf(kCoring[2])};

// The temporal filter of one mode as vectors: for the coring tables the
// nonzero steps with the magnitudes from which they count.
struct TemporalKernel {
    int mode = 0, count = 0;
    __m128i above[12], step[12];
    explicit TemporalKernel(int iirMode) : mode(iirMode)
    {
        if (mode > 2) return;
        for (int k = 1; k <= 12; ++k)
            if (kSteps[mode].at[k - 1]) {
                // The comparison in operator() is strictly greater, so k - 1 makes the step count
                // from |d| = k.
                above[count] = _mm_set1_epi16(static_cast<std::int16_t>(k - 1));
                step[count++] = _mm_set1_epi16(kSteps[mode].at[k - 1]);
            }
    }
    __m128i operator()(__m128i x, __m128i previous) const
    {
        const __m128i d = _mm_sub_epi16(previous, x);
        if (mode > 2) {
            const __m128i c = _mm_min_epi16(_mm_max_epi16(d, _mm_set1_epi16(-120)), _mm_set1_epi16(120));
            return _mm_add_epi16(
                x, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(c, _mm_set1_epi16(15)), _mm_set1_epi16(8)), 4));
        }
        const __m128i magnitude = _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
        __m128i sum = _mm_setzero_si128();
        for (int k = 0; k < count; ++k)
            sum = _mm_add_epi16(sum, _mm_and_si128(_mm_cmpgt_epi16(magnitude, above[k]), step[k]));
        // The mask is all ones where d is negative, and the xor and subtraction then negate the
        // sum in those lanes.
        const __m128i negative = _mm_cmplt_epi16(d, _mm_setzero_si128());
        return _mm_add_epi16(x, _mm_sub_epi16(_mm_xor_si128(sum, negative), negative));
    }
};

// Pixel steps are at most 255, so saturating a setting leaves its comparisons unchanged, while a
// plain cast could wrap and flip them.
std::int16_t Saturate16(int v) { return static_cast<std::int16_t>(Clamp(v, -32768, 32767)); }

} // namespace

// With the temporal filter on, out must hold the previous result on entry, since each value is
// read there before being replaced. Both plane and out are width * height bytes without gaps.
void PostPass(const std::uint8_t* luma, int width, int height, std::uint8_t* out, const PostSettings& settings,
              bool wideVectors)
{
    const bool wide = wideVectors && kAvx2;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The edge passes work in place, so they get a copy and the caller's luma stays untouched.
    std::vector<std::uint8_t> plane(luma, luma + size);
    const bool edges = settings.dbMode >= 1 && settings.dbMode <= 3;
    const EdgeSettings k{settings.dbMode, Saturate16(settings.division), Saturate16(settings.threshold)};
    if (edges && settings.horizontalDeblock)
        VerticalEdges(plane.data(), width, height, settings, k,
                      wide ? VerticalEdgesAvx2(plane.data(), width, height, k) : 0);
    if (edges && settings.verticalDeblock)
        HorizontalEdges(plane.data(), width, height, settings, k,
                        wide ? HorizontalEdgesAvx2(plane.data(), width, height, k) : 0);
    const bool temporal = settings.temporalIir && settings.iirMode >= 0;
    const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(16), high = _mm_set1_epi16(240);
    // Without the temporal filter the mode may be negative, so 0 stands in to keep the table index
    // valid.
    const TemporalKernel filter(temporal ? settings.iirMode : 0);
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&plane[i]));
        __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        if (temporal) {
            const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
            lo = filter(lo, _mm_unpacklo_epi8(prev, zero));
            hi = filter(hi, _mm_unpackhi_epi8(prev, zero));
        }
        // The limit of 16 to 240 applies even when both the edge and temporal filters are off.
        lo = _mm_min_epi16(_mm_max_epi16(lo, low), high);
        hi = _mm_min_epi16(_mm_max_epi16(hi, low), high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    for (; i < size; ++i) {
        const int v = temporal ? TemporalValue(plane[i], out[i], settings.iirMode) : plane[i];
        out[i] = static_cast<std::uint8_t>(Clamp(v, 16, 240));
    }
}

// Returns the filtered plane, or the picture's own luma if the store cannot be allocated. Either
// way the rows are lumaStride apart.
const std::uint8_t* PostFilter::Run(const FrameStore& picture, FrameStore& postStore, const PostSettings& settings)
{
    if (postStore.lumaStride != picture.lumaStride || postStore.lumaRows != picture.lumaRows || !postStore.y) {
        if (postStore.Allocate(picture.lumaStride, picture.lumaRows) == 0) return picture.y;
        // A new store has no history, so it is seeded with the current picture; otherwise the
        // temporal filter would blend with unrelated bytes.
        std::memcpy(postStore.y, picture.y,
                    static_cast<std::size_t>(picture.lumaStride) * static_cast<std::size_t>(picture.lumaRows));
    }
    if (!adopted_ || !(applied_ == settings)) {
        applied_ = settings;
        adopted_ = true;
    }
    // The stride is passed as the width, so padding columns are filtered too and the rows stay
    // contiguous as PostPass expects.
    PostPass(picture.y, picture.lumaStride, picture.lumaRows, postStore.y, applied_);
    return postStore.y;
}

} // namespace Nodratn2
