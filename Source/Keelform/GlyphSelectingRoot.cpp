/*
 * Joins title, buttons, navigation buttons and free texts into one page by passing each operation
 * on to the parts it concerns. The first three are members with this root as their parent, and the
 * free texts are the composite's own children. Visiting takes in all four, while pointing looks
 * only at the title and the buttons.
 */
#include "GlyphSelectingRoot.h"

#include "GlyphEffectText.h"

namespace Varnis {

GlyphSelectingRoot::GlyphSelectingRoot(int buttonColorIndex, int naviButtonColorIndex)
    : m_buttons(buttonColorIndex), m_navigation(naviButtonColorIndex)
{
    m_title.SetParent(this);
    m_buttons.SetParent(this);
    m_navigation.SetParent(this);
}

GlyphSelectingRoot::~GlyphSelectingRoot() = default;

void GlyphSelectingRoot::SetTitle(GlyphEffectText* text)
{
    // Clearing first puts the new text at index 0 of GetTitleText.
    m_title.DeleteAllChildren();
    m_title.AddLastChild(text);
}

GlyphEffectText* GlyphSelectingRoot::GetTitleText(std::uint32_t index) const
{
    return dynamic_cast<GlyphEffectText*>(m_title.GetChildGlyph(index));
}

void GlyphSelectingRoot::ForgetButton(const GlyphButton* gone)
{
    // Both groups are told, since buttons in either may still refer to the one that is going.
    m_buttons.ForgetButton(gone);
    m_navigation.ForgetButton(gone);
}

void GlyphSelectingRoot::Accept(ILGlyphVisitor& visitor)
{
    m_title.Accept(visitor);
    m_buttons.Accept(visitor);
    m_navigation.Accept(visitor);
    GlyphComposite::Accept(visitor);
}

Glyph* GlyphSelectingRoot::SelectAt(const POINT& point)
{
    if (Glyph* hit = m_title.SelectAt(point)) return hit;
    return m_buttons.SelectAt(point);
}

void GlyphSelectingRoot::DeselectAll()
{
    m_title.DeselectAll();
    m_buttons.DeselectAll();
    SetSelected(false);
}

void GlyphSelectingRoot::CollectSelected(SelectedGlyphList& list)
{
    Glyph::CollectSelected(list);
    m_title.CollectSelected(list);
    m_buttons.CollectSelected(list);
}

bool GlyphSelectingRoot::IsModified() const
{
    // Asks Glyph rather than GlyphComposite, which leaves the children's flags out.
    return Glyph::IsModified() || m_buttons.IsModified() || m_navigation.IsModified() || m_title.IsModified();
}

void GlyphSelectingRoot::ClearModified()
{
    GlyphComposite::ClearModified();
    m_buttons.ClearModified();
    m_navigation.ClearModified();
    m_title.ClearModified();
}

} // namespace Varnis
