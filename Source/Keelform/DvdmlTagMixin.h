#pragma once
// The numbering shared by every glyph that can be a navigation target. A
// glyph class derives from it next to its composite or glyph base; the
// virtual base lets the glyph's own interface share the one tag part.
#include <vector>

#include "ILButtonInformation.h"
#include "ILCommandTag.h"
#include "ILDvdmlTagMixin.h"

namespace Varnis {

class KEELFORM_API DvdmlTagMixin : public virtual ILDvdmlTagMixin {
public:
    DvdmlTagMixin() = default;
    ~DvdmlTagMixin() override;

    // The first id wins until ClearCommandTags; the tags registered so far
    // are told it in registration order and stay registered.
    void SetDvdmlId(DvdmlId id) override;
    DvdmlId GetDvdmlId() const override;
    // A tag added after numbering is not told: the generator reads the id
    // first and registers only while it is 0.
    void AddCommandTag(ILCommandTag* tag) override;
    // Only buttons keep neighbour references.
    void AddButtonInformation(ILButtonInformation* information, int direction) override;
    void ClearCommandTags() override;

private:
    DvdmlId m_dvdmlId = 0;
    std::vector<ILCommandTag*> m_commandTags; // not owned
};

// A button's pending neighbour reference: which element to tell and in which
// direction the button is its neighbour.
class KEELFORM_API ButtonInformationRecord {
public:
    enum Direction { UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3 };

    ButtonInformationRecord(ILButtonInformation* information, int direction);

    ILButtonInformation* GetButtonInformation() const { return m_information; }
    int GetDirection() const { return m_direction; }

    // Tells the element the id through the operation of the direction; a
    // record with an unknown direction (or no element) tells nothing.
    void SetDvdmlId(DvdmlId id) const;

private:
    ILButtonInformation* m_information; // not owned
    int m_direction;
};

} // namespace Varnis
