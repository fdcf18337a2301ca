/*
 * Runs a state machine: states keep a table of transitions by event id, and the stage carries one
 * event at a time through it. The three AddTransition forms end in the same kind of table entry,
 * so Transit needs one path for guarded, two-way and plain transitions. Start has to supply a
 * state first, as Transit returns at once without one. States and events are borrowed pointers
 * that the caller keeps alive while they are in use.
 */
#include "QuickoraCore.h"

#include "Utility/LDebug.h"

namespace Quickora {

namespace {

// Serves as guard and as action, since both have the same signature; as an action its true selects
// ifTrue.
bool AlwaysTrue(LStage&)
{
    return true;
}

} // namespace

Guard DefaultGuard = &AlwaysTrue;

LEvent::~LEvent() = default;

LState::LState(std::int32_t stateId) : m_id(stateId) { }

LState::~LState() = default;

void LState::OnEnter(LStage&) { }
void LState::OnExit(LStage&) { }
void LState::OnNoTransition(LStage&) { }
void LState::OnEvent(LStage&) { }

void LState::AddTransition(std::int32_t eventId, Action action, LState* ifTrue, LState* ifFalse, Guard guard)
{
    m_transitions[eventId] = Transition{guard, action, ifTrue, ifFalse};
}

void LState::AddTransition(std::int32_t eventId, Action action, LState* target, Guard guard)
{
    AddTransition(eventId, action, target, target, guard);
}

void LState::AddTransition(std::int32_t eventId, LState* target, Guard guard)
{
    AddTransition(eventId, &AlwaysTrue, target, target, guard);
}

const Transition* LState::FindTransition(std::int32_t eventId) const
{
    const auto it = m_transitions.find(eventId);
    return it == m_transitions.end() ? nullptr : &it->second;
}

LStage::~LStage() = default;

void LStage::Start(LState* initial)
{
    m_currentEvent = nullptr;
    SetCurrentState(initial);
    if (GetCurrentState() != nullptr) GetCurrentState()->OnEnter(*this);
}

void LStage::Stop()
{
    if (GetCurrentState() != nullptr) GetCurrentState()->OnExit(*this);
}

void LStage::Transit(LEvent* event)
{
    if (event == nullptr || GetCurrentState() == nullptr) return;
    m_currentEvent = event;
    LState* const state = GetCurrentState();
    Varnis::LFILE_LOG(u"LStage::Transit   OnEvent State(%d), Event(%d)\n", state->GetId(), event->id);
    state->OnEvent(*this);
    const Transition* transition = state->FindTransition(event->id);
    // OnNoTransition answers an event id without an entry. When a guard refuses, the state gets
    // nothing beyond OnEvent and stays current.
    if (transition == nullptr) {
        state->OnNoTransition(*this);
    } else if (transition->guard == nullptr || transition->guard(*this)) {
        Varnis::LFILE_LOG(u"LStage::Transit   OnExit State(%d), Event(%d)\n", state->GetId(), event->id);
        state->OnExit(*this);
        const bool result = transition->action == nullptr || transition->action(*this);
        // A null target leaves the current state in place, so OnEnter then runs on the state just
        // left.
        SetCurrentState(result ? transition->ifTrue : transition->ifFalse);
        Varnis::LFILE_LOG(u"LStage::Transit   OnEnter State(%d), Event(%d)\n", GetCurrentState()->GetId(), event->id);
        GetCurrentState()->OnEnter(*this);
    }
    // The event is deleted once its dispatch is over; no pointer to it stays.
    m_currentEvent = nullptr;
}

void LStage::SetCurrentState(LState* state)
{
    if (state != nullptr) m_currentState.store(state, std::memory_order_release);
}

void LStage::SetCurrentEvent(LEvent* event)
{
    if (event != nullptr) m_currentEvent = event;
}

} // namespace Quickora
