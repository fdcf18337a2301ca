/*
 * Keeps one error object per thread and supplies the object that carries the details. A failing
 * method fills a new object through ICreateErrorInfo, asks it for IErrorInfo and passes that to
 * SetErrorInfo; its caller on the same thread takes it with GetErrorInfo. The thread's slot owns
 * one reference, which SetErrorInfo adds and GetErrorInfo passes on.
 */
#include "Com/ErrorInfo.h"

#include <string>

#include "Com/Object.h"

namespace {

class ErrorObject : public IErrorInfo, public ICreateErrorInfo, public Discaro::Com::ObjectRoot {
public:
    HRESULT GetGUID(GUID* guid) override
    {
        if (!guid) return E_INVALIDARG;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* source) override { return Copy(m_source, source); }
    HRESULT GetDescription(BSTR* description) override { return Copy(m_description, description); }
    HRESULT GetHelpFile(BSTR* helpFile) override { return Copy(m_helpFile, helpFile); }
    HRESULT GetHelpContext(DWORD* context) override
    {
        if (!context) return E_INVALIDARG;
        *context = m_helpContext;
        return S_OK;
    }
    HRESULT SetGUID(REFGUID guid) override
    {
        m_guid = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR source) override { return Set(m_source, source); }
    HRESULT SetDescription(LPOLESTR description) override { return Set(m_description, description); }
    HRESULT SetHelpFile(LPOLESTR helpFile) override { return Set(m_helpFile, helpFile); }
    HRESULT SetHelpContext(DWORD context) override
    {
        m_helpContext = context;
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IErrorInfo) return static_cast<IErrorInfo*>(this);
        if (iid == IID_ICreateErrorInfo) return static_cast<ICreateErrorInfo*>(this);
        return nullptr;
    }

private:
    static HRESULT Copy(const std::u16string& text, BSTR* out)
    {
        if (!out) return E_INVALIDARG;
        *out = Discaro::Com::AllocBstr(text);
        // A null from AllocBstr counts as lack of memory, for a field that was not set too.
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Set(std::u16string& field, LPOLESTR text)
    {
        // A null text empties the field, since a std::u16string cannot be assigned from a null
        // pointer.
        field = text ? text : u"";
        return S_OK;
    }

    GUID m_guid{};
    std::u16string m_source;
    std::u16string m_description;
    std::u16string m_helpFile;
    DWORD m_helpContext = 0;
};

// Released when the thread ends.
struct ThreadError {
    IErrorInfo* info = nullptr;
    ~ThreadError()
    {
        if (info) info->Release();
    }
};
thread_local ThreadError t_error;

} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out)
{
    return Discaro::Com::CreateObject<ErrorObject>(nullptr, IID_ICreateErrorInfo, reinterpret_cast<void**>(out));
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info)
{
    if (reserved != 0) return E_INVALIDARG;
    // Taken before the old reference goes: if info is already in the slot and held only there,
    // releasing first would destroy it.
    if (info) info->AddRef();
    IErrorInfo* old = t_error.info;
    t_error.info = info;
    if (old) old->Release();
    return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info)
{
    if (!info) return E_INVALIDARG;
    *info = nullptr;
    // Here the caller already has null, and the thread's error stays in place.
    if (reserved != 0) return E_INVALIDARG;
    *info = t_error.info;
    // The slot's reference moves to the caller, so there is neither AddRef nor Release; a second
    // call gives S_FALSE.
    t_error.info = nullptr;
    return *info ? S_OK : S_FALSE;
}
