// Pictures of the widget painter: arrow and drop buttons, their glyphs,
// the control frame, the scroll thumb and track. Buttons and thumbs are
// nine-part sets cut from one small picture with 3 x 3 corners.
#include "KitArt.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

constexpr COLORREF kFace = 0xF7F5F5;
constexpr COLORREF kFrameLine = 0x878280;
constexpr COLORREF kPanel = 0xCCC2C0;
constexpr COLORREF kText = 0x402B27;
constexpr COLORREF kLightBack = 0xE5E5E5;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kHotTop = RGB(240, 248, 255);
constexpr COLORREF kHotBottom = RGB(200, 222, 246);
constexpr COLORREF kHotLine = RGB(96, 140, 196);

// A rounded button face: frame line, corners cut by one pixel, a light
// inner edge, a vertical gradient.
void ButtonFace(ArtCanvas& c, COLORREF top, COLORREF bottom, COLORREF line)
{
    const int w = c.Width(), h = c.Height();
    c.Fill(kFace);
    c.VerticalGradient(1, 1, w - 1, h - 1, top, bottom);
    c.FrameRect(0, 0, w, h, line);
    c.HLine(1, w - 1, 1, ArtCanvas::Mix(top, kWhite, 160));
    for (int corner = 0; corner < 4; ++corner) {
        const int x = corner % 2 ? w - 1 : 0, y = corner / 2 ? h - 1 : 0;
        c.Set(x, y, kFace);
    }
}

// A 7 x 5 arrow pointing left, right, up or down, text colour on the face.
void Glyph(ArtCanvas& c, int kind)
{
    c.Fill(kFace);
    static const std::vector<std::string> down = {"#######", " ##### ", "  ###  ", "   #   ", "       "};
    static const std::vector<std::string> up = {"       ", "   #   ", "  ###  ", " ##### ", "#######"};
    static const std::vector<std::string> left = {"   ##  ", "  ###  ", " ####  ", "  ###  ", "   ##  "};
    static const std::vector<std::string> right = {"  ##   ", "  ###  ", "  #### ", "  ###  ", "  ##   "};
    const std::vector<std::string>* rows[] = {&left, &right, &up, &down};
    c.Pattern(0, 0, *rows[kind], [](char) { return kText; });
}

} // namespace

KIT_ART_AREA(Painters)
{
    const KitResourceIds& ids = EditingKitResourceIds();
    KitArtSlices(ids.arrowNormal, 9, 9, 3, 3, [](ArtCanvas& c) { ButtonFace(c, kWhite, kPanel, kFrameLine); });
    KitArtSlices(ids.arrowPressed, 9, 9, 3, 3,
                 [](ArtCanvas& c) { ButtonFace(c, kPanel, ArtCanvas::Mix(kPanel, kFace, 128), kFrameLine); });
    KitArtSlices(ids.arrowHot, 9, 9, 3, 3, [](ArtCanvas& c) { ButtonFace(c, kHotTop, kHotBottom, kHotLine); });
    KitArtSlices(ids.arrowDisabled, 9, 9, 3, 3, [](ArtCanvas& c) { ButtonFace(c, kWhite, kPanel, kFrameLine); });
    const UINT glyphs[] = {ids.glyphLeft, ids.glyphRight, ids.glyphUp, ids.glyphDown};
    for (int kind = 0; kind < 4; ++kind) KitArtBitmap(glyphs[kind], 7, 5, [kind](ArtCanvas& c) { Glyph(c, kind); });
    // The frame of combo boxes and date-time controls: a frame line, a
    // white inner line; its centre is the face (the callers clip it away).
    KitArtSlices(ids.frame, 6, 6, 2, 2, [](ArtCanvas& c) {
        c.Fill(kFace);
        c.FrameRect(0, 0, 6, 6, kFrameLine);
        c.FrameRect(1, 1, 5, 5, kWhite);
    });
    KitArtSlices(ids.thumbNormal, 9, 9, 3, 3, [](ArtCanvas& c) { ButtonFace(c, kFace, kPanel, kFrameLine); });
    KitArtSlices(ids.thumbPressed, 9, 9, 3, 3,
                 [](ArtCanvas& c) { ButtonFace(c, kPanel, ArtCanvas::Mix(kPanel, kFrameLine, 96), kFrameLine); });
    KitArtSlices(ids.thumbHot, 9, 9, 3, 3, [](ArtCanvas& c) { ButtonFace(c, kHotTop, kHotBottom, kHotLine); });
    KitArtSlices(ids.thumbDisabled, 9, 9, 3, 3, [](ArtCanvas& c) { ButtonFace(c, kFace, kPanel, kFrameLine); });
    KitArtBitmap(ids.track, 4, 4, [](ArtCanvas& c) { c.Fill(kLightBack); });
}
