#pragma once
// What the command-line drivers of the build's component servers share: a
// callback that prints every text it receives on its own line of standard
// output, and one call of a server method by name, the way the disc-image
// build calls a step: (text, 0, callback).
#include <string>

#include "MirelCall.h"

class PrintingMirelCall : public QuietMirelCall {
public:
    HRESULT Error(INT level, BSTR text) override;
    HRESULT Print(BSTR text) override;
    HRESULT Status(BSTR text) override;
};

// Loads the server module (the one named by the environment variable
// moduleVariable, else defaultModule), makes the object of clsid, calls
// method with (text, 0, a PrintingMirelCall), prints "result XXXXXXXX" and
// returns the exit status: 1 when the result is negative, 2 when the module,
// object or method is not there, else 0.
int CallServerMethod(const char* moduleVariable, const char* defaultModule, REFCLSID clsid, const std::string& method,
                     const std::string& text);
