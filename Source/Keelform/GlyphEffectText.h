/*
 * Declares the stored state of one menu text, with a setter and getter for nearly every value and
 * one call that takes over a theme's text settings. The prompt text is the exception: it comes in
 * through the constructor and can only be read afterwards. A new field that affects the look needs
 * a setter ending in edited(), or the menu keeps its old image. The remaining defaults stand at
 * the fields, not in the constructor.
 */
#pragma once
// A menu text (see ILGlyphEffectText): a plain glyph whose rectangle is the
// box the text is laid out in. Owned by a page's title or free-text list or
// by a button as its caption.
#include <cstdint>

#include "Glyph.h"
#include "ILGlyphEffectText.h"

namespace Varnis {

// The interface is a virtual base, so getting from an ILGlyphEffectText pointer back to this class
// takes a dynamic_cast; a static_cast does not compile.
class KEELFORM_API GlyphEffectText : public Glyph, public virtual ILGlyphEffectText {
public:
    explicit GlyphEffectText(const LString& promptText);
    ~GlyphEffectText() override;

    // ILGlyph
    void Accept(ILGlyphVisitor& visitor) override;
    // Glyph
    std::uint32_t GetKind() const override;

    // ILGlyphEffectText
    void SetSingleByteFontFace(const char16_t* face) override;
    void SetMultiByteFontFace(const char16_t* face) override;
    void SetText(const char16_t* text) override;
    void SetFontSize(int size) override;
    void SetHorizontalAlign(std::uint32_t bits) override;
    void SetBold(bool bold) override;
    void SetItalic(bool italic) override;
    void SetTextColor(std::uint32_t color) override;
    void SetAutoFontSize(bool autoSize) override;
    void SetGradationMode(int mode) override;
    void SetGradationColor1(std::uint32_t color) override;
    void SetGradationColor2(std::uint32_t color) override;
    void SetEdgeWidth(int width) override;
    void SetEdgeColor(std::uint32_t color) override;
    void SetOuterEdgeWidth(int width) override;
    void SetOuterEdgeColor(std::uint32_t color) override;
    void SetShade(bool shade) override;
    void SetShadeOffsetX(int value) override;
    void SetShadeOffsetY(int value) override;
    void SetShadeColor(std::uint32_t color) override;
    void SetCharacterRatio(const SIZE& ratio) override;
    const char16_t* GetSingleByteFontFace() const override;
    const char16_t* GetMultiByteFontFace() const override;
    const LString& GetText() const override;
    const LString& GetPromptText() const override;
    int GetFontSize() const override;
    std::uint32_t GetHorizontalAlign() const override;
    bool IsBold() const override;
    bool IsItalic() const override;
    std::uint32_t GetTextColor() const override;
    bool IsAutoFontSize() const override;
    int GetGradationMode() const override;
    std::uint32_t GetGradationColor1() const override;
    std::uint32_t GetGradationColor2() const override;
    int GetEdgeWidth() const override;
    std::uint32_t GetEdgeColor() const override;
    int GetOuterEdgeWidth() const override;
    std::uint32_t GetOuterEdgeColor() const override;
    bool IsShade() const override;
    int GetShadeOffsetX() const override;
    int GetShadeOffsetY() const override;
    std::uint32_t GetShadeColor() const override;
    const SIZE* GetCharacterRatio() const override;
    bool HasText() const override;
    bool IsEdge() const override;
    void SetEdge(bool edge) override;
    // Leaves the text, auto size, gradation, edge widths, shade offsets and character ratio alone.
    // Throws IllegalArgumentException for a horizontal alignment other than 0, 1 or 2.
    void ApplyTextProperty(const ILTextProperty& property) override;

private:
    // Every setter ends here: the page's rendered image is stale now.
    void edited();

    LString m_text;
    // Being const, it also rules out assigning one text glyph to another.
    const LString m_promptText;
    LString m_singleByteFontFace;
    LString m_multiByteFontFace;
    std::int32_t m_fontSize = 0;
    bool m_autoSize = true;
    bool m_bold = false;
    bool m_italic = false;
    std::uint32_t m_textColor = 0;
    // One word for both directions: TEXT_ALIGN_VERTICAL_MASK selects the vertical bits, and the
    // horizontal ones lie beside them.
    std::uint32_t m_alignment = TEXT_ALIGN_LEFT | 0x20;
    bool m_shade = false;
    std::int32_t m_shadeOffsetX = 0;
    std::int32_t m_shadeOffsetY = 0;
    std::uint32_t m_shadeColor = 0;
    std::int32_t m_gradationMode = 0;
    std::uint32_t m_gradationColor1 = 0;
    std::uint32_t m_gradationColor2 = 0;
    std::int32_t m_edgeWidth = 0;
    std::uint32_t m_edgeColor = 0;
    std::int32_t m_outerEdgeWidth = 0;
    std::uint32_t m_outerEdgeColor = 0;
    SIZE m_characterRatio{1, 1};
    // Kept apart from the two widths, so a width can be set while this is false.
    bool m_edge = false;
};

} // namespace Varnis
