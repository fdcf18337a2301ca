/*
 * Holds the content and look of one menu text as plain values and reports each change to the menu
 * that shows it. A setter stores its value without comparing it to the old one and then calls
 * edited(), so even an unchanged value drops the menu image and marks the text modified. Nothing
 * is drawn here: a visitor gets the text through Accept and can read the getters.
 * ApplyTextProperty goes through the same setters.
 */
#include "GlyphEffectText.h"

#include "Utility/Exceptions.h"
#include "MenuPageParts.h"
#include "ILGlyphVisitor.h"
#include "ILTextProperty.h"

namespace Varnis {

namespace {

// Maps 0, 1 and 2 to the left, centre and right bits; 3 or -1 throws instead of falling back to a
// default.
std::uint32_t horizontalBitFor(int themeAlign)
{
    switch (themeAlign) {
    case 0: return TEXT_ALIGN_LEFT;
    case 1: return TEXT_ALIGN_CENTER;
    case 2: return TEXT_ALIGN_RIGHT;
    default: throw IllegalArgumentException("GlyphEffectText::getTextHAlignmentForGlyph");
    }
}

} // namespace

GlyphEffectText::GlyphEffectText(const LString& promptText) : m_promptText(promptText)
{ }

GlyphEffectText::~GlyphEffectText() = default;

// Coordinates are updated first so that the visitor finds the result. The leave call follows at
// once, as no children are visited in between.
void GlyphEffectText::Accept(ILGlyphVisitor& visitor)
{
    UpdateCoordinates(false);
    visitor.VisitEffectText(this);
    visitor.LeaveEffectText(this);
}

std::uint32_t GlyphEffectText::GetKind() const
{
    return GLYPH_KIND_EFFECT_TEXT;
}

void GlyphEffectText::edited()
{
    DestroyOwningMenuImage(this);
    SetModified(true);
}

// Null is accepted: a literal takes its place, so LString is never built from a null pointer.
void GlyphEffectText::SetSingleByteFontFace(const char16_t* face)
{
    m_singleByteFontFace = LString(face ? face : u"");
    edited();
}

void GlyphEffectText::SetMultiByteFontFace(const char16_t* face)
{
    m_multiByteFontFace = LString(face ? face : u"");
    edited();
}

void GlyphEffectText::SetText(const char16_t* text)
{
    m_text = LString(text ? text : u"");
    edited();
}

void GlyphEffectText::SetFontSize(int size)
{
    m_fontSize = size;
    edited();
}

// Replaces the whole alignment word, vertical bits included. A caller that means to change only
// the horizontal part must pass the present vertical bits along, as ApplyTextProperty does.
void GlyphEffectText::SetHorizontalAlign(std::uint32_t bits)
{
    m_alignment = bits;
    edited();
}

void GlyphEffectText::SetBold(bool bold)
{
    m_bold = bold;
    edited();
}

void GlyphEffectText::SetItalic(bool italic)
{
    m_italic = italic;
    edited();
}

void GlyphEffectText::SetTextColor(std::uint32_t color)
{
    m_textColor = color;
    edited();
}

// Independent of the font size: neither setter touches the other's field.
void GlyphEffectText::SetAutoFontSize(bool autoSize)
{
    m_autoSize = autoSize;
    edited();
}

void GlyphEffectText::SetGradationMode(int mode)
{
    m_gradationMode = mode;
    edited();
}

void GlyphEffectText::SetGradationColor1(std::uint32_t color)
{
    m_gradationColor1 = color;
    edited();
}

void GlyphEffectText::SetGradationColor2(std::uint32_t color)
{
    m_gradationColor2 = color;
    edited();
}

void GlyphEffectText::SetEdgeWidth(int width)
{
    m_edgeWidth = width;
    edited();
}

void GlyphEffectText::SetEdgeColor(std::uint32_t color)
{
    m_edgeColor = color;
    edited();
}

void GlyphEffectText::SetOuterEdgeWidth(int width)
{
    m_outerEdgeWidth = width;
    edited();
}

void GlyphEffectText::SetOuterEdgeColor(std::uint32_t color)
{
    m_outerEdgeColor = color;
    edited();
}

void GlyphEffectText::SetShade(bool shade)
{
    m_shade = shade;
    edited();
}

void GlyphEffectText::SetShadeOffsetX(int value)
{
    m_shadeOffsetX = value;
    edited();
}

void GlyphEffectText::SetShadeOffsetY(int value)
{
    m_shadeOffsetY = value;
    edited();
}

void GlyphEffectText::SetShadeColor(std::uint32_t color)
{
    m_shadeColor = color;
    edited();
}

void GlyphEffectText::SetCharacterRatio(const SIZE& ratio)
{
    m_characterRatio = ratio;
    edited();
}

// Switches the flag alone; both edge widths and colours keep their values.
void GlyphEffectText::SetEdge(bool edge)
{
    m_edge = edge;
    edited();
}

const char16_t* GlyphEffectText::GetSingleByteFontFace() const
{
    return m_singleByteFontFace.GetString();
}
const char16_t* GlyphEffectText::GetMultiByteFontFace() const
{
    return m_multiByteFontFace.GetString();
}
const LString& GlyphEffectText::GetText() const
{
    return m_text;
}
const LString& GlyphEffectText::GetPromptText() const
{
    return m_promptText;
}
int GlyphEffectText::GetFontSize() const
{
    return m_fontSize;
}
std::uint32_t GlyphEffectText::GetHorizontalAlign() const
{
    return m_alignment;
}
bool GlyphEffectText::IsBold() const
{
    return m_bold;
}
bool GlyphEffectText::IsItalic() const
{
    return m_italic;
}
std::uint32_t GlyphEffectText::GetTextColor() const
{
    return m_textColor;
}
bool GlyphEffectText::IsAutoFontSize() const
{
    return m_autoSize;
}
int GlyphEffectText::GetGradationMode() const
{
    return m_gradationMode;
}
std::uint32_t GlyphEffectText::GetGradationColor1() const
{
    return m_gradationColor1;
}
std::uint32_t GlyphEffectText::GetGradationColor2() const
{
    return m_gradationColor2;
}
int GlyphEffectText::GetEdgeWidth() const
{
    return m_edgeWidth;
}
std::uint32_t GlyphEffectText::GetEdgeColor() const
{
    return m_edgeColor;
}
int GlyphEffectText::GetOuterEdgeWidth() const
{
    return m_outerEdgeWidth;
}
std::uint32_t GlyphEffectText::GetOuterEdgeColor() const
{
    return m_outerEdgeColor;
}
bool GlyphEffectText::IsShade() const
{
    return m_shade;
}
int GlyphEffectText::GetShadeOffsetX() const
{
    return m_shadeOffsetX;
}
int GlyphEffectText::GetShadeOffsetY() const
{
    return m_shadeOffsetY;
}
std::uint32_t GlyphEffectText::GetShadeColor() const
{
    return m_shadeColor;
}
// Points at the member, so it is never null, shows later changes and is valid only as long as this
// text.
const SIZE* GlyphEffectText::GetCharacterRatio() const
{
    return &m_characterRatio;
}
// Looks at the text alone; a glyph that has just a prompt text answers false.
bool GlyphEffectText::HasText() const
{
    return !m_text.IsEmpty();
}
bool GlyphEffectText::IsEdge() const
{
    return m_edge;
}

// Runs twelve setters, so the menu image is dropped and the text marked modified twelve times. An
// alignment outside 0 to 2 throws after the faces and font size are stored and before the
// remaining fields are.
void GlyphEffectText::ApplyTextProperty(const ILTextProperty& property)
{
    SetSingleByteFontFace(property.GetSingleByteFontFace());
    SetMultiByteFontFace(property.GetMultiByteFontFace());
    SetFontSize(property.GetFontSize());
    // The property knows only a horizontal alignment, so the vertical bits are carried over: with
    // theme value 1 the result is the old vertical bits plus TEXT_ALIGN_CENTER.
    const std::uint32_t vertical = m_alignment & TEXT_ALIGN_VERTICAL_MASK;
    SetHorizontalAlign(vertical | horizontalBitFor(property.GetHorizontalAlign()));
    SetBold(property.IsBold());
    SetItalic(property.IsItalic());
    SetEdge(property.IsEdge());
    SetShade(property.IsShade());
    SetTextColor(property.GetTextColor());
    SetShadeColor(property.GetShadeColor());
    SetEdgeColor(property.GetEdgeColor());
    // The one edge colour of the property serves both edges; the widths stay as they were.
    SetOuterEdgeColor(property.GetEdgeColor());
}

} // namespace Varnis
