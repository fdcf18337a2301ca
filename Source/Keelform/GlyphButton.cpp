/*
 * Models a menu button whose place and size come from the union of its two optional parts,
 * thumbnail and caption, and the group that holds such buttons as children. Setters swap an owned
 * part or a link and then run edited(), which drops the menu image and marks the change. Neighbour
 * and jump links are plain pointers, so the group's delete operations first have links to the
 * departing button cleared and only then let the composite destroy it.
 */
#include "GlyphButton.h"

#include <algorithm>
#include <cmath>

#include "Utility/Exceptions.h"
#include "GlyphEffectText.h"
#include "GlyphMaterial.h"
#include "MenuPageParts.h"
#include "ILGlyphVisitor.h"
#include "Utility/LRect.h"

namespace Varnis {

namespace {

bool isEmptyRect(const RECT& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// Must run before unite(): a mirrored rectangle, say left 50 and right 10, would otherwise be
// taken for an empty one and left out.
RECT normalised(const RECT& rect)
{
    LRect value(rect);
    value.NormalizeRect();
    return value.GetRect();
}

// An empty rectangle adds nothing to the union.
RECT unite(const RECT& a, const RECT& b)
{
    if (isEmptyRect(a)) return isEmptyRect(b) ? RECT{0, 0, 0, 0} : b;
    if (isEmptyRect(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Halves go to the even neighbour, as the current rounding mode does.
int roundedCentre(LONG low, LONG high)
{
    // Edges 10 and 15 give 12.5 and so 12, while 11 and 16 give 13.5 and so 14.
    const float centre = (static_cast<float>(low) + static_cast<float>(high)) / 2.0f;
    return static_cast<int>(std::nearbyint(centre));
}

} // namespace

// ---- GlyphButton --------------------------------------------------------------

GlyphButton::GlyphButton(Glyph* jumpTarget) : m_jumpTarget(jumpTarget)
{
    // The button itself stands for "no neighbour", so a valid direction never yields null from
    // GetAdjoinButton.
    for (GlyphButton*& neighbour : m_adjoin) neighbour = this;
}

// Other buttons are not told here. Their links to this one have to be dropped beforehand through
// ForgetButton, as the group's delete operations do.
GlyphButton::~GlyphButton()
{
    m_informationRecords.clear();
    delete m_caption;
    delete m_thumbnail;
    delete m_frame;
}

void GlyphButton::edited()
{
    DestroyOwningMenuImage(this);
    SetModified(true);
}

// Computed afresh on each call, so nothing has to be updated when a part moves. With neither part
// present the result is the all-zero rectangle, and width, height and position are 0.
RECT GlyphButton::extent() const
{
    RECT united{0, 0, 0, 0};
    if (m_thumbnail) {
        RECT rect;
        m_thumbnail->GetBoundingRect(rect);
        united = unite(united, normalised(rect));
    }
    if (m_caption) {
        RECT rect;
        m_caption->GetBoundingRect(rect);
        united = unite(united, normalised(rect));
    }
    return united;
}

void GlyphButton::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitButton(this);
    if (m_thumbnail) m_thumbnail->Accept(visitor);
    if (m_caption) m_caption->Accept(visitor);
    visitor.LeaveButton(this);
}

int GlyphButton::GetPositionX() const
{
    const RECT rect = extent();
    return roundedCentre(rect.left, rect.right);
}

int GlyphButton::GetPositionY() const
{
    const RECT rect = extent();
    return roundedCentre(rect.top, rect.bottom);
}

int GlyphButton::GetWidth() const
{
    const RECT rect = extent();
    return rect.right - rect.left;
}

int GlyphButton::GetHeight() const
{
    const RECT rect = extent();
    return rect.bottom - rect.top;
}

// Tests the parts themselves and not their union: a point in the gap between thumbnail and caption
// is a miss although GetBoundingRect covers it.
bool GlyphButton::IsInside(const POINT& point)
{
    return (m_thumbnail && m_thumbnail->IsInside(point)) || (m_caption && m_caption->IsInside(point));
}

void GlyphButton::GetBoundingRect(RECT& rect)
{
    rect = extent();
}

bool GlyphButton::IsModified() const
{
    return Glyph::IsModified() || (m_caption && m_caption->IsModified());
}

void GlyphButton::ClearModified()
{
    Glyph::ClearModified();
    if (m_caption) m_caption->ClearModified();
}

void GlyphButton::SetDvdmlId(DvdmlId id)
{
    DvdmlTagMixin::SetDvdmlId(id);
    for (const ButtonInformationRecord& record : m_informationRecords) record.SetDvdmlId(id);
}

void GlyphButton::AddButtonInformation(ILButtonInformation* information, int direction)
{
    m_informationRecords.emplace_back(information, direction);
}

void GlyphButton::ClearCommandTags()
{
    m_informationRecords.clear();
    DvdmlTagMixin::ClearCommandTags();
}

ILGlyph* GlyphButton::GetJumpTarget()
{
    return m_jumpTarget;
}

ILGlyphEffectText* GlyphButton::GetCaptionText()
{
    return m_caption;
}

ILGlyphButton* GlyphButton::GetAdjoinButton(int direction)
{
    // An arrow direction from outside would read past the four neighbours.
    if (direction < ADJOIN_UP || direction > ADJOIN_RIGHT) return nullptr;
    return m_adjoin[direction];
}

bool GlyphButton::SetAdjoinButton(int direction, ILGlyph* glyph)
{
    // The cast also turns a null glyph into a refusal, so a neighbour is not removed by passing
    // null; passing the button itself does that.
    auto* button = dynamic_cast<GlyphButton*>(glyph);
    if (button == nullptr || direction < ADJOIN_UP || direction > ADJOIN_RIGHT) return false;
    m_adjoin[direction] = button;
    edited();
    return true;
}

LString& GlyphButton::GetButtonString()
{
    return m_buttonString;
}

LGlyphCoordinate& GlyphButton::GetFrameCoordinate()
{
    // There is no frame until SetFrameCoordinate has run; ask HasFrameCoordinate first. Changes
    // made through the returned reference do not pass through edited().
    if (m_frame == nullptr) throw NoSuchElementException("GlyphButton::GetFrameCoordinate");
    return *m_frame;
}

void GlyphButton::SetCaptionText(GlyphEffectText* text)
{
    ReplaceOwnedChild(m_caption, text);
    edited();
}

void GlyphButton::SetThumbnail(GlyphMaterial* material)
{
    ReplaceOwnedChild(m_thumbnail, material);
    edited();
}

void GlyphButton::SetJumpTarget(Glyph* target)
{
    m_jumpTarget = target;
    edited();
}

void GlyphButton::SetFrameCoordinate(const LGlyphCoordinate& coordinate)
{
    // Copied before the old frame is deleted, because the argument may be the reference that
    // GetFrameCoordinate handed out.
    auto* copy = new LGlyphCoordinate(coordinate);
    delete m_frame;
    m_frame = copy;
    edited();
}

void GlyphButton::ForgetButton(const GlyphButton* gone)
{
    // Without this exit a button that jumps to itself would lose its jump target.
    if (gone == this) return;
    for (GlyphButton*& neighbour : m_adjoin) {
        if (neighbour == gone) neighbour = this;
    }
    if (m_jumpTarget == gone) m_jumpTarget = nullptr;
}

// ---- GlyphButtonGroup ---------------------------------------------------------

GlyphButtonGroup::GlyphButtonGroup(int colorIndex) : ButtonColorInfoIndex(colorIndex)
{ }

GlyphButtonGroup::~GlyphButtonGroup() = default;

void GlyphButtonGroup::AddButton(GlyphButton* button)
{
    AddLastChild(button);
}

GlyphButton* GlyphButtonGroup::GetButtonAt(std::uint32_t index) const
{
    return dynamic_cast<GlyphButton*>(GetChildGlyph(index));
}

bool GlyphButtonGroup::HasCutJump() const
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        const GlyphButton* button = GetButtonAt(i);
        if (button && IsCutGlyph(button->GetJumpTargetGlyph())) return true;
    }
    return false;
}

bool GlyphButtonGroup::ApplyCaptionProperty(const ILTextProperty& property)
{
    bool any = false;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphButton* button = GetButtonAt(i);
        if (button && button->GetCaption()) {
            button->GetCaption()->ApplyTextProperty(property);
            any = true;
        }
    }
    return any;
}

void GlyphButtonGroup::ForgetButton(const GlyphButton* gone)
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        if (GlyphButton* button = GetButtonAt(i)) button->ForgetButton(gone);
    }
}

// Needs the child still alive and attached, since the cast inspects the object. When the parent is
// a page keeper the request goes there; a group without one can only clear the links among its own
// buttons.
void GlyphButtonGroup::forgetOnPage(Glyph* child)
{
    auto* gone = dynamic_cast<GlyphButton*>(child);
    if (gone == nullptr) return;
    if (auto* page = dynamic_cast<PageButtonKeeper*>(GetParentGlyph()))
        page->ForgetButton(gone);
    else
        ForgetButton(gone);
}

std::int32_t GlyphButtonGroup::DeleteChildAt(std::uint32_t index)
{
    // The range check keeps GetChildGlyph from throwing, so that a bad index still reaches the
    // composite and comes back as -1.
    if (index < GetChildCount()) forgetOnPage(GetChildGlyph(index));
    return GlyphComposite::DeleteChildAt(index);
}

std::int32_t GlyphButtonGroup::DeleteChild(ILGlyph* child)
{
    auto* glyph = dynamic_cast<Glyph*>(child);
    // The composite deletes only its own children. A button of another parent stays alive, so the
    // links to it must stay too.
    if (glyph != nullptr && glyph->GetParentGlyph() == this) forgetOnPage(glyph);
    return GlyphComposite::DeleteChild(child);
}

} // namespace Varnis
