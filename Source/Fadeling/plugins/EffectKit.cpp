/*
 * Carries one frame from the caller's two stills to the contract's pixel buffer. Prepare notes the
 * pictures, Render checks them, calls the effect's paint function and lets Emit write the result
 * out, and EndFrame forgets the pictures, so a Render without a fresh Prepare gives no frame. The
 * rectangle helpers and Part serve the paint functions.
 */
#include "EffectKit.h"

#include "ImageToolkit/TEffectImage.h"

#include <cstring>
#include <new>

namespace EffectKit {

namespace {

int RowsOf(const TImage& p)
{
    return p.GetHeight() < 0 ? -p.GetHeight() : p.GetHeight();
}

// The picture itself when it has 24 bits, else a 24-bit copy in spare.
TImage* As24Bits(TImage& picture, TImage& spare)
{
    // No copy is made here, so a paint function that wrote to this picture would change the
    // caller's still.
    if (picture.GetBitCount() == 24) return &picture;
    if (!spare.CopyFrom(picture) || FAILED(TEffectImage::ConvertDepth(spare, 24))) return nullptr;
    return &spare;
}

class Effect final : public TransitionEffect {
public:
    explicit Effect(Paint paint) : m_paint(paint) { }

    // Works only for objects made with new, as in MakeEffect; the private destructor stops outside
    // code from deleting one directly.
    void Dispose() override { delete this; }
    void Unused1() override { }
    void EndFrame() override
    {
        m_first = nullptr;
        m_second = nullptr;
    }
    void Prepare(TImage* first, TImage* second, int durationMs, int) override
    {
        m_first = first;
        m_second = second;
        m_duration = durationMs;
    }
    void Unused4() override { }

    int Render(int timeMs, BITMAPINFOHEADER* header, unsigned char** pixels) override
    {
        if (!m_first || !m_second || !header || !pixels) return 0;
        // Every frame allocates only the picture it paints (and a copy of a
        // still of another depth): fresh pages are what a frame costs most.
        TImage spareFrom, spareTo, out;
        TImage* from = As24Bits(*m_first, spareFrom);
        TImage* to = As24Bits(*m_second, spareTo);
        if (!from || !to) return 0;
        const int w = from->GetWidth();
        const int h = RowsOf(*from);
        // The copy comes after the size checks, so a mismatched pair costs none; it shows the
        // first picture wherever the effect paints nothing.
        if (w <= 0 || h <= 0 || to->GetWidth() != w || RowsOf(*to) != h || !out.CopyFrom(*from)) return 0;
        // At least 1 because Part divides by it: duration 0 with time 40 is painted as t = 1 of 1,
        // the end.
        const int d = m_duration > 0 ? m_duration : 1;
        const int t = timeMs < 0 ? 0 : timeMs > d ? d : timeMs;
        if (!m_paint(out, *from, *to, t, d)) return 0;
        return Emit(out, header, pixels) ? 1 : 0;
    }

private:
    ~Effect() = default;

    static bool Emit(TImage& picture, BITMAPINFOHEADER* header, unsigned char** pixels)
    {
        const int w = picture.GetWidth();
        const int h = RowsOf(picture);
        const BYTE* bits = picture.GetBits();
        if (!bits) return false;
        auto* buffer = static_cast<unsigned char*>(::operator new(static_cast<std::size_t>(w) * h * 4, std::nothrow));
        if (!buffer) return false;
        unsigned char* d = buffer;
        for (int k = 0; k < h; ++k) {
            // Row k from the bottom, whatever the picture's row order.
            const int memRow = picture.GetHeight() > 0 ? k : h - 1 - k;
            // Steps by the stride because rows may be padded. With height -480, the bottom row is
            // memory row 479.
            const BYTE* s = bits + static_cast<std::ptrdiff_t>(memRow) * picture.GetStride();
            for (int x = 0; x < w; ++x, s += 3, d += 4) {
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 0;
            }
        }
        std::memset(header, 0, sizeof *header);
        header->biSize = sizeof *header;
        header->biWidth = w;
        header->biHeight = h;
        header->biPlanes = 1;
        header->biBitCount = 32;
        header->biCompression = BI_RGB;
        header->biSizeImage = static_cast<DWORD>(static_cast<std::size_t>(w) * h * 4);
        *pixels = buffer;
        return true;
    }

    Paint m_paint;
    TImage* m_first = nullptr;
    TImage* m_second = nullptr;
    int m_duration = 0;
};

} // namespace

TransitionEffect* MakeEffect(Paint paint)
{
    return new (std::nothrow) Effect(paint);
}

bool CopyRect(TImage& dest, TImage& source, int x, int y, int w, int h)
{
    return MoveRect(dest, x, y, source, x, y, w, h);
}

bool MoveRect(TImage& dest, int dx, int dy, TImage& source, int sx, int sy, int w, int h)
{
    // An empty rectangle counts as success: a wipe at time 0 has width 0 and must still give a
    // frame.
    if (w <= 0 || h <= 0) return true;
    // Level 8 of the blend is the source alone: a plain copy of the rectangle.
    return SUCCEEDED(TEffectImage::BlendStretch(dest, dx, dy, w, h, source, sx, sy, w, h, 8));
}

int Part(int length, int t, int d)
{
    // Part(720, 500, 2000) is 180, and t = d gives the full length. The product is taken in long
    // long because 720 x 3,000,000 overflows a 32-bit int.
    return static_cast<int>(static_cast<long long>(length) * t / d);
}

} // namespace EffectKit
