#pragma once
// The kit's pictures, drawn by discaro-kit-art at build time into the
// bundle fragment kit-art.txt (included by qdpRes-e's bundle), and the
// probe bundle of the tests (kit-probe: bitmap id N a solid RGB(N mod 256,
// N div 256, 165), 4 x 4 unless an area asks another size).
//
// Each area draws in a file of its own, art/Art<Area>.cpp:
//
//     KIT_ART_AREA(Painters)
//     {
//         KitArtBitmap(308, 7, 5, [](ArtCanvas& c) { ... });
//         KitArtSlices(KitIds... nine ids, 12, 12, 4, 4, [](ArtCanvas& c) { ... });
//         KitProbeSize(805, 8, 16);
//     }
//
// Colours are COLORREF values 0x00BBGGRR (RGB()).
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Base/WinTypes.h"

class ArtCanvas {
public:
    ArtCanvas(int width, int height, COLORREF fill = RGB(0, 0, 0));
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Every call clips to the canvas; rectangles are [left, right) x [top, bottom).
    void Set(int x, int y, COLORREF colour);
    COLORREF Get(int x, int y) const;
    void Fill(COLORREF colour) { FillRect(0, 0, width_, height_, colour); }
    void FillRect(int left, int top, int right, int bottom, COLORREF colour);
    void FrameRect(int left, int top, int right, int bottom, COLORREF colour);
    void HLine(int left, int right, int y, COLORREF colour) { FillRect(left, y, right, y + 1, colour); }
    void VLine(int x, int top, int bottom, COLORREF colour) { FillRect(x, top, x + 1, bottom, colour); }
    // Rows (columns) blended evenly from the first colour to the second.
    void VerticalGradient(int left, int top, int right, int bottom, COLORREF from, COLORREF to);
    void HorizontalGradient(int left, int top, int right, int bottom, COLORREF from, COLORREF to);
    // The ellipse inside the rectangle: pixels whose centres lie in it.
    void FillEllipse(int left, int top, int right, int bottom, COLORREF colour);
    // Its outline, one pixel wide (inside pixels with an outside neighbour).
    void FrameEllipse(int left, int top, int right, int bottom, COLORREF colour);
    // Pixels listed as rows of characters: ' ' leaves a pixel, any other
    // character takes its colour from the palette's entry for it.
    void Pattern(int left, int top, const std::vector<std::string>& rows,
                 const std::function<COLORREF(char)>& palette);
    // The part [left, right) x [top, bottom) as a canvas of its own.
    ArtCanvas Cut(int left, int top, int right, int bottom) const;
    // A 24-bit bottom-up BMP file.
    std::string ToBmp() const;

    // Mixes two colours, amount 0 (all a) to 255 (all b).
    static COLORREF Mix(COLORREF a, COLORREF b, int amount);

private:
    int width_, height_;
    std::vector<COLORREF> pixels_;
};

// A bitmap of the art: id, size, what draws it (on a black canvas).
void KitArtBitmap(unsigned id, int width, int height, std::function<void(ArtCanvas&)> draw);
// A nine-part set from one picture of width x height: corners cornerWidth x
// cornerHeight, the edges and centre the parts between (ids in the order
// top-left, top, top-right, left, centre, right, bottom-left, bottom,
// bottom-right). A set whose ids repeat another's (a disabled set) is
// drawn once.
void KitArtSlices(const std::array<UINT, 9>& ids, int width, int height, int cornerWidth, int cornerHeight,
                  std::function<void(ArtCanvas&)> draw);
// The probe bitmap of the id at another size than 4 x 4.
void KitProbeSize(unsigned id, int width, int height);

// The static registration of an area's function (see KIT_ART_AREA).
struct KitArtArea {
    KitArtArea(const char* name, void (*add)());
};

#define KIT_ART_AREA(Name)                                                                                            \
    static void KitArtArea_##Name();                                                                                  \
    static const KitArtArea kitArtArea_##Name(#Name, &KitArtArea_##Name);                                             \
    static void KitArtArea_##Name()

// The probe colour of an id: RGB(id mod 256, id div 256 (low 8 bits), 165).
inline COLORREF KitProbeColour(unsigned id) { return RGB(id & 0xFF, (id >> 8) & 0xFF, 165); }
