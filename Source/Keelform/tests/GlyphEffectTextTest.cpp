/*
 * Checks the styled text of a menu page: its starting values, what its setters do to the page that
 * holds it, how a theme's style is applied and how the factory builds one from a
 * TextPropertyRecord. A text belongs to a page whose rendered image shows it, so a setter has to
 * drop that image and mark the text. Applying a style goes through the properties one after
 * another and can stop halfway. Records are checked for their declared size before use.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Keelform/testing/FakeMaterials.h"
#include "Keelform/GlyphEffectText.h"
#include "Keelform/GlyphFactory.h"
#include "Keelform/GlyphMenu.h"
#include "MenuTestSupport.h"

using namespace Varnis;
using namespace MenuTests;
using KeelformFakes::FakeMaterialsScope;

TEST(GlyphEffectText, NewTextStartsWithAutoSizeLeftCentredAndNoEffects)
{
    GlyphEffectText text(LString(u"prompt"));
    EXPECT_TRUE(text.IsAutoFontSize());
    // The low hexadecimal digit holds the horizontal alignment and the high digit the vertical
    // one. The theme tests below change the low digit and keep the high one.
    EXPECT_EQ(0x22u, text.GetHorizontalAlign());
    EXPECT_EQ(1, text.GetCharacterRatio()->cx);
    EXPECT_EQ(1, text.GetCharacterRatio()->cy);
    EXPECT_FALSE(text.IsEdge());
    EXPECT_FALSE(text.IsShade());
    EXPECT_EQ(0, text.GetGradationMode());
    EXPECT_EQ(GLYPH_KIND_EFFECT_TEXT, text.GetKind());
    // A prompt alone is no text.
    EXPECT_TRUE(text.GetPromptText() == u"prompt");
    // HasText looks at the typed text, so a page with an untouched prompt counts as having none.
    EXPECT_FALSE(text.HasText());
    text.SetText(u"x");
    EXPECT_TRUE(text.HasText());
}

TEST(GlyphEffectText, EverySetterDropsThePageImageAndMarksTheTextEvenForTheSameValue)
{
    FakeMaterialsScope scope;
    const LFile image = scope.File("menu.mpg");
    using Setter = std::pair<const char*, std::function<void(GlyphEffectText&)>>;
    // One row per setter: a name for the failure trace and a call. Where the call reads a getter
    // first, it writes back the value the text has already. A new setter that changes the look of
    // the text needs a row here.
    const std::vector<Setter> setters = {
        {"text", [](GlyphEffectText& t) { t.SetText(t.GetText().GetString()); }},
        {"single-byte face", [](GlyphEffectText& t) { t.SetSingleByteFontFace(u""); }},
        {"multi-byte face", [](GlyphEffectText& t) { t.SetMultiByteFontFace(u""); }},
        {"font size", [](GlyphEffectText& t) { t.SetFontSize(t.GetFontSize()); }},
        {"alignment", [](GlyphEffectText& t) { t.SetHorizontalAlign(t.GetHorizontalAlign()); }},
        {"bold", [](GlyphEffectText& t) { t.SetBold(t.IsBold()); }},
        {"italic", [](GlyphEffectText& t) { t.SetItalic(t.IsItalic()); }},
        {"text colour", [](GlyphEffectText& t) { t.SetTextColor(t.GetTextColor()); }},
        {"auto size", [](GlyphEffectText& t) { t.SetAutoFontSize(t.IsAutoFontSize()); }},
        {"gradation", [](GlyphEffectText& t) { t.SetGradationMode(0); }},
        {"gradation 1", [](GlyphEffectText& t) { t.SetGradationColor1(0); }},
        {"gradation 2", [](GlyphEffectText& t) { t.SetGradationColor2(0); }},
        {"edge width", [](GlyphEffectText& t) { t.SetEdgeWidth(0); }},
        {"edge colour", [](GlyphEffectText& t) { t.SetEdgeColor(0); }},
        {"outer width", [](GlyphEffectText& t) { t.SetOuterEdgeWidth(0); }},
        {"outer colour", [](GlyphEffectText& t) { t.SetOuterEdgeColor(0); }},
        {"shade", [](GlyphEffectText& t) { t.SetShade(false); }},
        {"shade x", [](GlyphEffectText& t) { t.SetShadeOffsetX(0); }},
        {"shade y", [](GlyphEffectText& t) { t.SetShadeOffsetY(0); }},
        {"shade colour", [](GlyphEffectText& t) { t.SetShadeColor(0); }},
        {"ratio",
         [](GlyphEffectText& t) {
             // The same 1 to 1 ratio that a new text starts with.
             t.SetCharacterRatio(SIZE{1, 1});
         }},
        {"edge", [](GlyphEffectText& t) { t.SetEdge(false); }},
    };
    for (const Setter& setter : setters) {
        SCOPED_TRACE(setter.first);
        // A new page and text for each setter, so an image dropped by one row cannot make the next
        // row pass.
        GlyphMenu page(0, 0);
        auto* text = new GlyphEffectText(LString(u""));
        // The page takes the text over, so nothing here deletes it, and the pointer stays good
        // while the page lives.
        page.AddMenuText(text);
        page.SetMenuImage(image, 1000);
        // Text first, image second, flags cleared last. Adding the text or setting the image may
        // itself touch this state, and in this order what is checked afterwards comes from the
        // setter alone.
        page.ClearModified();
        setter.second(*text);
        // The image is dropped even when the value did not change, so callers that want to keep it
        // must compare before they call.
        EXPECT_FALSE(page.HasMenuImage());
        EXPECT_TRUE(text->IsModified());
    }
}

TEST(GlyphEffectText, ThemeStyleKeepsVerticalBitsAndCopiesEdgeColourTwice)
{
    FakeTextProperty property;
    property.horizontalAlign = 2;
    GlyphEffectText text(LString(u""));
    // High digit 4 and low digit 1. Theme alignment 2 maps to low digit 4, so the result is 0x40 +
    // 4 = 0x44 and the vertical part survives.
    text.SetHorizontalAlign(0x41);
    text.SetGradationMode(3);
    text.ApplyTextProperty(property);
    EXPECT_EQ(0x44u, text.GetHorizontalAlign());
    EXPECT_TRUE(LString(text.GetSingleByteFontFace()) == u"Sans");
    EXPECT_TRUE(LString(text.GetMultiByteFontFace()) == u"Gothic");
    EXPECT_EQ(24, text.GetFontSize());
    EXPECT_TRUE(text.IsBold());
    EXPECT_TRUE(text.IsItalic());
    EXPECT_TRUE(text.IsEdge());
    EXPECT_TRUE(text.IsShade());
    EXPECT_EQ(0x00112233u, text.GetTextColor());
    EXPECT_EQ(0x00445566u, text.GetShadeColor());
    // A style has one edge colour, which goes to both the inner and the outer edge.
    EXPECT_EQ(0x00778899u, text.GetEdgeColor());
    EXPECT_EQ(0x00778899u, text.GetOuterEdgeColor());
    EXPECT_EQ(3, text.GetGradationMode()); // not carried by a style

    // Theme numbers are not the bits themselves: 0, 1 and 2 become low digits 2, 1 and 4. A new
    // text has high digit 2, hence 0x22, 0x21 and 0x24.
    const std::pair<int, std::uint32_t> mapping[] = {{0, 0x22}, {1, 0x21}, {2, 0x24}};
    for (const auto& [theme, bits] : mapping) {
        GlyphEffectText plain(LString(u""));
        property.horizontalAlign = theme;
        plain.ApplyTextProperty(property);
        EXPECT_EQ(bits, plain.GetHorizontalAlign()) << theme;
    }
}

TEST(GlyphEffectText, UnknownThemeAlignmentThrowsAfterFacesAndSizeChanged)
{
    FakeTextProperty property;
    // One past the last known alignment, 2.
    property.horizontalAlign = 3;
    GlyphEffectText text(LString(u""));
    try {
        text.ApplyTextProperty(property);
        FAIL() << "no exception";
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ("GlyphEffectText::getTextHAlignmentForGlyph", e.what());
    }
    // The style is not applied as a whole. Faces and size were written before the alignment was
    // converted, while alignment and bold keep their old values. A caller that catches the
    // exception holds a text with mixed style.
    EXPECT_EQ(24, text.GetFontSize());
    EXPECT_EQ(0x22u, text.GetHorizontalAlign());
    EXPECT_FALSE(text.IsBold());
}

TEST(GlyphFactoryText, RecordOf95BytesIsRefusedAnd96IsTaken)
{
    TextPropertyRecord record = FullRecord();
    // The size is what the caller declares in the record, and the factory refuses it with null,
    // without throwing, when it is under 96. Nothing is made in that case, so there is nothing to
    // delete.
    record.size = 95;
    EXPECT_EQ(nullptr, CreateGlyphEffectText(0, 0, 10, 10, 0, record));
    record.size = 96;
    // No page takes this text, so the caller owns it.
    std::unique_ptr<GlyphEffectText> text(CreateGlyphEffectText(100, 50, 40, 20, 900, record));
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(100, text->GetPositionX());
    EXPECT_EQ(50, text->GetPositionY());
    EXPECT_EQ(40, text->GetWidth());
    EXPECT_EQ(20, text->GetHeight());
    // The angle is handed through as given, with no conversion.
    EXPECT_EQ(900, text->GetAngle());
    EXPECT_TRUE(text->GetText() == u"Chapter 1");
    EXPECT_TRUE(text->GetPromptText() == u"Type a title");
    EXPECT_TRUE(LString(text->GetSingleByteFontFace()) == u"Serif");
    EXPECT_TRUE(LString(text->GetMultiByteFontFace()) == u"Mincho");
    EXPECT_EQ(18, text->GetFontSize());
    EXPECT_EQ(0x000000FFu, text->GetTextColor());
    EXPECT_TRUE(text->IsBold());
    EXPECT_FALSE(text->IsItalic());
    EXPECT_EQ(0x41u, text->GetHorizontalAlign());
    // A text made from a record has automatic size off and keeps the record's 18, unlike a text
    // made from a prompt alone.
    EXPECT_FALSE(text->IsAutoFontSize());
    EXPECT_TRUE(text->IsShade());
    EXPECT_EQ(30, text->GetShadeOffsetX());
    // Offsets are signed; a negative one must come through unchanged.
    EXPECT_EQ(-40, text->GetShadeOffsetY());
    EXPECT_EQ(0x00010203u, text->GetShadeColor());
    EXPECT_EQ(2, text->GetEdgeWidth());
    EXPECT_EQ(0x00040506u, text->GetEdgeColor());
    EXPECT_EQ(3, text->GetOuterEdgeWidth());
    EXPECT_EQ(0x00070809u, text->GetOuterEdgeColor());
    EXPECT_EQ(2, text->GetGradationMode());
    EXPECT_EQ(0x000A0B0Cu, text->GetGradationColor1());
    EXPECT_EQ(0x000D0E0Fu, text->GetGradationColor2());
    // The record carries no edge flag.
    EXPECT_FALSE(text->IsEdge());
}

TEST(GlyphFactoryText, NullStringsOfARecordAreEmpty)
{
    // The argument is the record's text. With prompt and single-byte face it makes three null
    // pointers, which the factory has to turn into empty strings instead of reading through them.
    TextPropertyRecord record = FullRecord(nullptr);
    record.promptText = nullptr;
    record.singleByteFontFace = nullptr;
    std::unique_ptr<GlyphEffectText> text(CreateGlyphEffectText(0, 0, 10, 10, 0, record));
    ASSERT_NE(nullptr, text);
    EXPECT_TRUE(text->GetText().IsEmpty());
    EXPECT_TRUE(text->GetPromptText().IsEmpty());
    EXPECT_TRUE(LString(text->GetSingleByteFontFace()).IsEmpty());
}
