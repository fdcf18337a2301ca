/*
 * Keeps a page measured in dvd units as a bitmap in pixels and redraws the part that has changed.
 * Invalidate merges changes into one dirty rectangle; the Draw calls clear it to the background
 * and send a visitor through the glyph tree from the root, and Paint copies the bitmap to a device
 * context. CanvasObserver picks the root from the movie, authoring and still reports, then redraws
 * everything. Consecutive frame passes share kept texts, pictures and snapshots, which a pass of
 * another kind, a new root or a new bitmap format discards.
 */
#include "Canvas.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AuthorlyResults/ILAuthorlyObservable.h"
#include "AuthorlyResults/LAuthorlyCommandResult.h"
#include "CanvasVisitors.h"
#include "Cutlane/ILCutlaneObservable.h"
#include "Cutlane/LMovieCommandResult.h"
#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TImageBmp.h"
#include "Keelform/ILGlyphComposite.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Photarch/ILPhotarchObservable.h"
#include "Photarch/LStillListCommandResult.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis {

ILCanvas::ILCanvas() = default;
ILCanvas::ILCanvas(const ILCanvas&) = default;
ILCanvas& ILCanvas::operator=(const ILCanvas&) = default;
ILCanvas::~ILCanvas() = default;

// The caller owns the canvas and ends it with Release. The result is null if there is no memory
// for the object.
ILCanvas* CreateCanvas()
{
    return new (std::nothrow) Canvas;
}

// Converts in place. MulDiv works with a 64-bit product and rounds to the nearest: on a 720 wide
// page shown 360 pixels wide, 101 becomes 50.5 and so 51.
void BaseCanvas::DvdToPixel(POINT* points, int count)
{
    for (int i = 0; i < count; ++i) {
        points[i].x = MulDiv(points[i].x, m_pixelWidth, m_dvdWidth);
        points[i].y = MulDiv(points[i].y, m_pixelHeight, m_dvdHeight);
    }
}

// Not an exact inverse, because both directions round: the 51 from the example in DvdToPixel comes
// back as 102, not 101.
void BaseCanvas::PixelToDvd(POINT* points, int count)
{
    for (int i = 0; i < count; ++i) {
        points[i].x = MulDiv(points[i].x, m_dvdWidth, m_pixelWidth);
        points[i].y = MulDiv(points[i].y, m_dvdHeight, m_pixelHeight);
    }
}

// A width rounded by itself can differ from the distance between two rounded edges. At half scale
// the edges 1 and 2 both become 1, while the width 1 becomes 1.
int BaseCanvas::DvdWidthToPixel(int width) const
{
    return MulDiv(width, m_pixelWidth, m_dvdWidth);
}

int BaseCanvas::DvdHeightToPixel(int height) const
{
    return MulDiv(height, m_pixelHeight, m_dvdHeight);
}

Canvas::Canvas()
{
    m_observer = new CanvasObserver(*this);
    m_background = CreateSolidBrush(kBackground);
    m_backgroundColour = kBackground;
    // The brush must exist by now, as Resize fills the new bitmap with it.
    Resize(1, 1, 24);
    // Resize has marked the canvas dirty; dropping that leaves a new canvas with nothing to draw
    // until something is invalidated.
    m_dirty.clear();
}

Canvas::~Canvas()
{
    // The root glyph is not deleted here: the canvas only borrows it.
    delete m_observer;
    delete m_image;
    if (m_background) DeleteObject(m_background);
}

void Canvas::Release()
{
    delete this;
}

ILGlyph* Canvas::GetRootGlyph()
{
    return m_root;
}

COLORREF Canvas::SetBackgroundColor(COLORREF colour)
{
    COLORREF previous = m_background ? m_backgroundColour : 0;
    // The new brush is made before the old one is deleted, so a failure leaves the old background
    // in use. Nothing is invalidated: the new colour shows where later draws clear an area.
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush) return previous;
    if (m_background) DeleteObject(m_background);
    m_background = brush;
    m_backgroundColour = colour;
    return previous;
}

// Width and height times scale give the size that dvd units map to: 720 at 0.5 gives 360 pixels.
// The bitmap gets that size too when -1 is passed, or else the size asked for.
bool Canvas::Create(int dvdWidth, int dvdHeight, float scaleX, float scaleY, int pixelWidth, int pixelHeight,
                    int bitsPerPixel)
{
    // Tested as doubles, before any conversion to int, so a huge scale cannot overflow; a NaN
    // fails the comparison as well. The members are set only after the four checks, so a refused
    // size leaves the old ones.
    auto inRange = [](double v) { return v >= 1 && v <= 100000; };
    double scaledW = std::floor(dvdWidth * static_cast<double>(scaleX) + 0.5);
    double scaledH = std::floor(dvdHeight * static_cast<double>(scaleY) + 0.5);
    if (!inRange(dvdWidth) || !inRange(dvdHeight) || !inRange(scaledW) || !inRange(scaledH)) return false;
    m_dvdWidth = dvdWidth;
    m_dvdHeight = dvdHeight;
    m_pixelWidth = static_cast<int>(scaledW);
    m_pixelHeight = static_cast<int>(scaledH);
    if (pixelWidth == -1) pixelWidth = m_pixelWidth;
    if (pixelHeight == -1) pixelHeight = m_pixelHeight;
    if (!Resize(pixelWidth, pixelHeight, bitsPerPixel)) return false;
    Invalidate(nullptr);
    return true;
}

bool Canvas::Resize(int width, int height, int bits)
{
    // Heights are compared by their absolute value, since the image may report a negative one.
    if (m_image &&
        (m_image->GetWidth() != width || std::abs(m_image->GetHeight()) != height || m_image->GetBitCount() != bits)) {
        delete m_image;
        m_image = nullptr;
        // Kept texts are pixels of the old back.
        forgetKept();
    }
    if (!m_image) m_image = new (std::nothrow) TImage;
    if (!m_image) return false;
    m_image->Create(width, height, bits);
    if (m_image->IsValid()) {
        RECT all{0, 0, width, height};
        FillRect(m_image->GetDC(), &all, m_background);
    }
    Invalidate(nullptr);
    return m_image->IsValid();
}

// Takes dvd units; null means the whole canvas, worked out from the bitmap's size in pixels.
void Canvas::Invalidate(const RECT* rect)
{
    RECT full{0, 0, 0, 0};
    if (m_image && m_image->IsValid()) {
        POINT corner{m_image->GetWidth(), std::abs(m_image->GetHeight())};
        PixelToDvd(&corner, 1);
        full.right = corner.x;
        full.bottom = corner.y;
    }
    RECT r = full;
    if (rect) {
        // Widens the rectangle by about one and a half pixels to cover rounding at the edges. At
        // half scale, MulDiv(3, 720, 360) / 2 = 3 units.
        int mx = MulDiv(3, m_dvdWidth, m_pixelWidth) / 2;
        int my = MulDiv(3, m_dvdHeight, m_pixelHeight) / 2;
        r = RECT{rect->left - mx, rect->top - my, rect->right + mx, rect->bottom + my};
        r.left = std::max(r.left, full.left);
        r.top = std::max(r.top, full.top);
        r.right = std::min(r.right, full.right);
        r.bottom = std::min(r.bottom, full.bottom);
        if (r.left >= r.right || r.top >= r.bottom) return;
    }
    // The waiting rectangle is replaced by the box around both, so the queue holds one at most.
    // {0,0,10,10} and {50,50,60,60} become {0,0,60,60}, which also redraws the space between them.
    if (!m_dirty.empty()) {
        RECT q = m_dirty.front();
        m_dirty.pop_front();
        if (r.left >= r.right || r.top >= r.bottom)
            r = q;
        else if (q.left < q.right && q.top < q.bottom)
            r = RECT{std::min(r.left, q.left), std::min(r.top, q.top), std::max(r.right, q.right),
                     std::max(r.bottom, q.bottom)};
    }
    m_dirty.push_back(r);
}

// Only looks at the front entry and leaves it queued; DrawLoop removes it once that area is drawn.
bool Canvas::GetNextDirtyRect(RECT* rect)
{
    if (m_dirty.empty() || !rect) return false;
    *rect = m_dirty.front();
    return true;
}

void Canvas::Paint(HDC dc)
{
    if (!m_image || !m_image->IsValid()) return;
    RECT clip;
    if (GetClipBox(dc, &clip) == RGN_ERROR) return;
    clip.left = std::max<LONG>(clip.left, 0);
    clip.top = std::max<LONG>(clip.top, 0);
    clip.right = std::min<LONG>(clip.right, m_pixelWidth + 1);
    clip.bottom = std::min<LONG>(clip.bottom, m_pixelHeight + 1);
    if (clip.left >= clip.right || clip.top >= clip.bottom) return;
    // Source and target use the same coordinates, so the bitmap is copied one to one without
    // scaling.
    BitBlt(dc, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top, m_image->GetDC(), clip.left,
           clip.top, SRCCOPY);
}

void Canvas::SetRootGlyph(ILGlyphComposite* root)
{
    m_root = root;
    // Kept entries are found by glyph address, and a glyph of another tree could reuse one. The
    // new root is not drawn until someone invalidates the canvas.
    forgetKept();
}

void Canvas::forgetKept()
{
    m_kept.clear();
    m_keptSnapshots.clear();
    // The byte counts must go back to zero together with their containers, as the limits are
    // checked against them.
    m_keptSnapshotBytes = 0;
    m_keptTexts.clear();
    m_keptTextBytes = 0;
}

// Finds the entry for this glyph and both rectangles, or adds a blank one. Null means nothing can
// be kept: outside a frame pass, below 24 bits, or with the limit used up.
Canvas::KeptText* Canvas::KeptTextOf(ILGlyphEffectText* glyph, const RECT& dirty, const RECT& reach)
{
    if (!m_framePass || !m_image || !m_image->IsValid() || m_image->GetBitCount() < 24) return nullptr;
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    for (KeptText& kept : m_keptTexts)
        if (kept.glyph == glyph && same(kept.dirty, dirty) && same(kept.reach, reach)) return &kept;
    // Room for two copies of the reach: 200 by 50 pixels at 24 bits need 2 * 200 * 50 * 3 = 60000
    // bytes.
    const std::size_t bytes = 2 * static_cast<std::size_t>(reach.right - reach.left) *
        static_cast<std::size_t>(reach.bottom - reach.top) * static_cast<std::size_t>(m_image->GetBitCount() / 8);
    // Written as a subtraction because the total stays within the limit, so the right side cannot
    // wrap.
    if (bytes > kKeptTextBytes - m_keptTextBytes) return nullptr;
    m_keptTextBytes += bytes;
    m_keptTexts.push_back(KeptText{glyph, dirty, reach, false, false, RECT{}, {}, {}});
    return &m_keptTexts.back();
}

// The canvas keeps ownership; the pointer is good until forgetKept runs.
TImage* Canvas::KeptSnapshotOf(ILGlyphVideo* video, long long frame, int width, int height) const
{
    if (!m_framePass) return nullptr;
    const auto kept = m_keptSnapshots.find(SnapshotKey{video, frame, width, height});
    return kept == m_keptSnapshots.end() ? nullptr : kept->second.get();
}

bool Canvas::KeepSnapshot(ILGlyphVideo* video, long long frame, int width, int height,
                          std::unique_ptr<TImage>& snapshot)
{
    if (!m_framePass || !snapshot) return false;
    const std::size_t bytes = static_cast<std::size_t>(std::abs(snapshot->GetStride())) *
        static_cast<std::size_t>(std::abs(snapshot->GetHeight()));
    if (bytes > kKeptSnapshotBytes - m_keptSnapshotBytes) return false;
    // The key goes in with an empty pointer first, and the image is moved only if the key was new.
    // On every false return the caller therefore still holds its snapshot.
    const auto placed = m_keptSnapshots.emplace(SnapshotKey{video, frame, width, height}, nullptr);
    if (!placed.second) return false;
    placed.first->second = std::move(snapshot);
    m_keptSnapshotBytes += bytes;
    return true;
}

Canvas::KeptPicture* Canvas::KeptPictureOf(ILGlyphPicture* glyph, int width, int height)
{
    if (!m_framePass) return nullptr;
    for (KeptPicture& kept : m_kept)
        if (kept.glyph == glyph && kept.width == width && kept.height == height) return &kept;
    // A new entry starts with a null last field, which tells it from one that has been filled.
    m_kept.push_back(KeptPicture{glyph, width, height, nullptr});
    return &m_kept.back();
}

int Canvas::DrawLoop(Pass pass, int value)
{
    if (pass != Pass::Frame) forgetKept();
    // Set before the early return, so the Kept functions answer for the latest kind of pass even
    // if nothing was drawn.
    m_framePass = pass == Pass::Frame;
    // Without a dirty area nothing is drawn and the result is 0, even for another time or frame.
    // Callers have to invalidate first.
    if (m_dirty.empty()) return 0;
    while (!m_dirty.empty()) {
        RECT dirty;
        GetNextDirtyRect(&dirty);
        POINT corners[2] = {{dirty.left, dirty.top}, {dirty.right, dirty.bottom}};
        DvdToPixel(corners, 2);
        if (m_image && m_image->IsValid()) {
            // Cut to the bitmap, as the rounded corners may lie outside it.
            RECT px{std::max<LONG>(corners[0].x, 0), std::max<LONG>(corners[0].y, 0),
                    std::min<LONG>(corners[1].x, m_image->GetWidth()),
                    std::min<LONG>(corners[1].y, std::abs(m_image->GetHeight()))};
            if (px.left < px.right && px.top < px.bottom) FillRect(m_image->GetDC(), &px, m_background);
        }
        if (m_root) {
            std::unique_ptr<ILGlyphVisitor> visitor;
            switch (pass) {
            case Pass::Editor: visitor = std::make_unique<DrawGlyphVisitor>(*this); break;
            case Pass::Time: visitor = std::make_unique<SnapShotDrawVisitor>(*this, value); break;
            case Pass::Frame: visitor = std::make_unique<SnapShotByFrameDrawVisitor>(*this, value); break;
            }
            m_root->Accept(*visitor);
        }
        m_dirty.pop_front();
    }
    return 1;
}

int Canvas::Draw()
{
    return DrawLoop(Pass::Editor, 0);
}

int Canvas::DrawSnapShot(int time)
{
    return DrawLoop(Pass::Time, time);
}

int Canvas::DrawSnapShotByFrame(int frame)
{
    return DrawLoop(Pass::Frame, frame);
}

// The destination must have room for stride times absolute height bytes; no size is passed to
// check that.
void Canvas::CopyBits(void* destination)
{
    if (!destination || !m_image || !m_image->IsValid()) return;
    const BYTE* bits = m_image->GetBits();
    if (!bits) return;
    std::memcpy(destination, bits,
                static_cast<std::size_t>(m_image->GetStride()) *
                    static_cast<std::size_t>(std::abs(m_image->GetHeight())));
}

// Returns a new LFile that the caller owns, or null if the image could not be written.
LFile* Canvas::SaveImage(const LString& path)
{
    if (!m_image) return nullptr;
    std::string name = Utf16ToUtf8(path.str());
    TImageBmp* writer = new (std::nothrow) TImageBmp;
    if (!writer) return nullptr;
    if (m_image->SaveTo(writer, name.c_str(), true) < 0) return nullptr;
    return new (std::nothrow) LFile(path);
}

// Lays the stills out in rows of 80 unit cells, with 10 between columns and 20 between rows. Here
// r is the current cell's right edge and t its top. On a 720 wide page the edges run 90, 180 up to
// 630; 720 exceeds 710, so an eighth still starts the next row.
void Canvas::LayoutStillList(ILGlyphStillList* list)
{
    const int c = 80, g = 10, v = 20;
    const int areaW = m_dvdWidth, areaH = m_dvdHeight;
    if (!list || list->GetChildCount() == 0 || c + g > areaW || c + v > areaH) return;
    int r = c + g, t = v;
    const int half = (c + 1) / 2;
    const std::uint32_t count = list->GetChildCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        ILGlyphStill* still = list->GetStillAt(i);
        if (still) {
            // The position is the middle of the cell: 90 - 40 = 50 across and 20 + 40 = 60 down
            // for the first.
            still->SetPositionX(r - half);
            still->SetPositionY(t + half);
            int pw = still->GetPixelWidth(), ph = still->GetPixelHeight();
            // A picture without a size keeps the whole cell.
            if (pw <= 0 || ph <= 0) {
                still->SetWidth(c);
                still->SetHeight(c);
            } else if (pw > ph) {
                still->SetWidth(c);
                // The longer side fills the cell and the other keeps the proportion: 640 by 480
                // becomes 80 by 60.
                still->SetHeight(c * ph / pw);
            } else {
                still->SetWidth(c * pw / ph);
                still->SetHeight(c);
            }
        }
        // Advances for a null still too, which leaves its cell empty.
        r += c + g;
        if (r > areaW - g) {
            r = c + g;
            t += c + v;
        }
    }
}

void CanvasObserver::update(SKObservable* source, void* argument)
{
    if (dynamic_cast<ILCutlaneObservable*>(source)) {
        auto* result = static_cast<LMovieCommandResult*>(argument);
        // A report without a glyph keeps the current root, but the redraw at the end still
        // happens.
        if (result && result->GetGlyph()) m_canvas.SetRootGlyph(result->GetGlyph());
    }
    if (dynamic_cast<ILAuthorlyObservable*>(source)) {
        auto* result = dynamic_cast<LAuthorlyCommandResult*>(static_cast<LCommandResult*>(argument));
        ILGlyph* glyph = result ? result->glyph : nullptr;
        // Of the authoring reports only those about a menu change the root.
        if (glyph && dynamic_cast<ILGlyphMenu*>(glyph)) {
            if (auto* menu = dynamic_cast<ILGlyphComposite*>(glyph)) m_canvas.SetRootGlyph(menu);
        }
    }
    if (dynamic_cast<ILPhotarchObservable*>(source)) {
        auto* result = static_cast<LStillListCommandResult*>(argument);
        if (result && result->GetStillList()) {
            // Positions are set before the list becomes the root, so the draw below already uses
            // them.
            m_canvas.LayoutStillList(result->GetStillList());
            m_canvas.SetRootGlyph(result->GetStillList());
        }
    }
    // Needed for the draw to do anything, since DrawLoop returns at once when no area is dirty.
    m_canvas.Invalidate(nullptr);
    m_canvas.Draw();
}

} // namespace Varnis
