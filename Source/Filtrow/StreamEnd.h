#pragma once
// Whether an MPEG-1 or MPEG-2 program stream ends where its last pack or
// packet says it does. A stream cut short (a copy or recording that
// stopped) demultiplexes without an error, its last packet lost; the
// converter tells its caller so.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace Varnis::FiltrowStream {

struct EndCheck {
    // False when the stream's last unit runs past the end of the file.
    bool whole = true;
    // Where the unit that runs past the end starts.
    std::uint64_t cutAt = 0;
};

// Walks the packs and packets from the first pack header by their lengths.
// A file that is not a program stream, or cannot be read, is left to the
// demultiplexer: whole. Once *stop turns true (the answer is no longer
// wanted) the walk gives up, answering whole.
EndCheck CheckProgramStreamEnd(const std::string& path, const std::atomic<bool>* stop = nullptr);

// The same walk over the bytes of a file of `size` bytes as another reader
// of it (the demultiplexer) reads them, so that the file is not read a
// second time: Seen takes each read, of any size, in any order (a read
// that does not reach the walk's place is passed over; a unit's header may
// straddle two reads that follow each other). Finish reads from the file
// only what the walk did not see, and answers as CheckProgramStreamEnd
// would. Seen may be called from any thread, one call at a time or not.
class StreamEndWalk {
public:
    explicit StreamEndWalk(std::uint64_t size) : m_size(size) { }
    void Seen(std::uint64_t position, const std::uint8_t* bytes, std::size_t length);
    EndCheck Finish(const std::string& path);

private:
    // The last bytes seen, ending at m_tailEnd: the start of a header the
    // next read completes.
    static constexpr std::size_t kTail = 16;

    std::mutex m_lock;
    const std::uint64_t m_size;
    std::uint64_t m_at = 0; // the next unit's start
    bool m_started = false; // the file's first bytes were judged a pack header
    bool m_done = false;
    EndCheck m_answer;
    std::uint8_t m_tail[kTail] = {};
    std::size_t m_tailLength = 0;
    std::uint64_t m_tailEnd = 0;
};

} // namespace Varnis::FiltrowStream
