// The film-roll stream reader against any bytes: no crash, no hang, no
// buffer sized by the wire beyond the cap, and every record it builds
// belongs to an index entry the stream held.
#include "Nestora/HmFilmRoll.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class Bytes : public IHmFilmRollSource {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) { }
    hncStatus Read(void* buffer, unsigned length, int* received) override
    {
        const std::size_t n = std::min<std::size_t>(length, size_ - at_);
        if (n) std::memcpy(buffer, data_ + at_, n);
        at_ += n;
        *received = static_cast<int>(n);
        return HNC_OK;
    }
    void StopReception() override { }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte chooses the start (with or without the header) and the
    // wanted count.
    if (size == 0) return 0;
    Bytes source(data + 1, size - 1);
    std::vector<HM_FILMROLLIMAGE_INFO> images;
    const int state = HmReadFilmRollStream(source, data[0] & 1, data[0] >> 1, [] { return false; }, &images);
    if (state != 0 && state != 1) std::abort();
    // Each record is an entry of 48 bytes at least, plus its image if any.
    std::size_t bytes = 0;
    for (const HM_FILMROLLIMAGE_INFO& image : images) {
        if (image.dataLength > kHmFilmRollMaxPayload || (image.dataLength != 0) != (image.data != nullptr)) std::abort();
        bytes += 56 + image.dataLength;
    }
    if (bytes > size) std::abort();
    return 0;
}
