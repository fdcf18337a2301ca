#pragma once
// A menu text: the string and the effects with which the menu canvas draws it
// inside the glyph's rectangle. Every setter counts as an edit of the page,
// even when the value does not change: the page's rendered image is dropped
// and the text is marked modified.
#include <cstdint>

#include "ILGlyph.h"
#include "Utility/LString.h"
#include "Base/WinTypes.h"

namespace Varnis {

class ILTextProperty;

// Alignment bits: horizontal 1 centre, 2 left, 4 right; vertical (mask 0x70)
// 0x10 top, 0x40 bottom, anything else centred.
inline constexpr std::uint32_t TEXT_ALIGN_CENTER = 0x01;
inline constexpr std::uint32_t TEXT_ALIGN_LEFT = 0x02;
inline constexpr std::uint32_t TEXT_ALIGN_RIGHT = 0x04;
inline constexpr std::uint32_t TEXT_ALIGN_VERTICAL_MASK = 0x70;

class KEELFORM_API ILGlyphEffectText : public virtual ILGlyph {
public:
    virtual void SetSingleByteFontFace(const char16_t* face) = 0;
    virtual void SetMultiByteFontFace(const char16_t* face) = 0;
    virtual void SetText(const char16_t* text) = 0;
    virtual void SetFontSize(int size) = 0;
    virtual void SetHorizontalAlign(std::uint32_t bits) = 0; // the whole bit set
    virtual void SetBold(bool bold) = 0;
    virtual void SetItalic(bool italic) = 0;
    virtual void SetTextColor(std::uint32_t color) = 0;
    virtual void SetAutoFontSize(bool autoSize) = 0;
    virtual void SetGradationMode(int mode) = 0;
    virtual void SetGradationColor1(std::uint32_t color) = 0;
    virtual void SetGradationColor2(std::uint32_t color) = 0;
    virtual void SetEdgeWidth(int width) = 0;
    virtual void SetEdgeColor(std::uint32_t color) = 0;
    virtual void SetOuterEdgeWidth(int width) = 0;
    virtual void SetOuterEdgeColor(std::uint32_t color) = 0;
    virtual void SetShade(bool shade) = 0;
    virtual void SetShadeOffsetX(int value) = 0;
    virtual void SetShadeOffsetY(int value) = 0;
    virtual void SetShadeColor(std::uint32_t color) = 0;
    // cx: width factor, cy: height factor.
    virtual void SetCharacterRatio(const SIZE& ratio) = 0;
    virtual const char16_t* GetSingleByteFontFace() const = 0;
    virtual const char16_t* GetMultiByteFontFace() const = 0;
    virtual const LString& GetText() const = 0;
    virtual const LString& GetPromptText() const = 0;
    virtual int GetFontSize() const = 0;
    virtual std::uint32_t GetHorizontalAlign() const = 0;
    virtual bool IsBold() const = 0;
    virtual bool IsItalic() const = 0;
    virtual std::uint32_t GetTextColor() const = 0;
    virtual bool IsAutoFontSize() const = 0;
    virtual int GetGradationMode() const = 0;
    virtual std::uint32_t GetGradationColor1() const = 0;
    virtual std::uint32_t GetGradationColor2() const = 0;
    virtual int GetEdgeWidth() const = 0;
    virtual std::uint32_t GetEdgeColor() const = 0;
    virtual int GetOuterEdgeWidth() const = 0;
    virtual std::uint32_t GetOuterEdgeColor() const = 0;
    virtual bool IsShade() const = 0;
    virtual int GetShadeOffsetX() const = 0;
    virtual int GetShadeOffsetY() const = 0;
    virtual std::uint32_t GetShadeColor() const = 0;
    virtual const SIZE* GetCharacterRatio() const = 0;
    virtual bool HasText() const = 0;
    virtual bool IsEdge() const = 0;
    virtual void SetEdge(bool edge) = 0;
    // Copies the theme style. IllegalArgumentException
    // "GlyphEffectText::getTextHAlignmentForGlyph" for an alignment other
    // than 0, 1 or 2, after faces and size have been changed.
    virtual void ApplyTextProperty(const ILTextProperty& property) = 0;

protected:
    ~ILGlyphEffectText() override = default;
};

} // namespace Varnis
