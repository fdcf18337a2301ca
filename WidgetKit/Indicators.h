#pragma once
// Small statics every screen shares: the work-disk and disc fill indicators,
// the screen title, the authoring dialog's three-frame animation, a frame
// that repaints its topmost child, and the screens' tool tip. Bitmaps come
// from the bitmap cache and are not owned.
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"

// The work disk's fill level in tenths, 0 to 10 (others are ignored).
class HddIndicator : public CStatic {
    DECLARE_DYNAMIC(HddIndicator)
public:
    HddIndicator();
    void SetState(int state);
    int GetState() const { return m_state; }

private:
    CBitmap* m_bitmaps[11];
    int m_state = 100; // none shown: the first SetState always shows one
};

// The planned disc's fill level in tenths, clamped to 0 to 20 (above 10:
// more than the disc holds).
class DvdIndicator : public CStatic {
    DECLARE_DYNAMIC(DvdIndicator)
public:
    DvdIndicator();
    void SetState(int state);
    int GetState() const { return m_state; }

private:
    CBitmap* m_bitmaps[21];
    int m_state = 100;
};

// A screen's title (the window text) in white with a dark shadow on grey,
// under an optional icon band.
class ViewTitleText : public CStatic {
    DECLARE_DYNAMIC(ViewTitleText)
    DECLARE_MESSAGE_MAP()
public:
    explicit ViewTitleText(bool withIcon = false);

protected:
    void OnPaint();

private:
    bool m_withIcon;
    CBitmap* m_icon = nullptr;
};

// Three frames, stopped or running, with the captions of the two phases
// below; the host steps it on its own timer.
class WorkingAnimation : public CStatic {
    DECLARE_DYNAMIC(WorkingAnimation)
    DECLARE_MESSAGE_MAP()
public:
    WorkingAnimation();
    void Start();
    void Stop();
    void Step();
    // Style 1 has no right caption.
    void SetStyle(int style);

    bool IsRunning() const { return m_running != 0; }
    int GetFrame() const { return m_frame; }
    // The bitmap the current state and frame show.
    CBitmap* GetCurrentBitmap() const;
    const CString& GetLeftCaption() const { return m_leftCaption; }
    const CString& GetRightCaption() const { return m_rightCaption; }
    // Whether the captions need the font 2 units smaller: the right caption
    // wider than its cell, measured on `dc` with the font selected there.
    static bool NeedsSmallerFont(HDC dc, const CString& rightCaption);

protected:
    void OnPaint();

private:
    CBitmap* m_bitmaps[6]; // stopped frames 0-2, running frames 0-2
    int m_running = 0;
    int m_frame = 0;
    int m_style = 0;
    CString m_leftCaption;
    CString m_rightCaption;
};

// A frame static whose painting makes its topmost child repaint.
class StimulateTopWindowStatic : public CStatic {
    DECLARE_DYNAMIC(StimulateTopWindowStatic)
    DECLARE_MESSAGE_MAP()
protected:
    void OnPaint();
};

// The screens' tool tip: shown at once, for 30 s, at most 500 pixels wide
// (wider for a longer text), in the kit's colours. Tools are subclassed, so
// no mouse messages need relaying.
class CToolTip : public CWnd {
    DECLARE_DYNAMIC(CToolTip)
    DECLARE_MESSAGE_MAP()
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    LRESULT AddTool(CWnd* control, LPCWSTR text);
    LRESULT AddTool(CWnd* control, UINT stringId);

protected:
    int OnCreate(CREATESTRUCTW* cs);
};
