/*
 * Applies the editor's changes to the menus and the disc structure, each as a command that runs
 * once. A constructor stores the arguments and gives the result its command number; executeProcess
 * then makes the change through the selected menu group, a glyph or the structure manager. What it
 * returns is the address of the command's own m_result, so the command must outlive every reader
 * of that pointer. A refused edit is marked with result 1 and a failed DVDML run with 3, while
 * success leaves the code untouched and, except for DVDML, sets the glyph to show.
 */
#include <string>

#include "AuthorlyInternal.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphMaterial.h"
#include "Keelform/ILGlyphMenu.h"
#include "Keelform/ILGlyphMenuGroup.h"
#include "Keelform/ILGlyphStill.h"
#include "Tagwright/ILTagwright.h"
#include "Utility/Exceptions.h"

namespace Varnis {

AuthorlyCommand::AuthorlyCommand(ILCommandObservable& sink, ILDvdStructManager& structure, int commandId)
    : ILCommand(sink, ONE_SHOT), m_structure(structure), m_result(commandId)
{
}

AuthorlyCommand::~AuthorlyCommand() = default;

void AuthorlyCommand::checkDvd(const char* name)
{
    // The name becomes part of the message, so CommandCreateBGM without a disc throws
    // "CommandCreateBGM::executeProcess".
    if (m_structure.GetGlyphDvd() == nullptr) throw IllegalStateException(std::string(name) + "::executeProcess");
}

ILGlyph* MenuGroupCommand::activeMenu()
{
    return m_group ? static_cast<ILGlyph*>(m_group->GetActiveMenu()) : nullptr;
}

// The whole record is copied first, which brings over the plain values along with the caller's
// pointers; the body then redirects each non-null pointer to the owned copy. A null pointer stays
// null in m_record, although its owned string is empty, so the model can still tell "not given"
// from "empty".
OwnedTextPropertyRecord::OwnedTextPropertyRecord(const TextPropertyRecord& record)
    : m_text(record.text ? record.text : u""),
      m_promptText(record.promptText ? record.promptText : u""),
      m_singleByteFontFace(record.singleByteFontFace ? record.singleByteFontFace : u""),
      m_multiByteFontFace(record.multiByteFontFace ? record.multiByteFontFace : u""),
      m_record(record)
{
    // The caller may free its strings once the call returns.
    if (record.text) m_record.text = m_text.GetString();
    if (record.promptText) m_record.promptText = m_promptText.GetString();
    if (record.singleByteFontFace) m_record.singleByteFontFace = m_singleByteFontFace.GetString();
    if (record.multiByteFontFace) m_record.multiByteFontFace = m_multiByteFontFace.GetString();
}

void* CommandCreateBGM::executeProcess()
{
    if (m_group) m_group->SetActiveBgmPath(m_path);
    checkDvd("CommandCreateBGM");
    m_result.glyph = activeMenu();
    return &m_result;
}

void* CommandCreateMenuBackGroundMaterial::executeProcess()
{
    ILGlyph* made = m_group ? m_group->CreateMenuBackGroundMaterial(m_x, m_y, m_width, m_height, m_picture) : nullptr;
    // Having no group and a group that creates nothing end the same way: result 1 with no glyph
    // set, and the disc is not checked.
    if (made == nullptr) {
        m_result.result = 1;
        return &m_result;
    }
    checkDvd("CommandCreateMenuBackGroundMaterial");
    m_result.glyph = activeMenu();
    return &m_result;
}

void* CommandCreateMenuText::executeProcess()
{
    ILGlyph* made = m_group ? m_group->CreateMenuText(m_x, m_y, m_width, m_height, m_record.Get()) : nullptr;
    if (made == nullptr) {
        m_result.result = 1;
        return &m_result;
    }
    checkDvd("CommandCreateMenuText");
    m_result.glyph = activeMenu();
    return &m_result;
}

CommandGenerateDvdml::CommandGenerateDvdml(ILCommandObservable& o, ILDvdStructManager& s, const LString& path,
                                           bool preview)
    : AuthorlyCommand(o, s, 7), m_path(path), m_preview(preview), m_generator(CreateTagwright(s))
{
}

CommandGenerateDvdml::~CommandGenerateDvdml()
{
    // The generator is given back through Release, not delete; CreateTagwright may have yielded
    // null, which executeProcess reports as result 3.
    if (m_generator) m_generator->Release();
}

void* CommandGenerateDvdml::executeProcess()
{
    const bool written = m_generator != nullptr &&
                         (m_preview ? m_generator->GeneratePreviewDvdml(m_path) : m_generator->GenerateDvdml(m_path));
    if (!written) m_result.result = 3;
    return &m_result;
}

void* CommandSetButtonSelectedColor::executeProcess()
{
    // The cast keeps the bit pattern, so a colour of -1 arrives as 4294967295.
    ILGlyphMenu* menu = m_group ? m_group->SetButtonSelectedColor(static_cast<std::uint32_t>(m_colour)) : nullptr;
    if (menu == nullptr)
        m_result.result = 1;
    else
        m_result.glyph = menu;
    return &m_result;
}

void* CommandSetButtonThumbnail::executeProcess()
{
    ILGlyphButton* button = m_structure.SetButtonThumbnail(m_button, m_picture);
    if (button == nullptr)
        m_result.result = 1;
    else
        m_result.glyph = button;
    return &m_result;
}

void* CommandSetMenuButtonProperty::executeProcess()
{
    if (m_group == nullptr || !m_group->ApplyButtonCaptionProperty(m_property)) {
        m_result.result = 1;
        return &m_result;
    }
    m_result.glyph = activeMenu();
    return &m_result;
}

void* CommandSetMenuTitleProperty::executeProcess()
{
    if (m_title == nullptr) {
        m_result.result = 1;
        return &m_result;
    }
    m_title->ApplyTextProperty(m_property);
    m_result.glyph = activeMenu();
    return &m_result;
}

void* CommandSetTextProperty::executeProcess()
{
    // The edit goes through the structure manager, so it works without a selected group; the group
    // only supplies the menu to report, which is then null.
    if (m_structure.SetTextProperty(m_text, &m_record.Get()) == nullptr) {
        m_result.result = 1;
        return &m_result;
    }
    checkDvd("CommandSetTextProperty");
    m_result.glyph = activeMenu();
    return &m_result;
}

void* CommandSetTextStringData::executeProcess()
{
    if (m_text == nullptr) {
        m_result.result = 1;
        return &m_result;
    }
    m_text->SetText(m_string.GetString());
    // A button's caption and the caption title of what it leads to stay
    // equal.
    if (auto* button = dynamic_cast<ILGlyphButton*>(m_text->GetParent())) {
        ILGlyph* target = button->GetJumpTarget();
        if (auto* still = dynamic_cast<ILGlyphStill*>(target))
            still->SetCaptionTitle(m_string);
        else if (auto* cut = dynamic_cast<ILGlyphCut*>(target))
            cut->SetCaptionTitle(m_string);
    }
    m_result.glyph = activeMenu();
    return &m_result;
}

void* CommandSelectMenu::executeProcess()
{
    // No error code is set here: without a group the glyph is null and the result code stays as
    // constructed.
    m_result.glyph = m_group ? m_group->SetActiveMenuIndex(static_cast<std::uint32_t>(m_index)) : nullptr;
    return &m_result;
}

void* CommandSelectMenuGroup::executeProcess()
{
    ILGlyphDvd* dvd = m_structure.GetGlyphDvd();
    // The range is tested before the disc, so type 5 gives result 1 even when there is no disc to
    // select from.
    if (m_type < 0 || m_type > 4) {
        m_result.result = 1;
        return &m_result;
    }
    if (dvd == nullptr) throw IllegalStateException("CommandSelectMenuGroup::executeProcess");
    switch (m_type) {
    case 0: m_result.glyph = dvd->GetTopActiveMenu(); break;
    case 1: m_result.glyph = dvd->GetChapterActiveMenu(); break;
    // Types 2 to 4 are the still menus, counted from 0: type 3 asks for still menu 1.
    default: m_result.glyph = dvd->GetStillActiveMenuAt(static_cast<std::uint32_t>(m_type - 2)); break;
    }
    return &m_result;
}

} // namespace Varnis
