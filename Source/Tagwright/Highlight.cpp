// The highlight information of a menu page: its buttons, their colours,
// positions, arrow-key neighbours and commands.
#include "DvdmlElements.h"
#include "Keelform/ILDvdmlTagMixin.h"
#include "Keelform/ILGlyphButton.h"
#include "Keelform/ILGlyphMenu.h"

namespace Varnis::Dvdml {

// The label is kept as a member because ButtonInformation reads it through GetLabel when this
// button is another button's neighbour.
BTN::BTN(ILGlyphButton* button) : TagElement(u"BTN"), m_label(LabelOf(*this))
{
    SetAttribute(u"Label", m_label);
    // Neighbours and commands that waited for this button learn it now.
    NoteBoundGlyph(button);
    static_cast<ILDvdmlTagMixin*>(button)->SetDvdmlId(AsDvdmlId());
}

// A record is 16 words long: SL_COLI starts at word 0 and AC_COLI at word 8. Both look up their
// colours in the same palette.
BTN_COLI::BTN_COLI(PGC_SP_PLT& palette, const std::uint32_t* record)
    : TagElement(u"BTN_COLI"), m_select(u"SL_COLI", record, palette), m_action(u"AC_COLI", record + 8, palette)
{ }

void BTN_COLI::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    m_select.MakeTag(document, element);
    m_action.MakeTag(document, element);
}

BTN_CMD::BTN_CMD(ILGlyphButton* button) : TagElement(u"BTN_CMD"), m_command(button)
{ }

void BTN_CMD::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (element) m_command.MakeTag(document, element);
}

ButtonInformation::ButtonInformation(ILGlyphButton* button, BTN& element, BTN_COLI& colors)
    : TagElement(u"BTNI"), m_button(element), m_colors(colors), m_command(button)
{
    // The frame is taken now, and MakeTag works out the written positions from this member.
    m_frame = button->GetFrameCoordinate();
    BindNeighbours(button);
}

ButtonInformation::~ButtonInformation() = default;

// Buttons are built one after another, so a neighbour may not have its element yet. If it has an
// id, the id is stored at once; if not, this object registers with the neighbour's glyph and gets
// the id when that BTN is built. With button 1 to the right of button 0, button 0 has to wait,
// while button 1 finds button 0's id ready.
void ButtonInformation::BindNeighbours(ILGlyphButton* button)
{
    for (int direction = 0; direction < 4; ++direction) {
        ILGlyphButton* neighbour = button->GetAdjoinButton(direction);
        if (!neighbour) continue;
        auto* tag = static_cast<ILDvdmlTagMixin*>(neighbour);
        const DvdmlId id = tag->GetDvdmlId();
        if (id != 0) {
            m_links[direction] = id;
        } else {
            NoteBoundGlyph(tag);
            // The glyph receives a plain pointer to this object, which must therefore stay at one
            // address; BTNGR holds it through a unique_ptr, so a growing vector does not move it.
            tag->AddButtonInformation(this, direction);
        }
    }
}

void ButtonInformation::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    // Attributes are set before AppendElement, which makes the node from them.
    SetAttribute(u"Button", m_button.GetId());
    SetAttribute(u"Color", m_colors.GetId());
    SetAttribute(u"Automatic", u"Off");
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;

    const std::int64_t x = m_frame.GetPositionX();
    const std::int64_t y = m_frame.GetPositionY();
    TagElement position(u"BTN_POSI");
    position.SetAttribute(u"Y_Start", Decimal(y));
    // End positions are inclusive, hence the minus one: a button at y = 100 with height 40 covers
    // 100 to 139.
    position.SetAttribute(u"Y_End", Decimal(y + m_frame.GetHeight() - 1));
    position.SetAttribute(u"X_Start", Decimal(x));
    position.SetAttribute(u"X_End", Decimal(x + m_frame.GetWidth() - 1));
    position.MakeTag(document, element);

    TagElement neighbours(u"AJBTN_POSI");
    // The order must match the direction numbers given to GetAdjoinButton, since the same index
    // selects both the link and the name.
    static const char16_t* const names[4] = {u"Upper", u"Lower", u"Left", u"Right"};
    for (int direction = 0; direction < 4; ++direction) {
        // Zero means there is no neighbour in this direction, or that its element was never made;
        // the attribute is then left out.
        if (m_links[direction] == 0) continue;
        // Only a button of this generation names a neighbour.
        if (auto* other = dynamic_cast<BTN*>(FromDvdmlId(m_links[direction])))
            neighbours.SetAttribute(names[direction], other->GetLabel());
    }
    neighbours.MakeTag(document, element);

    m_command.MakeTag(document, element);
}

BTNGR::BTNGR() : TagElement(u"BTNGR")
{
    SetAttribute(u"Letterbox", u"Off");
    SetAttribute(u"Pan-scan", u"Off");
    SetAttribute(u"Wide", u"Off");
}

void BTNGR::AddButton(ILGlyphButton* button, BTN& element, BTN_COLI& colors)
{
    m_buttons.push_back(std::make_unique<ButtonInformation>(button, element, colors));
}

void BTNGR::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    for (auto& button : m_buttons) button->MakeTag(document, element);
}

HLI::HLI(ILGlyphMenu* menu, PGC_SP_PLT& palette) : TagElement(u"HLI")
{
    const std::uint32_t* records = menu->GetButtonColorInformation();
    // The groups start at words 0, 16 and 32 of the menu's colour table, so it must hold three
    // full records.
    for (int group = 0; group < 3; ++group)
        m_colorGroups.push_back(std::make_unique<BTN_COLI>(palette, records + 16 * group));

    // A negative index would become a very large unsigned number here, which the range check in
    // makeButtonTag rejects.
    const auto buttonGroup = static_cast<std::uint32_t>(menu->GetButtonColorIndex());
    for (std::uint32_t index = 0; index < menu->GetButtonCount(); ++index)
        makeButtonTag(menu->GetButton(index), buttonGroup);

    const auto naviGroup = static_cast<std::uint32_t>(menu->GetNaviButtonColorIndex());
    // Page and return buttons follow the ordinary ones and use their own colour group. A menu may
    // lack some of them, so null is skipped.
    for (ILGlyphButton* navigation :
         {menu->GetPreviousPageButton(), menu->GetReturnButton(), menu->GetNextPageButton()})
        if (navigation) makeButtonTag(navigation, naviGroup);
}

void HLI::makeButtonTag(ILGlyphButton* button, std::uint32_t colorGroup)
{
    // Checked before anything is added, so a bad index leaves no half-registered button. With
    // three groups, 0 to 2 pass.
    if (colorGroup >= m_colorGroups.size()) ThrowNoSuchElement("HLI::makeButtonTag");
    // The BTN comes first: its constructor gives the glyph its id, so the ButtonInformation made
    // next can refer to it, even when a button is its own neighbour.
    m_buttons.push_back(std::make_unique<BTN>(button));
    m_group.AddButton(button, *m_buttons.back(), *m_colorGroups[colorGroup]);
}

void HLI::MakeTag(DvdmlDomManager& document, xmlNode* parent)
{
    SetAttribute(u"HLI_S_PTM", MillisecondTimeCode(m_startTime));
    SetAttribute(u"HLI_E_PTM", u"Cell Still");
    xmlNode* element = AppendElement(document, parent);
    if (!element) return;
    // Buttons and colour groups are written ahead of the button group, whose entries name both by
    // id.
    for (auto& button : m_buttons) button->MakeTag(document, element);
    for (auto& colors : m_colorGroups) colors->MakeTag(document, element);
    m_group.MakeTag(document, element);
}

} // namespace Varnis::Dvdml
