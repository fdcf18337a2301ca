/*
 * Supplies fixed input values and a call log that tests can compare with expected strings. The
 * style and the record are filled with mostly different values, so a test that applies one over
 * the other can tell which of them a result came from. The visitor turns a walk into short
 * strings, where a leading slash marks a Leave call. Its text operation needs the full text glyph
 * type, so its body follows a second include further down.
 */
#pragma once
// Helpers for the tests of menu texts, buttons, pages, groups and the disc
// root: a theme text style to restyle with, complete text property records,
// and a visitor that writes down every call it receives.
#include <cstdint>
#include <string>
#include <vector>

#include "Keelform/ILGlyphVisitor.h"
#include "Keelform/ILTextProperty.h"
#include "Keelform/LGlyphCoordinate.h"
#include "Keelform/TextPropertyRecord.h"

namespace MenuTests {

using namespace Varnis;

// Stand-in for the theme package's text style.
class FakeTextProperty : public ILTextProperty {
public:
    // The getter hands out the field's own pointer. The defaults are literals that last for the
    // whole program; a test that sets another string must keep it alive while the style is in use.
    const char16_t* GetSingleByteFontFace() const override { return singleByteFace; }
    const char16_t* GetMultiByteFontFace() const override { return multiByteFace; }
    int GetFontSize() const override { return fontSize; }
    bool IsBold() const override { return bold; }
    bool IsItalic() const override { return italic; }
    bool IsEdge() const override { return edge; }
    bool IsShade() const override { return shade; }
    std::uint32_t GetTextColor() const override { return textColor; }
    std::uint32_t GetShadeColor() const override { return shadeColor; }
    std::uint32_t GetEdgeColor() const override { return edgeColor; }
    int GetHorizontalAlign() const override { return horizontalAlign; }

    // The fields are public so that a test can change one before use. Faces, size, italic,
    // alignment and colours all differ from those in FullRecord.
    const char16_t* singleByteFace = u"Sans";
    const char16_t* multiByteFace = u"Gothic";
    int fontSize = 24;
    bool bold = true;
    bool italic = true;
    bool edge = true;
    bool shade = true;
    std::uint32_t textColor = 0x00112233;
    std::uint32_t shadeColor = 0x00445566;
    std::uint32_t edgeColor = 0x00778899;
    int horizontalAlign = 1;
};

// A complete record with a distinct value in every field.
inline TextPropertyRecord FullRecord(const char16_t* text = u"Chapter 1")
{
    TextPropertyRecord record;
    // Taken from sizeof, so it stays right when the structure gains a field.
    record.size = sizeof(TextPropertyRecord);
    record.text = text;
    record.promptText = u"Type a title";
    record.singleByteFontFace = u"Serif";
    record.multiByteFontFace = u"Mincho";
    record.fontSize = 18;
    record.textColor = 0x000000FF;
    record.bold = 1;
    record.italic = 0;
    record.alignment = 0x41;
    record.autoSize = 0;
    record.shade = 1;
    record.shadeOffsetX = 30;
    // The sign and the amount both differ from the X offset, so swapped offsets or a lost sign
    // would show.
    record.shadeOffsetY = -40;
    // From here the colour bytes count up from 01 to 0F without a repeat, so a mixed-up field or
    // swapped channel gives a visibly different value.
    record.shadeColor = 0x00010203;
    record.edgeWidth = 2;
    record.edgeColor = 0x00040506;
    record.outerEdgeWidth = 3;
    record.outerEdgeColor = 0x00070809;
    record.gradationMode = 2;
    record.gradationColor1 = 0x000A0B0C;
    record.gradationColor2 = 0x000D0E0F;
    return record;
}

// Placed by the top-left corner.
inline LGlyphCoordinate Coordinate(int x, int y, int width, int height)
{
    // The angle is not set and keeps its initial 0.
    LGlyphCoordinate coordinate;
    coordinate.SetPositionX(x);
    coordinate.SetPositionY(y);
    coordinate.SetWidth(width);
    coordinate.SetHeight(height);
    return coordinate;
}

// Kinds without an override here, such as stills and movies, fall through to the base and leave no
// entry. Pictures, videos, cuts, audio and texts log only their Visit call.
class RecordingVisitor : public ILGlyphVisitor {
public:
    std::vector<std::string> log;

    void VisitDvd(ILGlyphDvd*) override { log.push_back("dvd"); }
    void LeaveDvd(ILGlyphDvd*) override { log.push_back("/dvd"); }
    void VisitMenuGroup(ILGlyphMenuGroup*) override { log.push_back("group"); }
    void LeaveMenuGroup(ILGlyphMenuGroup*) override { log.push_back("/group"); }
    void VisitMenu(ILGlyphMenu*) override { log.push_back("menu"); }
    void LeaveMenu(ILGlyphMenu*) override { log.push_back("/menu"); }
    void VisitButton(ILGlyphButton*) override { log.push_back("button"); }
    void LeaveButton(ILGlyphButton*) override { log.push_back("/button"); }
    void VisitEffectText(ILGlyphEffectText* text) override;
    void VisitPicture(ILGlyphPicture*) override { log.push_back("picture"); }
    void VisitVideo(ILGlyphVideo*) override { log.push_back("video"); }
    void VisitCut(ILGlyphCut*) override { log.push_back("cut"); }
    void VisitAudio(ILGlyphAudio*) override { log.push_back("audio"); }
};

} // namespace MenuTests

#include "Keelform/ILGlyphEffectText.h"

namespace MenuTests {

// A text is written down by its string.
inline void RecordingVisitor::VisitEffectText(ILGlyphEffectText* text)
{
    std::string name;
    // Each UTF-16 unit is narrowed to one char. ASCII comes through unchanged, while a unit such
    // as 0x0416 keeps only its low byte, 0x16.
    for (char16_t unit : text->GetText().str()) name.push_back(static_cast<char>(unit));
    log.push_back("text:" + name);
}

} // namespace MenuTests
