#include "SharedMemoryChannel.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "Base/SipHash.h"
#include "Base/UniqueFd.h"
#include "Base/Utf8.h"
#include "SegmentInternal.h"
#include "SingleInstance.h"
#include "Futex.h"

namespace Discaro::Ipc {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kMagic = 0x43505344; // written last by the creator
constexpr std::uint32_t kVersion = 1;
// How often a wait looks whether the other side's mutex came free: its
// owner's death wakes nobody, so it is asked for.
constexpr int kPeerPollMs = 20;
// How often a side 0 waiting with a give-up probe asks it: the build's stop
// watcher waits so, and each step of the build waits for it to give up.
constexpr int kGiveUpPollMs = 2;

// The channel's objects, in place of the named kernel objects, followed by
// the two inboxes (capacity + 4 bytes each; inbox 0 starts with the capacity).
struct Shared {
    std::atomic<std::uint32_t> magic;
    std::uint32_t version;
    std::uint32_t nameLength;
    char16_t name[kMaxChannelNameLength + 1];
    pthread_mutex_t state; // guards the event words below
    pthread_mutex_t side[2]; // held by the connected sides
    std::uint32_t dataWritten[2]; // auto-reset, initially clear
    std::uint32_t dataRead[2]; // auto-reset, initially set
    std::uint32_t connectSignal; // auto-reset, initially clear
    std::uint32_t connectWaiters; // side 0s waiting for the signal
    std::uint32_t connectTokens; // signals handed to a waiting side 0
    // Changes whenever a side is taken or given up, so that the other side
    // sees a leave even when a new comer took the side again at once.
    std::uint32_t epoch[2];
    std::atomic<std::uint32_t> sequence; // futex word: bumped at every change
};

std::size_t InboxOffset(int side, std::int32_t capacity)
{
    const std::size_t header = (sizeof(Shared) + 15) & ~std::size_t(15);
    return header + static_cast<std::size_t>(side) * (static_cast<std::size_t>(capacity) + 4);
}

std::size_t SegmentSize(std::int32_t capacity)
{
    return InboxOffset(2, capacity);
}

void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, int ms)
{
    detail::FutexWait(word, expected, static_cast<std::uint64_t>(ms < 0 ? 0 : ms));
}

void FutexWakeAll(std::atomic<std::uint32_t>* word)
{
    detail::FutexWake(word, INT_MAX);
}

// A robust mutex whose last owner died is taken over as it stands: the
// words it guards are single flags, never left half-written.
int LockRobust(pthread_mutex_t* m)
{
    int r = pthread_mutex_lock(m);
    if (r == EOWNERDEAD) r = pthread_mutex_consistent(m);
    return r;
}

// 0 when taken (also from a dead owner), EBUSY when someone holds it.
int TryLockRobust(pthread_mutex_t* m)
{
    int r = pthread_mutex_trylock(m);
    if (r == EOWNERDEAD) r = pthread_mutex_consistent(m);
    return r;
}

bool InitMutex(pthread_mutex_t* m)
{
    pthread_mutexattr_t a;
    if (pthread_mutexattr_init(&a) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED) == 0 &&
        pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST) == 0 &&
        pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK) == 0 && pthread_mutex_init(m, &a) == 0;
    pthread_mutexattr_destroy(&a);
    return ok;
}

int RemainingMs(Clock::time_point deadline, bool infinite)
{
    if (infinite) return kPeerPollMs;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, kPeerPollMs));
}

constexpr char kKeyFile[] = "ipc-key";

std::uint64_t LittleEndian64(const unsigned char* bytes)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

// This user's secret for the names of segments, kept in the runtime folder
// that nobody else may enter, made on first need. False without that folder.
bool UserKey(SipKey& key)
{
    const std::string folder = RuntimeFolder();
    if (folder.empty()) return false;
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return false;
    const auto read = [&] {
        const UniqueFd fd(::openat(dir.get(), kKeyFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        unsigned char bytes[16];
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            (st.st_mode & 077) != 0 || st.st_size != sizeof bytes || ::read(fd.get(), bytes, sizeof bytes) != sizeof bytes)
            return false;
        key = SipKey{LittleEndian64(bytes), LittleEndian64(bytes + 8)};
        return true;
    };
    if (read()) return true;
    // Written whole under a name of its own, then linked into place: a
    // process that finds the key never reads half of one, and of two that
    // make one at once the first link wins.
    unsigned char bytes[24];
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) return false;
    char temporary[48];
    std::snprintf(temporary, sizeof temporary, "%s.%016llx", kKeyFile,
                  static_cast<unsigned long long>(LittleEndian64(bytes + 16)));
    UniqueFd fd(::openat(dir.get(), temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd && ::write(fd.get(), bytes, 16) == 16 && fd.close()) ::linkat(dir.get(), temporary, dir.get(), kKeyFile, 0);
    ::unlinkat(dir.get(), temporary, 0);
    return read();
}

} // namespace

void detail::TellForeignSegment(const std::string& segment)
{
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard guard(lock);
    if (told.insert(segment).second)
        std::fprintf(stderr, "discaro: /dev/shm%s belongs to another user or others may open it; it is not used.\n",
                     segment.c_str());
}

std::string ChannelSegmentName(std::u16string_view name)
{
    std::string material = Text::Utf16ToUtf8(name, 0xFFFD);
    // Channels are per user; a scope separates runs of one user that must
    // not meet (two test trees each stopping "the" build).
    if (const char* scope = std::getenv("DISCARO_IPC_SCOPE"); scope && *scope) material += '\xff' + std::string(scope);
    // Anyone may list /dev/shm and could take a name worked out from what
    // is public (the channel's name, the user id), keeping the channel from
    // ever opening: the name is keyed with the user's secret. Only without
    // a runtime folder to keep one is it the plain hash.
    std::uint64_t h = 1469598103934665603ull;
    if (SipKey key; UserKey(key)) {
        h = SipHash24(key, material);
    } else {
        for (unsigned char c : material) {
            h ^= c;
            h *= 1099511628211ull;
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "/discaro-%u-ipc-%016llx", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned long long>(h));
    return text;
}

void RemoveChannel(std::u16string_view name)
{
    ::shm_unlink(ChannelSegmentName(name).c_str());
}

struct SharedMemoryChannel::State {
    int fd = -1;
    Shared* shared = nullptr;
    std::size_t size = 0;
    std::int32_t capacity = 0;
    int side = -1;
    std::uint32_t peerEpoch = 0; // the other side's epoch when we connected
    bool connected = false;
    std::atomic<bool> closed{true}; // the local "closed" event: set while not connected

    std::uint8_t* Inbox(int s) const { return reinterpret_cast<std::uint8_t*>(shared) + InboxOffset(s, capacity) + 4; }

    void Bump()
    {
        shared->sequence.fetch_add(1, std::memory_order_release);
        FutexWakeAll(&shared->sequence);
    }

    // Opens or creates the segment of name for capacity; false when it
    // cannot be used (someone else's, another capacity, another name).
    bool Open(std::u16string_view name, std::int32_t cap)
    {
        const std::string segment = ChannelSegmentName(name);
        const std::size_t wanted = SegmentSize(cap);
        for (int attempt = 0; attempt < 2; ++attempt) {
            int created = ::shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (created >= 0) {
                fd = created;
                ::fchmod(fd, 0600); // whatever the umask left
                if (::ftruncate(fd, static_cast<off_t>(wanted)) != 0) return false;
                void* map = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                if (map == MAP_FAILED) return false;
                shared = static_cast<Shared*>(map);
                size = wanted;
                capacity = cap;
                shared->version = kVersion;
                shared->nameLength = static_cast<std::uint32_t>(name.size());
                std::copy(name.begin(), name.end(), shared->name);
                if (!InitMutex(&shared->state) || !InitMutex(&shared->side[0]) || !InitMutex(&shared->side[1]))
                    return false;
                shared->dataRead[0] = shared->dataRead[1] = 1;
                const std::uint32_t c = static_cast<std::uint32_t>(cap);
                std::uint8_t* inbox0 = reinterpret_cast<std::uint8_t*>(shared) + InboxOffset(0, cap);
                for (int i = 0; i < 4; ++i) inbox0[i] = static_cast<std::uint8_t>(c >> (8 * i));
                shared->magic.store(kMagic, std::memory_order_release);
                return true;
            }
            if (errno != EEXIST) return false;
            fd = ::shm_open(segment.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
            if (fd < 0) {
                if (errno == ENOENT) continue; // removed meanwhile: create it
                return false;
            }
            // Only a segment of ours that nobody else may open is trusted.
            struct stat st;
            if (::fstat(fd, &st) != 0) return false;
            if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
                detail::TellForeignSegment(segment);
                return false;
            }
            // Its creator may still be writing it.
            const auto deadline = Clock::now() + std::chrono::seconds(1);
            const std::size_t header = InboxOffset(0, 0) + 4;
            bool ready = false;
            while (!ready) {
                if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= header) {
                    void* map = ::mmap(nullptr, header, PROT_READ, MAP_SHARED, fd, 0);
                    if (map == MAP_FAILED) return false;
                    ready = static_cast<Shared*>(map)->magic.load(std::memory_order_acquire) == kMagic;
                    if (ready) {
                        const auto* s = static_cast<const Shared*>(map);
                        const std::uint8_t* inbox0 = static_cast<const std::uint8_t*>(map) + InboxOffset(0, 0);
                        const std::uint32_t stored = inbox0[0] | (inbox0[1] << 8) | (inbox0[2] << 16) |
                            (static_cast<std::uint32_t>(inbox0[3]) << 24);
                        const bool same = s->version == kVersion && stored == static_cast<std::uint32_t>(cap) &&
                            s->nameLength == name.size() && std::equal(name.begin(), name.end(), s->name) &&
                            static_cast<std::size_t>(st.st_size) == wanted;
                        ::munmap(map, header);
                        if (!same) return false;
                        break;
                    }
                    ::munmap(map, header);
                }
                if (Clock::now() > deadline) {
                    // A creator that died half-way: start the channel afresh.
                    ::close(fd);
                    fd = -1;
                    ::shm_unlink(segment.c_str());
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (!ready) continue;
            void* map = ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED) return false;
            shared = static_cast<Shared*>(map);
            size = wanted;
            capacity = cap;
            return true;
        }
        return false;
    }

    void CloseAll()
    {
        if (shared) ::munmap(shared, size);
        if (fd >= 0) ::close(fd);
        shared = nullptr;
        fd = -1;
        size = 0;
        side = -1;
        connected = false;
        closed = true;
    }

    // 0 while the other side is the one we connected to; 3 when it left or died.
    int PeerState()
    {
        if (LockRobust(&shared->state) != 0) return kChannelPeerGone;
        const bool same = shared->epoch[1 - side] == peerEpoch;
        pthread_mutex_unlock(&shared->state);
        if (!same) return kChannelPeerGone;
        pthread_mutex_t* peer = &shared->side[1 - side];
        if (TryLockRobust(peer) != 0) return 0;
        pthread_mutex_unlock(peer);
        return kChannelPeerGone;
    }
};

SharedMemoryChannel::SharedMemoryChannel() : m_state(new State)
{ }

SharedMemoryChannel::~SharedMemoryChannel()
{
    Disconnect();
    m_state->CloseAll();
    delete m_state;
}

bool SharedMemoryChannel::Connected() const
{
    return m_state->connected;
}

int SharedMemoryChannel::Side() const
{
    return m_state->connected ? m_state->side : -1;
}

bool SharedMemoryChannel::Connect(std::u16string_view name, std::int32_t capacity, DWORD timeoutMs)
{
    return Connect(name, capacity, timeoutMs, nullptr, nullptr);
}

bool SharedMemoryChannel::Connect(std::u16string_view name, std::int32_t capacity, DWORD timeoutMs,
                                  bool (*giveUp)(void*), void* context)
{
    State& s = *m_state;
    if (s.connected || name.empty() || name.size() > kMaxChannelNameLength || capacity <= 0) return false;
    if (capacity > (1 << 24)) return false; // far beyond any message of the suite
    if (!s.Open(name, capacity)) {
        s.CloseAll();
        return false;
    }
    Shared* sh = s.shared;
    if (TryLockRobust(&sh->side[0]) == 0) {
        s.side = 0;
    } else if (TryLockRobust(&sh->side[1]) == 0) {
        s.side = 1;
    } else {
        s.CloseAll();
        return false;
    }
    pthread_mutex_t* mine = &sh->side[s.side];
    auto fail = [&] {
        pthread_mutex_unlock(mine);
        s.CloseAll();
        return false;
    };
    if (LockRobust(&sh->state) != 0) return fail();
    ++sh->epoch[s.side];
    // Alone on the channel: what earlier pairs left in the events is stale.
    if (TryLockRobust(&sh->side[1 - s.side]) == 0) {
        sh->dataWritten[0] = sh->dataWritten[1] = 0;
        sh->dataRead[0] = sh->dataRead[1] = 1;
        sh->connectSignal = sh->connectWaiters = sh->connectTokens = 0;
        pthread_mutex_unlock(&sh->side[1 - s.side]);
    }
    if (s.side == 1) {
        // Side 1 connects only to a side 0 that waits: the signal goes to
        // that waiter, or is not given at all.
        const bool waiting = sh->connectWaiters > sh->connectTokens;
        if (waiting) ++sh->connectTokens;
        s.peerEpoch = sh->epoch[0];
        pthread_mutex_unlock(&sh->state);
        if (!waiting) return fail();
        s.Bump();
    } else {
        ++sh->connectWaiters;
        pthread_mutex_unlock(&sh->state);
        const bool infinite = timeoutMs == 0xFFFFFFFFu;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        bool got = false;
        for (;;) {
            const std::uint32_t seen = sh->sequence.load(std::memory_order_acquire);
            // Asked outside the channel's lock: the probe is the caller's code.
            const bool quit = giveUp && giveUp(context);
            if (LockRobust(&sh->state) != 0) return fail();
            if (sh->connectTokens > 0) {
                --sh->connectTokens;
                --sh->connectWaiters;
                got = true;
            } else if (sh->connectSignal) {
                sh->connectSignal = 0;
                --sh->connectWaiters;
                got = true;
            }
            const bool over = got || (!infinite && Clock::now() >= deadline) || quit;
            if (got)
                s.peerEpoch = sh->epoch[1];
            else if (over)
                --sh->connectWaiters;
            pthread_mutex_unlock(&sh->state);
            if (over) break;
            const int wait = RemainingMs(deadline, infinite);
            FutexWait(&sh->sequence, seen, giveUp ? std::min(wait, kGiveUpPollMs) : wait);
        }
        if (!got) return fail();
    }
    s.connected = true;
    s.closed = false;
    return true;
}

int SharedMemoryChannel::Receive(void* buffer, std::uint32_t length, DWORD timeoutMs)
{
    State& s = *m_state;
    if (!s.connected || s.closed) return kChannelClosed;
    // Refused before the wait, so that the message stays for a fitting read.
    if (length > static_cast<std::uint32_t>(s.capacity)) return kChannelTooLong;
    Shared* sh = s.shared;
    const bool infinite = timeoutMs == 0xFFFFFFFFu;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::uint32_t seen = sh->sequence.load(std::memory_order_acquire);
        if (LockRobust(&sh->state) != 0) return kChannelWaitFailed;
        const bool written = sh->dataWritten[s.side] != 0;
        if (written) sh->dataWritten[s.side] = 0;
        pthread_mutex_unlock(&sh->state);
        if (written) {
            if (length) std::memcpy(buffer, s.Inbox(s.side), length);
            if (LockRobust(&sh->state) != 0) return kChannelWaitFailed;
            sh->dataRead[s.side] = 1;
            pthread_mutex_unlock(&sh->state);
            s.Bump();
            return kChannelDone;
        }
        if (s.closed) return kChannelClosed;
        if (s.PeerState()) return kChannelPeerGone;
        const int wait = RemainingMs(deadline, infinite);
        if (wait <= 0) return kChannelTimeout;
        FutexWait(&sh->sequence, seen, wait);
    }
}

int SharedMemoryChannel::Send(const void* data, std::uint32_t length, DWORD timeoutMs)
{
    State& s = *m_state;
    if (!s.connected || s.closed) return kChannelClosed;
    // Refused before the wait: taking the free inbox and then refusing would
    // leave it taken for good.
    if (length > static_cast<std::uint32_t>(s.capacity)) return kChannelTooLong;
    Shared* sh = s.shared;
    const int other = 1 - s.side;
    const bool infinite = timeoutMs == 0xFFFFFFFFu;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::uint32_t seen = sh->sequence.load(std::memory_order_acquire);
        if (s.closed) return kChannelClosed;
        if (s.PeerState()) return kChannelPeerGone;
        if (LockRobust(&sh->state) != 0) return kChannelWaitFailed;
        const bool free = sh->dataRead[other] != 0;
        if (free) sh->dataRead[other] = 0;
        pthread_mutex_unlock(&sh->state);
        if (free) {
            if (length) std::memcpy(s.Inbox(other), data, length);
            if (LockRobust(&sh->state) != 0) return kChannelWaitFailed;
            sh->dataWritten[other] = 1;
            pthread_mutex_unlock(&sh->state);
            s.Bump();
            return kChannelDone;
        }
        const int wait = RemainingMs(deadline, infinite);
        if (wait <= 0) return kChannelTimeout;
        FutexWait(&sh->sequence, seen, wait);
    }
}

void SharedMemoryChannel::Close()
{
    m_state->closed = true;
}

void SharedMemoryChannel::Disconnect()
{
    State& s = *m_state;
    if (!s.connected) return;
    s.closed = true;
    if (LockRobust(&s.shared->state) == 0) {
        ++s.shared->epoch[s.side];
        pthread_mutex_unlock(&s.shared->state);
    }
    pthread_mutex_unlock(&s.shared->side[s.side]);
    s.Bump(); // the other side looks at once
    s.CloseAll();
}

bool WatchStopChannel(QuitProbe quitRequested, void* context, std::u16string_view name)
{
    for (;;) {
        if (quitRequested && quitRequested(context)) return false;
        const auto started = Clock::now();
        SharedMemoryChannel channel;
        if (!channel.Connect(name, kStopChannelCapacity, 1000, quitRequested, context)) {
            // The pause after a refusal gives way to the caller's quit too.
            const auto pauseEnd = started + std::chrono::milliseconds(50);
            while (Clock::now() < pauseEnd) {
                if (quitRequested && quitRequested(context)) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(kGiveUpPollMs));
            }
            continue;
        }
        std::uint8_t message[4] = {};
        if (channel.Receive(message, 4, 5000) == kChannelDone &&
            (message[0] | message[1] | message[2] | message[3]) == 0) {
            const std::uint8_t ack[4] = {0, 0, 0, 0};
            channel.Send(ack, 4, 1000);
            channel.Disconnect();
            return true;
        }
        channel.Disconnect();
    }
}

bool RequestStop(DWORD timeoutMs, std::u16string_view name)
{
    SharedMemoryChannel channel;
    if (!channel.Connect(name, kStopChannelCapacity, timeoutMs)) return false;
    const std::uint8_t stop[4] = {0, 0, 0, 0};
    if (channel.Send(stop, 4, timeoutMs) != kChannelDone) return false;
    std::uint8_t ack[4] = {1, 1, 1, 1};
    return channel.Receive(ack, 4, timeoutMs) == kChannelDone && (ack[0] | ack[1] | ack[2] | ack[3]) == 0;
}

} // namespace Discaro::Ipc
