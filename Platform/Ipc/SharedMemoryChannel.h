#pragma once
// A two-way message channel between two processes of one user over named
// shared memory: each side has an inbox of `capacity` bytes for one message
// at a time, a robust mutex it holds while connected (so the other side sees
// it leave, or die: EOWNERDEAD counts as gone) and events that say "a
// message waits" and "the inbox is free". The objects of a name live in one
// POSIX shared-memory segment, mode 0600 and named per user with a secret of
// the user's (kept in the runtime folder), so that no other user can take
// the name first; a segment that belongs to another user, or that others
// may open, is refused (and named on stderr).
//
// Connect, Send, Receive and Disconnect of one channel object run on one
// thread (the side's mutex belongs to the thread that connected).
#include <cstdint>
#include <string>
#include <string_view>

#include "Base/WinTypes.h"
#include "IpcExport.h"

namespace Discaro::Ipc {

// Results of Send and Receive.
enum ChannelResult : int {
    kChannelDone = 0,
    kChannelClosed = 1, // closed on this side
    kChannelTimeout = 2,
    kChannelPeerGone = 3, // the other side disconnected or died
    kChannelTooLong = 4, // longer than the capacity
    kChannelWaitFailed = -1,
};

inline constexpr std::size_t kMaxChannelNameLength = 249;

class DISCARO_IPC_API SharedMemoryChannel {
public:
    SharedMemoryChannel();
    ~SharedMemoryChannel();
    SharedMemoryChannel(const SharedMemoryChannel&) = delete;
    SharedMemoryChannel& operator=(const SharedMemoryChannel&) = delete;

    // Becomes side 0 or side 1 of the channel name and waits up to timeoutMs
    // for the other side (side 0 waits; side 1 connects only to a side 0
    // that is waiting). False when already connected, the name is empty or
    // longer than kMaxChannelNameLength, the capacity is not positive or
    // differs from the existing channel's, or nobody came.
    bool Connect(std::u16string_view name, std::int32_t capacity, DWORD timeoutMs);
    // As Connect; a side 0 that waits also gives up as soon as
    // giveUp(context) answers true (asked every 2 ms while it waits).
    bool Connect(std::u16string_view name, std::int32_t capacity, DWORD timeoutMs, bool (*giveUp)(void*),
                 void* context);
    int Send(const void* data, std::uint32_t length, DWORD timeoutMs);
    int Receive(void* buffer, std::uint32_t length, DWORD timeoutMs);
    // Ends a connection; nothing when not connected.
    void Disconnect();
    // Makes a Send or Receive waiting on another thread return kChannelClosed.
    void Close();

    bool Connected() const;
    int Side() const; // 0 or 1 while connected, -1 otherwise

private:
    struct State;
    State* m_state;
};

// The build's stop channel: name and capacity the server and a stopping
// peer agree on.
inline constexpr std::u16string_view kStopChannelName = u"_Mirel-DVDSharedMemory_";
inline constexpr std::int32_t kStopChannelCapacity = 256;

// The server side of the stop protocol: until quitRequested() answers true
// (asked before every attempt and every few milliseconds while it waits for
// a peer, so that the caller's quit is not held up by the wait),
// connect to the stop channel and wait up to 5 s for a 4-byte message; the
// value 0 is acknowledged with 0 and ends the watch with true (the caller
// stops its workers); anything else disconnects and waits for the next peer.
// False when quitRequested ended the watch.
// An attempt whose Connect fails at once waits out a short pause (which the
// quit also ends), so that a channel held by two others is not polled in a
// tight loop.
using QuitProbe = bool (*)(void* context);
DISCARO_IPC_API bool WatchStopChannel(QuitProbe quitRequested, void* context,
                                      std::u16string_view name = kStopChannelName);

// The peer's side: connect within timeoutMs, send 0 and wait up to
// timeoutMs for the acknowledgement. True when it came.
DISCARO_IPC_API bool RequestStop(DWORD timeoutMs, std::u16string_view name = kStopChannelName);

// The segment name (starting with '/') that holds the objects of a channel
// name for this user, within DISCARO_IPC_SCOPE when that is set.
DISCARO_IPC_API std::string ChannelSegmentName(std::u16string_view name);
// Removes the segment of a channel name (tests clean up with it); the
// processes that have it mapped keep using it.
DISCARO_IPC_API void RemoveChannel(std::u16string_view name);

} // namespace Discaro::Ipc
