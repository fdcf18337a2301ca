#pragma once
// Raster drawing layer with the calling shape of the Windows GDI: DIB
// sections, memory device contexts, blits between depths, stretching,
// brushes, rectangular clipping and single pixels. Coordinates are top-down
// device units; DIB rows are stored bottom-up unless the height is negative.
//
// Handles are opaque numbers looked up in a process-wide table, so a stale or
// foreign handle makes a call fail instead of touching freed memory. One
// device context or bitmap is used by one thread at a time; the table itself
// is safe to use from several threads.
#include "Base/BitmapInfo.h"
#include "Base/WinTypes.h"

// The layer is one shared library per process, as the system's was: handles
// made in one module are valid in every other.
#define GDI_API __attribute__((visibility("default")))

struct HDC__;
struct HBITMAP__;
struct HBRUSH__;
struct HRGN__;
struct HFONT__;
struct HPEN__;
typedef HDC__* HDC;
typedef HFONT__* HFONT;
typedef HPEN__* HPEN;
typedef HBITMAP__* HBITMAP;
typedef HBRUSH__* HBRUSH;
typedef HRGN__* HRGN;
typedef void* HGDIOBJ;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// Raster operations (ternary: pattern, source, destination).
#define SRCCOPY ((DWORD)0x00CC0020)
#define SRCPAINT ((DWORD)0x00EE0086)
#define SRCAND ((DWORD)0x008800C6)
#define SRCINVERT ((DWORD)0x00660046)
#define SRCERASE ((DWORD)0x00440328)
#define NOTSRCCOPY ((DWORD)0x00330008)
#define NOTSRCERASE ((DWORD)0x001100A6)
#define MERGECOPY ((DWORD)0x00C000CA)
#define MERGEPAINT ((DWORD)0x00BB0226)
#define PATCOPY ((DWORD)0x00F00021)
#define PATPAINT ((DWORD)0x00FB0A09)
#define PATINVERT ((DWORD)0x005A0049)
#define DSTINVERT ((DWORD)0x00550009)
#define BLACKNESS ((DWORD)0x00000042)
#define WHITENESS ((DWORD)0x00FF0062)

// Stretch modes.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

// GetDeviceCaps indices and raster capabilities.
#define BITSPIXEL 12
#define PLANES 14
#define RASTERCAPS 38
#define RC_BITBLT 1
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// Stock objects.
#define WHITE_BRUSH 0
#define BLACK_BRUSH 4

// Region kinds returned by the clipping calls.
#define RGN_ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2

#define CLR_INVALID ((COLORREF)0xFFFFFFFF)

// Device contexts.
GDI_API HDC CreateCompatibleDC(HDC reference);
GDI_API BOOL DeleteDC(HDC dc);
GDI_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
GDI_API int GetDeviceCaps(HDC dc, int index);
GDI_API int SetStretchBltMode(HDC dc, int mode);
GDI_API int GetStretchBltMode(HDC dc);
GDI_API BOOL LPtoDP(HDC dc, POINT* points, int count);

// Clipping. Regions are pixel masks in device units; a null region given to
// SelectClipRgn removes the clip.
GDI_API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
GDI_API int SelectClipRgn(HDC dc, HRGN region);
GDI_API int GetClipBox(HDC dc, RECT* box);

// Objects.
GDI_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
GDI_API HBRUSH CreateSolidBrush(COLORREF colour);
GDI_API HGDIOBJ GetStockObject(int index);
GDI_API BOOL DeleteObject(HGDIOBJ object);
GDI_API int GetObject(HGDIOBJ object, int size, void* out);
GDI_API BOOL GdiFlush();
GDI_API UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colours);
GDI_API UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colours);

// Drawing.
GDI_API BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
GDI_API BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                        int sourceHeight, DWORD rop);
GDI_API int StretchDIBits(HDC dest, int x, int y, int width, int height, int sx, int sy, int sourceWidth,
                          int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
GDI_API int SetDIBitsToDevice(HDC dest, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT startScan,
                              UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
GDI_API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
GDI_API COLORREF GetPixel(HDC dc, int x, int y);
GDI_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);

// File sections for DIB sections over a mapped file. A section is made from
// an open descriptor (duplicated, so the caller may close its own).
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
GDI_API HANDLE CreateFileSection(int fd, DWORD protect);
GDI_API BOOL CloseSection(HANDLE section);
GDI_API void* MapViewOfFile(HANDLE section, DWORD access, DWORD offsetHigh, DWORD offsetLow, std::size_t bytes);
GDI_API BOOL UnmapViewOfFile(const void* view);

// ---------------------------------------------------------------------------
// Regions, pens, paths and text outlines. Paths are recorded in device units
// (the viewport origin applied) and filled even-odd, unantialiased, as the
// system did; wide pens have round joins and caps, a 0-width pen draws one
// pixel wide. Painting into a 32-bit DIB writes alpha 0.

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
#define COMPLEXREGION 3

#define PS_SOLID 0
#define PS_NULL 5
#define NULL_BRUSH 5
#define BLACK_PEN 7
#define NULL_PEN 8

#define PT_CLOSEFIGURE 0x01
#define PT_LINETO 0x02
#define PT_BEZIERTO 0x04
#define PT_MOVETO 0x06

#define TRANSPARENT 1
#define OPAQUE 2
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define ALTERNATE 1
#define WINDING 2

GDI_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
GDI_API HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
// dst = first <mode> second (second unused for RGN_COPY); NULLREGION,
// SIMPLEREGION (a rectangle) or COMPLEXREGION.
GDI_API int CombineRgn(HRGN destination, HRGN first, HRGN second, int mode);
GDI_API int OffsetRgn(HRGN region, int dx, int dy);
GDI_API int GetRgnBox(HRGN region, RECT* box);
GDI_API BOOL PtInRegion(HRGN region, int x, int y);
// 1 when the DC has a clip (copied into the region), 0 when it has none.
GDI_API int GetClipRgn(HDC dc, HRGN region);
GDI_API BOOL SelectClipPath(HDC dc, int mode);
// Combines the clip with a region (RGN_AND, RGN_OR, RGN_COPY, ...); a null
// region with RGN_COPY removes the clip.
GDI_API int ExtSelectClipRgn(HDC dc, HRGN region, int mode);

GDI_API HPEN CreatePen(int style, int width, COLORREF colour);
GDI_API BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
GDI_API UINT SetTextAlign(HDC dc, UINT align);
GDI_API int SetBkMode(HDC dc, int mode);
GDI_API COLORREF SetTextColor(HDC dc, COLORREF colour);

GDI_API BOOL BeginPath(HDC dc);
GDI_API BOOL EndPath(HDC dc);
GDI_API BOOL AbortPath(HDC dc);
GDI_API BOOL CloseFigure(HDC dc);
GDI_API BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
GDI_API BOOL LineTo(HDC dc, int x, int y);
GDI_API BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count);
// Logical points and their PT_ types; with a count of 0 the number needed.
GDI_API int GetPath(HDC dc, POINT* points, BYTE* types, int count);
GDI_API BOOL StrokePath(HDC dc);
GDI_API BOOL FillPath(HDC dc);
GDI_API BOOL StrokeAndFillPath(HDC dc);
GDI_API BOOL Polygon(HDC dc, const POINT* points, int count);
GDI_API BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);

// Fonts over fontconfig and FreeType. Faces are UTF-8 names; "Arial" and the
// Japanese Gothic faces of the system are aliases of installed fonts. A face
// named with a leading "@" sets CJK text for vertical writing. The character
// codes of GetGlyphOutlineA and the bytes of TextOutA are Unicode (UTF-8).
#define LF_FACESIZE 32
#define DEFAULT_CHARSET 1
#define DEFAULT_PITCH 0
#define CLIP_LH_ANGLES 0x10
#define ANTIALIASED_QUALITY 4
#define FW_NORMAL 400
#define FW_BOLD 700
#define GGO_METRICS 0

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    short gmCellIncX;
    short gmCellIncY;
};

struct FIXED {
    WORD fract;
    short value;
};
struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};

GDI_API HFONT CreateFontIndirectA(const LOGFONTA* description);
GDI_API BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
GDI_API int GetTextFaceA(HDC dc, int count, char* face);
// GGO_METRICS only (the identity matrix); GDI_ERROR for anything else.
#define GDI_ERROR 0xFFFFFFFFu
GDI_API DWORD GetGlyphOutlineA(HDC dc, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                               const MAT2* matrix);
// Inside a path: adds the outlines of the text; outside: fills them in the
// text colour.
GDI_API BOOL TextOutA(HDC dc, int x, int y, const char* text, int length);
GDI_API HDC GetDC(HWND window);
GDI_API int ReleaseDC(HWND window, HDC dc);

// ---------------------------------------------------------------------------
// UI text: glyphs rendered by FreeType into cached grey (or, for
// NONANTIALIASED_QUALITY, one-bit) bitmaps, whole-pixel advances, no
// kerning. A character the face lacks is drawn from the font configuration's
// match for it. Text drawn opaque fills its cells with the background colour.
#define NONANTIALIASED_QUALITY 3
#define DEFAULT_GUI_FONT 17
#define LOGPIXELSY 90

#define DT_TOP 0x0000
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_RIGHT 0x0002
#define DT_VCENTER 0x0004
#define DT_BOTTOM 0x0008
#define DT_WORDBREAK 0x0010
#define DT_SINGLELINE 0x0020
#define DT_NOCLIP 0x0100
#define DT_CALCRECT 0x0400
#define DT_NOPREFIX 0x0800
#define DT_END_ELLIPSIS 0x8000
#define DT_HIDEPREFIX 0x00100000

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

struct TEXTMETRICW {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// lfHeight < 0: the em in pixels; > 0: the cell (ascent + descent).
GDI_API HFONT CreateFontIndirectW(const LOGFONTW* description);
// Fonts (LOGFONTW) and bitmaps (BITMAP, DIBSECTION).
GDI_API int GetObjectW(HGDIOBJ object, int size, void* out);
GDI_API BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
GDI_API BOOL GetTextExtentPoint32W(HDC dc, const WCHAR* text, int length, SIZE* size);
// The text's top-left cell at (x, y) (TA_TOP); ETO_OPAQUE fills rect with the
// background colour, ETO_CLIPPED clips to it. dx: per-character advances.
GDI_API BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT length,
                         const int* dx);
// length -1: up to the terminator. Returns the text's height (0 on failure).
GDI_API int DrawTextW(HDC dc, const WCHAR* text, int length, RECT* rect, UINT format);
GDI_API COLORREF SetBkColor(HDC dc, COLORREF colour);
GDI_API COLORREF GetBkColor(HDC dc);

// System colours: one classic table.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT
GDI_API DWORD GetSysColor(int index);
// A stock brush of the colour (never deleted); null for an unknown index.
GDI_API HBRUSH GetSysColorBrush(int index);

// Drawing calls of the UI.
#define R2_XORPEN 7
#define R2_NOTXORPEN 10
#define R2_COPYPEN 13
GDI_API int SetROP2(HDC dc, int mode);
GDI_API HBRUSH CreatePatternBrush(HBITMAP bitmap);
GDI_API BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
GDI_API BOOL Polyline(HDC dc, const POINT* points, int count);
GDI_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
GDI_API int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
GDI_API BOOL DrawFocusRect(HDC dc, const RECT* rect);
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
GDI_API BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
GDI_API int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
// A 32-bit top-down DIB section, zeroed.
GDI_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};
GDI_API BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sourceWidth,
                        int sourceHeight, BLENDFUNCTION blend);

// ---------------------------------------------------------------------------
// Pictures from program resources and files, icons and image lists.
#include "Resource/Resource.h"

struct HICON__;
typedef HICON__* HICON;
struct HIMAGELIST__;
typedef HIMAGELIST__* HIMAGELIST;

#define IMAGE_BITMAP 0
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADFROMFILE 0x0010
#define LR_CREATEDIBSECTION 0x2000
#define IDI_ERROR MAKEINTRESOURCEW(32513)
#define IDI_WARNING MAKEINTRESOURCEW(32515)
#define IDI_INFORMATION MAKEINTRESOURCEW(32516)
#define DI_NORMAL 0x0003

// A module's `bitmap` entry as a DIB section of its own depth; null when
// the module has none.
GDI_API HBITMAP LoadBitmapW(HINSTANCE module, const char16_t* name);
// IMAGE_BITMAP only: a module's bitmap, or with LR_LOADFROMFILE a BMP file.
GDI_API HANDLE LoadImageW(HINSTANCE module, const char16_t* name, UINT type, int cx, int cy, UINT flags);
// A module's `icon` entry (a PNG), or with a null module IDI_WARNING,
// IDI_INFORMATION or IDI_ERROR (the layer's own pictures, 32 x 32).
GDI_API HICON LoadIconW(HINSTANCE module, const char16_t* name);
GDI_API BOOL DestroyIcon(HICON icon);
// Blends the icon's own alpha over the picture, scaled to cx x cy (0: its
// own size).
GDI_API BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH background, UINT flags);

#define ILC_MASK 0x0001
#define ILC_COLOR24 0x0018
#define ILD_NORMAL 0x0000
#define ILD_TRANSPARENT 0x0001
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u
GDI_API HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
GDI_API BOOL ImageList_Destroy(HIMAGELIST list);
// Cuts the bitmap into cx-wide images; pixels of the key colour become
// transparent. Returns the first new image's index, or -1.
GDI_API int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF key);
GDI_API int ImageList_GetImageCount(HIMAGELIST list);
// The size of one image; FALSE for a handle that is no image list.
GDI_API BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Draws image i at (x, y) scaled to dx x dy (0: its own size); with
// ILD_TRANSPARENT the masked pixels are left alone.
GDI_API BOOL ImageList_DrawEx(HIMAGELIST list, int i, HDC dc, int x, int y, int dx, int dy, COLORREF background,
                              COLORREF foreground, UINT style);
