// Drop targets, data objects and data sources over the windowing layer's
// drag and drop.
#include "Mfc/AfxOle.h"

#include <cstring>

#include "Mfc/AfxFrame.h"

// ---- COleDataObject -------------------------------------------------------------

COleDataObject::~COleDataObject()
{
    Release();
}

// No reference is added. With autoRelease the caller hands its own reference over; without it the
// data is borrowed and must stay alive until it is released or detached here.
void COleDataObject::Attach(IDataObject* data, BOOL autoRelease)
{
    Release();
    m_lpDataObject = data;
    m_bAutoRelease = autoRelease;
}

// Any reference this object was to release passes to the caller, and clearing the flag keeps the
// destructor from releasing it too.
IDataObject* COleDataObject::Detach()
{
    IDataObject* data = m_lpDataObject;
    m_lpDataObject = nullptr;
    m_bAutoRelease = FALSE;
    return data;
}

// Always ends empty, so repeated calls do nothing. Borrowed data is forgotten without touching its
// count.
void COleDataObject::Release()
{
    if (m_lpDataObject && m_bAutoRelease) m_lpDataObject->Release();
    m_lpDataObject = nullptr;
    m_bAutoRelease = FALSE;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const
{
    if (!m_lpDataObject) return FALSE;
    // Asks for full content in a global memory block. A format offered through another medium,
    // such as a stream, counts as unavailable, which matches what GetGlobalData can fetch.
    FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    return m_lpDataObject->QueryGetData(&wanted) == S_OK;
}

// The caller owns the returned block and frees it with GlobalFree. Null means that there is no
// data, the format was refused or the allocation failed. GlobalSize may exceed the size first
// requested, so the content should carry its own length or terminator.
HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format) const
{
    if (!m_lpDataObject) return nullptr;
    FORMATETC wanted{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (m_lpDataObject->GetData(&wanted, &medium) != S_OK) return nullptr;
    // The medium's block belongs to the medium: hand out a copy.
    const size_t size = GlobalSize(medium.hGlobal);
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (copy && size) {
        std::memcpy(GlobalLock(copy), GlobalLock(medium.hGlobal), size);
        GlobalUnlock(medium.hGlobal);
        GlobalUnlock(copy);
    }
    // Must come after the copy, because this may free the block just read.
    ReleaseStgMedium(&medium);
    return copy;
}

// ---- COleDropTarget -------------------------------------------------------------

// The interface the windowing layer calls, forwarding to its object. It
// lives as long as the object; the layer's references only count.
class COleDropTarget::Site final : public IDropTarget {
public:
    explicit Site(COleDropTarget* owner) : m_owner(owner) { }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDropTarget) {
            *out = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    // Reaching zero deletes nothing; the owning COleDropTarget does that in its destructor.
    ULONG Release() override { return --m_references; }

    HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL point, DWORD* effect) override
    {
        // The data is borrowed for the length of the drag, and DragOver relies on it staying
        // attached because it receives no data object of its own.
        m_data.Attach(data, FALSE);
        // On entry the effect holds what the source allows, and on return it holds the answer. The
        // answer is also kept for Drop.
        m_last = *effect = Limit(m_owner->OnDragEnter(Window(), &m_data, keyState, Client(point)), *effect);
        return S_OK;
    }
    HRESULT DragOver(DWORD keyState, POINTL point, DWORD* effect) override
    {
        m_last = *effect = Limit(m_owner->OnDragOver(Window(), &m_data, keyState, Client(point)), *effect);
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        m_owner->OnDragLeave(Window());
        m_data.Release();
        return S_OK;
    }
    // The drop has the effect the last enter or over answer gave.
    HRESULT Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override
    {
        m_data.Attach(data, FALSE);
        // The remembered answer is checked again, since the allowed effects arrive anew with the
        // drop. If nothing remains, OnDrop is not called; if OnDrop refuses, the source is told
        // that nothing happened.
        const DROPEFFECT wanted = Limit(m_last, *effect);
        *effect = wanted != DROPEFFECT_NONE && m_owner->OnDrop(Window(), &m_data, wanted, Client(point))
            ? wanted
            : DROPEFFECT_NONE;
        // Drops the borrowed pointer, so a handler must copy what it needs before OnDrop returns.
        m_data.Release();
        m_last = DROPEFFECT_NONE;
        return S_OK;
    }

private:
    CWnd* Window() const { return CWnd::FromHandle(m_owner->m_hWnd); }
    // Drag positions arrive in screen coordinates, while the handlers expect them relative to the
    // window's client area.
    CPoint Client(POINTL screen) const
    {
        POINT p{screen.x, screen.y};
        ::ScreenToClient(m_owner->m_hWnd, &p);
        return CPoint(p);
    }
    // One of the effects the source allows: the answer when allowed, else
    // none.
    static DROPEFFECT Limit(DROPEFFECT answer, DWORD allowed)
    {
        // With copy and move allowed (1 | 2 = 3), an answer of link (4) gives 4 & 3 = 0, which
        // differs from 4, so the result is none. Copy gives 1 and passes.
        return (answer & allowed) == answer ? answer : DROPEFFECT_NONE;
    }
    COleDropTarget* m_owner;
    COleDataObject m_data;
    // The latest limited answer from DragEnter or DragOver, used by Drop.
    DROPEFFECT m_last = DROPEFFECT_NONE;
    ULONG m_references = 0;
};

IMPLEMENT_DYNAMIC(COleDropTarget, CCmdTarget)

COleDropTarget::COleDropTarget() : m_site(new Site(this)) { }

COleDropTarget::~COleDropTarget()
{
    // The window's registration has to end before the site is deleted, or later drags would call a
    // destroyed object.
    Revoke();
    delete m_site;
}

BOOL COleDropTarget::Register(CWnd* wnd)
{
    // One object serves one window at a time; call Revoke before registering another.
    if (m_hWnd || !wnd || !::IsWindow(wnd->m_hWnd)) return FALSE;
    if (RegisterDragDrop(wnd->m_hWnd, m_site) != S_OK) return FALSE;
    // Set only after registration succeeds, so Revoke has nothing to undo after a failure.
    m_hWnd = wnd->m_hWnd;
    return TRUE;
}

void COleDropTarget::Revoke()
{
    if (!m_hWnd) return;
    // A window that is already destroyed is skipped, but the handle is still cleared so that the
    // object can be registered again.
    if (::IsWindow(m_hWnd)) RevokeDragDrop(m_hWnd);
    m_hWnd = nullptr;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point)
{
    // Drags are passed on to views. Any other window, or a null one, fails the cast and refuses
    // the drag.
    auto* view = dynamic_cast<CView*>(wnd);
    return view ? view->OnDragEnter(data, keyState, point) : DROPEFFECT_NONE;
}

DROPEFFECT COleDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point)
{
    auto* view = dynamic_cast<CView*>(wnd);
    return view ? view->OnDragOver(data, keyState, point) : DROPEFFECT_NONE;
}

void COleDropTarget::OnDragLeave(CWnd* wnd)
{
    if (auto* view = dynamic_cast<CView*>(wnd)) view->OnDragLeave();
}

BOOL COleDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    auto* view = dynamic_cast<CView*>(wnd);
    return view ? view->OnDrop(data, effect, point) : FALSE;
}

// ---- COleDataSource -------------------------------------------------------------

namespace {

// Drop on the left button's release, nothing on Escape.
class ButtonDropSource final : public IDropSource {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IDropSource) {
            *out = static_cast<IDropSource*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The object is a local in COleDataSource::DoDragDrop, so its lifetime is that call and no
    // count is kept.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT QueryContinueDrag(BOOL escape, DWORD keyState) override
    {
        // Escape is tested first, so it cancels even if the button is released at the same moment.
        // Otherwise the drag goes on while the left button is down, whatever other keys are held.
        if (escape) return DRAGDROP_S_CANCEL;
        return (keyState & MK_LBUTTON) ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

} // namespace

IMPLEMENT_DYNAMIC(COleDataSource, CCmdTarget)

COleDataSource::COleDataSource() = default;

COleDataSource::~COleDataSource()
{
    Empty();
}

// Takes over the block in either case: on success the TRUE argument gives it to the data object,
// and on failure it is freed here. The caller must not use or free it afterwards.
void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL block)
{
    if (!m_data) m_data = CreateDataObject();
    FORMATETC etc{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{TYMED_HGLOBAL, block, nullptr};
    if (m_data->SetData(&etc, &medium, TRUE) != S_OK) GlobalFree(block);
}

// Gives up this object's own reference. Holders of a pointer from GetDataObject keep theirs, and
// the next cached block starts a new data object.
void COleDataSource::Empty()
{
    if (m_data) m_data->Release();
    m_data = nullptr;
}

// Does not return until the drag has ended, so cache the data first; without any, no drag starts.
// The rectangle is ignored.
DROPEFFECT COleDataSource::DoDragDrop(DWORD effects, const RECT*)
{
    if (!m_data) return DROPEFFECT_NONE;
    ButtonDropSource source;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT result = ::DoDragDrop(m_data, &source, effects, &effect);
    // The effect counts only after a real drop. A cancelled or failed drag reports none, whatever
    // value was left in the variable.
    return result == DRAGDROP_S_DROP ? effect : DROPEFFECT_NONE;
}

// The added reference belongs to the caller, who must release it. If nothing has been cached yet,
// a new data object is created and returned.
IDataObject* COleDataSource::GetDataObject()
{
    if (!m_data) m_data = CreateDataObject();
    m_data->AddRef();
    return m_data;
}
