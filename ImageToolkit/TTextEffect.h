#pragma once
// Effect texts: a text with its style, two font faces (face 0 for
// single-byte characters, face 1 for the characters the double-byte code
// pages of East Asia write in two bytes, and half-width katakana), laid out
// into lines of one run per character, measured from glyph metrics at a
// design height of 2,048 and fitted to a box. Text is UTF-8. Painting is
// the concrete class's (TTextEffectPainter): the pass operations here are
// pure. Nothing throws.
#include <memory>
#include <string>
#include <vector>

#include "Gdi/Gdi.h"

// One character: where it is in the text, which face sets it, its advance
// at the design height, and the outline painting records for it.
struct TTextRun {
    int offset = 0;
    int face = 0;
    int length = 1;
    int advance = 0;
    std::vector<POINT> points;
    std::vector<BYTE> types;
};

struct TTextLine {
    std::vector<std::unique_ptr<TTextRun>> runs;
    int overhang = 0; // ink of the last character beyond its advance
    int Width() const; // design units
};

class TTextEffect {
public:
    static constexpr int kDesignHeight = 2048; // not a DVD number: design units
    TTextEffect();
    virtual ~TTextEffect();
    TTextEffect(const TTextEffect&) = delete;
    TTextEffect& operator=(const TTextEffect&) = delete;

    virtual int GetPassCount() = 0;
    virtual bool BeginPass(int pass) = 0;
    virtual void EndPass(int pass) = 0;
    virtual void DrawRun(int pass, int x, int y, TTextRun& run) = 0;
    virtual void GetShadeOffset(int size, int* dx, int* dy);
    virtual void GetEdgeWidth(int size, int which, int* width);

    void SetDC(HDC dc);
    void SetFace(int index, const char* name);
    void SetText(const char* text);
    void SetFontSize(int size);
    void SetTextColor(COLORREF colour) { m_textColour = colour; }
    void SetBox(int centreX, int centreY, int width, int height, int angle);
    void SetStyle(bool bold, bool italic);
    void SetAlign(int flags) { m_align = flags; }
    void SetLineSpacing(int percent);
    void SetAbsoluteShade(bool on, int dx, int dy, COLORREF colour);
    void SetRelativeShade(bool on, int dxPerMille, int dyPerMille, COLORREF colour);
    void SetWidthRatio(int numerator, int denominator);

    int GetFontSize() const { return m_fontSize; }
    void GetBox(int* centreX, int* centreY, int* width, int* height, int* angle) const;
    int GetLinePitch() const;
    const char* GetFace(int index) const { return m_faces[index & 1]; }
    int GetRulingFace() const { return m_rulingFace; }
    const std::vector<std::unique_ptr<TTextLine>>& GetLines() const { return m_lines; }

    bool Layout();
    bool GetExtent(int* centreX, int* centreY, int* width, int* height);
    void FitBoxToText();
    void FitTextToBox();
    HFONT CreateScaledFont(LOGFONTA* description, int numerator, int denominator);
    // The pass loop on a DC (the box and sizes in target pixels; the
    // supersampling factor scales fonts, pens and run origins).
    bool Paint(HDC dc);

    // Which face sets a character (a Unicode code point).
    static int FaceOfCharacter(std::uint32_t code);

protected:
    bool ShadeOn() const { return m_absoluteShade || m_relativeShade; }
    int LargerEdgeWidth(int size);
    int LineWidthAt(const TTextLine& line, int size) const; // integer, at a font size

    bool m_layoutDirty = true;
    bool m_fitDirty = true;
    LOGFONTA m_font{};
    TEXTMETRICA m_metrics[2]{};
    int m_rulingFace = 0;
    char m_faces[2][32]{};
    int m_fontSize = 0;
    HDC m_dc = nullptr;
    std::string m_text;
    COLORREF m_textColour = 0;
    int m_centreX = 0, m_centreY = 0, m_width = 0, m_height = 0, m_angle = 0;
    BYTE m_bold = 0, m_italic = 0;
    int m_align = 34;
    int m_lineSpacing = 0;
    bool m_absoluteShade = false;
    int m_shadeX = 0, m_shadeY = 0;
    COLORREF m_shadeColour = 8421504;
    bool m_relativeShade = false;
    int m_relShadeX = 0, m_relShadeY = 0;
    int m_factor = 2;
    std::vector<std::unique_ptr<TTextLine>> m_lines;
    int m_ratioNumerator = 1, m_ratioDenominator = 1;
};
