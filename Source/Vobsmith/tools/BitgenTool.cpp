// discaro-bitgen OPTIONS: loads the bit generator's server (the module named
// by DISCARO_VOBSMITH_MODULE, else the built one), calls doit by name with
// the option string, prints every text the callback receives on its own
// line, and exits 1 when the result is negative.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Dispatch.h"
#include "Com/Object.h"
#include "Ovenry/MirelCall.h"
#include "Vobsmith/IVobsmithCtl.h"

namespace {

std::string Utf8(BSTR text)
{
    return Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), U'?');
}

class PrintingCall : public IMirelCall {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        *out = (iid == IID_IUnknown || iid == IID_IMirelCall) ? static_cast<IMirelCall*>(this) : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Error(INT level, BSTR text) override { return Line(level == 0 ? "error: " : "warning: ", text); }
    HRESULT Progress(INT) override { return S_OK; }
    HRESULT Print(BSTR text) override { return Line("", text); }
    HRESULT Save(BSTR) override { return S_OK; }
    HRESULT Createfile(BSTR, BSTR) override { return S_OK; }
    HRESULT set_Stop(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_Stop(VARIANT_BOOL* flag) override
    {
        if (flag) *flag = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT Status(BSTR text) override { return Line("status: ", text); }
    HRESULT Clear() override { return S_OK; }
    HRESULT put_SaveFileName(BSTR) override { return S_OK; }
    HRESULT PlayAnimation(ULONG) override { return S_OK; }
    HRESULT StopAnimation() override { return S_OK; }

private:
    static HRESULT Line(const char* prefix, BSTR text)
    {
        const std::string s = Utf8(text);
        std::cout << prefix << s << (s.empty() || s.back() != '\n' ? "\n" : "") << std::flush;
        return S_OK;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: discaro-bitgen OPTIONS\n";
        return 2;
    }
    const char* path = std::getenv("DISCARO_VOBSMITH_MODULE");
    void* module = ::dlopen(path && *path ? path : DISCARO_VOBSMITH_DEFAULT_MODULE, RTLD_NOW);
    if (!module) {
        std::cerr << ::dlerror() << "\n";
        return 2;
    }
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(::dlsym(module, "DllGetClassObject"));
    Discaro::Com::Ptr<IClassFactory> factory;
    if (!get || FAILED(get(CLSID_VobsmithCtl, IID_IClassFactory, factory.OutVoid()))) return 2;
    Discaro::Com::Ptr<IDispatch> ctl;
    if (FAILED(factory->CreateInstance(nullptr, IID_IDispatch, ctl.OutVoid()))) return 2;
    std::u16string name = u"doit";
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    if (FAILED(ctl->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) return 2;
    PrintingCall call;
    VARIANT args[3];
    args[0] = Discaro::Com::MakeBstr(Discaro::Text::Utf8ToUtf16(argv[1]));
    args[1] = Discaro::Com::MakeI4(0);
    args[2] = Discaro::Com::MakeUnknown(&call);
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    HRESULT hr = ctl->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, nullptr);
    if (hr == DISP_E_EXCEPTION) hr = exception.scode;
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    for (VARIANT& v : args) VariantClear(&v);
    VariantClear(&result);
    ctl.Reset();
    factory.Reset();
    std::printf("result %08x\n", static_cast<unsigned>(hr));
    return hr < 0 ? 1 : 0;
}
