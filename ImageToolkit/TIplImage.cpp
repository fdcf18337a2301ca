/*
 * Lays IplImage headers over the pixels of 8-, 24- and 32-bit pictures and resamples one view into
 * another. The TImage overloads attach two temporary views and call the TIplImage ones; viewOf
 * then narrows each view to its region of interest. Resize and Decimate end in scale, which works
 * across and then down in fixed point, while the rotation and the warps give warp an inverse
 * mapping from destination to source, where sample reads. Pixels are shared, not copied, so they
 * must outlive the view. Row 0 is the first in memory, so y runs upwards in a bottom-up picture.
 */
#include "TIplImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TImage.h"

namespace {

// The part of a view a transform works on: the region of interest, or all.
struct View {
    BYTE* data;
    int stride;
    int channels;
    int x0, y0, x1, y1; // rows count from the bottom, as stored
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    BYTE* at(int x, int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride + x * channels; }
};

// False for a detached image or an empty region, so callers never divide by a zero width or
// height.
bool viewOf(const TIplImage& image, View& v)
{
    const IplImage* h = image.GetHeader();
    if (!h || !h->imageData) return false;
    v.data = h->imageData;
    v.stride = h->widthStep;
    v.channels = h->nChannels;
    v.x0 = 0;
    v.y0 = 0;
    v.x1 = h->width;
    v.y1 = h->height;
    if (h->roi) {
        // The far edges use the offset as given, so a region sticking out is cut and not moved:
        // offset -10 and width 50 leave columns 0 to 39. Bounding them below by x0 and y0 makes a
        // region wholly outside empty.
        v.x0 = std::clamp(h->roi->xOffset, 0, h->width);
        v.y0 = std::clamp(h->roi->yOffset, 0, h->height);
        v.x1 = std::clamp(h->roi->xOffset + h->roi->width, v.x0, h->width);
        v.y1 = std::clamp(h->roi->yOffset + h->roi->height, v.y0, h->height);
    }
    return v.width() > 0 && v.height() > 0;
}

double cubicWeight(double t)
{
    // Keys' kernel with a = -0.5.
    t = std::fabs(t);
    // The weight is 1 at distance 0 and 0 at 1 and 2, so sampling on a pixel returns it unchanged.
    // Halfway between pixels the four weights are -0.0625, 0.5625, 0.5625 and -0.0625, which sum
    // to 1.
    if (t <= 1) return (1.5 * t - 2.5) * t * t + 1;
    if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
    return 0;
}

inline BYTE toByte(double v)
{
    return v <= 0 ? 0 : v >= 255 ? 255 : static_cast<BYTE>(v + 0.5);
}

// Samples the source at (x, y), pixel centres at integers, edges clamped.
void sample(const View& s, double x, double y, int interpolation, BYTE* out)
{
    // Clamping to the region, not the image, repeats its edge pixels and keeps pixels outside the
    // region out of the result.
    auto cx = [&](long i) { return static_cast<int>(std::clamp<long>(i, s.x0, s.x1 - 1)); };
    auto cy = [&](long i) { return static_cast<int>(std::clamp<long>(i, s.y0, s.y1 - 1)); };
    if (interpolation == kIplNearest) {
        std::memcpy(out, s.at(cx(std::lround(std::floor(x + 0.5))), cy(std::lround(std::floor(y + 0.5)))), s.channels);
        return;
    }
    // floor and not a cast, which would round towards zero: -0.3 must give pixel -1 and fraction
    // 0.7.
    long ix = static_cast<long>(std::floor(x)), iy = static_cast<long>(std::floor(y));
    double fx = x - ix, fy = y - iy;
    if (interpolation == kIplCubic) {
        double wx[4], wy[4];
        for (int k = 0; k < 4; ++k) {
            wx[k] = cubicWeight(fx - (k - 1));
            wy[k] = cubicWeight(fy - (k - 1));
        }
        for (int c = 0; c < s.channels; ++c) {
            double sum = 0;
            for (int j = 0; j < 4; ++j) {
                int row = cy(iy + j - 1);
                for (int i = 0; i < 4; ++i) sum += wy[j] * wx[i] * s.at(cx(ix + i - 1), row)[c];
            }
            out[c] = toByte(sum);
        }
        return;
    }
    const BYTE* p00 = s.at(cx(ix), cy(iy));
    const BYTE* p10 = s.at(cx(ix + 1), cy(iy));
    const BYTE* p01 = s.at(cx(ix), cy(iy + 1));
    const BYTE* p11 = s.at(cx(ix + 1), cy(iy + 1));
    for (int c = 0; c < s.channels; ++c) {
        double top = p00[c] * (1 - fx) + p10[c] * fx;
        double bottom = p01[c] * (1 - fx) + p11[c] * fx;
        out[c] = toByte(top * (1 - fy) + bottom * fy);
    }
}

struct Tap {
    int index;
    double weight;
};

// Source taps of every destination index along one axis.
std::vector<std::vector<Tap>> tapsFor(int outN, int inStart, int inN, int interpolation)
{
    std::vector<std::vector<Tap>> taps(outN);
    double scale = static_cast<double>(inN) / outN;
    // Taps are clamped within the region and then shifted, so the stored indices count from the
    // image's own column or row 0.
    auto clampIndex = [&](long i) { return static_cast<int>(std::clamp<long>(i, 0, inN - 1)) + inStart; };
    for (int o = 0; o < outN; ++o) {
        // Pixel centres are matched: reducing 4 pixels to 2 puts the centres at 0.5 and 2.5,
        // between source pixels 0 and 1, and 2 and 3.
        double c = (o + 0.5) * scale - 0.5;
        auto& t = taps[o];
        if (interpolation == kIplNearest) {
            t.push_back({clampIndex(static_cast<long>(std::floor((o + 0.5) * scale))), 1.0});
        } else if (interpolation == kIplSuperSample && scale > 1) {
            // A source pixel counts by its overlap with the destination pixel's span. Reducing 3
            // to 2 makes the first span 0 to 1.5: pixel 0 weighs 1 / 1.5 = 0.667 and pixel 1
            // weighs 0.5 / 1.5 = 0.333.
            double from = o * scale, to = (o + 1) * scale;
            for (long i = static_cast<long>(std::floor(from)); i < to; ++i) {
                double w = std::min<double>(i + 1, to) - std::max<double>(i, from);
                if (w > 0) t.push_back({clampIndex(i), w / scale});
            }
        } else if (interpolation == kIplCubic) {
            long i0 = static_cast<long>(std::floor(c));
            for (int k = -1; k <= 2; ++k) t.push_back({clampIndex(i0 + k), cubicWeight(c - (i0 + k))});
        } else {
            long i0 = static_cast<long>(std::floor(c));
            double f = c - i0;
            t.push_back({clampIndex(i0), 1 - f});
            t.push_back({clampIndex(i0 + 1), f});
        }
    }
    return taps;
}

// Weights in 12-bit fixed point: each destination index's taps, flattened.
struct FixedTaps {
    std::vector<int> start; // first tap of index i; start[n] ends the last
    std::vector<int> index;
    std::vector<int> weight;
};

FixedTaps fixedTaps(int outN, int inStart, int inN, int interpolation)
{
    FixedTaps f;
    for (const auto& taps : tapsFor(outN, inStart, inN, interpolation)) {
        f.start.push_back(static_cast<int>(f.index.size()));
        // Three weights of a third round to 1365 each and total 4095; the last gets the missing 1,
        // so that a flat area keeps its exact value.
        int total = 0;
        for (const Tap& t : taps) {
            f.index.push_back(t.index);
            int w = static_cast<int>(std::lround(t.weight * 4096));
            f.weight.push_back(w);
            total += w;
        }
        // Rounding must not change the sum of the weights.
        if (!taps.empty()) f.weight.back() += 4096 - total;
    }
    f.start.push_back(static_cast<int>(f.index.size()));
    return f;
}

// Resamples in two separable passes. The first finishes in a buffer of its own before the second
// writes the destination, so both views may share pixels.
bool scale(TIplImage& source, TIplImage& dest, int interpolation)
{
    View s, d;
    if (!viewOf(source, s) || !viewOf(dest, d) || s.channels != d.channels || interpolation < 0 || interpolation > 3)
        return false;
    const FixedTaps xt = fixedTaps(d.width(), s.x0, s.width(), interpolation);
    const FixedTaps yt = fixedTaps(d.height(), s.y0, s.height(), interpolation);
    const int ch = s.channels;
    const int dw = d.width();
    // The source rows the destination needs, scaled across, in 12-bit
    // fixed point; then down.
    std::vector<std::int32_t> across(static_cast<std::size_t>(s.height()) * dw * ch, 0);
    // Reducing 1000 rows to 10 with linear interpolation uses at most 20 of them; the others are
    // not scaled and never looked up.
    std::vector<char> needed(s.height(), 0);
    for (int t = 0; t < static_cast<int>(yt.index.size()); ++t) needed[yt.index[t] - s.y0] = 1;
    for (int y = 0; y < s.height(); ++y) {
        if (!needed[y]) continue;
        // Starts at column 0, not s.x0, because the tap indices already include the region's
        // start.
        const BYTE* row = s.at(0, s.y0 + y);
        std::int32_t* out = across.data() + static_cast<std::size_t>(y) * dw * ch;
        for (int x = 0; x < dw; ++x)
            for (int c = 0; c < ch; ++c) {
                std::int32_t sum = 0;
                for (int t = xt.start[x]; t < xt.start[x + 1]; ++t) sum += xt.weight[t] * row[xt.index[t] * ch + c];
                out[x * ch + c] = sum;
            }
    }
    for (int y = 0; y < d.height(); ++y) {
        BYTE* row = d.at(d.x0, d.y0 + y);
        for (int x = 0; x < dw * ch; ++x) {
            // Two 12-bit factors make 24 fraction bits: 255 is 4278190080 here, too large for 32
            // bits signed.
            std::int64_t sum = 0;
            for (int t = yt.start[y]; t < yt.start[y + 1]; ++t)
                sum += static_cast<std::int64_t>(yt.weight[t]) *
                    across[static_cast<std::size_t>(yt.index[t] - s.y0) * dw * ch + x];
            std::int64_t v = (sum + (1 << 23)) >> 24;
            row[x] = static_cast<BYTE>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return true;
}

// Runs an inverse mapping over the destination's region: map takes a
// destination pixel centre and gives the source position in units of the
// source rectangle (0 to 1 across it), or false when outside.
// Destination points the source can reach: only pixels inside are mapped.
struct Reach {
    double x0 = -1e18, y0 = -1e18, x1 = 1e18, y1 = 1e18;
    static Reach Of(const double (*p)[2])
    {
        Reach r{1e18, 1e18, -1e18, -1e18};
        for (int i = 0; i < 4; ++i) {
            const double* q = p[i];
            r.x0 = std::min(r.x0, q[0]);
            r.y0 = std::min(r.y0, q[1]);
            r.x1 = std::max(r.x1, q[0]);
            r.y1 = std::max(r.y1, q[1]);
        }
        return r;
    }
};

// Going backwards from the destination pixels leaves no holes. Pixels whose source position falls
// outside are left as they were. The source is read while the destination is written, so unlike in
// scale the two must not share pixels.
template <typename Map>
bool warp(TIplImage& source, TIplImage& dest, int interpolation, const Reach& reach, Map map)
{
    View s, d;
    if (!viewOf(source, s) || !viewOf(dest, d) || s.channels != d.channels || interpolation < 0 || interpolation > 3)
        return false;
    if (interpolation == kIplSuperSample) interpolation = kIplLinear;
    // Clamps as double, since limits such as 1e18 do not fit an int.
    auto clampTo = [](double v, int lo, int hi) { return static_cast<int>(std::clamp<double>(v, lo, hi)); };
    // One pixel of margin on each side, end exclusive: a reach of 10.2 to 20.5 scans columns 9 to
    // 21.
    const int xs = clampTo(std::floor(reach.x0) - 1, d.x0, d.x1), xe = clampTo(std::ceil(reach.x1) + 1, d.x0, d.x1);
    const int ys = clampTo(std::floor(reach.y0) - 1, d.y0, d.y1), ye = clampTo(std::ceil(reach.y1) + 1, d.y0, d.y1);
    for (int y = ys; y < ye; ++y)
        for (int x = xs; x < xe; ++x) {
            double u, v;
            if (!map(x + 0.5, y + 0.5, u, v)) continue;
            if (u < 0 || u > 1 || v < 0 || v > 1) continue;
            // The -0.5 turns edge coordinates into centre coordinates: in a region 4 wide starting
            // at 0, u = 0.125 gives 0.5 - 0.5 = 0, the centre of pixel 0.
            sample(s, s.x0 + u * s.width() - 0.5, s.y0 + v * s.height() - 0.5, interpolation, d.at(x, y));
        }
    return true;
}

bool invert3(const double m[3][3], double r[3][3])
{
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
        m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) < 1e-12) return false;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

template <typename F>
bool withPictures(TImage& source, TImage& dest, F run)
{
    TIplImage s, d;
    if (!s.Attach(source) || !d.Attach(dest)) return false;
    return run(s, d);
}

} // namespace

TIplImage::TIplImage(TImage& picture)
{
    Attach(picture);
}

TIplImage::TIplImage(const BITMAPINFOHEADER* info, void* pixels)
{
    Attach(info, pixels);
}

TIplImage::~TIplImage()
{
    Release();
}

bool TIplImage::Attach(TImage& picture)
{
    Release();
    if (!picture.IsValid()) return false;
    BYTE* bits = picture.GetBits();
    return Attach(&picture.GetDIBSection()->dsBmih, bits);
}

bool TIplImage::Attach(const BITMAPINFOHEADER* info, void* pixels)
{
    // Released first, so a failed attach leaves the view detached, and an earlier region of
    // interest is gone either way.
    Release();
    if (!info || !pixels || info->biWidth <= 0 || info->biHeight == 0) return false;
    int channels = info->biBitCount == 8 ? 1 : info->biBitCount == 24 ? 3 : info->biBitCount == 32 ? 4 : 0;
    if (channels == 0) return false;
    auto* h = new IplImage;
    h->nChannels = channels;
    h->alphaChannel = channels == 4 ? 4 : 0;
    std::memcpy(h->colorModel, "RGB", 4);
    std::memcpy(h->channelSeq, channels == 4 ? "BGRA" : "BGR", channels == 4 ? 4 : 4);
    h->width = info->biWidth;
    h->height = std::abs(info->biHeight);
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
    // bytes.
    h->widthStep = ((info->biWidth * info->biBitCount + 31) / 32) * 4;
    h->imageData = static_cast<BYTE*>(pixels);
    h->imageDataOrigin = h->imageData;
    m_header = h;
    return true;
}

bool TIplImage::SetRoi(const RECT& rect)
{
    return SetRoi(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// The region is stored as given and clipped by viewOf when used. y counts stored rows.
bool TIplImage::SetRoi(int x, int y, int width, int height)
{
    if (!m_header) return false;
    if (!m_roi) {
        m_roi = new IplROI;
        m_header->roi = m_roi;
    }
    *m_roi = IplROI{0, x, y, width, height};
    return true;
}

// Frees the header and the region, not the pixels. Nulling both pointers lets Attach and the
// destructor call it at any time.
void TIplImage::Release()
{
    delete m_header;
    m_header = nullptr;
    delete m_roi;
    m_roi = nullptr;
}

bool TIplImage::Resize(TIplImage& source, TIplImage& dest, int interpolation)
{
    return scale(source, dest, interpolation);
}

bool TIplImage::Resize(TImage& source, TImage& dest, int interpolation)
{
    return withPictures(source, dest, [&](TIplImage& s, TIplImage& d) { return Resize(s, d, interpolation); });
}

// The same work as Resize; the sizes of the regions decide whether an axis shrinks or grows.
bool TIplImage::Decimate(TIplImage& source, TIplImage& dest, int interpolation)
{
    return scale(source, dest, interpolation);
}

bool TIplImage::Decimate(TImage& source, TImage& dest, int interpolation)
{
    return withPictures(source, dest, [&](TIplImage& s, TIplImage& d) { return Decimate(s, d, interpolation); });
}

// Turns counter-clockwise for positive degrees in a bottom-up picture, with cubic interpolation.
bool TIplImage::Rotate(TIplImage& source, TIplImage& dest, double angle, double xOffset, int yOffset)
{
    View s, d;
    if (!viewOf(source, s) || !viewOf(dest, d)) return false;
    const IplImage* dh = dest.GetHeader();
    double a = angle * M_PI / 180.0, c = std::cos(a), sn = std::sin(a);
    // Shifts that turn about the destination's centre, then the offsets.
    double xc = dh->width / 2, yc = dh->height / 2;
    // These keep the point at the destination's centre in place. At 100 x 100 and 90 degrees,
    // xShift is 50 + 50 = 100 and yShift 50 - 50 = 0, so (50, 50) goes to (-50 + 100, 50 + 0).
    // Positive offsets move the picture towards column 0 and row 0.
    double xShift = -xOffset + xc - (xc * c - yc * sn);
    double yShift = -yOffset + yc - (xc * sn + yc * c);
    double sw = s.width(), shh = s.height();
    double corners[4][2];
    const double sxs[4] = {double(s.x0), double(s.x1), double(s.x1), double(s.x0)};
    const double sys[4] = {double(s.y0), double(s.y0), double(s.y1), double(s.y1)};
    for (int i = 0; i < 4; ++i) {
        corners[i][0] = sxs[i] * c - sys[i] * sn + xShift;
        corners[i][1] = sxs[i] * sn + sys[i] * c + yShift;
    }
    return warp(source, dest, kIplCubic, Reach::Of(corners), [&](double x, double y, double& u, double& v) {
        double px = x - xShift, py = y - yShift;
        double sx = px * c + py * sn, sy = -px * sn + py * c; // the inverse turn
        u = (sx - s.x0) / sw;
        v = (sy - s.y0) / shh;
        return true;
    });
}

bool TIplImage::Rotate(TImage& source, TImage& dest, double angle, double xOffset, int yOffset)
{
    return withPictures(source, dest,
                        [&](TIplImage& s, TIplImage& d) { return Rotate(s, d, angle, xOffset, yOffset); });
}

bool TIplImage::WarpPerspective(TIplImage& source, TIplImage& dest, const double q[4][2], int interpolation)
{
    // The square's corners (0,0), (1,0), (1,1), (0,1) onto the quadrangle.
    double dx1 = q[1][0] - q[2][0], dx2 = q[3][0] - q[2][0], sx = q[0][0] - q[1][0] + q[2][0] - q[3][0];
    double dy1 = q[1][1] - q[2][1], dy2 = q[3][1] - q[2][1], sy = q[0][1] - q[1][1] + q[2][1] - q[3][1];
    // For a parallelogram sx and sy are zero, g and h stay 0 and the mapping is affine.
    double g = 0, h = 0;
    double den = dx1 * dy2 - dx2 * dy1;
    if (std::fabs(sx) > 1e-12 || std::fabs(sy) > 1e-12) {
        if (std::fabs(den) < 1e-12) return false;
        g = (sx * dy2 - dx2 * sy) / den;
        h = (dx1 * sy - sx * dy1) / den;
    }
    // m takes the unit square to the quadrangle: (1, 0) gives (q1 + g q1) / (g + 1) = q1, with q0
    // cancelling. Its inverse takes destination pixels back.
    double m[3][3] = {{q[1][0] - q[0][0] + g * q[1][0], q[3][0] - q[0][0] + h * q[3][0], q[0][0]},
                      {q[1][1] - q[0][1] + g * q[1][1], q[3][1] - q[0][1] + h * q[3][1], q[0][1]},
                      {g, h, 1}};
    double inv[3][3];
    if (!invert3(m, inv)) return false;
    return warp(source, dest, interpolation, Reach::Of(q), [&](double x, double y, double& u, double& v) {
        double w = inv[2][0] * x + inv[2][1] * y + inv[2][2];
        if (std::fabs(w) < 1e-12) return false;
        u = (inv[0][0] * x + inv[0][1] * y + inv[0][2]) / w;
        v = (inv[1][0] * x + inv[1][1] * y + inv[1][2]) / w;
        return true;
    });
}

bool TIplImage::WarpPerspective(TImage& source, TImage& dest, const double quad[4][2], int interpolation)
{
    return withPictures(source, dest,
                        [&](TIplImage& s, TIplImage& d) { return WarpPerspective(s, d, quad, interpolation); });
}

bool TIplImage::WarpBilinear(TIplImage& source, TIplImage& dest, const double q[4][2], int interpolation)
{
    // P(u, v) = q0 + e u + f v + g u v; solved for (u, v) per pixel.
    const double ex = q[1][0] - q[0][0], ey = q[1][1] - q[0][1];
    const double fx = q[3][0] - q[0][0], fy = q[3][1] - q[0][1];
    const double gx = q[0][0] - q[1][0] + q[2][0] - q[3][0], gy = q[0][1] - q[1][1] + q[2][1] - q[3][1];
    auto cross = [](double ax, double ay, double bx, double by) { return ax * by - ay * bx; };
    // Crossing P - q0 - f v with e + g v removes u and leaves k2 v v + k1 v + k0 = 0; k2 does not
    // depend on the pixel.
    const double k2 = cross(gx, gy, fx, fy);
    return warp(source, dest, interpolation, Reach::Of(q), [&](double x, double y, double& u, double& v) {
        double hx = x - q[0][0], hy = y - q[0][1];
        double k1 = cross(ex, ey, fx, fy) + cross(hx, hy, gx, gy);
        double k0 = cross(hx, hy, ex, ey);
        // With k2 zero the equation is linear. For the unit square k1 = 1 and k0 = -hy, so v = hy.
        if (std::fabs(k2) < 1e-9) {
            if (std::fabs(k1) < 1e-12) return false;
            v = -k0 / k1;
        } else {
            double disc = k1 * k1 - 4 * k0 * k2;
            if (disc < 0) return false;
            double root = std::sqrt(disc);
            // The root within 0 to 1 is wanted; if the second is outside too, warp skips the
            // pixel.
            v = (-k1 - root) / (2 * k2);
            if (v < 0 || v > 1) v = (-k1 + root) / (2 * k2);
        }
        double denX = ex + gx * v, denY = ey + gy * v;
        // Either component gives u; dividing by the larger one avoids a divisor near zero.
        if (std::fabs(denX) > std::fabs(denY))
            u = (hx - fx * v) / denX;
        else if (std::fabs(denY) > 1e-12)
            u = (hy - fy * v) / denY;
        else
            return false;
        return true;
    });
}

bool TIplImage::WarpBilinear(TImage& source, TImage& dest, const double quad[4][2], int interpolation)
{
    return withPictures(source, dest,
                        [&](TIplImage& s, TIplImage& d) { return WarpBilinear(s, d, quad, interpolation); });
}

bool TIplImage::WarpAffine(TIplImage& source, TIplImage& dest, const double k[2][3], int interpolation)
{
    // k maps source to destination, so it must be invertible for the way back.
    double det = k[0][0] * k[1][1] - k[0][1] * k[1][0];
    if (std::fabs(det) < 1e-12) return false;
    View s;
    if (!viewOf(source, s)) return false;
    double sw = s.width(), sh = s.height();
    double corners[4][2];
    const double sxs[4] = {double(s.x0), double(s.x1), double(s.x1), double(s.x0)};
    const double sys[4] = {double(s.y0), double(s.y0), double(s.y1), double(s.y1)};
    for (int i = 0; i < 4; ++i) {
        corners[i][0] = k[0][0] * sxs[i] + k[0][1] * sys[i] + k[0][2];
        corners[i][1] = k[1][0] * sxs[i] + k[1][1] * sys[i] + k[1][2];
    }
    return warp(source, dest, interpolation, Reach::Of(corners), [&](double x, double y, double& u, double& v) {
        double px = x - k[0][2], py = y - k[1][2];
        // With k = {{2, 0, 10}, {0, 2, 0}}, det is 4 and destination x = 30 gives px = 20 and sx =
        // 2 * 20 / 4 = 10.
        double sx = (k[1][1] * px - k[0][1] * py) / det, sy = (-k[1][0] * px + k[0][0] * py) / det;
        u = (sx - s.x0) / sw;
        v = (sy - s.y0) / sh;
        return true;
    });
}

bool TIplImage::WarpAffine(TImage& source, TImage& dest, const double coeffs[2][3], int interpolation)
{
    return withPictures(source, dest,
                        [&](TIplImage& s, TIplImage& d) { return WarpAffine(s, d, coeffs, interpolation); });
}
