/*
 * Keeps an ordered list of owned child glyphs and spreads the glyph operations over them:
 * visiting, bounds, selection and modified state. Adding a child links it and sets its parent
 * through Adopt, while single removals pass through Erase, which keeps the built-in iteration
 * cursor valid. Deleting destroys a child, whereas detaching or taking hands it to the caller.
 * Operations that replace or empty the whole list move the cursor to the end, so an iteration in
 * progress simply finishes.
 */
#include "GlyphComposite.h"

#include <algorithm>
#include <iterator>

#include "Utility/Exceptions.h"
#include "Utility/LRect.h"
#include "SelectedGlyphList.h"

namespace Varnis {

namespace {

bool IsEmptyRect(const RECT& rect)
{
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// Union in which an empty rectangle contributes nothing; two empty ones
// give the all-zero rectangle.
RECT UniteRects(const RECT& a, const RECT& b)
{
    if (IsEmptyRect(a)) return IsEmptyRect(b) ? RECT{0, 0, 0, 0} : b;
    if (IsEmptyRect(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

} // namespace

// The list is still empty, so the cursor equals its end and stays there as children are added.
// GetNextChild therefore returns null until ResetChildIterator is called. The member order
// matters: m_children has to be constructed before m_cursor.
GlyphComposite::GlyphComposite() : m_cursor(m_children.begin()), m_selectedList(new SelectedGlyphList)
{ }

GlyphComposite::~GlyphComposite()
{
    // Children are deleted directly, so a subclass's DeleteChildAt or DeleteChild does not run
    // during destruction.
    for (Glyph* child : m_children) delete child;
    m_children.clear();
    delete m_selectedList;
}

void GlyphComposite::Accept(ILGlyphVisitor& visitor)
{
    for (Glyph* child : m_children) child->Accept(visitor);
}

void GlyphComposite::SetFlag(bool flag)
{
    if (flag != m_flag) SetModified(true);
    m_flag = flag;
}

bool GlyphComposite::GetFlag() const
{
    return m_flag;
}

std::uint32_t GlyphComposite::GetChildCount() const
{
    return static_cast<std::uint32_t>(m_children.size());
}

void GlyphComposite::ResetChildIterator()
{
    m_cursor = m_children.begin();
}

ILGlyph* GlyphComposite::GetNextChild()
{
    if (m_cursor == m_children.end()) return nullptr;
    // The cursor steps on before the child is returned, so the caller may delete or detach that
    // child and carry on iterating.
    Glyph* child = *m_cursor;
    ++m_cursor;
    return child;
}

// Completes an insertion already made in the list. It does not remove the child from an earlier
// parent; the caller detaches it first, or two composites would own it.
void GlyphComposite::Adopt(Glyph* child)
{
    child->SetParent(this);
    SetModified(true);
}

// Null, or an object that is not a Glyph, is ignored without any sign and stays with the caller.
void GlyphComposite::AddFirstChild(ILGlyph* child)
{
    Glyph* glyph = dynamic_cast<Glyph*>(child);
    if (glyph == nullptr) return;
    m_children.push_front(glyph);
    Adopt(glyph);
}

void GlyphComposite::AddLastChild(ILGlyph* child)
{
    Glyph* glyph = dynamic_cast<Glyph*>(child);
    if (glyph == nullptr) return;
    m_children.push_back(glyph);
    Adopt(glyph);
}

void GlyphComposite::InsertChild(ILGlyph* child, std::uint32_t index)
{
    if (index >= GetChildCount()) {
        // Through the virtual operation, so a subclass's own append runs.
        AddLastChild(child);
        return;
    }
    Glyph* glyph = dynamic_cast<Glyph*>(child);
    if (glyph == nullptr) return;
    // The new child takes the given index and the later ones move up: index 1 among three children
    // makes it the second of four.
    m_children.insert(std::next(m_children.begin(), index), glyph);
    Adopt(glyph);
}

GlyphComposite::ChildList::iterator GlyphComposite::Erase(ChildList::iterator position)
{
    // A running iteration standing on the removed child moves on to the
    // next one instead of keeping a dangling position.
    const bool cursorHere = (m_cursor == position);
    // The cursor was compared before this call because erasing invalidates an iterator that stands
    // on the same element.
    ChildList::iterator next = m_children.erase(position);
    if (cursorHere) m_cursor = next;
    return next;
}

std::int32_t GlyphComposite::DeleteChildAt(std::uint32_t index)
{
    if (index >= GetChildCount()) return -1;
    ChildList::iterator position = std::next(m_children.begin(), index);
    Glyph* child = *position;
    // Unlinked first, so the list no longer holds the child while its destructor runs.
    Erase(position);
    delete child;
    SetModified(true);
    return static_cast<std::int32_t>(index);
}

std::int32_t GlyphComposite::DeleteChild(ILGlyph* child)
{
    Glyph* glyph = dynamic_cast<Glyph*>(child);
    if (glyph == nullptr) return -1;
    std::int32_t index = 0;
    for (ChildList::iterator it = m_children.begin(); it != m_children.end(); ++it, ++index) {
        if (*it == glyph) {
            Erase(it);
            delete glyph;
            SetModified(true);
            // Returning at once is required, since the loop's iterator was invalidated by Erase.
            return index;
        }
    }
    return -1;
}

// Ownership passes to the caller. The parent link is cleared and this composite marked even if the
// child was not in the list, so call it on the child's real parent.
void GlyphComposite::DetachChild(ILGlyph* child)
{
    if (child == nullptr) return;
    Glyph* glyph = dynamic_cast<Glyph*>(child);
    if (glyph != nullptr) {
        for (ChildList::iterator it = m_children.begin(); it != m_children.end();) {
            if (*it == glyph)
                it = Erase(it);
            else
                ++it;
        }
        glyph->SetParent(nullptr);
    }
    SetModified(true);
}

std::int32_t GlyphComposite::GetChildIndex(ILGlyph* child) const
{
    if (child == nullptr) return -1;
    // A glyph of another parent is not looked for.
    const ILGlyph* self = this;
    if (child->GetParent() != self) return -1;
    Glyph* glyph = dynamic_cast<Glyph*>(child);
    std::int32_t index = 0;
    for (Glyph* candidate : m_children) {
        if (candidate == glyph) return index;
        ++index;
    }
    return -1;
}

// The cast selects the interface overload; without it the method would call itself endlessly.
std::int32_t GlyphComposite::GetChildIndex(Glyph* child) const
{
    return GetChildIndex(static_cast<ILGlyph*>(child));
}

ILGlyph* GlyphComposite::GetChildAt(std::uint32_t index) const
{
    return GetChildGlyph(index);
}

// Walks the list from its start on each call, so a loop over indexes grows with the square of the
// child count.
Glyph* GlyphComposite::GetChildGlyph(std::uint32_t index) const
{
    if (index >= GetChildCount()) throw ArrayIndexOutOfBoundsException("GlyphComposite::GetChildGlyph");
    return *std::next(m_children.begin(), index);
}

// Only the count is checked. The caller must pass the same pointers, each once: a missing one
// would never be deleted and a repeated one would be deleted twice.
void GlyphComposite::ReorderChildren(const std::vector<Glyph*>& order)
{
    if (order.size() != m_children.size()) return;
    m_children.assign(order.begin(), order.end());
    m_cursor = m_children.end();
}

void GlyphComposite::DeleteAllChildren()
{
    if (m_children.empty()) return;
    for (Glyph* child : m_children) delete child;
    m_children.clear();
    m_cursor = m_children.end();
    SetModified(true);
}

std::vector<Glyph*> GlyphComposite::TakeAllChildren()
{
    std::vector<Glyph*> taken(m_children.begin(), m_children.end());
    if (taken.empty()) return taken;
    m_children.clear();
    m_cursor = m_children.end();
    for (Glyph* child : taken) child->SetParent(nullptr);
    SetModified(true);
    return taken;
}

// The same list object is cleared and refilled on each call, so an earlier result changes with it.
// The composite keeps ownership.
ILSelectedGlyphList* GlyphComposite::GetSelectedGlyphList()
{
    m_selectedList->Clear();
    CollectSelected(*m_selectedList);
    return m_selectedList;
}

std::uint32_t GlyphComposite::GetKind() const
{
    return GLYPH_KIND_COMPOSITE;
}

void GlyphComposite::GetBoundingRect(RECT& rect)
{
    RECT united{0, 0, 0, 0};
    for (Glyph* child : m_children) {
        RECT childRect{0, 0, 0, 0};
        child->GetBoundingRect(childRect);
        LRect normalised(childRect);
        // Normalising keeps a mirrored child in the union. Children {10,10,30,20} and
        // {50,40,20,15} give {10,10,50,40}; left as it is, the second would count as empty.
        normalised.NormalizeRect();
        united = UniteRects(united, normalised.GetRect());
    }
    rect = united;
}

void GlyphComposite::UpdateCoordinates(bool force)
{
    for (Glyph* child : m_children) child->UpdateCoordinates(force);
    Glyph::UpdateCoordinates(force);
}

// Walks from the last child back and stops at the first hit, so the children beneath it are not
// asked and keep their selection.
Glyph* GlyphComposite::SelectAt(const POINT& point)
{
    for (ChildList::reverse_iterator it = m_children.rbegin(); it != m_children.rend(); ++it) {
        Glyph* hit = (*it)->SelectAt(point);
        if (hit != nullptr) return hit;
    }
    return nullptr;
}

void GlyphComposite::DeselectAll()
{
    for (Glyph* child : m_children) child->DeselectAll();
    SetSelected(false);
}

void GlyphComposite::CollectSelected(SelectedGlyphList& list)
{
    Glyph::CollectSelected(list);
    for (Glyph* child : m_children) child->CollectSelected(list);
}

bool GlyphComposite::IsModified() const
{
    if (Glyph::IsModified()) return true;
    for (const Glyph* child : m_children) {
        if (child->IsModified()) return true;
    }
    return false;
}

// Has to reach the children as well, because IsModified reports true as long as one of them is
// modified.
void GlyphComposite::ClearModified()
{
    Glyph::ClearModified();
    for (Glyph* child : m_children) child->ClearModified();
}

} // namespace Varnis
