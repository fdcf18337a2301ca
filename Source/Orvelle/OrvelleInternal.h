#pragma once
// The package's inner classes: the door to the capsule store, the analysis
// of a capsule's sound and scenes, one import, and the manager with its
// queue and worker.
#include <cstdint>
#include <deque>
#include <atomic>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>

#include "Base/WinTypes.h"
#include "ILOrvelleManager.h"
#include "LIndexFileHeaderHelper.h"
#include "OrvelleValues.h"
#include "QltMediaObject/IQltOrvelleObject.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKSync.h"
#include "Pfsrc/SKThread.h"

struct IVhCapsuleAccess;
struct IVhCapsuleCatalog;

namespace Varnis {

// A failing call of the capsule store: its HRESULT.
class OrvelleComError : public std::runtime_error {
public:
    explicit OrvelleComError(HRESULT hr);
    HRESULT Code() const { return m_hr; }
    // Whether the request it ended has had its error notification.
    bool Reported() const { return m_reported; }
    void MarkReported() { m_reported = true; }

private:
    HRESULT m_hr;
    bool m_reported = false;
};

// One capsule at a time through the store's two classes; used by the thread
// that made it only.
class OrvelleReader {
public:
    // Throws OrvelleComError when the capsule server cannot be had.
    OrvelleReader();
    virtual ~OrvelleReader();
    OrvelleReader(const OrvelleReader&) = delete;
    OrvelleReader& operator=(const OrvelleReader&) = delete;

    // An error code of LOrvelleAsyncProperty.
    unsigned long Open(unsigned long capsuleNo);
    void Close();
    unsigned long GetCapsuleNo() const { return m_number; }

    LString GetTitle();
    std::uint64_t GetSize();
    unsigned long ReadStream(void* buffer, unsigned long count);
    unsigned long ReadIndex(void* buffer, unsigned long count);
    // origin 1: relative to the index position; anything else: absolute.
    void SeekIndex(unsigned long low, long high, int origin);
    unsigned long GetDuration();
    unsigned long GetRecordingDate();
    bool IsMpeg1();
    bool IsMpeg2();
    bool IsRecording();
    bool IsNotMovie();
    bool IsRestricted();
    bool IsIllegalState();
    bool IsLocal();
    bool GetLocalFile(LFile& file);

private:
    IVhCapsuleAccess& access();
    bool flag(HRESULT (IVhCapsuleAccess::*ask)(ULONG, LONG*));
    unsigned long read(HRESULT (IVhCapsuleAccess::*method)(ULONG, BYTE*, ULONG*, LONG*), void* buffer,
                       unsigned long count, std::uint64_t& position);

    IVhCapsuleAccess* m_access = nullptr;
    IVhCapsuleCatalog* m_catalog = nullptr;
    ULONG m_handle = 0;
    ULONG m_number = 0;
    std::uint64_t m_streamPosition = 0;
    std::uint64_t m_indexPosition = 0;
};

// The share of bilingual time: entries of (position, mode) in order, then
// the end. Runs of one mode count once.
class BilingualShare {
public:
    void Feed(std::uint32_t position, int mode);
    // Whether the share reaches threshold percent; false for an end of 0.
    bool IsBilingual(std::uint32_t end, std::uint32_t threshold);
    std::uint32_t Total() const { return m_total; }

private:
    std::uint32_t m_previousPosition = 0;
    int m_previousMode = -1;
    std::uint32_t m_total = 0;
};

// The threshold in percent from the settings (user, then machine), 20
// without a value.
std::uint32_t ReadBilingualThreshold();

struct SceneEntry {
    std::uint32_t start;
    LString title;
};

// One reference on the media-object library's object of a capsule.
class MediaObjectHolder {
public:
    MediaObjectHolder() = default;
    MediaObjectHolder(const MediaObjectHolder& other);
    MediaObjectHolder& operator=(const MediaObjectHolder&) = delete;
    ~MediaObjectHolder();

    // Whether the library gives the capsule as a capsule media object.
    bool Open(unsigned long capsuleNo);
    IQltOrvelleMediaObject& Object() const { return *m_capsule; }
    std::uint32_t FramesToMs(std::uint32_t frames) const;

    // The library's entry, replaceable by tests (null: the library's).
    using Factory = std::uint32_t (*)(unsigned long capsuleNo, IQltMediaObject** object);
    static void SetFactoryForTesting(Factory factory);

private:
    IQltMediaObject* m_object = nullptr;
    IQltOrvelleMediaObject* m_capsule = nullptr;
};

// Duration, bilingual sound and scene changes of one capsule: from the
// media-object library when it knows the capsule, else from its index data.
class OrvelleInformer {
public:
    // cancel: a set event ends a waiting analysis early.
    bool Analyse(OrvelleReader& reader, HANDLE cancel = nullptr);
    void AnalyseIndexFile(OrvelleReader& reader);
    void AnalyseMediaObject(const MediaObjectHolder& holder, HANDLE cancel);

    // Waits for the library's audio-mode analysis.
    class AudioModeInformer final : public IQltSceneChangeNotify {
    public:
        AudioModeInformer(const MediaObjectHolder& holder, HANDLE cancel);
        ~AudioModeInformer() override;
        AudioModeInformer(const AudioModeInformer&) = delete;
        AudioModeInformer& operator=(const AudioModeInformer&) = delete;
        // The object's audio-mode list after the analysis; null when the
        // wait was cancelled.
        const QltAudioModeList* Acquire(std::uint32_t first, std::uint32_t last);
        void OnAnalysis(std::uint32_t kind, std::uint32_t value) override;
        void OnStop(std::uint32_t code) override;

    private:
        bool wait();

        MediaObjectHolder m_holder;
        HANDLE m_done;
        HANDLE m_cancel;
        std::atomic<bool> m_failed{false};
    };

    std::uint32_t GetDuration() const { return m_duration; }
    bool IsBilingual() const { return m_bilingual; }
    const std::list<SceneEntry>& GetSceneChanges() const { return m_scenes; }
    _SsxHeader& GetHeader() { return m_header; }

private:
    std::list<SceneEntry> m_scenes;
    std::uint32_t m_duration = 0;
    bool m_bilingual = false;
    _SsxHeader m_header{};
};

class OrvelleObservable : public SKObservable {
public:
    void NotifyStarted(ILOrvelle& capsule);
    void NotifyProgress(ILOrvelle& capsule, unsigned long percent);
    void NotifyCompleted(ILOrvelle& capsule);
    void NotifyError(ILOrvelle& capsule, unsigned long code);
    void AddObserver(SKObserver* observer);
    void RemoveObserver(SKObserver* observer);

private:
    void notify(ILOrvelle& capsule, int status, unsigned long value);
    SKSyncObject m_lock; // registration against a notification running
};

// The process-wide import switches.
bool IsMpeg1Allowed();
bool IsMpeg2Allowed();
void SetMpeg1Allowed(bool allowed);
void SetMpeg2Allowed(bool allowed);

// Builds the scenes of a capsule from the scene changes and its duration.
void BuildScenes(Orvelle& capsule, const LString& title, const std::list<SceneEntry>& changes, std::uint32_t duration);

// One import of the capsule the reader has open: a capsule with one
// reference for the caller, or null.
Orvelle* AcquireOrvelle(OrvelleReader& reader, OrvelleObservable& observable, HANDLE cancel);
// Empties the grabbed-file cache.
void ClearGrabbedFiles();

class OrvelleGrabber {
public:
    OrvelleGrabber(Orvelle& capsule, OrvelleObservable& observable, HANDLE cancel);
    virtual ~OrvelleGrabber();
    static void Grab(OrvelleReader& reader, Orvelle& capsule, OrvelleObservable& observable, HANDLE cancel);

    void Run(OrvelleReader& reader);
    bool Import(OrvelleReader& reader);
    bool ResolveFile(OrvelleReader& reader, LFile& file);
    bool CopyToWorkFile(OrvelleReader& reader, LFile& file);
    static bool FindGrabbedFile(unsigned long number, LFile& file);
    bool IsCancelled();

private:
    bool cancelCheck();

    Orvelle& m_capsule;
    OrvelleObservable& m_observable;
    HANDLE m_cancel;
};

class OrvelleQueue : public SKSyncObject {
public:
    OrvelleQueue();
    void Push(std::uint32_t number);
    std::uint32_t Pop();
    void Clear();

private:
    SKSemaphore m_count;
    std::deque<std::uint32_t> m_numbers;
};

class OrvelleThread : public SKThread {
public:
    OrvelleThread(OrvelleQueue& queue, OrvelleObservable& observable);
    ~OrvelleThread() override;
    HANDLE Launch(HANDLE cancel);
    void run() override;

private:
    void Serve();

    OrvelleQueue& m_queue;
    OrvelleObservable& m_observable;
    HANDLE m_ended = nullptr;
    HANDLE m_cancel = nullptr;
};

class OrvelleManager final : public ILOrvelleManager {
public:
    OrvelleManager();
    void Release() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    int GetFormat(unsigned long capsuleNo) override;
    void Request(unsigned long capsuleNo) override;
    void CancelAll() override;
    void SetMpeg1Allowed(bool allowed) override;
    bool IsMpeg1Allowed() override;
    void SetMpeg2Allowed(bool allowed) override;
    bool IsMpeg2Allowed() override;

    class FormatAcquisitor final : public SKRunnable {
    public:
        explicit FormatAcquisitor(unsigned long number) : m_number(number) { }
        virtual ~FormatAcquisitor() = default;
        void run() override;
        int Result() const { return m_format; }

    private:
        int m_format = 0;
        unsigned long m_number;
    };

private:
    ~OrvelleManager() override;

    OrvelleObservable m_observable;
    OrvelleQueue m_queue;
    HANDLE m_ended = nullptr;
    HANDLE m_cancel = nullptr;
};

} // namespace Varnis
