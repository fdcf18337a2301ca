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
#include "Base/WinTypes.h"

// The layer is one shared library per process, as the system's was: handles
// made in one module are valid in every other.
#define GDI_API __attribute__((visibility("default")))

struct HDC__;
struct HBITMAP__;
struct HBRUSH__;
struct HRGN__;
typedef HDC__* HDC;
typedef HBITMAP__* HBITMAP;
typedef HBRUSH__* HBRUSH;
typedef HRGN__* HRGN;
typedef void* HGDIOBJ;

#pragma pack(push, 1)
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
#pragma pack(pop)

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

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

#define BI_RGB 0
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

// Clipping (rectangular; regions arrive with the region layer).
GDI_API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
GDI_API int SelectClipRgn(HDC dc, HRGN region); // only a null region (reset) for now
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
