// Fonts: the face is found by fontconfig (through the suite's aliases), its
// outlines and metrics are read by FreeType in font units and scaled here,
// unhinted, so metrics at any height are exact scalings of the design. Faces
// named with "@" set CJK characters for vertical writing: HarfBuzz picks
// their vertical forms and the outline is turned a quarter counter-clockwise.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "Fonts/FontMatch.h"
#include "GdiInternal.h"
#include "GdiPaint.h"

namespace gdi {

namespace {

std::mutex& ftLock()
{
    static std::mutex lock;
    return lock;
}

FT_Library library()
{
    // Made once, kept for the process: faces may outlive static destructors.
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// One font file's face, shared by every font made on it. Used under ftLock.
struct FaceFile {
    FT_Face face = nullptr;
    hb_font_t* shaper = nullptr;
    double upem = 2048; // not a DVD number: font design units
    double winAscent = 0, winDescent = 0;
    double lineGap = 0, hheaAscent = 0, hheaDescent = 0;
    double avgCharWidth = 0;
    double bboxWidth = 0;
};

std::shared_ptr<FaceFile> openFace(const std::string& file, int index)
{
    static std::map<std::pair<std::string, int>, std::shared_ptr<FaceFile>>* cache =
        new std::map<std::pair<std::string, int>, std::shared_ptr<FaceFile>>;
    auto key = std::make_pair(file, index);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
    FT_Library lib = library();
    if (!lib) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.c_str(), index, &face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    auto f = std::make_shared<FaceFile>();
    f->face = face;
    f->upem = face->units_per_EM;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (os2 && os2->version != 0xFFFF) {
        f->winAscent = os2->usWinAscent;
        f->winDescent = os2->usWinDescent;
        f->avgCharWidth = os2->xAvgCharWidth;
    } else {
        f->winAscent = face->ascender;
        f->winDescent = -face->descender;
    }
    if (f->winAscent + f->winDescent <= 0) {
        f->winAscent = face->bbox.yMax;
        f->winDescent = -face->bbox.yMin;
    }
    if (hhea) {
        f->lineGap = hhea->Line_Gap;
        f->hheaAscent = hhea->Ascender;
        f->hheaDescent = hhea->Descender;
    }
    if (f->avgCharWidth <= 0) f->avgCharWidth = f->upem / 2;
    f->bboxWidth = face->bbox.xMax - face->bbox.xMin;
    f->shaper = hb_ft_font_create_referenced(face);
    (*cache)[key] = f;
    return f;
}

// Characters that the double-byte code pages of East Asia write full-width:
// set upright (turned) in vertical faces.
bool isWide(std::uint32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

struct PointD {
    double x, y;
};

// Font-unit figures of one glyph: PT_ types with cubic curves.
struct Outline {
    std::vector<PointD> points;
    std::vector<BYTE> types;
};

struct Decomposer {
    Outline* out;
    PointD last{0, 0};
    bool open = false;
};

int moveTo(const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    if (d->open && !d->out->types.empty()) d->out->types.back() |= PT_CLOSEFIGURE;
    d->last = PointD{static_cast<double>(to->x), static_cast<double>(to->y)};
    d->out->points.push_back(d->last);
    d->out->types.push_back(PT_MOVETO);
    d->open = true;
    return 0;
}

int lineTo(const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    d->last = PointD{static_cast<double>(to->x), static_cast<double>(to->y)};
    d->out->points.push_back(d->last);
    d->out->types.push_back(PT_LINETO);
    return 0;
}

int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    d->out->points.push_back(PointD{static_cast<double>(c1->x), static_cast<double>(c1->y)});
    d->out->points.push_back(PointD{static_cast<double>(c2->x), static_cast<double>(c2->y)});
    d->last = PointD{static_cast<double>(to->x), static_cast<double>(to->y)};
    d->out->points.push_back(d->last);
    d->out->types.insert(d->out->types.end(), 3, PT_BEZIERTO);
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
{
    // A quadratic arc is the cubic with controls two thirds of the way from
    // each end towards the quadratic control point.
    auto* d = static_cast<Decomposer*>(user);
    PointD p0 = d->last, c{static_cast<double>(control->x), static_cast<double>(control->y)},
           p2{static_cast<double>(to->x), static_cast<double>(to->y)};
    d->out->points.push_back(PointD{p0.x + 2.0 / 3.0 * (c.x - p0.x), p0.y + 2.0 / 3.0 * (c.y - p0.y)});
    d->out->points.push_back(PointD{p2.x + 2.0 / 3.0 * (c.x - p2.x), p2.y + 2.0 / 3.0 * (c.y - p2.y)});
    d->out->points.push_back(p2);
    d->out->types.insert(d->out->types.end(), 3, PT_BEZIERTO);
    d->last = p2;
    return 0;
}

} // namespace

// A font as made: the face file and the scaling of its design units.
struct FontFace {
    std::shared_ptr<FaceFile> file;
    std::string reported; // what GetTextFaceA answers
    bool vertical = false;
    bool emboldened = false;
    bool slanted = false;
    double ppem = 0;
    double sx = 0, sy = 0; // pixels per font unit
    double angle = 0; // escapement, radians counter-clockwise
    int weight = FW_NORMAL;
    BYTE italic = 0;
    BYTE charSet = DEFAULT_CHARSET;
};

namespace {

// The outline of one character in font units (under ftLock), and its
// advance in font units; false when the glyph cannot be loaded.
bool glyphOutline(const FontFace& font, std::uint32_t code, Outline& out, double& advance)
{
    FaceFile& f = *font.file;
    bool turn = font.vertical && isWide(code);
    FT_UInt glyph = FT_Get_Char_Index(f.face, code);
    if (turn && f.shaper) {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf32(buffer, &code, 1, 0, 1);
        hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(f.shaper, buffer, nullptr, 0);
        unsigned int count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        if (count == 1) glyph = info[0].codepoint;
        hb_buffer_destroy(buffer);
    }
    if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = f.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    advance = slot->advance.x;
    if (font.emboldened) {
        FT_Pos strength = static_cast<FT_Pos>(f.upem / 24);
        FT_Outline_EmboldenXY(&slot->outline, strength, strength);
        advance += strength;
    }
    out = Outline{};
    Decomposer d{&out};
    FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
    if (FT_Outline_Decompose(&slot->outline, &funcs, &d) != 0) return false;
    if (!out.types.empty()) out.types.back() |= PT_CLOSEFIGURE;
    if (turn) {
        // Turned about the em box's centre into a box one em wide.
        double asc = f.face->ascender, desc = f.face->descender;
        double cx = advance / 2, cy = (asc + desc) / 2;
        for (PointD& p : out.points) {
            double dx = p.x - cx, dy = p.y - cy;
            p = PointD{f.upem / 2 - dy, cy + dx};
        }
        advance = f.upem;
    }
    return true;
}

// Font units to device units around a baseline origin.
struct Placement {
    double ox, oy;
    double cosA, sinA;
    const FontFace* font;
    POINT map(const PointD& p) const
    {
        double lx = p.x * font->sx, ly = p.y * font->sy;
        if (font->slanted) lx += ly * 0.2;
        double rx = lx * cosA - ly * sinA, ry = lx * sinA + ly * cosA;
        return POINT{static_cast<LONG>(std::lround(ox + rx)), static_cast<LONG>(std::lround(oy - ry))};
    }
};

std::u32string decodeUtf8(const char* text, int length)
{
    std::u32string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    while (i < length) {
        unsigned char b = s[i];
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        std::uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + extra < length;
        for (int k = 1; ok && k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD); // a stray byte stands for itself as an unknown character
            ++i;
            continue;
        }
        out.push_back(c);
        i += extra + 1;
    }
    return out;
}

} // namespace

} // namespace gdi

using namespace gdi;

HFONT CreateFontIndirectA(const LOGFONTA* description)
{
    if (!description) return nullptr;
    char name[LF_FACESIZE + 1] = {};
    std::memcpy(name, description->lfFaceName, LF_FACESIZE);
    std::string face = name;
    bool vertical = !face.empty() && face[0] == '@';
    std::string bare = vertical ? face.substr(1) : face;
    bool bold = description->lfWeight >= 600;
    bool italic = description->lfItalic != 0;
    Discaro::Fonts::MatchedFont match;
    if (!Discaro::Fonts::MatchFont(bare.empty() ? std::string("Arial") : bare, bold, italic, match)) return nullptr;
    auto font = std::make_shared<Font>();
    font->description = *description;
    auto ff = std::make_shared<FontFace>();
    {
        std::lock_guard<std::mutex> guard(ftLock());
        ff->file = openFace(match.file, match.index);
    }
    if (!ff->file) return nullptr;
    // The name asked for is reported when it was found as that family or
    // through the suite's aliases; otherwise the family found instead.
    if (!bare.empty() && match.hasFamily)
        ff->reported = face;
    else
        ff->reported = (vertical ? "@" : "") + (match.families.empty() ? std::string() : match.families[0]);
    ff->vertical = vertical;
    ff->emboldened = bold && !match.bold;
    ff->slanted = italic && !match.italic;
    const FaceFile& f = *ff->file;
    double cell = f.winAscent + f.winDescent;
    LONG h = description->lfHeight;
    ff->ppem = h > 0 ? h * f.upem / cell : h < 0 ? -static_cast<double>(h) : 16.0 * f.upem / cell;
    ff->sy = ff->ppem / f.upem;
    ff->sx = ff->sy;
    if (description->lfWidth > 0) {
        double average = std::lround(f.avgCharWidth * ff->sy);
        if (average > 0) ff->sx = ff->sy * description->lfWidth / average;
    }
    ff->angle = description->lfEscapement / 10.0 * M_PI / 180.0;
    ff->weight = bold ? FW_BOLD : (description->lfWeight > 0 ? description->lfWeight : FW_NORMAL);
    ff->italic = italic ? 1 : 0;
    ff->charSet = description->lfCharSet;
    font->face = ff;
    return static_cast<HFONT>(insert(font));
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA* tm)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->font || !dc->font->face || !tm) return FALSE;
    const FontFace& font = *dc->font->face;
    const FaceFile& f = *font.file;
    *tm = TEXTMETRICA{};
    tm->tmAscent = static_cast<LONG>(std::lround(f.winAscent * font.sy));
    tm->tmDescent = static_cast<LONG>(std::lround(f.winDescent * font.sy));
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = tm->tmHeight - static_cast<LONG>(std::lround(font.ppem));
    double gap = f.lineGap - ((f.winAscent + f.winDescent) - (f.hheaAscent - f.hheaDescent));
    tm->tmExternalLeading = gap > 0 ? static_cast<LONG>(std::lround(gap * font.sy)) : 0;
    tm->tmAveCharWidth = static_cast<LONG>(std::lround(f.avgCharWidth * font.sx));
    tm->tmMaxCharWidth = static_cast<LONG>(std::lround(f.bboxWidth * font.sx));
    tm->tmWeight = font.weight;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = 0x1F;
    tm->tmBreakChar = 0x20;
    tm->tmItalic = font.italic;
    tm->tmPitchAndFamily = 0x06; // variable pitch, TrueType
    tm->tmCharSet = font.charSet;
    return TRUE;
}

int GetTextFaceA(HDC handle, int count, char* face)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->font || !dc->font->face) return 0;
    const std::string& name = dc->font->face->reported;
    if (!face) return static_cast<int>(name.size()) + 1;
    if (count <= 0) return 0;
    std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(count - 1));
    std::memcpy(face, name.data(), n);
    face[n] = '\0';
    return static_cast<int>(n);
}

DWORD GetGlyphOutlineA(HDC handle, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD, void*, const MAT2* matrix)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->font || !dc->font->face || !metrics || format != GGO_METRICS) return GDI_ERROR;
    if (matrix &&
        (matrix->eM11.value != 1 || matrix->eM11.fract != 0 || matrix->eM22.value != 1 || matrix->eM22.fract != 0 ||
         matrix->eM12.value != 0 || matrix->eM12.fract != 0 || matrix->eM21.value != 0 || matrix->eM21.fract != 0))
        return GDI_ERROR;
    const FontFace& font = *dc->font->face;
    Outline outline;
    double advance = 0;
    {
        std::lock_guard<std::mutex> guard(ftLock());
        if (!glyphOutline(font, character, outline, advance)) return GDI_ERROR;
    }
    Placement place{0, 0, std::cos(font.angle), std::sin(font.angle), &font};
    *metrics = GLYPHMETRICS{};
    double advX = advance * font.sx;
    metrics->gmCellIncX = static_cast<short>(std::lround(advX * place.cosA));
    metrics->gmCellIncY = static_cast<short>(std::lround(advX * place.sinA));
    if (outline.points.empty()) {
        metrics->gmBlackBoxX = 1;
        metrics->gmBlackBoxY = 1;
        return 1;
    }
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const PointD& p : outline.points) {
        double lx = p.x * font.sx, ly = p.y * font.sy;
        if (font.slanted) lx += ly * 0.2;
        double rx = lx * place.cosA - ly * place.sinA, ry = lx * place.sinA + ly * place.cosA;
        minX = std::min(minX, rx);
        maxX = std::max(maxX, rx);
        minY = std::min(minY, ry);
        maxY = std::max(maxY, ry);
    }
    LONG left = static_cast<LONG>(std::floor(minX)), right = static_cast<LONG>(std::ceil(maxX));
    LONG bottom = static_cast<LONG>(std::floor(minY)), top = static_cast<LONG>(std::ceil(maxY));
    metrics->gmptGlyphOrigin = POINT{left, top};
    metrics->gmBlackBoxX = static_cast<UINT>(std::max<LONG>(1, right - left));
    metrics->gmBlackBoxY = static_cast<UINT>(std::max<LONG>(1, top - bottom));
    return 1;
}

BOOL TextOutA(HDC handle, int x, int y, const char* text, int length)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->font || !dc->font->face || (!text && length > 0) || length < 0) return FALSE;
    const FontFace& font = *dc->font->face;
    const FaceFile& f = *font.file;
    double cosA = std::cos(font.angle), sinA = std::sin(font.angle);
    double ox = x + dc->viewport.x, oy = y + dc->viewport.y;
    UINT vertical = dc->textAlign & TA_BASELINE;
    if (vertical == TA_TOP) {
        double asc = std::lround(f.winAscent * font.sy);
        ox += asc * sinA;
        oy += asc * cosA;
    } else if (vertical == TA_BOTTOM) {
        double desc = std::lround(f.winDescent * font.sy);
        ox -= desc * sinA;
        oy -= desc * cosA;
    }
    std::vector<POINT> points;
    std::vector<BYTE> types;
    for (std::uint32_t code : decodeUtf8(text, length)) {
        Outline outline;
        double advance = 0;
        {
            std::lock_guard<std::mutex> guard(ftLock());
            if (!glyphOutline(font, code, outline, advance)) continue;
        }
        Placement place{ox, oy, cosA, sinA, &font};
        for (std::size_t i = 0; i < outline.points.size(); ++i) {
            points.push_back(place.map(outline.points[i]));
            types.push_back(outline.types[i]);
        }
        ox += advance * font.sx * cosA;
        oy -= advance * font.sx * sinA;
    }
    if (dc->path.open) {
        appendToPath(*dc, points, types);
    } else if (!points.empty()) {
        Shape s;
        s.points = std::move(points);
        s.types = std::move(types);
        s.winding = true;
        fillShape(*dc, s, dc->textColour);
    }
    dc->current = POINT{static_cast<LONG>(std::lround(ox)), static_cast<LONG>(std::lround(oy))};
    return TRUE;
}

HDC GetDC(HWND window)
{
    // Only the screen exists: a memory DC over a one-pixel 24-bit picture.
    if (window) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 1;
    info.bmiHeader.biHeight = 1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    HBITMAP screen = CreateDIBSection(dc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (screen) SelectObject(dc, screen);
    auto d = lookupDC(dc);
    if (d) d->ownedBitmap = screen;
    return dc;
}

int ReleaseDC(HWND, HDC dc)
{
    auto d = lookupDC(dc);
    if (!d) return 0;
    HGDIOBJ owned = d->ownedBitmap;
    DeleteDC(dc);
    if (owned) DeleteObject(owned);
    return 1;
}
