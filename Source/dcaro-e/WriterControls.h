#pragma once
// Small control helpers the writer screen and its authoring dialog share.
#include <string>

#include "Mfc/Afx.h"

namespace Varnis {

// The string of the resource module (empty when missing).
inline std::u16string LoadResourceText(UINT id)
{
    CString text;
    text.LoadString(id);
    return std::u16string(static_cast<const char16_t*>(text));
}

inline std::u16string WindowText(const CWnd* window)
{
    if (!window || !window->m_hWnd) return {};
    CString text;
    window->GetWindowText(text);
    return std::u16string(static_cast<const char16_t*>(text));
}

// Sets the text only when it differs (no flicker, no needless repaint).
inline void SetTextIfChanged(CWnd* window, const std::u16string& text)
{
    if (window && window->m_hWnd && WindowText(window) != text) window->SetWindowText(text.c_str());
}

} // namespace Varnis

namespace Varnis {

// OnCtlColor's kind for static controls.
inline constexpr UINT kCtlColorStatic = WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX;

inline void FillSolid(HDC dc, const RECT& rect, COLORREF colour)
{
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &rect, brush);
    ::DeleteObject(brush);
}

inline void MoveControl(CWnd* window, const RECT& rect)
{
    if (window && window->m_hWnd) window->MoveWindow(CRect(rect), TRUE);
}

} // namespace Varnis
