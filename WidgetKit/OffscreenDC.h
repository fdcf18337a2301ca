#pragma once
// The kit's flicker-free painting: a memory DC with a bitmap of the given
// size compatible with the target, copied back in one block transfer. Not
// ready (and nothing to draw into) when either cannot be made.
#include "Mfc/AfxGdi.h"

class OffscreenDC {
public:
    OffscreenDC(CDC* target, int width, int height);
    ~OffscreenDC();
    OffscreenDC(const OffscreenDC&) = delete;
    OffscreenDC& operator=(const OffscreenDC&) = delete;

    bool Ready() const { return m_ready; }
    CDC* dc() { return &m_dc; }
    // The whole picture to (x, y) of the target.
    BOOL CopyTo(CDC* target, int x, int y);

private:
    CDC m_dc;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_old = nullptr;
    int m_width, m_height;
    bool m_ready = false;
};
