#include "ReadAhead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace MirelStager {

ReadAhead::ReadAhead(int fd, std::size_t stripe, std::size_t slots, unsigned helpers)
    : fd_(fd), stripe_(stripe), slots_(std::max<std::size_t>(slots, 1))
{
    for (Slot& slot : slots_) slot.data = std::make_unique_for_overwrite<std::uint8_t[]>(stripe_);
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
        lock.unlock();
        const std::size_t got = ReadStripe(k, slot.data.get());
        lock.lock();
        slot.got = got;
        slot.ready = true;
        if (got < stripe_) end_ = std::min(end_, k);
        changed_.notify_all();
    }
}

const std::uint8_t* ReadAhead::Next(std::size_t piece, std::size_t& got)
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
        if (offset_ < slot.got || slot.got < stripe_) {
            got = std::min(piece, slot.got - offset_);
            const std::uint8_t* data = slot.data.get() + offset_;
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
