// The "app" page: an application, a frame, a dialog bar and a form view of
// the class layer, their templates in the demo's own bundle.
#include "User/tools/AppPage.h"

#include "Mfc/AfxFormView.h"

namespace demo {

namespace {

constexpr UINT kBarTemplate = 300, kFormTemplate = 301;
constexpr int kFormButtonId = 2002, kDateId = 2003;

std::function<void(int)> gOnCommand;

class DemoApp : public CWinApp {
public:
    DemoApp() : CWinApp(u"discaro-uidemo") { }
};

class DemoForm : public CFormView {
    DECLARE_DYNCREATE(DemoForm)
    DECLARE_MESSAGE_MAP()
public:
    DemoForm() : CFormView(kFormTemplate) { }
    void OnBurn() { gOnCommand(kFormButtonId); }
    void OnInitialUpdate() override
    {
        CFormView::OnInitialUpdate();
        // A fixed date, so that the page's picture is the same every day.
        SYSTEMTIME recorded{};
        recorded.wYear = 2026;
        recorded.wMonth = 7;
        recorded.wDay = 14;
        SendDlgItemMessageW(m_hWnd, kDateId, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&recorded));
    }
};
IMPLEMENT_DYNCREATE(DemoForm, CFormView)
BEGIN_MESSAGE_MAP(DemoForm, CFormView)
ON_COMMAND(kFormButtonId, OnBurn)
END_MESSAGE_MAP()

class DemoFrame : public CFrameWnd {
    DECLARE_MESSAGE_MAP()
public:
    void OnPlay() { gOnCommand(kBarButtonId); }
    void OnDestroy()
    {
        ::PostQuitMessage(0);
        Default();
    }
    CDialogBar bar;
};
BEGIN_MESSAGE_MAP(DemoFrame, CFrameWnd)
ON_COMMAND(kBarButtonId, OnPlay)
ON_WM_DESTROY()
END_MESSAGE_MAP()

} // namespace

HWND CreateAppPage(const std::function<void(int id)>& onCommand)
{
    static DemoApp app;
    gOnCommand = onCommand ? onCommand : [](int) {};
    // The frame deletes itself when its window goes.
    auto* frame = new DemoFrame;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(DemoForm);
    if (!frame->Create(nullptr, u"Discaro", WS_POPUP, CRect(0, 0, 640, 400), nullptr, 0, &context)) return nullptr;
    if (!frame->bar.Create(frame, kBarTemplate, CBRS_TOP, AFX_IDW_DIALOGBAR)) {
        frame->DestroyWindow();
        return nullptr;
    }
    app.m_pMainWnd = frame;
    frame->RecalcLayout();
    frame->InitialUpdateFrame(nullptr, TRUE);
    UpdateAppPage();
    ::RedrawWindow(frame->m_hWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return frame->m_hWnd;
}

void UpdateAppPage()
{
    if (CWinApp* app = AfxGetApp()) app->OnIdle(0);
}

int RunAppPage()
{
    CWinApp* app = AfxGetApp();
    return app ? app->Run() : 1;
}

} // namespace demo
