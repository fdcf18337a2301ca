// Any bytes as a media file: the library answers a result code or an object
// whose every query, and the picture of a frame, stays within the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Gdi/Gdi.h"
#include "QltMediaObject/IQltMediaObject.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    // One memory file serves all runs in the process, and its /proc path gives the library a name
    // to open.
    static const int file = ::memfd_create("media-object-fuzz", MFD_CLOEXEC);
    static const std::string path = "/proc/self/fd/" + std::to_string(file);
    // Truncating first drops the tail of a longer earlier input; an empty input skips the write
    // and leaves an empty file.
    if (file < 0 || ::ftruncate(file, 0) != 0 || (size && ::pwrite(file, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();
    const std::u16string wide(path.begin(), path.end());
    IQltMediaObject* media = nullptr;
    const std::uint32_t result = QltCreateMediaObjectW(wide.c_str(), &media);
    if (result != QLT_OK) {
        // A failed call must leave the pointer null and return a code no higher than the last one
        // accepted here.
        if (media || result > QLT_E_TOO_MANY_SAMPLES) std::abort();
        return 0;
    }
    if (!media) std::abort();
    media->GetBitRate();
    media->GetAspectNum();
    if (IQltVideoStream* stream = media->GetVideoStream(0)) stream->GetDuration();
    // Rows are padded to four bytes: width 5 gives 15 + 3 = 18, masked to 16.
    const std::uint64_t needed = std::uint64_t{(media->GetWidth() * 3 + 3) & ~3u} * media->GetHeight();
    // The 16 MiB cap keeps dimensions claimed by a tiny input from forcing a huge allocation.
    if (needed > 0 && needed <= (16u << 20)) {
        std::vector<std::uint8_t> bits(needed);
        BITMAPINFOHEADER header{};
        std::uint32_t bytes = static_cast<std::uint32_t>(needed);
        const std::uint32_t got = media->GetFramePicture(1, &header, bits.data(), &bytes, nullptr);
        if (got > QLT_E_TOO_MANY_SAMPLES) std::abort();
    }
    if (media->Release() != 0) std::abort();
    return 0;
}
