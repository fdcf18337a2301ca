/*
 * Receives a build server's callbacks, either directly or by name through IDispatch, where a
 * dispatch table leads to the same IMirelCall methods. Print and Progress are passed to the
 * converter, and the stop flag is kept here for servers to set and read. The remaining
 * notifications are accepted with S_OK and ignored.
 */
#include "DvdBuildEvent.h"

#include "Com/Bstr.h"
#include "Utility/LDebug.h"

namespace Varnis {

DvdBuildEvent::DvdBuildEvent() = default;
DvdBuildEvent::~DvdBuildEvent() = default;

DvdBuildEvent* DvdBuildEvent::Create()
{
    IMirelCall* call = nullptr;
    if (FAILED(Discaro::Com::CreateObject<DvdBuildEvent>(nullptr, IID_IMirelCall, reinterpret_cast<void**>(&call))))
        return nullptr;
    // The pointer came back as the IMirelCall base; the cast is valid because CreateObject was
    // asked for exactly this class.
    return static_cast<DvdBuildEvent*>(call);
}

// Each interface is a separate base with its own address, so the cast must be made before the
// pointer becomes void*.
void* DvdBuildEvent::GetInterface(REFIID iid)
{
    if (iid == IID_IMirelCall) return static_cast<IMirelCall*>(this);
    if (iid == IID_IDispatch) return static_cast<IDispatch*>(this);
    return nullptr;
}

HRESULT DvdBuildEvent::GetTypeInfoCount(UINT* count)
{
    return Discaro::Com::NoTypeInfoCount(count);
}

HRESULT DvdBuildEvent::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    return Discaro::Com::NoTypeInfo(info);
}

HRESULT DvdBuildEvent::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return Discaro::Com::DispatchGetIDsOfNames(kMirelCallDispatch, iid, names, count, ids);
}

HRESULT DvdBuildEvent::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* exception, UINT* argError)
{
    return Discaro::Com::DispatchInvoke(kMirelCallDispatch, static_cast<IMirelCall*>(this), id, iid, flags, params,
                                        result, exception, argError);
}

// The abort flag is set first, so a build thread that sees a server return because of the stop
// flag already finds the abort recorded.
void DvdBuildEvent::Abort()
{
    m_aborted->store(true);
    m_stop.store(VARIANT_TRUE);
}

HRESULT DvdBuildEvent::Error(INT, BSTR)
{
    return S_OK;
}

HRESULT DvdBuildEvent::Progress(INT iProgress)
{
    // Without a converter the value is dropped, and the server still gets S_OK.
    if (m_converter != nullptr) m_converter->Progress(iProgress);
    return S_OK;
}

HRESULT DvdBuildEvent::Print(BSTR szMessage)
{
    const std::u16string text(Discaro::Com::BstrView(szMessage));
    // The application log is where the caller finds what a step met and
    // in which file: the end notification carries only a code.
    LFILE_LOG(u"DvdBuildEvent::Print %s\n", text.c_str());
    if (m_converter != nullptr) m_converter->Print(LString(text));
    return S_OK;
}

HRESULT DvdBuildEvent::Save(BSTR)
{
    return S_OK;
}

HRESULT DvdBuildEvent::Createfile(BSTR, BSTR)
{
    return S_OK;
}

// Changes only the stop flag. A server that sets it is not taken for a user abort, and one that
// clears it does not erase an earlier abort.
HRESULT DvdBuildEvent::set_Stop(VARIANT_BOOL vrStopFlg)
{
    m_stop.store(vrStopFlg);
    return S_OK;
}

HRESULT DvdBuildEvent::get_Stop(VARIANT_BOOL* vrStopFlg)
{
    if (vrStopFlg == nullptr) return E_POINTER;
    *vrStopFlg = m_stop.load();
    return S_OK;
}

HRESULT DvdBuildEvent::Status(BSTR)
{
    return S_OK;
}

HRESULT DvdBuildEvent::Clear()
{
    return S_OK;
}

HRESULT DvdBuildEvent::put_SaveFileName(BSTR)
{
    return S_OK;
}

HRESULT DvdBuildEvent::PlayAnimation(ULONG)
{
    return S_OK;
}

HRESULT DvdBuildEvent::StopAnimation()
{
    return S_OK;
}

} // namespace Varnis
