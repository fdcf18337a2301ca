#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "Events/WinEvent.h"
#include "Com/Object.h"
#include "LOrvelleAsyncProperty.h"
#include "OrvelleInternal.h"
#include "Utility/LFileWriter.h"
#include "Utility/LFrame.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

std::atomic<bool> g_mpeg1Allowed{false};
std::atomic<bool> g_mpeg2Allowed{true};

constexpr std::uint32_t kDefaultThreshold = 20;
constexpr std::uint32_t kShortestScene = 1000;
constexpr std::uint32_t kCopyBlock = 1048576;

// The MPEG file obtained for each capsule number; an entry keeps a copied
// work file alive. Locked: a manager may be destroyed on another thread.
struct GrabbedFiles {
    std::mutex lock;
    std::map<std::uint32_t, LFile> files;
};

GrabbedFiles& grabbed()
{
    static GrabbedFiles* g = new GrabbedFiles;
    return *g;
}

void remember(std::uint32_t number, const LFile& file)
{
    GrabbedFiles& g = grabbed();
    std::lock_guard<std::mutex> hold(g.lock);
    g.files[number] = file;
}

std::uint64_t le64(const unsigned char* p)
{
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Writes one block at a time on a thread of its own; the thread ends with
// the object, also when an exception leaves the copy.
class BlockWriter {
public:
    explicit BlockWriter(LFileWriter& writer) : m_writer(writer), m_thread([this] { run(); }) { }
    ~BlockWriter() { Stop(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    void Start(const unsigned char* data, std::uint32_t size)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_data = data;
        m_size = size;
        m_busy = true;
        m_changed.notify_all();
    }
    // Waits for the block being written; its size (0: none was).
    std::uint32_t Wait()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return !m_busy; });
        const std::uint32_t done = m_size;
        m_size = 0;
        return done;
    }
    bool Failed()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_failed;
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_stop = true;
            m_changed.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_changed.wait(hold, [&] { return m_busy || m_stop; });
            if (!m_busy) return;
            const unsigned char* data = m_data;
            const std::uint32_t size = m_size;
            hold.unlock();
            const bool ok = m_writer.Write(data, size);
            hold.lock();
            if (!ok) m_failed = true;
            m_busy = false;
            m_changed.notify_all();
        }
    }

    LFileWriter& m_writer;
    std::mutex m_lock;
    std::condition_variable m_changed;
    const unsigned char* m_data = nullptr;
    std::uint32_t m_size = 0;
    bool m_busy = false;
    bool m_stop = false;
    bool m_failed = false;
    std::thread m_thread;
};

} // namespace

bool IsMpeg1Allowed() { return g_mpeg1Allowed.load(); }
bool IsMpeg2Allowed() { return g_mpeg2Allowed.load(); }
void SetMpeg1Allowed(bool allowed) { g_mpeg1Allowed.store(allowed); }
void SetMpeg2Allowed(bool allowed) { g_mpeg2Allowed.store(allowed); }

// ---- Bilingual share ----------------------------------------------------------

void BilingualShare::Feed(std::uint32_t position, int mode)
{
    if (mode == m_previousMode) return;
    if (m_previousPosition < position) {
        if (m_previousMode == 2) m_total += position - m_previousPosition;
        m_previousPosition = position;
    }
    m_previousMode = mode;
}

bool BilingualShare::IsBilingual(std::uint32_t end, std::uint32_t threshold)
{
    if (m_previousMode == 2 && end > m_previousPosition) m_total += end - m_previousPosition;
    m_previousMode = -1;
    if (end == 0) return false;
    const std::uint32_t share = static_cast<std::uint32_t>(std::uint64_t(m_total) * 100 / end);
    return share >= threshold;
}

std::uint32_t ReadBilingualThreshold()
{
    std::uint32_t threshold = kDefaultThreshold;
    try {
        LRegistry settings(LString(u"Tervane\\Discaro\\1.3\\Orvelle"));
        std::uint32_t value = 0;
        if (settings.Load(LString(u"\\BilingualThreshold"), value)) threshold = value;
    } catch (const SystemApiErrorException&) {
        // No settings to be had: the default stands.
    }
    return threshold;
}

// ---- Informer --------------------------------------------------------------------

namespace {
std::atomic<MediaObjectHolder::Factory> g_factory{nullptr};
} // namespace

MediaObjectHolder::MediaObjectHolder(const MediaObjectHolder& other)
    : m_object(other.m_object), m_capsule(other.m_capsule)
{
    if (m_object) m_object->AddRef();
}

MediaObjectHolder::~MediaObjectHolder()
{
    if (m_object) m_object->Release();
}

void MediaObjectHolder::SetFactoryForTesting(Factory factory) { g_factory.store(factory); }

bool MediaObjectHolder::Open(unsigned long capsuleNo)
{
    const Factory factory = g_factory.load();
    Discaro::Com::Ptr<IQltMediaObject> object;
    if ((factory ? factory : &QltCreateOrvelleObject)(capsuleNo, object.Out()) != 0 || !object) return false;
    auto* capsule = dynamic_cast<IQltOrvelleMediaObject*>(object.Get());
    if (!capsule) return false;
    if (m_object) m_object->Release();
    m_object = object.Detach();
    m_capsule = capsule;
    return true;
}

std::uint32_t MediaObjectHolder::FramesToMs(std::uint32_t frames) const
{
    return LSegmentFrameConverter::FrameToSegment(frames, m_capsule->IsPal() ? LFrame::PAL_FRAME : LFrame::NTSC_FRAME);
}

OrvelleInformer::AudioModeInformer::AudioModeInformer(const MediaObjectHolder& holder, HANDLE cancel)
    : m_holder(holder), m_done(CreateEventW(nullptr, TRUE, TRUE, nullptr)), m_cancel(cancel)
{
}

OrvelleInformer::AudioModeInformer::~AudioModeInformer()
{
    m_holder.Object().StopAudioModeAnalysis();
    wait();
    if (m_done) CloseHandle(m_done);
}

// The library's notice, or the request's cancellation: a capsule manager's
// CancelAll and Release never wait on an analysis that does not report.
bool OrvelleInformer::AudioModeInformer::wait()
{
    if (!m_done) return false;
    if (!m_cancel) return WaitForSingleObject(m_done, INFINITE) == WAIT_OBJECT_0;
    const HANDLE both[] = {m_done, m_cancel};
    return WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0;
}

const QltAudioModeList* OrvelleInformer::AudioModeInformer::Acquire(std::uint32_t first, std::uint32_t last)
{
    if (!m_failed.load() && m_done) {
        ResetEvent(m_done);
        m_holder.Object().StartAudioModeAnalysis(first, last, this, 0);
        if (!wait()) return nullptr;
    }
    return m_holder.Object().GetAudioModeList();
}

void OrvelleInformer::AudioModeInformer::OnAnalysis(std::uint32_t kind, std::uint32_t value)
{
    if (kind != 3) return;
    m_failed.store(value == 0);
    SetEvent(m_done);
}

void OrvelleInformer::AudioModeInformer::OnStop(std::uint32_t) { SetEvent(m_done); }

bool OrvelleInformer::Analyse(OrvelleReader& reader, HANDLE cancel)
{
    MediaObjectHolder holder;
    if (holder.Open(reader.GetCapsuleNo()))
        AnalyseMediaObject(holder, cancel);
    else
        AnalyseIndexFile(reader);
    return true;
}

void OrvelleInformer::AnalyseMediaObject(const MediaObjectHolder& holder, HANDLE cancel)
{
    const std::uint32_t frames = holder.Object().GetNumberOfFrames();
    m_duration = holder.FramesToMs(frames);
    if (frames == 0) return;
    const std::uint32_t last = frames - 1;
    {
        AudioModeInformer informer(holder, cancel);
        const QltAudioModeList* modes = informer.Acquire(0, last);
        if (modes && !modes->entries.empty()) {
            BilingualShare share;
            for (const QltAudioModeEntry* entry : modes->entries)
                if (entry) share.Feed(entry->frame, static_cast<int>(entry->mode));
            m_bilingual = share.IsBilingual(frames, ReadBilingualThreshold());
        }
    }
    IQltSceneChangeDetector* detector = holder.Object().GetSceneChangeDetector();
    if (!detector) return;
    const QltSceneChangeList* changes = detector->Detect(0, last);
    if (!changes) return;
    for (const QltSceneChangeEntry* entry : changes->entries) {
        if (!entry) continue;
        m_scenes.push_back({holder.FramesToMs(entry->frame), LString(entry->title ? entry->title : u"")});
    }
}

void OrvelleInformer::AnalyseIndexFile(OrvelleReader& reader)
{
    m_duration = static_cast<std::uint32_t>(reader.GetDuration());
    reader.SeekIndex(0, 0, 0);
    _SsxHeader header{};
    if (reader.ReadIndex(header.bytes, _SsxHeader::SIZE) != _SsxHeader::SIZE || !header.HasSignature()) return;
    const std::uint32_t rate = header.GetRate();
    if (rate == 0) return;
    std::unique_ptr<unsigned char[]> record(new (std::nothrow) unsigned char[_SsxHeader::RECORD_SIZE]);
    if (!record) return;
    BilingualShare share;
    for (std::uint32_t count = header.GetRecordCount(); count > 0; --count) {
        if (reader.ReadIndex(record.get(), _SsxHeader::RECORD_SIZE) != _SsxHeader::RECORD_SIZE) break;
        const std::uint64_t position = le64(record.get() + 8);
        // Unsigned 64-bit arithmetic, kept as 32 bits as the index means it.
        share.Feed(static_cast<std::uint32_t>(position * 8000 / rate), record[6]);
    }
    const std::uint32_t end = static_cast<std::uint32_t>(reader.GetDuration());
    m_bilingual = end != 0 && share.IsBilingual(end, ReadBilingualThreshold());
}

// ---- Observable -----------------------------------------------------------------

void OrvelleObservable::notify(ILOrvelle& capsule, int status, unsigned long value)
{
    LOrvelleAsyncProperty property(capsule, static_cast<LOrvelleAsyncProperty::STATUS_CODE>(status), value);
    m_lock.lock();
    setChanged();
    notifyObservers(&property);
    m_lock.unlock();
}

void OrvelleObservable::NotifyStarted(ILOrvelle& c) { notify(c, LOrvelleAsyncProperty::STATUS_STARTED, 0); }
void OrvelleObservable::NotifyProgress(ILOrvelle& c, unsigned long percent)
{
    notify(c, LOrvelleAsyncProperty::STATUS_PROGRESS, percent);
}
void OrvelleObservable::NotifyCompleted(ILOrvelle& c)
{
    notify(c, LOrvelleAsyncProperty::STATUS_COMPLETED, LOrvelleAsyncProperty::VCR_ERROR_SUCCESS);
}
void OrvelleObservable::NotifyError(ILOrvelle& c, unsigned long code)
{
    notify(c, LOrvelleAsyncProperty::STATUS_ERROR, code);
}

void OrvelleObservable::AddObserver(SKObserver* observer)
{
    if (!observer) throw NullPointerException("OrvelleObservable::AddObserver");
    m_lock.lock();
    addObserver(observer);
    m_lock.unlock();
}

void OrvelleObservable::RemoveObserver(SKObserver* observer)
{
    if (!observer) throw NullPointerException("OrvelleObservable::RemoveObserver");
    m_lock.lock();
    deleteObserver(observer);
    m_lock.unlock();
}

// ---- Scenes ----------------------------------------------------------------------

void BuildScenes(Orvelle& capsule, const LString& title, const std::list<SceneEntry>& changes, std::uint32_t duration)
{
    LString name = title;
    std::uint32_t start = 0;
    Scene* last = nullptr;
    for (const SceneEntry& change : changes) {
        if (change.start >= duration) break;
        if (change.start < start + kShortestScene) {
            capsule.AddMergedScene();
            continue;
        }
        last = capsule.AddScene(name, start, change.start);
        start = change.start;
        name = change.title;
    }
    if (duration < start + kShortestScene) {
        if (last) last->SetEnd(duration);
        capsule.AddMergedScene();
    } else {
        capsule.AddScene(name, start, duration);
    }
}

// ---- Grabber ----------------------------------------------------------------------

Orvelle* AcquireOrvelle(OrvelleReader& reader, OrvelleObservable& observable, HANDLE cancel)
{
    const unsigned long number = reader.GetCapsuleNo();
    if (Orvelle* live = FindAndAddRefOrvelle(number)) {
        observable.NotifyProgress(*live, 100);
        observable.NotifyCompleted(*live);
        return live;
    }
    Discaro::Com::Ptr<Orvelle> capsule(new (std::nothrow) Orvelle(number));
    if (!capsule) return nullptr;
    try {
        OrvelleGrabber::Grab(reader, *capsule.Get(), observable, cancel);
    } catch (OrvelleComError& e) {
        // The store failed in the middle of the request: its one final
        // notification, about the capsule it was for.
        observable.NotifyError(*capsule.Get(), static_cast<std::uint32_t>(e.Code()));
        e.MarkReported();
        throw;
    }
    if (!capsule->IsComplete()) return nullptr;
    return capsule.Detach();
}

void ClearGrabbedFiles()
{
    std::map<std::uint32_t, LFile> files;
    {
        GrabbedFiles& g = grabbed();
        std::lock_guard<std::mutex> hold(g.lock);
        files.swap(g.files);
    }
    // The work files that nobody else holds go here, outside the lock.
}

OrvelleGrabber::OrvelleGrabber(Orvelle& capsule, OrvelleObservable& observable, HANDLE cancel)
    : m_capsule(capsule), m_observable(observable), m_cancel(cancel)
{
    m_capsule.AddRef();
}

OrvelleGrabber::~OrvelleGrabber() { m_capsule.Release(); }

void OrvelleGrabber::Grab(OrvelleReader& reader, Orvelle& capsule, OrvelleObservable& observable, HANDLE cancel)
{
    OrvelleGrabber grabber(capsule, observable, cancel);
    grabber.Run(reader);
}

void OrvelleGrabber::Run(OrvelleReader& reader)
{
    const LString title = reader.GetTitle();
    if (!title.IsEmpty()) m_capsule.SetCapsuleName(title);
    struct Refusal {
        bool (OrvelleReader::*test)();
        unsigned long code;
    };
    static const Refusal kRefusals[] = {
        {&OrvelleReader::IsIllegalState, LOrvelleAsyncProperty::VCR_ERROR_ILLEGAL_STATE},
        {&OrvelleReader::IsNotMovie, LOrvelleAsyncProperty::VCR_ERROR_NO_MOVIE},
        {&OrvelleReader::IsRecording, LOrvelleAsyncProperty::VCR_ERROR_RECORDING},
        {&OrvelleReader::IsRestricted, LOrvelleAsyncProperty::VCR_ERROR_RESTRICTED},
    };
    for (const Refusal& r : kRefusals) {
        if ((reader.*r.test)()) {
            m_observable.NotifyError(m_capsule, r.code);
            return;
        }
    }
    bool allowed = false;
    unsigned long denial = LOrvelleAsyncProperty::VCR_ERROR_UNSUPPORTED;
    if (reader.IsMpeg1()) {
        allowed = Varnis::IsMpeg1Allowed();
        denial = LOrvelleAsyncProperty::VCR_ERROR_DENIED_MPEG1;
    } else if (reader.IsMpeg2()) {
        allowed = Varnis::IsMpeg2Allowed();
        denial = LOrvelleAsyncProperty::VCR_ERROR_DENIED_MPEG2;
    }
    if (!allowed) {
        m_observable.NotifyError(m_capsule, denial);
        return;
    }
    if (Import(reader)) {
        m_capsule.SetComplete();
        m_observable.NotifyCompleted(m_capsule);
    }
}

bool OrvelleGrabber::IsCancelled() { return WaitForSingleObject(m_cancel, 0) == WAIT_OBJECT_0; }

bool OrvelleGrabber::cancelCheck()
{
    if (!IsCancelled()) return true;
    m_observable.NotifyError(m_capsule, LOrvelleAsyncProperty::VCR_ERROR_ABORTED);
    return false;
}

bool OrvelleGrabber::Import(OrvelleReader& reader)
{
    m_observable.NotifyStarted(m_capsule);
    if (!cancelCheck()) return false;
    OrvelleInformer informer;
    informer.Analyse(reader, m_cancel);
    if (!cancelCheck()) return false;
    reader.SeekIndex(0, 0, 0);
    _SsxHeader& header = informer.GetHeader();
    if (reader.ReadIndex(header.bytes, _SsxHeader::SIZE) != _SsxHeader::SIZE || !header.HasSignature()) {
        m_observable.NotifyError(m_capsule, LOrvelleAsyncProperty::VCR_ERROR_UNSUPPORTED);
        return false;
    }
    const std::uint32_t duration = informer.GetDuration();
    if (!cancelCheck()) return false;
    LFile file;
    if (!ResolveFile(reader, file)) return false;
    if (!cancelCheck()) return false;
    m_capsule.SetFile(file);
    m_capsule.SetBilingual(informer.IsBilingual());
    m_capsule.SetYARROW(LIndexFileHeaderHelper::IsYARROW(header));
    m_capsule.SetRecordingDate(reader.GetRecordingDate());
    if (!cancelCheck()) return false;
    BuildScenes(m_capsule, reader.GetTitle(), informer.GetSceneChanges(), duration);
    return cancelCheck();
}

bool OrvelleGrabber::FindGrabbedFile(unsigned long number, LFile& file)
{
    GrabbedFiles& g = grabbed();
    std::lock_guard<std::mutex> hold(g.lock);
    auto it = g.files.find(static_cast<std::uint32_t>(number));
    if (it == g.files.end()) return false;
    file = it->second;
    return true;
}

bool OrvelleGrabber::ResolveFile(OrvelleReader& reader, LFile& file)
{
    const unsigned long number = reader.GetCapsuleNo();
    if (FindGrabbedFile(number, file) || reader.GetLocalFile(file)) {
        remember(static_cast<std::uint32_t>(number), file);
        m_observable.NotifyProgress(m_capsule, 100);
        return true;
    }
    return CopyToWorkFile(reader, file);
}

bool OrvelleGrabber::CopyToWorkFile(OrvelleReader& reader, LFile& file)
{
    const std::uint64_t size = reader.GetSize();
    LString name;
    const LString folder = LUnique::GetInstance()->GetWorkFolder().GetPath();
    if (!LTemporaryNameCreator::CreateTempFileName(folder, u"Q2R", u"mpg", name)) {
        m_observable.NotifyError(m_capsule, LOrvelleAsyncProperty::VCR_ERROR_CANNOT_MAKE);
        return false;
    }
    file = LFile(name);
    file.SetFileRemovedAfterDestroy(true);
    LFileWriter writer;
    if (!writer.Open(file)) {
        m_observable.NotifyError(m_capsule, LOrvelleAsyncProperty::VCR_ERROR_CANNOT_MAKE);
        return false;
    }
    if (!writer.SetSize(static_cast<std::int64_t>(size))) {
        m_observable.NotifyError(m_capsule, LOrvelleAsyncProperty::VCR_ERROR_DISK_FULL);
        return false;
    }
    std::unique_ptr<unsigned char[]> buffers(new (std::nothrow) unsigned char[2 * std::size_t(kCopyBlock)]);
    if (!buffers) {
        m_observable.NotifyError(m_capsule, LOrvelleAsyncProperty::VCR_ERROR_CANNOT_MAKE);
        return false;
    }
    // One block is written while the next one is read: the store and the
    // disk work at once. Progress counts written bytes.
    BlockWriter background(writer);
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    std::uint64_t lastPercent = ~std::uint64_t(0);
    unsigned char* next = buffers.get();
    for (;;) {
        if (!cancelCheck()) return false;
        const unsigned long bytes = reader.ReadStream(next, kCopyBlock);
        const std::uint32_t done = background.Wait();
        if (background.Failed()) {
            m_observable.NotifyError(m_capsule, LOrvelleAsyncProperty::VCR_ERROR_WRITE_FAULT);
            return false;
        }
        if (done) {
            written += done;
            const std::uint64_t percent = written * 100 / size;
            if (percent != lastPercent) {
                lastPercent = percent;
                m_observable.NotifyProgress(m_capsule, static_cast<unsigned long>(percent));
            }
        }
        if (bytes == 0) break;
        // A stream that outgrows the size it gave is as damaged as one
        // that ends before it.
        if (size - read < bytes) {
            m_observable.NotifyError(m_capsule, LOrvelleAsyncProperty::VCR_ERROR_INVALID_DATA);
            return false;
        }
        read += bytes;
        background.Start(next, static_cast<std::uint32_t>(bytes));
        next = next == buffers.get() ? buffers.get() + kCopyBlock : buffers.get();
    }
    background.Stop();
    // An empty capsule, or a stream that ended before its size, is no
    // recording to hand out.
    if (size == 0 || written != size) {
        m_observable.NotifyError(m_capsule, LOrvelleAsyncProperty::VCR_ERROR_INVALID_DATA);
        return false;
    }
    writer.Close();
    remember(static_cast<std::uint32_t>(reader.GetCapsuleNo()), file);
    return true;
}

} // namespace Varnis
