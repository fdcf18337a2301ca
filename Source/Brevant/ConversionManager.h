#pragma once
// The edit-mode conversion manager: a top stage with its own event thread
// that runs the preview road (1000 -> 2000 -> 3000 -> 4000 -> 5000 -> 1000)
// and the write road (1000 -> 2000 -> 3000 -> 6000 -> 4). The packages
// report through the translate handler's observers, the contents handler
// and the write stage's handler on their own threads; the progress handler
// turns what they publish into results for the observers and, through the
// ConversionEventTranslator, into the stage's events.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "EventHandler.h"
#include "EventTranslator.h"
#include "ConversionTopStage.h"
#include "ILConversionManager.h"
#include "Pfsrc/SKThread.h"
#include "StageBase.h"
#include "TranslateEventHandler.h"
#include "Utility/LString.h"

namespace Varnis {
class ILAuthorly;
class ILCutlane;
class ILDvdThemeManager;
class ILPhotarch;
class LFile;
} // namespace Varnis

namespace Quickora {

class ConversionPreviewingWaitThread;
class StageEditModeConversion;

// After the plain translator (progress stays out), twelve automatic-mode
// ids become edit-mode events; the others pass unchanged.
class ConversionEventTranslator : public EventTranslator {
public:
    ConversionEventTranslator();
    ~ConversionEventTranslator() override;
    LEvent* Translate(LEvent* event) override;

private:
    std::map<std::int32_t, std::int32_t> m_map;
};

// The movie package's background conversion (command 14) while the stage
// waits for it: 1302 for each start, progress and end, 1305 with error 17
// for a failure. The first notification fixes the count (queued + 1).
class ContentsConversionEventHandler : public EventHandler {
public:
    ContentsConversionEventHandler();
    ~ContentsConversionEventHandler() override;

    void update(SKObservable* source, void* argument) override;
    void ClearFirstNotification();
    // 1305 with error 17: what the observers know of a failed wait.
    void PublishFailure();

private:
    std::mutex m_lock; // the first-notification flag and the task index move together
    bool m_firstNotified = false;
};

// Waits until every movie of the story board is converted (restarting the
// conversion while some are not), then posts 10200. Stop aborts the movie
// package's waits so that a join returns.
class ContentsConversionWaitThread : public SKThread {
public:
    ContentsConversionWaitThread(StageEditModeConversion& stage, Varnis::ILCutlane& movies,
                                 Varnis::ILPhotarch& stills);
    void Stop();
    void run() override;

private:
    bool StoryBoardConverted();
    // Starts the movie package's conversion unless Stop came first.
    bool StartUnlessStopped();

    StageEditModeConversion& m_stage;
    Varnis::ILCutlane& m_movies;
    Varnis::ILPhotarch& m_stills; // held with the movies; the wait asks only the movies
    std::mutex m_startLock; // a start and a stop never pass each other
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
};

class StageEditModeConversion : public StageTopMainBase, public ConversionTopStage {
public:
    // OutOfMemoryException "StageEditModeConversion::createStates" (states)
    // or "StageEditModeConversion::StageEditModeConversion" (handler).
    StageEditModeConversion(Varnis::ILCutlane& movies, Varnis::ILPhotarch& stills, Varnis::ILAuthorly& producer,
                            Varnis::ILDvdThemeManager& themes, ILBurnellManager& writer);
    // Ends the threads and leaves the current state while the members its
    // work uses still exist, then releases the DVDML document and the build's
    // index and sub-picture files of the work folder.
    ~StageEditModeConversion() override;

    bool RetryTranslation() override { return false; }
    // The disc title the user gave the project, else the suite's name.
    Varnis::LString GetDiscLabel() override;

    Varnis::ILCutlane& Movies() { return m_movies; }
    Varnis::ILPhotarch& Stills() { return m_stills; }
    Varnis::ILAuthorly& Producer() { return m_producer; }
    TranslateEventHandler& Translate() override { return m_translateHandler; }
    ContentsConversionEventHandler& Contents() { return m_contentsHandler; }

    bool IsPreview() const override { return m_preview.load(std::memory_order_acquire); }
    void SetPreview(bool preview) { m_preview.store(preview, std::memory_order_release); }

    // The DVDML document of the run: released (and deleted), or replaced by
    // a new one on a path (an empty path stores nothing).
    void ReleaseDvdmlFile() override;
    void StoreDvdmlFile(const Varnis::LString& path) override;
    const Varnis::LFile* GetDvdmlFile() const { return m_dvdmlFile; }

    // 2000's wait thread: started, or stopped and joined.
    bool StartContentsWait();
    void EndContentsWait();
    // 5000's previewer thread: the one before is joined (it has ended)
    // first. EndPreviewWait closes a previewer still open.
    bool StartPreviewWait() override;
    void EndPreviewWait();

private:
    void createStates(ILBurnellManager& writer);
    void addTransitions();

    Varnis::ILCutlane& m_movies;
    Varnis::ILPhotarch& m_stills;
    Varnis::ILAuthorly& m_producer;
    Varnis::ILDvdThemeManager& m_themes;
    TranslateEventHandler m_translateHandler;
    ContentsConversionEventHandler m_contentsHandler;
    Varnis::LFile* m_dvdmlFile = nullptr; // owned
    ContentsConversionWaitThread* m_contentsWait = nullptr; // owned, joinable
    ConversionPreviewingWaitThread* m_previewWait = nullptr; // owned, joinable
    std::atomic<bool> m_preview{false};
};

class ConversionManager : public ILConversionManager {
public:
    ConversionManager(Varnis::ILCutlane& movies, Varnis::ILPhotarch& stills, Varnis::ILAuthorly& producer,
                      Varnis::ILDvdThemeManager& themes, ILBurnellManager& writer);
    ~ConversionManager() override;

    void StartPreview() override;
    void StartWrite() override;
    void Abort() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void Continue() override;
    void Overwrite() override;
    int Eject() override;
    Varnis::WriterDriveStatus GetDriveStatus() override;

    // The current state's id, for the tests; read without a lock.
    std::int32_t CurrentStateId() const;
    StageEditModeConversion& Stage() { return m_stage; }

private:
    StageEditModeConversion m_stage;
    ILBurnellManager& m_writer;
};

} // namespace Quickora
