#pragma once
// The non-client border of a window painted as the classic (unthemed)
// window manager paints it, from its styles and its measured border width,
// in the five 3-D system colours (read once, at the first use).
#include "Mfc/AfxGdi.h"

struct ClassicBorderType {
    int type = 0;          // 0 to 24; 0 draws nothing
    int frame = 0;         // the thick frame's extra width t
    int caption = 0;       // the caption height c
    bool adjusted = false; // found only with the width taken 2 larger
};

// Paints the window's border into dc (a window DC: the window rectangle at
// the origin). Always 1.
int DrawClassicWindowBorder(CDC* dc, HWND window);
// The border's width in pixels; -1 when the window's rectangles cannot be read.
int GetBorderWidth(HWND window);
ClassicBorderType GetClassicBorderType(HWND window);
// -1 (not classified at this width) or 0 to 24.
int ClassifyBorder(int width, DWORD style, DWORD exStyle);
// Draws the border of the description over the rectangle. Always 1.
int DrawClassicBorder(CDC* dc, const RECT& rect, const ClassicBorderType& border);
