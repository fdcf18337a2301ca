/*
 * Writes the built image to disc through a small state machine nested in one state of the top
 * stage. WriteState passes its events to StageWrite, with edit-mode ids translated first; entering
 * a writing state starts the writer. The writer's status codes come back through
 * WriteEventHandler, which publishes them as events to its observers. The top stage supplies the
 * image folder, the disc label and the replies to the camcorder. The nested stage is started when
 * WriteState is entered and cleaned up when it is left, so Begin and End go in pairs.
 */
#include "WriteStage.h"

#include <exception>
#include <new>

#include "Burnell/ILBurnellManager.h"
#include "QuickoraResults.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"

namespace Quickora {

namespace {

constexpr std::int32_t EVENT_ABORT = 1002;
constexpr std::int32_t EVENT_CONTINUE = 1003;
constexpr std::int32_t EVENT_OVERWRITE = 1004;
constexpr std::int32_t EVENT_ABORTED = 1008;
constexpr std::int32_t EVENT_STATUS = 1001;
constexpr std::int32_t EVENT_TRAY_END = 1054;
constexpr std::int32_t EVENT_WRITE_DONE = 3103;
constexpr std::int32_t EVENT_WRITE_FAILED = 3104;
constexpr std::int32_t EVENT_EJECT = 3105;
constexpr std::int32_t EVENT_IMAGE_BUILT = 2512;
constexpr std::int32_t EDIT_WRITE = 10500;
constexpr std::int32_t EDIT_ABORT = 10000;
constexpr std::int32_t EDIT_ABORTED = 10001;

enum WriteStateId : std::int32_t {
    WAIT_WRITING = 300,
    WRITING = 302,
    OVER_WRITING = 301,
    WAITING_FOR_DUPLICATE = 303,
    WAITING_ABORT_WRITING = 304,
};

// Writer status code -> {event, error code}; codes 1 to 7 are the writer's
// refusals.
struct WriterEntry {
    std::int32_t code, eventId, errorCode;
};
// Many codes share event 3104, and only the error code tells them apart: 22 gives 3104 with error
// 23, refusal 1 gives 3104 with error 25. A code that is not listed produces no event.
constexpr WriterEntry kWriterTable[] = {
    {12, 3000, 0},  {14, 3001, 0},  {17, 3100, 0},  {18, 3101, 0},  {19, 3102, 0},  {20, 3103, 0},
    {21, 1008, 0},  {16, 3104, 24}, {22, 3104, 23}, {1, 3104, 25},  {2, 3104, 26},  {3, 3104, 27},
    {4, 3104, 30},  {5, 3104, 29},  {6, 3104, 28},  {7, 3104, 1},
};

StageWrite& WriteStageOf(LStage& stage)
{
    // Unchecked cast: it holds because the states below are only ever added to a StageWrite.
    return static_cast<StageWrite&>(stage);
}

class WaitWritingState : public BaseVarnisState {
public:
    explicit WaitWritingState(StageWrite* stage) : BaseVarnisState(WAIT_WRITING, stage) { }
};

class OverWritingState : public BaseVarnisState {
public:
    explicit OverWritingState(StageWrite* stage) : BaseVarnisState(OVER_WRITING, stage) { }
    void OnEnter(LStage& stage) override { WriteStageOf(stage).StartWriteByForce(); }
    void OnEvent(LStage& stage) override
    {
        // The abort event does two things: here it asks the writer to stop, and by its transition
        // it leads to state 304, which waits for the confirmation. A write started by force needs
        // the matching abort call.
        if (stage.GetCurrentEvent()->id == EVENT_ABORT) WriteStageOf(stage).AbortWriteByForce();
    }
};

// The counterpart without force. It is entered only by a continue event from state 303, never for
// the first write of an image.
class WritingState : public BaseVarnisState {
public:
    explicit WritingState(StageWrite* stage) : BaseVarnisState(WRITING, stage) { }
    void OnEnter(LStage& stage) override { WriteStageOf(stage).StartWrite(); }
    void OnEvent(LStage& stage) override
    {
        if (stage.GetCurrentEvent()->id == EVENT_ABORT) WriteStageOf(stage).AbortWrite();
    }
};

class WaitingForDuplicateState : public BaseVarnisState {
public:
    explicit WaitingForDuplicateState(StageWrite* stage) : BaseVarnisState(WAITING_FOR_DUPLICATE, stage) { }
    void OnEnter(LStage& stage) override
    {
        // A failed write leaves the tray program waiting for an answer.
        const LEvent* event = stage.GetCurrentEvent();
        if (event != nullptr && event->id == EVENT_WRITE_FAILED) WriteStageOf(stage).ReplyToCamcorder();
    }
    void OnEvent(LStage& stage) override
    {
        switch (stage.GetCurrentEvent()->id) {
        case EVENT_ABORT:
            // No write is running, so the writer would not confirm an abort. The state publishes
            // 1008 itself, and that event leads back to state 300.
            WriteStageOf(stage).SendAbortedWriteEvent();
            break;
        case EVENT_EJECT:
            WriteStageOf(stage).Eject();
            break;
        default:
            break;
        }
    }
};

// Only 1008 leads out, which the writer's code 21 yields. Further abort events are ignored here,
// so the writer is asked once.
class WaitingAbortWritingState : public BaseVarnisState {
public:
    explicit WaitingAbortWritingState(StageWrite* stage) : BaseVarnisState(WAITING_ABORT_WRITING, stage) { }
};

// Edit-mode event ids in the write stage's terms; 0 for the others.
std::int32_t WriteStageIdOf(std::int32_t eventId)
{
    switch (eventId) {
    case EDIT_WRITE:
        return EVENT_IMAGE_BUILT;
    case EDIT_ABORT:
        return EVENT_ABORT;
    case EDIT_ABORTED:
        return EVENT_ABORTED;
    default:
        return 0;
    }
}

} // namespace

void DeleteFilesDirectlyIn(const Varnis::LFolder& folder)
{
    Varnis::LFileList files;
    folder.GetFileList(files);
    // Deleted as the list goes.
    files.SetFileRemovedAfterDestroy();
}

void DeleteImageBuildLeftovers(const char16_t* who)
{
    // The files go when the list is destroyed at the end of this block. A standard exception is
    // only logged, with the caller's name in front, so failed tidying does not stop the caller.
    try {
        Varnis::LStringArray extensions;
        extensions.AddString(Varnis::LString(u"pvf"));
        extensions.AddString(Varnis::LString(u"ipf"));
        extensions.AddString(Varnis::LString(u"spu"));
        Varnis::LFileList leftovers;
        Varnis::LUnique::GetInstance()->GetWorkFolder().GetFileExtensionList(extensions, leftovers);
        leftovers.SetFileRemovedAfterDestroy();
    } catch (const std::exception& e) {
        Varnis::LFILE_LOG(u"%s %hs\n", who, e.what());
    }
}

// ---------------------------------------------------------------------------

WriteEventHandler::WriteEventHandler()
{
    for (const WriterEntry& e : kWriterTable) m_table.emplace(e.code, std::make_pair(e.eventId, e.errorCode));
}

WriteEventHandler::~WriteEventHandler() = default;

bool WriteEventHandler::Lookup(std::int32_t writerCode, std::int32_t& eventId, std::int32_t& errorCode) const
{
    const auto it = m_table.find(writerCode);
    if (it == m_table.end()) return false;
    eventId = it->second.first;
    errorCode = it->second.second;
    return true;
}

void WriteEventHandler::update(SKObservable*, void* argument)
{
    if (argument == nullptr) return;
    // The void pointer must first become the base type the sender passed; only then can the
    // checked cast tell writer results from others.
    const auto* result =
        dynamic_cast<const Varnis::LBurnellCommandResult*>(static_cast<Varnis::LCommandResult*>(argument));
    if (result == nullptr) return;
    std::int32_t eventId = 0;
    std::int32_t errorCode = 0;
    if (!Lookup(result->status, eventId, errorCode)) return;
    Publish(new EventWrite(eventId, result->progress, errorCode));
}

void WriteEventHandler::SendAbortedWriteEvent()
{
    Publish(new EventWrite(EVENT_ABORTED, 0, 0));
}

// ---------------------------------------------------------------------------

StageWrite::StageWrite(WriteState* owner, ILBurnellManager& writer)
    : StageBaseVarnis(owner), m_writeState(owner), m_writer(writer)
{
    // Whatever fails in here is reported as out of memory. The base class is complete by then, so
    // its destructor frees the states already added.
    try {
        // Entered in this order: 300, 302, 301, 303, 304. A state the table
        // refuses is the table's fault, not memory's, but it is reported the
        // same way.
        const auto add = [this](BaseVarnisState* state) {
            if (!AddState(state)) {
                // A refused state still belongs to the caller, so it is freed here.
                delete state;
                throw Varnis::OutOfMemoryException("StageWrite::StageWrite");
            }
        };
        add(new WaitWritingState(this));
        add(new WritingState(this));
        add(new OverWritingState(this));
        add(new WaitingForDuplicateState(this));
        add(new WaitingAbortWritingState(this));
        SetEventHandler(new WriteEventHandler);
    } catch (...) {
        throw Varnis::OutOfMemoryException("StageWrite::StageWrite");
    }
    // Status codes are published from construction on. After End they are not, until the next
    // Begin.
    m_writer.AddObserver(GetEventHandler());

    LState* wait = GetState(WAIT_WRITING);
    LState* over = GetState(OVER_WRITING);
    LState* writing = GetState(WRITING);
    LState* duplicate = GetState(WAITING_FOR_DUPLICATE);
    LState* aborting = GetState(WAITING_ABORT_WRITING);
    // One image, one copy and an abort run like this: 300 goes by 2512 to 301, by 3103 to 303, by
    // 1003 to 302, by 3103 to 303, and by 1008 back to 300. The first write is thus by force, and
    // later ones depend on the answer given in 303.
    wait->AddTransition(EVENT_IMAGE_BUILT, over);
    for (LState* running : {over, writing}) {
        running->AddTransition(EVENT_WRITE_DONE, duplicate);
        running->AddTransition(EVENT_WRITE_FAILED, duplicate);
        running->AddTransition(EVENT_ABORT, aborting);
    }
    duplicate->AddTransition(EVENT_OVERWRITE, over);
    duplicate->AddTransition(EVENT_CONTINUE, writing);
    duplicate->AddTransition(EVENT_ABORTED, wait);
    aborting->AddTransition(EVENT_ABORTED, wait);
}

StageWrite::~StageWrite()
{
    // The base destructor deletes the handler after this, so the writer has to let go of it now.
    m_writer.RemoveObserver(GetEventHandler());
}

WriteEventHandler* StageWrite::Handler() const
{
    // The constructor installs a WriteEventHandler and nothing here replaces it, which is what the
    // unchecked cast relies on.
    return static_cast<WriteEventHandler*>(GetEventHandler());
}

void StageWrite::Begin()
{
    m_writer.ResetWriter();
    // Must be in place before the start: WriteState::OnEnter hands on its event right after Begin,
    // and that can already start a write.
    m_writer.AddObserver(GetEventHandler());
    Start(GetState(WAIT_WRITING));
}

void StageWrite::End()
{
    m_writer.RemoveObserver(GetEventHandler());
    DeleteFilesDirectlyIn(Varnis::LUnique::GetInstance()->GetDvdImageFolder());
}

void StageWrite::FillStatus(LQuickoraStatus& status)
{
    const Varnis::WriterDriveStatus* drive = m_writer.GetDriveStatus();
    if (drive == nullptr) return;
    status.writerAvailable = drive->writerAvailable != 0;
    status.driveFound = drive->driveFound != 0;
    // Kind 0 becomes state 1 and kind 4 becomes 5. Any other kind leaves the state as it was, just
    // as a missing drive status leaves the whole record.
    if (drive->mediaKind >= 0 && drive->mediaKind <= 4) status.discState = drive->mediaKind + 1;
}

void StageWrite::StartWriteByForce()
{
    // Without an image folder GetImageFolder throws while the arguments are evaluated, so the
    // writer is not called at all.
    m_writer.CreateDvdByForce(m_writeState->GetImageFolder(), m_writeState->GetDiscLabel(),
                              Varnis::LUnique::GetInstance()->GetWorkFolder());
}

void StageWrite::StartWrite()
{
    m_writer.CreateDvd(m_writeState->GetImageFolder(), m_writeState->GetDiscLabel(),
                       Varnis::LUnique::GetInstance()->GetWorkFolder());
}

void StageWrite::AbortWriteByForce()
{
    m_writer.AbortCreateDvdByForce();
}

void StageWrite::AbortWrite()
{
    m_writer.AbortCreateDvd();
}

void StageWrite::Eject()
{
    m_writer.Eject();
}

void StageWrite::SendAbortedWriteEvent()
{
    Handler()->SendAbortedWriteEvent();
}

void StageWrite::ReplyToCamcorder()
{
    m_writeState->ReplyToCamcorder();
}

// ---------------------------------------------------------------------------

WriteState::WriteState(StageBaseVarnis* stage, ILBurnellManager& writer) : BaseVarnisState(ID, stage)
{
    try {
        m_write = new StageWrite(this, writer);
    } catch (...) {
        throw Varnis::OutOfMemoryException("WriteState::WriteState");
    }
    // The base class owns the stage from here on; m_write is only a typed pointer to it, valid as
    // long as the sub-stage is not replaced.
    SetSubStage(m_write);
}

WriteState::~WriteState() = default;

void WriteState::OnEnter(LStage& stage)
{
    m_write->Begin();
    // The nested stage has just been started in 300 and has not seen the event that led here.
    // Entered by 2512, or by 10500 translated to it, it moves straight on to 301 and writes.
    // Without this call it would stay in 300.
    if (LEvent* event = stage.GetCurrentEvent(); event != nullptr) HandleEvent(event);
}

void WriteState::OnExit(LStage&)
{
    m_write->End();
}

void WriteState::OnEvent(LStage& stage)
{
    LEvent* event = stage.GetCurrentEvent();
    // Stands in for the base class's OnEvent, which must not be called as well: the nested stage
    // would get the event twice, the second time untranslated.
    HandleEvent(event);
    if (event->id == EVENT_STATUS) {
        try {
            // Throws under a top stage that is not the automatic one; the request is then ignored.
            getStageVarnis().ResendStatus();
        } catch (const Varnis::NullPointerException&) {
        }
    } else if (event->id == EVENT_TRAY_END) {
        try {
            getStageVarnis().EndForCamcorder();
        } catch (const Varnis::NullPointerException&) {
        }
    }
}

void WriteState::HandleEvent(LEvent* event)
{
    if (event == nullptr) return;
    if (const std::int32_t translated = WriteStageIdOf(event->id); translated != 0) {
        // The original event stays unchanged for its owner. The translated one lives only during
        // this dispatch, so nested states must not keep it. For example, 10000 arrives as 1002 and
        // aborts the write.
        EventQuickora temporary(translated, 0);
        m_write->Transit(&temporary);
    } else {
        m_write->Transit(event);
    }
}

AutomaticTopStage& WriteState::getStageVarnis()
{
    auto* top = dynamic_cast<AutomaticTopStage*>(GetStage());
    if (top == nullptr) throw Varnis::NullPointerException("WriteState::getStageVarnis");
    return *top;
}

const Varnis::LFolder& WriteState::GetImageFolder()
{
    // Asks for the general top stage, so this also works where getStageVarnis throws because the
    // stage is not the automatic one.
    auto* top = dynamic_cast<StageTopMainBase*>(GetStage());
    if (top == nullptr || top->GetImageFolder() == nullptr)
        throw Varnis::NullPointerException("WriteState::GetImageFolder");
    return *top->GetImageFolder();
}

Varnis::LString WriteState::GetDiscLabel()
{
    auto* top = dynamic_cast<StageTopMainBase*>(GetStage());
    return top ? top->GetDiscLabel() : Varnis::LString(u"Discaro");
}

void WriteState::ReplyToCamcorder()
{
    try {
        // A failed write outside the automatic mode has nobody to answer, so the exception is
        // dropped and the state change goes on.
        getStageVarnis().ReplyToCamcorder();
    } catch (const Varnis::NullPointerException&) {
    }
}

} // namespace Quickora
