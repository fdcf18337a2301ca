#pragma once
// A frame window answering the caption painter's paint message as the main
// frame of the editing program does (the real one is the shell's): the
// caption background from bitmap 10001 (active) or 10000 (inactive) as a
// pattern brush, the icon, the buttons, and the title between them. Used by
// the tests and the gallery.
#include "Mfc/AfxGdi.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/CaptionPainter.h"
#include "WidgetKit/KitResourceIds.h"

class KitCaptionTestFrame : public CWnd {
public:
    TaviCapPainter painter;
    int paintRequests = 0; // paint messages with a request
    int colourChanges = 0; // paint messages (0, 0)

    // A top-level window of the style at (x, y) with the painter installed.
    bool Make(DWORD style, const char16_t* title, int x, int y, int width, int height, HWND owner = nullptr)
    {
        if (!CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1)), title,
                      style, x, y, width, height, owner, nullptr))
            return false;
        return painter.Install(this, WM_CAPTION_PAINT) != FALSE;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_CAPTION_PAINT) return CWnd::WindowProc(message, wParam, lParam);
        if (lParam == 0) {
            ++colourChanges;
            m_font.DeleteObject();
            return 0;
        }
        ++paintRequests;
        const auto& request = *reinterpret_cast<const CaptionPaintRequest*>(lParam);
        CBitmap* tile = BitmapFactory::GetBitmap(wParam ? KitIds().captionActive : KitIds().captionInactive);
        if (HBRUSH brush = tile->m_hObject ? CreatePatternBrush(static_cast<HBITMAP>(tile->m_hObject)) : nullptr) {
            const RECT all{0, 0, request.width, request.height};
            ::FillRect(*request.dc, &all, brush);
            DeleteObject(brush);
        }
        const int icon = painter.DrawIcon(request);
        const int buttons = painter.DrawCaptionButtons(request);
        if (!m_font.m_hObject) {
            NONCLIENTMETRICSW metrics{};
            metrics.cbSize = sizeof metrics;
            if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
                m_font.CreateFontIndirect(&metrics.lfCaptionFont);
        }
        CString title;
        GetWindowText(title);
        RECT text{icon + 2, 0, request.width - buttons, request.height};
        const HGDIOBJ old = m_font.m_hObject ? request.dc->SelectObject(&m_font) : nullptr;
        request.dc->SetBkMode(TRANSPARENT);
        request.dc->SetTextColor(0x402B27);
        DrawTextW(*request.dc, title.GetString(), title.GetLength(), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        if (old) request.dc->SelectObject(old);
        return 0;
    }

private:
    CFont m_font;
};
