// discaro-velmora: drives the VOB scheduler's stages from a shell.
//   discaro-velmora fixture VIDEO [AUDIO...] DIR
//       a one-title working folder from one encoded part: its INFO files and
//       what the ENC writer writes;
//   discaro-velmora run METHOD DIR
//       loads the server (DISCARO_VELMORA_MODULE, else the built one), calls
//       the method by name with DIR as working path, prints every text the
//       callback receives, and exits 1 when the result is negative.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "BuildSteps/EncWriter.h"
#include "Com/Com.h"
#include "Com/Dispatch.h"
#include "Com/Object.h"
#include "Ovenry/MirelCall.h"
#include "Velmora/VobCoreIds.h"

namespace {

std::string Utf8(BSTR text)
{
    return Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), U'?');
}

// The callback: every text on its own line of standard output.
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
        std::string s = Utf8(text);
        // Progress lines end with CR to overwrite themselves on a console.
        for (char& c : s)
            if (c == '\r') c = '\n';
        std::cout << prefix << s << (s.empty() || s.back() != '\n' ? "\n" : "") << std::flush;
        return S_OK;
    }
};

int Fixture(const std::vector<std::string>& args)
{
    if (args.size() < 2) return 2;
    const std::string folder = args.back();
    const std::vector<std::string> audio(args.begin() + 1, args.end() - 1);
    const BuildSteps::EncPartResult part = BuildSteps::WriteEncPart(folder, 1, args.front(), audio);
    BuildSteps::WriteOneTitleInfo(folder, part);
    std::cout << "gops " << part.gops << " bytes " << part.videoBytes << "\n";
    return 0;
}

int Run(const std::string& method, const std::string& folder)
{
    const char* path = std::getenv("DISCARO_VELMORA_MODULE");
    void* module = ::dlopen(path && *path ? path : DISCARO_VELMORA_DEFAULT_MODULE, RTLD_NOW);
    if (!module) {
        std::cerr << ::dlerror() << "\n";
        return 2;
    }
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(::dlsym(module, "DllGetClassObject"));
    Discaro::Com::Ptr<IClassFactory> factory;
    if (!get || FAILED(get(CLSID_VobCore, IID_IClassFactory, factory.OutVoid()))) return 2;
    Discaro::Com::Ptr<IDispatch> core;
    if (FAILED(factory->CreateInstance(nullptr, IID_IDispatch, core.OutVoid()))) return 2;
    std::u16string name = Discaro::Text::Utf8ToUtf16(method);
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    if (FAILED(core->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) {
        std::cerr << "no method " << method << "\n";
        return 2;
    }
    PrintingCall call;
    VARIANT args[3];
    args[0] = Discaro::Com::MakeBstr(Discaro::Text::Utf8ToUtf16(folder));
    args[1] = Discaro::Com::MakeI4(0);
    args[2] = Discaro::Com::MakeUnknown(&call);
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    HRESULT hr = core->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, nullptr);
    if (hr == DISP_E_EXCEPTION) hr = exception.scode;
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    for (VARIANT& v : args) VariantClear(&v);
    VariantClear(&result);
    core.Reset();
    factory.Reset();
    std::printf("result %08x\n", static_cast<unsigned>(hr));
    return hr < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 3 && args[0] == "fixture") return Fixture({args.begin() + 1, args.end()});
        if (args.size() == 3 && args[0] == "run") return Run(args[1], args[2]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: discaro-velmora fixture VIDEO [AUDIO...] DIR | run METHOD DIR\n";
    return 2;
}
