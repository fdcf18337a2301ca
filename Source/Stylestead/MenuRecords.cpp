/*
 * Turns the theme reader's answers into records that the menu builders can use without going back
 * to the theme. The group, page and button set records read the theme in their constructors,
 * convert its areas to glyph coordinates and keep their own copies of paths and texts. Effect
 * texts need care: their block refers to strings held beside it, so a changed or copied string
 * must be followed by a refresh. The top menu's button set also writes captions, in the order in
 * which the creators list the link targets.
 */
#include "MenuRecords.h"

#include <stdexcept>

#include "MenuThemeReader.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphDvd.h"
#include "StylesteadExceptions.h"

namespace Varnis {

namespace {

LGlyphCoordinate ToCoordinate(const ThemeArea& area)
{
    LGlyphCoordinate c;
    c.SetPositionX(area.x);
    c.SetPositionY(area.y);
    c.SetWidth(area.width);
    c.SetHeight(area.height);
    c.SetAngle(area.angle);
    return c;
}

// Writes eight numbers, so values needs room for that many. The order is fixed: index then
// contrast for background, pattern, emphasis 1 and emphasis 2.
void CopyColorInfo(const ColorInfo& info, std::uint32_t* values)
{
    const std::int32_t fields[] = {info.backgroundIndex, info.backgroundContrast, info.patternIndex,
                                   info.patternContrast, info.emphasis1Index,     info.emphasis1Contrast,
                                   info.emphasis2Index,  info.emphasis2Contrast};
    for (int i = 0; i < 8; ++i) values[i] = std::uint32_t(fields[i]);
}

} // namespace

// ---- EffectTextRecord -------------------------------------------------------

EffectTextRecord::EffectTextRecord() = default;

EffectTextRecord::EffectTextRecord(const EffectTextRecord& other)
    : m_block(other.m_block),
      m_text(other.m_text),
      m_themeText(other.m_themeText),
      m_singleByteFontFace(other.m_singleByteFontFace),
      m_multiByteFontFace(other.m_multiByteFontFace)
{
    // The block copied above still refers to the strings of the other record; this points it at
    // the copies, so that the other record may go away.
    refresh();
}

EffectTextRecord& EffectTextRecord::operator=(const EffectTextRecord& other)
{
    if (this != &other) {
        m_block = other.m_block;
        m_text = other.m_text;
        m_themeText = other.m_themeText;
        m_singleByteFontFace = other.m_singleByteFontFace;
        m_multiByteFontFace = other.m_multiByteFontFace;
        refresh();
    }
    return *this;
}

EffectTextRecord::~EffectTextRecord() = default;

void EffectTextRecord::Fill(const LString& text, const ThemeTextInformation& theme)
{
    // Copies the theme's whole block, including its text and font references. The refresh at the
    // end replaces those four with references to this record's own strings.
    m_block = theme.property;
    m_text = text;
    m_themeText = theme.text;
    m_singleByteFontFace = theme.singleByteFontFace;
    m_multiByteFontFace = theme.multiByteFontFace;
    refresh();
}

void EffectTextRecord::SetText(const LString& text)
{
    m_text = text;
    // Assigning may move the string's storage, so the reference is taken again. The other three
    // strings have not changed and need no refresh.
    m_block.text = m_text.GetString();
}

void EffectTextRecord::refresh()
{
    m_block.text = m_text.GetString();
    m_block.promptText = m_themeText.GetString();
    m_block.singleByteFontFace = m_singleByteFontFace.GetString();
    m_block.multiByteFontFace = m_multiByteFontFace.GetString();
}

void PlacedEffectText::Place(const LString& text, const ThemeTextInformation& theme)
{
    m_coordinate = ToCoordinate(theme.area);
    m_record.Fill(text, theme);
}

// ---- ButtonRecord -------------------------------------------------------------

ButtonRecord::ButtonRecord(const ThemeButtonInformation& theme)
{
    Fill(theme);
}

void ButtonRecord::Fill(const ThemeButtonInformation& theme)
{
    m_pictureArea = ToCoordinate(theme.picture.area);
    m_picturePath = theme.picture.path;
    m_frameArea = ToCoordinate(theme.frame.area);
    m_framePath = theme.frame.path;
    // Starts with an empty caption but already has the theme's position and fonts, so a later
    // SetCaptionText supplies just the words.
    m_caption.Place(LString(), theme.text);
}

bool ButtonRecord::HasPicture() const
{
    // A zero in either dimension is enough to mean that the button has no picture.
    return m_pictureArea.GetWidth() != 0 && m_pictureArea.GetHeight() != 0;
}

// Flips the vertical axis: with bottom 480, y 100 and height 50 the rectangle starts at 480 - 100
// - 50 = 330. The result refers to a member that the next call on this record overwrites, so copy
// it to keep it.
const LRect& ButtonRecord::GetFrameRect(int bottom)
{
    m_frameRect.SetRect(m_frameArea.GetPositionX(), bottom - m_frameArea.GetPositionY() - m_frameArea.GetHeight(),
                        m_frameArea.GetWidth(), m_frameArea.GetHeight());
    return m_frameRect;
}

SubPictureRecord& SubPictureRecord::operator=(const ThemePicture& picture)
{
    m_rect.SetRect(picture.area.x, picture.area.y, picture.area.width, picture.area.height);
    m_angle = picture.area.angle;
    m_path = picture.path;
    return *this;
}

// ---- Button layouts ---------------------------------------------------------------

ButtonInformationSet::ButtonInformationSet(std::uint32_t count, MenuThemeReader& creator) : m_count(count)
{
    std::list<std::unique_ptr<ThemeButtonInformation>> buttons;
    creator.ReadButtons(buttons);
    // Avoids regrowing the vector, which would relocate the records and make their captions
    // refresh each time.
    m_records.reserve(buttons.size());
    for (const auto& button : buttons) m_records.emplace_back(*button);
    ThemePicture picture;
    creator.ReadSubPicture(picture);
    m_subPicture = picture;
}

ButtonInformationSet::~ButtonInformationSet() = default;

ButtonRecord& ButtonInformationSet::GetButtonRecord(std::uint32_t index)
{
    if (index >= m_records.size()) throw std::out_of_range("invalid vector<T> subscript");
    return m_records[index];
}

// Covers the theme's buttons beyond the ones in use, last one first. With 6 records and a count of
// 4 it adds records 5 and 4; with a count of 6 or more it adds nothing.
void ButtonInformationSet::CollectUnusedFrameRects(std::list<LRect>& rects, int bottom)
{
    for (std::size_t i = m_records.size(); i > m_count; --i) rects.push_back(m_records[i - 1].GetFrameRect(bottom));
}

TopMenuButtonInformationSet::TopMenuButtonInformationSet(std::uint32_t count, const MenuRecord& menu,
                                                         MenuThemeReader& creator, TopMenuItems& items)
    : ButtonInformationSet(count, creator)
{
    std::uint32_t cursor = 0;
    auto caption = [&](MenuTitleIndex title) {
        if (cursor < GetRecordCount()) GetButtonRecord(cursor).SetCaptionText(menu.GetTitleString(title));
        // Advances even when the theme has no record for this caption, so surplus captions are
        // dropped without an error at this point.
        ++cursor;
    };
    // The sequence has to match the targets pushed by TopMenuLinkedGlyphInformationSet, because
    // buttons and targets are paired by index.
    if (items.WillCreateMovieTitle()) caption(MENU_TITLE_ALL_PLAY);
    if (items.GetChapterMenuGroupCount() != 0) caption(MENU_TITLE_CHAPTER_MENU);
    if (items.WillCreateSlideShow()) caption(MENU_TITLE_SLIDE_SHOW);
    // A lone still group gets the title without a number; two or three get the numbered ones.
    // There are titles for three groups at most, so a fourth throws.
    switch (items.GetStillMenuGroupCount()) {
    case 0: break;
    case 1: caption(MENU_TITLE_STILL_MENU); break;
    case 2:
        caption(MENU_TITLE_STILL_MENU_1);
        caption(MENU_TITLE_STILL_MENU_2);
        break;
    case 3:
        caption(MENU_TITLE_STILL_MENU_1);
        caption(MENU_TITLE_STILL_MENU_2);
        caption(MENU_TITLE_STILL_MENU_3);
        break;
    default: throw MenuGroupCountOverException("TopMenuButtonInformationSet::setStillMenuCaptionTextString");
    }
}

// ---- Group and page records -----------------------------------------------------

MenuGroupRecord::MenuGroupRecord(MenuThemeReader& creator)
{
    ThemeColorInformation theme;
    creator.ReadThemeColors(theme);
    m_attackMoviePath = theme.attackMoviePath;
    m_attackBgmPath = theme.attackBgmPath;
    for (int i = 0; i < THEME_COLOR_COUNT; ++i) m_colors.colorMap[i] = theme.colors[i];
    for (int i = 0; i < THEME_BUTTON_COLOR_INFO_COUNT; ++i) {
        CopyColorInfo(theme.buttonColorInfo[i].select, m_colors.buttonColorInformation[i]);
        // Each row holds 16 numbers: the select colours in 0 to 7 and the action colours in 8 to
        // 15.
        CopyColorInfo(theme.buttonColorInfo[i].action, m_colors.buttonColorInformation[i] + 8);
    }
    CopyColorInfo(theme.defaultColorInfo, m_colors.subPictureColorInformation);
}

MenuRecord::MenuRecord(const LString& contentTitle, bool useMotion, MenuThemeReader& creator)
{
    ThemeMenuInformation theme;
    // Does more than read: through AbstractMenuCreator::ReadMenu it also reports the page size to
    // the creator's SetMenuButtonMax.
    creator.ReadMenu(theme);
    // Motion needs both the request and a movie in the theme; otherwise the still background is
    // used. CreateMenuGroups later passes this outcome, not the request, to the group adapters as
    // their motion setting.
    if (useMotion && !theme.backgroundMoviePath.IsEmpty()) {
        m_backgroundPath = theme.backgroundMoviePath;
        m_backgroundMovie = true;
    } else {
        m_backgroundPath = theme.backgroundPicturePath;
    }
    m_bgmPath = theme.bgmPath;
    m_buttonColorIndex = theme.buttonColorIndex;
    m_naviColorIndex = theme.naviColorIndex;
    m_maxButtons = std::uint32_t(theme.maxButtonsPerPage);
    // The content's title becomes the text, while the theme's own wording is kept as the prompt
    // text.
    m_title.Place(contentTitle, theme.title);
    m_nextButton.Fill(theme.nextButton);
    m_previousButton.Fill(theme.previousButton);
    m_topButton.Fill(theme.topButton);
    for (int i = 0; i < THEME_MENU_TITLE_COUNT; ++i) m_titles[i] = theme.titles[i];
}

} // namespace Varnis
