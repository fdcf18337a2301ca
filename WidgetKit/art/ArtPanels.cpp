// Pictures of the task-list panels (balloon frames, task buttons), the
// step-guide bar (separator, menu and help icons), the fill indicators, the
// screen title's band and the authoring animation.
#include <cmath>
#include <memory>
#include <set>

#include "KitArt.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

constexpr COLORREF kFace = 0xF7F5F5;
constexpr COLORREF kFrameLine = 0x878280;
constexpr COLORREF kPanel = 0xCCC2C0;
constexpr COLORREF kLightPanel = 0xE5E5E5;
constexpr COLORREF kText = 0x402B27;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kAccent = RGB(0, 132, 177);
constexpr COLORREF kGreen = RGB(76, 170, 84);
constexpr COLORREF kAmber = RGB(232, 160, 40);
constexpr COLORREF kRed = RGB(210, 56, 48);
constexpr COLORREF kGrey = RGB(150, 152, 158);

// One balloon frame: a full picture whose corners are the style's piece
// sizes and whose edges and centre are 8 pixels, cut into nine pieces
// (top-left to bottom-right). A piece id already drawn is left alone.
struct FrameGeometry {
    int left, top, right, bottom; // corner piece sizes
    COLORREF inside;
    int tail; // 0 none, else the height of a tail on the left edge
};

void Balloon(ArtCanvas& c, const FrameGeometry& g)
{
    const int w = c.Width(), h = c.Height();
    c.Fill(kFace);
    const int bodyLeft = g.tail ? g.left - 5 : 0;
    const int shadow = g.bottom >= 6 ? 4 : 0;
    // A soft shadow under the body.
    for (int i = 0; i < shadow; ++i)
        c.HLine(bodyLeft + 2, w - 1, h - shadow + i, ArtCanvas::Mix(kFrameLine, kFace, 80 + 44 * i));
    const int bodyBottom = h - shadow;
    c.FillRect(bodyLeft + 1, 1, w - 1, bodyBottom - 1, g.inside);
    c.FrameRect(bodyLeft, 0, w, bodyBottom, kFrameLine);
    c.HLine(bodyLeft + 1, w - 1, 1, ArtCanvas::Mix(g.inside, kWhite, 140));
    for (int corner = 0; corner < 4; ++corner) {
        const int x = corner % 2 ? w - 1 : bodyLeft, y = corner / 2 ? bodyBottom - 1 : 0;
        c.Set(x, y, kFace);
    }
    if (g.tail) {
        // A tail pointing left from the body's edge, in the top-left piece.
        const int centre = g.top / 2 + 4;
        for (int dx = 0; dx <= bodyLeft; ++dx) {
            const int half = (bodyLeft - dx) * g.tail / (2 * std::max(1, bodyLeft)) ;
            if (dx == bodyLeft) break;
            c.VLine(dx, centre - half, centre + half + 1, dx == 0 ? kFrameLine : g.inside);
            c.Set(dx, centre - half, kFrameLine);
            c.Set(dx, centre + half, kFrameLine);
        }
        c.VLine(bodyLeft, centre - g.tail / 2 + 1, centre + g.tail / 2, g.inside);
    }
}

void FramePieces(const std::array<UINT, 9>& ids, const FrameGeometry& g)
{
    const int w = g.left + 8 + g.right, h = g.top + 8 + g.bottom;
    auto picture = std::make_shared<ArtCanvas>(w, h);
    Balloon(*picture, g);
    const int xs[4] = {0, g.left, g.left + 8, w};
    const int ys[4] = {0, g.top, g.top + 8, h};
    std::set<UINT> drawn;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const UINT id = ids[static_cast<std::size_t>(row * 3 + column)];
            if (!drawn.insert(id).second) continue;
            const int l = xs[column], t = ys[row], r = xs[column + 1], b = ys[row + 1];
            KitArtBitmap(id, r - l, b - t, [picture, l, t, r, b](ArtCanvas& c) { c = picture->Cut(l, t, r, b); });
        }
}

// A round task icon (14 x 14, a line of the panel's text) on the panel: an
// arrow to run, a question mark for help.
void TaskIcon(ArtCanvas& c, bool help, COLORREF disc, COLORREF mark, int offset)
{
    c.Fill(kPanel);
    c.FillEllipse(offset, offset, 13 + offset, 13 + offset, disc);
    c.FrameEllipse(offset, offset, 13 + offset, 13 + offset, ArtCanvas::Mix(disc, kText, 110));
    static const std::vector<std::string> arrow = {"  #  ", "  ## ", "#####", "  ## ", "  #  "};
    static const std::vector<std::string> question = {" ## ", "#  #", "  # ", " #  ", "    ", " #  "};
    if (help)
        c.Pattern(5 + offset, 3 + offset, question, [mark](char) { return mark; });
    else
        c.Pattern(4 + offset, 4 + offset, arrow, [mark](char) { return mark; });
}

// The 30 x 30 icons of the step bar's menu and help buttons.
void BarIcon(ArtCanvas& c, bool help, COLORREF ink, COLORREF ring, int offset)
{
    c.Fill(kFace);
    c.FillEllipse(3 + offset, 3 + offset, 27 + offset, 27 + offset, ring);
    c.FillEllipse(5 + offset, 5 + offset, 25 + offset, 25 + offset, kWhite);
    if (help) {
        static const std::vector<std::string> mark = {" #### ", "##  ##", "    ##", "   ## ", "  ##  ", "      ",
                                                      "  ##  "};
        c.Pattern(12 + offset, 11 + offset, mark, [ink](char) { return ink; });
    } else {
        for (int line = 0; line < 3; ++line) c.FillRect(10 + offset, 10 + 4 * line + offset, 20 + offset, 12 + 4 * line + offset, ink);
    }
}

// The work disk filled to n tenths: a drive body with a level bar.
void DiskLevel(ArtCanvas& c, int n)
{
    c.Fill(kFace);
    c.FillRect(3, 6, 29, 26, RGB(214, 216, 222));
    c.FrameRect(3, 6, 29, 26, kFrameLine);
    c.HLine(4, 28, 7, kWhite);
    c.FillRect(6, 18, 26, 23, kWhite);
    c.FrameRect(6, 18, 26, 23, kGrey);
    const COLORREF level = n >= 9 ? kRed : n >= 7 ? kAmber : kGreen;
    c.FillRect(7, 19, 7 + 18 * n / 10, 22, level);
    c.FillRect(22, 10, 26, 13, n >= 9 ? kRed : kGreen);
}

// The disc filled to n tenths of its capacity (above 10: over it).
void DiscLevel(ArtCanvas& c, int n)
{
    c.Fill(kFace);
    c.FillEllipse(2, 2, 30, 30, RGB(226, 228, 234));
    const double pi = 3.14159265358979;
    const int filled = std::min(n, 10);
    for (int y = 2; y < 30; ++y)
        for (int x = 2; x < 30; ++x) {
            const double dx = x + 0.5 - 16, dy = y + 0.5 - 16;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (r > 14 || r < 5) continue;
            double angle = std::atan2(dx, -dy);
            if (angle < 0) angle += 2 * pi;
            if (angle < 2 * pi * filled / 10.0) c.Set(x, y, n > 10 ? kAccent : RGB(90, 150, 210));
            if (n > 10 && r > 11.5 && angle < 2 * pi * (n - 10) / 10.0) c.Set(x, y, kRed);
        }
    c.FrameEllipse(2, 2, 30, 30, kFrameLine);
    c.FillEllipse(12, 12, 20, 20, kFace);
    c.FrameEllipse(12, 12, 20, 20, kFrameLine);
}

// A frame of the authoring animation (320 x 96): a disc, an arrow of
// three steps (the frame's step lit) and a drive, over a light panel.
void AnimationFrame(ArtCanvas& c, bool running, int frame)
{
    c.VerticalGradient(0, 0, c.Width(), c.Height(), kWhite, kLightPanel);
    const COLORREF ink = running ? kAccent : kGrey;
    c.FillEllipse(40, 14, 92, 66, RGB(226, 228, 234));
    c.FrameEllipse(40, 14, 92, 66, ink);
    c.FillEllipse(60, 34, 72, 46, kWhite);
    c.FrameEllipse(60, 34, 72, 46, ink);
    for (int step = 0; step < 3; ++step) {
        const COLORREF lit = step == frame ? (running ? kAccent : kText) : RGB(200, 202, 208);
        c.FillRect(124 + 28 * step, 34, 144 + 28 * step, 46, lit);
    }
    c.FillRect(228, 22, 284, 60, RGB(214, 216, 222));
    c.FrameRect(228, 22, 284, 60, ink);
    c.FillRect(236, 48, 276, 53, running ? kGreen : kGrey);
}

} // namespace

KIT_ART_AREA(Panels)
{
    const KitResourceIds& ids = EditingKitResourceIds();
    FramePieces(ids.taskFrameStyle1, FrameGeometry{5, 5, 4, 10, kPanel, 0});
    FramePieces(ids.taskFrameStyle2, FrameGeometry{17, 24, 4, 3, kPanel, 12});
    FramePieces(ids.taskFrameStyle3, FrameGeometry{22, 24, 4, 3, kLightPanel, 12});
    // The style's own middle-right piece, which the frame does not use (it
    // repeats the centre there).
    KitArtBitmap(210, 4, 8, [](ArtCanvas& c) {
        c.Fill(kLightPanel);
        c.VLine(3, 0, 8, kFrameLine);
    });

    struct Look {
        COLORREF disc, mark;
        int offset;
    };
    const Look looks[4] = {{RGB(214, 232, 244), kAccent, 0},   // normal
                           {RGB(222, 222, 226), kGrey, 0},     // disabled
                           {RGB(170, 206, 230), kText, 1},     // pressed
                           {RGB(236, 246, 252), kAccent, 0}};  // hot
    for (int help = 0; help < 2; ++help) {
        const auto& set = help ? ids.taskHelpButton : ids.taskExecutableButton;
        for (std::size_t i = 0; i < 4; ++i) {
            const Look look = looks[i];
            KitArtBitmap(set[i], 14, 14,
                         [help, look](ArtCanvas& c) { TaskIcon(c, help != 0, look.disc, look.mark, look.offset); });
        }
    }

    KitArtBitmap(ids.stepSeparator, 9, 14, [](ArtCanvas& c) {
        c.Fill(kFace);
        c.Pattern(2, 2, {"#    ", "##   ", " ##  ", "  ## ", "   ##", "  ## ", " ##  ", "##   ", "#    "},
                  [](char) { return kGrey; });
    });
    const COLORREF inks[4] = {kText, kGrey, kText, kAccent};
    const COLORREF rings[4] = {RGB(200, 202, 208), RGB(224, 224, 228), RGB(170, 174, 184), RGB(150, 200, 226)};
    for (int help = 0; help < 2; ++help) {
        const auto& set = help ? ids.stepHelpIcon : ids.stepMenuIcon;
        for (std::size_t i = 0; i < 4; ++i) {
            const COLORREF ink = inks[i], ring = rings[i];
            const int offset = i == 2 ? 1 : 0;
            KitArtBitmap(set[i], 30, 30, [help, ink, ring, offset](ArtCanvas& c) { BarIcon(c, help != 0, ink, ring, offset); });
        }
    }

    for (int n = 0; n <= 10; ++n)
        KitArtBitmap(ids.hddIndicator[static_cast<std::size_t>(n)], 32, 32, [n](ArtCanvas& c) { DiskLevel(c, n); });
    for (int n = 0; n <= 20; ++n)
        KitArtBitmap(ids.dvdIndicator[static_cast<std::size_t>(n)], 32, 32, [n](ArtCanvas& c) { DiscLevel(c, n); });

    KitArtBitmap(ids.viewTitleIcon, 8, 10,
                 [](ArtCanvas& c) { c.VerticalGradient(0, 0, 8, 10, RGB(176, 178, 186), RGB(128, 130, 135)); });

    for (std::size_t i = 0; i < 6; ++i) {
        const bool running = i >= 3;
        const int frame = static_cast<int>(i % 3);
        KitArtBitmap(ids.workingAnimation[i], 320, 96,
                     [running, frame](ArtCanvas& c) { AnimationFrame(c, running, frame); });
    }
}
