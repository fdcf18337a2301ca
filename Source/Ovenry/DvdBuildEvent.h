#pragma once
// The build's callback object: the back end's servers report through it
// (Print and Progress go to the converter) and poll its stop flag. Made
// only by the manager, one per build. Besides the stop flag that any
// server may set, it keeps a flag of its own for the user's abort, so that
// a build the user stopped (code 5) can be told from one a stage stopped
// after failing (code 2).
#include <atomic>
#include <memory>

#include "BuildEventConverter.h"
#include "Com/Object.h"
#include "MirelStager/MirelCall.h"

namespace Varnis {

class DvdBuildEvent : public IMirelCall, public IDispatch, public Discaro::Com::ObjectRoot {
public:
    DvdBuildEvent();
    ~DvdBuildEvent() override;

    // A new object with one reference, or null.
    static DvdBuildEvent* Create();

    void SetConverter(std::shared_ptr<BuildEventConverter> converter) { m_converter = std::move(converter); }
    // AbortBuild: the stop flag and the abort flag.
    void Abort();
    // Shared with the build thread, which reads it after the server returns.
    std::shared_ptr<std::atomic<bool>> AbortFlag() const { return m_aborted; }

    HRESULT Error(INT errLebel, BSTR bzError) override;
    HRESULT Progress(INT iProgress) override;
    HRESULT Print(BSTR szMessage) override;
    HRESULT Save(BSTR bzFilename) override;
    HRESULT Createfile(BSTR szOpenmode, BSTR szFilename) override;
    HRESULT set_Stop(VARIANT_BOOL vrStopFlg) override;
    HRESULT get_Stop(VARIANT_BOOL* vrStopFlg) override;
    HRESULT Status(BSTR szMessage) override;
    HRESULT Clear() override;
    HRESULT put_SaveFileName(BSTR name) override;
    HRESULT PlayAnimation(ULONG indexOfAnimation) override;
    HRESULT StopAnimation() override;

    // IMirelCall by name, for callers that reach the sink through IDispatch.
    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) override;

protected:
    void* GetInterface(REFIID iid) override;

private:
    std::atomic<VARIANT_BOOL> m_stop{VARIANT_FALSE};
    std::shared_ptr<std::atomic<bool>> m_aborted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<BuildEventConverter> m_converter;
};

} // namespace Varnis
