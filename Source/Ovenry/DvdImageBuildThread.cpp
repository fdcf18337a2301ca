#include "DvdImageBuildThread.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "Assemblo/DVDBuildRemote.h"
#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "DvdXmlVerifyer.h"
#include "Orbisant/PreviewImageMuxer.h"
#include "OutsideObjects.h"
#include "Xml/XmlSupport.h"

namespace Varnis {

namespace {

std::string Bytes(const LString& path)
{
    return Discaro::Text::Utf16ToUtf8(path.GetString(), U'\uFFFD');
}

std::string Bytes(const std::u16string& path)
{
    return Discaro::Text::Utf16ToUtf8(path, U'\uFFFD');
}

constexpr const char16_t* kVerdictName = u"/#EsChecker.XML";

bool IsEmptyFolder(const std::string& folder)
{
    std::error_code error;
    return std::filesystem::is_directory(folder, error) && std::filesystem::is_empty(folder, error) && !error;
}

} // namespace

std::set<std::string> FileNamesIn(const LString& folder)
{
    std::set<std::string> names;
    DIR* dir = ::opendir(Bytes(folder).c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
    return names;
}

DvdImageBuildThreadBase::DvdImageBuildThreadBase(const LFile& dvdmlCopy, IStream* callbackStream,
                                                 std::shared_ptr<BuildEventConverter> converter,
                                                 std::set<std::string> existing)
    : SKThread(0), m_callbackStream(callbackStream), m_converter(std::move(converter)), m_existing(std::move(existing))
{
    try {
        m_dvdmlCopy = new LFile(dvdmlCopy);
    } catch (const std::exception&) {
        throw FileErrorException("DvdImageBuildThreadBase::DvdImageBuildThreadBase");
    }
    m_dvdmlCopy->SetFileRemovedAfterDestroy(true);
}

DvdImageBuildThreadBase::~DvdImageBuildThreadBase()
{
    if (m_callbackStream != nullptr) m_callbackStream->Release();
    delete m_ifoml;
    delete m_dvdmlCopy;
}

void DvdImageBuildThreadBase::run()
{
    if (FAILED(CoInitialize(nullptr))) {
        KeepDvdmlCopy();
        m_converter->Finish(6);
        return;
    }
    IMirelCall* callback = nullptr;
    IStream* stream = m_callbackStream;
    m_callbackStream = nullptr;
    LARGE_INTEGER start{};
    if (stream != nullptr) stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (stream == nullptr ||
        FAILED(CoGetInterfaceAndReleaseStream(stream, IID_IMirelCall, reinterpret_cast<void**>(&callback))) ||
        callback == nullptr) {
        CoUninitialize();
        KeepDvdmlCopy();
        m_converter->Finish(6);
        return;
    }
    const LString output = StripTrailingBackslash(m_dvdmlCopy->GetFolderPath());

    // Which stage an escaping exception ends: the check (3), the derivation
    // (4) or the specific build (2).
    int code = 3;
    bool checked = false;
    try {
        checked = CheckStreams(callback, LFolder(output), m_workFiles);
        if (checked) {
            code = 4;
            {
                DvdXmlVerifyer verifier(LFolder(output), *m_dvdmlCopy);
                m_ifoml = verifier.MakeIfoml(m_workFiles);
            }
            if (m_ifoml != nullptr) {
                code = 2; // what an exception out of the build leaves
                code = Build(LFolder(output), callback);
            }
        }
    } catch (...) {
        // code already names the stage that failed.
    }
    callback->Release();
    // Once the end is sent the caller may start the next build into the same
    // folder: nothing of this one may be deleted after it. Only a failed
    // check's verdict outlives the end, for the observers to read.
    if (!checked) {
        try {
            Cleanup(output, kVerdictName);
        } catch (...) { }
        ReleaseCopies();
        m_converter->Finish(3);
        try {
            RemoveVerdict(output);
        } catch (...) { }
        CoUninitialize();
        return;
    }
    // Only a failed specific build takes its products away; an IFOML that
    // saved but reported errors stays for a look.
    if (m_ifoml != nullptr && code != 0) DeleteMadeFiles(output);
    try {
        Cleanup(output);
    } catch (...) { }
    ReleaseCopies();
    m_converter->Finish(code);
    CoUninitialize();
}

void DvdImageBuildThreadBase::KeepDvdmlCopy()
{
    // An ending without clean-up leaves the copy in the folder for good.
    m_dvdmlCopy->SetFileRemovedAfterDestroy(false);
}

void DvdImageBuildThreadBase::ReleaseCopies()
{
    if (m_ifoml != nullptr) {
        m_ifoml->SetFileRemovedAfterDestroy(true);
        delete m_ifoml;
        m_ifoml = nullptr;
    }
    delete m_dvdmlCopy;
    m_dvdmlCopy = nullptr;
}

void DvdImageBuildThreadBase::RemoveVerdict(const LString& output)
{
    const std::string path = Bytes(std::u16string(output.GetString()) + kVerdictName);
    struct stat st { };
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

void DvdImageBuildThreadBase::DeleteMadeFiles(const LString& output)
{
    const std::string folder = Bytes(output);
    for (const std::string& entry : FileNamesIn(output)) {
        if (m_existing.count(entry) != 0) continue;
        const std::string path = folder + "/" + entry;
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            ::unlink(path.c_str());
        } else if (entry == "VIDEO_TS") {
            // The image folder this build made holds only its half-written
            // IFO and VOB files (never follows a link out of it).
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    }
}

void DvdImageBuildThreadBase::RemoveWorkFiles(const LString& output, const char16_t* spare)
{
    static const char16_t* const kNames[] = {
        u"/dvd.uda",      u"/dvd.udf",     u"/dvd.udi",          u"/udf.info",
        u"/ExtraDvd.Udi", u"/layers.info", u"/#DVDBuildXML.XML", u"/#Internal_Script.xsl",
        kVerdictName};
    const std::u16string folder(output.GetString());
    for (const char16_t* workName : kNames) {
        if (spare != nullptr && std::u16string_view(workName) == spare) continue;
        // A name that is not there is not made just to be deleted.
        struct stat st { };
        if (::lstat(Bytes(folder + workName).c_str(), &st) == 0) m_workFiles.AddFile(LFile(LString(folder + workName)));
    }
    while (m_workFiles.GetCount() != 0) {
        LFile* file = m_workFiles.PopFrontFile();
        if (file == nullptr) break;
        file->SetFileRemovedAfterDestroy(true);
        delete file;
    }
}

void DvdImageBuildThreadBase::Cleanup(const LString& output, const char16_t* spare)
{
    const std::string folder = Bytes(output);
    if (IsEmptyFolder(folder)) {
        ReleaseCopies();
        ::rmdir(folder.c_str());
        return;
    }
    RemoveWorkFiles(output, spare);
    // Removing a tree never follows a symbolic link out of it.
    std::error_code error;
    std::filesystem::remove_all(folder + "/VMG", error);
    ReleaseCopies();
}

WriteImageBuildThread::WriteImageBuildThread(const LFile& dvdmlCopy, IStream* callbackStream,
                                             std::shared_ptr<BuildEventConverter> converter,
                                             std::set<std::string> existing, std::shared_ptr<std::atomic<bool>> aborted)
    : DvdImageBuildThreadBase(dvdmlCopy, callbackStream, converter, std::move(existing)), m_aborted(std::move(aborted))
{
    converter->SetFinalBuild(true);
}

int WriteImageBuildThread::Build(const LFolder& output, IMirelCall* callback)
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(Ovenry::kDvdBuildProgId, &clsid))) return 2;
    // The server is a program of its own: its object and our callback cross
    // by proxy, whoever made this package's manager.
    DeclareDVDBuildRemote();
    Discaro::Com::Ptr<Ovenry::IDVDBuild> server;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                Ovenry::IID_IDVDBuild, server.OutVoid())) ||
        !server)
        return 2;
    const Discaro::Com::Bstr folder(std::u16string(output.GetPath().GetString()));
    const Discaro::Com::Bstr caption(u"");
    const HRESULT hr = server->advice(callback, folder.Get(), caption.Get());
    // Only the user's abort is code 5; a stage that raised the stop flag
    // after failing leaves a failed build.
    if (m_aborted && m_aborted->load()) return 5;
    VARIANT_BOOL stop = VARIANT_FALSE;
    callback->get_Stop(&stop);
    if (FAILED(hr) || stop != VARIANT_FALSE) return 2;
    return 0;
}

PreviewImageBuildThread::PreviewImageBuildThread(const LFile& dvdmlCopy, IStream* callbackStream,
                                                 std::shared_ptr<BuildEventConverter> converter,
                                                 std::set<std::string> existing)
    : DvdImageBuildThreadBase(dvdmlCopy, callbackStream, converter, std::move(existing))
{
    converter->SetFinalBuild(false);
}

int PreviewImageBuildThread::Build(const LFolder& output, IMirelCall*)
{
    Discaro::Xml::Initialize();
    Discaro::Xml::DocumentPtr document;
    const Discaro::Xml::ParseResult parsed = Discaro::Xml::ParseFile(Bytes(Ifoml()->GetPathName()), document);
    if (parsed == Discaro::Xml::ParseResult::NoMemory) return 6;
    // A document that does not parse fails the feed at its root check (2).
    if (document) {
        xmlNode* root = xmlDocGetRootElement(document.get());
        if (root != nullptr &&
            xmlSetProp(root, reinterpret_cast<const xmlChar*>("output_directory"),
                       reinterpret_cast<const xmlChar*>(Bytes(output.GetPath()).c_str())) == nullptr)
            return 6;
    }
    return MuxPreviewImage(document.get(), Converter());
}

int MuxPreviewImage(xmlDoc* ifoml, BuildEventConverter& converter)
{
    converter.SetStep(16);
    int result = 2;
    try {
        PreviewImageMuxer muxer;
        const HRESULT hr = muxer.Mux(ifoml);
        result = FAILED(hr) ? 2 : 0;
    } catch (...) {
        // The multiplexer could not be made: a failed multiplexing.
        result = 2;
    }
    converter.SetStep(17);
    return result;
}

} // namespace Varnis
