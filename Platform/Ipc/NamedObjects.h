#pragma once
// Named objects shared by the processes of one user, in the shape the
// Win32-derived packages expect: auto-reset events, mappings created or
// opened by name, and the metered section (a counting semaphore across
// processes). Each object is a POSIX shared-memory segment, mode 0600, named
// per user as ChannelSegmentName names channels (so DISCARO_IPC_SCOPE
// separates runs); a segment of another user, or one that others may open,
// is refused. An object lives while some process holds it: every holder
// keeps a shared flock on its segment, and the last one to close (it gets
// the exclusive lock) removes the name. Deadlines read the events clock.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Base/WinTypes.h"
#include "SharedMemoryChannel.h"

namespace Discaro::Ipc {

// Results of the waits, as the Win32 wait functions give them.
inline constexpr int kWaitSignalled = 0;
inline constexpr int kWaitTimedOut = 258;
inline constexpr int kWaitFailed = 128;
inline constexpr DWORD kWaitForever = 0xFFFFFFFFu;

// The segment name of a named object for this user (not the one a channel
// of the same name uses).
DISCARO_IPC_API std::string NamedObjectSegmentName(std::u16string_view name);

// One mapped segment of a named object; the kinds keep an event and a
// mapping of one name apart.
class DISCARO_IPC_API NamedSegment {
public:
    enum Kind : std::uint32_t { kEvent = 1, kMapping = 2, kSection = 3 };
    using Initialise = void (*)(void* payload, void* context);

    NamedSegment() = default;
    ~NamedSegment();
    NamedSegment(const NamedSegment&) = delete;
    NamedSegment& operator=(const NamedSegment&) = delete;

    // Creates the segment (payload zeroed, then `initialise` runs before any
    // other process can see it) or opens the existing one of the same kind
    // and payload size. `existed` tells which.
    bool Open(std::u16string_view name, Kind kind, std::size_t payloadSize, bool& existed,
              Initialise initialise = nullptr, void* context = nullptr);
    void Close();
    bool IsOpen() const { return m_payload != nullptr; }
    void* Payload() const { return m_payload; }
    std::size_t PayloadSize() const { return m_payloadSize; }

private:
    int m_fd = -1;
    void* m_map = nullptr;
    std::size_t m_mapSize = 0;
    void* m_payload = nullptr;
    std::size_t m_payloadSize = 0;
    std::string m_segment;
};

// An auto-reset event: a futex word. Set stores 1 and wakes one waiter, a
// wait takes 1 to 0, Reset stores 0. Created non-signalled.
class DISCARO_IPC_API NamedEvent {
public:
    bool Create(std::u16string_view name);
    void Close() { m_segment.Close(); }
    bool IsOpen() const { return m_segment.IsOpen(); }
    bool Set();
    bool Reset();
    // kWaitSignalled, kWaitTimedOut, or kWaitFailed when not open.
    int Wait(DWORD timeoutMs);

private:
    std::atomic<std::uint32_t>* Word() const;
    NamedSegment m_segment;
};

// A mapping of `size` bytes, zero when new; an existing one of another
// size is refused.
class DISCARO_IPC_API NamedMapping {
public:
    bool Create(std::u16string_view name, std::size_t size, bool* existed = nullptr);
    void Close() { m_segment.Close(); }
    bool IsOpen() const { return m_segment.IsOpen(); }
    std::uint8_t* Data() const { return static_cast<std::uint8_t*>(m_segment.Payload()); }
    std::size_t Size() const { return m_segment.PayloadSize(); }

private:
    NamedSegment m_segment;
};

// A counting semaphore across processes, in the block "ZQM_MSECT_MMF_" +
// name: the counts under a robust process-shared mutex, sleepers on a futex
// word bumped at every release (no spin lock). A process that dies inside
// the mutex leaves it usable, and the counts a dead process held come back:
// holders are kept by pid. Without a name the section serves this process.
class DISCARO_IPC_API MeteredSection {
public:
    static constexpr std::size_t kMaxNameLength = 128;

    MeteredSection() = default;
    ~MeteredSection() { Close(); }
    MeteredSection(const MeteredSection&) = delete;
    MeteredSection& operator=(const MeteredSection&) = delete;

    // 0, or -1 for bad counts (maximum <= 0, maximum < initial, initial <
    // 0), a name over 128 characters, a section already made, or objects
    // that cannot be made. A later creator of a name keeps the first one's
    // counts.
    int Create(std::int32_t initialCount, std::int32_t maximumCount, std::u16string_view name);
    // 0 when a count was taken, kWaitTimedOut; kWaitFailed when not made.
    int Acquire(DWORD timeoutMs);
    // Gives back count units; false (record unchanged) when count < 0 or
    // the maximum would be passed. previous gets the count before.
    bool Release(std::int32_t count, std::int32_t* previous = nullptr);
    void Close();
    bool IsOpen() const;

    struct Shared; // the shared block

private:
    Shared* State() const;
    NamedSegment m_segment;
    Shared* m_private = nullptr; // the unnamed form
};

} // namespace Discaro::Ipc
