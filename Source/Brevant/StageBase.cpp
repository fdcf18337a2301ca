/*
 * Runs nested state machines on one event thread. An event posted in a nested stage climbs through
 * owner state and stage to the top stage, whose queue takes it over; the thread pops it, has the
 * top stage dispatch it, deletes it and publishes the state reached. States own their sub-stages
 * and stages own their states, so deleting a stage takes down the tree below it. The order of the
 * teardown matters: the event thread is joined first, then the current state is left, then the
 * states and last the handler are deleted.
 */
#include "StageBase.h"

#include <exception>

#include "Com/Com.h"
#include "QuickoraResults.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Quickora {

namespace {

constexpr std::int32_t EVENT_END_THREAD = 1007;

} // namespace

// ---------------------------------------------------------------------------

BaseVarnisState::BaseVarnisState(std::int32_t stateId, StageBaseVarnis* owner) : LState(stateId), m_stage(owner)
{
    if (owner == nullptr) throw Varnis::NullPointerException("BaseVarnisState::BaseVarnisState");
}

BaseVarnisState::~BaseVarnisState()
{
    delete m_subStage;
}

void BaseVarnisState::OnEvent(LStage& stage)
{
    // The sub-stage only borrows the event; it must neither delete it nor keep it past the
    // dispatch.
    if (m_subStage != nullptr) m_subStage->Transit(stage.GetCurrentEvent());
}

const Varnis::LString& BaseVarnisState::GetTitle()
{
    return m_stage->GetTitle();
}

void BaseVarnisState::PostEvent(LEvent* event)
{
    m_stage->Post(event);
}

void BaseVarnisState::AttachObserver(SKObserver* observer)
{
    if (m_subStage != nullptr) m_subStage->AddObserver(observer);
}

void BaseVarnisState::FillSubStageStatus(LQuickoraStatus& status)
{
    if (m_subStage != nullptr) m_subStage->FillStatus(status);
}

void BaseVarnisState::SetSubStage(StageBaseVarnis* subStage)
{
    // Setting the held sub-stage again must not delete it.
    if (subStage == m_subStage) return;
    delete m_subStage;
    m_subStage = subStage;
}

// ---------------------------------------------------------------------------

StageBaseVarnis::StageBaseVarnis(BaseVarnisState* owner) : m_owner(owner) { }

StageBaseVarnis::~StageBaseVarnis()
{
    // Has to come before the loop: the current state is left while every state of the table still
    // exists.
    LeaveForGood();
    for (auto& [stateId, state] : m_states) {
        delete state;
        state = nullptr;
    }
    m_states.clear();
    // Deleted after the states, because their sub-stages' handlers may have this one as an
    // observer (AttachHandlerToStates).
    delete m_handler;
}

void StageBaseVarnis::LeaveForGood()
{
    if (m_left) return;
    m_left = true;
    // The recursion marks and stops the inner stage before Stop runs on this one.
    if (const auto* current = dynamic_cast<const BaseVarnisState*>(GetCurrentState());
        current != nullptr && current->GetSubStage() != nullptr)
        current->GetSubStage()->LeaveForGood();
    Stop();
    // Sub-stages of states that are not current were not stopped above. The mark makes their
    // destructors skip Stop.
    for (const auto& [stateId, state] : m_states)
        if (state->GetSubStage() != nullptr) state->GetSubStage()->m_left = true;
}

void StageBaseVarnis::Begin() { }
void StageBaseVarnis::End() { }
void StageBaseVarnis::FillStatus(LQuickoraStatus&) { }

const Varnis::LString& StageBaseVarnis::GetTitle()
{
    // Static because a reference is returned, which must outlive the call.
    static const Varnis::LString kNoTitle;
    return m_owner != nullptr ? m_owner->GetTitle() : kNoTitle;
}

// Takes the event over in both branches, so the caller must not touch it afterwards. With an owner
// it goes one level up; a top stage overrides this method to queue it.
void StageBaseVarnis::Post(LEvent* event)
{
    if (m_owner != nullptr)
        m_owner->PostEvent(event);
    else
        delete event;
}

bool StageBaseVarnis::AddState(BaseVarnisState* state)
{
    if (state == nullptr) return false;
    // When the id is taken, emplace leaves the table as it was and the caller still owns the
    // state.
    return m_states.emplace(state->GetId(), state).second;
}

BaseVarnisState* StageBaseVarnis::GetState(std::int32_t stateId) const
{
    const auto it = m_states.find(stateId);
    return it == m_states.end() ? nullptr : it->second;
}

void StageBaseVarnis::AddObserver(SKObserver* observer)
{
    if (m_handler != nullptr) m_handler->AddObserver(observer);
}

void StageBaseVarnis::RemoveObserver(SKObserver* observer)
{
    if (m_handler != nullptr) m_handler->RemoveObserver(observer);
}

void StageBaseVarnis::AttachHandlerToStates()
{
    if (m_handler == nullptr) return;
    // Reaches only the states added so far, so the handler and all states must be in place before
    // this call. A state without a sub-stage ignores it.
    for (const auto& [stateId, state] : m_states) state->AttachObserver(m_handler);
}

void StageBaseVarnis::SetEventHandler(EventHandler* handler)
{
    if (handler == m_handler) return;
    // Observers registered with the old handler are not carried over to the new one.
    delete m_handler;
    m_handler = handler;
}

// ---------------------------------------------------------------------------

QuickoraEventQueue::QuickoraEventQueue() : m_queue(CAPACITY, static_cast<int>(sizeof(LEvent*))) { }

QuickoraEventQueue::~QuickoraEventQueue()
{
    LEvent* event = nullptr;
    while (m_queue.receive(&event, sizeof event, 0) == static_cast<int>(sizeof event)) delete event;
    for (LEvent* left : m_overflow) delete left;
}

void QuickoraEventQueue::Push(LEvent* event)
{
    if (event == nullptr) return;
    // The consumer is the one thread that makes room. If it waited in send on a full queue,
    // nothing would ever free a place.
    if (SKThread::currentThreadId() == m_consumer.load(std::memory_order_acquire)) {
        PushWithoutWaiting(event);
        return;
    }
    {
        // Counted before the send, and the lock is released before it: a sender waiting under the
        // lock would block Pop. With 200 events queued and 3 senders waiting, m_pending is 203.
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_pending;
    }
    // May wait for room; the place was counted, so the consumer's own sends
    // never find the queue full.
    m_queue.send(&event, sizeof event);
}

void QuickoraEventQueue::PushWithoutWaiting(LEvent* event)
{
    if (event == nullptr) return;
    std::lock_guard<std::mutex> hold(m_lock);
    // Once the overflow holds something, later events join it even if the queue has room again;
    // otherwise they would overtake the older ones.
    if (!m_overflow.empty() || m_pending >= CAPACITY) {
        m_overflow.push_back(event);
        return;
    }
    SendReserved(event);
}

// Under m_lock with m_pending below the capacity: every message counted in
// m_pending is queued or about to be, so this one finds room.
void QuickoraEventQueue::SendReserved(LEvent* event)
{
    ++m_pending;
    m_queue.send(&event, sizeof event);
}

LEvent* QuickoraEventQueue::Pop()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // With nothing pending no message is on its way, so receive would wait while the overflow
        // still held an event.
        if (m_pending == 0 && !m_overflow.empty()) {
            LEvent* event = m_overflow.front();
            m_overflow.pop_front();
            return event;
        }
    }
    LEvent* event = nullptr;
    if (m_queue.receive(&event, sizeof event, -1) != static_cast<int>(sizeof event)) return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    // Counted down only once the message is out, so that m_pending is never less than what the
    // queue holds.
    --m_pending;
    // Refills up to the capacity, oldest first. With 200 pending, a pop leaves 199 and one
    // overflow event moves in. With 203 pending it leaves 202, and the places go to the waiting
    // senders first.
    while (!m_overflow.empty() && m_pending < CAPACITY) {
        SendReserved(m_overflow.front());
        m_overflow.pop_front();
    }
    return event;
}

// ---------------------------------------------------------------------------

EventTransactionThread::EventTransactionThread(StageTopMainBase* stage)
    : SKThread(SKThread::DEFAULT_STACK_SIZE), m_stage(stage)
{
}

int EventTransactionThread::CurrentStateId() const
{
    const LState* current = m_stage->GetCurrentState();
    return current != nullptr ? current->GetId() : -1;
}

void EventTransactionThread::run()
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    // From here on, events that states post during a dispatch take the path that never waits.
    m_stage->m_queue.SetConsumer(SKThread::currentThreadId());
    m_stage->m_settledState.store(CurrentStateId(), std::memory_order_release);
    for (;;) {
        LEvent* event = m_stage->Pop();
        if (event == nullptr) break;
        if (event->id == EVENT_END_THREAD) {
            delete event;
            break;
        }
        // A state that throws loses this event, not the thread.
        try {
            m_stage->Transit(event);
        } catch (const std::exception& e) {
            Varnis::LFILE_LOG(u"EventTransactionThread::run State(%d), Event(%d) threw %hs\n", CurrentStateId(),
                              event->id, e.what());
        } catch (...) {
            Varnis::LFILE_LOG(u"EventTransactionThread::run State(%d), Event(%d) threw\n", CurrentStateId(), event->id);
        }
        delete event;
        // Reached after a throw as well, so watchers see the state the stage really stands in.
        m_stage->m_settledState.store(CurrentStateId(), std::memory_order_release);
    }
    m_stage->m_queue.SetConsumer(SKThread::None);
    CoUninitialize();
}

// ---------------------------------------------------------------------------

StageTopMainBase::StageTopMainBase() : StageBaseVarnis(nullptr)
{
    CreateImageFolders();
}

StageTopMainBase::~StageTopMainBase()
{
    // The thread dispatches to the states and uses the queue, so it must be gone before any of
    // them is destroyed.
    EndEventThread();
    delete m_imageFolder;
    m_imageFolder = nullptr;
    delete m_cameraFolder;
    m_cameraFolder = nullptr;
}

void StageTopMainBase::EndEventThread()
{
    if (m_thread == nullptr) return;
    // A thread that ended early takes nothing from the queue: the end event
    // must not wait for room, and the join returns at once.
    m_queue.PushWithoutWaiting(new EventQuickora(EVENT_END_THREAD, 0));
    m_thread->join();
    // Lets a second call, such as the destructor's after an explicit one, return at once.
    m_thread = nullptr;
}

void StageTopMainBase::addMainState(BaseVarnisState* state)
{
    if (!AddState(state)) {
        // The same object added twice is refused too, but the table owns it already, so it must
        // not be deleted here.
        if (state != nullptr && GetState(state->GetId()) != state) delete state;
        throw Varnis::OutOfMemoryException("StageTopMainBase::addMainState");
    }
}

void StageTopMainBase::StartEventThread()
{
    if (m_thread != nullptr) return;
    m_thread = new EventTransactionThread(this);
    m_thread->start();
}

void StageTopMainBase::Post(LEvent* event)
{
    m_queue.Push(event);
}

LEvent* StageTopMainBase::Pop()
{
    return m_queue.Pop();
}

void StageTopMainBase::CreateImageFolders()
{
    // Both folders are reset before a name is sought, so a failure leaves none from an earlier
    // build. Pointers taken from the getters before this call are invalid after it.
    delete m_imageFolder;
    m_imageFolder = nullptr;
    delete m_cameraFolder;
    m_cameraFolder = nullptr;
    Varnis::LString name;
    if (!Varnis::LTemporaryNameCreator::CreateTempFolderName(
            Varnis::LUnique::GetInstance()->GetDvdImageFolder().GetPath(), u"Img", name)) {
        // Without a DVD image folder there is no place for the image: an
        // empty name would put it, and the camera folder with the copied
        // stills, at the top of the file system. Both stay unset, which the
        // builds take as a build that cannot start.
        Varnis::LFILE_LOG(u"StageTopMainBase::CreateImageFolders no image folder: the DVD image folder is not set\n");
        return;
    }
    m_imageFolder = new Varnis::LFolder(name);
    Varnis::LString camera(name);
    camera.Append(u"/DCIM/100CNDCF");
    m_cameraFolder = new Varnis::LFolder(camera);
}

} // namespace Quickora
