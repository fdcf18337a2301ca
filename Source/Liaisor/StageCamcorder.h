#pragma once
// The camcorder link stage: the state machine that decides for every
// outgoing record whether it is sent and for every incoming command whether
// it is passed on or refused.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "QuickoraCore/QuickoraCore.h"
#include "CommunicatorObservable.h"

namespace Varnis {
class ILSignalry;
}

namespace Varnis::Link {

// The system's invalid-argument result: the link sent nothing.
inline constexpr std::int32_t kNothingSent = static_cast<std::int32_t>(0x80070057u);
inline constexpr std::uint8_t kCodeStart = 0;
inline constexpr std::uint8_t kCodeOneMoreDisc = 8;
inline constexpr std::uint8_t kCodeEnd = 13;
inline constexpr std::uint8_t kCodeReply = 255;

using LinkRecord = std::array<std::uint8_t, 8>;

enum StateId : std::int32_t {
    kStart = 0,
    kInitialized = 1,
    kDiscCheck = 2,
    kProgress = 3,
    kOneMoreDisc = 4,
    kFinished = 5,
    kError = 6,
};

class StageCamcorder;

class CamcorderTransitEvent : public Quickora::LEvent {
public:
    explicit CamcorderTransitEvent(std::int32_t code) : LEvent(code) { }
};

class BaseCamcorderState : public Quickora::LState {
public:
    BaseCamcorderState(std::int32_t id, ILSignalry* channel, std::vector<std::int32_t> accepted,
                       std::vector<std::int32_t> extraHeld = {});

    // Sends the current record.
    void OnEnter(Quickora::LStage& stage) override;
    // Sends the current record unless its code is held.
    void OnEvent(Quickora::LStage& stage) override;

    bool Accepts(std::int32_t command) const;
    bool Holds(std::int32_t code) const;

protected:
    static StageCamcorder& Link(Quickora::LStage& stage);

    std::vector<std::int32_t> m_accepted;
    std::vector<std::int32_t> m_held;
    ILSignalry* m_channel; // not owned
};

class StageCamcorder : public Quickora::LStage {
public:
    explicit StageCamcorder(CommunicatorObservable* observable);
    ~StageCamcorder() override;

    // Builds the seven states and their transitions and starts at Start;
    // false (nothing kept) when a state cannot be built.
    bool Init(ILSignalry* channel);
    void DeleteStates();

    std::int32_t SendCode(std::int32_t code, std::int32_t timeoutMs);
    std::int32_t SendStatus(std::int32_t code, std::int32_t value1, std::int32_t value2, std::int32_t value3,
                            bool flag, std::int32_t timeoutMs);
    std::int32_t SendReply(std::int32_t replied, std::int32_t timeoutMs);
    // Runs one record through the machine; dispatches of all threads take
    // turns.
    std::int32_t Dispatch(const LinkRecord& record, std::int32_t timeoutMs);
    // A command from the tray program (on the channel's reader thread):
    // published when the current state accepts it, else refused.
    void OnReceived(const std::uint8_t* command);

    // For the states, during a dispatch.
    LinkRecord& CurrentRecord() { return m_record; }
    void SendCurrent(ILSignalry* channel);

    BaseCamcorderState* State(std::int32_t id) const;
    std::int32_t CurrentStateId();
    // Places the stage in a state without sending anything (tests start
    // from every state this way).
    void MoveTo(std::int32_t id);

private:
    LinkRecord MakeRecord(std::uint8_t code);

    CommunicatorObservable* m_observable; // not owned
    std::map<std::int32_t, BaseCamcorderState*> m_states; // owned
    std::mutex m_dispatch;
    LinkRecord m_record{};
    std::int32_t m_timeoutMs = 0;
    std::int32_t m_result = kNothingSent;
};

} // namespace Varnis::Link
