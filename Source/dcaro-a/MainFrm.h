#pragma once
// The automatic-mode program's frame around its one screen: a fixed size
// by layout (normal 1024 x (caption + 638), compact 800 x (caption + 519)),
// no menu, the kit's caption painter with the program's own tiles and
// title, flat non-client colours; it refuses a suspend and the end of the
// session while the program runs. Its window class is the one both GUI
// programs share, so a later start of either finds it.
#include "Mfc/AfxFrame.h"
#include "Mfc/AfxGdi.h"
#include "WidgetKit/CaptionPainter.h"
#include "WidgetKit/DriveWatch.h"

namespace Varnis {

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
    DECLARE_MESSAGE_MAP()
public:
    CMainFrame();
    ~CMainFrame() override;
    static CSize GetFrameSize(int layoutMode);
    static const char16_t* WindowClassName();
    HACCEL GetAccelerator() const { return m_accelerator; }

    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;

protected:
    int OnCreate(CREATESTRUCTW* cs);
    void OnDestroy();
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnNcPaint();
    LRESULT OnPaintCaption(WPARAM active, LPARAM request);
    LRESULT OnQueryEndSession(WPARAM, LPARAM);
    LRESULT OnPowerBroadcast(WPARAM event, LPARAM);
    LRESULT OnRaise(WPARAM, LPARAM);
    LRESULT OnDisplayLost(WPARAM, LPARAM);
    void OnHelp();

private:
    LDenyStorageRemoval m_storageGuard;
    HACCEL m_accelerator = nullptr;
    TaviCapPainter m_captionPainter;
    CFont m_captionFont;
};

// The frame's private message that brings it to the front (a later start
// of either program asks for it).
inline constexpr UINT kRaiseQuickoraFrame = WM_USER + 0x310;

} // namespace Varnis
