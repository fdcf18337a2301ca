#pragma once
// What the command-line drivers of the build's component servers share: a
// callback that prints every text it receives on its own line of standard
// output, and one call of a server method by name, the way the disc-image
// build calls a step: (text, 0, callback).
#include <string>

#include "MirelCall.h"

class PrintingMirelCall : public IMirelCall {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override;
    // Lives on the caller's stack: references are not counted.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Error(INT level, BSTR text) override;
    HRESULT Progress(INT) override { return S_OK; }
    HRESULT Print(BSTR text) override;
    HRESULT Save(BSTR) override { return S_OK; }
    HRESULT Createfile(BSTR, BSTR) override { return S_OK; }
    HRESULT set_Stop(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_Stop(VARIANT_BOOL* flag) override;
    HRESULT Status(BSTR text) override;
    HRESULT Clear() override { return S_OK; }
    HRESULT put_SaveFileName(BSTR) override { return S_OK; }
    HRESULT PlayAnimation(ULONG) override { return S_OK; }
    HRESULT StopAnimation() override { return S_OK; }
};

// Loads the server module (the one named by the environment variable
// moduleVariable, else defaultModule), makes the object of clsid, calls
// method with (text, 0, a PrintingMirelCall), prints "result XXXXXXXX" and
// returns the exit status: 1 when the result is negative, 2 when the module,
// object or method is not there, else 0.
int CallServerMethod(const char* moduleVariable, const char* defaultModule, REFCLSID clsid, const std::string& method,
                     const std::string& text);
