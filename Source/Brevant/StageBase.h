#pragma once
// The states and stages of the automatic mode and the edit-mode
// conversion: a state may own a nested stage that reacts to each event
// before its owner does; a top stage owns the event queue and the one event
// thread on which every transition runs.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "EventHandler.h"
#include "Pfsrc/SKQueue.h"
#include "Pfsrc/SKThread.h"
#include "QuickoraCore/QuickoraCore.h"
#include "Utility/LFolder.h"
#include "Utility/LString.h"

namespace Quickora {

class LQuickoraStatus;
class StageBaseVarnis;

class BaseVarnisState : public LState {
public:
    // NullPointerException "BaseVarnisState::BaseVarnisState" without a stage.
    BaseVarnisState(std::int32_t stateId, StageBaseVarnis* owner);
    ~BaseVarnisState() override;

    // Runs the sub-stage's dispatch of the current event first.
    void OnEvent(LStage& stage) override;
    virtual const Varnis::LString& GetTitle();
    virtual void PostEvent(LEvent* event);

    // The observer watches the sub-stage's event handler.
    void AttachObserver(SKObserver* observer);
    void FillSubStageStatus(LQuickoraStatus& status);

    StageBaseVarnis* GetStage() const { return m_stage; }
    StageBaseVarnis* GetSubStage() const { return m_subStage; }

protected:
    // Takes ownership; a concrete state's constructor hands itself to the
    // sub-stage as its owner.
    void SetSubStage(StageBaseVarnis* subStage);

private:
    StageBaseVarnis* m_stage; // not owned
    StageBaseVarnis* m_subStage = nullptr; // owned
};

class StageBaseVarnis : public LStage {
public:
    explicit StageBaseVarnis(BaseVarnisState* owner);
    // Leaves the current state (unless LeaveForGood did), then destroys the
    // states in ascending id order and the event handler.
    ~StageBaseVarnis() override;

    // Leaves the current state for the last time, the innermost first: the
    // current state's sub-stage, then the state itself. Later calls, and the
    // destructor, leave nothing again; every sub-stage counts as left too. A
    // derived stage calls it while the members its states use still exist.
    void LeaveForGood();

    virtual void Begin();
    virtual void End();
    virtual void FillStatus(LQuickoraStatus& status);
    // The owner state's title; a top stage's is empty.
    virtual const Varnis::LString& GetTitle();
    // To the owner state's PostEvent; nothing without an owner.
    virtual void Post(LEvent* event);

    // False for null or an id already held; the table owns what it holds.
    bool AddState(BaseVarnisState* state);
    BaseVarnisState* GetState(std::int32_t stateId) const;
    void AddObserver(SKObserver* observer);
    void RemoveObserver(SKObserver* observer);
    // The handler watches every state's sub-stage handler, so that nested
    // stages' events rise to this stage.
    void AttachHandlerToStates();

    EventHandler* GetEventHandler() const { return m_handler; }
    BaseVarnisState* GetOwnerState() const { return m_owner; }

protected:
    // Takes ownership.
    void SetEventHandler(EventHandler* handler);

private:
    EventHandler* m_handler = nullptr; // owned
    std::map<std::int32_t, BaseVarnisState*> m_states; // owned
    BaseVarnisState* m_owner; // not owned
    bool m_left = false;
};

// The bounded queue of the event thread: 200 waiting events, each one
// LEvent* message. A poster from another thread waits while it is full; the
// event thread's own posts never wait: they go to an overflow list behind
// the queue, in order, which is fed into the queue as room frees.
class QuickoraEventQueue {
public:
    static constexpr int CAPACITY = 200;

    QuickoraEventQueue();
    // Deletes the events still waiting.
    virtual ~QuickoraEventQueue();
    QuickoraEventQueue(const QuickoraEventQueue&) = delete;
    QuickoraEventQueue& operator=(const QuickoraEventQueue&) = delete;

    // The queue owns the event afterwards.
    void Push(LEvent* event);
    // Never waits for room: behind the queue when it is full.
    void PushWithoutWaiting(LEvent* event);
    // Waits without limit for the oldest event.
    LEvent* Pop();
    // The thread whose posts never wait (the one that pops).
    void SetConsumer(int threadId) { m_consumer.store(threadId, std::memory_order_release); }

private:
    void SendReserved(LEvent* event);

    SKQueue m_queue;
    std::mutex m_lock;
    int m_pending = 0; // queued, or on its way in, under m_lock
    std::deque<LEvent*> m_overflow; // under m_lock
    std::atomic<int> m_consumer{SKThread::None};
};

class StageTopMainBase;

class EventTransactionThread : public SKThread {
public:
    explicit EventTransactionThread(StageTopMainBase* stage);
    void run() override;

private:
    int CurrentStateId() const;

    StageTopMainBase* m_stage; // not owned
};

class StageTopMainBase : public StageBaseVarnis {
public:
    StageTopMainBase();
    // Ends the event thread (EndEventThread), then deletes what is left in
    // the queue.
    ~StageTopMainBase() override;

    // Ends the event thread after the events queued so far (1007) and joins
    // it; nothing when none runs. Not from the event thread itself.
    void EndEventThread();

    // OutOfMemoryException "StageTopMainBase::addMainState" when the table
    // refuses the state, which is deleted.
    void addMainState(BaseVarnisState* state);
    void StartEventThread();
    // Queues the event; null is ignored.
    void Post(LEvent* event) override;
    LEvent* Pop();
    // A new free "Img" folder in the DVD image folder, with its camera
    // subfolder. Both are null (and logged) when no name can be had there,
    // e.g. while no DVD image folder is set.
    void CreateImageFolders();
    virtual bool RetryTranslation() = 0;

    const Varnis::LFolder* GetImageFolder() const { return m_imageFolder; }
    // The volume label a written disc gets.
    virtual Varnis::LString GetDiscLabel() { return Varnis::LString(u"Discaro"); }
    // The state the event thread left the stage in after its last dispatch
    // (-1 before the thread's first look); for watchers on other threads.
    std::int32_t SettledStateId() const { return m_settledState.load(std::memory_order_acquire); }
    const Varnis::LFolder* GetCameraFolder() const { return m_cameraFolder; }

private:
    friend class EventTransactionThread;

    EventTransactionThread* m_thread = nullptr; // owned
    QuickoraEventQueue m_queue;
    Varnis::LFolder* m_imageFolder = nullptr; // owned
    Varnis::LFolder* m_cameraFolder = nullptr; // owned
    std::atomic<std::int32_t> m_settledState{-1};
};

} // namespace Quickora
