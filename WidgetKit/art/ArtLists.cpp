// Pictures of the network-import list (24 x 24 on magenta, which the list
// keys out) and tree (32 x 32 on white, which the tree keys out).
#include "ArtColours.h"
#include "KitArt.h"
#include "WidgetKit/KitResourceIds.h"

namespace {

using namespace ArtColours;

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kFolder = RGB(240, 196, 90);
constexpr COLORREF kFilm = RGB(70, 90, 120);
constexpr COLORREF kPicture = RGB(90, 160, 90);
constexpr COLORREF kSky = RGB(150, 200, 240);
constexpr COLORREF kGreyed = RGB(176, 176, 176);
constexpr COLORREF kSelected = RGB(52, 165, 194);

// Works on a grid of s / 12 whole pixels. Sizes 24 and 32 both give u = 2, so the folder covers x
// 2 to 22 and y 6 to 20 in either picture.
void Folder(ArtCanvas& c, int s, COLORREF body, COLORREF line)
{
    const int u = s / 12;
    c.FillRect(u, 3 * u, 5 * u, 4 * u, body);
    c.FillRect(u, 4 * u, 11 * u, 10 * u, body);
    c.FrameRect(u, 4 * u, 11 * u, 10 * u, line);
}

// With u = 2 the body is (4, 2) to (20, 22) and the holes start at y = 4, 8, 12, 16 and 20. There
// u / 3 is 0, so each hole is a full 2 pixels wide and touches the body's edge.
void Film(ArtCanvas& c, int s, COLORREF body, COLORREF holes)
{
    const int u = s / 12;
    c.FillRect(2 * u, u, 10 * u, 11 * u, body);
    for (int y = 2 * u; y < 11 * u - u / 2; y += 2 * u) {
        c.FillRect(2 * u + u / 3, y, 3 * u - u / 3, y + u, holes);
        c.FillRect(9 * u + u / 3, y, 10 * u - u / 3, y + u, holes);
    }
    c.FillRect(4 * u, 3 * u, 8 * u, 9 * u, holes);
}

// Painted from back to front: the land covers the bottom of the sky, and the outline goes last so
// that neither fill hides it.
void Picture(ArtCanvas& c, int s, COLORREF land, COLORREF sky, COLORREF line)
{
    const int u = s / 12;
    c.FillRect(u, 2 * u, 11 * u, 10 * u, sky);
    c.FillRect(u, 7 * u, 11 * u, 10 * u, land);
    // The sun's colour is fixed, so it stays yellow in the greyed and selected forms too.
    c.FillEllipse(7 * u, 3 * u, 9 * u, 5 * u, RGB(250, 220, 80));
    c.FrameRect(u, 2 * u, 11 * u, 10 * u, line);
}

// Uses a grid of s / 16, unlike the other shapes. At 32 the body is (8, 4) to (24, 28), with lines
// at y = 8, 14 and 20 and the lamp below them at 24.
void Server(ArtCanvas& c, int s, COLORREF body, COLORREF line)
{
    const int u = s / 16;
    c.FillRect(4 * u, 2 * u, 12 * u, 14 * u, body);
    c.FrameRect(4 * u, 2 * u, 12 * u, 14 * u, line);
    for (int row = 0; row < 3; ++row) c.HLine(5 * u, 11 * u, (4 + 3 * row) * u, line);
    c.FillRect(9 * u, 12 * u, 11 * u, 13 * u, RGB(80, 200, 80));
}

} // namespace

KIT_ART_AREA(Lists)
{
    const KitResourceIds& ids = EditingKitResourceIds();
    // The probe pictures must hold one whole image of the lists' sizes.
    for (UINT id : ids.listPictures) KitProbeSize(id, 24, 24);
    for (UINT id : ids.treePictures) KitProbeSize(id, 32, 32);
    const auto& list = ids.listPictures;
    // 0 a folder; 1 and 2 a film, available and not; 3 and 4 a picture,
    // available and not; 5, 6 and 7 the selected folder, film and picture.
    KitArtBitmap(list[0], 24, 24, [](ArtCanvas& c) { c.Fill(kMagenta), Folder(c, 24, kFolder, kText); });
    // The fill has to run first: whatever the shape leaves uncovered must hold the key colour to
    // be dropped.
    KitArtBitmap(list[1], 24, 24, [](ArtCanvas& c) { c.Fill(kMagenta), Film(c, 24, kFilm, kWhite); });
    KitArtBitmap(list[2], 24, 24, [](ArtCanvas& c) { c.Fill(kMagenta), Film(c, 24, kGreyed, kWhite); });
    KitArtBitmap(list[3], 24, 24, [](ArtCanvas& c) { c.Fill(kMagenta), Picture(c, 24, kPicture, kSky, kText); });
    KitArtBitmap(list[4], 24, 24, [](ArtCanvas& c) { c.Fill(kMagenta), Picture(c, 24, kGreyed, kWhite, kFrameLine); });
    // Body and outline are both white, so the folder becomes a flat silhouette.
    KitArtBitmap(list[5], 24, 24, [](ArtCanvas& c) { c.Fill(kMagenta), Folder(c, 24, kWhite, kWhite); });
    KitArtBitmap(list[6], 24, 24, [](ArtCanvas& c) { c.Fill(kMagenta), Film(c, 24, kWhite, kSelected); });
    KitArtBitmap(list[7], 24, 24, [](ArtCanvas& c) { c.Fill(kMagenta), Picture(c, 24, kWhite, kSelected, kWhite); });
    const auto& tree = ids.treePictures;
    // Servers (0 on, 1 off, 2 busy), containers (3 closed, 4 open), the
    // import dialog's item picture (5) and its selected form (6).
    KitArtBitmap(tree[0], 32, 32, [](ArtCanvas& c) { c.Fill(kWhite), Server(c, 32, RGB(200, 210, 230), kText); });
    KitArtBitmap(tree[1], 32, 32, [](ArtCanvas& c) { c.Fill(kWhite), Server(c, 32, kGreyed, kFrameLine); });
    KitArtBitmap(tree[2], 32, 32, [](ArtCanvas& c) {
        c.Fill(kWhite), Server(c, 32, RGB(230, 220, 180), kText);
        // Drawn after the server so that the disc lies over its lower right corner.
        c.FillEllipse(20, 20, 30, 30, RGB(240, 160, 40));
    });
    KitArtBitmap(tree[3], 32, 32, [](ArtCanvas& c) { c.Fill(kWhite), Folder(c, 32, kFolder, kText); });
    KitArtBitmap(tree[4], 32, 32, [](ArtCanvas& c) {
        c.Fill(kWhite), Folder(c, 32, kFolder, kText);
        // The lighter front has the size of the folder's body, 20 x 12, moved 6 pixels right and
        // down, and must be drawn over it to look open.
        c.FillRect(8, 14, 28, 26, RGB(250, 220, 140));
    });
    // The holes are slightly off white because pure white is this tree's key colour and would turn
    // them transparent.
    KitArtBitmap(tree[5], 32, 32, [](ArtCanvas& c) { c.Fill(kWhite), Film(c, 32, kFilm, RGB(250, 250, 250)); });
    KitArtBitmap(tree[6], 32, 32, [](ArtCanvas& c) { c.Fill(kWhite), Film(c, 32, kSelected, RGB(250, 250, 250)); });
}
