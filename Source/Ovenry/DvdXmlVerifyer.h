#pragma once
// Before a build: the stream check of the DVDML copy by the outside
// checker, and the IFOML derivation by the outside verifier, with the ROMML
// document merged in. The schema and ROMML copies they need come from the
// template folder and go on the work-file list, which the clean-up empties.
#include "MirelStager/MirelCall.h"
#include "OutsideObjects.h"
#include "OvenryApi.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"

namespace Varnis {

// The "Xml" value of the "Multiplexer" settings key, else the suite's own
// "Multiplexer/Xml" data folder.
OVENRY_API LString GetTemplateFolder();

// Copies source to destination, replacing an older destination. Null when
// the source does not exist or the copy fails (nothing is left behind).
OVENRY_API LFile* FreshCopy(const LString& source, const LString& destination);

// A line of the package's own through the build callback (null: none), so
// that what the caller reads of a failure says what stopped it.
void SayToCaller(IMirelCall* callback, const std::u16string& text);

// The schema copy, then the checker's call; false when either fails.
OVENRY_API bool CheckStreams(IMirelCall* callback, const LFolder& output, LFileList& workFiles);

class OVENRY_API DvdXmlVerifyer {
public:
    // Throws NullPointerException "DvdXmlVerifyer::DvdXmlVerifyer" when the
    // verifier cannot be made.
    DvdXmlVerifyer(const LFolder& output, const LFile& dvdml);
    ~DvdXmlVerifyer();
    DvdXmlVerifyer(const DvdXmlVerifyer&) = delete;
    DvdXmlVerifyer& operator=(const DvdXmlVerifyer&) = delete;

    // "ifoml.xml" in the output folder (caller owns it), or null.
    LFile* MakeIfoml(LFileList& workFiles);
    bool MergeRomml(const LFile& ifoml, LFileList& workFiles);
    LFile* CopyRommlFiles(LFileList& workFiles);

private:
    Ovenry::IDvdmlVerifier* m_verifier = nullptr;
    LFolder* m_output;
    LFile* m_dvdml;
};

// A path without its one trailing separator.
OVENRY_API LString StripTrailingBackslash(const LString& path);

} // namespace Varnis
