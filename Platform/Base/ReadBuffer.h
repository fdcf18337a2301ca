#pragma once
// Memory that large reads from files land in, aligned to a page. The kernel
// copies out of the page cache much more slowly into a destination that is
// not aligned to a cache line (malloc gives 16 bytes: the copy of a stream
// that sits in the cache took four times as long on a machine with fast
// string moves), so buffers that take reads of streams come from here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace Discaro {

struct ReadBufferFree {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};
using ReadBuffer = std::unique_ptr<std::uint8_t[], ReadBufferFree>;

inline constexpr std::size_t kReadBufferAlignment = 4096;

// size bytes, left uninitialised; throws std::bad_alloc when there is no
// memory for them.
inline ReadBuffer MakeReadBuffer(std::size_t size)
{
    // aligned_alloc wants a whole number of alignments.
    const std::size_t rounded = (size + kReadBufferAlignment - 1) / kReadBufferAlignment * kReadBufferAlignment;
    void* p = std::aligned_alloc(kReadBufferAlignment, rounded == 0 ? kReadBufferAlignment : rounded);
    if (p == nullptr) throw std::bad_alloc();
    return ReadBuffer(static_cast<std::uint8_t*>(p));
}

} // namespace Discaro
