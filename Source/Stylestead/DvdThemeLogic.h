#pragma once
// One theme file opened for one menu generation: the menu builders select a
// menu group (top, chapter, still) and read its colours, menu, buttons and
// sub-picture. Reads work on the group selected last. Opening a theme file
// makes its folder the one every source attribute resolves against
// (CurrentThemeFileFolder).
#include <list>
#include <memory>

#include "DomDocument.h"
#include "ILDvdTheme.h"
#include "ThemeRecords.h"

namespace Varnis {

class STYLESTEAD_API DvdThemeLogic {
public:
    // OutOfMemoryException "DvdThemeLogic::DvdThemeLogic" when the current
    // variant's theme file is missing, unreadable or not well formed.
    explicit DvdThemeLogic(ILDvdTheme& theme);
    DvdThemeLogic(const DvdThemeLogic&) = delete;
    DvdThemeLogic& operator=(const DvdThemeLogic&) = delete;
    virtual ~DvdThemeLogic();

    // "ja" 0, English 1, "de" 2, "fr" 3, "it" 4, "pt" 5, "es" 6, "zh" 7,
    // "ko" 8; anything else, or nothing, is English.
    int GetLanguageIndex();
    void SelectTopMenuGroup();
    void SelectChapterMenuGroup();
    void SelectStillMenuGroup();

    HRESULT ReadThemeColors(ThemeColorInformation& information);
    HRESULT ReadMenu(ThemeMenuInformation& menu);
    // Appends max_button_num records, or none when the ButtonGroup holds a
    // different number of buttons. When a button cannot be read the whole
    // list (earlier records too) is emptied and E_FAIL returned.
    HRESULT ReadButtons(std::list<std::unique_ptr<ThemeButtonInformation>>& buttons);
    HRESULT ReadSubPicture(ThemePicture& picture);

private:
    bool IsStillMenuGroup() const;
    bool IsChapterMenuGroup() const;
    DomNode GetButtonGroup() const;
    void ReadNaviButtons(DomNode menu, ThemeMenuInformation& information);
    static void ClearNaviButtonAreas(ThemeMenuInformation& information);

    ILDvdTheme& m_theme;
    std::unique_ptr<DomDocumentHandle> m_document;
    DomNode m_current = nullptr;
    DomNode m_topGroup = nullptr;
    DomNode m_chapterGroup = nullptr;
    DomNode m_stillGroup = nullptr;
    LString m_folder;
};

} // namespace Varnis
