/*
 * Turns the DVDML document in a build's output folder into ifoml.xml by driving two outside COM
 * objects, one that checks streams and one that verifies and derives documents. The build thread
 * calls CheckStreams first and makes a DvdXmlVerifyer only when that succeeds. MakeIfoml and
 * MergeRomml then share one verifier object, and each loads a document and processes it before
 * fetching results. Failures come back as null or false, except that a verifier that cannot be
 * made throws from the constructor.
 */
#include "DvdXmlVerifyer.h"

#include <sys/stat.h>

#include <memory>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Utility/LRegistry.h"

namespace Varnis {

namespace {

using Discaro::Com::Ptr;

// Adds a separator only where one is missing, so "/out" and "/out/" both give "/out/ifoml.xml". An
// empty folder gives a path at the root.
std::u16string Join(const LString& folder, const char16_t* name)
{
    std::u16string path(folder.GetString());
    if (path.empty() || path.back() != u'/') path += u'/';
    return path + name;
}

// Follows symbolic links, and a directory of that name counts as absent.
bool Exists(const LString& path)
{
    const std::string bytes = Discaro::Text::Utf16ToUtf8(path.GetString(), U'\uFFFD');
    struct stat st { };
    return ::stat(bytes.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

constexpr DWORD kContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;

HRESULT Save(Ovenry::IXMLDOMDocument* document, const std::u16string& path)
{
    VARIANT destination;
    VariantInit(&destination);
    destination.vt = VT_BSTR;
    destination.bstrVal = Discaro::Com::AllocBstr(path);
    const HRESULT hr = document->save(destination);
    // Frees the string allocated above, whether or not the save succeeded.
    VariantClear(&destination);
    return hr;
}

HRESULT Load(Ovenry::IDvdmlVerifier* verifier, Ptr<Ovenry::IXMLDOMDocument>& document, const std::u16string& path,
             VARIANT_BOOL option)
{
    const Discaro::Com::Bstr bstr(path);
    // The call needs somewhere to put its flag, but only the HRESULT is passed on to the caller.
    VARIANT_BOOL flag = VARIANT_TRUE;
    return verifier->load(document.Out(), bstr.Get(), &flag, option);
}

} // namespace

LString GetTemplateFolder()
{
    try {
        LRegistry registry(LString(u"Tervane\\Discaro\\1.3\\Multiplexer"));
        LString folder;
        if (registry.Load(LString(u"Xml"), folder)) return folder;
    } catch (const std::exception&) {
        // No settings key: the suite's own folder.
    }
    return LString(Discaro::Text::Utf8ToUtf16(std::string(OVENRY_DATA_FOLDER) + "/Multiplexer/Xml"));
}

// Takes off one separator at most: "/out//" becomes "/out/", and "/" becomes empty.
LString StripTrailingBackslash(const LString& path)
{
    std::u16string text(path.GetString());
    if (!text.empty() && text.back() == u'/') text.pop_back();
    return LString(text);
}

LFile* FreshCopy(const LString& source, const LString& destination)
{
    // A missing template is not made empty in the template folder: that
    // would leave a file behind where the suite's data lives.
    if (!Exists(source)) return nullptr;
    try {
        LFile from(source);
        // Holds the copy so that it is freed if SetReadOnly throws.
        std::unique_ptr<LFile> copy(from.CopyOver(destination));
        if (!copy) return nullptr;
        copy->SetReadOnly(false);
        return copy.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

void SayToCaller(IMirelCall* callback, const std::u16string& text)
{
    if (callback == nullptr) return;
    const Discaro::Com::Bstr line(text);
    callback->Print(line.Get());
}

bool CheckStreams(IMirelCall* callback, const LFolder& output, LFileList& workFiles)
{
    LFile* schema = FreshCopy(LString(Join(GetTemplateFolder(), u"DVDVideoSchema.xml")),
                              LString(Join(output.GetPath(), u"DVDVideoSchema.xml")));
    if (schema == nullptr) {
        SayToCaller(callback,
                    u"The DVD-Video schema is missing from the template folder " +
                        std::u16string(GetTemplateFolder().GetString()));
        return false;
    }
    // Listed before the checker is made, so the clean-up also finds the schema when the check
    // fails. The list's files are deleted there, so the pointer is not deleted here.
    workFiles.AddFile(schema);

    Ptr<Ovenry::IEsChecker> checker;
    if (FAILED(
            CoCreateInstance(Ovenry::CLSID_EsChecker, nullptr, kContext, Ovenry::IID_IEsChecker, checker.OutVoid())) ||
        !checker) {
        SayToCaller(callback, u"The stream checker is not registered.");
        return false;
    }
    const Discaro::Com::Bstr folder(std::u16string(StripTrailingBackslash(output.GetPath()).GetString()));
    return SUCCEEDED(checker->check(callback, 0, folder.Get()));
}

DvdXmlVerifyer::DvdXmlVerifyer(const LFolder& output, const LFile& dvdml)
    : m_output(new LFolder(output)), m_dvdml(new LFile(dvdml))
{
    // The destructor does not run for a constructor that throws, so the failure branch deletes
    // both copies itself.
    if (FAILED(CoCreateInstance(Ovenry::CLSID_DvdmlVerifier, nullptr, kContext, Ovenry::IID_IDvdmlVerifier,
                                reinterpret_cast<void**>(&m_verifier))) ||
        m_verifier == nullptr) {
        m_verifier = nullptr;
        delete m_output;
        delete m_dvdml;
        throw NullPointerException("DvdXmlVerifyer::DvdXmlVerifyer");
    }
}

DvdXmlVerifyer::~DvdXmlVerifyer()
{
    if (m_verifier != nullptr) m_verifier->Release();
    delete m_output;
    delete m_dvdml;
}

// Each step depends on the one before, and the first failure ends the derivation with null. Errors
// in the report stop it before anything is saved.
LFile* DvdXmlVerifyer::MakeIfoml(LFileList& workFiles)
{
    Ptr<Ovenry::IXMLDOMDocument> source;
    if (FAILED(Load(m_verifier, source, m_dvdml->GetPathName().GetString(), VARIANT_FALSE))) return nullptr;
    VARIANT_BOOL flag = VARIANT_FALSE;
    if (FAILED(m_verifier->process(source.Get(), &flag))) return nullptr;
    Ptr<Ovenry::IXMLDOMDocument> report;
    if (FAILED(m_verifier->getDocument(Ovenry::kReportDocument, report.Out()))) return nullptr;
    // process was given this same flag, so it is cleared first; a value left from that call would
    // otherwise pass for an error in the report.
    flag = VARIANT_FALSE;
    m_verifier->hasErrors(report.Get(), &flag);
    if (flag == VARIANT_TRUE) return nullptr;
    Ptr<Ovenry::IXMLDOMDocument> ifoml;
    if (FAILED(m_verifier->getDocument(Ovenry::kIfomlDocument, ifoml.Out())) || !ifoml) return nullptr;
    const std::u16string path = Join(m_output->GetPath(), u"ifoml.xml");
    if (FAILED(Save(ifoml.Get(), path))) return nullptr;
    // The document is already on disk here, so an IFOML with errors gives null while ifoml.xml
    // stays in the folder.
    flag = VARIANT_FALSE;
    m_verifier->hasErrors(ifoml.Get(), &flag);
    if (flag != VARIANT_FALSE) return nullptr;
    std::unique_ptr<LFile> file(new LFile(LString(path)));
    if (!MergeRomml(*file, workFiles)) {
        // Flagged before the unique_ptr lets go, so an ifoml.xml without its ROMML part is removed
        // with the object.
        file->SetFileRemovedAfterDestroy(true);
        return nullptr;
    }
    return file.release();
}

// Only the schema goes on the list here; the returned romml.xml is still the caller's to list or
// delete. If that second copy fails, the schema is already listed for the clean-up.
LFile* DvdXmlVerifyer::CopyRommlFiles(LFileList& workFiles)
{
    const LString templates = GetTemplateFolder();
    LFile* schema = FreshCopy(LString(Join(templates, u"DVDROMSchema.xml")),
                              LString(Join(m_output->GetPath(), u"DVDROMSchema.xml")));
    if (schema == nullptr) return nullptr;
    workFiles.AddFile(schema);
    return FreshCopy(LString(Join(templates, u"romml.xml")), LString(Join(m_output->GetPath(), u"romml.xml")));
}

bool DvdXmlVerifyer::MergeRomml(const LFile& ifoml, LFileList& workFiles)
{
    LFile* romml = CopyRommlFiles(workFiles);
    if (romml == nullptr) return false;
    // The path is copied out before the list takes the file over, so the steps below do not depend
    // on that object.
    const std::u16string rommlPath(romml->GetPathName().GetString());
    workFiles.AddFile(romml);

    Ptr<Ovenry::IXMLDOMDocument> rommlDoc, rommlResult, ifomlDoc;
    VARIANT_BOOL flag = VARIANT_FALSE;
    // From here hr carries the first failure past the remaining steps to the single check at the
    // end.
    HRESULT hr = Load(m_verifier, rommlDoc, rommlPath, VARIANT_FALSE);
    if (SUCCEEDED(hr)) hr = m_verifier->process(rommlDoc.Get(), &flag);
    if (SUCCEEDED(hr)) hr = m_verifier->getDocument(Ovenry::kRommlDocument, rommlResult.Out());
    if (SUCCEEDED(hr)) {
        flag = VARIANT_FALSE;
        hr = m_verifier->hasErrors(rommlResult.Get(), &flag);
        // A call that succeeded but reported errors is turned into a failure, so a faulty ROMML
        // document is never merged.
        if (SUCCEEDED(hr) && flag == VARIANT_TRUE) hr = E_FAIL;
    }
    // Reads back the file MakeIfoml saved, so ifoml must already be on disk. This is the one load
    // that passes VARIANT_TRUE.
    if (SUCCEEDED(hr)) hr = Load(m_verifier, ifomlDoc, ifoml.GetPathName().GetString(), VARIANT_TRUE);
    if (SUCCEEDED(hr)) hr = m_verifier->merge(ifomlDoc.Get(), rommlResult.Get());
    if (FAILED(hr)) return false;
    // The merged document replaces the unmerged one under the same path, so the LFile that
    // MakeIfoml returns names the merged file.
    Save(ifomlDoc.Get(), ifoml.GetPathName().GetString());
    return true;
}

} // namespace Varnis
