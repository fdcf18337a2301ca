// Fonts: the face is found by fontconfig (through the suite's aliases), its
// outlines and metrics are read by FreeType in font units and scaled here,
// unhinted, so metrics at any height are exact scalings of the design. Faces
// named with "@" set CJK characters for vertical writing: HarfBuzz picks
// their vertical forms and the outline is turned a quarter counter-clockwise.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Base/Utf8.h"
#include "Fonts/FontMatch.h"
#include "GdiInternal.h"
#include "GdiPaint.h"
#include "GdiWindowing.h"

namespace gdi {

namespace {

// Guards FreeType, the shared faces and the font, glyph and outline caches. The mutex is not
// recursive, so code that holds it must not call glyphsOf, cachedOutline or CreateFontIndirectA,
// which lock it themselves.
std::mutex& ftLock()
{
    static std::mutex lock;
    return lock;
}

FT_Library library()
{
    // Made once, kept for the process: faces may outlive static destructors.
    static FT_Library lib = [] {
        // A failed start is remembered as null for the rest of the process, and openFace then
        // answers null for a file it has not yet cached.
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// One font file's face, shared by every font made on it. Used under ftLock.
struct FaceFile {
    FT_Face face = nullptr;
    // HarfBuzz's view of the same face, used by glyphOutline to find the vertical form of a wide
    // character.
    hb_font_t* shaper = nullptr;
    double upem = 2048; // not a DVD number: font design units
    // Both are distances from the baseline, so the descent is positive here, while hheaDescent
    // keeps the table's sign and is normally negative.
    double winAscent = 0, winDescent = 0;
    double lineGap = 0, hheaAscent = 0, hheaDescent = 0;
    double avgCharWidth = 0;
    double bboxWidth = 0;
};

// Must be called with ftLock held, since it reads and fills the cache without locking. A file that
// fails to open is not recorded, so the next request tries it again.
std::shared_ptr<FaceFile> openFace(const std::string& file, int index)
{
    // The index is part of the key because one collection file can hold several faces. The map is
    // allocated and left in place, so the faces in it are still there while other statics are
    // destroyed.
    static std::map<std::pair<std::string, int>, std::shared_ptr<FaceFile>>* cache =
        new std::map<std::pair<std::string, int>, std::shared_ptr<FaceFile>>;
    auto key = std::make_pair(file, index);
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
    FT_Library lib = library();
    if (!lib) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, file.c_str(), index, &face) != 0) return nullptr;
    // Bitmap-only faces are refused: all later sizes are scalings of the design units, which such
    // a face does not offer.
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    // Later lookups with FT_Get_Char_Index pass Unicode code points, so the face must be on its
    // Unicode character map.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    auto f = std::make_shared<FaceFile>();
    f->face = face;
    f->upem = face->units_per_EM;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // FreeType marks an absent OS/2 table with version 0xFFFF; its figures would mean nothing, so
    // the face's general ones are used.
    if (os2 && os2->version != 0xFFFF) {
        f->winAscent = os2->usWinAscent;
        f->winDescent = os2->usWinDescent;
        f->avgCharWidth = os2->xAvgCharWidth;
    } else {
        f->winAscent = face->ascender;
        // FreeType counts the descender upwards from the baseline, so -434 becomes a descent of
        // 434.
        f->winDescent = -face->descender;
    }
    // CreateFontIndirectA divides by the sum of these two, so a face that states no height takes
    // it from its bounding box.
    if (f->winAscent + f->winDescent <= 0) {
        f->winAscent = face->bbox.yMax;
        f->winDescent = -face->bbox.yMin;
    }
    if (hhea) {
        f->lineGap = hhea->Line_Gap;
        f->hheaAscent = hhea->Ascender;
        f->hheaDescent = hhea->Descender;
    }
    // Half an em stands in for a missing average width, because the lfWidth scaling divides by
    // this figure.
    if (f->avgCharWidth <= 0) f->avgCharWidth = f->upem / 2;
    f->bboxWidth = face->bbox.xMax - face->bbox.xMin;
    // The HarfBuzz font takes its own reference on the face, so the two can share it.
    f->shaper = hb_ft_font_create_referenced(face);
    (*cache)[key] = f;
    return f;
}

// Characters that the double-byte code pages of East Asia write full-width:
// set upright (turned) in vertical faces.
bool isWide(std::uint32_t c)
{
    // U+3042 falls in the second range and is wide; the half-width katakana U+FF71 lies just past
    // U+FF60 and is not, so it is left unturned like Latin letters.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// A position in font units with y pointing up; Placement::map is what turns it into device units
// with y pointing down.
struct PointD {
    double x, y;
};

// Font-unit figures of one glyph: PT_ types with cubic curves.
struct Outline {
    // Runs parallel to types with one type for each point, so a cubic segment adds three entries
    // to both. TextOutA copies the two by the same index.
    std::vector<PointD> points;
    std::vector<BYTE> types;
};

// State carried through FreeType's outline callbacks, which get a pointer to it as their user
// argument.
struct Decomposer {
    Outline* out;
    // The current point. FreeType hands a curve's controls and end but not its start, which
    // conicTo needs.
    PointD last{0, 0};
    bool open = false;
};

int moveTo(const FT_Vector* to, void* user)
{
    auto* d = static_cast<Decomposer*>(user);
    // FreeType's contours are closed implicitly and no callback announces their end, so the start
    // of a contour marks the last point of the one before. The final contour has no successor and
    // is closed in glyphOutline.
    if (d->open && !d->out->types.empty()) d->out->types.back() |= PT_CLOSEFIGURE;
    d->last = PointD{static_cast<double>(to->x), static_cast<double>(to->y)};
    d->out->points.push_back(d->last);
    d->out->types.push_back(PT_MOVETO);
    d->open = true;
    // Zero tells FreeType to go on; another value would stop the decomposition with an error.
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
    // Each of the three points of a cubic carries PT_BEZIERTO, which keeps types as long as
    // points.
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
    // With the start at (0, 0), the control at (30, 60) and the end at (60, 0), the two cubic
    // controls come out at (20, 40) and (40, 40).
    d->out->points.push_back(PointD{p0.x + 2.0 / 3.0 * (c.x - p0.x), p0.y + 2.0 / 3.0 * (c.y - p0.y)});
    d->out->points.push_back(PointD{p2.x + 2.0 / 3.0 * (c.x - p2.x), p2.y + 2.0 / 3.0 * (c.y - p2.y)});
    d->out->points.push_back(p2);
    d->out->types.insert(d->out->types.end(), 3, PT_BEZIERTO);
    // The next segment starts here; without this a following quadratic arc would be built from a
    // stale start point.
    d->last = p2;
    return 0;
}

} // namespace

// One rendered character: coverage 0..255 of a w x h box whose top-left
// lies (left, -top) from the pen on the baseline.
struct GlyphBitmap {
    // The zeros also describe a glyph that could not be rendered: it paints nothing and does not
    // move the pen.
    int left = 0, top = 0, width = 0, height = 0;
    // Whole pixels, so the measured width of a text is exactly the sum of its glyphs' advances.
    int advance = 0;
    std::vector<std::uint8_t> coverage;
};

// A font as made: the face file and the scaling of its design units.
struct FontFace {
    // Shared with other fonts on the same file, whatever their size, so no state set on its
    // FT_Face can be relied on between two holds of the lock.
    std::shared_ptr<FaceFile> file;
    std::string reported; // what GetTextFaceA answers
    bool vertical = false;
    bool emboldened = false;
    bool slanted = false;
    // Pixels to the em, which is not the cell height; CreateFontIndirectA derives it from
    // lfHeight.
    double ppem = 0;
    // The two differ when lfWidth asks for narrower or wider characters.
    double sx = 0, sy = 0; // pixels per font unit
    double angle = 0; // escapement, radians counter-clockwise
    int weight = FW_NORMAL;
    BYTE italic = 0;
    BYTE charSet = DEFAULT_CHARSET;
    bool mono = false; // NONANTIALIASED_QUALITY
    // Rendered glyphs by character, under ftLock; entries never move.
    std::unordered_map<std::uint32_t, struct GlyphBitmap> glyphs;
    // Outlines in font units by character, under ftLock; entries never
    // move or go, so a pointer to one stays good after the lock.
    struct LoadedOutline {
        Outline outline;
        double advance = 0;
        // False records a character that failed to load, so the failure is remembered and not
        // tried at every use.
        bool loaded = false;
    };
    // Mutable because cachedOutline fills it through a const font; the lock is what makes that
    // sound between threads.
    mutable std::unordered_map<std::uint32_t, LoadedOutline> outlines;
};

namespace {

// The outline of one character in font units (under ftLock), and its
// advance in font units; false when the glyph cannot be loaded.
bool glyphOutline(const FontFace& font, std::uint32_t code, Outline& out, double& advance)
{
    FaceFile& f = *font.file;
    // In a vertical face just the wide characters are turned; Latin letters keep their ordinary
    // outline and advance.
    bool turn = font.vertical && isWide(code);
    FT_UInt glyph = FT_Get_Char_Index(f.face, code);
    if (turn && f.shaper) {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf32(buffer, &code, 1, 0, 1);
        // Top-to-bottom direction is what makes HarfBuzz apply the font's vertical substitutions,
        // for example for brackets and long-vowel marks.
        hb_buffer_set_direction(buffer, HB_DIRECTION_TTB);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(f.shaper, buffer, nullptr, 0);
        unsigned int count = 0;
        hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        // After shaping, the codepoint field holds a glyph index. If one character became several
        // glyphs, the plain glyph from the character map is kept.
        if (count == 1) glyph = info[0].codepoint;
        hb_buffer_destroy(buffer);
    }
    // Without scaling, points and advance arrive in font units, independent of any size
    // renderGlyph has set on the shared face. A character the font lacks has index 0 and loads the
    // font's own missing-glyph shape; fallback fonts belong to renderGlyph.
    if (FT_Load_Glyph(f.face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = f.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    advance = slot->advance.x;
    if (font.emboldened) {
        // Thickens by a twenty-fourth of the em: 85 units when the em is 2048. The advance grows
        // by as much, so neighbouring letters do not run together.
        FT_Pos strength = static_cast<FT_Pos>(f.upem / 24);
        FT_Outline_EmboldenXY(&slot->outline, strength, strength);
        advance += strength;
    }
    out = Outline{};
    Decomposer d{&out};
    FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
    if (FT_Outline_Decompose(&slot->outline, &funcs, &d) != 0) return false;
    // Closes the last contour, which no later moveTo will do.
    if (!out.types.empty()) out.types.back() |= PT_CLOSEFIGURE;
    if (turn) {
        // Turned about the em box's centre into a box one em wide.
        double asc = f.face->ascender, desc = f.face->descender;
        double cx = advance / 2, cy = (asc + desc) / 2;
        for (PointD& p : out.points) {
            double dx = p.x - cx, dy = p.y - cy;
            // With an em of 1000, ascender 880, descender -120 and advance 1000, the centre is
            // (500, 380). A point at the top middle, (500, 880), moves to (0, 380), the middle of
            // the left side.
            p = PointD{f.upem / 2 - dy, cy + dx};
        }
        // A turned character takes one em along the line, whatever its own horizontal advance was.
        advance = f.upem;
    }
    return true;
}

// The outline of a character from the face's cache (loaded on first use);
// null when the glyph cannot be loaded. Takes ftLock.
const FontFace::LoadedOutline* cachedOutline(const FontFace& font, std::uint32_t code)
{
    std::lock_guard<std::mutex> guard(ftLock());
    auto found = font.outlines.find(code);
    if (found == font.outlines.end()) {
        FontFace::LoadedOutline loaded;
        // The result is stored whether or not it loaded, so a character that fails costs one
        // attempt for each font.
        loaded.loaded = glyphOutline(font, code, loaded.outline, loaded.advance);
        found = font.outlines.emplace(code, std::move(loaded)).first;
    }
    return found->second.loaded ? &found->second : nullptr;
}

// Font units to device units around a baseline origin.
struct Placement {
    // The pen's place on the baseline in device units, kept fractional so that rounding happens
    // once, in map.
    double ox, oy;
    double cosA, sinA;
    const FontFace* font;
    POINT map(const PointD& p) const
    {
        double lx = p.x * font->sx, ly = p.y * font->sy;
        // The slant is applied before the turn, so it leans along the text's own baseline: a point
        // 10 pixels above it moves 2 pixels forward.
        if (font->slanted) lx += ly * 0.2;
        double rx = lx * cosA - ly * sinA, ry = lx * sinA + ly * cosA;
        // Device y grows downwards, hence the subtraction. At an escapement of 90 degrees a point
        // 10 pixels along the baseline lands 10 pixels above the origin.
        return POINT{static_cast<LONG>(std::lround(ox + rx)), static_cast<LONG>(std::lround(oy - ry))};
    }
};

// Turns bytes into code points without failing: each byte that cannot start a complete sequence
// yields one U+FFFD and decoding resumes at the next byte. C3 A9 gives (3 << 6) | 0x29, which is
// U+00E9.
std::u32string decodeUtf8(const char* text, int length)
{
    std::u32string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    while (i < length) {
        unsigned char b = s[i];
        // The lead byte tells how many continuation bytes follow; a continuation byte in lead
        // position, or one from F8 up, gets -1 and is rejected.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        std::uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the text is rejected before its missing bytes are read.
        // E3 81 at the end therefore gives two U+FFFD.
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


// ---------------------------------------------------------------------------
// UI text from cached glyph bitmaps.

namespace {

// The font the configuration picks for a character the face lacks; the
// proportional Japanese Gothic wins among fonts that cover it. Under ftLock.
std::shared_ptr<FaceFile> fallbackFace(std::uint32_t code)
{
    // Keyed by character alone, because the choice does not depend on the font being drawn. Null
    // is stored too, so a character that no font covers is searched for once.
    static auto* cache = new std::unordered_map<std::uint32_t, std::shared_ptr<FaceFile>>;
    auto it = cache->find(code);
    if (it != cache->end()) return it->second;
    std::shared_ptr<FaceFile> found;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, code);
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("IPAPGothic"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The configuration's rules and then the defaults must be applied before FcFontMatch, which
    // expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    if (match) {
        FcChar8* file = nullptr;
        int index = 0;
        FcCharSet* covered = nullptr;
        // The match is the nearest font, not necessarily one with the character, so its coverage
        // is tested before it is accepted.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetCharSet(match, FC_CHARSET, 0, &covered) == FcResultMatch && FcCharSetHasChar(covered, code)) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            // The file name belongs to the match pattern, so the face is opened before that
            // pattern is destroyed.
            found = openFace(reinterpret_cast<const char*>(file), index);
        }
        FcPatternDestroy(match);
    }
    FcCharSetDestroy(chars);
    FcPatternDestroy(pattern);
    (*cache)[code] = found;
    return found;
}

// Renders one character (under ftLock). Unhinted outlines, so that a glyph
// looks the same whatever FreeType's hinting engine; advances rounded to
// whole pixels.
void renderGlyph(const FontFace& font, std::uint32_t code, GlyphBitmap& out)
{
    std::shared_ptr<FaceFile> file = font.file;
    // Control characters below 0x20 do not look for another font; other missing characters do, and
    // stay with this font's glyph 0 if none is found.
    if (FT_Get_Char_Index(file->face, code) == 0 && code >= 0x20) {
        if (auto other = fallbackFace(code)) file = other;
    }
    FT_Face face = file->face;
    // FreeType takes sizes in 1/64 point, and at 72 dots an inch a point is a pixel: 12 pixels to
    // the em are passed as 768.
    FT_F26Dot6 height = static_cast<FT_F26Dot6>(std::lround(font.ppem * 64));
    // Carries the lfWidth stretch: when sx is one and a half times sy, the glyph is rendered half
    // as wide again.
    FT_F26Dot6 width = static_cast<FT_F26Dot6>(std::lround(font.ppem * 64 * font.sx / font.sy));
    // The size is set for each glyph because fonts of other sizes share this face. Returning here
    // leaves the blank glyph the caller has already stored.
    if (FT_Set_Char_Size(face, width, height, 72, 72) != 0) return;
    // Looked up again, since glyph indices belong to a face and the fallback may have replaced it.
    FT_UInt glyph = FT_Get_Char_Index(face, code);
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    FT_Pos advance = slot->advance.x;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (font.emboldened) {
            // The same twenty-fourth of an em as in glyphOutline, here in 1/64 pixel: 12 pixels to
            // the em give 32, half a pixel.
            FT_Pos strength = static_cast<FT_Pos>(std::lround(font.ppem * 64 / 24));
            FT_Outline_EmboldenXY(&slot->outline, strength, strength);
            advance += strength;
        }
        if (font.slanted) {
            // In 16.16 fixed point 0x3333 is about 0.2, the same slant that Placement::map uses.
            FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    // Rounds 1/64 pixels to the nearest whole one: 480 (7.5 pixels) becomes 8 and 479 becomes 7.
    // Set before rendering, so a glyph whose rendering fails still moves the pen.
    out.advance = static_cast<int>((advance + 32) >> 6);
    if (FT_Render_Glyph(slot, font.mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bm = slot->bitmap;
    out.left = slot->bitmap_left;
    out.top = slot->bitmap_top;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.coverage.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (int y = 0; y < out.height; ++y) {
        // A bitmap row may be padded, so rows are stepped by the pitch and packed into a buffer of
        // exactly width bytes a row, as blendGlyphs indexes it.
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        std::uint8_t* to = out.coverage.data() + static_cast<std::size_t>(y) * out.width;
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
            // Eight pixels to a byte with the leftmost in the high bit: x = 10 reads byte 1 with
            // mask 0x20. Set bits become full coverage, so blending needs no separate monochrome
            // case.
            for (int x = 0; x < out.width; ++x) to[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
            std::memcpy(to, row, static_cast<std::size_t>(out.width));
        }
    }
}

// Joins surrogate pairs, so the result can be shorter than the input: D83D DE00 becomes U+1F600. A
// surrogate without its partner passes through unchanged.
std::u32string decodeUtf16(const WCHAR* text, std::size_t length)
{
    std::u32string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(c);
    }
    return out;
}

// Declared ahead because textFont needs it, while its definition relies on defaultGuiFontHandle
// further down.
const FontFace* defaultGuiFace();

// The font text is drawn in: the selected one, else the default GUI font.
const FontFace* textFont(const DC& dc)
{
    // The pointer is borrowed from the selected font, so it must not be kept beyond the DC's use
    // of that font.
    if (dc.font && dc.font->face) return dc.font->face.get();
    return defaultGuiFace();
}

void metricsOf(const FontFace& font, TEXTMETRICA* tm)
{
    const FaceFile& f = *font.file;
    *tm = TEXTMETRICA{};
    // Ascent and descent are rounded separately and the height is their sum, so baseline and cell
    // agree to the pixel: 11.4 and 2.6 give 11 + 3 = 14.
    tm->tmAscent = static_cast<LONG>(std::lround(f.winAscent * font.sy));
    tm->tmDescent = static_cast<LONG>(std::lround(f.winDescent * font.sy));
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    // What the cell has beyond the em, the room left for accents.
    tm->tmInternalLeading = tm->tmHeight - static_cast<LONG>(std::lround(font.ppem));
    // The design's line gap, less whatever the Windows cell already adds over the hhea height.
    // With a gap of 67 and both heights 2288 the whole 67 remains; a cell taller by more than the
    // gap leaves no external leading.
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
}

} // namespace

// The glyphs of a text, rendered on first use; pointers stay valid while the
// font lives.
std::vector<const GlyphBitmap*> glyphsOf(FontFace& font, const std::u32string& text)
{
    // Holds one entry for each character in the text's order, so an index into the text is also an
    // index into this vector; DrawTextW's line breaking and underlining depend on that.
    std::vector<const GlyphBitmap*> out;
    out.reserve(text.size());
    // Held over the whole text, rendering included, since renderGlyph uses the shared FreeType
    // faces without locking.
    std::lock_guard<std::mutex> guard(ftLock());
    for (std::uint32_t c : text) {
        auto it = font.glyphs.find(c);
        if (it == font.glyphs.end()) {
            // The entry goes in before rendering, so a character that cannot be rendered stays as
            // a blank, zero-width glyph and is not tried again.
            it = font.glyphs.emplace(c, GlyphBitmap{}).first;
            renderGlyph(font, c, it->second);
        }
        out.push_back(&it->second);
    }
    return out;
}

namespace {

// Sums the half-open range from..to, so equal bounds give 0; to must not exceed the number of
// glyphs.
int widthOf(const std::vector<const GlyphBitmap*>& glyphs, std::size_t from, std::size_t to)
{
    int w = 0;
    for (std::size_t i = from; i < to; ++i) w += glyphs[i]->advance;
    return w;
}

// Blends the glyphs at pen (x, baseline) in colour, inside limit (device
// units) and the DC's clip.
void blendGlyphs(DC& dc, const std::vector<const GlyphBitmap*>& glyphs, const int* dx, int x, int baseline,
                 COLORREF colour, RECT limit)
{
    if (!dc.bitmap || !dc.bitmap->bits) return;
    Bitmap& dst = *dc.bitmap;
    // The limit was passed by value, so narrowing it to the visible part leaves the caller's
    // rectangle alone.
    if (!intersect(limit, visibleRect(dc))) return;
    const Region* mask = dc.clipRegion.get();
    // A full region excludes nothing, so dropping it saves a test at each inked pixel.
    if (mask && mask->full) mask = nullptr;
    Rgb ink = fromColorRef(colour);
    int pen = x;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphBitmap& g = *glyphs[i];
        // The glyph's top is counted upwards from the baseline, so it is subtracted to reach a
        // device row.
        const int gx = pen + g.left, gy = baseline - g.top;
        RECT box{gx, gy, gx + g.width, gy + g.height};
        // Moved on before the skip below, so spaces and glyphs outside the limit still push the
        // following ones along.
        pen += dx ? dx[i] : g.advance;
        if (g.width == 0 || !intersect(box, limit)) continue;
        for (int y = box.top; y < box.bottom; ++y) {
            // Indexed by device x: the row's start shifted by the glyph's x.
            const std::uint8_t* cov = g.coverage.data() + static_cast<std::ptrdiff_t>(y - gy) * g.width - gx;
            std::uint8_t* row = dst.row(y);
            for (int xx = box.left; xx < box.right; ++xx) {
                unsigned a = cov[xx];
                if (a == 0 || (mask && !mask->contains(xx, y))) continue;
                // The common 32-bit layout is written directly as blue, green, red and a zero
                // byte; other depths go through readRgb and encode.
                if (dst.bpp == 32) {
                    std::uint8_t* p = row + xx * 4;
                    if (a == 255) { // most of a stem's pixels: the blend gives the ink itself
                        p[0] = ink.b;
                        p[1] = ink.g;
                        p[2] = ink.r;
                        p[3] = 0;
                        continue;
                    }
                    // Adding 127 before dividing rounds to nearest. Ink 200 over 100 at coverage
                    // 64 gives (12800 + 19100 + 127) / 255 = 125.
                    p[0] = static_cast<std::uint8_t>((ink.b * a + p[0] * (255 - a) + 127) / 255);
                    p[1] = static_cast<std::uint8_t>((ink.g * a + p[1] * (255 - a) + 127) / 255);
                    p[2] = static_cast<std::uint8_t>((ink.r * a + p[2] * (255 - a) + 127) / 255);
                    p[3] = 0;
                } else {
                    Rgb d = readRgb(dst, xx, y);
                    Rgb m{static_cast<std::uint8_t>((ink.r * a + d.r * (255 - a) + 127) / 255),
                          static_cast<std::uint8_t>((ink.g * a + d.g * (255 - a) + 127) / 255),
                          static_cast<std::uint8_t>((ink.b * a + d.b * (255 - a) + 127) / 255)};
                    writeRaw(dst, xx, y, encode(dst, m));
                }
            }
        }
    }
}

} // namespace

} // namespace gdi

using namespace gdi;

HFONT CreateFontIndirectA(const LOGFONTA* description)
{
    if (!description) return nullptr;
    // One byte longer than the field and zeroed, so a name that fills all of lfFaceName is still
    // terminated.
    char name[LF_FACESIZE + 1] = {};
    std::memcpy(name, description->lfFaceName, LF_FACESIZE);
    std::string face = name;
    bool vertical = !face.empty() && face[0] == '@';
    std::string bare = vertical ? face.substr(1) : face;
    // There are two weights for matching: 600 and above look for a bold face, anything lower for a
    // regular one.
    bool bold = description->lfWeight >= 600;
    bool italic = description->lfItalic != 0;
    // Fonts of one description share their face and its rendered glyphs:
    // painting code makes and deletes the same font at every paint, and
    // neither the configuration's match nor the glyphs should be redone.
    const std::string key = face + '\0' +
        std::string(reinterpret_cast<const char*>(description), offsetof(LOGFONTA, lfFaceName));
    // The key joins the name up to its terminator with the raw bytes of the fields before it, so
    // leftover bytes after the name do not split equal descriptions.
    static auto* made = new std::map<std::string, std::shared_ptr<FontFace>>;
    {
        std::lock_guard<std::mutex> guard(ftLock());
        auto it = made->find(key);
        if (it != made->end()) {
            // The handle gets a Font of its own, since each is deleted separately; the FontFace
            // beneath it is what is shared.
            auto font = std::make_shared<Font>();
            font->description = *description;
            font->face = it->second;
            return static_cast<HFONT>(insert(font));
        }
    }
    Discaro::Fonts::MatchedFont match;
    // Runs without ftLock held. An empty name is matched as Arial.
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
    // Thickening and slanting are synthesised just where the match is not already bold or italic;
    // otherwise the effect would be applied twice.
    ff->emboldened = bold && !match.bold;
    ff->slanted = italic && !match.italic;
    const FaceFile& f = *ff->file;
    double cell = f.winAscent + f.winDescent;
    LONG h = description->lfHeight;
    // A positive height is the whole cell, a negative one the em itself, and zero means a 16-pixel
    // cell. With an em of 2048 and a cell of 2288, a height of 20 gives 17.9 pixels to the em and
    // -12 gives exactly 12.
    ff->ppem = h > 0 ? h * f.upem / cell : h < 0 ? -static_cast<double>(h) : 16.0 * f.upem / cell;
    ff->sy = ff->ppem / f.upem;
    ff->sx = ff->sy;
    if (description->lfWidth > 0) {
        // lfWidth is the wanted average width. If the unstretched average rounds to 6 pixels and 9
        // are asked for, sx becomes one and a half times sy. An average that rounds to 0 leaves
        // the proportions alone and avoids the division.
        double average = std::lround(f.avgCharWidth * ff->sy);
        if (average > 0) ff->sx = ff->sy * description->lfWidth / average;
    }
    // lfEscapement is in tenths of a degree: 900 is a quarter turn counter-clockwise.
    ff->angle = description->lfEscapement / 10.0 * M_PI / 180.0;
    // Any weight from 600 up is reported as 700, lower positive ones as given, and the rest as
    // normal.
    ff->weight = bold ? FW_BOLD : (description->lfWeight > 0 ? description->lfWeight : FW_NORMAL);
    ff->italic = italic ? 1 : 0;
    ff->charSet = description->lfCharSet;
    ff->mono = description->lfQuality == NONANTIALIASED_QUALITY;
    font->face = ff;
    {
        // Locked afresh, after the face is completely filled in, since other threads can find it
        // from here on. Emptying the map does not harm existing fonts, which hold their own
        // reference to their face.
        std::lock_guard<std::mutex> guard(ftLock());
        // Few descriptions are ever used; a program that makes endless ones
        // starts the sharing afresh rather than growing without end.
        if (made->size() >= 512) made->clear();
        // If another thread stored the same description meanwhile, its entry stays and this font
        // keeps the face it has just made.
        made->emplace(key, ff);
    }
    return static_cast<HFONT>(insert(font));
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA* tm)
{
    auto dc = lookupDC(handle);
    // Needs a selected font; the default GUI font is a fallback of the wide calls alone.
    if (!dc || !dc->font || !dc->font->face || !tm) return FALSE;
    metricsOf(*dc->font->face, tm);
    return TRUE;
}

int GetTextFaceA(HDC handle, int count, char* face)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->font || !dc->font->face) return 0;
    const std::string& name = dc->font->face->reported;
    // With no buffer the answer is the size to allocate, terminator included; the copying path
    // below returns the length without it.
    if (!face) return static_cast<int>(name.size()) + 1;
    if (count <= 0) return 0;
    // Leaves room for the terminator: "Arial" into 4 bytes gives "Ari" and returns 3.
    std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(count - 1));
    std::memcpy(face, name.data(), n);
    face[n] = '\0';
    return static_cast<int>(n);
}

DWORD GetGlyphOutlineA(HDC handle, UINT character, UINT format, GLYPHMETRICS* metrics, DWORD, void*, const MAT2* matrix)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->font || !dc->font->face || !metrics || format != GGO_METRICS) return GDI_ERROR;
    // A null matrix counts as the identity; any transformation is refused rather than ignored.
    if (matrix &&
        (matrix->eM11.value != 1 || matrix->eM11.fract != 0 || matrix->eM22.value != 1 || matrix->eM22.fract != 0 ||
         matrix->eM12.value != 0 || matrix->eM12.fract != 0 || matrix->eM21.value != 0 || matrix->eM21.fract != 0))
        return GDI_ERROR;
    const FontFace& font = *dc->font->face;
    const FontFace::LoadedOutline* loaded = cachedOutline(font, character);
    if (!loaded) return GDI_ERROR;
    const Outline& outline = loaded->outline;
    const double advance = loaded->advance;
    // The origin is zero because the figures are relative to the pen; the sine and cosine are what
    // is used below.
    Placement place{0, 0, std::cos(font.angle), std::sin(font.angle), &font};
    *metrics = GLYPHMETRICS{};
    double advX = advance * font.sx;
    // The advance runs along the turned baseline, so without escapement the vertical step is 0.
    metrics->gmCellIncX = static_cast<short>(std::lround(advX * place.cosA));
    metrics->gmCellIncY = static_cast<short>(std::lround(advX * place.sinA));
    if (outline.points.empty()) {
        // A glyph without points, such as a space, is given a one-pixel box, and its advance has
        // already been set.
        metrics->gmBlackBoxX = 1;
        metrics->gmBlackBoxY = 1;
        return 1;
    }
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    // Takes in the curves' control points as well. A Bezier curve stays within the hull of its
    // points, so the box can be larger than the ink but does not cut it.
    for (const PointD& p : outline.points) {
        double lx = p.x * font.sx, ly = p.y * font.sy;
        if (font.slanted) lx += ly * 0.2;
        // The same slant and turn as Placement::map, but left unrounded and with y upwards, so
        // that the box can be rounded outwards afterwards.
        double rx = lx * place.cosA - ly * place.sinA, ry = lx * place.sinA + ly * place.cosA;
        minX = std::min(minX, rx);
        maxX = std::max(maxX, rx);
        minY = std::min(minY, ry);
        maxY = std::max(maxY, ry);
    }
    // Rounded outwards to cover partly touched pixels: an extent from 0.4 to 6.2 becomes 0 to 7.
    LONG left = static_cast<LONG>(std::floor(minX)), right = static_cast<LONG>(std::ceil(maxX));
    LONG bottom = static_cast<LONG>(std::floor(minY)), top = static_cast<LONG>(std::ceil(maxY));
    metrics->gmptGlyphOrigin = POINT{left, top};
    metrics->gmBlackBoxX = static_cast<UINT>(std::max<LONG>(1, right - left));
    metrics->gmBlackBoxY = static_cast<UINT>(std::max<LONG>(1, top - bottom));
    return 1;
}

// Draws UTF-8 text as filled outlines, so it handles escapement and open paths, which the bitmap
// route of the wide calls does not use.
BOOL TextOutA(HDC handle, int x, int y, const char* text, int length)
{
    auto dc = lookupDC(handle);
    if (!dc || !dc->font || !dc->font->face || (!text && length > 0) || length < 0) return FALSE;
    const FontFace& font = *dc->font->face;
    const FaceFile& f = *font.file;
    double cosA = std::cos(font.angle), sinA = std::sin(font.angle);
    double ox = x + dc->viewport.x, oy = y + dc->viewport.y;
    // TA_BASELINE contains the bit of TA_BOTTOM and TA_TOP is zero, so as a mask it isolates the
    // vertical alignment.
    UINT vertical = dc->textAlign & TA_BASELINE;
    if (vertical == TA_TOP) {
        // Steps from the top of the cell to the baseline at right angles to the text: straight
        // down without escapement, to the right at 90 degrees. The rounded ascent matches the one
        // metricsOf reports.
        double asc = std::lround(f.winAscent * font.sy);
        ox += asc * sinA;
        oy += asc * cosA;
    } else if (vertical == TA_BOTTOM) {
        double desc = std::lround(f.winDescent * font.sy);
        ox -= desc * sinA;
        oy -= desc * cosA;
    }
    // A control paints the same texts at the same places at every paint: the
    // filled mask of a text kept by its face, exact origin and characters.
    struct KeptText {
        std::shared_ptr<FontFace> face; // kept alive: its address is in the key
        double ox, oy, endX, endY;
        std::string text;
        RECT whole;
        std::shared_ptr<const FilledMask> mask;
    };
    // One cache for each thread, so it needs no lock. The text colour is left out of the entries
    // because the mask is coloured when it is painted.
    thread_local std::unordered_multimap<std::size_t, KeptText> kept;
    const std::string_view chars(text ? text : "", static_cast<std::size_t>(length));
    // The hash merely narrows the search; face, origin and characters are compared in full before
    // an entry is used.
    const std::size_t textKey = std::hash<std::string_view>()(chars) ^
        std::hash<const void*>()(&font) * 31 ^ std::hash<double>()(ox) * 131 ^ std::hash<double>()(oy) * 1031;
    // An open path needs the points themselves, which a kept mask no longer has.
    if (!dc->path.open) {
        for (auto [it, end] = kept.equal_range(textKey); it != end; ++it) {
            const KeptText& k = it->second;
            if (k.face.get() != &font || k.ox != ox || k.oy != oy || k.text != chars) continue;
            fillMask(*dc, *k.mask, k.whole, dc->textColour);
            // The end position is stored with the mask, so a repeated text leaves the current
            // position just as the first drawing did.
            dc->current = POINT{static_cast<LONG>(std::lround(k.endX)), static_cast<LONG>(std::lround(k.endY))};
            return TRUE;
        }
    }
    // The pen moves as the text is laid out, while the cache entry must be stored under the origin
    // it began with.
    const double startX = ox, startY = oy;
    std::vector<POINT> points;
    std::vector<BYTE> types;
    for (std::uint32_t code : decodeUtf8(text, length)) {
        const FontFace::LoadedOutline* loaded = cachedOutline(font, code);
        // A character that cannot be loaded is left out and takes no room.
        if (!loaded) continue;
        const Outline& outline = loaded->outline;
        const double advance = loaded->advance;
        // The pen stays fractional from character to character and just the mapped points are
        // rounded, so rounding errors do not add up along the text.
        Placement place{ox, oy, cosA, sinA, &font};
        for (std::size_t i = 0; i < outline.points.size(); ++i) {
            points.push_back(place.map(outline.points[i]));
            types.push_back(outline.types[i]);
        }
        ox += advance * font.sx * cosA;
        oy -= advance * font.sx * sinA;
    }
    if (dc->path.open) {
        // While a path is open the text is recorded in it and nothing is painted.
        appendToPath(*dc, points, types);
    } else if (!points.empty()) {
        Shape s;
        s.points = std::move(points);
        s.types = std::move(types);
        // Non-zero winding keeps overlapping contours filled, where the even-odd rule would leave
        // holes, for instance between touching letters.
        s.winding = true;
        RECT whole{};
        auto mask = dc->bitmap && dc->bitmap->bits ? filledMask(s, whole) : nullptr;
        if (mask) {
            fillMask(*dc, *mask, whole, dc->textColour);
            // Bounds the memory by starting afresh; clearing also releases faces kept alive by
            // their entries.
            if (kept.size() >= 4096) kept.clear();
            kept.emplace(textKey, KeptText{dc->font->face, startX, startY, ox, oy, std::string(chars), whole, mask});
        } else {
            fillShape(*dc, s, dc->textColour);
        }
    }
    dc->current = POINT{static_cast<LONG>(std::lround(ox)), static_cast<LONG>(std::lround(oy))};
    return TRUE;
}

HDC GetDC(HWND window)
{
    // When a window provider is installed it decides everything, for GetDC and ReleaseDC alike, so
    // the two must see the same provider for one DC.
    if (const GdiWindowDcProvider* provider = windowDcProvider()) return provider->getDC(window);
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
    // Remembered in the DC so that ReleaseDC can delete the picture; the caller never learns its
    // handle.
    if (d) d->ownedBitmap = screen;
    return dc;
}

int ReleaseDC(HWND window, HDC dc)
{
    if (const GdiWindowDcProvider* provider = windowDcProvider()) return provider->releaseDC(window, dc);
    auto d = lookupDC(dc);
    if (!d) return 0;
    // Read before the DC goes. The bitmap is deleted after it, because until then it is still
    // selected there.
    HGDIOBJ owned = d->ownedBitmap;
    DeleteDC(dc);
    if (owned) DeleteObject(owned);
    return 1;
}

namespace gdi {

// The first call makes the font through CreateFontIndirectA, which takes ftLock, so it must not be
// made with that lock held.
HGDIOBJ defaultGuiFontHandle()
{
    // Liberation Sans 9 pt at 96 dots an inch; made once and kept, as a stock
    // object is.
    static HGDIOBJ handle = [] {
        LOGFONTA lf{};
        // Negative means the em height: 9 points at 96 dots an inch are 9 * 96 / 72 = 12 pixels.
        lf.lfHeight = -12;
        lf.lfWeight = FW_NORMAL;
        std::strcpy(lf.lfFaceName, "Liberation Sans");
        HGDIOBJ h = CreateFontIndirectA(&lf);
        if (auto o = lookup(h)) o->stock = true;
        return h;
    }();
    return handle;
}

namespace {

// Null if the default font could not be made; textFont passes that on and the wide calls then
// fail.
const FontFace* defaultGuiFace()
{
    auto font = lookupFont(defaultGuiFontHandle());
    return font ? font->face.get() : nullptr;
}

// Any negative length means the text ends at its first zero, so such a text must be terminated.
std::size_t lengthOf(const WCHAR* text, int length)
{
    if (length >= 0) return static_cast<std::size_t>(length);
    std::size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// One laid-out line of DrawTextW: its characters, the one to underline
// (or npos) and its width.
struct TextLine {
    std::u32string text;
    // An index into text, not into the whole string that was passed in.
    std::size_t underline = std::u32string::npos;
    int width = 0;
};

} // namespace

} // namespace gdi

HFONT CreateFontIndirectW(const LOGFONTW* description)
{
    if (!description) return nullptr;
    LOGFONTA a{};
    // Both structures are laid out alike up to the face name, so everything before it is copied as
    // it stands.
    std::memcpy(&a, description, offsetof(LOGFONTA, lfFaceName));
    std::size_t n = 0;
    while (n < LF_FACESIZE && description->lfFaceName[n]) ++n;
    std::string face = Discaro::Text::Utf16ToUtf8(std::u16string_view(description->lfFaceName, n), U'\uFFFD');
    // UTF-8 can be longer than the original: ten kana take 30 bytes and fit, eleven take 33 and
    // are refused.
    if (face.size() >= LF_FACESIZE) return nullptr; // cannot be told apart from a cut name
    std::memcpy(a.lfFaceName, face.data(), face.size());
    HFONT font = CreateFontIndirectA(&a);
    // The name as given is kept beside the UTF-8 one, so GetObjectW can return it unconverted.
    if (auto f = lookupFont(font)) f->wideFace = std::u16string(description->lfFaceName, n);
    return font;
}

int GetObjectW(HGDIOBJ object, int size, void* out)
{
    auto font = lookupFont(object);
    // Anything that is not a font has no text in its description, so the common call serves it.
    if (!font) return GetObject(object, size, out);
    if (!out) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    LOGFONTW w{};
    std::memcpy(&w, &font->description, offsetof(LOGFONTA, lfFaceName));
    std::u16string face = font->wideFace;
    if (face.empty()) {
        // Made through the A call: its face name is UTF-8.
        std::size_t n = strnlen(font->description.lfFaceName, LF_FACESIZE);
        for (std::uint32_t c : decodeUtf8(font->description.lfFaceName, static_cast<int>(n)))
            if (c < 0x10000) face.push_back(static_cast<char16_t>(c));
    }
    // At most LF_FACESIZE - 1 units are copied into the zeroed structure, which leaves the
    // terminator in place.
    std::memcpy(w.lfFaceName, face.data(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1) * sizeof(WCHAR));
    std::memcpy(out, &w, sizeof w);
    return sizeof w;
}

BOOL GetTextMetricsW(HDC handle, TEXTMETRICW* tm)
{
    auto dc = lookupDC(handle);
    const FontFace* font = dc ? textFont(*dc) : nullptr;
    if (!font || !tm) return FALSE;
    TEXTMETRICA a;
    metricsOf(*font, &a);
    // The fields before tmFirstChar are identical in both structures. The character fields after
    // it are bytes in one and wide in the other, so they are assigned singly.
    std::memcpy(tm, &a, offsetof(TEXTMETRICA, tmFirstChar));
    tm->tmFirstChar = a.tmFirstChar;
    tm->tmLastChar = 0xFFFD;
    tm->tmDefaultChar = a.tmDefaultChar;
    tm->tmBreakChar = a.tmBreakChar;
    tm->tmItalic = a.tmItalic;
    tm->tmUnderlined = a.tmUnderlined;
    tm->tmStruckOut = a.tmStruckOut;
    tm->tmPitchAndFamily = a.tmPitchAndFamily;
    tm->tmCharSet = a.tmCharSet;
    return TRUE;
}

BOOL GetTextExtentPoint32W(HDC handle, const WCHAR* text, int length, SIZE* size)
{
    auto dc = lookupDC(handle);
    const FontFace* font = dc ? textFont(*dc) : nullptr;
    if (!font || !size || length < 0 || (!text && length > 0)) return FALSE;
    // Measuring renders the glyphs into the font's cache, hence the cast, and uses the same
    // rounded advances as drawing, so the measured and the drawn widths agree.
    auto glyphs = glyphsOf(const_cast<FontFace&>(*font), decodeUtf16(text, static_cast<std::size_t>(length)));
    TEXTMETRICA tm;
    metricsOf(*font, &tm);
    size->cx = widthOf(glyphs, 0, glyphs.size());
    size->cy = tm.tmHeight;
    return TRUE;
}

namespace {

// Draws a run with its cell's top-left at device (x, y); opaque cells when
// the DC's background mode asks for it.
void drawRun(HDC handle, DC& dc, const FontFace& font, const std::u32string& text, const int* dx, int x, int y,
             const RECT& limit, bool opaque)
{
    auto glyphs = glyphsOf(const_cast<FontFace&>(font), text);
    TEXTMETRICA tm;
    metricsOf(font, &tm);
    if (opaque) {
        int width = 0;
        // The background follows the caller's spacing where given, so the cell ends where the pen
        // does.
        for (std::size_t i = 0; i < glyphs.size(); ++i) width += dx ? dx[i] : glyphs[i]->advance;
        RECT cell{x, y, x + width, y + tm.tmHeight};
        if (intersect(cell, limit)) {
            // FillRect takes logical coordinates, so the viewport offset that is already in the
            // device rectangle is taken off again.
            RECT logical{cell.left - dc.viewport.x, cell.top - dc.viewport.y, cell.right - dc.viewport.x,
                         cell.bottom - dc.viewport.y};
            HBRUSH brush = CreateSolidBrush(dc.bkColour);
            FillRect(handle, &logical, brush);
            DeleteObject(brush);
        }
    }
    // Comes after the background, which would otherwise cover the glyphs. The baseline lies one
    // ascent below the top of the cell.
    blendGlyphs(dc, glyphs, dx, x, y + tm.tmAscent, dc.textColour, limit);
}

// Stands for no limit, yet small enough that its width, 0x7FFFFFFE, still fits in 32 bits.
const RECT kUnlimited{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF};

} // namespace

BOOL ExtTextOutW(HDC handle, int x, int y, UINT options, const RECT* rect, const WCHAR* text, UINT length,
                 const int* dx)
{
    auto dc = lookupDC(handle);
    const FontFace* font = dc ? textFont(*dc) : nullptr;
    if (!font || (!text && length > 0)) return FALSE;
    RECT limit = kUnlimited;
    if (rect) {
        RECT r{rect->left + dc->viewport.x, rect->top + dc->viewport.y, rect->right + dc->viewport.x,
               rect->bottom + dc->viewport.y};
        if (options & ETO_OPAQUE) {
            HBRUSH brush = CreateSolidBrush(dc->bkColour);
            // Filled in logical coordinates with the rectangle as given, while r is its device
            // form, used for clipping.
            FillRect(handle, rect, brush);
            DeleteObject(brush);
        }
        if (options & ETO_CLIPPED) limit = r;
    }
    TEXTMETRICA tm;
    metricsOf(*font, &tm);
    int ox = x + dc->viewport.x, oy = y + dc->viewport.y;
    // drawRun wants the top of the cell, so the given y is moved up by the ascent for baseline
    // alignment and by the whole height for bottom alignment.
    UINT vertical = dc->textAlign & TA_BASELINE;
    if (vertical == TA_BASELINE)
        oy -= tm.tmAscent;
    else if (vertical == TA_BOTTOM)
        oy -= tm.tmHeight;
    // With ETO_OPAQUE the cells are not painted again, even when the background mode is opaque.
    drawRun(handle, *dc, *font, decodeUtf16(text, length), dx, ox, oy, limit, dc->bkMode == OPAQUE && !(options & ETO_OPAQUE));
    return TRUE;
}

int DrawTextW(HDC handle, const WCHAR* text, int length, RECT* rect, UINT format)
{
    auto dc = lookupDC(handle);
    const FontFace* font = dc ? textFont(*dc) : nullptr;
    if (!font || !rect || (!text && length != 0)) return 0;
    FontFace& face = const_cast<FontFace&>(*font);
    std::u32string all = decodeUtf16(text ? text : u"", text ? lengthOf(text, length) : 0);

    // "&x" underlines x (DT_HIDEPREFIX: keeps the mark unseen) and "&&" is
    // "&"; a lone trailing "&" is dropped.
    std::u32string plain;
    std::size_t underline = std::u32string::npos;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // "Sa&ve && go" becomes "Save & go" with index 2 underlined. If several characters are
        // marked, the last one counts.
        if (!(format & DT_NOPREFIX) && all[i] == U'&') {
            if (++i >= all.size()) break;
            if (all[i] != U'&' && !(format & DT_HIDEPREFIX)) underline = plain.size();
        }
        plain.push_back(all[i]);
    }
    TEXTMETRICA tm;
    metricsOf(*font, &tm);
    const int lineHeight = tm.tmHeight;
    const int boxWidth = rect->right - rect->left;

    std::vector<TextLine> lines;
    // Takes a half-open range of plain and rebases the underline to the line, so a mark outside
    // the range leaves the line without one.
    auto addLine = [&](std::size_t from, std::size_t to) {
        TextLine line;
        line.text = plain.substr(from, to - from);
        if (underline != std::u32string::npos && underline >= from && underline < to) line.underline = underline - from;
        lines.push_back(std::move(line));
    };
    if (format & DT_SINGLELINE) {
        std::u32string kept;
        std::size_t mark = std::u32string::npos;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            if (plain[i] == U'\r' || plain[i] == U'\n') continue;
            // Dropped line ends shift the later characters, so the mark is counted anew: in "a",
            // newline, "b" with b marked, index 2 becomes 1.
            if (i == underline) mark = kept.size();
            kept.push_back(plain[i]);
        }
        plain = kept;
        underline = mark;
        addLine(0, plain.size());
    } else {
        std::size_t start = 0;
        while (true) {
            // Each newline ends a line and a carriage return before it is removed. A text that
            // ends in a newline therefore has an empty last line, which counts in the height.
            std::size_t end = plain.find(U'\n', start);
            std::size_t stop = end == std::u32string::npos ? plain.size() : end;
            std::size_t textEnd = stop > start && plain[stop - 1] == U'\r' ? stop - 1 : stop;
            if (!(format & DT_WORDBREAK)) {
                addLine(start, textEnd);
            } else {
                // Greedy breaking at spaces; a word wider than the box keeps
                // a line of its own.
                auto glyphs = glyphsOf(face, plain.substr(start, textEnd - start));
                // Positions in this loop are relative to start and index both seg and glyphs;
                // addLine gets them with start added.
                std::size_t lineStart = 0, n = glyphs.size();
                const std::u32string seg = plain.substr(start, textEnd - start);
                // An empty paragraph still takes up a line.
                if (n == 0) addLine(start, start);
                while (lineStart < n) {
                    std::size_t pos = lineStart, lastFit = lineStart;
                    int width = 0;
                    bool broke = false;
                    while (pos < n) {
                        std::size_t wordEnd = pos;
                        while (wordEnd < n && seg[wordEnd] != U' ') ++wordEnd;
                        int wordWidth = widthOf(glyphs, pos, wordEnd);
                        // The first word is accepted whatever its width, so each pass uses up some
                        // text. With letters 10 wide, spaces 5 and a box of 50, "abc de f" breaks
                        // before "de", as 35 + 20 exceeds 50, and gives "abc" and "de f".
                        if (lastFit != lineStart && width + wordWidth > boxWidth) {
                            broke = true;
                            break;
                        }
                        width += wordWidth;
                        // Set before the spaces are counted: they widen the gap to a following
                        // word but are left off the end of the line.
                        lastFit = wordEnd;
                        std::size_t spaceEnd = wordEnd;
                        while (spaceEnd < n && seg[spaceEnd] == U' ') ++spaceEnd;
                        width += widthOf(glyphs, wordEnd, spaceEnd);
                        pos = spaceEnd;
                        if (lastFit == lineStart && wordEnd == pos) break;
                    }
                    // A stretch of nothing but spaces is kept as a line, so the loop still moves
                    // forward.
                    if (lastFit == lineStart) lastFit = pos; // only spaces
                    addLine(start + lineStart, start + lastFit);
                    // The spaces at a break are skipped next, so the following line starts with a
                    // word.
                    lineStart = lastFit;
                    while (lineStart < n && seg[lineStart] == U' ') ++lineStart;
                    if (!broke && pos >= n) break;
                }
            }
            if (end == std::u32string::npos) break;
            start = end + 1;
        }
    }

    // Widths, and the ellipsis: the line (or, breaking words, the last line
    // the box holds) is cut to end in "..." within the width.
    for (TextLine& line : lines) {
        auto glyphs = glyphsOf(face, line.text);
        line.width = widthOf(glyphs, 0, glyphs.size());
    }
    // When just measuring, the text stays whole, so the caller learns the size it needs uncut.
    if ((format & DT_END_ELLIPSIS) && !(format & DT_CALCRECT)) {
        auto cut = [&](TextLine& line, bool more) {
            // The flag forces the dots on a line that fits, to show that lines after it were left
            // out.
            if (line.width <= boxWidth && !more) return;
            const std::u32string dots = U"...";
            int dotsWidth = widthOf(glyphsOf(face, dots), 0, 3);
            auto glyphs = glyphsOf(face, line.text);
            // Shortened until the kept characters and the dots fit: with letters 10 wide, dots 9
            // in all and a box of 50, four letters stay. In a box too narrow even for the dots,
            // they stand alone.
            std::size_t keep = glyphs.size();
            while (keep > 0 && widthOf(glyphs, 0, keep) + dotsWidth > boxWidth) --keep;
            line.text = line.text.substr(0, keep) + dots;
            // A mark on a cut character is dropped; it would otherwise fall under the dots.
            if (line.underline != std::u32string::npos && line.underline >= keep) line.underline = std::u32string::npos;
            line.width = widthOf(glyphsOf(face, line.text), 0, line.text.size());
        };
        if (format & DT_WORDBREAK) {
            // Counts whole lines and at least one: a box 50 high holds three lines of 16.
            std::size_t fit = lineHeight > 0 ? static_cast<std::size_t>(std::max<LONG>(1, (rect->bottom - rect->top) / lineHeight)) : 1;
            if (lines.size() > fit) {
                lines.resize(fit);
                cut(lines.back(), true);
            } else if (!lines.empty()) {
                // With all lines in the box, the last is cut if it is too wide in itself, as a
                // single long word can be.
                cut(lines.back(), false);
            }
        } else {
            for (TextLine& line : lines) cut(line, false);
        }
    }
    int widest = 0;
    for (const TextLine& line : lines) widest = std::max(widest, line.width);
    const int height = static_cast<int>(lines.size()) * lineHeight;
    if (format & DT_CALCRECT) {
        // The left and top stay as given, and the function returns before anything is drawn.
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    int y = rect->top;
    // Vertical placement applies to single-line text; several lines start at the top of the box.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    RECT limit = kUnlimited;
    if (!(format & DT_NOCLIP))
        limit = RECT{rect->left + dc->viewport.x, rect->top + dc->viewport.y, rect->right + dc->viewport.x,
                     rect->bottom + dc->viewport.y};
    for (const TextLine& line : lines) {
        int x = rect->left;
        if (format & DT_CENTER)
            x = rect->left + (boxWidth - line.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - line.width;
        int dx = x + dc->viewport.x, dy = y + dc->viewport.y;
        drawRun(handle, *dc, *font, line.text, nullptr, dx, dy, limit, dc->bkMode == OPAQUE);
        if (line.underline != std::u32string::npos) {
            auto glyphs = glyphsOf(face, line.text);
            // The bar is one pixel high, one row below the baseline row, and as wide as the marked
            // character's advance.
            int ux = dx + widthOf(glyphs, 0, line.underline);
            RECT bar{ux, dy + tm.tmAscent + 1, ux + glyphs[line.underline]->advance, dy + tm.tmAscent + 2};
            // FillRect knows nothing of the limit, so the bar is cut to it here.
            if (intersect(bar, limit)) {
                RECT logical{bar.left - dc->viewport.x, bar.top - dc->viewport.y, bar.right - dc->viewport.x,
                             bar.bottom - dc->viewport.y};
                HBRUSH brush = CreateSolidBrush(dc->textColour);
                FillRect(handle, &logical, brush);
                DeleteObject(brush);
            }
        }
        y += lineHeight;
    }
    // The height of all lines laid out, whether or not clipping hid some of them.
    return height;
}

COLORREF SetBkColor(HDC handle, COLORREF colour)
{
    auto dc = lookupDC(handle);
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->bkColour;
    // Keeps the three colour bytes and drops the top byte of the value.
    dc->bkColour = colour & 0xFFFFFF;
    return previous;
}

COLORREF GetBkColor(HDC handle)
{
    auto dc = lookupDC(handle);
    return dc ? dc->bkColour : CLR_INVALID;
}
