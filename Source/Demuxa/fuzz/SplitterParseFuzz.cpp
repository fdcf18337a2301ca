// Any bytes through the splitter's stream parser, in pieces whose sizes the
// first byte picks, with configured pins, and again through its pre-scan.
#include "Demuxa/TSStreamParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct Sink final : ISplitterStreamSink {
    HRESULT Deliver(const BYTE* data, LONG length, REFERENCE_TIME, bool) override
    {
        // A 188-byte transport packet has at most 184 bytes after its 4-byte header, so a longer
        // or negative length ends the run as a crash the fuzzer reports.
        if (length < 0 || length > 184) std::abort();
        // Reading the last byte touches the far end of the range the parser claims; an empty
        // delivery has no last byte to read.
        volatile BYTE touch = length ? data[length - 1] : 0;
        (void)touch;
        return S_OK;
    }
    HRESULT AddMediaType(const CMediaType&) override { return S_OK; }
    HRESULT GetConnectionMediaType(CMediaType*) override { return E_FAIL; }
    HRESULT SetDiscontinuity(bool) override { return S_OK; }
};

struct Site final : ISplitterParserSite {
    // Held by pointer, so the raw sink pointers handed to the parser stay valid when the vector
    // grows.
    std::vector<std::unique_ptr<Sink>> sinks;
    HRESULT CreateOutputPin(const char16_t*, ISplitterStreamSink** sink) override
    {
        sinks.push_back(std::make_unique<Sink>());
        *sink = sinks.back().get();
        return S_OK;
    }
    HRESULT NotifyEvent(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    HRESULT InfoChanged() override { return S_OK; }
    HRESULT StreamTime(REFERENCE_TIME* t) override
    {
        *t = 0;
        return S_OK;
    }
};

struct Reader final : ISplitterReader {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    int reads = 0;
    HRESULT Read(BYTE* buffer, LONG length) override
    {
        // The position never passes the size, so the subtraction cannot wrap; at the end it copies
        // nothing.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), size - at);
        std::memcpy(buffer, data + at, n);
        std::memset(buffer + n, 0, static_cast<std::size_t>(length) - n);
        at += n;
        // One whole chunk (the bytes, then zeros), then the end.
        return reads++ == 0 ? S_OK : S_FALSE;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // Ranges from 1 to 400, so the loop below always advances: a first byte of 0 gives 1, and 100
    // gives 1 + 700 % 400 = 301.
    const std::size_t piece = 1 + (data[0] * 7) % 400;
    {
        Site site;
        CTSStreamParser parser(&site);
        const BYTE header[4] = {0xFF, 0xFC, 0xC4, 0x0C};
        parser.SetAudioHeader(header);
        // Bit 0 stays clear, so Init makes the pins at once instead of leaving them to a stop.
        parser.SetNotifyFlags(0x1FFE);
        parser.Init(nullptr);
        parser.Reset();
        // Byte 0 was spent on the piece size; a one-byte input thus goes straight to OnStop.
        for (std::size_t at = 1; at < size; at += piece) {
            LONG consumed = 0;
            parser.Parse(data + at, static_cast<LONG>(std::min(piece, size - at)), &consumed);
        }
        parser.OnStop();
    }
    if (size < 4096) {
        Site site;
        CTSStreamParser parser(&site);
        Reader reader;
        reader.data = data;
        reader.size = size;
        parser.Init(&reader);
    }
    return 0;
}
