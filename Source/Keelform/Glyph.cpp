/*
 * Keeps a glyph as a centre, an unrotated rectangle and an angle, and derives the rotated corners
 * and their bounds only when they are asked for. The geometry setters change the first three and
 * raise the dirty flag; IsInside and GetBoundingRect call UpdateCoordinates, which recomputes and
 * lowers it. SelectAt builds on IsInside, and the aspect questions climb the parent links until an
 * override answers.
 */
#include "Glyph.h"

#include "Utility/Exceptions.h"
#include "GlyphGeometry.h"
#include "SelectedGlyphList.h"

namespace Varnis {

Glyph::~Glyph() = default;

void Glyph::Accept(ILGlyphVisitor&)
{ }

void Glyph::SetPositionX(int x)
{
    // Both edges move by the same amount as the centre, so the width is kept, along with any odd
    // unit on the right.
    const int delta = x - m_centerX;
    m_rect.left += delta;
    m_rect.right += delta;
    m_centerX = x;
    m_coordinatesDirty = true;
}

void Glyph::SetPositionY(int y)
{
    const int delta = y - m_centerY;
    m_rect.top += delta;
    m_rect.bottom += delta;
    m_centerY = y;
    m_coordinatesDirty = true;
}

void Glyph::SetWidth(int width)
{
    // With the centre at 100 and a width of 5, left is 98 and right is 103. Taking right from left
    // keeps the width exact.
    m_rect.left = m_centerX - width / 2;
    m_rect.right = m_rect.left + width;
    m_coordinatesDirty = true;
}

void Glyph::SetHeight(int height)
{
    m_rect.top = m_centerY - height / 2;
    m_rect.bottom = m_rect.top + height;
    m_coordinatesDirty = true;
}

void Glyph::SetAngle(int angle)
{
    m_angle = angle;
    m_coordinatesDirty = true;
}

void Glyph::SetSelected(bool selected)
{
    m_selected = selected;
}

ILGlyph* Glyph::GetParent() const
{
    return m_parent;
}

int Glyph::GetPositionX() const
{
    return m_centerX;
}

int Glyph::GetPositionY() const
{
    return m_centerY;
}

int Glyph::GetWidth() const
{
    return m_rect.right - m_rect.left;
}

int Glyph::GetHeight() const
{
    return m_rect.bottom - m_rect.top;
}

int Glyph::GetAngle() const
{
    return m_angle;
}

bool Glyph::IsSelected() const
{
    return m_selected;
}

bool Glyph::IsInside(const POINT& point)
{
    UpdateCoordinates(false);
    POINT local = point;
    // Turning the point back puts it in the frame of the unrotated rectangle.
    RotatePoint(local, m_centerX, m_centerY, -m_angle);
    // The left and top edges belong to the glyph, the right and bottom ones do not, so an empty
    // rectangle is never hit.
    return m_rect.left <= local.x && local.x < m_rect.right && m_rect.top <= local.y && local.y < m_rect.bottom;
}

std::uint32_t Glyph::GetKind() const
{
    return GLYPH_KIND_PLAIN;
}

void Glyph::GetBoundingRect(RECT& rect)
{
    UpdateCoordinates(false);
    rect = m_boundingRect;
}

void Glyph::UpdateCoordinates(bool force)
{
    if (!m_coordinatesDirty && !force) return;
    RotateRectangle(m_rect, m_centerX, m_centerY, m_angle, m_corners);
    // The bounds come from the rotated corners, so the corners must be computed first.
    GetPointsBounds(m_corners, 4, m_boundingRect);
    m_coordinatesDirty = false;
}

Glyph* Glyph::SelectAt(const POINT& point)
{
    if (!IsInside(point)) return nullptr;
    SetSelected(true);
    return this;
}

void Glyph::DeselectAll()
{
    SetSelected(false);
}

void Glyph::CollectSelected(SelectedGlyphList& list)
{
    if (IsSelected()) list.Add(this);
}

SIZE Glyph::GetContentAspectRatio() const
{
    if (m_parent == nullptr) throw NoSuchElementException("Glyph::GetContentAspectRatio");
    return m_parent->GetContentAspectRatio();
}

int Glyph::GetContentAspect() const
{
    if (m_parent == nullptr) throw NoSuchElementException("Glyph::GetContentAspect");
    return m_parent->GetContentAspect();
}

int Glyph::GetMenuAspect() const
{
    if (m_parent == nullptr) throw NoSuchElementException("Glyph::GetMenuAspect");
    return m_parent->GetMenuAspect();
}

void Glyph::SetModified(bool modified)
{
    m_modified = modified;
}

bool Glyph::IsModified() const
{
    return m_modified;
}

void Glyph::ClearModified()
{
    SetModified(false);
}

} // namespace Varnis
