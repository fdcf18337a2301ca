/*
 * Owns the previous, next and return buttons of a menu page, each of which may be missing. The
 * three setters go through replace, which detaches and deletes the former button. Visiting and the
 * modified state are passed on to the buttons that exist.
 */
#include "GlyphNaviButtonGroup.h"

#include "MenuPageParts.h"

namespace Varnis {

GlyphNaviButtonGroup::GlyphNaviButtonGroup(int colorIndex) : ButtonColorInfoIndex(colorIndex)
{ }

GlyphNaviButtonGroup::~GlyphNaviButtonGroup()
{
    delete m_return;
    delete m_previousPage;
    delete m_nextPage;
}

void GlyphNaviButtonGroup::replace(GlyphButton*& slot, GlyphButton* button)
{
    // The group is the only owner of a navigation button; a replaced one
    // would otherwise be lost. The other buttons of the page may name it as
    // neighbour; they let go of it first.
    if (slot != nullptr && slot != button) {
        GlyphButton* old = slot;
        // The new button goes in first, so a ForgetButton pass over the slots meets it and not the
        // one about to be deleted.
        slot = button;
        // A parent that keeps the page's buttons can reach those outside this group too; without
        // such a parent only the group's own are told.
        if (auto* page = dynamic_cast<PageButtonKeeper*>(GetParentGlyph()))
            page->ForgetButton(old);
        else
            ForgetButton(old);
        delete old;
    }
    // Also serves an empty slot and the same button set again, which is kept but still counts as
    // an edit.
    slot = button;
    SetModified(true);
}

void GlyphNaviButtonGroup::SetPreviousPageButton(GlyphButton* button)
{
    replace(m_previousPage, button);
}

void GlyphNaviButtonGroup::SetNextPageButton(GlyphButton* button)
{
    replace(m_nextPage, button);
}

void GlyphNaviButtonGroup::SetReturnButton(GlyphButton* button)
{
    replace(m_return, button);
}

void GlyphNaviButtonGroup::SetNextPageTarget(Glyph* menu)
{
    // Without a button the target is not remembered, so the button has to be set before its
    // target.
    if (!m_nextPage) return;
    m_nextPage->SetJumpTarget(menu);
    SetModified(true);
}

void GlyphNaviButtonGroup::SetReturnTarget(Glyph* group)
{
    if (!m_return) return;
    m_return->SetJumpTarget(group);
    SetModified(true);
}

void GlyphNaviButtonGroup::ForgetButton(const GlyphButton* gone)
{
    for (GlyphButton* button : {m_return, m_previousPage, m_nextPage}) {
        if (button) button->ForgetButton(gone);
    }
}

void GlyphNaviButtonGroup::Accept(ILGlyphVisitor& visitor)
{
    if (m_nextPage) m_nextPage->Accept(visitor);
    if (m_previousPage) m_previousPage->Accept(visitor);
    if (m_return) m_return->Accept(visitor);
}

bool GlyphNaviButtonGroup::IsModified() const
{
    // The buttons keep their own flags, so an edit made directly on one shows up here.
    return Glyph::IsModified() || (m_nextPage && m_nextPage->IsModified()) ||
        (m_previousPage && m_previousPage->IsModified()) || (m_return && m_return->IsModified());
}

void GlyphNaviButtonGroup::ClearModified()
{
    // Has to clear the same flags that IsModified reads, or the group would go on reporting an
    // edit.
    Glyph::ClearModified();
    if (m_nextPage) m_nextPage->ClearModified();
    if (m_previousPage) m_previousPage->ClearModified();
    if (m_return) m_return->ClearModified();
}

} // namespace Varnis
