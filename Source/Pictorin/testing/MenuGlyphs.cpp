/*
 * Builds glyph trees for a canvas to draw, with pixels that can be predicted: the pictures and
 * clips compute theirs, and a still points at a BMP file. A drawing pass reaches a glyph through
 * Accept, which passes the glyph to the matching visit method, and then asks it for its file,
 * picture or snapshot. Clips are linked in both directions, and the first clip owns those after
 * it. MakeDriverMenu puts one of each kind on a 720 x 480 page.
 */
#include "MenuGlyphs.h"

#include <cstdlib>
#include <cstring>

#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TImageBmp.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/ILGlyphVisitor.h"
#include "Keelform/TextPropertyRecord.h"

namespace Varnis::Testing {

// The position is the centre of the box: 360, 240 with 720 x 480 covers the page from its corner.
// Angles are in tenths of a degree, so 300 turns by 30 degrees.
void Place(ILGlyph& glyph, int x, int y, int width, int height, int angle)
{
    glyph.SetWidth(width);
    glyph.SetHeight(height);
    glyph.SetPositionX(x);
    glyph.SetPositionY(y);
    glyph.SetAngle(angle);
}

GlyphEffectText* MakeText(int x, int y, int width, int height, int angle, const TextStyle& s)
{
    TextPropertyRecord r;
    r.size = sizeof r;
    // The record borrows the characters of s, which must stay alive and unchanged until the glyph
    // is created.
    r.text = s.text.c_str();
    r.promptText = s.prompt.c_str();
    r.singleByteFontFace = u"Arial";
    r.multiByteFontFace = u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF";
    r.fontSize = s.fontSize;
    r.textColor = s.colour;
    r.alignment = s.alignment;
    r.autoSize = s.autoSize;
    r.shade = s.shade;
    r.shadeOffsetX = s.shadeX;
    r.shadeOffsetY = s.shadeY;
    r.shadeColor = s.shadeColour;
    r.edgeWidth = s.edgeWidth;
    r.edgeColor = s.edgeColour;
    r.outerEdgeWidth = s.outerEdgeWidth;
    r.outerEdgeColor = s.outerEdgeColour;
    r.gradationMode = s.gradation;
    r.gradationColor1 = s.gradation1;
    r.gradationColor2 = s.gradation2;
    GlyphEffectText* text = CreateGlyphEffectText(x, y, width, height, angle, r);
    // The record is given edge widths and colours but no switch for the edge, so that is set on
    // the finished glyph.
    if (text) {
        text->SetEdge(s.edge);
        if (s.text.empty()) text->SetText(u"");
    }
    return text;
}

void TestPicture::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitPicture(this);
}

void TestStill::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitStill(this);
}

TestVideo::~TestVideo()
{
    // Each clip deletes its successor, so deleting the first frees the chain. The cast gives null
    // at the end of the chain or for another kind of video, and deleting null does nothing.
    delete dynamic_cast<TestVideo*>(m_next);
}

void TestVideo::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitVideo(this);
}

// Returns the clip just added, not the head, so the caller must keep the head itself to place it.
TestVideo* TestVideo::Append(TestVideo* next)
{
    TestVideo* last = this;
    while (last->m_next) last = static_cast<TestVideo*>(last->m_next);
    last->SetNextVideo(next);
    return next;
}

void TestVideo::SetNextVideo(ILGlyphVideo* video)
{
    m_next = video;
    if (video) video->SetPreviousVideo(this);
}

// Walks back until a clip has no predecessor. A video of another class ends the walk and is
// returned as it is.
ILGlyphVideo* TestVideo::GetFirstVideo()
{
    ILGlyphVideo* v = this;
    while (auto* t = dynamic_cast<TestVideo*>(v)) {
        if (!t->m_previous) break;
        v = t->m_previous;
    }
    return v;
}

TImage* TestVideo::GetSnapshotAt(std::uint32_t time, int width, int height)
{
    // Logged before the range checks, so a test also sees requests that get no picture.
    if (requests) requests->emplace_back(this, static_cast<int>(time));
    if (width <= 0 || height <= 0 || time >= GetDuration()) return nullptr;
    // Milliseconds become a frame number, rounded down: 1000 gives frame 30, 133 gives frame 3.
    return m_painter ? m_painter(static_cast<int>(time * 30 / 1000), width, height) : nullptr;
}

TImage* TestVideo::GetSnapshotAtFrame(std::uint32_t frame, int width, int height)
{
    if (requests) requests->emplace_back(this, static_cast<int>(frame));
    if (width <= 0 || height <= 0 || frame >= m_frames) return nullptr;
    return m_painter ? m_painter(static_cast<int>(frame), width, height) : nullptr;
}

TImage* MakeBars(int width, int height, int number)
{
    auto* p = new TImage;
    if (!p->Create(width, height, 24)) {
        delete p;
        return nullptr;
    }
    BYTE* bits = p->GetBits();
    const int stride = p->GetStride();
    // The bar starts at the number modulo the width: 298 in a width of 200 starts at 98. It does
    // not wrap, so near the right edge fewer than 4 columns are lit.
    const int bar = width > 0 ? number % width : 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* px = bits + y * stride + 3 * x;
            bool lit = x >= bar && x < bar + 4;
            px[0] = lit ? 240 : 160; // blue
            px[1] = lit ? 240 : static_cast<BYTE>(40 + (y * 100) / (height ? height : 1));
            px[2] = lit ? 240 : 30;
        }
    return p;
}

TImage* MakeBadge(int width, int height)
{
    auto* p = new TImage;
    if (!p->Create(width, height, 32)) {
        delete p;
        return nullptr;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows from the top: the DIB is bottom-up.
            BYTE* px = p->GetBits() + (height - 1 - y) * p->GetStride() + 4 * x;
            // The clear border takes the outer 2 pixels and the red band rows 2 to 5, so the band
            // stays visible and shows which way is up.
            bool border = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            bool top = y >= 2 && y < 6;
            px[0] = top ? 0 : 40;
            px[1] = top ? 0 : 200;
            px[2] = top ? 255 : 240;
            px[3] = border ? 0 : 255;
        }
    return p;
}

std::unique_ptr<TestRoot> MakeDriverMenu(const std::string& folder)
{
    auto root = std::make_unique<TestRoot>();
    Place(*root, 360, 240, 720, 480);
    TextStyle title;
    title.text = u"Summer Holidays";
    title.autoSize = true;
    title.colour = RGB(255, 255, 255);
    title.shade = true;
    title.shadeX = 40;
    title.shadeY = 40;
    title.shadeColour = RGB(30, 30, 60);
    title.edge = true;
    title.edgeWidth = 30;
    title.edgeColour = RGB(20, 40, 120);
    title.outerEdgeWidth = 60;
    title.outerEdgeColour = RGB(255, 255, 255);
    root->AddLastChild(MakeText(360, 70, 560, 80, 0, title));
    TextStyle chapter;
    chapter.text = u"Chapter 1\r\nAt the sea";
    chapter.fontSize = 28;
    chapter.alignment = 0x22;
    chapter.gradation = 1;
    chapter.gradation1 = RGB(255, 220, 0);
    chapter.gradation2 = RGB(200, 0, 0);
    root->AddLastChild(MakeText(200, 400, 300, 80, 0, chapter));
    TextStyle small;
    small.text = u"Play all";
    small.fontSize = 14;
    small.colour = RGB(0, 0, 80);
    small.alignment = 0x24;
    root->AddLastChild(MakeText(600, 440, 180, 30, 0, small));
    auto* badge = new TestPicture([] { return MakeBadge(120, 80); });
    Place(*badge, 560, 200, 120, 80, 300);
    root->AddLastChild(badge);
    // The still's picture, written as a BMP file.
    std::string stillPath = folder + "/menu-still.bmp";
    std::unique_ptr<TImage> picture(MakeBars(160, 120, 40));
    TImageBmp* writer = new TImageBmp;
    picture->SaveTo(writer, stillPath.c_str(), true);
    // The still gives out no picture or thumbnail of its own, so the file must exist whenever the
    // menu is drawn.
    auto* still = new TestStill(LFile(LString(Utf8ToUtf16(stillPath))), 160, 120);
    Place(*still, 360, 230, 160, 120, 0);
    root->AddLastChild(still);
    auto* video = new TestVideo(150, [](int frame, int w, int h) { return MakeBars(w, h, frame); });
    video->SetThumbnailFrame(10);
    // The second clip starts its bar at 75, which tells its frames from those of the first at the
    // same number.
    video->Append(new TestVideo(150, [](int frame, int w, int h) { return MakeBars(w, h, 75 + frame); }));
    Place(*video, 150, 230, 200, 150, 0);
    root->AddLastChild(video);
    return root;
}

} // namespace Varnis::Testing
