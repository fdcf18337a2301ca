/*
 * Opens one theme's XML file and answers reads against it, with m_current as the shared state
 * between calls. The constructor loads the document and looks up the three menu groups once. A
 * Select call then only moves m_current, and the later reads for colours, menu, buttons and
 * sub-picture search below that node. A caller therefore selects a group before reading. Missing
 * required elements end a read with E_FAIL, while navigation buttons and the background movie may
 * be absent.
 */
#include "DvdThemeLogic.h"

#include <new>

#include "ThemeReaders.h"
#include "ThemeTextFile.h"

namespace Varnis {

DvdThemeLogic::DvdThemeLogic(ILDvdTheme& theme) : m_theme(theme)
{
    // The nothrow allocation turns a lack of memory into the same exception as a failed load, so
    // callers handle one type.
    m_document.reset(new (std::nothrow) DomDocumentHandle());
    if (!m_document) throw OutOfMemoryException("DvdThemeLogic::DvdThemeLogic");
    const LFile& file = theme.GetThemeXmlFile();
    if (LoadDomDocument(*m_document, file.GetPathName()) != S_OK)
        throw OutOfMemoryException("DvdThemeLogic::DvdThemeLogic");
    m_folder = file.GetFolderPath();
    // Set before any read, because source attributes are resolved against this shared folder.
    // Opening another theme file replaces it.
    CurrentThemeFileFolder() = m_folder;
    // Until a Select call, reads search from the document node instead of one menu group.
    m_current = m_document->GetDocumentNode();
    m_topGroup = SelectNodeWithAttribute(m_current, u"MenuGroup", u"menu_type", u"Top");
    m_chapterGroup = SelectNodeWithAttribute(m_current, u"MenuGroup", u"menu_type", u"Chapter");
    m_stillGroup = SelectNodeWithAttribute(m_current, u"MenuGroup", u"menu_type", u"Still");
}

DvdThemeLogic::~DvdThemeLogic() = default;

int DvdThemeLogic::GetLanguageIndex()
{
    // The position in the table is the result, so the order must stay. Slot 1 is null because
    // English is the fallback and needs no match: "fr" gives 3, while an unlisted code falls
    // through to 1.
    static const char16_t* const codes[] = {u"ja", nullptr, u"de", u"fr", u"it", u"pt", u"es", u"zh", u"ko"};
    const DomNode dvd = SelectNode(m_document->GetDocumentNode(), u"Dvd");
    LString language;
    if (!dvd || GetAttribute(dvd, u"language", language) != S_OK) return 1;
    for (int i = 0; i < int(sizeof codes / sizeof codes[0]); ++i) {
        if (codes[i] && language == codes[i]) return i;
    }
    return 1;
}

void DvdThemeLogic::SelectTopMenuGroup()
{
    m_current = m_topGroup;
}

void DvdThemeLogic::SelectChapterMenuGroup()
{
    m_current = m_chapterGroup;
}

void DvdThemeLogic::SelectStillMenuGroup()
{
    m_current = m_stillGroup;
}

bool DvdThemeLogic::IsStillMenuGroup() const
{
    // The null test matters when the theme has no such group: two null nodes would otherwise
    // compare equal and count as a still menu.
    return m_current && m_current == m_stillGroup;
}

bool DvdThemeLogic::IsChapterMenuGroup() const
{
    return m_current && m_current == m_chapterGroup;
}

DomNode DvdThemeLogic::GetButtonGroup() const
{
    return SelectNode(m_current, u"ButtonGroup");
}

HRESULT DvdThemeLogic::ReadThemeColors(ThemeColorInformation& information)
{
    if (!m_current) return E_FAIL;
    return ReadThemeColorInformation(m_current, information) ? S_OK : E_FAIL;
}

HRESULT DvdThemeLogic::ReadMenu(ThemeMenuInformation& information)
{
    // Fields are filled in step by step, so after E_FAIL the record may hold a mixture of new and
    // old values.
    const DomNode menu = SelectNode(m_current, u"Menu");
    if (!menu) return E_FAIL;
    if (!ReadMenuTitles(menu, information.titles)) return E_FAIL;
    const DomNode table = SelectNode(menu, u"ButtonListTable");
    if (!table) return E_FAIL;
    int maximum = 0;
    if (IsStillMenuGroup())
        maximum = m_theme.GetStillMenuButtonMax();
    else if (IsChapterMenuGroup())
        maximum = m_theme.GetChapterMenuButtonMax();
    // A non-zero maximum from the theme wins and max_button_num is not read. With a chapter
    // maximum of 6, a chapter menu gets 6 whatever the file says; the top menu leaves maximum at 0
    // and so takes the attribute.
    if (maximum != 0)
        information.maxButtonsPerPage = maximum;
    else if (!ReadIntAttribute(table, u"max_button_num", information.maxButtonsPerPage))
        return E_FAIL;
    if (!ReadIntAttribute(table, u"color_info_table_index", information.buttonColorIndex)) return E_FAIL;

    const DomNode bgm = SelectNode(menu, u"Bgm");
    LString link;
    if (!bgm || !ReadSource(bgm, link)) return E_FAIL;
    if (!Stylestead::ReadLinkedFilePath(information.bgmPath, link)) return E_FAIL;

    const DomNode picture = SelectNode(menu, u"BackGroundPicture");
    if (!picture || !ReadSource(picture, information.backgroundPicturePath)) return E_FAIL;
    // The movie is optional: neither a missing element nor an unreadable source fails the menu.
    if (const DomNode movie = SelectNode(menu, u"BackGroundMovie")) ReadSource(movie, information.backgroundMoviePath);

    ReadNaviButtons(menu, information);

    const DomNode title = SelectNode(menu, u"Text");
    if (!title || !ReadText(title, information.title)) return E_FAIL;
    return S_OK;
}

void DvdThemeLogic::ReadNaviButtons(DomNode menu, ThemeMenuInformation& information)
{
    // Set first so that a menu without a navigation group reports -1 as its colour index.
    information.naviColorIndex = -1;
    const DomNode group = SelectNode(menu, u"NaviButtonGroup");
    bool read = false;
    if (group && ReadIntAttribute(group, u"color_info_table_index", information.naviColorIndex))
        read = ReadNaviButtonSet(group, information.previousButton, information.nextButton, information.topButton);
    // A partly read set is not kept: if one of the three buttons fails, all of them lose their
    // size.
    if (!read) ClearNaviButtonAreas(information);
}

void DvdThemeLogic::ClearNaviButtonAreas(ThemeMenuInformation& information)
{
    for (ThemeButtonInformation* button :
         {&information.previousButton, &information.nextButton, &information.topButton}) {
        // Only width and height are zeroed; the positions keep whatever was read.
        for (ThemeArea* area : {&button->text.area, &button->picture.area, &button->frame.area}) {
            area->width = 0;
            area->height = 0;
        }
    }
}

HRESULT DvdThemeLogic::ReadButtons(std::list<std::unique_ptr<ThemeButtonInformation>>& buttons)
{
    const DomNode menu = SelectNode(m_current, u"Menu");
    if (!menu) return E_FAIL;
    const DomNode table = SelectNode(menu, u"ButtonListTable");
    if (!table) return E_FAIL;
    std::int32_t count = 0;
    if (!ReadIntAttribute(table, u"max_button_num", count)) return E_FAIL;
    const DomNode group = GetButtonGroup();
    if (!group) return E_FAIL;
    DomNodeList list;
    long length = 0;
    // A mismatch is not an error. With max_button_num 6 and five Button elements the result is
    // S_OK and nothing is appended, so callers must look at the list and not only at the result.
    if (SelectNodes(group, u".//Button", list, length) != S_OK || length != count) return S_OK;
    for (DomNode node : list) {
        std::unique_ptr<ThemeButtonInformation> button(CreateThemeButton(node));
        if (!button) {
            buttons.clear();
            return E_FAIL;
        }
        buttons.push_back(std::move(button));
    }
    return S_OK;
}

HRESULT DvdThemeLogic::ReadSubPicture(ThemePicture& picture)
{
    const DomNode group = GetButtonGroup();
    if (!group) return E_FAIL;
    const DomNode sub = SelectNode(group, u"SubPicture");
    if (!sub) return E_FAIL;
    // An unreadable picture still succeeds, with an empty area; only a missing group or SubPicture
    // element gives E_FAIL.
    if (!ReadPicture(sub, picture)) {
        picture.area.width = 0;
        picture.area.height = 0;
    }
    return S_OK;
}

} // namespace Varnis
