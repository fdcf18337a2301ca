/*
 * Passes a navigation target's id to whatever refers to it: command tags wait in a list for it,
 * while a record picks one of four neighbour setters.
 */
#include "DvdmlTagMixin.h"

namespace Varnis {

DvdmlTagMixin::~DvdmlTagMixin() = default;

void DvdmlTagMixin::SetDvdmlId(DvdmlId id)
{
    // Calls with 0, 5, then 7 leave 5: an id of 0 still counts as unnumbered.
    if (m_dvdmlId != 0) return;
    m_dvdmlId = id;
    for (ILCommandTag* tag : m_commandTags) {
        if (tag != nullptr) tag->SetDvdmlId(id);
    }
}

DvdmlId DvdmlTagMixin::GetDvdmlId() const
{
    return m_dvdmlId;
}

void DvdmlTagMixin::AddCommandTag(ILCommandTag* tag)
{
    m_commandTags.push_back(tag);
}

void DvdmlTagMixin::AddButtonInformation(ILButtonInformation*, int)
{ }

void DvdmlTagMixin::ClearCommandTags()
{
    // The tags are not owned, so only the pointers go; zeroing the id permits renumbering.
    m_commandTags.clear();
    m_dvdmlId = 0;
}

ButtonInformationRecord::ButtonInformationRecord(ILButtonInformation* information, int direction)
    : m_information(information), m_direction(direction)
{ }

void ButtonInformationRecord::SetDvdmlId(DvdmlId id) const
{
    if (m_information == nullptr) return;
    switch (m_direction) {
    case UP: m_information->SetUpperButtonId(id); break;
    case DOWN: m_information->SetLowerButtonId(id); break;
    case LEFT: m_information->SetLeftButtonId(id); break;
    case RIGHT: m_information->SetRightButtonId(id); break;
    default: break;
    }
}

} // namespace Varnis
