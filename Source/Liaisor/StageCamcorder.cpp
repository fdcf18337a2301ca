/*
 * Runs each outgoing record through a state machine and answers incoming commands by the current
 * state. A send method builds an eight-byte record and Dispatch makes it current; the current
 * state's OnEvent may send it, then the transition's target may send it from OnEnter. A code held
 * by the first is left to the second, so a record normally goes out once. A refused command turns
 * into a reply record that takes the same path. Dispatches, acceptance checks and state changes
 * share one mutex, and Init must have run first.
 */
#include "StageCamcorder.h"

#include <algorithm>
#include <memory>

#include "Signalry/ILSignalry.h"

namespace Varnis::Link {

// Codes 0, 13, 8 and 255 are held because Initialized, Finished, OneMoreDisc and Error send them
// on entry; OnEvent would send them a second time.
BaseCamcorderState::BaseCamcorderState(std::int32_t id, ILSignalry* channel, std::vector<std::int32_t> accepted,
                                       std::vector<std::int32_t> extraHeld)
    : LState(id), m_accepted(std::move(accepted)), m_held{0, 13, 8, 255}, m_channel(channel)
{
    m_held.insert(m_held.end(), extraHeld.begin(), extraHeld.end());
}

StageCamcorder& BaseCamcorderState::Link(Quickora::LStage& stage)
{
    return static_cast<StageCamcorder&>(stage);
}

void BaseCamcorderState::OnEnter(Quickora::LStage& stage)
{
    Link(stage).SendCurrent(m_channel);
}

void BaseCamcorderState::OnEvent(Quickora::LStage& stage)
{
    StageCamcorder& link = Link(stage);
    if (!Holds(link.CurrentRecord()[1])) link.SendCurrent(m_channel);
}

bool BaseCamcorderState::Accepts(std::int32_t command) const
{
    return std::find(m_accepted.begin(), m_accepted.end(), command) != m_accepted.end();
}

bool BaseCamcorderState::Holds(std::int32_t code) const
{
    return std::find(m_held.begin(), m_held.end(), code) != m_held.end();
}

namespace {

class CamcorderStartState : public BaseCamcorderState {
public:
    explicit CamcorderStartState(ILSignalry* channel) : BaseCamcorderState(kStart, channel, {}) { }
    void OnEnter(Quickora::LStage&) override { }
    // Only a reply leaves Start on the wire (and again from Error's entry).
    void OnEvent(Quickora::LStage& stage) override
    {
        if (Link(stage).CurrentRecord()[1] == kCodeReply) Link(stage).SendCurrent(m_channel);
    }
};

// Entering rewrites the record's code, then sends it.
class RewritingState : public BaseCamcorderState {
public:
    RewritingState(std::int32_t id, ILSignalry* channel, std::vector<std::int32_t> accepted, std::uint8_t code)
        : BaseCamcorderState(id, channel, std::move(accepted)), m_code(code)
    {
    }
    void OnEnter(Quickora::LStage& stage) override
    {
        // Only the code byte changes. Code 2 sent in Error leads to Initialized and goes out as 0,
        // with its sequence and values kept.
        Link(stage).CurrentRecord()[1] = m_code;
        BaseCamcorderState::OnEnter(stage);
    }

private:
    std::uint8_t m_code;
};

class CamcorderInitializedState : public RewritingState {
public:
    explicit CamcorderInitializedState(ILSignalry* channel)
        : RewritingState(kInitialized, channel, {0, 4}, kCodeStart)
    {
    }
};

class CamcorderOneMoreDiscState : public RewritingState {
public:
    explicit CamcorderOneMoreDiscState(ILSignalry* channel)
        : RewritingState(kOneMoreDisc, channel, {1, 2, 4}, kCodeOneMoreDisc)
    {
    }
};

class CamcorderDiscCheckState : public BaseCamcorderState {
public:
    explicit CamcorderDiscCheckState(ILSignalry* channel) : BaseCamcorderState(kDiscCheck, channel, {1, 4, 5}) { }
    // Codes 1 to 3 from Initialized and 9 to 11 from OneMoreDisc were already sent by those
    // states' OnEvent; sending on entry would double them.
    void OnEnter(Quickora::LStage&) override { }
};

class CamcorderProgressState : public BaseCamcorderState {
public:
    explicit CamcorderProgressState(ILSignalry* channel) : BaseCamcorderState(kProgress, channel, {4}) { }
    // Codes 4 to 7 were sent by the state being left, except from Start and Error, where the move
    // to Progress sends nothing.
    void OnEnter(Quickora::LStage&) override { }
};

class CamcorderFinishedState : public BaseCamcorderState {
public:
    explicit CamcorderFinishedState(ILSignalry* channel) : BaseCamcorderState(kFinished, channel, {4}) { }
    // With no transitions out of Finished either, nothing is sent after the entry's record; even a
    // refusal's reply stays unsent.
    void OnEvent(Quickora::LStage&) override { }
};

class CamcorderErrorState : public BaseCamcorderState {
public:
    // With the base class's codes this holds 0 to 11, 13 and 255, so a code such as 12 is sent at
    // once and Error stays current.
    explicit CamcorderErrorState(ILSignalry* channel)
        : BaseCamcorderState(kError, channel, {0, 1, 2, 4, 5}, {1, 2, 3, 4, 5, 6, 7, 9, 10, 11})
    {
    }
};

// (source, first code, last code, target)
struct TransitionRow {
    StateId source;
    std::int32_t first, last;
    StateId target;
};

// Code ranges include both ends. A code with no row for its source, such as 10 in Initialized,
// leaves the state as it is.
constexpr TransitionRow kTransitions[] = {
    {kStart, 0, 0, kInitialized},        {kStart, 4, 7, kProgress},         {kStart, 13, 13, kFinished},
    {kStart, 255, 255, kError},          {kInitialized, 1, 3, kDiscCheck},  {kInitialized, 4, 7, kProgress},
    {kInitialized, 13, 13, kFinished},   {kInitialized, 255, 255, kError},  {kDiscCheck, 4, 7, kProgress},
    {kDiscCheck, 13, 13, kFinished},     {kDiscCheck, 255, 255, kError},    {kProgress, 8, 8, kOneMoreDisc},
    {kProgress, 13, 13, kFinished},      {kProgress, 255, 255, kError},     {kOneMoreDisc, 4, 7, kProgress},
    {kOneMoreDisc, 9, 11, kDiscCheck},   {kOneMoreDisc, 13, 13, kFinished}, {kOneMoreDisc, 255, 255, kError},
    {kError, 0, 3, kInitialized},        {kError, 4, 7, kProgress},         {kError, 8, 11, kOneMoreDisc},
    {kError, 13, 13, kFinished},         {kError, 255, 255, kError},
};

} // namespace

StageCamcorder::StageCamcorder(CommunicatorObservable* observable) : m_observable(observable) { }

StageCamcorder::~StageCamcorder()
{
    DeleteStates();
}

bool StageCamcorder::Init(ILSignalry* channel)
{
    try {
        m_states[kStart] = new CamcorderStartState(channel);
        m_states[kInitialized] = new CamcorderInitializedState(channel);
        m_states[kDiscCheck] = new CamcorderDiscCheckState(channel);
        m_states[kProgress] = new CamcorderProgressState(channel);
        m_states[kOneMoreDisc] = new CamcorderOneMoreDiscState(channel);
        m_states[kFinished] = new CamcorderFinishedState(channel);
        m_states[kError] = new CamcorderErrorState(channel);
    } catch (...) {
        DeleteStates();
        return false;
    }
    // Transitions take pointers to their target states, so they wait until the seven exist. The
    // row for Initialized 4 to 7 becomes four transitions to Progress.
    for (const TransitionRow& row : kTransitions)
        for (std::int32_t code = row.first; code <= row.last; ++code)
            m_states[row.source]->AddTransition(code, m_states[row.target]);
    Start(m_states[kStart]);
    return true;
}

void StageCamcorder::DeleteStates()
{
    // Waits for a running dispatch, and clears the current state before the deletes so that no
    // later caller finds a deleted state. A second call finds an empty map and deletes nothing.
    std::lock_guard<std::mutex> hold(m_dispatch);
    SetCurrentState(nullptr);
    for (auto& [id, state] : m_states) delete state;
    m_states.clear();
}

BaseCamcorderState* StageCamcorder::State(std::int32_t id) const
{
    const auto it = m_states.find(id);
    return it == m_states.end() ? nullptr : it->second;
}

std::int32_t StageCamcorder::CurrentStateId()
{
    std::lock_guard<std::mutex> hold(m_dispatch);
    return GetCurrentState() != nullptr ? GetCurrentState()->GetId() : -1;
}

void StageCamcorder::MoveTo(std::int32_t id)
{
    std::lock_guard<std::mutex> hold(m_dispatch);
    SetCurrentState(State(id));
}

LinkRecord StageCamcorder::MakeRecord(std::uint8_t code)
{
    LinkRecord record{};
    // Taking the sequence uses it up, even if the stage then sends nothing.
    record[0] = m_observable->TakeSequence();
    record[1] = code;
    return record;
}

std::int32_t StageCamcorder::SendCode(std::int32_t code, std::int32_t timeoutMs)
{
    return Dispatch(MakeRecord(static_cast<std::uint8_t>(code)), timeoutMs);
}

std::int32_t StageCamcorder::SendStatus(std::int32_t code, std::int32_t value1, std::int32_t value2,
                                        std::int32_t value3, bool flag, std::int32_t timeoutMs)
{
    LinkRecord record = MakeRecord(static_cast<std::uint8_t>(code));
    record[2] = static_cast<std::uint8_t>(value1);
    record[3] = static_cast<std::uint8_t>(value2);
    record[4] = static_cast<std::uint8_t>(value3);
    record[5] = flag ? 1 : 0;
    return Dispatch(record, timeoutMs);
}

std::int32_t StageCamcorder::SendReply(std::int32_t replied, std::int32_t timeoutMs)
{
    LinkRecord record = MakeRecord(kCodeReply);
    record[6] = static_cast<std::uint8_t>(replied);
    return Dispatch(record, timeoutMs);
}

std::int32_t StageCamcorder::Dispatch(const LinkRecord& record, std::int32_t timeoutMs)
{
    // A refusal on the reader thread and a manager thread's record would
    // otherwise overwrite each other's current record.
    std::lock_guard<std::mutex> hold(m_dispatch);
    m_record = record;
    m_timeoutMs = timeoutMs;
    // Stays the answer if no state sends. When two sends happen, as for a reply in Start, the
    // second result replaces the first.
    m_result = kNothingSent;
    CamcorderTransitEvent event(record[1]);
    Transit(&event);
    return m_result;
}

void StageCamcorder::SendCurrent(ILSignalry* channel)
{
    if (channel == nullptr) return;
    m_result = channel->Send(m_record.data(), static_cast<int>(m_record.size()), m_timeoutMs);
}

void StageCamcorder::OnReceived(const std::uint8_t* command)
{
    // The mutex is not recursive and SendReply locks it again through Dispatch, so it covers only
    // the check.
    bool accepted;
    {
        std::lock_guard<std::mutex> hold(m_dispatch);
        auto* state = dynamic_cast<BaseCamcorderState*>(GetCurrentState());
        if (state == nullptr) return;
        accepted = state->Accepts(command[1]);
    }
    if (accepted) {
        m_observable->Publish(command);
        return;
    }
    // Remembered first, because SendReply takes the sequence into byte 0. Refusing 21 07 00 00 in
    // Error gives the reply 21 ff 00 00 00 00 07 00.
    m_observable->Remember(command[0]);
    SendReply(command[1], 300);
}

} // namespace Varnis::Link
