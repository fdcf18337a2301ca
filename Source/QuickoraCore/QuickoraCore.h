#pragma once
// The state machine the automatic mode, the edit-mode conversion and the
// camcorder link are built of: events, states with a transition table each,
// and the stage that dispatches one event at a time. Compiled into every
// module that uses it (the static library QuickoraCore, hidden), so each
// module has its own default guard.
#include <atomic>
#include <cstdint>
#include <map>

namespace Quickora {

class LStage;
class LState;

class LEvent {
public:
    explicit LEvent(std::int32_t eventId) : id(eventId) { }
    virtual ~LEvent();

    std::int32_t id;
};

// A guard says whether a transition may be taken; an action does the work
// of a transition and chooses its target. Both are plain functions of the
// stage.
using Guard = bool (*)(LStage& stage);
using Action = bool (*)(LStage& stage);

struct Transition {
    Guard guard = nullptr;
    Action action = nullptr;
    LState* ifTrue = nullptr; // not owned
    LState* ifFalse = nullptr; // not owned
};

// The guard of every transition without a condition; it answers true. One
// per module.
extern Guard DefaultGuard;

class LState {
public:
    explicit LState(std::int32_t stateId);
    virtual ~LState();
    LState(const LState&) = delete;
    LState& operator=(const LState&) = delete;

    virtual void OnEnter(LStage& stage);
    virtual void OnExit(LStage& stage);
    virtual void OnNoTransition(LStage& stage);
    virtual void OnEvent(LStage& stage);

    std::int32_t GetId() const { return m_id; }

    // A second transition for one event id replaces the first.
    void AddTransition(std::int32_t eventId, Action action, LState* ifTrue, LState* ifFalse,
                       Guard guard = DefaultGuard);
    // The action runs for its effect only; both targets are one.
    void AddTransition(std::int32_t eventId, Action action, LState* target, Guard guard = DefaultGuard);
    // No action: the target is entered whenever the guard allows.
    void AddTransition(std::int32_t eventId, LState* target, Guard guard = DefaultGuard);

    // The transition for an event id, or null.
    const Transition* FindTransition(std::int32_t eventId) const;

private:
    std::int32_t m_id;
    std::map<std::int32_t, Transition> m_transitions;
};

class LStage {
public:
    LStage() = default;
    virtual ~LStage();
    LStage(const LStage&) = delete;
    LStage& operator=(const LStage&) = delete;

    // Enters the state with no current event: its OnEnter sees none.
    void Start(LState* initial);
    // Leaves the current state; it stays recorded.
    void Stop();
    // Dispatches one event: the current state's OnEvent first, then its
    // transition for the event (guard, OnExit, action, OnEnter of the
    // target). The event is neither kept nor deleted; it is the current
    // event only while it is being dispatched.
    void Transit(LEvent* event);

    // Other threads (status requests, the tray's commands) read the state
    // the event thread moves on.
    LState* GetCurrentState() const { return m_currentState.load(std::memory_order_acquire); }
    LEvent* GetCurrentEvent() const { return m_currentEvent; }
    // Null is ignored.
    void SetCurrentState(LState* state);
    void SetCurrentEvent(LEvent* event);

private:
    std::atomic<LState*> m_currentState{nullptr}; // not owned
    LEvent* m_currentEvent = nullptr; // not owned
};

} // namespace Quickora
