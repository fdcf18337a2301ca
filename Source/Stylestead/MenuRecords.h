#pragma once
// What the theme says about one menu group and its pages, carried to the
// model's menu building: the text blocks with the strings they point at, a
// button slot of a layout, the layout of one page with its sub-picture, the
// group's colours and the page record shared by every page of a group.
#include <cstdint>
#include <list>
#include <vector>

#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/LGlyphCoordinate.h"
#include "Keelform/TextPropertyRecord.h"
#include "StylesteadExport.h"
#include "ThemeRecords.h"
#include "Utility/LRect.h"
#include "Utility/LString.h"

namespace Varnis {

class MenuThemeReader;
class TopMenuItems;

// A text block that owns the four strings it refers to: every copy points at
// its own strings, so a block outlives the record it was copied from.
class STYLESTEAD_API EffectTextRecord {
public:
    // Size 0 and no strings: valid only after Fill or an assignment.
    EffectTextRecord();
    EffectTextRecord(const EffectTextRecord& other);
    EffectTextRecord& operator=(const EffectTextRecord& other);
    ~EffectTextRecord();

    // The theme text's block and strings, with text as the text to show.
    void Fill(const LString& text, const ThemeTextInformation& theme);
    void SetText(const LString& text);
    const TextPropertyRecord& GetBlock() const { return m_block; }
    const LString& GetText() const { return m_text; }
    const LString& GetThemeText() const { return m_themeText; }

private:
    void refresh();

    TextPropertyRecord m_block;
    LString m_text;
    LString m_themeText;
    LString m_singleByteFontFace;
    LString m_multiByteFontFace;
};

class STYLESTEAD_API PlacedEffectText {
public:
    void Place(const LString& text, const ThemeTextInformation& theme);
    void SetText(const LString& text) { m_record.SetText(text); }
    const LGlyphCoordinate& GetCoordinate() const { return m_coordinate; }
    const EffectTextRecord& GetRecord() const { return m_record; }

private:
    LGlyphCoordinate m_coordinate;
    EffectTextRecord m_record;
};

// One button slot of a layout, or a navigation button: its picture, its
// frame (the highlight area in the sub-picture) and its caption.
class STYLESTEAD_API ButtonRecord {
public:
    ButtonRecord() = default;
    explicit ButtonRecord(const ThemeButtonInformation& theme);
    // The frame rectangle already computed is left alone.
    void Fill(const ThemeButtonInformation& theme);
    // A navigation button exists exactly when its picture has an area.
    bool HasPicture() const;
    void SetCaptionText(const LString& text) { m_caption.SetText(text); }
    // The frame in the lines of a bottom-up bitmap whose line bottom is the
    // frame's reference line: left x, top bottom - y - height, right
    // x + width, bottom bottom - y. Kept in the record.
    const LRect& GetFrameRect(int bottom);

    const LGlyphCoordinate& GetPictureArea() const { return m_pictureArea; }
    const LString& GetPicturePath() const { return m_picturePath; }
    const LGlyphCoordinate& GetFrameArea() const { return m_frameArea; }
    const LString& GetFramePath() const { return m_framePath; }
    const LGlyphCoordinate& GetCaptionArea() const { return m_caption.GetCoordinate(); }
    const EffectTextRecord& GetCaptionRecord() const { return m_caption.GetRecord(); }

private:
    LGlyphCoordinate m_pictureArea;
    LString m_picturePath;
    LGlyphCoordinate m_frameArea;
    LRect m_frameRect;
    LString m_framePath;
    PlacedEffectText m_caption;
};

// Where a layout's highlight bitmap lies on the page, and its file.
class STYLESTEAD_API SubPictureRecord {
public:
    SubPictureRecord() = default;
    SubPictureRecord& operator=(const ThemePicture& picture);
    const LRect& GetRect() const { return m_rect; }
    int GetAngle() const { return m_angle; }
    const LString& GetPath() const { return m_path; }

private:
    LRect m_rect;
    int m_angle = 0;
    LString m_path;
};

// The button slots of the current theme group with the number one page
// uses, and the layout's sub-picture.
class STYLESTEAD_API ButtonInformationSet {
public:
    ButtonInformationSet(std::uint32_t count, MenuThemeReader& creator);
    ButtonInformationSet(const ButtonInformationSet&) = delete;
    ButtonInformationSet& operator=(const ButtonInformationSet&) = delete;
    ~ButtonInformationSet();

    std::uint32_t GetButtonCount() const { return m_count; }
    std::uint32_t GetRecordCount() const { return static_cast<std::uint32_t>(m_records.size()); }
    // std::out_of_range "invalid vector<T> subscript" past the last slot.
    ButtonRecord& GetButtonRecord(std::uint32_t index);
    const SubPictureRecord& GetSubPictureRecord() const { return m_subPicture; }
    // Appends the frame rectangles of the slots the page leaves unused,
    // the last slot first.
    void CollectUnusedFrameRects(std::list<LRect>& rects, int bottom);

private:
    std::uint32_t m_count;
    std::vector<ButtonRecord> m_records;
    SubPictureRecord m_subPicture;
};

class MenuRecord;

// The top menu's slots, captioned from the theme's titles in the order of
// the top menu's buttons: movie, chapter menu, slide show, still menus.
// MenuGroupCountOverException
// "TopMenuButtonInformationSet::setStillMenuCaptionTextString" for more than
// three still menu groups.
class STYLESTEAD_API TopMenuButtonInformationSet : public ButtonInformationSet {
public:
    TopMenuButtonInformationSet(std::uint32_t count, const MenuRecord& menu, MenuThemeReader& creator,
                                TopMenuItems& items);
};

// The colours of a menu group and its intro movie with that movie's music.
class STYLESTEAD_API MenuGroupRecord {
public:
    explicit MenuGroupRecord(MenuThemeReader& creator);
    const MenuGroupColorRecord& GetColorRecord() const { return m_colors; }
    const LString& GetAttackMoviePath() const { return m_attackMoviePath; }
    const LString& GetAttackBgmPath() const { return m_attackBgmPath; }

private:
    MenuGroupColorRecord m_colors;
    LString m_attackMoviePath;
    LString m_attackBgmPath;
};

// Titles of the theme's menu, in the order the theme names them.
enum MenuTitleIndex {
    MENU_TITLE_ALL_PLAY = 0,
    MENU_TITLE_CHAPTER_MENU,
    MENU_TITLE_SLIDE_SHOW,
    MENU_TITLE_STILL_MENU,
    MENU_TITLE_STILL_MENU_1,
    MENU_TITLE_STILL_MENU_2,
    MENU_TITLE_STILL_MENU_3,
};

// What every page of one menu group needs.
class STYLESTEAD_API MenuRecord {
public:
    // The background is the theme's movie when motion is asked for and the
    // theme has one, else its picture.
    MenuRecord(const LString& contentTitle, bool useMotion, MenuThemeReader& creator);

    const LGlyphCoordinate& GetTitleCoordinate() const { return m_title.GetCoordinate(); }
    const EffectTextRecord& GetTitleRecord() const { return m_title.GetRecord(); }
    std::uint32_t GetMaxButtonCount() const { return m_maxButtons; }
    const LString& GetBackgroundPath() const { return m_backgroundPath; }
    const LString& GetBgmPath() const { return m_bgmPath; }
    int GetButtonColorIndex() const { return m_buttonColorIndex; }
    int GetNaviColorIndex() const { return m_naviColorIndex; }
    bool IsBackgroundMovie() const { return m_backgroundMovie; }
    const LString& GetTitleString(MenuTitleIndex index) const { return m_titles[index]; }
    // Null when the theme has no such button.
    const ButtonRecord* GetNextButton() const { return existing(m_nextButton); }
    const ButtonRecord* GetPreviousButton() const { return existing(m_previousButton); }
    const ButtonRecord* GetTopButton() const { return existing(m_topButton); }

private:
    static const ButtonRecord* existing(const ButtonRecord& button) { return button.HasPicture() ? &button : nullptr; }

    PlacedEffectText m_title;
    std::uint32_t m_maxButtons = 0;
    LString m_backgroundPath;
    LString m_bgmPath;
    int m_buttonColorIndex = 0;
    int m_naviColorIndex = 0;
    ButtonRecord m_nextButton;
    ButtonRecord m_previousButton;
    ButtonRecord m_topButton;
    LString m_titles[THEME_MENU_TITLE_COUNT];
    bool m_backgroundMovie = false;
};

} // namespace Varnis
