/*
 * Calls one method of a component server by name and prints the texts the server sends back.
 * CallServerMethod() loads the module, goes from its class factory to an IDispatch object, looks
 * the method up and invokes it with a PrintingMirelCall on its own stack. The callback's texts
 * pass through Line() to standard output.
 */
#include "MirelCallTool.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"

namespace {

HRESULT Line(const char* prefix, BSTR text)
{
    std::string s = Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(text), U'?');
    // Progress lines end with CR to overwrite themselves on a console.
    for (char& c : s)
        if (c == '\r') c = '\n';
    // A text that already ends in a line feed gets no second one; "a" and an empty text both gain
    // one.
    std::cout << prefix << s << (s.empty() || s.back() != '\n' ? "\n" : "") << std::flush;
    return S_OK;
}

} // namespace

HRESULT PrintingMirelCall::Error(INT level, BSTR text)
{
    return Line(level == 0 ? "error: " : "warning: ", text);
}

HRESULT PrintingMirelCall::Print(BSTR text)
{
    return Line("", text);
}

HRESULT PrintingMirelCall::Status(BSTR text)
{
    return Line("status: ", text);
}

int CallServerMethod(const char* moduleVariable, const char* defaultModule, REFCLSID clsid, const std::string& method,
                     const std::string& text)
{
    const char* path = std::getenv(moduleVariable);
    // A variable that is set but empty counts as unset.
    void* module = ::dlopen(path && *path ? path : defaultModule, RTLD_NOW);
    if (!module) {
        std::cerr << ::dlerror() << "\n";
        return 2;
    }
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(::dlsym(module, "DllGetClassObject"));
    Discaro::Com::Ptr<IClassFactory> factory;
    if (!get || FAILED(get(clsid, IID_IClassFactory, factory.OutVoid()))) return 2;
    Discaro::Com::Ptr<IDispatch> object;
    if (FAILED(factory->CreateInstance(nullptr, IID_IDispatch, object.OutVoid()))) return 2;
    std::u16string name = Discaro::Text::Utf8ToUtf16(method);
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) {
        std::cerr << "no method " << method << "\n";
        return 2;
    }
    // This callback counts no references, so clearing the VARIANT that holds it cannot destroy it.
    PrintingMirelCall call;
    VARIANT args[3];
    args[0] = Discaro::Com::MakeBstr(Discaro::Text::Utf8ToUtf16(text));
    args[1] = Discaro::Com::MakeI4(0);
    args[2] = Discaro::Com::MakeUnknown(&call);
    DISPPARAMS params{args, nullptr, 3, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    HRESULT hr = object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &exception, nullptr);
    // The method's own failure code travels in the EXCEPINFO, whose three strings are the caller's
    // to free.
    if (hr == DISP_E_EXCEPTION) hr = exception.scode;
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    for (VARIANT& v : args) VariantClear(&v);
    VariantClear(&result);
    object.Reset();
    factory.Reset();
    // A success code other than S_OK still exits with 0: 00000001 gives 0, 80004005 gives 1.
    std::printf("result %08x\n", static_cast<unsigned>(hr));
    return hr < 0 ? 1 : 0;
}
