#pragma once
// Two owner-painted standard controls: the edit box with the kit's
// nine-part border, and the group box with chamfered corners and its
// caption in its own colours.
#include <array>
#include <functional>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"

class VarnisEdit : public CEdit {
public:
    VarnisEdit();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::array<CBitmap*, 9> m_frame{};
};

class GroupBox : public CButton {
public:
    GroupBox(COLORREF textColour, COLORREF frameColour, COLORREF backgroundColour);

    // The frame (half a text line below the top) and the caption.
    void DrawGroup(CDC* dc, const RECT& client);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DrawFrame(CDC* dc, const RECT& frame);
    void DrawCaption(CDC* dc, const RECT& client, const std::u16string& text, SIZE extent);

    COLORREF m_textColour, m_frameColour, m_backgroundColour;
};

// Paints a window's frame: draw gets a window DC clipped to the window
// rectangle less the client area, and the window rectangle at the origin.
void PaintNonClient(HWND window, const std::function<void(CDC* dc, const RECT& rect)>& draw);
