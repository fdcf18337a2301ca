// Frames, views and documents: the command route, the control bar's idle
// update, scroll sizes and the single-document template.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mfc/AfxFrame.h"
#include "User/testing/Headless.h"

namespace {

// Opens a document, frame and view through a single-document template and follows commands, idle
// updates and scrolling through them. The command handlers append a text to this shared list, so a
// test can read off which object took a command. Id 510 stands in the maps of the view, the
// document and the application, so the order of the route alone decides who answers it. The
// fixture opens the document before each test and destroys the frame before the template
// afterwards.
std::vector<std::string> handled;

class RouteApp : public CWinApp {
public:
    void OnAppCommand() { handled.push_back("app"); }
    void OnShared() { handled.push_back("app shared"); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(RouteApp, CWinApp)
    ON_COMMAND(502, OnAppCommand)
    ON_COMMAND(510, OnShared)
END_MESSAGE_MAP()

class RouteDoc : public CDocument {
    DECLARE_DYNCREATE(RouteDoc)
public:
    // Counts the OnNewDocument calls: one from SetUp, and a second when a test opens a new
    // document again.
    int renewed = 0;
    BOOL OnNewDocument() override
    {
        ++renewed;
        // TRUE lets the template go on with opening; FALSE would make it give up.
        return TRUE;
    }
    void OnDocCommand() { handled.push_back("document"); }
    void OnShared() { handled.push_back("document shared"); }
    DECLARE_MESSAGE_MAP()
};
// The document also takes 1004, and no other map here has that id. The idle test relies on this: a
// button with id 1004 is enabled because the document could handle its command.
IMPLEMENT_DYNCREATE(RouteDoc, CDocument)
BEGIN_MESSAGE_MAP(RouteDoc, CDocument)
    ON_COMMAND(500, OnDocCommand)
    ON_COMMAND(510, OnShared)
    ON_COMMAND(1004, OnDocCommand)
END_MESSAGE_MAP()

class RouteView : public CScrollView {
    DECLARE_DYNCREATE(RouteView)
public:
    int initialUpdates = 0;
    bool enableUpdated = false;
    void OnInitialUpdate() override
    {
        ++initialUpdates;
        // 100 by 100 fits into the 300 by 200 view, so each test starts without scroll bars.
        SetScrollSizes(MM_TEXT, CSize(100, 100));
    }
    void OnViewCommand() { handled.push_back("view"); }
    void OnShared() { handled.push_back("view shared"); }
    // No map has a command entry for 1119, so the state of its button depends on this answer
    // alone.
    void OnUpdateStep(CCmdUI* ui) { ui->Enable(enableUpdated); }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(RouteView, CScrollView)
BEGIN_MESSAGE_MAP(RouteView, CScrollView)
    ON_COMMAND(503, OnViewCommand)
    ON_COMMAND(510, OnShared)
    ON_UPDATE_COMMAND_UI(1119, OnUpdateStep)
END_MESSAGE_MAP()

class RouteFrame : public CFrameWnd {
    DECLARE_DYNCREATE(RouteFrame)
public:
    void OnFrameCommand() { handled.push_back("frame"); }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(RouteFrame, CFrameWnd)
BEGIN_MESSAGE_MAP(RouteFrame, CFrameWnd)
    ON_COMMAND(501, OnFrameCommand)
END_MESSAGE_MAP()

class UiMfcFrame : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        handled.clear();
        tmpl = new CSingleDocTemplate(1, RUNTIME_CLASS(RouteDoc), RUNTIME_CLASS(RouteFrame), RUNTIME_CLASS(RouteView));
        // A plain popup has no caption or border, so the 300 by 200 frame also has a client area
        // of 300 by 200, on which the layout and scroll checks rely.
        tmpl->m_frameStyle = WS_POPUP;
        tmpl->m_rectFrame = CRect(0, 0, 300, 200);
        document = static_cast<RouteDoc*>(tmpl->OpenDocumentFile(nullptr));
        ASSERT_NE(document, nullptr);
        // Opening the document made the frame the application's main window, which is how the
        // fixture gets hold of it.
        frame = static_cast<RouteFrame*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        view = static_cast<RouteView*>(frame->GetActiveView());
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        frame->DestroyWindow(); // the frame and view delete themselves
        // The frame has deleted itself by now, and app is destroyed only after TearDown, so the
        // pointer must not stay behind.
        app.m_pMainWnd = nullptr;
        delete tmpl;
        HeadlessTest::TearDown();
    }
    // A CWinApp makes itself the current application when constructed. As a member it exists
    // before SetUp opens the document.
    RouteApp app;
    // The fixture owns the template and deletes it; it never deletes the three objects below
    // itself.
    CSingleDocTemplate* tmpl = nullptr;
    RouteDoc* document = nullptr;
    RouteFrame* frame = nullptr;
    RouteView* view = nullptr;
};

TEST_F(UiMfcFrame, CommandsGoViewThenDocumentThenFrameThenApplication)
{
    EXPECT_EQ(frame->GetActiveDocument(), document);
    EXPECT_EQ(view->GetDocument(), document);
    EXPECT_EQ(view->initialUpdates, 1);
    EXPECT_EQ(document->renewed, 1);
    struct Case {
        UINT id;
        std::vector<std::string> expected;
    } cases[] = {
        {503, {"view"}}, {500, {"document"}}, {501, {"frame"}}, {502, {"app"}}, {510, {"view shared"}}, {599, {}},
    };
    for (const Case& c : cases) {
        handled.clear();
        // With only an id in wParam and no control in lParam this is a menu command. For 510 the
        // view answers first, so the document and the application record nothing; 599 is in no map
        // and leaves the list empty.
        frame->SendMessage(WM_COMMAND, c.id, 0);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(handled, c.expected);
    }
    // Renewing the single document keeps its frame and view.
    EXPECT_EQ(tmpl->OpenDocumentFile(nullptr), document);
    EXPECT_EQ(document->renewed, 2);
    EXPECT_EQ(frame->GetActiveView(), view);
}

TEST_F(UiMfcFrame, TheBarsIdleUpdateEnablesByHandlerAndByCommandTable)
{
    auto* bar = new CControlBar;
    // The bar deletes itself with its window when TearDown destroys the frame, so the test has no
    // delete for it.
    bar->m_bAutoDelete = TRUE;
    ASSERT_TRUE(bar->Create(nullptr, u"", WS_VISIBLE, CRect(0, 0, 300, 50), frame, AFX_IDW_DIALOGBAR));
    frame->AddControlBar(bar);
    // For a child window the menu argument carries the control id, which is what the idle update
    // looks up. Any window class will do, as only the enabled state is read.
    auto button = [&](int id) {
        return CreateWindowExW(0, AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, *bar,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    };
    HWND byTable = button(1004), byHandler = button(1119), none = button(1200), shared = button(510);
    // The view now sits below the bar.
    CRect viewRect;
    view->GetWindowRect(&viewRect);
    // This is a screen coordinate, but the borderless frame stands at 0,0, so it equals the bar's
    // height of 50.
    EXPECT_EQ(viewRect.top, 50);

    struct Case {
        bool handlerEnables;
        // Between the two rows only the handler column changes, following the flag that
        // OnUpdateStep reads. 1004 and 510 are enabled through their command entries, and 1200
        // stays disabled because nobody handles it.
        bool table, handler, nobody, sharedEnabled;
    } cases[] = {{false, true, false, false, true}, {true, true, true, false, true}};
    for (const Case& c : cases) {
        view->enableUpdated = c.handlerEnables;
        frame->ShowWindow(SW_SHOW);
        // The update pass runs inside this call, so the button states can be read straight
        // afterwards without a message loop. A nonzero answer asks for further idle time.
        EXPECT_FALSE(app.OnIdle(0) == FALSE);
        EXPECT_EQ(IsWindowEnabled(byTable) != 0, c.table);
        EXPECT_EQ(IsWindowEnabled(byHandler) != 0, c.handler);
        EXPECT_EQ(IsWindowEnabled(none) != 0, c.nobody);
        EXPECT_EQ(IsWindowEnabled(shared) != 0, c.sharedEnabled);
    }
}

TEST_F(UiMfcFrame, ScrollSizesShowAndHideTheBarsAndMoveTheOrigin)
{
    CRect client;
    view->GetClientRect(&client);
    EXPECT_EQ(client, CRect(0, 0, 300, 200)); // 100 x 100 fits: no bars
    EXPECT_EQ(view->GetStyle() & (WS_HSCROLL | WS_VSCROLL), 0u);

    // 1000 is wider than the 300 wide client area, so a horizontal bar appears. The height of 150
    // still fits into what is left of the 200, so no vertical bar follows.
    view->SetScrollSizes(MM_TEXT, CSize(1000, 150));
    // Tall enough for the view only once the horizontal bar takes its room.
    EXPECT_NE(view->GetStyle() & WS_HSCROLL, 0u);
    view->GetClientRect(&client);
    EXPECT_EQ(client.Height(), 200 - GetSystemMetrics(SM_CYHSCROLL));
    EXPECT_EQ(view->GetStyle() & WS_VSCROLL, 0u);

    view->SendMessage(WM_HSCROLL, SB_PAGEDOWN, 0);
    // With no page size given, a page is a tenth of the total: 1000 / 10 = 100.
    EXPECT_EQ(view->GetScrollPosition(), CPoint(100, 0));
    view->SendMessage(WM_HSCROLL, SB_BOTTOM, 0);
    // The end is the total width less the visible width: 1000 - 300 = 700.
    EXPECT_EQ(view->GetScrollPosition(), CPoint(700, 0));
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    view->OnPrepareDC(&dc);
    // SetViewportOrg returns the previous origin, so this reads what OnPrepareDC had set: the
    // scroll position negated.
    EXPECT_EQ(dc.SetViewportOrg(0, 0), CPoint(-700, 0));

    // Content that fits again must also reset the position; the old offset of 700 would leave it
    // outside the view.
    view->SetScrollSizes(MM_TEXT, CSize(200, 200));
    EXPECT_EQ(view->GetStyle() & (WS_HSCROLL | WS_VSCROLL), 0u);
    EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 0));
}

} // namespace
