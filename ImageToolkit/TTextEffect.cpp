/*
 * Splits a text into lines and characters, measures them once at a design height of 2,048 and
 * scales those widths to the real font size. The setters only store values and raise two flags:
 * m_layoutDirty for stale lines and metrics, m_fitDirty for a font size that may no longer suit
 * the box. Layout rebuilds the lines, FitTextToBox picks the font size, and FitBoxToText goes the
 * other way and sizes the box. Paint then walks passes, lines and runs and leaves the drawing to
 * the virtual pass methods.
 */
#include "TTextEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char kArial[] = "Arial";
// The Japanese Gothic faces that stand in for a missing face 1, upright and
// for vertical writing.
const char kGothic[] = "\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";
// The leading @ is GDI's mark for the variant of a face whose glyphs are turned for vertical
// writing.
const char kVerticalGothic[] = "@\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";

// strncpy adds no terminator when it cuts a name at 31 bytes, hence the explicit one. For shorter
// names it fills the rest with zeros, so all 32 bytes may be copied into a LOGFONT.
void copyFace(char (&dst)[32], const char* name)
{
    std::strncpy(dst, name, 31);
    dst[31] = '\0';
}

// The next UTF-8 character at s[i]: its code point and byte length; a byte
// that starts no valid sequence counts alone.
std::uint32_t nextCharacter(const std::string& s, std::size_t i, int& length)
{
    // Worked example: E3 81 82 gives extra = 2 and c = 3, then 3 * 64 + 1 = 193, then 193 * 64 + 2
    // = 12354, which is U+3042, with length 3.
    auto b = static_cast<unsigned char>(s[i]);
    int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    std::uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // Also catches a sequence cut off by the end of the text. Length 1 keeps the caller's loop
    // moving, and it tries again at the next byte.
    if (extra < 0 || i + extra >= s.size()) {
        length = 1;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (t & 0x3F);
    }
    length = extra + 1;
    return c;
}

// A FIXED holds its fraction first and its whole part second, so {0, 1} is 1.0. GetGlyphOutline
// needs a matrix even when nothing is transformed.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

} // namespace

// Sums the advances and adds the overhang, so slanted ink past the last advance still counts. An
// empty line is 0 wide.
int TTextLine::Width() const
{
    int w = overhang;
    for (const auto& r : runs) w += r->advance;
    return w;
}

TTextEffect::TTextEffect()
{
    m_font.lfCharSet = DEFAULT_CHARSET;
    m_font.lfClipPrecision = CLIP_LH_ANGLES;
    m_font.lfQuality = ANTIALIASED_QUALITY;
    copyFace(m_faces[0], kArial);
    copyFace(m_faces[1], kArial);
}

TTextEffect::~TTextEffect() = default;

int TTextEffect::FaceOfCharacter(std::uint32_t c)
{
    // What code page 932 writes in two bytes (Greek, Cyrillic, symbols, box
    // drawing, kana, ideographs, full-width forms), and half-width katakana.
    bool wide = (c >= 0x0391 && c <= 0x0451) || (c >= 0x2010 && c <= 0x2312) || (c >= 0x2460 && c <= 0x266F) ||
        (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3200 && c <= 0x33FF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF01 && c <= 0xFF9F) || (c >= 0xFFE0 && c <= 0xFFE5) || c == 0x00A7 ||
        c == 0x00A8 || c == 0x00B0 || c == 0x00B1 || c == 0x00B4 || c == 0x00B6 || c == 0x00D7 || c == 0x00F7;
    return wide ? 1 : 0;
}

// An absolute shade wins when both kinds are on. A relative one is in thousandths of the font size
// and truncates: 50 at size 40 gives 2 pixels, at size 19 it gives 0.
void TTextEffect::GetShadeOffset(int size, int* dx, int* dy)
{
    if (m_absoluteShade) {
        *dx = m_shadeX;
        *dy = m_shadeY;
    } else if (m_relativeShade) {
        *dx = size * m_relShadeX / 1000;
        *dy = size * m_relShadeY / 1000;
    } else {
        *dx = 0;
        *dy = 0;
    }
}

// The base class has no edges; a painter with edges overrides this, and the fitting and the
// placing pick its widths up through LargerEdgeWidth.
void TTextEffect::GetEdgeWidth(int, int, int* width)
{
    *width = 0;
}

void TTextEffect::SetDC(HDC dc)
{
    if (dc == m_dc) return;
    m_dc = dc;
    m_layoutDirty = true;
}

// Stores the face only if the system really has it, else a substitute. As the substitute is what
// gets stored, asking again for a missing face probes again.
void TTextEffect::SetFace(int index, const char* name)
{
    index &= 1;
    if (!name || !*name || std::strncmp(m_faces[index], name, 31) == 0) return;
    LOGFONTA probe{};
    probe.lfHeight = 100;
    probe.lfCharSet = DEFAULT_CHARSET;
    probe.lfPitchAndFamily = DEFAULT_PITCH;
    std::strncpy(probe.lfFaceName, name, LF_FACESIZE - 1);
    // CreateFontIndirect succeeds for an unknown face too, because GDI picks something similar.
    // Only the name read back from the DC shows whether the face exists.
    HFONT font = CreateFontIndirectA(&probe);
    bool real = false;
    if (font) {
        // A memory DC measures as the screen does; the screen's DC would
        // compose the whole screen for it, for every text of every frame of
        // a moving menu.
        HDC probeDc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(probeDc, font);
        char face[32] = {};
        GetTextFaceA(probeDc, 32, face);
        real = std::strcmp(face, name) == 0;
        SelectObject(probeDc, old);
        DeleteDC(probeDc);
        DeleteObject(font);
    }
    if (real) {
        copyFace(m_faces[index], name);
        // Once face 1 has been found, its metrics rule the ascent and the line pitch; the index is
        // only ever raised.
        m_rulingFace = std::max(m_rulingFace, index);
    } else if (index == 1) {
        copyFace(m_faces[1], name[0] == '@' ? kVerticalGothic : kGothic);
    } else {
        copyFace(m_faces[0], kArial);
    }
    m_layoutDirty = m_fitDirty = true;
}

void TTextEffect::SetText(const char* text)
{
    std::string t = text ? text : "";
    if (t == m_text) return;
    m_text = t;
    m_layoutDirty = m_fitDirty = true;
}

void TTextEffect::SetFontSize(int size)
{
    if (size < 1) size = 1;
    if (size == m_fontSize) return;
    m_fontSize = size;
    m_layoutDirty = m_fitDirty = true;
}

// Moving the centre leaves both flags alone, since no measure depends on it. A new size asks for a
// new fit, a new angle for a new layout.
void TTextEffect::SetBox(int centreX, int centreY, int width, int height, int angle)
{
    m_centreX = centreX;
    m_centreY = centreY;
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        m_fitDirty = true;
    }
    if (angle != m_angle) {
        m_angle = angle;
        m_layoutDirty = true;
    }
}

void TTextEffect::SetStyle(bool bold, bool italic)
{
    if (BYTE(bold) == m_bold && BYTE(italic) == m_italic) return;
    m_bold = bold;
    m_italic = italic;
    m_layoutDirty = m_fitDirty = true;
}

void TTextEffect::SetLineSpacing(int percent)
{
    if (percent == m_lineSpacing) return;
    m_lineSpacing = percent;
    m_layoutDirty = m_fitDirty = true;
}

void TTextEffect::SetAbsoluteShade(bool on, int dx, int dy, COLORREF colour)
{
    // The colour is left out of the test because it changes no measure. Absolute and relative
    // shade share m_shadeColour, so the last setter called decides it.
    if (on != m_absoluteShade || dx != m_shadeX || dy != m_shadeY) m_fitDirty = true;
    m_absoluteShade = on;
    m_shadeX = dx;
    m_shadeY = dy;
    m_shadeColour = colour;
}

void TTextEffect::SetRelativeShade(bool on, int dxPerMille, int dyPerMille, COLORREF colour)
{
    if (on != m_relativeShade || dxPerMille != m_relShadeX || dyPerMille != m_relShadeY) m_fitDirty = true;
    m_relativeShade = on;
    m_relShadeX = dxPerMille;
    m_relShadeY = dyPerMille;
    m_shadeColour = colour;
}

void TTextEffect::SetWidthRatio(int numerator, int denominator)
{
    // At least 1 each, so CreateScaledFont never divides by zero or asks for a negative width.
    numerator = std::max(numerator, 1);
    denominator = std::max(denominator, 1);
    if (numerator == m_ratioNumerator && denominator == m_ratioDenominator) return;
    m_ratioNumerator = numerator;
    m_ratioDenominator = denominator;
    m_layoutDirty = m_fitDirty = true;
}

void TTextEffect::GetBox(int* centreX, int* centreY, int* width, int* height, int* angle) const
{
    if (centreX) *centreX = m_centreX;
    if (centreY) *centreY = m_centreY;
    if (width) *width = m_width;
    if (height) *height = m_height;
    if (angle) *angle = m_angle;
}

// Distance between baselines at the size of the last Layout. A spacing of 0 means the font's own
// pitch; otherwise it is a percentage, so a pitch of 40 at 150 gives 60.
int TTextEffect::GetLinePitch() const
{
    const TEXTMETRICA& m = m_metrics[m_rulingFace];
    int pitch = m.tmHeight + m.tmExternalLeading;
    return m_lineSpacing ? pitch * m_lineSpacing / 100 : pitch;
}

// GDI takes a character width, not a ratio, so a first font is made just to read its average
// width. With an average of 10 and a ratio of 3 to 2, the second is asked for with lfWidth 15. The
// caller owns the font returned and must delete it.
HFONT TTextEffect::CreateScaledFont(LOGFONTA* description, int numerator, int denominator)
{
    if (numerator == denominator) return CreateFontIndirectA(description);
    HFONT probe = CreateFontIndirectA(description);
    if (!probe) return nullptr;
    HDC dc = m_dc ? m_dc : CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, probe);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    if (!m_dc) DeleteDC(dc);
    DeleteObject(probe);
    LONG saved = description->lfWidth;
    description->lfWidth =
        static_cast<LONG>(std::lround(static_cast<double>(tm.tmAveCharWidth) * numerator / denominator));
    HFONT font = CreateFontIndirectA(description);
    // The description is the shared m_font in the calls here; its width must not leak into the
    // next font.
    description->lfWidth = saved;
    return font;
}

// Measures each face twice: at the font size for m_metrics, at 2,048 for the advances. It leaves
// m_layoutDirty to its callers. On failure no lines remain; an empty text still gives one empty
// line.
bool TTextEffect::Layout()
{
    m_lines.clear();
    HDC measuring = nullptr;
    // Without a DC of its own the object borrows a memory DC through m_dc, so that
    // CreateScaledFont measures on the same one. It is deleted and m_dc set back to null below.
    if (!m_dc) measuring = m_dc = CreateCompatibleDC(nullptr);
    HFONT design[2] = {nullptr, nullptr};
    bool ok = true;
    for (int face = 0; face < 2 && ok; ++face) {
        m_font.lfHeight = m_fontSize;
        m_font.lfWidth = 0;
        // Measured unturned; the angle comes in only when Paint makes its own fonts.
        m_font.lfEscapement = m_font.lfOrientation = 0;
        m_font.lfWeight = m_bold ? FW_BOLD : 0;
        m_font.lfItalic = m_italic;
        std::memcpy(m_font.lfFaceName, m_faces[face], LF_FACESIZE);
        HFONT font = CreateScaledFont(&m_font, m_ratioNumerator, m_ratioDenominator);
        if (!font) {
            ok = false;
            break;
        }
        HGDIOBJ old = SelectObject(m_dc, font);
        GetTextMetricsA(m_dc, &m_metrics[face]);
        SelectObject(m_dc, old);
        DeleteObject(font);
        m_font.lfHeight = kDesignHeight;
        design[face] = CreateScaledFont(&m_font, m_ratioNumerator, m_ratioDenominator);
        if (!design[face]) ok = false;
    }
    if (ok) {
        m_lines.push_back(std::make_unique<TTextLine>());
        std::size_t i = 0;
        while (i < m_text.size()) {
            char b = m_text[i];
            if (b == '\r' || b == '\n') {
                // A CR LF pair is one break, a lone CR or LF is one each. A break at the very end
                // therefore adds an empty last line.
                i += (b == '\r' && i + 1 < m_text.size() && m_text[i + 1] == '\n') ? 2 : 1;
                m_lines.push_back(std::make_unique<TTextLine>());
                continue;
            }
            int length = 1;
            std::uint32_t code = nextCharacter(m_text, i, length);
            auto run = std::make_unique<TTextRun>();
            run->offset = static_cast<int>(i);
            run->length = length;
            run->face = FaceOfCharacter(code);
            HGDIOBJ old = SelectObject(m_dc, design[run->face]);
            GLYPHMETRICS gm{};
            if (GetGlyphOutlineA(m_dc, code, GGO_METRICS, &gm, 0, nullptr, &kIdentity) != GDI_ERROR) {
                run->advance = gm.gmCellIncX;
                int ink = static_cast<int>(gm.gmBlackBoxX) + gm.gmptGlyphOrigin.x;
                // Each character overwrites this, so the last measured one decides. With an
                // advance of 1000, an origin of 150 and a black box of 900, the ink ends at 1050
                // and the overhang is 50.
                m_lines.back()->overhang = std::max<int>(gm.gmCellIncX, ink) - gm.gmCellIncX;
            }
            SelectObject(m_dc, old);
            m_lines.back()->runs.push_back(std::move(run));
            i += length;
        }
    }
    // Runs after a failure too, when only one of the two fonts may exist.
    for (HFONT f : design)
        if (f) DeleteObject(f);
    if (measuring) {
        DeleteDC(measuring);
        m_dc = nullptr;
    }
    if (!ok) m_lines.clear();
    return ok;
}

// Both edges are stroked along the same outline, so only the wider one takes up room.
int TTextEffect::LargerEdgeWidth(int size)
{
    int e1 = 0, e2 = 0;
    GetEdgeWidth(size, 1, &e1);
    GetEdgeWidth(size, 2, &e2);
    return std::max(e1, e2);
}

int TTextEffect::LineWidthAt(const TTextLine& line, int size) const
{
    // The product needs 64 bits: a line of 1,000,000 units at size 2,200 is past the range of int.
    // A line of 3,000 units at size 100 comes to 146.
    return static_cast<int>(static_cast<long long>(size) * line.Width() / kDesignHeight);
}

bool TTextEffect::GetExtent(int* centreX, int* centreY, int* width, int* height)
{
    if (m_layoutDirty) {
        if (!Layout()) return false;
        m_layoutDirty = false;
    }
    int w = 0;
    for (const auto& line : m_lines) w = std::max(w, LineWidthAt(*line, m_fontSize));
    int dx = 0, dy = 0;
    GetShadeOffset(m_fontSize, &dx, &dy);
    int e = LargerEdgeWidth(m_fontSize);
    // A pen is centred on the outline, so half the edge lies outside on each side. Halving first
    // rounds an odd width down: an edge of 5 adds 4.
    if (width) *width = std::abs(dx) + 2 * (e / 2) + w;
    if (height) *height = std::abs(dy) + 2 * (e / 2) + GetLinePitch() * static_cast<int>(m_lines.size());
    if (centreX) *centreX = m_centreX;
    if (centreY) *centreY = m_centreY;
    return true;
}

void TTextEffect::FitBoxToText()
{
    int w = 0, h = 0;
    if (GetExtent(nullptr, nullptr, &w, &h)) SetBox(m_centreX, m_centreY, w, h, m_angle);
}

// Finds the font size that fills the box: lay out at 2,048, scale by the tighter side, lay out
// again at that size and shrink once if the real metrics come out too large.
void TTextEffect::FitTextToBox()
{
    if (!m_fitDirty) return;
    bool temporary = false;
    if (!m_dc) {
        m_dc = CreateCompatibleDC(nullptr);
        temporary = true;
    }
    auto widest = [&] {
        int w = 0;
        for (const auto& line : m_lines) w = std::max(w, line->Width());
        return w;
    };
    // A single round; the loop exists so that break leads to the clean-up below.
    do {
        int dx = 0, dy = 0;
        GetShadeOffset(kDesignHeight, &dx, &dy);
        int e = LargerEdgeWidth(kDesignHeight);
        m_fontSize = kDesignHeight;
        if (!Layout() || m_lines.empty()) break;
        int lines = static_cast<int>(m_lines.size());
        double W = widest() + 2 * (e / 2) + std::abs(dx);
        // The last line counts with the font height only, not a whole pitch as in GetExtent.
        double H = GetLinePitch() * (lines - 1) + 2 * (e / 2) + std::abs(dy) + kDesignHeight;
        if (m_width <= 0 || m_height <= 0 || W <= 0 || H <= 0) break;
        // Design units (2048 to the height); not a DVD number.
        const double design = kDesignHeight;
        // The side that is relatively longer decides. For a box of 400 x 100 and a text of 8192 x
        // 2048 both ratios are 4, so s = 400 * 2048 / 8192 = 100.
        double s = W / H >= static_cast<double>(m_width) / m_height ? m_width * design / W : m_height * design / H;
        int first = std::max(1, static_cast<int>(std::lround(s)));
        m_fontSize = first;
        GetShadeOffset(first, &dx, &dy);
        e = LargerEdgeWidth(first);
        if (!Layout()) break;
        double W2 =
            static_cast<double>(static_cast<long long>(widest()) * first / kDesignHeight) + 2 * (e / 2) + std::abs(dx);
        double H2 = GetLinePitch() * (lines - 1) + 2 * (e / 2) + std::abs(dy) + first;
        // Pixel rounding, minimum edge widths and hinted metrics do not scale evenly, so the real
        // size is checked, with two pixels of tolerance.
        if (W2 > m_width + 2 || H2 > m_height + 2) {
            double s2 =
                W2 / H2 >= static_cast<double>(m_width) / m_height ? first * m_width / W2 : first * m_height / H2;
            int second = static_cast<int>(std::lround(s2));
            // Rounding could give the same size back; this makes the correction at least one step,
            // and the next line keeps it at 1 or more.
            if (second >= first) second = first - 1;
            if (second < 1) second = 1;
            m_fontSize = second;
            // Lines and metrics still belong to the first size, so the next user has to lay out
            // again.
            m_layoutDirty = true;
        } else {
            m_layoutDirty = false;
        }
    } while (false);
    if (temporary) {
        DeleteDC(m_dc);
        m_dc = nullptr;
        // The measures came from a DC that is now gone, so they are taken again later.
        m_layoutDirty = true;
    }
    m_fitDirty = false;
}

// Needs a current layout, since it uses m_lines and m_metrics as they are. Positions are worked
// out in target pixels around the box centre, turned by the angle, and multiplied by m_factor only
// when a run is drawn.
bool TTextEffect::Paint(HDC dc)
{
    // The angle is in tenths of a degree, as in lfEscapement; the factor is pi / 1800. At 900 c is
    // 0 and s is 1, so each advance lowers Y and the text climbs.
    const double theta = m_angle * 0.0017453292519943279;
    const double c = std::cos(theta), s = std::sin(theta);
    HDC saved = m_dc;
    // The pass methods draw on m_dc, so it has to be this DC until the loop is over.
    m_dc = dc;
    UINT oldAlign = SetTextAlign(dc, TA_BASELINE);
    // Matters for paths as well: with an opaque background, TextOut adds the character's box to
    // the path.
    int oldMode = SetBkMode(dc, TRANSPARENT);
    HFONT fonts[2] = {nullptr, nullptr};
    bool ok = true;
    for (int face = 0; face < 2; ++face) {
        m_font.lfHeight = m_factor * m_fontSize;
        m_font.lfWidth = 0;
        m_font.lfEscapement = m_font.lfOrientation = m_angle;
        m_font.lfWeight = m_bold ? FW_BOLD : 0;
        m_font.lfItalic = m_italic;
        std::memcpy(m_font.lfFaceName, m_faces[face], LF_FACESIZE);
        fonts[face] = CreateScaledFont(&m_font, m_ratioNumerator, m_ratioDenominator);
        if (!fonts[face]) ok = false;
    }
    m_font.lfEscapement = m_font.lfOrientation = 0;
    if (ok) {
        int dx = 0, dy = 0;
        GetShadeOffset(m_fontSize, &dx, &dy);
        const bool shade = ShadeOn();
        const int adx = shade ? std::abs(dx) : 0, ady = shade ? std::abs(dy) : 0;
        const int e = LargerEdgeWidth(m_fontSize) / 2;
        const int A = m_metrics[m_rulingFace].tmAscent;
        const int pitch = GetLinePitch();
        const int lines = static_cast<int>(m_lines.size());
        const int T = pitch * (lines - 1) + m_fontSize;
        // Pass -1 runs only with a shade and works at the shifted place. A BeginPass that returns
        // false skips the pass with its EndPass.
        for (int pass = shade ? -1 : 0; pass < GetPassCount(); ++pass) {
            if (!BeginPass(pass)) continue;
            // The default alignment of 34 is 0x22: 0x20 matches neither vertical test, so the text
            // is centred in height, and 2 matches neither horizontal test, so it starts at the
            // left.
            int valign = m_align & 0x70;
            double y0;
            if (valign == 0x10)
                y0 = A - m_height / 2 + e + (dy < 0 ? ady : 0);
            else if (valign == 0x40)
                y0 = m_height / 2 - T + A - e - (dy > 0 ? ady : 0);
            else
                y0 = A - T / 2 - dy / 2;
            if (pass == -1) y0 += dy;
            for (const auto& line : m_lines) {
                double L = static_cast<double>(line->Width()) * m_fontSize / kDesignHeight;
                int halign = m_align & 0x07;
                double x;
                if (halign == 1)
                    x = -L / 2 - adx / 2;
                else if (halign == 4)
                    x = m_width / 2 - L - e - (dx > 0 ? adx : 0);
                else
                    x = e - m_width / 2 + (dx < 0 ? adx : 0);
                if (pass == -1) x += dx;
                // The rotation of (x, y0) about the centre. Y grows downwards on screen, hence the
                // minus before x * s.
                double X = m_centreX + x * c + y0 * s, Y = m_centreY + y0 * c - x * s;
                y0 += pitch;
                for (const auto& run : line->runs) {
                    HGDIOBJ old = SelectObject(dc, fonts[run->face]);
                    DrawRun(pass, static_cast<int>(std::lround(m_factor * X)),
                            static_cast<int>(std::lround(m_factor * Y)), *run);
                    SelectObject(dc, old);
                    // X and Y stay fractional and are rounded only for the DrawRun call, so
                    // rounding errors do not add up along a line.
                    double a = static_cast<double>(run->advance) * m_fontSize / kDesignHeight;
                    X += a * c;
                    Y -= a * s;
                }
            }
            EndPass(pass);
        }
    }
    SetTextAlign(dc, oldAlign);
    SetBkMode(dc, oldMode);
    // Takes away every clip on the DC, including one the caller had set.
    SelectClipRgn(dc, nullptr);
    for (HFONT f : fonts)
        if (f) DeleteObject(f);
    m_dc = saved;
    return ok;
}
