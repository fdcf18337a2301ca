#pragma once
// Drag and drop in the class layer's shape over the windowing layer's
// in-process calls: a drop target bound to a window, the data object a
// target reads, and a data source that caches memory blocks and runs the
// drag.
#include <vector>

#include "User/DragDrop.h"
#include "Mfc/Afx.h"

typedef DWORD DROPEFFECT;

// A view on a data object; does not own it unless attached with
// autoRelease.
class AFX_API COleDataObject {
public:
    COleDataObject() = default;
    ~COleDataObject();
    COleDataObject(const COleDataObject&) = delete;
    COleDataObject& operator=(const COleDataObject&) = delete;
    void Attach(IDataObject* data, BOOL autoRelease = TRUE);
    IDataObject* Detach();
    void Release();
    BOOL IsDataAvailable(CLIPFORMAT format) const;
    // A copy of the format's block, the caller's to free; null when absent.
    HGLOBAL GetGlobalData(CLIPFORMAT format) const;
    IDataObject* m_lpDataObject = nullptr;

private:
    BOOL m_bAutoRelease = FALSE;
};

// Bound to one window by Register. The default handlers pass the calls to
// the window's object when it is a view, and refuse otherwise. Points are
// in the window's client units.
class AFX_API COleDropTarget : public CCmdTarget {
    DECLARE_DYNAMIC(COleDropTarget)
public:
    COleDropTarget();
    ~COleDropTarget() override;
    BOOL Register(CWnd* wnd);
    void Revoke();
    virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual void OnDragLeave(CWnd* wnd);
    virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);
    HWND m_hWnd = nullptr;

private:
    class Site;
    Site* m_site;
};

// Memory blocks by format, offered by a drag this object runs.
class AFX_API COleDataSource : public CCmdTarget {
    DECLARE_DYNAMIC(COleDataSource)
public:
    COleDataSource();
    ~COleDataSource() override;
    // The source takes the block.
    void CacheGlobalData(CLIPFORMAT format, HGLOBAL block);
    void Empty();
    // Runs the drag until the left button goes up (a drop) or Escape (none);
    // the effect the target chose, DROPEFFECT_NONE when cancelled.
    DROPEFFECT DoDragDrop(DWORD effects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK,
                          const RECT* startDragRect = nullptr);
    // The data object (a reference the caller releases).
    IDataObject* GetDataObject();

private:
    IDataObject* m_data = nullptr;
};
