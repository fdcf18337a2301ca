#pragma once
// Frames, control bars, views and documents, and the route a command takes
// through them: the active view, its document (and the document's
// template), the frame, the application.
#include <list>

#include "Mfc/AfxGdi.h"

class CDocument;
class CView;
class CFrameWnd;
class COleDataObject;
class CDocTemplate;

// Sent to every descendant of a frame in idle time (wParam: disable what no
// handler takes) and to views once their frame is built.
#define WM_IDLEUPDATECMDUI 0x0363
#define WM_INITIALUPDATE 0x0364
// The view's child id in its frame.
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_IDW_DIALOGBAR 0xE805
// Control-bar placement.
#define CBRS_TOP 0x2000
#define CBRS_BOTTOM 0x8000
#define MM_TEXT 1

// The nearest frame among a window's parents; null when none.
AFX_API CFrameWnd* AfxGetParentFrame(const CWnd* wnd);

struct CCreateContext {
    const CRuntimeClass* m_pNewViewClass = nullptr;
    CDocument* m_pCurrentDoc = nullptr;
    CDocTemplate* m_pNewDocTemplate = nullptr;
    CView* m_pLastView = nullptr;
    CFrameWnd* m_pCurrentFrame = nullptr;
};

// A bar docked at its frame's top or bottom; in idle time each child with
// a command id is updated through the frame's route (CCmdUI).
class AFX_API CControlBar : public CWnd {
    DECLARE_DYNAMIC(CControlBar)
    DECLARE_MESSAGE_MAP()
public:
    DWORD m_dwStyle = CBRS_TOP;
    void OnUpdateCmdUI(CWnd* target, BOOL disableIfNoHandler) override;
    // The bar's height along its frame's edge (its window's height).
    virtual CSize CalcFixedLayout(BOOL stretch, BOOL horizontal);
    LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
    void PostNcDestroy() override;
    BOOL m_bAutoDelete = FALSE;
};

class AFX_API CFrameWnd : public CWnd {
    DECLARE_DYNCREATE(CFrameWnd)
    DECLARE_MESSAGE_MAP()
public:
    BOOL IsFrameWnd() const override { return TRUE; }
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    virtual BOOL Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT& rect, CWnd* parent = nullptr,
                        DWORD exStyle = 0, CCreateContext* context = nullptr);
    // Places the top and bottom control bars, then the view over the rest.
    virtual void RecalcLayout(BOOL notify = TRUE);
    CView* GetActiveView() const { return m_pViewActive; }
    void SetActiveView(CView* view, BOOL notify = TRUE);
    virtual CDocument* GetActiveDocument();
    virtual CFrameWnd* GetActiveFrame() { return this; }
    CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
    // WM_INITIALUPDATE to every view; the first becomes active; shown.
    void InitialUpdateFrame(CDocument* document, BOOL makeVisible);
    void AddControlBar(CControlBar* bar);
    void RemoveControlBar(CControlBar* bar);
    BOOL OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    void PostNcDestroy() override;

protected:
    virtual BOOL OnCreateClient(CREATESTRUCTW* cs, CCreateContext* context);
    int OnCreate(CREATESTRUCTW* cs);
    void OnSize(UINT kind, int cx, int cy);
    CView* m_pViewActive = nullptr;
    std::list<CControlBar*> m_listControlBars;
};

class AFX_API CView : public CWnd {
    DECLARE_DYNAMIC(CView)
    DECLARE_MESSAGE_MAP()
public:
    ~CView() override;
    CDocument* GetDocument() const { return m_pDocument; }
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    virtual void OnDraw(CDC*) { }
    virtual void OnPrepareDC(CDC*) { }
    virtual void OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
    virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
    virtual void OnActivateView(BOOL, CView*, CView*) { }
    // What a COleDropTarget registered for the view asks it (points in the
    // view's client units): the effect a drop would have, the drop itself.
    virtual DWORD OnDragEnter(COleDataObject*, DWORD, CPoint) { return 0; }
    virtual DWORD OnDragOver(COleDataObject*, DWORD, CPoint) { return 0; }
    virtual void OnDragLeave() { }
    virtual BOOL OnDrop(COleDataObject*, DWORD, CPoint) { return FALSE; }
    // The view, then its document.
    BOOL OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    void PostNcDestroy() override;

protected:
    CView() = default;
    void OnPaint();
    LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
    int OnCreate(CREATESTRUCTW* cs);
    CDocument* m_pDocument = nullptr;
    friend class CDocument;
};

// A view over a larger surface: the frame's scroll bars show while the
// client area is smaller than the total size, and drawing happens at the
// scrolled origin.
class AFX_API CScrollView : public CView {
    DECLARE_DYNAMIC(CScrollView)
    DECLARE_MESSAGE_MAP()
public:
    // MM_TEXT only; zero page and line sizes take a tenth and a hundredth.
    void SetScrollSizes(int mapMode, SIZE total, SIZE page = SIZE{0, 0}, SIZE line = SIZE{0, 0});
    CPoint GetScrollPosition() const;
    CSize GetTotalSize() const { return m_totalLog; }
    void ScrollToPosition(POINT position);
    void OnPrepareDC(CDC* dc) override;

protected:
    CScrollView() = default;
    void UpdateBars();
    void OnSize(UINT kind, int cx, int cy);
    void OnHScroll(UINT code, UINT position, CWnd* bar);
    void OnVScroll(UINT code, UINT position, CWnd* bar);
    void ScrollBy(int bar, UINT code, UINT position);
    int m_nMapMode = 0;
    CSize m_totalLog, m_pageDev, m_lineDev;
};

class AFX_API CDocument : public CCmdTarget {
    DECLARE_DYNCREATE(CDocument)
public:
    ~CDocument() override;
    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::list<CView*>& Views() const { return m_viewList; }
    void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
    virtual BOOL OnNewDocument() { return TRUE; }
    const CString& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(LPCWSTR title) { m_strTitle = title; }
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
    // The document, then its template.
    BOOL OnCmdMsg(UINT id, UINT code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
    CDocTemplate* m_pDocTemplate = nullptr;
    BOOL m_bAutoDelete = TRUE;

protected:
    std::list<CView*> m_viewList;
    CString m_strTitle;
};

class AFX_API CDocTemplate : public CCmdTarget {
    DECLARE_DYNAMIC(CDocTemplate)
public:
    CDocTemplate(UINT resourceId, const CRuntimeClass* documentClass, const CRuntimeClass* frameClass,
                 const CRuntimeClass* viewClass);
    virtual CDocument* CreateNewDocument();
    virtual CFrameWnd* CreateNewFrame(CDocument* document, CFrameWnd* other);
    virtual CDocument* OpenDocumentFile(LPCWSTR path, BOOL makeVisible = TRUE) = 0;
    UINT m_nIDResource;
    const CRuntimeClass* m_pDocClass;
    const CRuntimeClass* m_pFrameClass;
    const CRuntimeClass* m_pViewClass;
    // The frame's rectangle and style for new frames.
    CRect m_rectFrame{0, 0, 640, 480};
    DWORD m_frameStyle = WS_OVERLAPPEDWINDOW;
};

// One document and one frame at a time.
class AFX_API CSingleDocTemplate : public CDocTemplate {
    DECLARE_DYNAMIC(CSingleDocTemplate)
public:
    using CDocTemplate::CDocTemplate;
    ~CSingleDocTemplate() override;
    // A new document, frame and view (the first call), or the document
    // renewed in its frame; null when a class cannot be made.
    CDocument* OpenDocumentFile(LPCWSTR path, BOOL makeVisible = TRUE) override;
    CDocument* m_pOnlyDoc = nullptr;
};
