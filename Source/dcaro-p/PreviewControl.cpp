/*
 * Drives the preview control through late-bound calls and turns its events into calls on the
 * dialog's handler. A method call is packed into VARIANTs, goes through Call to IDispatch::Invoke
 * and comes back as a plain long or as nothing. Events travel the other way: the control invokes
 * the sink, which unpacks the arguments and calls the handler. The methods reach a control only
 * between a successful Create and Destroy, and Destroy cuts the handler off before it releases
 * anything.
 */
#include "PreviewControl.h"

#include <utility>
#include <vector>

#include "Com/Bstr.h"
#include "Com/ConnectionPoint.h"
#include "Com/Object.h"
#include "Glimvue/GlimvueIds.h"
#include "PreviewerIds.h"
#include "User/User.h"

namespace Previewer {

namespace {

// A function-local static is built on first use, so the factory exists whenever it is first asked
// for.
CPreview::Factory& FactoryForTesting()
{
    static CPreview::Factory factory;
    return factory;
}

// The caller owns the reference that comes back: CPreview keeps it in m_control and releases it in
// Destroy. A factory that has been set must hand out a reference on the same terms. Null means
// that no control could be made.
IDispatch* MakeControl()
{
    if (FactoryForTesting()) return FactoryForTesting()();
    IDispatch* control = nullptr;
    if (FAILED(CoCreateInstance(CLSID_Preview, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&control))))
        return nullptr;
    return control;
}

// The scan speeds travel whole: the component layer's VARIANT carries no
// floating-point kind, and the control's table takes a long.
LONG WholeSpeed(double speed)
{
    // The cast cuts the fraction off toward zero: 2.5 travels as 2, and 1.0 as 1.
    return static_cast<LONG>(speed);
}

} // namespace

// The event sink: _IPreviewEvents as a plain dispatch interface, arguments
// in DISPPARAMS order (last first).
class CPreview::Sink : public IDispatch {
public:
    // The handler is borrowed, not owned, so Detach has to come before the handler goes away.
    explicit Sink(PreviewEventHandler* handler) : m_handler(handler) { }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID__IPreviewEvents) {
            *out = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        // An event that arrives after Detach is still answered with S_OK but reaches nobody.
        if (!m_handler) return S_OK;
        const UINT count = params ? params->cArgs : 0;
        // Counts from the first argument although rgvarg begins with the last: of two arguments,
        // arg(0) reads rgvarg[1] and arg(1) reads rgvarg[0]. An index past the end gives null.
        auto arg = [&](UINT i) -> const VARIANT* { return i < count ? &params->rgvarg[count - 1 - i] : nullptr; };
        // An argument that is missing or is neither VT_I4 nor VT_I2 counts as 0.
        auto number = [&](UINT i) -> long {
            const VARIANT* v = arg(i);
            if (!v) return 0;
            if (v->vt == VT_I4) return v->lVal;
            if (v->vt == VT_I2) return v->iVal;
            return 0;
        };
        switch (id) {
        case kEventPlayComplete: m_handler->OnPlayComplete(); break;
        case kEventDvdError: {
            const VARIANT* text = arg(0);
            // An error whose text is missing or not a string is still reported, with an empty
            // text.
            m_handler->OnDvdError(text && text->vt == VT_BSTR ? std::u16string(Discaro::Com::BstrView(text->bstrVal))
                                                              : std::u16string());
            break;
        }
        case kEventCallRemoconDialog: m_handler->OnCallRemoconDialog(number(0), number(1)); break;
        case kEventCancelFullScreen: m_handler->OnCancelFullScreen(); break;
        default: break;
        }
        return S_OK;
    }
    void Detach() { m_handler = nullptr; }

private:
    PreviewEventHandler* m_handler;
    // Starts at 1 for the reference CPreview holds, which Destroy gives back.
    ULONG m_refs = 1;
};

void CPreview::SetFactoryForTesting(Factory factory)
{
    // Setting an empty factory brings back creation by class id.
    FactoryForTesting() = std::move(factory);
}

CPreview::CPreview() = default;

CPreview::~CPreview()
{
    Destroy();
}

bool CPreview::Create(HWND dialog, int id, PreviewEventHandler* handler)
{
    Destroy();
    HWND placeholder = GetDlgItem(dialog, id);
    if (!placeholder) return false;
    IDispatch* control = MakeControl();
    if (!control) return false;

    Sink* sink = new Sink(handler);
    // Stays 0 when no connection is made, which tells Destroy that there is nothing to unadvise.
    DWORD cookie = 0;
    Discaro::Com::Ptr<IConnectionPointContainer> container;
    if (SUCCEEDED(control->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()))) {
        Discaro::Com::Ptr<IConnectionPoint> point;
        if (SUCCEEDED(container->FindConnectionPoint(DIID__IPreviewEvents, point.Out()))) point->Advise(sink, &cookie);
    }

    // The control's window takes the placeholder's rectangle and id.
    RECT r{};
    GetWindowRect(placeholder, &r);
    // Turns both corners from screen to client coordinates of the dialog in one call, because the
    // control places its window as a child of the dialog.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    Discaro::Com::Ptr<IPreviewHost> host;
    bool placed = false;
    if (SUCCEEDED(control->QueryInterface(IID_IPreviewHost, host.OutVoid())))
        placed = SUCCEEDED(host->SetParentWindow(dialog, r.left, r.top, r.right - r.left, r.bottom - r.top));
    host.Reset();
    // The members are filled before placed is tested, so that Destroy can undo the connection and
    // drop both references on failure.
    m_control = control;
    m_sink = sink;
    m_cookie = cookie;
    if (!placed) {
        Destroy();
        return false;
    }
    // The newest child of the dialog is the control's window.
    HWND window = nullptr;
    // The loop has no early exit, so the last match in sibling order wins. The control's window is
    // recognised by its id of 0, which holds only until the id is set below.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (child != placeholder && GetDlgCtrlID(child) == 0) window = child;
    if (window) {
        SetWindowLongPtrW(window, GWLP_ID, id);
        // Goes directly behind the placeholder in the sibling order, which is also the tab order,
        // and so inherits its place there.
        SetWindowPos(window, placeholder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // Until here two children share the id; from now on GetDlgItem can find only the control's
    // window.
    DestroyWindow(placeholder);
    return true;
}

void CPreview::Destroy()
{
    if (!m_control) return;
    // Comes first, so that events raised while the control is being disconnected or released no
    // longer reach the handler.
    if (m_sink) m_sink->Detach();
    if (m_cookie) {
        Discaro::Com::Ptr<IConnectionPointContainer> container;
        if (SUCCEEDED(m_control->QueryInterface(IID_IConnectionPointContainer, container.OutVoid()))) {
            Discaro::Com::Ptr<IConnectionPoint> point;
            if (SUCCEEDED(container->FindConnectionPoint(DIID__IPreviewEvents, point.Out()))) point->Unadvise(m_cookie);
        }
    }
    // m_control is emptied before the release, so a call that comes back in during it finds no
    // control.
    std::exchange(m_control, nullptr)->Release();
    if (m_sink) m_sink->Release();
    m_sink = nullptr;
    m_cookie = 0;
}

HRESULT CPreview::Call(int id, WORD flags, VARIANT* args, UINT count, VARIANT* result)
{
    // Done before the early return, so callers can clear the result whether or not the call was
    // made.
    VariantInit(result);
    if (!m_control) return E_FAIL;
    // DISPPARAMS holds the arguments last first.
    std::vector<VARIANT> reversed(args, args + count);
    // The VARIANTs are copied bit by bit, so a BSTR in args and its copy here are the same string.
    // Only args is cleared after the call; clearing the copies too would free it twice.
    std::vector<VARIANT> ordered(reversed.rbegin(), reversed.rend());
    DISPPARAMS params{ordered.empty() ? nullptr : ordered.data(), nullptr, count, 0};
    const HRESULT hr = m_control->Invoke(id, IID_NULL, 0x400, flags, &params, result, nullptr, nullptr);
    for (UINT i = 0; i < count; ++i) VariantClear(&args[i]);
    return hr;
}

void CPreview::CallNone(int id)
{
    VARIANT result;
    Call(id, DISPATCH_METHOD, nullptr, 0, &result);
    VariantClear(&result);
}

void CPreview::CallLong(int id, long value)
{
    VARIANT arg = Discaro::Com::MakeI4(static_cast<LONG>(value));
    VARIANT result;
    Call(id, DISPATCH_METHOD, &arg, 1, &result);
    VariantClear(&result);
}

long CPreview::CallGetLong(int id, WORD flags)
{
    VARIANT result;
    const HRESULT hr = Call(id, flags, nullptr, 0, &result);
    long value = 0;
    // Only a VT_I4 result is taken; another type reads as 0, just as a failed call does.
    if (SUCCEEDED(hr) && result.vt == VT_I4) value = result.lVal;
    VariantClear(&result);
    return value;
}

long CPreview::Open(const std::u16string& folder)
{
    // The string is owned by arg, and Call frees it once the control has been invoked.
    VARIANT arg = Discaro::Com::MakeBstr(folder);
    VARIANT result;
    const HRESULT hr = Call(kDispOpen, DISPATCH_METHOD, &arg, 1, &result);
    long value = 0;
    if (SUCCEEDED(hr) && result.vt == VT_I4) value = result.lVal;
    VariantClear(&result);
    return value;
}

void CPreview::Close() { CallNone(kDispClose); }
void CPreview::Stop() { CallNone(kDispStop); }
void CPreview::UpperButtonSelect() { CallNone(kDispUpperButtonSelect); }
void CPreview::LowerButtonSelect() { CallNone(kDispLowerButtonSelect); }
void CPreview::LeftButtonSelect() { CallNone(kDispLeftButtonSelect); }
void CPreview::RightButtonSelect() { CallNone(kDispRightButtonSelect); }
void CPreview::ButtonActivate() { CallNone(kDispButtonActivate); }
void CPreview::MenuCall(long menu) { CallLong(kDispMenuCall, menu); }
void CPreview::ForwardScan(double speed) { CallLong(kDispForwardScan, WholeSpeed(speed)); }
void CPreview::BackwardScan(double speed) { CallLong(kDispBackwardScan, WholeSpeed(speed)); }
void CPreview::NextChapter() { CallNone(kDispNextChapter); }
void CPreview::PreviousChapter() { CallNone(kDispPreviousChapter); }
long CPreview::DvdPlayState() { return CallGetLong(kDispDvdPlayState, DISPATCH_PROPERTYGET); }
void CPreview::SetFullScreen() { CallNone(kDispSetFullScreen); }
long CPreview::GetNumberOfAudios() { return CallGetLong(kDispGetNumberOfAudios); }
long CPreview::GetCurrentAudio() { return CallGetLong(kDispGetCurrentAudio); }
void CPreview::SetCurrentAudio(long audio) { CallLong(kDispSetCurrentAudio, audio); }
void CPreview::SetCurrentSubpicture(long subpicture) { CallLong(kDispSetCurrentSubpicture, subpicture); }
void CPreview::SetCurrentSubpictureDisplay(long display) { CallLong(kDispSetCurrentSubpictureDisplay, display); }
void CPreview::FirstPlay() { CallNone(kDispFirstPlay); }
void CPreview::Pause() { CallNone(kDispPause); }
long CPreview::GetCurrentDomain() { return CallGetLong(kDispGetCurrentDomain); }
void CPreview::ReturnFromSubmenu() { CallNone(kDispReturnFromSubmenu); }
void CPreview::CloseRemoconDialog() { CallNone(kDispCloseRemoconDialog); }
void CPreview::CancelFullScreen() { CallNone(kDispCancelFullScreen); }

} // namespace Previewer
