/*
 * Moves a file through a ring of stripe buffers that helper threads fill and one consumer empties.
 * Help claims a stripe number under the mutex, reads and marks the stripe unlocked, then publishes
 * it through the slot's ready flag; Next waits for that flag and hands out pieces until the stripe
 * is spent. The counters claimed_ and taken_ tie the two sides together, with stripe k living in
 * slot k modulo the ring's length.
 */
#include "ReadAhead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace MirelStager {

namespace {

constexpr std::size_t kLine = 64;
constexpr std::size_t kLinesPerWord = 64;

bool AllZero(const std::uint8_t* line)
{
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kLine; k += sizeof any) {
        std::uint64_t word;
        std::memcpy(&word, line + k, sizeof word);
        any |= word;
    }
    return any == 0;
}

void MarkZeroLines(const std::uint8_t* data, std::size_t got, std::vector<std::uint64_t>& map)
{
    // The slot's map still holds the bits of an earlier stripe, and the loop below can just set
    // bits.
    std::fill(map.begin(), map.end(), 0);
    for (std::size_t line = 0; line < got / kLine; ++line)
        if (AllZero(data + line * kLine)) map[line / kLinesPerWord] |= std::uint64_t{1} << (line % kLinesPerWord);
}

} // namespace

ReadAhead::ReadAhead(int fd, std::size_t stripe, std::size_t slots, unsigned helpers)
    : fd_(fd), stripe_(stripe), slots_(std::max<std::size_t>(slots, 1))
{
    for (Slot& slot : slots_) {
        slot.data = Discaro::MakeReadBuffer(stripe_);
        if (helpers > 0) slot.zeroLines.resize((stripe_ / kLine + kLinesPerWord - 1) / kLinesPerWord);
    }
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            helpers_.emplace_back([this] { Help(); });
        } catch (const std::system_error&) {
            break; // fewer helpers, or none: the consumer reads what is left
        }
    }
}

ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a helper between testing its condition and going to sleep cannot
        // miss the wake-up.
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

std::size_t ReadAhead::ReadStripe(std::size_t k, std::uint8_t* into) const
{
    const auto from = static_cast<off_t>(k * stripe_);
    std::size_t got = 0;
    while (got < stripe_) {
        const ssize_t n = ::pread(fd_, into + got, stripe_ - got, from + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void ReadAhead::Help()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A stripe's slot is free once the consumer has left the stripe a
        // ring's length before it.
        changed_.wait(lock, [&] { return stop_ || (claimed_ <= end_ && claimed_ < taken_ + slots_.size()); });
        if (stop_) return;
        const std::size_t k = claimed_++;
        Slot& slot = slots_[k % slots_.size()];
        // The read runs unlocked so that helpers copy in parallel; the claim above keeps the slot
        // to this thread until ready is set.
        lock.unlock();
        const std::size_t got = ReadStripe(k, slot.data.get());
        MarkZeroLines(slot.data.get(), got, slot.zeroLines);
        lock.lock();
        slot.got = got;
        slot.ready = true;
        if (got < stripe_) end_ = std::min(end_, k);
        changed_.notify_all();
    }
}

const std::uint8_t* ReadAhead::Next(std::size_t piece, std::size_t& got, const std::uint64_t*& zeroLines)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Slot& slot = slots_[taken_ % slots_.size()];
        if (helpers_.empty() && !slot.ready) {
            slot.got = ReadStripe(taken_, slot.data.get());
            slot.ready = true;
            if (slot.got < stripe_) end_ = std::min(end_, taken_);
        }
        changed_.wait(lock, [&] { return slot.ready; });
        // A short stripe is not given back, so calls after the end keep answering got = 0.
        if (offset_ < slot.got || slot.got < stripe_) {
            got = std::min(piece, slot.got - offset_);
            const std::uint8_t* data = slot.data.get() + offset_;
            zeroLines = slot.zeroLines.empty() ? nullptr : slot.zeroLines.data() + offset_ / (kLine * kLinesPerWord);
            offset_ += got;
            return data;
        }
        // The stripe is spent: its slot goes back to the helpers.
        slot.ready = false;
        ++taken_;
        offset_ = 0;
        changed_.notify_all();
    }
}

} // namespace MirelStager
