#include "PostFilter.h"

#include "DecoderCore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Nodratn2 {

namespace {

constexpr int kCoring[3][25] = {
    {0, 0, 0, -1, -1, -1, -2, -2, -2, -1, -1, -1, 0, 1, 1, 1, 2, 2, 2, 1, 1, 1, 0, 0, 0},
    {0, 0, 0, -1, -2, -2, -2, -2, -2, -2, -2, -1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 1, 0, 0, 0},
    {0, -1, -2, -2, -2, -3, -3, -3, -2, -2, -2, -1, 0, 1, 2, 2, 2, 3, 3, 3, 2, 2, 2, 1, 0},
};

int Clamp(int v, int lo, int hi) { return std::min(hi, std::max(lo, v)); }

} // namespace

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
        s.threshold = previousThreshold;
        break;
    }
    return s;
}

void FilterEdgeLine(int* p, int dbMode, int division, int threshold)
{
    int g[9];
    for (int i = 0; i < 9; ++i) g[i] = std::abs(p[i + 1] - p[i]);
    const int e = g[4];
    const int others = g[0] + g[1] + g[2] + g[3] + g[5] + g[6] + g[7] + g[8];
    if (e < g[3] || e < g[5] || e <= ((others + 4) >> 3) || e >= division) return;
    const int t = std::abs((p[4] + p[6]) - (p[3] + p[5])) >> 1;
    int a;
    if (dbMode == 1) {
        if (g[2] > threshold && g[3] > threshold && g[4] > threshold && g[5] > threshold && g[6] > threshold) {
            int q[4];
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

int TemporalValue(int x, int previous, int iirMode)
{
    const int d = previous - x;
    if (iirMode > 2) return x + ((15 * Clamp(d, -120, 120) + 8) >> 4);
    return x + kCoring[iirMode][Clamp(d, -12, 12) + 12];
}

void PostPass(const std::uint8_t* luma, int width, int height, std::uint8_t* out, const PostSettings& settings)
{
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<int> plane(luma, luma + size);
    const bool edges = settings.dbMode >= 1 && settings.dbMode <= 3;
    int line[10];
    if (edges && settings.horizontalDeblock) {
        for (int y = 0; y < height; ++y) {
            int* row = &plane[static_cast<std::size_t>(y) * width];
            for (int x = 8; x < width; x += 8) {
                std::copy(row + x - 5, row + x + 5, line);
                FilterEdgeLine(line, settings.dbMode, settings.division, settings.threshold);
                std::copy(line + 1, line + 9, row + x - 4);
            }
        }
    }
    if (edges && settings.verticalDeblock) {
        for (int y = 8; y < height; y += 8)
            for (int x = 0; x < width; ++x) {
                int* column = &plane[static_cast<std::size_t>(y - 5) * width + x];
                for (int i = 0; i < 10; ++i) line[i] = column[i * width];
                FilterEdgeLine(line, settings.dbMode, settings.division, settings.threshold);
                for (int i = 1; i < 9; ++i) column[i * width] = line[i];
            }
    }
    const bool temporal = settings.temporalIir && settings.iirMode >= 0;
    for (std::size_t i = 0; i < size; ++i) {
        const int v = temporal ? TemporalValue(plane[i], out[i], settings.iirMode) : plane[i];
        out[i] = static_cast<std::uint8_t>(Clamp(v, 16, 240));
    }
}

const std::uint8_t* PostFilter::Run(const FrameStore& picture, FrameStore& postStore, const PostSettings& settings)
{
    if (postStore.lumaStride != picture.lumaStride || postStore.lumaRows != picture.lumaRows || !postStore.y) {
        if (postStore.Allocate(picture.lumaStride, picture.lumaRows) == 0) return picture.y;
        std::memcpy(postStore.y, picture.y,
                    static_cast<std::size_t>(picture.lumaStride) * static_cast<std::size_t>(picture.lumaRows));
    }
    if (!adopted_ || !(applied_ == settings)) {
        applied_ = settings;
        adopted_ = true;
    }
    PostPass(picture.y, picture.lumaStride, picture.lumaRows, postStore.y, applied_);
    return postStore.y;
}

} // namespace Nodratn2
