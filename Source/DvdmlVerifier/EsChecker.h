#pragma once
// The elementary-stream checker: every stream a DVDML document names must
// exist and pass the prepacker's DVD analysis. The verdicts go to
// "#EsChecker.XML" in the folder and, for each refusal, through the
// callback, between "<ESChecker>Start..." and "<ESChecker>End".
#include <string>
#include <vector>

#include "Com/Object.h"
#include "DvdmlVerifier.h"

namespace DvdmlVerifier {

// One stream's verdict.
struct StreamVerdict {
    std::string element; // ID of the VU or AU that names it
    std::string source;
    std::string verdict; // "OK", "Missing", "Unknown", "Refused"
    std::string reason;
};

// The streams of the DVDML document at path, each once, in document order,
// with their verdicts. False when the document cannot be read; then reason
// tells why.
bool CheckDvdmlStreams(const std::string& dvdmlPath, std::vector<StreamVerdict>& verdicts, std::string& reason);

class EsChecker : public IEsChecker, public Discaro::Com::ObjectRoot {
public:
    EsChecker();
    ~EsChecker() override;
    HRESULT check(IUnknown* callback, LONG options, BSTR folder) override;

protected:
    void* GetInterface(REFIID iid) override;
};

} // namespace DvdmlVerifier
