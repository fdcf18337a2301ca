// The component server of the build's own steps.
#include <atomic>
#include <exception>

#include "Base/Utf8.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "IBuildSteps.h"
#include "Compose.h"
#include "Highlight.h"
#include "Prepare.h"
#include "SubPictures.h"

namespace BuildSteps {

namespace {

// The server may be unloaded only while this lock's count and g_objects are both zero; the server
// entries at the end of the file test the two together.
Discaro::Com::ModuleLock g_lock;
// Raised and lowered by the constructor and destructor of CBuildSteps. It is atomic because the
// class is registered as "Both", so its objects can be made and released on different threads.
std::atomic<long> g_objects{0};

// Takes UTF-8 and hands the callback a BSTR that is freed on return. A null callback is ignored,
// so each step also runs without a listener, and what Print returns is dropped, so a failing
// listener does not stop a step.
void Report(IMirelCall* call, const std::string& text)
{
    if (!call) return;
    Discaro::Com::Bstr line(Discaro::Text::Utf8ToUtf16(text));
    call->Print(line.Get());
}

// Each step method prints a starting line, runs the BuildSteps function of its own name and turns
// a std::exception into an "ERROR: " line and E_FAIL, because a C++ exception must not cross a COM
// call. Script callers reach the same methods through Invoke, kTable and the Invoke functions
// below.
class CBuildSteps : public IBuildSteps, public Discaro::Com::ObjectRoot {
public:
    CBuildSteps() { g_objects.fetch_add(1); }
    ~CBuildSteps() override { g_objects.fetch_sub(1); }

    HRESULT GetTypeInfoCount(UINT* count) override { return Discaro::Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Discaro::Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override;

    HRESULT Prepare(IMirelCall* pCall, LONG, BSTR folder) override
    {
        Report(pCall, "Preparing the working folders...");
        try {
            // The namespace has to be written out: inside the class, plain Prepare would name this
            // method and not the step.
            BuildSteps::Prepare(Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(folder), U'\uFFFD'),
                                BuildSteps::EncodeSubPicture);
        } catch (const std::exception& e) {
            Report(pCall, std::string("ERROR: ") + e.what());
            return E_FAIL;
        }
        return S_OK;
    }

    HRESULT Compose(IMirelCall* pCall, LONG, BSTR parameters) override
    {
        Report(pCall, "Composing the IFO files...");
        std::string text = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(parameters), U'\uFFFD');
        // The first item: the project folder, in double quotes.
        std::string folder;
        // Quotes let the folder hold a comma: "/a,b",1 gives /a,b, while /a,b without quotes gives
        // /a. If the closing quote is missing, the rest of the text is taken.
        if (!text.empty() && text[0] == '"') {
            const std::size_t end = text.find('"', 1);
            folder = text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        } else {
            // Without a comma, find returns npos and the whole text is the folder.
            folder = text.substr(0, text.find(','));
        }
        try {
            BuildSteps::Compose(folder);
        } catch (const std::exception& e) {
            Report(pCall, std::string("ERROR: ") + e.what());
            return E_FAIL;
        }
        return S_OK;
    }

    HRESULT Highlight(IMirelCall* pCall, LONG, BSTR workingFolder) override
    {
        Report(pCall, "Writing the highlight data...");
        try {
            BuildSteps::Highlight(Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(workingFolder), U'\uFFFD'));
        } catch (const std::exception& e) {
            Report(pCall, std::string("ERROR: ") + e.what());
            return E_FAIL;
        }
        return S_OK;
    }

protected:
    // IBuildSteps is itself a dispatch interface, so one pointer answers both identifiers.
    void* GetInterface(REFIID iid) override
    {
        if (iid == IID_IBuildSteps || iid == IID_IDispatch) return static_cast<IBuildSteps*>(this);
        return nullptr;
    }
};

// The callback argument; an object that is no callback counts as none.
Discaro::Com::Ptr<IMirelCall> CallbackArg(Discaro::Com::DispatchCall& c)
{
    Discaro::Com::Ptr<IMirelCall> call;
    (void)MirelCallArgument(c.Arg(0), call);
    return call;
}

// Called through kMembers with the object pointer that Invoke passed as void*. That pointer was a
// CBuildSteps*, so it must be cast back to exactly that type. The HRESULT goes out twice: as the
// call's own result and as a VT_I4 value that a script can read.
HRESULT InvokeCompose(void* object, Discaro::Com::DispatchCall& c)
{
    const Discaro::Com::Ptr<IMirelCall> call = CallbackArg(c);
    const HRESULT hr = static_cast<CBuildSteps*>(object)->Compose(call.Get(), c.Arg(1).lVal, c.Arg(2).bstrVal);
    c.result->vt = VT_I4;
    c.result->lVal = hr;
    return hr;
}

HRESULT InvokePrepare(void* object, Discaro::Com::DispatchCall& c)
{
    const Discaro::Com::Ptr<IMirelCall> call = CallbackArg(c);
    const HRESULT hr = static_cast<CBuildSteps*>(object)->Prepare(call.Get(), c.Arg(1).lVal, c.Arg(2).bstrVal);
    c.result->vt = VT_I4;
    c.result->lVal = hr;
    return hr;
}

HRESULT InvokeHighlight(void* object, Discaro::Com::DispatchCall& c)
{
    const Discaro::Com::Ptr<IMirelCall> call = CallbackArg(c);
    const HRESULT hr = static_cast<CBuildSteps*>(object)->Highlight(call.Get(), c.Arg(1).lVal, c.Arg(2).bstrVal);
    c.result->vt = VT_I4;
    c.result->lVal = hr;
    return hr;
}

// The order is the one in which the Invoke functions read c.Arg: callback, number, text. They read
// lVal and bstrVal without looking at the type, so a change here must be made there too.
constexpr VARTYPE kArgs[] = {VT_VARIANT, VT_I4, VT_BSTR};
const Discaro::Com::DispatchMember kMembers[] = {{u"Prepare", 1, DISPATCH_METHOD, kArgs, 3, 3, &InvokePrepare},
                                                 {u"Compose", 2, DISPATCH_METHOD, kArgs, 3, 3, &InvokeCompose},
                                                 {u"Highlight", 3, DISPATCH_METHOD, kArgs, 3, 3, &InvokeHighlight}};
const Discaro::Com::DispatchTable kTable{kMembers, sizeof kMembers / sizeof kMembers[0]};

HRESULT CBuildSteps::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    return Discaro::Com::DispatchGetIDsOfNames(kTable, iid, names, count, ids);
}

HRESULT CBuildSteps::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* exception, UINT* argError)
{
    return Discaro::Com::DispatchInvoke(kTable, this, id, iid, flags, params, result, exception, argError);
}

// Registration and unregistration at the end of the file share this one entry, so both work on the
// same class and program identifiers.
const Discaro::Com::ClassInfo kClass{
    CLSID_BuildSteps, u"BuildSteps Class", PROGID_BuildSteps1, PROGID_BuildSteps, u"Both", true, nullptr, nullptr, 0};

} // namespace

} // namespace BuildSteps

using namespace BuildSteps;

namespace {

const Discaro::Com::ServerClass kServerClasses[] = {{&CLSID_BuildSteps, &Discaro::Com::CreateObject<CBuildSteps>}};

} // namespace

DISCARO_COM_SERVER_ENTRIES(kServerClasses, g_lock, g_objects.load() == 0 && g_lock.Count() == 0,
                           Discaro::Com::RegisterClasses(&kClass, &kClass, 1),
                           Discaro::Com::UnregisterClasses(&kClass, 1))
