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

// A check-box mark: a square box of the given size (the picture may be a
// pixel taller), white when enabled, with a tick when checked; pushed marks
// are tinted.
void CheckMark(ArtCanvas& c, int box, bool checked, bool pushed, bool disabled)
{
    c.Fill(kFace);
    const int top = c.Height() - box;
    const COLORREF line = disabled ? kPanel : kFrameLine;
    const COLORREF inner = disabled ? kFace : pushed ? RGB(214, 230, 248) : kWhite;
    c.FillRect(0, top, box, top + box, inner);
    if (!disabled && !pushed) c.VerticalGradient(1, top + 1, box - 1, top + box - 1, RGB(236, 236, 236), kWhite);
    c.FrameRect(0, top, box, top + box, line);
    if (!checked) return;
    const COLORREF tick = disabled ? kPanel : kText;
    // A tick from the left middle down to a third and up to the top right.
    const int x0 = 3, y0 = top + box / 2, span = box - 6;
    for (int i = 0; i < span; ++i) {
        const int x = x0 + i;
        const int y = i < span / 3 + 1 ? y0 + i : y0 + span / 3 - (i - span / 3) * 3 / 2 + 1;
        c.VLine(x, y - 1, y + 1, tick);
    }
}

void RadioMark(ArtCanvas& c, bool checked, bool pushed, bool disabled)
{
    c.Fill(kFace);
    const int w = c.Width(), h = c.Height();
    c.FillEllipse(0, 0, w, h, disabled ? kFace : pushed ? RGB(214, 230, 248) : kWhite);
    c.FrameEllipse(0, 0, w, h, disabled ? kPanel : kFrameLine);
    if (checked) c.FillEllipse(4, 4, w - 4, h - 4, disabled ? kPanel : kText);
}

// A progress segment: a picture 9 x 16 whose last column is the gap.
void Segment(ArtCanvas& c, COLORREF top, COLORREF bottom)
{
    c.Fill(kFace);
    c.VerticalGradient(0, 0, c.Width() - 1, c.Height(), top, bottom);
}

// Draws each distinct id of a state set once.
void StateMarks(const std::array<UINT, 6>& ids, int width, int height,
                const std::function<void(ArtCanvas&, int state)>& draw)
{
    for (int state = 0; state < 6; ++state) {
        bool drawn = false;
        for (int before = 0; before < state; ++before) drawn = drawn || ids[before] == ids[state];
        if (!drawn) KitArtBitmap(ids[state], width, height, [draw, state](ArtCanvas& c) { draw(c, state); });
    }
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

    // Progress bars: one-pixel caps, segments with their gap.
    KitArtBitmap(ids.progressLeftCap, 1, 10, [](ArtCanvas& c) { c.Fill(kFrameLine); });
    KitArtBitmap(ids.progressRightCap, 1, 10, [](ArtCanvas& c) { c.Fill(kFrameLine); });
    KitArtBitmap(ids.progressEmpty, 9, 16, [](ArtCanvas& c) { Segment(c, kLightBack, kPanel); });
    KitArtBitmap(ids.progressRunning, 9, 16, [](ArtCanvas& c) { Segment(c, RGB(150, 200, 245), RGB(40, 110, 200)); });
    KitArtBitmap(ids.progressStopped, 9, 16, [](ArtCanvas& c) { Segment(c, RGB(250, 200, 120), RGB(220, 120, 30)); });
    KitArtBitmap(ids.progressCompleted, 9, 16, [](ArtCanvas& c) { Segment(c, RGB(160, 225, 140), RGB(60, 160, 60)); });

    // Check and radio marks of states 0 to 5.
    const auto checked = [](int state) { return state == 2 || state == 3 || state == 5; };
    const auto pushed = [](int state) { return state == 1 || state == 3; };
    StateMarks(ids.checkBox, 14, 15, [=](ArtCanvas& c, int s) { CheckMark(c, 14, checked(s), pushed(s), s >= 4); });
    StateMarks(ids.checkBoxAlternate, 17, 17,
               [=](ArtCanvas& c, int s) { CheckMark(c, 17, checked(s), pushed(s), s >= 4); });
    StateMarks(ids.radioButton, 14, 14, [=](ArtCanvas& c, int s) { RadioMark(c, checked(s), pushed(s), s >= 4); });
    StateMarks(ids.radioButtonAlternate, 14, 14,
               [=](ArtCanvas& c, int s) { RadioMark(c, checked(s), pushed(s), s >= 4); });

    // Spin buttons: button faces and 7 x 3 glyphs.
    KitArtSlices(ids.spinNormal, 9, 9, 3, 3, [](ArtCanvas& c) { ButtonFace(c, kWhite, kPanel, kFrameLine); });
    KitArtSlices(ids.spinPressed, 9, 9, 3, 3,
                 [](ArtCanvas& c) { ButtonFace(c, kPanel, ArtCanvas::Mix(kPanel, kFace, 128), kFrameLine); });
    KitArtSlices(ids.spinHot, 9, 9, 3, 3, [](ArtCanvas& c) { ButtonFace(c, kHotTop, kHotBottom, kHotLine); });
    KitArtSlices(ids.spinDisabled, 9, 9, 3, 3, [](ArtCanvas& c) { ButtonFace(c, kWhite, kPanel, kFrameLine); });
    const COLORREF glyphColours[3] = {kText, RGB(0, 0, 0), kHotLine};
    for (int look = 0; look < 3; ++look) {
        const COLORREF colour = glyphColours[look];
        KitArtBitmap(ids.spinUpGlyph[look], 7, 3, [colour](ArtCanvas& c) {
            c.Fill(kFace);
            c.Pattern(0, 0, {"   #   ", "  ###  ", " ##### "}, [colour](char) { return colour; });
        });
        KitArtBitmap(ids.spinDownGlyph[look], 7, 3, [colour](ArtCanvas& c) {
            c.Fill(kFace);
            c.Pattern(0, 0, {" ##### ", "  ###  ", "   #   "}, [colour](char) { return colour; });
        });
    }
}
