#pragma once
// The filter's timing pieces that need no graph: the ring of sample times
// keyed by picture number, the quality-control state and the picture-time
// rule.
#include <cstdint>

namespace Nodratn2 {

inline constexpr std::int64_t kResetTime = static_cast<std::int64_t>(0xFF80000000000001ull);

class TimestampRing {
public:
    TimestampRing() { Clear(); }
    void Clear()
    {
        for (Entry& e : entries_) e = Entry{};
        last_ = -1;
    }
    void Stamp(std::int64_t time, std::uint32_t pictureNumber)
    {
        const int slot = static_cast<int>(pictureNumber % 16);
        entries_[slot] = Entry{true, pictureNumber, time};
        last_ = slot;
    }
    bool Take(std::uint32_t pictureNumber, std::int64_t& time)
    {
        Entry& e = entries_[pictureNumber % 16];
        if (!e.valid) return false;
        e.valid = false;
        if (e.number != pictureNumber) return false;
        time = e.time;
        return true;
    }
    bool Latest(std::int64_t& time) const
    {
        if (last_ < 0) return false;
        time = entries_[last_].time;
        return true;
    }

private:
    struct Entry {
        bool valid = false;
        std::uint32_t number = 0xFFFFFFFFu;
        std::int64_t time = 0;
    };
    Entry entries_[16];
    int last_ = -1;
};

// Lateness and decode mask as quality messages and the segment position set
// them.
struct QualityState {
    std::uint32_t lateness = 0;
    int decodeMask = 7;
    int preRoll = 0;

    // A quality message's Late (100 ns).
    void Alter(std::int64_t late)
    {
        const std::uint32_t l = static_cast<std::uint32_t>(late);
        if (l >= 0x80000000u) {
            lateness = 0;
            decodeMask = 7;
        } else {
            lateness = l;
            decodeMask = l <= 750000 ? 7 : l <= 2310000 ? 3 : 1;
        }
    }

    // Before each picture: remaining = segment time left, next = next start
    // time (timed = whether it derives from a sample's time yet, not from a
    // reset), typeMask = property 1030's bits.
    void BeforePicture(std::int64_t remaining, std::int64_t next, std::int64_t frameDuration, int typeMask,
                       bool timed = true)
    {
        if (lateness < 750000) decodeMask = 7;
        // After a reset the next start time lies far before 0; an unknown
        // (largest) remaining duration then stays the largest rather than wrap.
        std::int64_t r;
        if (__builtin_sub_overflow(remaining, next, &r)) r = next < 0 ? INT64_MAX : INT64_MIN;
        if (r >= 10000000) {
            // Right after a reset the next picture's time is not known yet:
            // it is converted, and dropped later if it ends before 0.
            if (timed && next + frameDuration < 0) {
                decodeMask = 3;
                preRoll = 1;
            } else {
                preRoll = 0;
            }
        } else if (r < 2 * frameDuration) {
            decodeMask = 7;
        } else if (decodeMask < 3) {
            decodeMask = 3;
        }
        decodeMask &= typeMask & 7;
    }
};

// The stream-order number of the picture a decode call handed out.
inline std::uint32_t OutputPictureNumber(int pictureCount, int reorderDelay, int pictureStructure)
{
    return static_cast<std::uint32_t>(pictureStructure == 3 ? pictureCount - reorderDelay - 1
                                                            : pictureCount - 2 * reorderDelay - 2);
}

} // namespace Nodratn2
