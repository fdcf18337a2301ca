#pragma once
// The tray program's end of the link to the automatic-mode program: it
// starts that program with "/AUTOSTART" when the camcorder asks for it, owns
// the server side of the channel, sends the 4-byte command records and keeps
// the 8-byte link records that come back in a queue for the watcher thread.
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Base/WinTypes.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKSync.h"
#include "TrayConfig.h"

namespace Varnis {
class ILSignalry;
} // namespace Varnis

namespace Qdpatsvr {

// A link record: sequence, code, three values, flag, replied command, 0.
using LinkRecord = std::array<std::uint8_t, 8>;

// The commands of the tray program, by the camera status that asks for them.
enum Command : std::uint8_t {
    kCommandStatus19 = 0,
    kCommandStatus67 = 1,
    kCommandStatus65 = 2,
    kCommandStatus254 = 4,
    kCommandStatus68 = 5,
};

class DiscaroReceivedQueue : public SKSyncObject {
public:
    // Throws std::runtime_error when its event cannot be made.
    DiscaroReceivedQueue();
    ~DiscaroReceivedQueue() override;

    void Push(const LinkRecord& record);
    bool Pop(LinkRecord& record);
    // Auto-reset, set after every push.
    HANDLE Event() const { return m_event; }

private:
    std::deque<LinkRecord> m_records;
    HANDLE m_event = nullptr;
};

class SignalryObserver : public SKObserver {
public:
    explicit SignalryObserver(DiscaroReceivedQueue& queue) : m_queue(queue) { }
    // On the channel's reader thread: a message of 8 bytes or more is queued
    // (its first 8); an empty one (a failed receive) is ignored, and a
    // shorter one dropped and logged, as it is no link record.
    void update(SKObservable* source, void* argument) override;

private:
    DiscaroReceivedQueue& m_queue;
};

class DiscaroManager {
public:
    // Opens the server side of the channel (a channel that does not open
    // leaves sends failing) and reads the program's path once.
    explicit DiscaroManager(const TraySettings& settings, const char16_t* channelName = kChannelName);
    ~DiscaroManager();
    DiscaroManager(const DiscaroManager&) = delete;
    DiscaroManager& operator=(const DiscaroManager&) = delete;

    // False while a GUI program of the suite runs.
    bool IsAutomaticProgramAbsent();
    // Starts the program as {path, "/AUTOSTART"} unless a GUI program runs;
    // the path must name a regular file by its absolute path.
    bool StartAutomaticProgram();
    // Sends {sequence, command, 0, 0}; true when the other side took it
    // within a second. Every attempt takes the next sequence byte.
    bool SendCommand(std::uint8_t command);
    bool PopRecord(LinkRecord& record) { return m_queue.Pop(record); }
    HANDLE QueueEvent() const { return m_queue.Event(); }
    DiscaroReceivedQueue& Queue() { return m_queue; }

private:
    void ReapChildren();

    Varnis::ILSignalry* m_channel = nullptr;
    DiscaroReceivedQueue m_queue;
    SignalryObserver m_observer;
    std::string m_path;
    std::vector<int> m_children; // started programs not yet reaped
};

} // namespace Qdpatsvr
