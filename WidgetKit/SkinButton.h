#pragma once
// A button painted from whole bitmaps of the resource library (normal,
// pressed, hover, disabled, focus and an optional mask that shapes the
// window), natural size, stretched, tiled or in three slices; it behaves as
// a push button, a check box or a radio button that unchecks the rest of
// its dialog group.
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"

class CxSkinButton : public CButton {
    DECLARE_MESSAGE_MAP()
public:
    enum Kind { Push, Check, Radio };
    enum Mode : short { Natural = 0, Stretched = 1, Tiled = 2, ThreeSlice = 3 };
    // Sent to the other members of a radio button's group.
    static constexpr UINT kUncheckMessage = WM_USER + 256;

    CxSkinButton();
    ~CxSkinButton() override;

    // Ids of 0 mean none; a missing disabled id takes the normal picture.
    void SetSkin(WORD normal, WORD pressed, WORD hover, WORD disabled, WORD focus, WORD mask, short mode, int border,
                 short margin);
    static int GetBitmapWidth(HBITMAP bitmap);
    static int GetBitmapHeight(HBITMAP bitmap);

    void PreSubclassWindow() override;
    void DrawItem(DRAWITEMSTRUCT* item) override;

    Kind GetKind() const { return m_kind; }
    short GetMode() const { return m_mode; }
    short GetMargin() const { return m_margin; }
    bool IsHovered() const { return m_hover != 0; }

    // A region of every run of non-white pixels of the mask, one pixel
    // high each; null when there is none.
    static HRGN CreateRegionFromMask(HBITMAP mask, COLORREF transparent = 0xFFFFFF);

protected:
    void DrawBitmap(CDC& dc, const RECT& rect, CBitmap& bitmap);
    void SetCheckFromInput();

    LRESULT OnSetCheck(WPARAM check, LPARAM);
    LRESULT OnGetCheck(WPARAM, LPARAM) { return m_checked ? 1 : 0; }
    LRESULT OnUncheck(WPARAM, LPARAM);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKillFocus(CWnd* next);

    BYTE m_checked = 0;
    Kind m_kind = Push;
    BYTE m_hover = 0;
    BYTE m_tracking = 0;
    // normal, pressed, disabled, mask, hover, focus
    CBitmap m_normal, m_pressed, m_disabled, m_mask, m_hoverBitmap, m_focus;
    short m_margin = 0;
    COLORREF m_captionColour;
    HRGN m_region = nullptr;
    int m_border = 0;
    short m_mode = Stretched;
};
