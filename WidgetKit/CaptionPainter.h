#pragma once
// Caption bars drawn by the program itself. CCaptionPainter keeps the
// system from painting a window's caption, has the window draw it into an
// off-screen bitmap (the paint message, once per size and active state) and
// copies the cached look onto the window. TaviCapPainter, the main frame's
// painter, adds bitmap caption buttons with hover and pressed looks and
// turns a press and release on one into the system command.
// TaviDialogCapPaintCallBack tracks the same buttons for a dialog and leaves
// all drawing to the dialog's non-client painting function.
#include "User/Controls.h"
#include "Mfc/Afx.h"
#include "Mfc/AfxGdi.h"
#include "WidgetKit/SubclassWnd.h"

// The caption bar in window coordinates.
class CaptionRect : public CRect {
public:
    explicit CaptionRect(CWnd* window);
};

// What travels as lParam of the paint message: the caption's size and a
// memory context of that size, origin at the caption's top-left corner.
struct CaptionPaintRequest {
    int32_t width;
    int32_t height;
    CDC* dc;
};

// The frame's private paint message.
constexpr UINT WM_CAPTION_PAINT = WM_USER + 0x800;

class CCaptionPainter : public CSubclassWnd {
public:
    CCaptionPainter() = default;
    ~CCaptionPainter() override = default;

    BOOL Install(CWnd* window, UINT paintMessage);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void OnNcPaint(HRGN region);
    virtual BOOL OnNcActivate(BOOL active);
    virtual void OnSetText(const char16_t* text);

    void PaintCaption();
    // Draws the window class's small icon; returns the icon cell's width.
    int DrawIcon(const CaptionPaintRequest& request);
    // Drops both cached looks: the next PaintCaption renders anew.
    void DropCache() { m_cachedSize = CSize(0, 0); }

    BOOL IsActive() const { return m_active != 0; }
    CSize CachedSize() const { return m_cachedSize; }
    // How many looks the window was asked to draw so far.
    int RenderCount() const { return m_renders; }

protected:
    LRESULT OnNcLButtonDblClk();
    // Clears WS_VISIBLE around the base handling, so the system records a
    // change without painting its own caption.
    LRESULT DefaultInvisible();

    CBitmap m_looks[2]; // inactive, active
    CSize m_cachedSize{0, 0};
    int32_t m_active = 1;
    UINT m_paintMessage = 0;
    int32_t m_shown = 0;
    DWORD m_savedStyle = 0;
    int m_renders = 0;

    friend class CaptionButtonTracking;
};

// The hover and press tracking of the caption buttons, shared by the frame
// painter and the dialog hook.
class CaptionButtonTracking {
public:
    virtual ~CaptionButtonTracking() = default;
    int PressedHit() const { return m_pressedHit; }
    int HoverHit() const { return m_hoverHit; }
    bool PressedIn() const { return m_pressedIn != 0; }
    bool Tracking() const { return m_tracking != 0; }

protected:
    CaptionButtonTracking(UINT hoverTimer) : m_hoverTimerId(hoverTimer) { }
    virtual bool IsTrackedButton(int hit) const = 0;
    // Shows a changed button look: the frame drops its cache and paints,
    // the dialog repaints.
    virtual void ShowButtons() = 0;
    virtual bool MayPost(int hit) const = 0;
    virtual CWnd* TrackedWindow() const = 0;
    virtual LRESULT PassOn() = 0;
    virtual LRESULT PassOnInvisible() = 0;
    virtual void AfterSizingBorderMove() = 0;
    virtual LRESULT OnCaptionPress() = 0;

    // The non-client move and press, and the captured move and release
    // while a press is tracked; false for any other message.
    bool OnTrackingMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    LRESULT OnNcMouseMove(int hit);
    LRESULT OnNcLButtonDown(int hit);
    void OnHoverTimer();
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);

    int32_t m_pressedHit = 0;
    int32_t m_hoverHit = 0;
    BYTE m_pressedIn = 0;
    BYTE m_hoverTimer = 0;
    BYTE m_tracking = 0;
    UINT m_hoverTimerId;
};

class TaviCapPainter : public CCaptionPainter, public CaptionButtonTracking {
public:
    static int s_cellWidth; // 20
    static int s_cellHeight; // 16
    static constexpr UINT kHoverTimer = 1119;
    static constexpr UINT kRefreshTimer = 1120;

    TaviCapPainter();
    BOOL Install(CWnd* window, UINT paintMessage);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // The width the buttons take at the right edge (0 without WS_CAPTION).
    int DrawCaptionButtons(const CaptionPaintRequest& request);
    // Kinds: 0 close, 1 minimize, 2 maximize, 3 restore, 4 help.
    void DrawButton(CDC* dc, const RECT& cell, int kind);
    bool IsButtonHit(int hit) const;

protected:
    bool IsTrackedButton(int hit) const override { return IsButtonHit(hit); }
    void ShowButtons() override;
    bool MayPost(int) const override { return true; }
    CWnd* TrackedWindow() const override;
    LRESULT PassOn() override { return Default(); }
    LRESULT PassOnInvisible() override { return DefaultInvisible(); }
    void AfterSizingBorderMove() override { PaintCaption(); }
    LRESULT OnCaptionPress() override;
    void OnTimer(UINT_PTR id);

    BYTE m_refreshTimer = 0;
    // [button][active 0, inactive 1][normal, pressed, hover, disabled];
    // buttons close, maximize, minimize, restore.
    CBitmap* m_buttons[4][2][4];
};

class TaviDialogCapPaintCallBack : public CSubclassWnd, public CaptionButtonTracking {
public:
    typedef void (*RepaintFunction)(CWnd* window);
    static constexpr UINT kHoverTimer = 2219;

    TaviDialogCapPaintCallBack();
    BOOL Install(CWnd* window, RepaintFunction repaint);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Kinds: 0 close, 1 minimize, 2 maximize, 3 restore, 1024 help.
    bool HasButton(int kind) const;
    void Repaint();
    BOOL IsActive() const { return m_active != 0; }

protected:
    bool IsTrackedButton(int hit) const override;
    void ShowButtons() override { Repaint(); }
    bool MayPost(int hit) const override;
    CWnd* TrackedWindow() const override;
    LRESULT PassOn() override { return Default(); }
    LRESULT PassOnInvisible() override;
    void AfterSizingBorderMove() override { }
    LRESULT OnCaptionPress() override;
    BOOL OnNcActivate(BOOL active);

    DWORD m_savedStyle = 0;
    RepaintFunction m_repaint = nullptr;
    int32_t m_active = 1;
    int32_t m_shown = 0;
};
