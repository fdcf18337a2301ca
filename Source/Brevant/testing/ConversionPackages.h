#pragma once
// Packages that play a whole conversion run on their own threads: each
// operation the conversion manager calls is logged and answered with the
// notifications the real package would send, unless the test holds it
// (then the run waits there until the test or an abort lets it go).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Burnell/ILBurnellManager.h"
#include "FakePackages.h"
#include "Utility/LUnique.h"

namespace BrevantTest {

using namespace std::chrono_literals;

// The calls made to the fakes, in order, across threads.
class CallLog {
public:
    void Add(const std::string& call);
    std::vector<std::string> Calls();
    std::size_t Count(const std::string& call);
    bool WaitFor(const std::string& call, std::chrono::milliseconds limit = 10s);
    void Clear();

private:
    std::mutex m_lock;
    std::condition_variable m_added;
    std::vector<std::string> m_calls;
};

// A gate a fake waits at while the test holds it; Open lets every waiter go.
class Gate {
public:
    void Hold();
    void Open();
    bool IsHeld();
    void Wait();

private:
    std::mutex m_lock;
    std::condition_variable m_opened;
    bool m_held = false;
};

// The movie package. While `converted` is false the wait thread restarts
// the conversion, which plays one started/progress/ended cut and converts
// the story board; `holdConversion` keeps the wait going until
// StopCutConversion.
class RoadCutlane : public FakeCutlane {
public:
    explicit RoadCutlane(CallLog& log) : m_log(log) { }
    ~RoadCutlane() override;

    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void AttachObservers() override;
    void DetachObservers() override;
    std::uint32_t GetStoryBoardCutCount() override;
    int PrepareDvdImageSources() override;
    bool StartCreatingDvdImageSources() override;
    void StartCutConversion() override;
    void StopCutConversion() override;
    void WaitForCutConversion() override;
    bool IsStoryBoardFinishConversion() override;
    int ObserverCount() { return observable.countObservers(); }

    std::atomic<std::uint32_t> cuts{1};
    std::atomic<int> sourceTasks{2};
    std::atomic<bool> converted{false};
    std::atomic<bool> noStoryBoard{false};
    std::atomic<bool> holdConversion{false};
    std::atomic<bool> failConversion{false};
    Gate holdSources; // StartCreatingDvdImageSources reports nothing while held

private:
    CallLog& m_log;
    std::atomic<bool> m_conversionTried{false};
    std::atomic<bool> m_sourcesAborted{false};
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

class RoadPhotarch : public FakePhotarch {
public:
    explicit RoadPhotarch(CallLog& log) : m_log(log) { }
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    int EncodeStillsToMpeg() override;
    void AbortConversions() override;
    int GetStillCount() override { return stills.load(); }
    void CopyStillsTo(const Varnis::LString& folder) override;
    int ObserverCount() { return observable.countObservers(); }

    std::atomic<int> stills{2};
    std::atomic<bool> holdEncoding{false};

private:
    CallLog& m_log;
};

// The producer with its multiplexer. The DVDML document is written on the
// caller's thread, as the real producer's command does.
class RoadAuthorly : public FakeAuthorly {
public:
    explicit RoadAuthorly(CallLog& log) : m_log(log) { }
    // The script thread is the base's: it is let go before the gate goes.
    ~RoadAuthorly() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void AddMuxObserver(SKObserver* observer) override;
    void RemoveMuxObserver(SKObserver* observer) override;
    void AttachSlideShowObserver() override;
    void DetachSlideShowObserver() override;
    int GenerateDvdml(const Varnis::LString& path) override;
    int GeneratePreviewDvdml(const Varnis::LString& path) override;
    int BuildImage(const Varnis::LFile& dvdml, const Varnis::LFolder& output) override;
    void AbortBuild() override;
    void StartBuildServer() override;
    void DropBuildServer() override;
    int BuildPreview(const Varnis::LFile& dvdml, const Varnis::LFolder& output) override;
    void CreateMenus() override;
    int CancelCreateMenus() override;
    void GenerateSlideShow() override;
    void AbortGenerateSlideShow() override;
    void ReleaseDvdMenuCreateManager() override;
    void SetShouldCreateMovieTitle(bool on) override { movieTitle = on; }
    void SetShouldCreateSlideShow(bool on) override { slideShow = on; }
    void SetShouldCreateStillTitle(bool on) override { stillTitle = on; }
    void SetShouldCopyOriginalImage(bool on) override { copyOriginals = on; }
    bool ShouldCreateMovieTitle() override { return movieTitle.load(); }
    bool ShouldCreateSlideShow() override { return slideShow.load(); }
    bool ShouldCreateStillTitle() override { return stillTitle.load(); }
    bool ShouldCopyOriginalImage() override { return copyOriginals.load(); }
    bool ShouldUsePhotoContent() override { return photoContent.load(); }
    bool HasEnoughWorkFolderSpace(bool countUnconverted) override;
    // With widePalFiles every file is wide PAL (else of no known format); the
    // format setters write the user's settings, as the producer's do.
    bool IsWideVideoFile(const Varnis::LFile&) override { return widePalFiles.load(); }
    bool IsPalVideoFile(const Varnis::LFile&) override { return widePalFiles.load(); }
    bool SetVideoSystemToNTSC() override { return Unique([](auto* u) { u->SetVideoSystemToNTSC(); }); }
    bool SetVideoSystemToPAL() override { return Unique([](auto* u) { u->SetVideoSystemToPAL(); }); }
    bool SetVideoAspectRatioToNormal() override { return Unique([](auto* u) { u->SetVideoAspectRatioToNormal(); }); }
    bool SetVideoAspectRatioToWide() override { return Unique([](auto* u) { u->SetVideoAspectRatioToWide(); }); }
    int ObserverCount() { return observable.countObservers() + muxObservable.countObservers(); }
    std::vector<std::string> DvdmlPaths();

    std::atomic<bool> movieTitle{true};
    std::atomic<bool> slideShow{true};
    std::atomic<bool> stillTitle{true};
    std::atomic<bool> copyOriginals{false};
    std::atomic<bool> photoContent{true};
    std::atomic<bool> enoughSpace{true};
    std::atomic<bool> holdMenus{false};
    std::atomic<bool> holdSlideShow{false};
    std::atomic<bool> holdDvdml{false};
    std::atomic<bool> failMenus{false};
    std::atomic<bool> throwOnBuild{false};
    std::atomic<bool> widePalFiles{false};
    Gate holdBuild; // the build reports its first step only, until opened

private:
    template <class F>
    static bool Unique(F set)
    {
        set(Varnis::LUnique::GetInstance());
        return true;
    }
    void FinishBuild(bool image);
    int WriteDvdml(const Varnis::LString& path, const char* content);

    CallLog& m_log;
    std::mutex m_lock;
    std::vector<std::string> m_dvdmlPaths;
    std::string m_output;
    bool m_image = false;
    bool m_building = false;
};

// The writer: a rewritable disc with data is erased before the first
// write; `writerFailure` makes the write fail with that status code.
class RoadBurnell : private Varnis::NullProducerParts, public ILBurnellManager {
public:
    explicit RoadBurnell(CallLog& log);
    ~RoadBurnell() override;

    ILCommandObservable& getObservable() override { return m_null; }
    int Eject() override;
    int FormatDvd() override { return 0; }
    int CreateDvd(const Varnis::LFolder& image, const Varnis::LString& label, const Varnis::LFolder& work) override;
    int CreateDvdByForce(const Varnis::LFolder& image, const Varnis::LString& label,
                         const Varnis::LFolder& work) override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    int AbortFormatDvd() override { return 0; }
    int AbortCreateDvd() override;
    int AbortCreateDvdByForce() override;
    bool IsWriterAvailable() override { return true; }
    Varnis::WriterDriveStatus* GetDriveStatus() override;
    void ResetWriter() override;

    int ObserverCount();
    // The image folders written, in order.
    std::vector<std::string> Images();
    // A writer notification of its own, as the drive's poll timer sends.
    void Notify(int status, int progress = 0);

    std::atomic<int> mediaKind{2};
    std::atomic<int> writerFailure{0};
    std::atomic<bool> holdWrite{false};

private:
    void Write(bool byForce, const Varnis::LFolder& image);

    CallLog& m_log;
    NullCommandObservable m_null;
    std::mutex m_lock;
    std::set<SKObserver*> m_observers;
    std::vector<std::string> m_images;
    Varnis::WriterDriveStatus m_status{1, 1, 0};
    ScriptThread m_thread;
};

} // namespace BrevantTest
