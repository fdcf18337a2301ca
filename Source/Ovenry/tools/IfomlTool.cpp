// discaro-ifoml: the DVDML check and IFOML derivation of a disc-image
// build, alone, for the tests and for a look at what the verifier derives.
//
//   discaro-ifoml [--preview] DVDML OUT
//       copies DVDML to OUT/DVDML.xml, has it checked and turned into
//       OUT/ifoml.xml (with the ROMML settings merged in); with --preview
//       also feeds a multiplexer object from it and writes the preview DVD
//       below OUT.
//
// The back end's lines go to standard output. Exit codes are the build's
// end codes: 3 the stream check failed (the checker's verdicts stay in
// OUT/#EsChecker.XML), 4 no IFOML (the verifier's report is saved as
// OUT/report.xml), 2 the preview failed; 1 for a usage or set-up error.
// The servers are registered in the settings store that the environment
// names, from the modules this build made.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "MirelStager/MirelCall.h"
#include "Orbisant/PreviewImageMuxer.h"
#include "Ovenry/DvdXmlVerifyer.h"
#include "Xml/XmlSupport.h"
#include "Base/ProgramUsage.h"

using namespace Varnis;

namespace {

// Prints every line of the back end.
class ConsoleCall : public QuietMirelCall {
public:
    HRESULT Error(INT level, BSTR text) override
    {
        std::printf("error %d: %s\n", level, Text(text).c_str());
        return S_OK;
    }
    HRESULT Print(BSTR text) override
    {
        std::printf("%s\n", Text(text).c_str());
        return S_OK;
    }

private:
    static std::string Text(BSTR b) { return Discaro::Text::Utf16ToUtf8(Discaro::Com::BstrView(b), U'\uFFFD'); }
};

bool RegisterModule(const char* path)
{
    void* module = ::dlopen(path, RTLD_NOW);
    if (module == nullptr) {
        std::fprintf(stderr, "discaro-ifoml: cannot load %s\n", path);
        return false;
    }
    auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
    return reg != nullptr && SUCCEEDED(reg());
}

LString Wide(const std::string& text)
{
    return LString(Discaro::Text::Utf8ToUtf16(text));
}

// The verifier's report of a document that gave no IFOML.
void SaveReport(const std::string& dvdml, const std::string& path)
{
    Discaro::Com::Ptr<Ovenry::IDvdmlVerifier> verifier;
    if (FAILED(CoCreateInstance(Ovenry::CLSID_DvdmlVerifier, nullptr, CLSCTX_INPROC_SERVER, Ovenry::IID_IDvdmlVerifier,
                                verifier.OutVoid())))
        return;
    Discaro::Com::Ptr<Ovenry::IXMLDOMDocument> source, report;
    const Discaro::Com::Bstr file(Discaro::Text::Utf8ToUtf16(dvdml));
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (FAILED(verifier->load(source.Out(), file.Get(), &flag, VARIANT_FALSE))) return;
    verifier->process(source.Get(), &flag);
    if (FAILED(verifier->getDocument(Ovenry::kReportDocument, report.Out())) || !report) return;
    VARIANT destination;
    VariantInit(&destination);
    destination.vt = VT_BSTR;
    destination.bstrVal = Discaro::Com::AllocBstr(Discaro::Text::Utf8ToUtf16(path));
    report->save(destination);
    VariantClear(&destination);
}

int Preview(const std::string& ifoml, const std::string& out)
{
    Discaro::Xml::Initialize();
    Discaro::Xml::DocumentPtr document;
    if (Discaro::Xml::ParseFile(ifoml, document) != Discaro::Xml::ParseResult::Ok) return 2;
    xmlSetProp(xmlDocGetRootElement(document.get()), reinterpret_cast<const xmlChar*>("output_directory"),
               reinterpret_cast<const xmlChar*>(out.c_str()));
    try {
        PreviewImageMuxer muxer;
        return FAILED(muxer.Mux(document.get())) ? 2 : 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "discaro-ifoml: %s\n", e.what());
        return 2;
    }
}

constexpr char kUsage[] = "usage: discaro-ifoml [--preview] DVDML OUT\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool preview = false;
    if (!args.empty() && args.front() == "--preview") {
        preview = true;
        args.erase(args.begin());
    }
    std::string dvdml;
    std::string out;
    if (args.size() != 2) return Usage();
    // The suite's file values hold absolute paths.
    for (std::string& arg : args) arg = std::filesystem::absolute(arg).lexically_normal().string();
    out = args.back();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error) {
        std::fprintf(stderr, "discaro-ifoml: %s: %s\n", out.c_str(), error.message().c_str());
        return 1;
    }
    dvdml = args[0];

    CoInitialize(nullptr);
    if (!RegisterModule(DISCARO_VERIFIER_MODULE) || !RegisterModule(DISCARO_MUXER_MODULE) ||
        !RegisterModule(DISCARO_PREPACK_MODULE))
        return 1;

    int code = 0;
    {
        std::unique_ptr<LFile> copy;
        try {
            copy.reset(LFile(Wide(dvdml)).CopyOver(Wide(out + "/DVDML.xml")));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "discaro-ifoml: %s\n", e.what());
            return 1;
        }
        LFileList workFiles;
        ConsoleCall callback;
        if (!CheckStreams(&callback, LFolder(Wide(out)), workFiles)) {
            code = 3;
        } else {
            std::unique_ptr<LFile> ifoml;
            try {
                DvdXmlVerifyer verifier(LFolder(Wide(out)), *copy);
                ifoml.reset(verifier.MakeIfoml(workFiles));
            } catch (const std::exception& e) {
                std::fprintf(stderr, "discaro-ifoml: %s\n", e.what());
            }
            if (!ifoml) {
                SaveReport(out + "/DVDML.xml", out + "/report.xml");
                code = 4;
            } else if (preview) {
                code = Preview(out + "/ifoml.xml", out);
            }
        }
        workFiles.SetFileRemovedAfterDestroy();
    }
    CoUninitialize();
    return code;
}
