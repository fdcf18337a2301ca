#pragma once
// The font-family enumeration in the shape of the system's, over the font
// configuration: TrueType is the configuration's "TrueType" format; asked
// for DEFAULT_CHARSET it reports each family once per character set it
// covers (by the language each set stands for); SYMBOL_CHARSET stands for
// the families without Latin coverage.
#include "Base/WinTypes.h"
#include "Fonts/FontCharsets.h"
#include "Gdi/Gdi.h"

#ifndef LF_FULLFACESIZE
#define LF_FULLFACESIZE 64
#endif

struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
};

// The first argument is an ENUMLOGFONTEXW, the second a TEXTMETRICW whose
// tmCharSet is the reported set; returning 0 ends the enumeration.
typedef int (*FONTENUMPROCW)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);

// Reports the families of the description's face name (every family when it
// is empty) and character set, in the configuration's order of families and
// ascending character set within a family. Answers the last value the
// callback returned, 1 when it was never called; 0 without a description or
// callback. The device context is not consulted.
GDI_API int EnumFontFamiliesExW(HDC dc, const LOGFONTW* font, FONTENUMPROCW proc, LPARAM data, DWORD flags);
