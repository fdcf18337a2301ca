// Frames, control bars, views, documents and their command route.
#include "Mfc/AfxFrame.h"

#include <algorithm>

namespace {

// The search starts at the parent, so a frame passed in never finds itself. Parents without a
// permanent object are stepped over rather than ending the walk.
CFrameWnd* FrameOf(const CWnd* wnd)
{
    for (HWND window = ::GetParent(wnd->m_hWnd); window; window = ::GetParent(window)) {
        CWnd* object = CWnd::FromHandlePermanent(window);
        if (object && object->IsFrameWnd()) return static_cast<CFrameWnd*>(object);
    }
    return nullptr;
}

// A window made without a class takes this layer's, over a system colour.
void UseDefaultClass(CREATESTRUCTW& cs, int colour)
{
    // A class brush may be given as a system colour index plus one, which keeps index 0 apart from
    // a null brush.
    if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, nullptr, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(colour + 1)));
}

} // namespace

CFrameWnd* AfxGetParentFrame(const CWnd* wnd)
{
    return wnd && wnd->m_hWnd ? FrameOf(wnd) : nullptr;
}

// ---- Control bars -----------------------------------------------------------

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
    ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM)
{
    // A hidden bar costs nothing in idle time; its controls are brought up to date at the first
    // idle message after it shows.
    if (!IsWindowVisible()) return 0;
    CWnd* target = FrameOf(this);
    if (!target) target = GetParent();
    if (target) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
    return 0;
}

void CControlBar::OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler)
{
    UpdateDialogControls(target, disableIfNoHandler);
}

CSize CControlBar::CalcFixedLayout(BOOL, BOOL horizontal)
{
    CRect r;
    GetWindowRect(&r);
    return horizontal ? CSize(32767, r.Height()) : CSize(r.Width(), 32767);
}

void CControlBar::PostNcDestroy()
{
    if (CFrameWnd* frame = FrameOf(this)) frame->RemoveControlBar(this);
    // With m_bAutoDelete set the object is gone after this line, so it must stay last and the bar
    // must come from new. Otherwise whoever holds the bar frees it.
    if (m_bAutoDelete) delete this;
}

// ---- Frames -------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& cs)
{
    UseDefaultClass(cs, COLOR_BTNFACE);
    // Keeps the frame's background from being painted over its bars and view.
    cs.style |= WS_CLIPCHILDREN;
    return TRUE;
}

BOOL CFrameWnd::Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT& rect, CWnd* parent, DWORD exStyle,
                       CCreateContext* context)
{
    return CreateEx(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, nullptr, context);
}

int CFrameWnd::OnCreate(CREATESTRUCTW* cs)
{
    if (Default() == -1) return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    // Returning -1 from WM_CREATE makes window creation fail, so a view that cannot be made takes
    // the whole frame down with it.
    return OnCreateClient(cs, context) ? 0 : -1;
}

BOOL CFrameWnd::OnCreateClient(CREATESTRUCTW*, CCreateContext* context)
{
    if (context && context->m_pNewViewClass) return CreateView(context) != nullptr;
    return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id)
{
    // The class is known only at run time, so the object's type is checked before the cast. An
    // object of another type has no window yet and is simply deleted.
    CObject* object = context->m_pNewViewClass->CreateObject();
    if (!object) return nullptr;
    if (!object->IsKindOf(RUNTIME_CLASS(CWnd))) {
        delete object;
        return nullptr;
    }
    auto* view = static_cast<CWnd*>(object);
    // A view that fails deletes itself in PostNcDestroy.
    if (!view->Create(nullptr, nullptr, WS_VISIBLE, CRect(0, 0, 0, 0), this, id, context)) return nullptr;
    return view;
}

void CFrameWnd::AddControlBar(CControlBar* bar)
{
    // A bar is listed once, though adding it again still lays out the frame. List order is docking
    // order: of two bars on one edge, the earlier lies further out.
    if (std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) == m_listControlBars.end())
        m_listControlBars.push_back(bar);
    RecalcLayout();
}

void CFrameWnd::RemoveControlBar(CControlBar* bar)
{
    // Only the list changes; the bar's strip returns to the view at the next RecalcLayout. A bar
    // not in the list is ignored.
    m_listControlBars.remove(bar);
}

void CFrameWnd::RecalcLayout(BOOL)
{
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    // Each bar cuts its strip from what the earlier ones left. In a 640 by 480 client, a top bar
    // of 30 and a bottom bar of 20 sit at y 0 and y 460, and the pane gets 640 by 430 at y 30.
    for (CControlBar* bar : m_listControlBars) {
        // The bar's own style: a frame not shown yet still lays out its bars.
        if (!bar->m_hWnd || !(bar->GetStyle() & WS_VISIBLE)) continue;
        const int height = bar->CalcFixedLayout(FALSE, TRUE).cy;
        if (bar->m_dwStyle & CBRS_BOTTOM) {
            bar->MoveWindow(client.left, client.bottom - height, client.Width(), height);
            client.bottom -= height;
        } else {
            bar->MoveWindow(client.left, client.top, client.Width(), height);
            client.top += height;
        }
    }
    // Bars taller than the client area would leave a negative height, which is raised to 0.
    if (HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
        ::MoveWindow(pane, client.left, client.top, std::max(0, client.Width()), std::max(0, client.Height()), TRUE);
}

void CFrameWnd::OnSize(UINT kind, int, int)
{
    Default();
    // A minimized frame has no useful client area; laying out then would squeeze the bars and the
    // view to nothing.
    if (kind != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify)
{
    CView* previous = m_pViewActive;
    if (view == previous) return;
    // Stored before the notifications, so a view that asks for the active view from OnActivateView
    // already gets the new one. The old view is told first.
    m_pViewActive = view;
    if (notify) {
        if (previous) previous->OnActivateView(FALSE, view, previous);
        if (view) view->OnActivateView(TRUE, view, previous);
    }
}

CDocument* CFrameWnd::GetActiveDocument()
{
    return m_pViewActive ? m_pViewActive->GetDocument() : nullptr;
}

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL makeVisible)
{
    // An active view chosen earlier is kept. The pane's type is tested because CreateView accepts
    // any CWnd, not just a CView.
    if (!m_pViewActive) {
        CWnd* pane = GetDlgItem(AFX_IDW_PANE_FIRST);
        if (pane && pane->IsKindOf(RUNTIME_CLASS(CView))) SetActiveView(static_cast<CView*>(pane));
    }
    // Views are filled after activation and before the layout and first showing, so the frame does
    // not appear with views that have not been initialised.
    SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE);
    RecalcLayout();
    if (makeVisible) {
        ShowWindow(SW_SHOW);
        UpdateWindow();
    }
}

BOOL CFrameWnd::OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // The first taker ends the route. The view's own OnCmdMsg passes on to its document and
    // template, so they come before the frame and the application.
    if (m_pViewActive && m_pViewActive->OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    CWinApp* app = AfxGetApp();
    return app && app->OnCmdMsg(id, code, extra, handlerInfo);
}

void CFrameWnd::PostNcDestroy()
{
    // Frames must therefore be allocated with new, and no pointer to one may be used after its
    // window is destroyed.
    delete this;
}

// ---- Views -----------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CView, CWnd)

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_PAINT()
    ON_WM_CREATE()
    ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::~CView()
{
    // Together with ~CDocument, which clears m_pDocument, this lets view and document be destroyed
    // in either order.
    if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCTW& cs)
{
    UseDefaultClass(cs, COLOR_WINDOW);
    cs.style |= WS_CLIPSIBLINGS;
    return TRUE;
}

int CView::OnCreate(CREATESTRUCTW* cs)
{
    if (Default() == -1) return -1;
    auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
    // The view joins its document during WM_CREATE, so GetDocument already works when
    // WM_INITIALUPDATE arrives.
    if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
    return 0;
}

void CView::OnPaint()
{
    CPaintDC dc(this);
    // Has to precede OnDraw: a scroll view shifts the origin here, and drawing would otherwise
    // ignore the scroll position.
    OnPrepareDC(&dc);
    OnDraw(&dc);
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM)
{
    OnInitialUpdate();
    return 0;
}

void CView::OnUpdate(CView* sender, LPARAM, CObject*)
{
    if (sender != this) Invalidate(TRUE);
}

BOOL CView::OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (CWnd::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    return m_pDocument && m_pDocument->OnCmdMsg(id, code, extra, handlerInfo);
}

void CView::PostNcDestroy()
{
    delete this;
}

// ---- Scroll views -------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CScrollView, CView)

BEGIN_MESSAGE_MAP(CScrollView, CView)
    ON_WM_SIZE()
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

void CScrollView::SetScrollSizes(int mapMode, SIZE total, SIZE page, SIZE line)
{
    // A nonzero mode also tells OnSize that the sizes have been set.
    m_nMapMode = mapMode;
    m_totalLog = CSize(std::max(0, static_cast<int>(total.cx)), std::max(0, static_cast<int>(total.cy)));
    // Each direction takes its default separately. A total of 1000 by 2000 gives pages of 100 by
    // 200 and lines of 10 by 20; a total of 50 gives a line of 0, which ScrollBy raises to 1.
    m_pageDev = CSize(page.cx ? page.cx : m_totalLog.cx / 10, page.cy ? page.cy : m_totalLog.cy / 10);
    m_lineDev = CSize(line.cx ? line.cx : m_pageDev.cx / 10, line.cy ? line.cy : m_pageDev.cy / 10);
    if (m_hWnd) {
        UpdateBars();
        Invalidate(TRUE);
    }
}

CPoint CScrollView::GetScrollPosition() const
{
    return CPoint(::GetScrollPos(m_hWnd, SB_HORZ), ::GetScrollPos(m_hWnd, SB_VERT));
}

void CScrollView::UpdateBars()
{
    // Whether a bar is needed depends on the client area without bars; a
    // bar that shows takes room from the other direction.
    CRect window;
    GetWindowRect(&window);
    // Adjusting an empty rectangle yields the border thickness alone, so the room computed below
    // does not depend on which bars are showing now.
    RECT adjusted{0, 0, 0, 0};
    ::AdjustWindowRectEx(&adjusted, GetStyle() & ~(WS_HSCROLL | WS_VSCROLL), FALSE, GetExStyle());
    int width = window.Width() - (adjusted.right - adjusted.left);
    int height = window.Height() - (adjusted.bottom - adjusted.top);
    // Tested twice because one bar can call for the other. With 600 by 480 of room, a total of 600
    // by 490 first needs only the vertical bar; if that is 17 wide, 583 remains and the horizontal
    // one is needed too.
    bool needH = m_totalLog.cx > width, needV = m_totalLog.cy > height;
    if (needH) height -= ::GetSystemMetrics(SM_CYHSCROLL);
    if (needV) width -= ::GetSystemMetrics(SM_CXVSCROLL);
    needH = m_totalLog.cx > width;
    needV = m_totalLog.cy > height;
    const CPoint position = GetScrollPosition();
    auto set = [&](int bar, bool needed, int total, int client, int pos) {
        // Left at zeros, the empty range hides the bar and puts its position back to 0.
        SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
        if (needed) {
            // The range is inclusive: a total of 1000 in a client of 300 gives a maximum of 999, a
            // page of 300 and positions from 0 to 700.
            info.nMax = total - 1;
            info.nPage = static_cast<UINT>(std::max(0, client));
            info.nPos = std::clamp(pos, 0, std::max(0, total - client));
        }
        ::SetScrollInfo(m_hWnd, bar, &info, TRUE);
    };
    set(SB_HORZ, needH, m_totalLog.cx, width, position.x);
    set(SB_VERT, needV, m_totalLog.cy, height, position.y);
}

void CScrollView::ScrollToPosition(POINT position)
{
    ::SetScrollPos(m_hWnd, SB_HORZ, position.x, TRUE);
    ::SetScrollPos(m_hWnd, SB_VERT, position.y, TRUE);
    Invalidate(TRUE);
}

void CScrollView::OnPrepareDC(CDC* dc)
{
    const CPoint position = GetScrollPosition();
    // A negative origin moves the surface up and left: at position 100, surface point 100 is drawn
    // at client 0.
    dc->SetViewportOrg(-position.x, -position.y);
}

void CScrollView::OnSize(UINT, int, int)
{
    Default();
    // WM_SIZE also comes during creation, before SetScrollSizes has given a total to compare with.
    if (m_nMapMode) UpdateBars();
}

void CScrollView::ScrollBy(int bar, UINT code, UINT position)
{
    SCROLLINFO info{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    if (!::GetScrollInfo(m_hWnd, bar, &info)) return;
    const int line = bar == SB_HORZ ? m_lineDev.cx : m_lineDev.cy;
    const int page = bar == SB_HORZ ? m_pageDev.cx : m_pageDev.cy;
    int pos = info.nPos;
    switch (code) {
    case SB_LINEUP: pos -= std::max(1, line); break;
    case SB_LINEDOWN: pos += std::max(1, line); break;
    case SB_PAGEUP: pos -= std::max(1, page); break;
    case SB_PAGEDOWN: pos += std::max(1, page); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = static_cast<int>(position); break;
    case SB_TOP: pos = info.nMin; break;
    // Beyond the last reachable position on purpose; the clamp below brings it back.
    case SB_BOTTOM: pos = info.nMax; break;
    default: return;
    }
    // Same limit as in UpdateBars: 999 - 300 + 1 = 700. A page larger than the range leaves nMin
    // as the only position.
    const int last = std::max(info.nMin, info.nMax - static_cast<int>(info.nPage) + 1);
    pos = std::clamp(pos, info.nMin, last);
    // Scrolling against either end stops here and causes no repaint.
    if (pos == info.nPos) return;
    ::SetScrollPos(m_hWnd, bar, pos, TRUE);
    Invalidate(TRUE);
}

void CScrollView::OnHScroll(UINT code, UINT position, CWnd*)
{
    ScrollBy(SB_HORZ, code, position);
}

void CScrollView::OnVScroll(UINT code, UINT position, CWnd*)
{
    ScrollBy(SB_VERT, code, position);
}

// ---- Documents and templates ---------------------------------------------------------

IMPLEMENT_DYNCREATE(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

CDocument::~CDocument()
{
    // The pointers are cleared directly, since RemoveView would erase list nodes under this loop.
    // The views live on without a document.
    for (CView* view : m_viewList) view->m_pDocument = nullptr;
}

void CDocument::AddView(CView* view)
{
    // Keeps a view from being listed twice, which would update it twice.
    if (view->m_pDocument == this) return;
    m_viewList.push_back(view);
    view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view)
{
    m_viewList.remove(view);
    view->m_pDocument = nullptr;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject)
{
    // A null sender reaches every view. OnUpdate must not detach or destroy its own view, because
    // that erases the node the loop stands on.
    for (CView* view : m_viewList)
        if (view != sender) view->OnUpdate(sender, hint, hintObject);
}

BOOL CDocument::OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    if (CCmdTarget::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(id, code, extra, handlerInfo);
}

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* documentClass, const CRuntimeClass* frameClass,
                           const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId), m_pDocClass(documentClass), m_pFrameClass(frameClass), m_pViewClass(viewClass)
{
}

CDocument* CDocTemplate::CreateNewDocument()
{
    CObject* object = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    if (!object) return nullptr;
    if (!object->IsKindOf(RUNTIME_CLASS(CDocument))) {
        delete object;
        return nullptr;
    }
    auto* document = static_cast<CDocument*>(object);
    // The link lets commands the document does not take go on to the template.
    document->m_pDocTemplate = this;
    return document;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* document, CFrameWnd* other)
{
    CObject* object = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    if (!object) return nullptr;
    if (!object->IsKindOf(RUNTIME_CLASS(CFrameWnd))) {
        delete object;
        return nullptr;
    }
    auto* frame = static_cast<CFrameWnd*>(object);
    // The context travels as the creation parameter through OnCreate and OnCreateClient to the
    // view's own creation. It lives on this stack frame, so nobody may keep its address after
    // Create returns.
    CCreateContext context;
    context.m_pCurrentFrame = other;
    context.m_pCurrentDoc = document;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pNewDocTemplate = this;
    // A frame that fails deletes itself in PostNcDestroy.
    if (!frame->Create(nullptr, u"", m_frameStyle, m_rectFrame, nullptr, 0, &context)) return nullptr;
    return frame;
}

CSingleDocTemplate::~CSingleDocTemplate()
{
    if (m_pOnlyDoc && m_pOnlyDoc->m_bAutoDelete) {
        // Cleared first, so the document's destructor cannot reach a template that is itself being
        // destroyed.
        m_pOnlyDoc->m_pDocTemplate = nullptr;
        delete m_pOnlyDoc;
    }
}

CDocument* CSingleDocTemplate::OpenDocumentFile(LPCWSTR, BOOL makeVisible)
{
    if (m_pOnlyDoc) {
        // On failure the existing document and its frame stay in place; only the result is null.
        if (!m_pOnlyDoc->OnNewDocument()) return nullptr;
        m_pOnlyDoc->UpdateAllViews(nullptr);
        return m_pOnlyDoc;
    }
    CDocument* document = CreateNewDocument();
    if (!document) return nullptr;
    CFrameWnd* frame = CreateNewFrame(document, nullptr);
    // OnNewDocument runs when the view is already attached but before its initial update, so that
    // update sees the new content. On failure m_pOnlyDoc is still null, and the next call starts
    // from the beginning.
    if (!frame || !document->OnNewDocument()) {
        if (frame) frame->DestroyWindow();
        delete document;
        return nullptr;
    }
    m_pOnlyDoc = document;
    // Only a thread without a main window adopts the frame, and it does so before the views'
    // initial update runs.
    if (CWinThread* thread = AfxGetThread(); thread && !thread->m_pMainWnd) thread->m_pMainWnd = frame;
    frame->InitialUpdateFrame(document, makeVisible);
    return document;
}
