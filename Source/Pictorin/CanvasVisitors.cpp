/*
 * Paints the glyphs of a menu tree into the back buffer of a Canvas. A visitor passes a glyph to
 * the drawer for its kind, which works from the glyph's box, given in DVD units by centre and
 * size, and draws into the canvas's picture. The visitor classes differ in how a text not written
 * yet is treated and in which moment of a video chain is shown. In the frame passes the drawers
 * also borrow stretched pictures, clip frames and painted texts from the canvas, so that later
 * frames copy them instead of loading, decoding or painting again.
 */
#include "CanvasVisitors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Canvas.h"
#include "ImageToolkit/TAlphaBlend.h"
#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TIplImage.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphPicture.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphVideo.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis {

namespace {

// sin of tenths of a degree; sin(a) = entry (a + 7200) mod 3600 and
// cos(a) = entry (a + 8100) mod 3600, for angles from -7200 on.
struct RotationTable {
    double entry[3600];
    RotationTable()
    {
        // 1800 steps make half a turn, so entry 900 is sin 90° = 1.
        for (int i = 0; i < 3600; ++i) entry[i] = std::sin(i * 3.14159265358979 / 1800);
    }
    // The remainder of a negative number is negative in C++, so the added two full turns keep the
    // index in range down to -7200.
    double Sin(int a) const { return entry[(a + 7200) % 3600]; }
    // The same two turns plus 900, because cos(a) = sin(a + 90°).
    double Cos(int a) const { return entry[(a + 8100) % 3600]; }
};

const RotationTable kRotation;

// Pictures of 23 bits or fewer drawn as 24-bit copies.
std::unique_ptr<TImage> asTwentyFourBits(std::unique_ptr<TImage> picture)
{
    // Null passes straight through, and a failed copy below also gives null, so callers test the
    // result again.
    if (!picture || picture->GetBitCount() > 23) return picture;
    auto copy = std::make_unique<TImage>();
    if (!copy->Create(picture->GetWidth(), std::abs(picture->GetHeight()), 24)) return nullptr;
    picture->Draw(copy->GetDC(), 0, 0, SRCCOPY);
    return copy;
}

struct Box {
    // x and y are the centre of the box, not its corner; all but the angle (tenths of a degree)
    // are DVD units.
    int x, y, w, h, angle;
};

Box boxOf(ILGlyph* g)
{
    return Box{g->GetPositionX(), g->GetPositionY(), g->GetWidth(), g->GetHeight(), g->GetAngle()};
}

std::string utf8(const LString& s)
{
    return Utf16ToUtf8(s.str());
}

std::string utf8(const char16_t* s)
{
    // A null string becomes an empty one.
    return s ? Utf16ToUtf8(std::u16string(s)) : std::string();
}

// A bound on the frame walk, for chains whose numbers never let it end.
constexpr int kWalkLimit = 1 << 20;

} // namespace

// Scales in 64 bits so that the product cannot overflow, and gives -1 for a zero denominator. Half
// the denominator is added to the magnitude before dividing and the sign is put back last, so
// halves round alike on both sides: 5 * 1 / 2 is (5 + 1) / 2 = 3, and -5 * 1 / 2 is -3.
int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0) return -1;
    long long product = static_cast<long long>(number) * numerator;
    long long half = std::llabs(static_cast<long long>(denominator)) / 2;
    bool negative = (product < 0) != (denominator < 0);
    long long q = (std::llabs(product) + half) / std::llabs(static_cast<long long>(denominator));
    return static_cast<int>(negative ? -q : q);
}

void RotatePoint(POINT& p, int cx, int cy, int angle)
{
    if (angle == 0) return;
    double s = kRotation.Sin(angle), c = kRotation.Cos(angle);
    double dx = p.x - cx, dy = p.y - cy;
    // With y growing downwards, these signs turn counter-clockwise on the screen: at angle 900 the
    // point 10 to the right of the centre goes to 10 above it.
    p = POINT{static_cast<LONG>(std::lround(dx * c + dy * s + cx)),
              static_cast<LONG>(std::lround(-dx * s + dy * c + cy))};
}

void RotatedCorners(const RECT& r, int cx, int cy, int angle, POINT out[4])
{
    out[0] = POINT{r.left, r.top};
    out[1] = POINT{r.right, r.top};
    out[2] = POINT{r.right, r.bottom};
    out[3] = POINT{r.left, r.bottom};
    if (angle != 0)
        for (int i = 0; i < 4; ++i) RotatePoint(out[i], cx, cy, angle);
}

// --- effect texts ---------------------------------------------------------

void GlyphEffectTextDrawer::ApplyText(ILGlyphEffectText* glyph)
{
    m_painter.SetText(utf8(glyph->GetText()).c_str());
}

bool GlyphEffectTextDrawer::ShouldDraw(ILGlyphEffectText* glyph)
{
    return glyph->HasText();
}

void ForEditorGlyphEffectTextDrawer::ApplyText(ILGlyphEffectText* glyph)
{
    // Must choose by the same test as ShouldDraw, which lets a text through without its own words
    // only when there is a prompt to show.
    m_painter.SetText(utf8(glyph->HasText() ? glyph->GetText() : glyph->GetPromptText()).c_str());
}

bool ForEditorGlyphEffectTextDrawer::ShouldDraw(ILGlyphEffectText* glyph)
{
    return glyph->HasText() || !glyph->GetPromptText().IsEmpty();
}

// Loads the painter with everything one text needs, in pixels. The painter is reused from text to
// text, so a setting that is switched off has to be written too. The box, words, faces and style
// go in before the font size, since fitting depends on them.
void GlyphEffectTextDrawer::Configure(ILGlyphEffectText* g)
{
    TImage* image = m_canvas.GetImage();
    if (image) m_painter.SetDC(image->GetDC());
    const SIZE* ratio = g->GetCharacterRatio();
    if (ratio) m_painter.SetWidthRatio(ratio->cx, ratio->cy);
    POINT centre{g->GetPositionX(), g->GetPositionY()};
    m_canvas.DvdToPixel(&centre, 1);
    int w = m_canvas.DvdWidthToPixel(g->GetWidth()), h = m_canvas.DvdHeightToPixel(g->GetHeight());
    m_painter.SetBox(centre.x, centre.y, w, h, g->GetAngle());
    ApplyText(g);
    m_painter.SetFace(0, utf8(g->GetSingleByteFontFace()).c_str());
    m_painter.SetFace(1, utf8(g->GetMultiByteFontFace()).c_str());
    m_painter.SetStyle(g->IsBold(), g->IsItalic());
    m_painter.SetRelativeShade(g->IsShade(), g->GetShadeOffsetX(), g->GetShadeOffsetY(), g->GetShadeColor());
    bool edge = g->IsEdge();
    // Width 0 switches an edge off; without it the edge of the text drawn before would remain.
    m_painter.SetRelativeEdge1(edge ? g->GetEdgeWidth() : 0, g->GetEdgeColor());
    m_painter.SetRelativeEdge2(edge ? g->GetOuterEdgeWidth() : 0, g->GetOuterEdgeColor());
    m_painter.SetTextColor(g->GetTextColor());
    m_painter.SetGradient(g->GetGradationMode(), g->GetGradationColor1(), g->GetGradationColor2());
    m_painter.SetAlign(static_cast<int>(g->GetHorizontalAlign()));
    if (g->IsAutoFontSize())
        m_painter.FitTextToBox();
    else
        m_painter.SetFontSize(m_canvas.DvdHeightToPixel(g->GetFontSize()));
    // Painting reaches 4 pixels right and 8 above and below the fitted box.
    m_painter.SetBox(centre.x + 2, centre.y, w + 4, h + 16, g->GetAngle());
}

namespace {

// The bytes of a rectangle of a picture (within it, 24 or 32 bits a pixel),
// rows from its top: copied out, compared or copied back.
enum class Bytes { Take, Compare, Put };
// The rectangle must lie within the picture, as nothing is clipped here. Rows are packed without
// the stride's padding. Compare and Put return false when the buffer's size does not fit the
// rectangle, and Compare also at the first row that differs.
bool regionBytes(TImage& image, const RECT& r, std::vector<BYTE>& bytes, Bytes how)
{
    const int pixel = image.GetBitCount() / 8;
    const int height = std::abs(image.GetHeight());
    const std::size_t row = static_cast<std::size_t>(r.right - r.left) * static_cast<std::size_t>(pixel);
    if (how == Bytes::Take) bytes.resize(row * static_cast<std::size_t>(r.bottom - r.top));
    if (how != Bytes::Take && bytes.size() != row * static_cast<std::size_t>(r.bottom - r.top)) return false;
    BYTE* bits = image.GetBits();
    for (int y = r.top; y < r.bottom; ++y) {
        // A positive height means the bottom row comes first in memory: in a picture 480 high, row
        // 0 from the top is memory row 479.
        const int memRow = image.GetHeight() > 0 ? height - 1 - y : y;
        BYTE* at = bits + static_cast<std::ptrdiff_t>(memRow) * image.GetStride() + static_cast<std::ptrdiff_t>(r.left) * pixel;
        BYTE* kept = bytes.data() + static_cast<std::size_t>(y - r.top) * row;
        if (how == Bytes::Take) std::memcpy(kept, at, row);
        if (how == Bytes::Compare && std::memcmp(kept, at, row) != 0) return false;
        if (how == Bytes::Put) std::memcpy(at, kept, row);
    }
    return true;
}

} // namespace

// Paints the configured text within the dirty rectangle, or replays the pixels kept from an
// earlier frame. Returns whether the painter drew, which for a replay is the answer stored with
// the pixels.
bool GlyphEffectTextDrawer::Render()
{
    RECT dirty;
    if (!m_canvas.GetNextDirtyRect(&dirty)) return false;
    POINT corners[2] = {{dirty.left, dirty.top}, {dirty.right, dirty.bottom}};
    m_canvas.DvdToPixel(corners, 2);
    TImage* image = m_canvas.GetImage();
    if (!image || !image->IsValid()) return false;
    // The frames of a moving menu: the text as the first frame painted it,
    // when what lies under it is what lay there then.
    RECT reach = m_painter.Reach();
    // Clamped to the picture because regionBytes reads and writes this rectangle unchecked.
    reach.left = std::max<LONG>(reach.left, 0);
    reach.top = std::max<LONG>(reach.top, 0);
    reach.right = std::min<LONG>(reach.right, image->GetWidth());
    reach.bottom = std::min<LONG>(reach.bottom, std::abs(image->GetHeight()));
    Canvas::KeptText* kept = m_glyph && reach.left < reach.right && reach.top < reach.bottom
        ? m_canvas.KeptTextOf(m_glyph, dirty, reach)
        : nullptr;
    // A text that touched no pixels was kept with empty buffers; they compare equal, and only its
    // stored result is used.
    if (kept && kept->taken && regionBytes(*image, kept->touched, kept->before, Bytes::Compare)) {
        regionBytes(*image, kept->touched, kept->after, Bytes::Put);
        return kept->painted;
    }
    // A kept text whose background differs is painted afresh, but its record stays as it was and
    // can match again in a later frame.
    const bool keep = kept && !kept->taken;
    std::vector<BYTE> before;
    // The whole reach is saved, since which pixels get touched is known only after painting.
    if (keep) regionBytes(*image, reach, before, Bytes::Take);
    HDC dc = image->GetDC();
    IntersectClipRect(dc, corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    bool drawn = m_painter.Render(*image);
    // The clip belongs to the shared DC, so it has to be lifted before the next glyph is drawn.
    SelectClipRgn(dc, nullptr);
    const RECT touched = m_painter.Touched();
    const bool within = touched.left >= reach.left && touched.top >= reach.top && touched.right <= reach.right &&
        touched.bottom <= reach.bottom;
    // If painting went outside the reach, the earlier pixels there were not saved, so the record
    // stays untaken and a later frame may fill it.
    if (keep && (within || touched.left >= touched.right || touched.top >= touched.bottom)) {
        // Only the touched pixels count: the painting left the others as
        // they were.
        kept->taken = true;
        kept->painted = drawn;
        kept->touched = within ? touched : RECT{};
        const std::size_t pixel = static_cast<std::size_t>(image->GetBitCount() / 8);
        const std::size_t row = static_cast<std::size_t>(reach.right - reach.left) * pixel;
        const std::size_t part = static_cast<std::size_t>(kept->touched.right - kept->touched.left) * pixel;
        for (LONG y = kept->touched.top; y < kept->touched.bottom; ++y) {
            // Cuts the touched part out of the saved reach. With a reach 200 pixels wide at 3
            // bytes each, a touched area starting 2 rows down and 20 pixels in begins at byte 2 *
            // 600 + 20 * 3 = 1260.
            const BYTE* from = before.data() + static_cast<std::size_t>(y - reach.top) * row +
                static_cast<std::size_t>(kept->touched.left - reach.left) * pixel;
            kept->before.insert(kept->before.end(), from, from + part);
        }
        regionBytes(*image, kept->touched, kept->after, Bytes::Take);
    }
    return drawn;
}

bool GlyphEffectTextDrawer::Draw(ILGlyphEffectText* glyph)
{
    if (!glyph || !ShouldDraw(glyph)) return false;
    m_glyph = glyph;
    // Has to precede Render, which takes the reach from the painter's settings.
    Configure(glyph);
    const bool drawn = Render();
    m_glyph = nullptr;
    return drawn;
}

// --- pictures, stills, cuts -----------------------------------------------

void PictureDrawer::Draw(ILGlyphPicture* glyph)
{
    Box b = boxOf(glyph);
    if (b.w <= 0 || b.h <= 0) return;
    TImage* back = m_canvas.GetImage();
    POINT centre{b.x, b.y};
    m_canvas.DvdToPixel(&centre, 1);
    int w = m_canvas.DvdWidthToPixel(b.w), h = m_canvas.DvdHeightToPixel(b.h);
    // A frame after the first of a moving menu: the picture as the first
    // frame stretched it.
    Canvas::KeptPicture* kept = back && w > 0 && h > 0 ? m_canvas.KeptPictureOf(glyph, w, h) : nullptr;
    RECT dirty;
    if (kept && kept->drawn) {
        if (m_canvas.GetNextDirtyRect(&dirty)) {
            BitBlt(back->GetDC(), centre.x - w / 2, centre.y - h / 2, w, h, kept->drawn->GetDC(), 0, 0, SRCCOPY);
            kept->drawn->ReleaseDC();
        }
        return;
    }
    m_picture.reset(glyph->LoadImage());
    if (!m_picture) return;
    if (back && m_picture->GetBitCount() == 32) {
        // The blend counts 4096 steps to a turn: 900 tenths of a degree become 1024.
        RotateBlendPicture(*back, centre.x, centre.y, w, h, b.angle * 4096 / 3600, *m_picture);
    } else if (back) {
        m_picture = asTwentyFourBits(std::move(m_picture));
        if (m_picture && kept) {
            // Stretched once at the back's depth; every frame copies it.
            auto drawn = std::make_unique<TImage>();
            // If the copy cannot be made, control falls through to the direct stretch below.
            if (drawn->Create(w, h, back->GetBitCount()) && drawn->IsValid() &&
                m_picture->StretchDraw(drawn->GetDC(), 0, 0, w, h, SRCCOPY)) {
                drawn->ReleaseDC();
                kept->drawn = std::move(drawn);
                m_picture.reset();
                // The second call finds the copy just stored and takes the short path above, so it
                // goes no deeper.
                Draw(glyph);
                return;
            }
        }
        if (m_picture && m_canvas.GetNextDirtyRect(&dirty))
            m_picture->StretchDraw(back->GetDC(), centre.x - w / 2, centre.y - h / 2, w, h, SRCCOPY);
    }
    m_picture.reset();
}

// Warps a still onto its turned box, limited to the dirty rectangle. A file that is recognised but
// cannot be read draws nothing.
void StillDrawer::Draw(ILGlyphStill* glyph)
{
    Box b = boxOf(glyph);
    if (b.w <= 0 || b.h <= 0) return;
    std::string path = utf8(glyph->GetCopyFile().GetPathName());
    if (path.empty()) return;
    m_picture.reset(TImage::CreateFromFile(path.c_str()));
    if (m_picture) {
        bool read = m_picture->Open(path.c_str(), TImage::kSourceFile, static_cast<DWORD>(-1), 0) >= 0 &&
            m_picture->Read(0) >= 0;
        // Called whether or not reading succeeded, so that an opened file is ended in both cases.
        m_picture->EndRead();
        if (!read) m_picture.reset();
    } else {
        // A file no format recognises shows as an empty picture.
        m_picture = std::make_unique<TImage>();
        m_picture->Create(16, 16, 32);
    }
    m_picture = asTwentyFourBits(std::move(m_picture));
    TImage* back = m_canvas.GetImage();
    RECT dirty;
    if (m_picture && back && back->IsValid() && m_canvas.GetNextDirtyRect(&dirty)) {
        // The far edges are the near ones plus the full size, so odd sizes lose nothing: x 10 and
        // width 5 give 8 to 13.
        RECT box{b.x - b.w / 2, b.y - b.h / 2, b.x - b.w / 2 + b.w, b.y - b.h / 2 + b.h};
        POINT corners[4];
        // Turned in DVD units before scaling, because the two axes may scale differently and the
        // shape would otherwise change.
        RotatedCorners(box, b.x, b.y, b.angle, corners);
        m_canvas.DvdToPixel(corners, 4);
        POINT d[2] = {{dirty.left, dirty.top}, {dirty.right, dirty.bottom}};
        m_canvas.DvdToPixel(d, 2);
        const int H = std::abs(back->GetHeight());
        // Rows of the warp count from the bottom; corners are pixel edges.
        const int order[4] = {3, 2, 1, 0}; // (left, bottom), (right, bottom), (right, top), (left, top)
        double quad[4][2];
        for (int i = 0; i < 4; ++i) {
            quad[i][0] = corners[order[i]].x;
            // No 1 is subtracted, as these are edges and not rows: with H 480, an edge at 100 from
            // the top is 380 from the bottom.
            quad[i][1] = H - corners[order[i]].y;
        }
        TIplImage source(*m_picture), dest(*back);
        // The region also starts from the bottom: dirty rows 100 to 180 of 480 give a start of 300
        // and a height of 80.
        dest.SetRoi(d[0].x, H - d[1].y, d[1].x - d[0].x, d[1].y - d[0].y);
        TIplImage::WarpBilinear(source, dest, quad, kIplLinear);
    }
    m_picture.reset();
}

void CutDrawer::Draw(ILGlyphCut* glyph)
{
    Box b = boxOf(glyph);
    // The thumbnail is owned here and freed on return.
    std::unique_ptr<TImage> picture(glyph->GetThumbnailAt(0));
    TImage* back = m_canvas.GetImage();
    if (!picture || !back) return;
    picture->Draw(back->GetDC(), b.x - b.w / 2, b.y - b.h / 2, SRCCOPY);
}

// --- videos ---------------------------------------------------------------

namespace {

// The first clip with a remembered thumbnail point, searched from the head of the chain, or from
// the glyph itself when it names no head. Null when no clip has one, and then no video is drawn.
ILGlyphVideo* chainStart(ILGlyphVideo* glyph)
{
    ILGlyphVideo* first = glyph->GetFirstVideo();
    for (ILGlyphVideo* v = first ? first : glyph; v; v = v->GetNextVideo())
        if (v->HasThumbnailPoint()) return v;
    return nullptr;
}

// Walks p positions on from the start's remembered position through the
// chain's clips, starting over at the first; false when it cannot end.
template <typename Span, typename Start>
bool walk(ILGlyphVideo* glyph, long long p, Span span, Start start, ILGlyphVideo*& video, long long& position)
{
    ILGlyphVideo* from = chainStart(glyph);
    if (!from) return false;
    ILGlyphVideo* first = glyph->GetFirstVideo();
    if (!first) first = from;
    video = from;
    // Only the starting clip and a restart at the first add their remembered position; clips
    // entered in between begin at 0. Take clips A (span 100, start 30) and B (span 50). For p =
    // 130 the walk goes from 160 in A to 60 in B, then 10 past the end, and back in A at 10 + 30 =
    // 40.
    p += start(from);
    long long s = span(video);
    for (int steps = 0; p >= s; ++steps) {
        // Spans of zero or less never use p up, so the count of steps ends the loop.
        if (steps > kWalkLimit) return false;
        p -= s;
        video = video->GetNextVideo();
        if (!video) {
            video = first;
            p += start(first);
        }
        s = span(video);
    }
    position = p;
    return p >= 0;
}

} // namespace

// A null picture draws nothing, so callers may pass on a failed snapshot. Plain drawing is used
// when the box has the same size in pixels as in DVD units.
void VideoDrawer::Put(ILGlyphVideo* glyph, TImage* picture)
{
    TImage* back = m_canvas.GetImage();
    if (!picture || !back) return;
    Box b = boxOf(glyph);
    POINT corner{b.x - b.w / 2, b.y - b.h / 2};
    m_canvas.DvdToPixel(&corner, 1);
    int w = m_canvas.DvdWidthToPixel(b.w), h = m_canvas.DvdHeightToPixel(b.h);
    if (w == b.w && h == b.h)
        picture->Draw(back->GetDC(), corner.x, corner.y, SRCCOPY);
    else
        picture->StretchDraw(back->GetDC(), corner.x, corner.y, w, h, SRCCOPY);
}

void VideoDrawer::DrawByFrame(ILGlyphVideo* glyph, int frame)
{
    ILGlyphVideo* video = nullptr;
    long long p = 0;
    // One less than the frame count: a clip of 300 frames gives positions 0 to 298, and 299
    // becomes position 0 of the next clip.
    auto span = [](ILGlyphVideo* v) { return static_cast<long long>(v->GetFrameCount()) - 1; };
    auto start = [](ILGlyphVideo* v) { return static_cast<long long>(v->GetThumbnailPointFrame()); };
    if (!walk(glyph, frame, span, start, video, p)) return;
    Box b = boxOf(glyph);
    // A clip frame an earlier menu frame showed: the picture it made.
    if (TImage* kept = m_canvas.KeptSnapshotOf(video, p, b.w, b.h)) {
        Put(glyph, kept);
        return;
    }
    std::unique_ptr<TImage> picture(video->GetSnapshotAtFrame(static_cast<std::uint32_t>(p), b.w, b.h));
    Put(glyph, picture.get());
    // Comes after Put because the canvas may take the picture over; if it declines, the picture is
    // freed here.
    m_canvas.KeepSnapshot(video, p, b.w, b.h, picture);
}

// Like DrawByFrame but in milliseconds, with the whole duration as span, and without using the
// kept snapshots.
void VideoDrawer::DrawByTime(ILGlyphVideo* glyph, int time)
{
    ILGlyphVideo* video = nullptr;
    long long p = 0;
    auto span = [](ILGlyphVideo* v) { return static_cast<long long>(v->GetDuration()); };
    auto start = [](ILGlyphVideo* v) { return static_cast<long long>(v->GetThumbnailPoint()); };
    if (!walk(glyph, time, span, start, video, p)) return;
    Box b = boxOf(glyph);
    std::unique_ptr<TImage> picture(video->GetSnapshotAt(static_cast<std::uint32_t>(p), b.w, b.h));
    Put(glyph, picture.get());
}

// --- visitors -------------------------------------------------------------

DrawGlyphVisitor::DrawGlyphVisitor(Canvas& canvas)
    : DrawGlyphVisitor(canvas, std::make_unique<ForEditorGlyphEffectTextDrawer>(canvas))
{ }

// Lets a derived visitor choose the text drawer, while the public constructor supplies the
// editor's.
DrawGlyphVisitor::DrawGlyphVisitor(Canvas& canvas, std::unique_ptr<GlyphEffectTextDrawer> texts)
    : m_texts(std::move(texts)), m_pictures(canvas), m_stills(canvas), m_cuts(canvas), m_videos(canvas)
{ }

void DrawGlyphVisitor::VisitEffectText(ILGlyphEffectText* glyph)
{
    m_texts->Draw(glyph);
}

void DrawGlyphVisitor::VisitPicture(ILGlyphPicture* glyph)
{
    m_pictures.Draw(glyph);
}

void DrawGlyphVisitor::VisitStill(ILGlyphStill* glyph)
{
    m_stills.Draw(glyph);
}

void DrawGlyphVisitor::VisitCut(ILGlyphCut* glyph)
{
    m_cuts.Draw(glyph);
}

void DrawGlyphVisitor::VisitVideo(ILGlyphVideo* glyph)
{
    // Time 0 shows the remembered thumbnail point itself.
    m_videos.DrawByTime(glyph, 0);
}

// Passes the plain text drawer, so texts without words are left out instead of showing their
// prompt.
SnapShotDrawVisitor::SnapShotDrawVisitor(Canvas& canvas, int time)
    : DrawGlyphVisitor(canvas, std::make_unique<GlyphEffectTextDrawer>(canvas)), m_time(time)
{ }

void SnapShotDrawVisitor::VisitVideo(ILGlyphVideo* glyph)
{
    m_videos.DrawByTime(glyph, m_time);
}

// The time of 0 is not used, as VisitVideo is overridden to go by frame; the base is there for its
// choice of text drawer.
SnapShotByFrameDrawVisitor::SnapShotByFrameDrawVisitor(Canvas& canvas, int frame)
    : SnapShotDrawVisitor(canvas, 0), m_frame(frame)
{ }

void SnapShotByFrameDrawVisitor::VisitVideo(ILGlyphVideo* glyph)
{
    m_videos.DrawByFrame(glyph, m_frame);
}

} // namespace Varnis
