/*
 * Builds auto-reset events, shared mappings and counting semaphores that processes find by name,
 * each kept in a POSIX shared memory segment. Opening a segment creates or joins it, takes a
 * shared file lock that marks it as in use, and waits for the creator to finish the header before
 * the payload is handed out. That lock is held until closing, when the last user removes the name.
 * Waiters sleep on a futex word inside the payload and test the state again after each wake. The
 * semaphore also guards its counts with a robust mutex and notes which process holds how many, so
 * that counts of dead processes can be reclaimed.
 */
#include "NamedObjects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

#include "Events/Clock.h"
#include "Futex.h"
#include "SegmentInternal.h"

namespace Discaro::Ipc {

namespace {

constexpr std::uint32_t kSegmentMagic = 0x4E4F4244; // written last by the creator
// The mapping starts on a page boundary, so a payload 64 bytes in is aligned well enough for the
// mutex and atomics placed there.
constexpr std::size_t kHeaderSize = 64;
// A sleeper looks again this often, so that a count held by a process that
// died (which wakes nobody) is taken back while others wait for it.
constexpr std::uint64_t kSleepSliceMs = 100;
// One slot serves a process however many counts it holds, so this bounds the processes tracked per
// section, not the counts.
constexpr int kHolderSlots = 64;

struct Header {
    // Zero in a new segment; the other fields may be read only after this one has been seen to
    // hold kSegmentMagic.
    std::atomic<std::uint32_t> magic;
    std::uint32_t kind;
    std::uint64_t payloadSize;
};
static_assert(sizeof(Header) <= kHeaderSize);

using detail::FutexWait;
using detail::FutexWake;

// Whether the name still refers to the open segment: a closer may have
// removed it between our open and our shared lock.
bool StillNamed(const std::string& segment, int fd)
{
    const int again = ::shm_open(segment.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (again < 0) return false;
    struct stat a {}, b {};
    // Device and inode together identify the segment: one created later under the same name is a
    // different object, and the comparison fails.
    const bool same = ::fstat(fd, &a) == 0 && ::fstat(again, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    ::close(again);
    return same;
}

// Milliseconds left until a deadline of the events clock; forever stays forever.
struct Deadline {
    explicit Deadline(DWORD timeoutMs)
        : forever(timeoutMs == kWaitForever), at(Events::Clock::Now() + (forever ? 0 : timeoutMs))
    {
    }
    std::uint64_t Left() const
    {
        if (forever) return UINT64_MAX;
        const std::uint64_t now = Events::Clock::Now();
        // Stops at 0, since the unsigned difference would wrap once the deadline has passed. With
        // at = 1250, a now of 1100 leaves 150 and a now of 1300 leaves 0.
        return now >= at ? 0 : at - now;
    }
    // Must stay declared before at: members are initialised in declaration order, and the
    // initialiser of at reads this one.
    bool forever;
    std::uint64_t at;
};

} // namespace

std::string NamedObjectSegmentName(std::u16string_view name)
{
    // The suffix keeps these objects apart from whatever uses the plain channel segment name.
    return ChannelSegmentName(name) + "-n";
}

NamedSegment::~NamedSegment()
{
    Close();
}

// Returns with the object open and existed set, or false with the members untouched. An existing
// segment is joined only if both its kind and its exact payload size match.
bool NamedSegment::Open(std::u16string_view name, Kind kind, std::size_t payloadSize, bool& existed,
                        Initialise initialise, void* context)
{
    if (IsOpen() || payloadSize == 0) return false;
    const std::string segment = NamedObjectSegmentName(name);
    // An event, with a payload of 4 bytes, takes 68 bytes in all.
    const std::size_t total = kHeaderSize + payloadSize;
    // Each retry starts again from creation, because the segment seen before may have been
    // removed; the bound keeps constant opening and closing by others from holding us here
    // forever.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // O_EXCL lets exactly one process become the creator, and only the creator fills in the
        // segment.
        int fd = ::shm_open(segment.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        const bool created = fd >= 0;
        if (!created) {
            if (errno != EEXIST) return false;
            fd = ::shm_open(segment.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0);
            if (fd < 0) {
                if (errno == ENOENT) continue; // removed meanwhile
                return false;
            }
            // Only a segment of ours that nobody else may open is trusted:
            // another user could otherwise read or forge what travels here.
            struct stat st {};
            const bool looked = ::fstat(fd, &st) == 0;
            // The mask picks out the group and other bits: mode 0600 gives 0 and passes, while
            // 0640 leaves 040 and is refused.
            if (!looked || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
                if (looked) detail::TellForeignSegment(segment);
                ::close(fd);
                return false;
            }
        } else {
            ::fchmod(fd, 0600); // whatever the umask left
        }
        // The lock has to come before the name check. A closer removes the name only under an
        // exclusive lock, which it can't get while we hold the shared one, so a name confirmed now
        // is not taken away by a closer later.
        if (::flock(fd, LOCK_SH) != 0 || !StillNamed(segment, fd)) {
            ::close(fd);
            continue;
        }
        if (created) {
            if (::ftruncate(fd, static_cast<off_t>(total)) != 0) {
                ::shm_unlink(segment.c_str());
                ::close(fd);
                return false;
            }
        } else {
            // Its creator may still be filling it.
            const std::uint64_t giveUp = Events::Clock::Now() + 1000;
            bool ready = false;
            for (;;) {
                struct stat st {};
                // The creator sizes the segment after creating it, so it can be seen while still
                // empty; touching a mapped page beyond its end would raise SIGBUS.
                if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) >= kHeaderSize) {
                    void* head = ::mmap(nullptr, kHeaderSize, PROT_READ, MAP_SHARED, fd, 0);
                    if (head == MAP_FAILED) break;
                    const auto* h = static_cast<const Header*>(head);
                    // Pairs with the creator's release store: once the magic is visible, so are
                    // kind, payloadSize and the initialised payload.
                    ready = h->magic.load(std::memory_order_acquire) == kSegmentMagic;
                    const bool fits = ready && h->kind == kind && h->payloadSize == payloadSize &&
                        static_cast<std::size_t>(st.st_size) == total;
                    ::munmap(head, kHeaderSize);
                    if (ready) {
                        if (!fits) {
                            ::close(fd);
                            return false;
                        }
                        break;
                    }
                }
                // Gives the creator about a second in each attempt.
                if (Events::Clock::Now() > giveUp) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!ready) {
                // A creator that died half-way: when nobody else holds the
                // segment, start it afresh.
                if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(segment, fd)) ::shm_unlink(segment.c_str());
                ::close(fd);
                continue;
            }
        }
        void* map = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) {
            if (created) ::shm_unlink(segment.c_str());
            ::close(fd);
            return false;
        }
        auto* header = static_cast<Header*>(map);
        void* payload = static_cast<std::uint8_t*>(map) + kHeaderSize;
        if (created) {
            header->kind = kind;
            header->payloadSize = payloadSize;
            // Without an initialiser the payload stays all zeros, as ftruncate left it; for an
            // event that means not signalled.
            if (initialise != nullptr) initialise(payload, context);
            header->magic.store(kSegmentMagic, std::memory_order_release);
        }
        // The members are set only after every step has succeeded. The descriptor is kept because
        // closing it would drop the shared lock.
        m_fd = fd;
        m_map = map;
        m_mapSize = total;
        m_payload = payload;
        m_payloadSize = payloadSize;
        m_segment = segment;
        existed = !created;
        return true;
    }
    return false;
}

void NamedSegment::Close()
{
    if (m_map != nullptr) ::munmap(m_map, m_mapSize);
    if (m_fd >= 0) {
        // The last holder removes the name; a process that opens it meanwhile
        // finds it gone (StillNamed) and makes a new one.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0 && StillNamed(m_segment, m_fd)) ::shm_unlink(m_segment.c_str());
        ::close(m_fd);
    }
    // Back to the unopened state, so that a second Close does nothing and Open may be used again.
    m_fd = -1;
    m_map = nullptr;
    m_mapSize = 0;
    m_payload = nullptr;
    m_payloadSize = 0;
    m_segment.clear();
}

// Events ------------------------------------------------------------------

bool NamedEvent::Create(std::u16string_view name)
{
    bool existed = false;
    return m_segment.Open(name, NamedSegment::kEvent, sizeof(std::uint32_t), existed);
}

std::atomic<std::uint32_t>* NamedEvent::Word() const
{
    return static_cast<std::atomic<std::uint32_t>*>(m_segment.Payload());
}

bool NamedEvent::Set()
{
    if (!IsOpen()) return false;
    // The store comes before the wake, or the woken waiter could still read 0 and go back to
    // sleep. Sets don't add up: two in a row with no wait between them let only one waiter
    // through.
    Word()->store(1, std::memory_order_release);
    FutexWake(Word(), 1);
    return true;
}

bool NamedEvent::Reset()
{
    if (!IsOpen()) return false;
    Word()->store(0, std::memory_order_release);
    return true;
}

int NamedEvent::Wait(DWORD timeoutMs)
{
    if (!IsOpen()) return kWaitFailed;
    std::atomic<std::uint32_t>* word = Word();
    const Deadline deadline(timeoutMs);
    for (;;) {
        // Set anew in each round, because a failed exchange overwrites it with the value it found.
        std::uint32_t expected = 1;
        // Testing and clearing in one step means each signal is consumed by a single waiter, even
        // when several wake together. It runs before the time check, so a timeout of 0 still takes
        // a pending signal.
        if (word->compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return kWaitSignalled;
        const std::uint64_t left = deadline.Left();
        if (left == 0) return kWaitTimedOut;
        // If Set runs after the failed exchange, the word is no longer 0 and the futex call
        // returns at once, so the wake isn't lost. The cap also turns an endless wait into slices
        // that fit a timespec.
        FutexWait(word, 0, std::min<std::uint64_t>(left, 1000));
    }
}

// Mappings ----------------------------------------------------------------

bool NamedMapping::Create(std::u16string_view name, std::size_t size, bool* existed)
{
    bool found = false;
    // A new mapping starts zero-filled; joining one needs the same size its creator gave. On
    // failure the caller's existed is left as it was.
    if (!m_segment.Open(name, NamedSegment::kMapping, size, found)) return false;
    if (existed != nullptr) *existed = found;
    return true;
}

// Metered section ---------------------------------------------------------

struct MeteredSection::Shared {
    // Shared between processes and robust; guards all the counts and the holder table below.
    pthread_mutex_t lock;
    std::atomic<std::uint32_t> released; // futex word: bumped at every release
    std::int32_t initialized;
    // Sleepers counted under the mutex; Release reads it to skip the wake call when nobody sleeps.
    std::int32_t waiting;
    // Stays between 0 and maximum: Create checks the start values, Acquire takes only from a
    // positive count, and Release and ReclaimDead respect the upper limit.
    std::int32_t available;
    std::int32_t maximum;
    struct Holder {
        // 0 marks a free slot.
        std::int32_t pid;
        std::int32_t count;
    } holders[kHolderSlots];
};

namespace {

struct SectionCounts {
    std::int32_t initial;
    std::int32_t maximum;
    // Carries the result of InitialiseSection back to Create; it stays true when an existing
    // section is joined, as the initialiser doesn't run then.
    bool ok;
};

// For a named section this runs inside Open before the magic is stored, so no other process sees
// the fields half set.
void InitialiseSection(void* payload, void* context)
{
    auto* s = static_cast<MeteredSection::Shared*>(payload);
    auto* counts = static_cast<SectionCounts*>(context);
    pthread_mutexattr_t a;
    counts->ok = pthread_mutexattr_init(&a) == 0;
    if (!counts->ok) return;
    counts->ok = pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED) == 0 &&
        pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST) == 0 && pthread_mutex_init(&s->lock, &a) == 0;
    pthread_mutexattr_destroy(&a);
    s->waiting = 0;
    s->available = counts->initial;
    s->maximum = counts->maximum;
    s->initialized = 1;
}

// Takes the section's mutex; one whose owner died is taken over (the counts
// it guards are whole words, never left half-written).
bool LockSection(MeteredSection::Shared* s)
{
    int r = pthread_mutex_lock(&s->lock);
    // EOWNERDEAD means we already hold the mutex; unlocking it without marking it consistent would
    // make it unusable for everyone.
    if (r == EOWNERDEAD) r = pthread_mutex_consistent(&s->lock);
    return r == 0;
}

// Gives back the counts of holders that no longer run. Under the mutex.
void ReclaimDead(MeteredSection::Shared* s)
{
    for (auto& h : s->holders) {
        if (h.pid == 0) continue;
        // Signal 0 delivers nothing and only asks whether the process exists. An error other than
        // ESRCH, such as EPERM, means that it does, so its counts stay.
        if (::kill(h.pid, 0) == 0 || errno != ESRCH) continue;
        // With maximum 5 and available 0, a dead holder of 2 brings available to 2.
        s->available = std::min(s->maximum, s->available + h.count);
        h = {};
    }
}

// Called with the mutex held, with a positive delta for taking and a negative one for giving back.
// The whole table is searched before a free slot is used, since our own entry may lie behind a
// freed one.
void CountHolder(MeteredSection::Shared* s, std::int32_t delta)
{
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    MeteredSection::Shared::Holder* free = nullptr;
    for (auto& h : s->holders) {
        if (h.pid == self) {
            h.count += delta;
            if (h.count <= 0) h = {};
            return;
        }
        if (h.pid == 0 && free == nullptr) free = &h;
    }
    // A release by a process that holds nothing (a semaphore may be given
    // back by anyone) changes no holder; a full table only loses recovery.
    if (delta > 0 && free != nullptr) *free = {self, delta};
}

} // namespace

MeteredSection::Shared* MeteredSection::State() const
{
    return m_private != nullptr ? m_private : static_cast<Shared*>(m_segment.Payload());
}

bool MeteredSection::IsOpen() const
{
    return State() != nullptr;
}

int MeteredSection::Create(std::int32_t initialCount, std::int32_t maximumCount, std::u16string_view name)
{
    // Accepts 0 <= initial <= maximum with maximum at least 1; the length limit applies to the
    // caller's name, before the prefix is added.
    if (maximumCount <= 0 || maximumCount < initialCount || initialCount < 0 || name.size() > kMaxNameLength)
        return -1;
    if (IsOpen()) return -1;
    SectionCounts counts{initialCount, maximumCount, true};
    if (name.empty()) {
        // An unnamed section needs no segment; shared anonymous memory still lets a forked child
        // use the same counts.
        void* map = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return -1;
        std::memset(map, 0, sizeof(Shared));
        InitialiseSection(map, &counts);
        if (!counts.ok) {
            ::munmap(map, sizeof(Shared));
            return -1;
        }
        m_private = static_cast<Shared*>(map);
        return 0;
    }
    std::u16string full = u"ZQM_MSECT_MMF_";
    full.append(name);
    bool existed = false;
    if (!m_segment.Open(full, NamedSegment::kSection, sizeof(Shared), existed, &InitialiseSection, &counts))
        return -1;
    // When joining, counts.ok says nothing about the creator's success, so the field in the shared
    // state is checked as well.
    if (!counts.ok || State()->initialized != 1) {
        m_segment.Close();
        return -1;
    }
    return 0;
}

int MeteredSection::Acquire(DWORD timeoutMs)
{
    Shared* s = State();
    if (s == nullptr) return kWaitFailed;
    const Deadline deadline(timeoutMs);
    for (;;) {
        if (!LockSection(s)) return kWaitFailed;
        // Dead holders are looked for only when nothing is available, which spares the usual path
        // a system call per holder.
        if (s->available <= 0) ReclaimDead(s);
        if (s->available > 0) {
            --s->available;
            CountHolder(s, 1);
            pthread_mutex_unlock(&s->lock);
            return kWaitSignalled;
        }
        // Read under the mutex that Release holds while bumping it. A release between our unlock
        // and the sleep changes the word, so FutexWait returns at once instead of missing it.
        const std::uint32_t seen = s->released.load(std::memory_order_acquire);
        const std::uint64_t left = deadline.Left();
        if (left == 0) {
            pthread_mutex_unlock(&s->lock);
            return kWaitTimedOut;
        }
        ++s->waiting;
        pthread_mutex_unlock(&s->lock);
        // With 250 ms left and no release, the sleeps last about 100, 100 and 50 ms, each followed
        // by another look for dead holders.
        FutexWait(&s->released, seen, std::min(left, kSleepSliceMs));
        if (!LockSection(s)) return kWaitFailed;
        --s->waiting;
        pthread_mutex_unlock(&s->lock);
    }
}

bool MeteredSection::Release(std::int32_t count, std::int32_t* previous)
{
    Shared* s = State();
    if (s == nullptr || !LockSection(s)) return false;
    if (previous != nullptr) *previous = s->available;
    // Subtracting from maximum avoids the overflow that available + count could cause. With
    // maximum 5 and available 4, releasing 2 is refused because 4 > 3, and nothing changes;
    // previous has been written by then.
    if (count < 0 || s->available > s->maximum - count) {
        pthread_mutex_unlock(&s->lock);
        errno = EINVAL;
        return false;
    }
    s->available += count;
    CountHolder(s, -count);
    const int wake = std::min(count, s->waiting);
    s->released.fetch_add(1, std::memory_order_acq_rel);
    pthread_mutex_unlock(&s->lock);
    // Done after unlocking, so the woken don't run straight into a held mutex. All sleepers wake
    // and compete for the counts; those that find none sleep again.
    if (wake > 0) FutexWake(&s->released, INT_MAX);
    return true;
}

void MeteredSection::Close()
{
    if (m_private != nullptr) {
        // Only the private mutex is destroyed; the one in a named segment may still be in use by
        // other processes.
        pthread_mutex_destroy(&m_private->lock);
        ::munmap(m_private, sizeof(Shared));
        m_private = nullptr;
    }
    m_segment.Close();
}

} // namespace Discaro::Ipc
