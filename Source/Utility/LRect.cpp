/*
 * Stores a rectangle as corners; a position and size are turned into corners on the way in.
 */
#include "LRect.h"

#include <utility>

namespace Varnis {

LRect::LRect() : m_rect{0, 0, 0, 0}
{ }

LRect::LRect(int x, int y, int width, int height)
{
    SetRect(x, y, width, height);
}

LRect::LRect(const RECT& rect) : m_rect(rect)
{ }

void LRect::SetRect(int x, int y, int width, int height)
{
    // 32-bit wrap-around as the platform's integers do, without overflow UB.
    m_rect.left = x;
    m_rect.top = y;
    // A negative width leaves the sides reversed: x 10 and width -4 make left 10 and right 6,
    // which NormalizeRect turns into 6 and 10.
    m_rect.right = static_cast<LONG>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(width));
    m_rect.bottom = static_cast<LONG>(static_cast<std::uint32_t>(y) + static_cast<std::uint32_t>(height));
}

void LRect::SetRect(const RECT& rect)
{
    m_rect = rect;
}

void LRect::NormalizeRect()
{
    if (m_rect.bottom < m_rect.top) std::swap(m_rect.top, m_rect.bottom);
    if (m_rect.right < m_rect.left) std::swap(m_rect.left, m_rect.right);
}

const RECT& LRect::GetRect() const
{
    return m_rect;
}

} // namespace Varnis
