#pragma once
// Whether an MPEG-1 or MPEG-2 program stream ends where its last pack or
// packet says it does. A stream cut short (a copy or recording that
// stopped) demultiplexes without an error, its last packet lost; the
// converter tells its caller so.
#include <atomic>
#include <cstdint>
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

} // namespace Varnis::FiltrowStream
