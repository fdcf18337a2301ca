#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <new>

#include "Com/Object.h"
#include "DvdBuildEvent.h"
#include "DvdImageBuildThread.h"
#include "DvdXmlVerifyer.h"
#include "ILDvdmlMuxManager.h"

namespace Varnis {

namespace {

bool IsSameFile(const LFile& a, const LFile& b)
{
    struct stat x { }, y { };
    return ::stat(Utf16ToUtf8(a.GetPathName().str()).c_str(), &x) == 0 &&
           ::stat(Utf16ToUtf8(b.GetPathName().str()).c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The observers and the converter outlive the manager while a build still
// runs: an observer may release the manager on the end notification.
struct ManagerCore {
    OvenryObservable observable;
    BuildEventConverter converter{observable};
};

class DvdmlMuxManager final : public ILDvdmlMuxManager {
public:
    DvdmlMuxManager() : m_core(std::make_shared<ManagerCore>()) { }

    void Release() override { delete this; }
    int BuildImage(const LFile& dvdml, const LFolder& output) override
    {
        return Start(dvdml, output, true, "DvdmlMuxManager::BuildImage");
    }
    int BuildPreview(const LFile& dvdml, const LFolder& output) override
    {
        return Start(dvdml, output, false, "DvdmlMuxManager::BuildPreview");
    }
    void AbortBuild() override
    {
        if (m_sink != nullptr) m_sink->Abort();
    }
    void StartBuildServer() override
    {
        std::lock_guard<std::mutex> hold(m_serverLock);
        if (m_serverStart) return;
        try {
            m_serverStart = std::make_unique<BuildServerStart>();
        } catch (const std::bad_alloc&) {
            // The build then starts the server itself.
        }
    }
    void DropBuildServer() override { TakeServerStart().reset(); }
    void AddObserver(SKObserver* observer) override { m_core->converter.AddObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_core->converter.RemoveObserver(observer); }

protected:
    ~DvdmlMuxManager() override
    {
        if (m_sink != nullptr) static_cast<IMirelCall*>(m_sink)->Release();
    }

private:
    int Start(const LFile& dvdml, const LFolder& output, bool final, const char* where);
    std::unique_ptr<BuildServerStart> TakeServerStart()
    {
        std::lock_guard<std::mutex> hold(m_serverLock);
        return std::move(m_serverStart);
    }
    LFile* CopyDvdml(const LFile& dvdml, const LFolder& output);

    std::shared_ptr<ManagerCore> m_core;
    IStream* m_callbackStream = nullptr;
    DvdBuildEvent* m_sink = nullptr;
    std::mutex m_serverLock;
    std::unique_ptr<BuildServerStart> m_serverStart; // under m_serverLock
};

LFile* DvdmlMuxManager::CopyDvdml(const LFile& dvdml, const LFolder& output)
{
    std::u16string path(output.GetPath().GetString());
    if (path.empty() || path.back() != u'/') path += u'/';
    path += u"DVDML.xml";
    LFile* copy = dvdml.CopyOver(LString(path));
    if (copy != nullptr && !IsSameFile(*copy, dvdml)) copy->SetReadOnly(false);
    return copy;
}

int DvdmlMuxManager::Start(const LFile& dvdml, const LFolder& output, bool final, const char* where)
{
    // A preview lets go of a server started for an image build.
    if (!final) DropBuildServer();
    DvdBuildEvent* sink = DvdBuildEvent::Create();
    if (sink == nullptr) throw SystemApiErrorException(where);
    const std::shared_ptr<BuildEventConverter> converter(m_core, &m_core->converter);
    sink->SetConverter(converter);
    if (m_sink != nullptr) static_cast<IMirelCall*>(m_sink)->Release();
    m_sink = sink;

    m_callbackStream = nullptr;
    if (FAILED(
            CoMarshalInterThreadInterfaceInStream(IID_IMirelCall, static_cast<IMirelCall*>(sink), &m_callbackStream))) {
        static_cast<IMirelCall*>(m_sink)->Release();
        m_sink = nullptr;
        throw SystemApiErrorException(where);
    }
    // Until a build thread takes it over.
    Discaro::Com::Ptr<IStream> stream(m_callbackStream);
    m_callbackStream = nullptr;

    // Two builds into one folder would overwrite each other's copies and
    // work files: the second is refused before it touches anything.
    const int folderLock = LockOutputFolder(output, where);
    // What stood in the folder before this build is the user's; a failed
    // build removes only what it made.
    std::set<std::string> existing = FileNamesIn(output.GetPath());
    LFile* copy = nullptr;
    try {
        copy = CopyDvdml(dvdml, output);
    } catch (...) {
        if (folderLock >= 0) ::close(folderLock);
        throw;
    }
    DvdImageBuildThreadBase* thread = nullptr;
    try {
        if (final)
            thread = new WriteImageBuildThread(*copy, stream.Get(), converter, std::move(existing), sink->AbortFlag(),
                                               TakeServerStart());
        else
            thread = new PreviewImageBuildThread(*copy, stream.Get(), converter, std::move(existing));
    } catch (const std::bad_alloc&) {
        if (folderLock >= 0) ::close(folderLock);
        delete copy;
        static_cast<IMirelCall*>(m_sink)->Release();
        m_sink = nullptr;
        throw OutOfMemoryException(where);
    } catch (...) {
        if (folderLock >= 0) ::close(folderLock);
        delete copy;
        throw;
    }
    stream.Detach();
    // The user's own document named as the copy stays after the build.
    if (IsSameFile(*copy, dvdml)) copy->SetFileRemovedAfterDestroy(false);
    delete copy;
    thread->HoldFolderLock(folderLock);
    thread->setJoinable(false);
    thread->start();
    return 0;
}

} // namespace

ILDvdmlMuxManager* CreateDvdmlMuxManager()
{
    return new (std::nothrow) DvdmlMuxManager();
}

} // namespace Varnis
