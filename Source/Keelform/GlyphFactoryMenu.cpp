// The glyph factory's creators of menu texts and buttons.
#include <memory>

#include "GlyphButton.h"
#include "GlyphEffectText.h"
#include "GlyphFactory.h"
#include "GlyphMaterial.h"
#include "TextPropertyRecord.h"

namespace Varnis {

namespace {

// For the LString made from the prompt text, so that a record without one gives an empty string.
const char16_t* orEmpty(const char16_t* text)
{
    return text ? text : u"";
}

} // namespace

// Overwrites every property listed here, so a record must be filled completely and not only in the
// fields to change. The prompt text is not among them; it is given when the text glyph is created.
// The record's size is not tested here.
void ApplyTextPropertyRecord(GlyphEffectText* text, const TextPropertyRecord& record)
{
    if (!text) return;
    // The setters take a missing string for an empty one.
    text->SetText(record.text);
    text->SetSingleByteFontFace(record.singleByteFontFace);
    text->SetMultiByteFontFace(record.multiByteFontFace);
    text->SetFontSize(record.fontSize);
    text->SetTextColor(record.textColor);
    // The record keeps its switches as numbers, where any value other than 0 means on.
    text->SetBold(record.bold != 0);
    text->SetItalic(record.italic != 0);
    text->SetHorizontalAlign(record.alignment);
    text->SetAutoFontSize(record.autoSize != 0);
    text->SetShade(record.shade != 0);
    text->SetShadeColor(record.shadeColor);
    text->SetShadeOffsetX(record.shadeOffsetX);
    text->SetShadeOffsetY(record.shadeOffsetY);
    text->SetEdgeWidth(record.edgeWidth);
    text->SetEdgeColor(record.edgeColor);
    text->SetOuterEdgeWidth(record.outerEdgeWidth);
    text->SetOuterEdgeColor(record.outerEdgeColor);
    text->SetGradationMode(record.gradationMode);
    text->SetGradationColor1(record.gradationColor1);
    text->SetGradationColor2(record.gradationColor2);
}

GlyphEffectText* CreateGlyphEffectText(int x, int y, int width, int height, int angle, const TextPropertyRecord& record)
{
    // The size is tested before any other field is read, because a record shorter than the minimum
    // may not contain them. GlyphMenu's makesText applies the same limit.
    if (record.size < TEXT_PROPERTY_RECORD_MINIMUM_SIZE) return nullptr;
    auto text = std::make_unique<GlyphEffectText>(LString(orEmpty(record.promptText)));
    SetGlyphCoordinate(text.get(), x, y, width, height, angle);
    ApplyTextPropertyRecord(text.get(), record);
    return text.release();
}

// Places the thumbnail and the caption separately, each with its own coordinates. Unlike
// GlyphMenu::createButton, this needs both: a thumbnail file that gives no material means no
// button.
GlyphButton* CreateGlyphButton(int x, int y, int width, int height, int angle, const LFile& thumbnail, int textX,
                               int textY, int textWidth, int textHeight, int textAngle,
                               const TextPropertyRecord& record, Glyph* target)
{
    std::unique_ptr<GlyphMaterial> material(CreateGlyphMaterialFromFile(thumbnail, x, y, width, height, angle));
    std::unique_ptr<GlyphEffectText> caption(
        CreateGlyphEffectText(textX, textY, textWidth, textHeight, textAngle, record));
    // Whichever of the two was made is deleted on return by its unique_ptr.
    if (!material || !caption) return nullptr;
    // The button is built while the parts are still held, so a failure here frees them; after that
    // each one is handed over to it.
    auto button = std::make_unique<GlyphButton>(target);
    button->SetCaptionText(caption.release());
    button->SetThumbnail(material.release());
    return button.release();
}

} // namespace Varnis
