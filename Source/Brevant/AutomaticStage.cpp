/*
 * Drives the automatic making of a disc with two nested state machines. The outer one goes from
 * not-ready through capture and translate to write; the translate state holds an inner one that
 * converts movies, makes menus, generates the DVDML document and builds the image. Entering a
 * state starts its work, and the event reporting that work done selects the next state. One event
 * can move both machines: 1307 opens the translate state and is then handed to the inner stage,
 * and 1008 sends the inner one back to waiting and the outer one to capture or to the
 * collaboration end.
 */
#include "AutomaticStage.h"

#include <exception>
#include <new>

#include "Authorly/ILAuthorly.h"
#include "CaptureStage.h"
#include "Cutlane/ILCutlane.h"
#include "Liaisor/ILLiaisor.h"
#include "ProgressReporting.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "TranslateEventHandler.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Utility/LFile.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Quickora {

namespace {

constexpr std::int32_t EVENT_LEAVE_NOT_READY = 100;
constexpr std::int32_t EVENT_STATUS = 1001;
constexpr std::int32_t EVENT_ABORT = 1002;
constexpr std::int32_t EVENT_ABORTED = 1008;
constexpr std::int32_t EVENT_TRAY_END = 1054;
constexpr std::int32_t EVENT_COLLABORATION_END = 1055;
// Besides ending a capture, this event is posted by RetryTranslation to run the translation again
// from the same material.
constexpr std::int32_t EVENT_CAPTURE_DONE = 1307;
constexpr std::int32_t EVENT_SOURCES_DONE = 2002;
constexpr std::int32_t EVENT_TRANSLATE_FAILED = 2003;
constexpr std::int32_t EVENT_MENUS_DONE = 2302;
constexpr std::int32_t EVENT_DVDML_DONE = 2400;
constexpr std::int32_t EVENT_IMAGE_BUILT = 2512;

constexpr int LINK_TIMEOUT_MS = 2000;

bool CollaborationMode()
{
    // Read afresh at each call, so a transition follows the mode in force when its event arrives,
    // not the one at construction.
    return Varnis::LUnique::GetInstance()->IsCamcorderCollaborationMode();
}

bool CollaborationModeGuard(LStage&)
{
    // Used on 1008 in the capture state: outside collaboration mode that transition is refused and
    // the capture state stays current.
    return CollaborationMode();
}

// The choice of 3 and 4 on 1008: the collaboration end, or capture again.
bool CollaborationModeChoice(LStage&)
{
    return CollaborationMode();
}

bool IsEvent(const LStage& stage, std::int32_t id)
{
    // The null check matters for states entered through Start, where there may be no current event
    // to look at.
    return stage.GetCurrentEvent() != nullptr && stage.GetCurrentEvent()->id == id;
}

StageVarnis& TopOf(BaseVarnisState& state)
{
    // Unchecked cast: valid for the states built with a StageVarnis. The translate states belong
    // to a StageTranslate and must go through its Top() instead.
    return static_cast<StageVarnis&>(*state.GetStage());
}

// What states 2, 3 and 5 do with the status request and the tray
// program's command 4 after their sub-stage has seen the event.
void AnswerTopRequests(StageVarnis& top, const LStage& stage)
{
    if (IsEvent(stage, EVENT_STATUS))
        top.ResendStatus();
    else if (IsEvent(stage, EVENT_TRAY_END))
        top.EndForCamcorder();
}

// Start state of the outer machine. It is left on event 100, which StageVarnis::Start posts once
// the event thread runs.
class NotReadyState : public BaseVarnisState {
public:
    explicit NotReadyState(StageVarnis* stage) : BaseVarnisState(AUTOMATIC_NOT_READY, stage) { }
    // Neither forwards nor answers anything.
    void OnEvent(LStage&) override { }
};

// Final state of a collaboration run. The constructor gives it no transition out, and it is not
// added to the stage's state table, so StageVarnis keeps its own pointer and deletes it.
class CamcorderCollaborationEndState : public BaseVarnisState {
public:
    explicit CamcorderCollaborationEndState(StageVarnis* stage) : BaseVarnisState(AUTOMATIC_COLLABORATION_END, stage)
    {
    }
    void OnEnter(LStage&) override { TopOf(*this).RaiseCamcorderEvent(EVENT_COLLABORATION_END); }
    void OnEvent(LStage& stage) override
    {
        if (IsEvent(stage, EVENT_STATUS)) TopOf(*this).ResendStatus();
    }
};

// ---------------------------------------------------------------------------
// The translate stage's states.

StageTranslate& TranslateOf(LStage& stage)
{
    // Valid because these states are added to a StageTranslate and to no other stage here.
    return static_cast<StageTranslate&>(stage);
}

// Resting state of the inner machine: entered at Begin, and again after an abort or a failure in
// one of the four working steps.
class WaitTranslatingState : public BaseVarnisState {
public:
    explicit WaitTranslatingState(StageTranslate* stage) : BaseVarnisState(TRANSLATE_WAIT, stage) { }
    void OnEnter(LStage& stage) override
    {
        // The reply is tied to the failure event, so neither the first entry nor a return after an
        // abort sends one.
        if (IsEvent(stage, EVENT_TRANSLATE_FAILED)) TranslateOf(stage).Top().ReplyToCamcorder();
    }
    void OnEvent(LStage& stage) override
    {
        // No step is running here, so there is nothing to stop and the abort is acknowledged at
        // once.
        if (IsEvent(stage, EVENT_ABORT)) TranslateOf(stage).Handler().SendAbortedEvent();
    }
};

class CreatingImageDataState : public BaseVarnisState {
public:
    explicit CreatingImageDataState(StageTranslate* stage) : BaseVarnisState(TRANSLATE_IMAGE_DATA, stage) { }
    void OnEnter(LStage& stage) override
    {
        StageTranslate& translate = TranslateOf(stage);
        Varnis::ILCutlane& movies = translate.Movies();
        // Observers go on before any conversion is started below, so that its reports find them in
        // place.
        movies.AttachObservers();
        // The event thread waits here for the conversions already running.
        movies.WaitForCutConversion();
        // With no tasks there is no conversion whose end could report the step done, so the done
        // event is published here and the machine still reaches the menus.
        const int tasks = movies.PrepareDvdImageSources();
        if (tasks == 0) {
            translate.Handler().PublishMovieSourcesDone();
            return;
        }
        // The count is set before the start, so the handler knows how many tasks to expect when
        // the first one reports.
        translate.Handler().SetMovieTaskCount(static_cast<std::uint32_t>(tasks));
        movies.ClearMaterialCache();
        movies.StartCreatingDvdImageSources();
    }
    // Undoes the attachment of OnEnter on each way out, whether the step was done, aborted or
    // failed.
    void OnExit(LStage& stage) override { TranslateOf(stage).Movies().DetachObservers(); }
    void OnEvent(LStage& stage) override
    {
        if (!IsEvent(stage, EVENT_ABORT)) return;
        StageTranslate& translate = TranslateOf(stage);
        // Stop, wait, then acknowledge: the aborted event moves the machine back to waiting, so it
        // must not go out while a conversion is still running.
        translate.Movies().StopCutConversion();
        translate.Movies().WaitForCutConversion();
        translate.Handler().SendAbortedEvent();
    }
};

class CreatingMenuState : public BaseVarnisState {
public:
    explicit CreatingMenuState(StageTranslate* stage) : BaseVarnisState(TRANSLATE_MENU, stage) { }
    void OnEnter(LStage& stage) override
    {
        StageTranslate& translate = TranslateOf(stage);
        Varnis::LFILE_LOG(u"StartCreatingMenu()\n");
        // The theme manager generates the menu for the title first; the producer's menu creation
        // is started after it.
        translate.Themes().GenerateMenu(translate.GetTitle());
        translate.Producer().CreateMenus();
    }
    // Done on exit rather than on completion, so an aborted or failed menu run releases the
    // manager too.
    void OnExit(LStage& stage) override { TranslateOf(stage).Producer().ReleaseDvdMenuCreateManager(); }
    void OnEvent(LStage& stage) override
    {
        if (!IsEvent(stage, EVENT_ABORT)) return;
        StageTranslate& translate = TranslateOf(stage);
        // The cancel comes before the acknowledgement, because the aborted event leaves this state
        // and OnExit then releases the manager.
        translate.Producer().CancelCreateMenus();
        translate.Handler().SendAbortedEvent();
    }
};

class CreatingDvdmlState : public BaseVarnisState {
public:
    explicit CreatingDvdmlState(StageTranslate* stage) : BaseVarnisState(TRANSLATE_DVDML, stage) { }
    void OnEnter(LStage& stage) override
    {
        StageTranslate& translate = TranslateOf(stage);
        Varnis::LString name;
        Varnis::LTemporaryNameCreator::CreateTempFileName(Varnis::LUnique::GetInstance()->GetWorkFolder().GetPath(),
                                                          u"LOM", u"xml", name);
        if (name.IsEmpty()) {
            // Waiting here would leave a run started by the tray program with
            // nobody to abort it: the run fails instead.
            translate.Handler().PublishDvdmlFailed();
            return;
        }
        // The document is generated under the temporary name, then the stage takes charge of the
        // file, which the next step reads through GetDvdmlFile.
        translate.Producer().GenerateDvdml(name);
        translate.StoreDvdmlFile(name);
    }
    void OnEvent(LStage& stage) override
    {
        if (IsEvent(stage, EVENT_ABORT)) TranslateOf(stage).Handler().SendAbortedEvent();
    }
};

class CreatingDvdImageState : public BaseVarnisState {
public:
    explicit CreatingDvdImageState(StageTranslate* stage) : BaseVarnisState(TRANSLATE_IMAGE, stage) { }
    void OnEnter(LStage& stage) override
    {
        StageTranslate& translate = TranslateOf(stage);
        // The pointer is null when StoreDvdmlFile caught a file error in the step before.
        if (translate.GetDvdmlFile() == nullptr) {
            // As for a missing name: fail rather than wait for an abort.
            translate.Handler().PublishDvdmlFailed();
            return;
        }
        // Conversions must have ended before the build starts, since the image is made from their
        // results.
        translate.Producer().WaitForConversions();
        translate.Handler().PrepareImageBuildTasks();
        StageVarnis& top = translate.Top();
        try {
            // Files of an earlier build are cleared before the new folders are made. Whatever
            // throws a standard exception in this block becomes a failed build, so the run ends
            // with an event instead of an exception leaving OnEnter.
            DeleteFilesDirectlyIn(Varnis::LUnique::GetInstance()->GetDvdImageFolder());
            top.CreateImageFolders();
            if (top.GetImageFolder() == nullptr) {
                translate.Handler().PublishBuildFailed();
                return;
            }
            translate.Producer().BuildImage(*translate.GetDvdmlFile(), *top.GetImageFolder());
        } catch (const std::exception& e) {
            Varnis::LFILE_LOG(u"CreatingDvdImageState::OnEnter the image build did not start: %hs\n", e.what());
            translate.Handler().PublishBuildFailed();
        }
    }
    void OnEvent(LStage& stage) override
    {
        // Unlike the other steps, this one sends no aborted event itself: it asks the producer to
        // stop and stays current until an event takes it out.
        if (IsEvent(stage, EVENT_ABORT)) TranslateOf(stage).Producer().AbortBuild();
    }
};

// Reached on 2512, the event that also takes the outer machine to write. It has no way out of its
// own; the next Begin starts again from the wait state.
class TranslatingEndState : public BaseVarnisState {
public:
    explicit TranslatingEndState(StageTranslate* stage) : BaseVarnisState(TRANSLATE_END, stage) { }
};

} // namespace

// ---------------------------------------------------------------------------

std::int32_t CamcorderObserver::EventOfCommand(std::uint32_t code)
{
    // The result 0 stands for no event: update drops codes not listed, such as 3 or 6.
    switch (code) {
    case 0: return 1050;
    case 1: return 1051;
    case 2: return 1052;
    case 5: return 1053;
    case 4: return EVENT_TRAY_END;
    default: return 0;
    }
}

void CamcorderObserver::update(SKObservable*, void* argument)
{
    if (argument == nullptr) return;
    // The argument points to a 32-bit word with the code in its second-lowest byte: 0x0400 shifted
    // right by 8 and masked gives 4, which becomes event 1054.
    const std::uint32_t command = *static_cast<const std::uint32_t*>(argument);
    const std::int32_t eventId = EventOfCommand((command >> 8) & 0xFFu);
    if (eventId != 0) m_stage->RaiseCamcorderEvent(eventId);
}

// ---------------------------------------------------------------------------

StageTranslate::StageTranslate(BaseVarnisState* owner, Varnis::ILCutlane& movies, Varnis::ILDvdThemeManager& themes,
                               Varnis::ILAuthorly& producer)
    : StageBaseVarnis(owner), m_movies(movies), m_themes(themes), m_producer(producer)
{
    try {
        addTranslateState(new WaitTranslatingState(this));
        addTranslateState(new CreatingImageDataState(this));
        addTranslateState(new CreatingMenuState(this));
        addTranslateState(new CreatingDvdmlState(this));
        addTranslateState(new CreatingDvdImageState(this));
        addTranslateState(new TranslatingEndState(this));
        SetEventHandler(new TranslateEventHandler());
    } catch (...) {
        throw Varnis::OutOfMemoryException("StageTranslate::StageTranslate");
    }
    LState* wait = GetState(TRANSLATE_WAIT);
    wait->AddTransition(EVENT_CAPTURE_DONE, GetState(TRANSLATE_IMAGE_DATA));
    // Each row pairs a working step with the event that completes it. The target is the step's id
    // plus one, so the ids must stay consecutive in this order, with TRANSLATE_END right after
    // TRANSLATE_IMAGE.
    const std::int32_t steps[][2] = {
        {TRANSLATE_IMAGE_DATA, EVENT_SOURCES_DONE},
        {TRANSLATE_MENU, EVENT_MENUS_DONE},
        {TRANSLATE_DVDML, EVENT_DVDML_DONE},
        {TRANSLATE_IMAGE, EVENT_IMAGE_BUILT},
    };
    for (const auto& [stateId, doneEvent] : steps) {
        LState* state = GetState(stateId);
        state->AddTransition(doneEvent, GetState(stateId + 1));
        // Abort and failure both lead back to waiting, where a new 1307 can start the steps from
        // the first one.
        state->AddTransition(EVENT_ABORTED, wait);
        state->AddTransition(EVENT_TRANSLATE_FAILED, wait);
    }
}

StageTranslate::~StageTranslate()
{
    delete m_dvdmlFile;
}

void StageTranslate::addTranslateState(BaseVarnisState* state)
{
    // The caller gives the state away in either case: an accepted one belongs to the stage, a
    // refused one is deleted here before the throw.
    if (!AddState(state)) {
        delete state;
        throw Varnis::OutOfMemoryException("StageTranslate::addTranslateState");
    }
}

TranslateEventHandler& StageTranslate::Handler()
{
    // Holds because the constructor installs a TranslateEventHandler; another handler type set on
    // this stage would break the cast.
    return static_cast<TranslateEventHandler&>(*GetEventHandler());
}

StageVarnis& StageTranslate::Top()
{
    return static_cast<StageVarnis&>(*GetOwnerState()->GetStage());
}

void StageTranslate::Begin()
{
    // The observers are attached before the machine starts, so no step runs unobserved. End must
    // follow each Begin to take them off again.
    Handler().AttachCutlaneObserver(m_movies);
    Handler().AttachAuthorlyObserver(m_producer);
    Handler().AttachOvenryObserver(m_producer);
    // The automatic mode makes a disc of movies only.
    m_producer.SetShouldCreateMovieTitle(true);
    m_producer.SetShouldCreateSlideShow(false);
    m_producer.SetShouldCreateStillTitle(false);
    m_producer.SetShouldCopyOriginalImage(false);
    // Each entry into the translate state begins from waiting, whichever inner state the last run
    // ended in.
    Start(GetState(TRANSLATE_WAIT));
}

void StageTranslate::End()
{
    Handler().DetachCutlaneObserver(m_movies);
    Handler().DetachOvenryObserver(m_producer);
    Handler().DetachAuthorlyObserver(m_producer);
}

void StageTranslate::StoreDvdmlFile(const Varnis::LString& path)
{
    // Deleting the previous object also removes its file from disk. The pointer is cleared before
    // the new one is made, so if the LFile constructor throws it stays null and the destructor
    // does not delete the old object twice.
    delete m_dvdmlFile;
    m_dvdmlFile = nullptr;
    try {
        m_dvdmlFile = new Varnis::LFile(path);
        m_dvdmlFile->SetFileRemovedAfterDestroy(true);
    } catch (const Varnis::FileErrorException& e) {
        Varnis::LFILE_LOG(u"StageTranslate::StoreDvdmlFile %hs\n", e.what());
    }
}

// ---------------------------------------------------------------------------

TranslateState::TranslateState(StageVarnis* stage, Varnis::ILCutlane& movies, Varnis::ILDvdThemeManager& themes,
                               Varnis::ILAuthorly& producer)
    : BaseVarnisState(AUTOMATIC_TRANSLATE, stage)
{
    try {
        m_translate = new StageTranslate(this, movies, themes, producer);
    } catch (...) {
        throw Varnis::OutOfMemoryException("TranslateState::TranslateState");
    }
    SetSubStage(m_translate);
}

TranslateState::~TranslateState() = default;

void TranslateState::OnEnter(LStage& stage)
{
    // Begin has to come first: it puts the inner machine into its wait state, and handing on the
    // event that opened this state, 1307, then moves it to the movie sources.
    m_translate->Begin();
    if (LEvent* event = stage.GetCurrentEvent(); event != nullptr) m_translate->Transit(event);
}

void TranslateState::OnExit(LStage&)
{
    m_translate->End();
}

void TranslateState::OnEvent(LStage& stage)
{
    // The sub-stage sees the event first; the status and tray requests are answered afterwards.
    BaseVarnisState::OnEvent(stage);
    AnswerTopRequests(TopOf(*this), stage);
}

// ---------------------------------------------------------------------------

StageVarnis::StageVarnis(Varnis::ILVideoDeviceManager& devices, Varnis::ILCutlane& movies,
                         Varnis::ILDvdThemeManager& themes, Varnis::ILAuthorly& producer, ILBurnellManager& writer,
                         Varnis::ILLiaisor& link)
    : m_link(link), m_camcorderObserver(this), m_movies(movies)
{
    BaseVarnisState* states[4] = {
        new NotReadyState(this),
        new CaptureState(this, devices, movies, producer, link),
        new TranslateState(this, movies, themes, producer),
        new WriteState(this, writer),
    };
    m_collaborationEnd = new CamcorderCollaborationEndState(this);
    std::size_t added = 0;
    try {
        // On a throw, added is the index of the refused state. If index 1 is refused, state 0
        // belongs to the table, 1 is already deleted, and the handler deletes 2 and 3.
        for (; added < 4; ++added) addMainState(states[added]);
    } catch (...) {
        // addMainState deleted the refused one; the rest were never the table's.
        for (std::size_t i = added + 1; i < 4; ++i) delete states[i];
        delete m_collaborationEnd;
        throw Varnis::OutOfMemoryException("StageVarnis::StageVarnis");
    }
    try {
        SetEventHandler(new VarnisProgressEventHandler(this, &m_link, nullptr));
    } catch (...) {
        // By now the four main states belong to the table, so the collaboration end is the one
        // state left to delete by hand.
        delete m_collaborationEnd;
        throw Varnis::OutOfMemoryException("StageVarnis::StageVarnis");
    }
    AttachHandlerToStates();

    LState* notReady = GetState(AUTOMATIC_NOT_READY);
    LState* capture = GetState(AUTOMATIC_CAPTURE);
    LState* translate = GetState(AUTOMATIC_TRANSLATE);
    LState* write = GetState(AUTOMATIC_WRITE);
    notReady->AddTransition(EVENT_LEAVE_NOT_READY, capture);
    // The reset runs as part of this transition and returns true to let it proceed, so each new
    // capture starts with a full set of attempts.
    capture->AddTransition(EVENT_CAPTURE_DONE, &StageVarnis::ResetRetryCount, translate);
    capture->AddTransition(EVENT_ABORTED, m_collaborationEnd, &CollaborationModeGuard);
    translate->AddTransition(EVENT_IMAGE_BUILT, write);
    translate->AddTransition(EVENT_ABORTED, &CollaborationModeChoice, m_collaborationEnd, capture);
    // A failure (2003) moves the inner machine alone and leaves the outer one here, so the 1307
    // posted by RetryTranslation needs a transition from translate to itself.
    translate->AddTransition(EVENT_CAPTURE_DONE, translate);
    write->AddTransition(EVENT_ABORTED, &CollaborationModeChoice, m_collaborationEnd, capture);
    // Qualified because StageVarnis has its own Start, which starts the event thread; this call
    // just sets the first state.
    LStage::Start(notReady);
}

StageVarnis::~StageVarnis()
{
    // The order counts: the link is told of the end while it is still in use, the observer goes
    // before the event thread stops, and the collaboration end is deleted last because it may have
    // been the current state.
    m_link.SendEnd(LINK_TIMEOUT_MS);
    // No command of the tray program may reach this stage once it goes.
    if (m_observing) m_link.RemoveObserver(&m_camcorderObserver);
    EndEventThread();
    LeaveForGood();
    DeleteImageBuildLeftovers(u"StageVarnis::~StageVarnis");
    delete m_collaborationEnd;
}

void StageVarnis::Start()
{
    StartEventThread();
    // Posted before the observer is added, so a command from the tray program queues behind the
    // event that leaves the not-ready state.
    Post(new EventQuickora(EVENT_LEAVE_NOT_READY, 0));
    m_link.AddObserver(&m_camcorderObserver);
    // Lets the destructor skip RemoveObserver for a stage that was not started.
    m_observing = true;
}

bool StageVarnis::ResetRetryCount(LStage& stage)
{
    static_cast<StageVarnis&>(stage).m_retryCount.store(0, std::memory_order_relaxed);
    return true;
}

std::int32_t StageVarnis::CurrentStateId() const
{
    const LState* state = GetCurrentState();
    return state == nullptr ? 0 : state->GetId();
}

void StageVarnis::FillStatus(LQuickoraStatus& status)
{
    // Asks each main state, not just the current one, to fill in its sub-stage's part. The loop
    // relies on consecutive ids from not-ready to write.
    for (std::int32_t id = AUTOMATIC_NOT_READY; id <= AUTOMATIC_WRITE; ++id) {
        if (BaseVarnisState* state = GetState(id); state != nullptr) state->FillSubStageStatus(status);
    }
    if (CollaborationMode()) ReportDiscState(status.discState);
}

void StageVarnis::ResendStatus()
{
    FillStatus(m_status);
    if (auto* progress = dynamic_cast<VarnisProgressEventHandler*>(GetEventHandler()); progress != nullptr)
        progress->PublishStatus(m_status);
}

void StageVarnis::ReportDiscState(int discState)
{
    // A code goes out on a change alone. The new value is remembered even when it sends nothing,
    // for example when neither capture nor write is current.
    if (m_lastDiscState.exchange(discState, std::memory_order_relaxed) == discState) return;
    // Callers on other threads read the state the event thread settled in.
    const std::int32_t current = SettledStateId();
    // Zero means nothing to send, as for disc state 2. In capture, disc states 1 and 3 give codes
    // 3 and 1, and others give 2; in write the codes are 8 higher: 11, 9 and 10.
    int code = 0;
    if (current == AUTOMATIC_CAPTURE)
        code = discState == 1 ? 3 : discState == 3 ? 1 : discState == 2 ? 0 : 2;
    else if (current == AUTOMATIC_WRITE)
        code = discState == 1 ? 11 : discState == 3 ? 9 : discState == 2 ? 0 : 10;
    if (code != 0) m_link.SendCode(code, LINK_TIMEOUT_MS);
}

void StageVarnis::RaiseCamcorderEvent(std::int32_t eventId)
{
    ResetDiscState();
    // The non-throwing form keeps an allocation failure from escaping into the link's
    // notification; the event is then dropped.
    auto* event = new (std::nothrow) EventQuickora(eventId, 0);
    if (event == nullptr) return;
    // As if a sub-stage had published it: the observers learn of it and it
    // is posted here.
    GetEventHandler()->update(nullptr, event);
}

void StageVarnis::ReplyToCamcorder()
{
    m_link.SendReply(0, LINK_TIMEOUT_MS);
}

void StageVarnis::EndForCamcorder()
{
    m_link.SendEnd(LINK_TIMEOUT_MS);
    // The abort is queued rather than carried out here, so the active sub-state stops its own work
    // when the event reaches it.
    Post(new EventQuickora(EVENT_ABORT, 0));
}

void StageVarnis::AddImportedFile(const Varnis::LFile& file)
{
    // The cast relies on the constructor having added a CaptureState under this id.
    static_cast<CaptureState*>(GetState(AUTOMATIC_CAPTURE))->AddImportedFile(file);
}

bool StageVarnis::RetryTranslation()
{
    // fetch_add returns the old count, so attempts are numbered from 1. Successive calls give
    // true, false, true, false; the fourth resets the count, and a fifth is attempt 1 again.
    const int attempt = m_retryCount.fetch_add(1, std::memory_order_relaxed) + 1;
    if (attempt >= 4) {
        m_retryCount.store(0, std::memory_order_relaxed);
        return false;
    }
    // The second attempt needs cuts flagged for conversion again by the
    // story board's repair pass; the movie package offers no such pass, so
    // only the first and third attempts run. A refused attempt still counts.
    if (attempt != 1 && attempt != 3) return false;
    try {
        Post(new EventQuickora(EVENT_CAPTURE_DONE, 0));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace Quickora
