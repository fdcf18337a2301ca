#pragma once
// Sequential reading of a large stream, copied from the file by helper
// threads ahead of its one consumer. Reading a stream that sits in the page
// cache is bound by how fast one core copies it out, more than by the scan
// that follows: the helpers copy stripes of it at the same time into a ring
// of buffers, which the consumer takes in order.
//
// Each helper also marks, in a map of one bit per 64-byte line, the lines of
// its stripe that are all zero, while they are still in its cache: the scan
// passes over stuffing by the map instead of loading it once more from
// another core's cache.
//
// The consumer sees what reading the file from its start would give: Next
// hands out the bytes in order, as many as asked for unless the file ends
// (or a read fails, which ends it too, as a short read would). Without
// helpers it reads on the calling thread. Destruction stops and joins the
// helpers, also while the consumer unwinds from an exception.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Base/ReadBuffer.h"

namespace MirelStager {

class ReadAhead {
public:
    // fd stays the caller's; it is read with pread from offset 0. A stripe
    // is a whole number of the consumer's pieces (see Next).
    ReadAhead(int fd, std::size_t stripe, std::size_t slots, unsigned helpers);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next up to `piece` bytes (piece divides the stripe); fewer only at
    // the end, and nothing after it. Valid until the next call, as is
    // zeroLines: bit j of word j / 64 set when the piece's line j (bytes 64 j
    // to 64 j + 63, all of them within got) is all zero; null without helpers.
    // Stripe and piece are whole numbers of 4 KiB (one word of the map).
    const std::uint8_t* Next(std::size_t piece, std::size_t& got, const std::uint64_t*& zeroLines);

private:
    struct Slot {
        Discaro::ReadBuffer data;
        std::vector<std::uint64_t> zeroLines;
        std::size_t got = 0;
        bool ready = false;
    };

    // Reads stripe k into its slot: whole unless the file ends in it.
    std::size_t ReadStripe(std::size_t k, std::uint8_t* into) const;
    void Help();

    const int fd_;
    const std::size_t stripe_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t claimed_ = 0; // stripes taken by a helper, under mutex_
    std::size_t taken_ = 0; // the stripe the consumer is at
    std::size_t offset_ = 0; // within it
    std::size_t end_ = SIZE_MAX; // the first stripe that came back short
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};

} // namespace MirelStager
