/*
 * Creates a memory DC and a bitmap of the target's format, raises the ready flag only once both
 * exist, and has the destructor and CopyTo do nothing without it.
 */
#include "OffscreenDC.h"

OffscreenDC::OffscreenDC(CDC* target, int width, int height) : m_width(width), m_height(height)
{
    if (!target || !target->m_hDC || width <= 0 || height <= 0) return;
    HDC memory = ::CreateCompatibleDC(target->m_hDC);
    if (!memory) return;
    m_bitmap = ::CreateCompatibleBitmap(target->m_hDC, width, height);
    if (!m_bitmap) {
        ::DeleteDC(memory);
        return;
    }
    m_dc.Attach(memory);
    // The previous bitmap is kept for the destructor, because GDI will not delete a bitmap still
    // selected into a DC.
    m_old = ::SelectObject(memory, m_bitmap);
    m_ready = true;
}

OffscreenDC::~OffscreenDC()
{
    if (!m_ready) return;
    ::SelectObject(m_dc.m_hDC, m_old);
    ::DeleteObject(m_bitmap);
    m_dc.DeleteDC();
}

BOOL OffscreenDC::CopyTo(CDC* target, int x, int y)
{
    if (!m_ready) return FALSE;
    return ::BitBlt(target->m_hDC, x, y, m_width, m_height, m_dc.m_hDC, 0, 0, SRCCOPY);
}
