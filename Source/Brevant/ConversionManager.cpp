/*
 * Drives a preview or write run as a state machine that rests in state 1000 between runs.
 * ConversionManager turns the user's calls into posted events, and the stage's event thread moves
 * the run from state to state. Progress from the packages arrives through observers, and
 * ConversionEventTranslator turns the ids that end a step into the events the transitions listen
 * for. Two helper threads, for the movies' conversion and for the previewer, belong to the stage
 * and have to be told to stop before they are joined. The DVDML file made in state 3000 is held by
 * the stage and read by both disc builds.
 */
#include "ConversionManager.h"
#include "Stylestead/ILDvdThemeManager.h"

#include <exception>
#include <iterator>
#include <new>

#include "Authorly/ILAuthorly.h"
#include "Burnell/ILBurnellManager.h"
#include "Com/Com.h"
#include "CommonTranslateConversion.h"
#include "Cutlane/ILCutlane.h"
#include "Cutlane/ILCutlaneObservable.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Photarch/ILPhotarch.h"
#include "PreviewLaunch.h"
#include "ProgressReporting.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "WriteStage.h"

namespace Quickora {

namespace {

// Results of any other command are ignored by ContentsConversionEventHandler::update.
constexpr std::int32_t CUTLANE_CONVERSION = 14;

// One row of the table: an id as it is reported, and the event id the transitions listen for.
struct Mapping {
    std::int32_t from, to;
};
// Reports may share a target. 2002 and 2601 both become CONVERSION_SOURCES_DONE: in 3001 that
// leads to the stills, in 4000 to the preview, so the current state gives the event its meaning.
// An id without a row, such as 1302, reaches the stage unchanged.
constexpr Mapping kTranslations[] = {
    {2002, CONVERSION_SOURCES_DONE}, {2102, CONVERSION_STILLS_DONE}, {2202, CONVERSION_SLIDE_SHOW_DONE},
    {2302, CONVERSION_MENUS_DONE},   {2400, CONVERSION_DVDML_DONE},  {2003, CONVERSION_FAILED},
    {2601, CONVERSION_SOURCES_DONE}, {2512, CONVERSION_IMAGE_BUILT}, {3501, CONVERSION_PREVIEWER_CLOSED},
    {3502, CONVERSION_FAILED},       {1305, CONVERSION_FAILED},      {1008, CONVERSION_ABORTED},
};

// Unchecked like CommonOf: it relies on these states being added to a StageEditModeConversion, as
// createStates does.
StageEditModeConversion& TopOf(LStage& stage)
{
    return static_cast<StageEditModeConversion&>(stage);
}

// 1000: the user edits. An abort still gets its aborted result.
class ConversionMenuEditStatus : public BaseVarnisState {
public:
    explicit ConversionMenuEditStatus(StageEditModeConversion* stage) : BaseVarnisState(CONVERSION_MENU_EDIT, stage) { }
    // A run that ended before its image build took the build server it
    // started lets it go.
    void OnEnter(LStage& stage) override { TopOf(stage).Producer().DropBuildServer(); }
    void OnEvent(LStage& stage) override
    {
        if (IsAbortRequest(stage)) TopOf(stage).Translate().SendAbortedEvent();
    }
};

// 2000: the story board's movies are converted first.
class ConversionWaitForContentsState : public BaseVarnisState {
public:
    explicit ConversionWaitForContentsState(StageEditModeConversion* stage)
        : BaseVarnisState(CONVERSION_WAIT_FOR_CONTENTS, stage)
    {
    }
    void OnEnter(LStage& stage) override
    {
        StageEditModeConversion& top = TopOf(stage);
        // Cleared before the observer is added, so that the first result of this wait sets the
        // task count and index afresh instead of going on from an earlier run.
        top.Contents().ClearFirstNotification();
        top.Movies().AddObserver(&top.Contents());
        top.Movies().AttachObservers();
        // A wait that cannot start fails the run where the observers see it.
        if (!top.StartContentsWait()) top.Contents().PublishFailure();
    }
    void OnExit(LStage& stage) override
    {
        StageEditModeConversion& top = TopOf(stage);
        // The thread is stopped and joined first; after that it can start no further conversion
        // while the observers come off.
        top.EndContentsWait();
        top.Movies().DetachObservers();
        top.Movies().RemoveObserver(&top.Contents());
    }
    void OnEvent(LStage& stage) override
    {
        // Nothing is stopped at this point. The aborted event makes the stage leave this state,
        // and EndContentsWait in OnExit then halts the conversion.
        if (IsAbortRequest(stage)) TopOf(stage).Translate().SendAbortedEvent();
    }
};

// 4000: the multiplexer builds the preview disc in the DVD image folder.
// An abort finds nothing to stop here: the build runs to its end.
class ConversionTranslateForPreviewState : public BaseVarnisState {
public:
    explicit ConversionTranslateForPreviewState(StageEditModeConversion* stage)
        : BaseVarnisState(CONVERSION_TRANSLATE_FOR_PREVIEW, stage)
    {
    }
    void OnEnter(LStage& stage) override
    {
        StageEditModeConversion& top = TopOf(stage);
        top.Translate().AttachOvenryObserver(top.Producer());
        if (!StartBuild(top)) top.Translate().PublishBuildFailed();
    }
    void OnExit(LStage& stage) override { TopOf(stage).Translate().DetachOvenryObserver(TopOf(stage).Producer()); }

private:
    static bool StartBuild(StageEditModeConversion& top)
    {
        // StoreDvdmlFile may have failed to open the document, and then there is nothing to build
        // from.
        if (top.GetDvdmlFile() == nullptr) return false;
        try {
            const Varnis::LFolder& images = Varnis::LUnique::GetInstance()->GetDvdImageFolder();
            // Without a DVD image folder the preview disc would be built at
            // the top of the file system.
            if (images.GetPath().IsEmpty()) {
                Varnis::LFILE_LOG(u"ConversionTranslateForPreviewState::OnEnter no preview: the DVD image folder is "
                                  u"not set\n");
                return false;
            }
            // Must stay below the test for an empty path, since it deletes files in whatever
            // folder it is given. Files of an earlier build would otherwise mix with the new disc.
            DeleteFilesDirectlyIn(images);
            // The tasks are set up before the build begins, so that its first report finds them.
            top.Translate().PreparePreviewBuildTasks();
            top.Producer().BuildPreview(*top.GetDvdmlFile(), images);
            return true;
        } catch (const std::exception& e) {
            Varnis::LFILE_LOG(u"ConversionTranslateForPreviewState::OnEnter the preview build did not start: %hs\n",
                              e.what());
            return false;
        }
    }
};

// 6000: the multiplexer builds the disc image in a fresh image folder.
class ConversionTranslateForWriteState : public BaseVarnisState {
public:
    explicit ConversionTranslateForWriteState(StageEditModeConversion* stage)
        : BaseVarnisState(CONVERSION_TRANSLATE_FOR_WRITE, stage)
    {
    }
    void OnEnter(LStage& stage) override
    {
        StageEditModeConversion& top = TopOf(stage);
        top.Translate().AttachOvenryObserver(top.Producer());
        // The room is judged first, document or not; its own failure (2003,
        // error 2) is all the observers and the stage need.
        if (!top.Producer().HasEnoughWorkFolderSpace(false)) {
            top.Translate().PublishWorkFolderFull();
            return;
        }
        if (!StartBuild(top)) top.Translate().PublishBuildFailed();
    }
    void OnExit(LStage& stage) override { TopOf(stage).Translate().DetachOvenryObserver(TopOf(stage).Producer()); }
    void OnEvent(LStage& stage) override
    {
        // Sends no aborted event itself: the state is left when the build reports how it ended.
        if (IsAbortRequest(stage)) TopOf(stage).Producer().AbortBuild();
    }

private:
    static bool StartBuild(StageEditModeConversion& top)
    {
        if (top.GetDvdmlFile() == nullptr) return false;
        try {
            DeleteFilesDirectlyIn(Varnis::LUnique::GetInstance()->GetDvdImageFolder());
            top.CreateImageFolders();
            // CreateImageFolders leaves its result in the stage, so a null folder here is how its
            // failure shows.
            if (top.GetImageFolder() == nullptr) return false;
            if (top.Producer().ShouldUsePhotoContent() && top.Producer().ShouldCopyOriginalImage()) {
                // The stills are copied into the camera folder's path first, and the read-only
                // flag is cleared afterwards, when the copies are in place.
                Varnis::LFolder camera(*top.GetCameraFolder());
                top.Stills().CopyStillsTo(camera.GetPath());
                camera.SetReadOnly(false);
            }
            top.Translate().PrepareImageBuildTasks();
            top.Producer().BuildImage(*top.GetDvdmlFile(), *top.GetImageFolder());
            return true;
        } catch (const std::exception& e) {
            Varnis::LFILE_LOG(u"ConversionTranslateForWriteState::OnEnter the image build did not start: %hs\n",
                              e.what());
            return false;
        }
    }
};

// Transition actions.
bool RestartCutConversion(LStage& stage)
{
    // Leaving 2000 on an abort stops the movies' conversion; this sets it going again for the time
    // the user is back in the editor.
    TopOf(stage).Movies().StartCutConversion();
    return true;
}

// The build server's start (a program of its own, tens of milliseconds)
// overlaps the wait for the movies' conversion and the translation.
bool StartBuildServer(LStage& stage)
{
    TopOf(stage).Producer().StartBuildServer();
    return true;
}

// Picks between the two targets once the DVDML document is ready. The answer was fixed by
// SetPreview before the start event was posted.
bool IsPreviewRun(LStage& stage)
{
    return TopOf(stage).IsPreview();
}

} // namespace

// ---------------------------------------------------------------------------

ConversionEventTranslator::ConversionEventTranslator()
{
    // emplace keeps the first entry of a repeated key, so a second row for the same id would have
    // no effect.
    for (const Mapping& m : kTranslations) m_map.emplace(m.from, m.to);
}

ConversionEventTranslator::~ConversionEventTranslator() = default;

// The base class looks at the event first and may swallow it by returning null. A mapped event is
// deleted and replaced: 2302 becomes a new event with CONVERSION_MENUS_DONE. The new one carries
// the id alone, so a task index or an error code does not get past this point. An unmapped event
// is returned as it came.
LEvent* ConversionEventTranslator::Translate(LEvent* event)
{
    LEvent* passed = EventTranslator::Translate(event);
    if (passed == nullptr) return nullptr;
    const auto it = m_map.find(passed->id);
    if (it == m_map.end()) return passed;
    delete passed;
    return new EventConversionMode(it->second);
}

// ---------------------------------------------------------------------------

ContentsConversionEventHandler::ContentsConversionEventHandler() = default;

ContentsConversionEventHandler::~ContentsConversionEventHandler() = default;

void ContentsConversionEventHandler::ClearFirstNotification()
{
    // update tests and sets the flag under the same lock.
    std::lock_guard<std::mutex> hold(m_lock);
    m_firstNotified = false;
}

// Uses the id and error of a failed conversion in update, so a wait that could not start looks to
// observers like one that went wrong. The translator makes CONVERSION_FAILED of the 1305, which
// takes the run back to 1000.
void ContentsConversionEventHandler::PublishFailure()
{
    Publish(new EventTranslate(1305, 0, GetTaskIndex(), 17));
}

void ContentsConversionEventHandler::update(SKObservable* source, void* argument)
{
    // The source is tested because the argument is an untyped pointer: the static_cast below is
    // valid only for what a cutlane observable passes along.
    if (argument == nullptr || dynamic_cast<Varnis::ILCutlaneObservable*>(source) == nullptr) return;
    const auto* result =
        dynamic_cast<const Varnis::LMovieCommandResult*>(static_cast<Varnis::LCommandResult*>(argument));
    if (result == nullptr || result->commandId != CUTLANE_CONVERSION) return;
    std::int32_t eventId = 0;
    std::int32_t errorCode = 0;
    TaskIndex task;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The first result fixes the range. With value2 at 3 the count becomes 4. If that result
        // has code 1, the index starts at 0 and IncrementTask below moves it to 1; with another
        // code it starts at 1 at once. Either way the first conversion is counted once.
        if (!m_firstNotified) {
            SetTaskCount(static_cast<std::uint32_t>(result->value2) + 1);
            SetTaskIndex(result->resultCode == 1 ? 0 : 1);
            m_firstNotified = true;
        }
        switch (result->resultCode) {
        // Code 1 is the one that moves the index; 2 and 3 are published as progress at the index
        // already reached.
        case 1:
            IncrementTask();
            eventId = 1302;
            break;
        case 2:
            eventId = 1302;
            break;
        case 3:
            Varnis::LFILE_LOG(u"ContentsConversionEventHandler::createEventFromCutlane Convert End %d / %d\n",
                              GetTaskIndex().GetIndex(), GetTaskIndex().GetCount());
            eventId = 1302;
            break;
        case 5:
            Varnis::LFILE_LOG(u"ContentsConversionEventHandler::createEventFromCutlane Convert Error\n");
            eventId = 1305;
            errorCode = 17;
            break;
        default:
            // Other codes publish nothing.
            return;
        }
        // The index is copied under the lock and published outside it. An observer that called
        // back into this handler during Publish would otherwise block on m_lock, which is not
        // recursive.
        task = GetTaskIndex();
    }
    Publish(new EventTranslate(eventId, result->value1, task, errorCode));
}

// ---------------------------------------------------------------------------

ContentsConversionWaitThread::ContentsConversionWaitThread(StageEditModeConversion& stage, Varnis::ILCutlane& movies,
                                                           Varnis::ILPhotarch& stills)
    : SKThread(16384), m_stage(stage), m_movies(movies), m_stills(stills)
{
}

// Sets the flag, then breaks off the conversion the thread may be waiting for. The flag alone
// would not be enough, as run could sit in WaitForCutConversion until the current conversion ended
// by itself.
void ContentsConversionWaitThread::Stop()
{
    {
        // Either the thread's next start comes before this (and is stopped
        // below) or it sees the flag and starts nothing.
        std::lock_guard<std::mutex> hold(m_startLock);
        m_stop.store(true, std::memory_order_release);
    }
    // Once the wait has finished, the thread starts nothing more, so the movies are left alone.
    if (!m_finished.load(std::memory_order_acquire)) {
        m_movies.StopCutConversion();
        m_movies.WaitForCutConversion();
    }
}

// Decides whether the loop in run goes another round. A missing story board counts as converted,
// so the run moves on instead of failing.
bool ContentsConversionWaitThread::StoryBoardConverted()
{
    try {
        return m_movies.IsStoryBoardFinishConversion();
    } catch (const Varnis::NullPointerException&) {
        // No story board: no movie waits for its conversion.
        return true;
    }
}

// The test and the start share one lock with the flag's setting in Stop. Otherwise Stop could set
// the flag and stop the movies between the two, and the conversion started here would run on after
// it.
bool ContentsConversionWaitThread::StartUnlessStopped()
{
    std::lock_guard<std::mutex> hold(m_startLock);
    if (m_stop.load(std::memory_order_acquire)) return false;
    m_movies.StartCutConversion();
    return true;
}

// Waits out a conversion already under way, then starts another and waits again until the story
// board is converted or a stop is seen. A story board that needs two more rounds gives start,
// wait, start, wait, and a third test that ends the loop. After a stop no done event is posted,
// because the run is already leaving the wait.
void ContentsConversionWaitThread::run()
{
    (void)m_stills;
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    m_movies.WaitForCutConversion();
    bool stopped = m_stop.load(std::memory_order_acquire);
    while (!stopped && !StoryBoardConverted()) {
        // A stop that came while the story board was asked ends the wait
        // here rather than after one more conversion.
        if (!StartUnlessStopped()) {
            stopped = true;
            break;
        }
        m_movies.WaitForCutConversion();
        stopped = m_stop.load(std::memory_order_acquire);
    }
    if (!stopped) {
        // Set before the event is posted. The event makes the stage leave 2000, whose OnExit calls
        // Stop, and Stop must find this flag up to pass over the movies.
        m_finished.store(true, std::memory_order_release);
        m_stage.Post(new EventConversionMode(CONVERSION_CONTENTS_DONE));
    }
    // Pairs with the successful CoInitializeEx above, on the same thread as COM requires.
    CoUninitialize();
}

// ---------------------------------------------------------------------------

StageEditModeConversion::StageEditModeConversion(Varnis::ILCutlane& movies, Varnis::ILPhotarch& stills,
                                                 Varnis::ILAuthorly& producer, Varnis::ILDvdThemeManager& themes,
                                                 ILBurnellManager& writer)
    : m_movies(movies), m_stills(stills), m_producer(producer), m_themes(themes)
{
    // States come first, then the transitions that look them up, then the observers. Start is
    // last, when the stage is fully wired.
    createStates(writer);
    addTransitions();
    VarnisProgressEventHandler* progress = nullptr;
    try {
        progress = new VarnisProgressEventHandler(this, nullptr, new ConversionEventTranslator);
    } catch (...) {
        throw Varnis::OutOfMemoryException("StageEditModeConversion::StageEditModeConversion");
    }
    // One handler serves the stage, the translation, the write state and the contents wait. The
    // destructor gets it back through GetEventHandler to take it off again.
    SetEventHandler(progress);
    m_translateHandler.AddObserver(progress);
    GetState(WriteState::ID)->AttachObserver(progress);
    m_contentsHandler.AddObserver(progress);
    Start(GetState(CONVERSION_MENU_EDIT));
}

void StageEditModeConversion::createStates(ILBurnellManager& writer)
{
    try {
        // In this order: 1000, 2000, 3000, 4000, 6000, 5000, 4.
        addMainState(new ConversionMenuEditStatus(this));
        addMainState(new ConversionWaitForContentsState(this));
        addMainState(new ConversionCommonTranslateState(this, *this, m_movies, m_stills, m_producer));
        addMainState(new ConversionTranslateForPreviewState(this));
        addMainState(new ConversionTranslateForWriteState(this));
        addMainState(new ConversionPreviewState(this));
        addMainState(new WriteState(this, writer));
    } catch (...) {
        throw Varnis::OutOfMemoryException("StageEditModeConversion::createStates");
    }
}

// A preview goes 1000, 2000, 3000, 4000, 5000 and back to 1000; a write goes 1000, 2000, 3000,
// 6000 and on to the write state. The start events are wired at 1000 alone, so a start posted in
// the middle of a run has no transition to take.
void StageEditModeConversion::addTransitions()
{
    LState* idle = GetState(CONVERSION_MENU_EDIT);
    LState* contents = GetState(CONVERSION_WAIT_FOR_CONTENTS);
    LState* translate = GetState(CONVERSION_COMMON_TRANSLATE);
    LState* forPreview = GetState(CONVERSION_TRANSLATE_FOR_PREVIEW);
    LState* preview = GetState(CONVERSION_PREVIEW);
    LState* forWrite = GetState(CONVERSION_TRANSLATE_FOR_WRITE);
    LState* write = GetState(WriteState::ID);

    idle->AddTransition(CONVERSION_START_PREVIEW, contents);
    idle->AddTransition(CONVERSION_START_WRITE, &StartBuildServer, contents);
    contents->AddTransition(CONVERSION_CONTENTS_DONE, translate);
    contents->AddTransition(CONVERSION_FAILED, idle);
    // This abort has an action of its own, which is why the contents state is not in the loop
    // below.
    contents->AddTransition(CONVERSION_ABORTED, &RestartCutConversion, idle);
    translate->AddTransition(CONVERSION_DVDML_DONE, &IsPreviewRun, forPreview, forWrite);
    // The preview build's 2601 arrives under the same event id as the movies' sources in 3001.
    forPreview->AddTransition(CONVERSION_SOURCES_DONE, preview);
    preview->AddTransition(CONVERSION_PREVIEWER_CLOSED, idle);
    forWrite->AddTransition(CONVERSION_IMAGE_BUILT, write);
    for (LState* running : {translate, forPreview, preview, forWrite}) {
        running->AddTransition(CONVERSION_FAILED, idle);
        running->AddTransition(CONVERSION_ABORTED, idle);
    }
    write->AddTransition(CONVERSION_ABORTED, idle);
}

StageEditModeConversion::~StageEditModeConversion()
{
    // Nothing may dispatch while the run is taken apart.
    EndEventThread();
    // The helper threads use the stage, its handlers and the packages, so they are joined while
    // those still exist. LeaveForGood comes next, and the DVDML file and the build's leftovers go
    // only when no state is left that could need them.
    EndPreviewWait();
    EndContentsWait();
    LeaveForGood();
    ReleaseDvdmlFile();
    DeleteImageBuildLeftovers(u"StageEditModeConversion::~StageEditModeConversion");
    // Both handlers are members of the stage; they let go of the progress handler before any of
    // them is destroyed.
    m_contentsHandler.RemoveObserver(GetEventHandler());
    m_translateHandler.RemoveObserver(GetEventHandler());
}

void StageEditModeConversion::ReleaseDvdmlFile()
{
    if (m_dvdmlFile == nullptr) return;
    // With the flag set, deleting the object removes the file from the disk as well. The pointer
    // is cleared afterwards, so a second call does nothing.
    m_dvdmlFile->SetFileRemovedAfterDestroy(true);
    delete m_dvdmlFile;
    m_dvdmlFile = nullptr;
}

// Expects ReleaseDvdmlFile to have run, as the pointer is overwritten without a delete. If the
// file cannot be opened, the failure is logged and the pointer stays null, which the build states
// turn into a failed build.
void StageEditModeConversion::StoreDvdmlFile(const Varnis::LString& path)
{
    if (path.IsEmpty()) return;
    try {
        m_dvdmlFile = new Varnis::LFile(path);
    } catch (const Varnis::FileErrorException& e) {
        Varnis::LFILE_LOG(u"StageEditModeConversion::StoreDvdmlFile %hs\n", e.what());
    }
}

// Ends a wait that is still there before replacing it, so the stage holds one such thread at most.
// False means there was no memory for a new one; the state then publishes the failure.
bool StageEditModeConversion::StartContentsWait()
{
    EndContentsWait();
    try {
        m_contentsWait = new ContentsConversionWaitThread(*this, m_movies, m_stills);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_contentsWait->start();
    return true;
}

// Stop must come before join, or join would last until the whole story board is converted. join
// frees the thread object, so the pointer is cleared and not used again. With no wait in hand this
// does nothing, which lets OnExit, the next start and the destructor call it without asking.
void StageEditModeConversion::EndContentsWait()
{
    if (m_contentsWait == nullptr) return;
    m_contentsWait->Stop();
    m_contentsWait->join(); // deletes it
    m_contentsWait = nullptr;
}

// Follows StartContentsWait, except that the thread is handed the translate handler instead of the
// stage. The handler is a member, so the thread has to be joined before the stage goes.
bool StageEditModeConversion::StartPreviewWait()
{
    EndPreviewWait();
    try {
        m_previewWait = new ConversionPreviewingWaitThread(m_translateHandler);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_previewWait->start();
    return true;
}

void StageEditModeConversion::EndPreviewWait()
{
    if (m_previewWait == nullptr) return;
    // Closed before the join, which would otherwise last as long as the previewer stays open.
    m_previewWait->ClosePreviewer();
    m_previewWait->join(); // deletes it
    m_previewWait = nullptr;
}

// ---------------------------------------------------------------------------

Varnis::LString StageEditModeConversion::GetDiscLabel()
{
    // The content title of the theme wins; an empty one falls back to the base class's label.
    const Varnis::LString& title = m_themes.GetContentTitle();
    return title.IsEmpty() ? StageTopMainBase::GetDiscLabel() : title;
}

ConversionManager::ConversionManager(Varnis::ILCutlane& movies, Varnis::ILPhotarch& stills,
                                     Varnis::ILAuthorly& producer, Varnis::ILDvdThemeManager& themes,
                                     ILBurnellManager& writer)
    : m_stage(movies, stills, producer, themes, writer), m_writer(writer)
{
    // Started in the body, when m_stage and m_writer are both complete. The stage's destructor
    // ends the thread again, so the destructor below has nothing to do.
    m_stage.StartEventThread();
}

ConversionManager::~ConversionManager() = default;

void ConversionManager::StartPreview()
{
    // Set before the post, because the event thread may act on the event at once and later chooses
    // the build by this flag.
    m_stage.SetPreview(true);
    m_stage.Post(new EventConversionMode(CONVERSION_START_PREVIEW));
}

void ConversionManager::StartWrite()
{
    // Cleared explicitly, as the flag would otherwise keep its value from a preview before.
    m_stage.SetPreview(false);
    m_stage.Post(new EventConversionMode(CONVERSION_START_WRITE));
}

void ConversionManager::Abort()
{
    Varnis::LFILE_LOG(u"ConversionManager::Abort Abort was called.\n");
    // Returns without waiting for the abort to take effect. What it does depends on the current
    // state: 1000 and 2000 answer with the aborted event, 4000 lets the build run on, and 6000
    // asks the producer to stop it.
    m_stage.Post(new EventConversionMode(CONVERSION_ABORT));
}

void ConversionManager::AddObserver(SKObserver* observer)
{
    m_stage.AddObserver(observer);
}

void ConversionManager::RemoveObserver(SKObserver* observer)
{
    m_stage.RemoveObserver(observer);
}

void ConversionManager::Continue()
{
    m_stage.Post(new EventQuickora(1003, 0));
}

void ConversionManager::Overwrite()
{
    m_stage.Post(new EventQuickora(1004, 0));
}

int ConversionManager::Eject()
{
    // Goes straight to the writer on the caller's thread, not through the event thread, and hands
    // its result on.
    return m_writer.Eject();
}

Varnis::WriterDriveStatus ConversionManager::GetDriveStatus()
{
    // The writer may have no status to give; the caller then gets a zeroed one instead of a null
    // pointer.
    const Varnis::WriterDriveStatus* status = m_writer.GetDriveStatus();
    return status != nullptr ? *status : Varnis::WriterDriveStatus{0, 0, 0};
}

std::int32_t ConversionManager::CurrentStateId() const
{
    return m_stage.SettledStateId();
}

} // namespace Quickora
