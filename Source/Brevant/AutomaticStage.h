#pragma once
// The automatic mode's top stage: not-ready (1), capture (2), translate (3),
// write (4) and, in camcorder collaboration mode, the collaboration end (5).
// It keeps the run's title, the status record, the tray program's link with
// the observer that turns its commands into events, and the retry count of
// the translation. The translate state's sub-stage turns the cuts into a
// disc image: movies' image sources (201), menus (202), DVDML (203), image
// (204).
#include <atomic>
#include <cstdint>

#include "AutomaticTopStage.h"
#include "Pfsrc/SKObservable.h"
#include "QuickoraResults.h"
#include "StageBase.h"
#include "Utility/LString.h"
#include "WriteStage.h"

class ILBurnellManager;

namespace Varnis {
class ILAuthorly;
class ILCutlane;
class ILDvdThemeManager;
class ILLiaisor;
class ILVideoDeviceManager;
class LFile;
} // namespace Varnis

namespace Quickora {

class StageVarnis;
class TranslateEventHandler;

enum TranslateStateId : std::int32_t {
    TRANSLATE_WAIT = 200,
    TRANSLATE_IMAGE_DATA = 201,
    TRANSLATE_MENU = 202,
    TRANSLATE_DVDML = 203,
    TRANSLATE_IMAGE = 204,
    TRANSLATE_END = 205,
};

// The tray program's commands 0, 1, 2, 5 and 4 become 1050 to 1054.
class CamcorderObserver : public SKObserver {
public:
    explicit CamcorderObserver(StageVarnis* stage) : m_stage(stage) { }
    // argument: the link's std::uint32_t command; its second byte is the code.
    void update(SKObservable* source, void* argument) override;
    // The event of a command code, 0 for none.
    static std::int32_t EventOfCommand(std::uint32_t code);

private:
    StageVarnis* m_stage; // not owned
};

class StageTranslate : public StageBaseVarnis {
public:
    // OutOfMemoryException "StageTranslate::addTranslateState" for a refused
    // state, "StageTranslate::StageTranslate" for any other failure.
    StageTranslate(BaseVarnisState* owner, Varnis::ILCutlane& movies, Varnis::ILDvdThemeManager& themes,
                   Varnis::ILAuthorly& producer);
    // The DVDML document goes with it.
    ~StageTranslate() override;

    // The package observers attached, the movies-only project flags set,
    // then 200.
    void Begin() override;
    void End() override;

    Varnis::ILCutlane& Movies() { return m_movies; }
    Varnis::ILDvdThemeManager& Themes() { return m_themes; }
    Varnis::ILAuthorly& Producer() { return m_producer; }
    TranslateEventHandler& Handler();
    // The top stage the owner state belongs to.
    StageVarnis& Top();

    // The document of the run, replacing (and deleting) the one before.
    void StoreDvdmlFile(const Varnis::LString& path);
    const Varnis::LFile* GetDvdmlFile() const { return m_dvdmlFile; }

private:
    void addTranslateState(BaseVarnisState* state);

    Varnis::ILCutlane& m_movies;
    Varnis::ILDvdThemeManager& m_themes;
    Varnis::ILAuthorly& m_producer;
    Varnis::LFile* m_dvdmlFile = nullptr; // owned, deletes its file
};

class TranslateState : public BaseVarnisState {
public:
    // OutOfMemoryException "TranslateState::TranslateState".
    TranslateState(StageVarnis* stage, Varnis::ILCutlane& movies, Varnis::ILDvdThemeManager& themes,
                   Varnis::ILAuthorly& producer);
    ~TranslateState() override;

    // Begins the sub-stage and hands it the entering event (1307: 200 -> 201).
    void OnEnter(LStage& stage) override;
    void OnExit(LStage& stage) override;
    void OnEvent(LStage& stage) override;

    StageTranslate& Translate() { return *m_translate; }

private:
    StageTranslate* m_translate; // owned through the base
};

class StageVarnis : public StageTopMainBase, public AutomaticTopStage {
public:
    // OutOfMemoryException "StageVarnis::StageVarnis" when a state cannot be
    // entered or the progress handler cannot be made; the states' own
    // exceptions pass unchanged.
    StageVarnis(Varnis::ILVideoDeviceManager& devices, Varnis::ILCutlane& movies, Varnis::ILDvdThemeManager& themes,
                Varnis::ILAuthorly& producer, ILBurnellManager& writer, Varnis::ILLiaisor& link);
    // The end record goes to the tray program and its observer is removed,
    // the event thread ends, the current state is left for good; then the
    // build's leftovers of the work folder go.
    ~StageVarnis() override;

    // The event thread, 100, and the link's observer.
    void Start();

    void FillStatus(LQuickoraStatus& status) override;
    const Varnis::LString& GetTitle() override { return m_title; }
    void SetTitle(const Varnis::LString& title) override { m_title = title; }
    bool RetryTranslation() override;

    void ResendStatus() override;
    void ReportDiscState(int discState);
    void ResetDiscState() override { m_lastDiscState.store(2, std::memory_order_relaxed); }
    void RaiseCamcorderEvent(std::int32_t eventId);
    void ReplyToCamcorder() override;
    // Command 4 of the tray program: the end record, then an abort.
    void EndForCamcorder() override;
    // The file of a run started from a file, for the capture state; on the
    // caller's thread, before the start event is posted.
    void AddImportedFile(const Varnis::LFile& file);

    Varnis::ILLiaisor& Link() { return m_link; }
    Varnis::ILCutlane& Movies() { return m_movies; }
    // The current top state's id, 0 before the first; read without a lock.
    std::int32_t CurrentStateId() const;
    int RetryCount() const { return m_retryCount.load(std::memory_order_relaxed); }

private:
    static bool ResetRetryCount(LStage& stage);

    LQuickoraStatus m_status;
    std::atomic<int> m_lastDiscState{2};
    Varnis::LString m_title;
    Varnis::ILLiaisor& m_link;
    CamcorderObserver m_camcorderObserver;
    Varnis::ILCutlane& m_movies;
    std::atomic<int> m_retryCount{0};
    BaseVarnisState* m_collaborationEnd = nullptr; // owned; outside the table
    bool m_observing = false;
};

} // namespace Quickora
