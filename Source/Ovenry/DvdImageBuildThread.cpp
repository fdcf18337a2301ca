#include "DvdImageBuildThread.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "DvdXmlVerifyer.h"
#include "Base/ImageFolder.h"
#include "Orbisant/PreviewImageMuxer.h"
#include "OutsideObjects.h"
#include "OvenryTesting.h"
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

std::atomic<int> g_busyWaitMs{0};
std::atomic<int> g_firstPauseMs{0};

bool IsEmptyFolder(const std::string& folder)
{
    std::error_code error;
    return std::filesystem::is_directory(folder, error) && std::filesystem::is_empty(folder, error) && !error;
}

} // namespace

void OvenryTesting::SetBusyServerWait(int totalMs, int firstPauseMs)
{
    g_busyWaitMs = totalMs > 0 ? totalMs : 0;
    g_firstPauseMs = firstPauseMs > 0 ? firstPauseMs : 0;
}

int LockOutputFolder(const LFolder& output, const char* where)
{
    const std::string folder = Bytes(output.GetPath());
    // Made by whichever build comes first; the lock decides which one
    // builds, the other is refused before it writes anything.
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be made or opened fails the build's copy.
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    ::close(fd);
    throw IllegalStateException(std::string(where) + ": another build is writing into the folder " + folder);
}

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
    ReleaseFolder();
    if (m_callbackStream != nullptr) m_callbackStream->Release();
    delete m_ifoml;
    delete m_dvdmlCopy;
}

void DvdImageBuildThreadBase::HoldFolderLock(int fd)
{
    ReleaseFolder();
    m_folderLock = fd;
}

void DvdImageBuildThreadBase::ReleaseFolder()
{
    if (m_folderLock >= 0) ::close(m_folderLock);
    m_folderLock = -1;
}

void DvdImageBuildThreadBase::run()
{
    if (FAILED(CoInitialize(nullptr))) {
        KeepDvdmlCopy();
        ReleaseFolder();
        m_converter->Finish(6);
        return;
    }
    Discaro::Com::Ptr<IMirelCall> callback;
    IStream* stream = m_callbackStream;
    m_callbackStream = nullptr;
    LARGE_INTEGER start{};
    if (stream != nullptr) stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (stream == nullptr || FAILED(CoGetInterfaceAndReleaseStream(stream, IID_IMirelCall, callback.OutVoid())) ||
        !callback) {
        CoUninitialize();
        KeepDvdmlCopy();
        ReleaseFolder();
        m_converter->Finish(6);
        return;
    }
    const LString output = StripTrailingBackslash(m_dvdmlCopy->GetFolderPath());

    // Which stage an escaping exception ends: the check (3), the derivation
    // (4) or the specific build (2).
    int code = 3;
    bool checked = false;
    try {
        Begin();
        checked = CheckStreams(callback.Get(), LFolder(output), m_workFiles);
        if (checked) {
            code = 4;
            try {
                DvdXmlVerifyer verifier(LFolder(output), *m_dvdmlCopy);
                m_ifoml = verifier.MakeIfoml(m_workFiles);
            } catch (const NullPointerException&) {
                SayToCaller(callback.Get(), u"The DVDML verifier is not registered.");
                throw;
            }
            if (m_ifoml != nullptr) {
                code = 2; // what an exception out of the build leaves
                code = Build(LFolder(output), callback.Get());
            }
        }
    } catch (...) {
        // code already names the stage that failed.
    }
    End();
    // The caller's callback goes before the end is sent.
    callback.Reset();
    // Once the end is sent the caller may start the next build into the same
    // folder: nothing of this one may be deleted after it. Only a failed
    // check's verdict outlives the end, for the observers to read.
    if (!checked) {
        try {
            Cleanup(output, kVerdictName);
        } catch (...) { }
        ReleaseCopies();
        ReleaseFolder();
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
    ReleaseFolder();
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
    // Removing a tree never follows a symbolic link out of it. A disc left
    // in the work folder (its server was killed) never took the image
    // folder's place.
    std::error_code error;
    std::filesystem::remove_all(folder + "/VMG", error);
    std::filesystem::remove_all(folder + "/" + Discaro::kImageWorkFolderName, error);
    ReleaseCopies();
}

WriteImageBuildThread::WriteImageBuildThread(const LFile& dvdmlCopy, IStream* callbackStream,
                                             std::shared_ptr<BuildEventConverter> converter,
                                             std::set<std::string> existing, std::shared_ptr<std::atomic<bool>> aborted,
                                             std::unique_ptr<BuildServerStart> serverStart)
    : DvdImageBuildThreadBase(dvdmlCopy, callbackStream, converter, std::move(existing)),
      m_aborted(std::move(aborted)), m_serverStart(std::move(serverStart))
{
    converter->SetFinalBuild(true);
}

void WriteImageBuildThread::Begin()
{
    if (m_serverStart) return;
    try {
        m_serverStart = std::make_unique<BuildServerStart>();
    } catch (const std::bad_alloc&) {
        // The server is then started when the build calls it.
    }
}

void WriteImageBuildThread::End()
{
    m_serverStart.reset();
}

int WriteImageBuildThread::Build(const LFolder& output, IMirelCall* callback)
{
    if (!m_serverStart) m_serverStart = std::make_unique<BuildServerStart>();
    Discaro::Com::Ptr<Ovenry::IDVDBuild> server;
    switch (m_serverStart->Take(server)) {
    case BuildServerStart::Outcome::NotRegistered:
        SayToCaller(callback, u"The DVD build server is not registered.");
        return 2;
    case BuildServerStart::Outcome::NotStarted:
        SayToCaller(callback, u"The DVD build server could not be started.");
        return 2;
    case BuildServerStart::Outcome::Ready:
        break;
    }
    const Discaro::Com::Bstr folder(std::u16string(output.GetPath().GetString()));
    const Discaro::Com::Bstr caption(u"");
    // The server builds one disc at a time and turns a second program's
    // build away while it is busy: this one waits its turn, asking again
    // after longer and longer pauses, as long as the user lets it.
    using Clock = std::chrono::steady_clock;
    const auto waitLimit = std::chrono::milliseconds(g_busyWaitMs.load() > 0 ? g_busyWaitMs.load() : 3 * 3600 * 1000);
    auto pause = std::chrono::milliseconds(g_firstPauseMs.load() > 0 ? g_firstPauseMs.load() : 250);
    const auto firstTry = Clock::now();
    HRESULT hr = server->advice(callback, folder.Get(), caption.Get());
    for (bool told = false; hr == RPC_E_CALL_REJECTED;) {
        if (!told) SayToCaller(callback, u"Another build is running; this build waits until it has ended.");
        told = true;
        const auto resume = Clock::now() + pause;
        while (Clock::now() < resume && !(m_aborted && m_aborted->load()))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (m_aborted && m_aborted->load()) return 5;
        if (Clock::now() - firstTry > waitLimit) {
            SayToCaller(callback,
                        u"Another build is still running; this build was not made. Build again when it has ended.");
            return 2;
        }
        pause = std::min<std::chrono::milliseconds>(pause * 2, std::chrono::seconds(8));
        hr = server->advice(callback, folder.Get(), caption.Get());
    }
    // Only the user's abort is code 5; a stage that raised the stop flag
    // after failing leaves a failed build.
    if (m_aborted && m_aborted->load()) return 5;
    if (hr == RPC_E_DISCONNECTED) SayToCaller(callback, u"The DVD build server ended during the build.");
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
