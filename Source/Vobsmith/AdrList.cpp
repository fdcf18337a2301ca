/*
 * Turns a text list of byte ranges into segments and hands them out one at a time. Read clears the
 * earlier list, splits each line into offset, size and path, and lets a probe chosen by the asked
 * kind refine the segment kind and frame size. Where frames carry extra bytes, the effective
 * offset and size are recounted without them. Next then walks the stored segments through a cursor
 * that Read sets back to the start.
 */
#include "AdrList.h"

#include <cstdlib>

#include "Base/Utf8.h"
#include "CommandLine.h"
#include "StreamProbes.h"
#include "WorkFile.h"

namespace Vobsmith {

namespace {

std::uint64_t Unsigned64(const std::u16string& item)
{
    const std::string text = Discaro::Text::Utf16ToUtf8(item, U'?');
    return std::strtoull(text.c_str(), nullptr, 10);
}

// Divides by the stored frame width and multiplies by the bare frame, dropping any partial frame.
// With frame 1000 and extra 8, offset 2016 becomes 2000 and size 10100 becomes 10000.
void CountInFrames(AdrSegment& s, std::int64_t frame, std::int64_t extra)
{
    const std::int64_t w = frame + extra;
    // A width of zero would divide by zero, so the effective values stay equal to the raw ones.
    if (w <= 0) return;
    s.effectiveOffset = static_cast<std::int64_t>(s.offset / static_cast<std::uint64_t>(w)) * frame;
    s.effectiveSize = static_cast<std::int64_t>(s.size / static_cast<std::uint64_t>(w)) * frame;
}

} // namespace

HRESULT AdrList::Read(const std::string& path, std::int32_t askedKind)
{
    segments_.clear();
    cursor_ = 0;
    WorkFile file;
    if (!file.Open(path, "r", 1)) return ADR_E_OPEN;
    std::u16string line;
    while (file.ReadLine(line, 1040)) {
        const std::vector<std::u16string> items = SplitCommandLine(TrimChars(line, u" \t\r\n"));
        if (items.size() < 3) return ADR_E_SHORT_LINE;
        AdrSegment s;
        if (items.size() == 3) {
            s.offset = Unsigned64(items[0]);
            s.size = Unsigned64(items[1]);
            s.path = Discaro::Text::Utf16ToUtf8(TrimChars(UnquoteSpaces(items[2]), u"\r\n"), U'?');
            s.effectiveOffset = static_cast<std::int64_t>(s.offset);
            s.effectiveSize = static_cast<std::int64_t>(s.size);
        }
        s.segmentKind = askedKind;
        switch (askedKind) {
        case SEGMENT_AC3: {
            Ac3Probe probe;
            if (probe.Probe(s.path) == 0) {
                // The failed segment is still stored, marked as failed, so Count includes it
                // although Read returns an error.
                s.segmentKind = SEGMENT_FAILED;
                segments_.push_back(s);
                return ADR_E_NOT_AC3;
            }
            s.frameSize = probe.FrameSize();
            if (probe.Kind() == 2) {
                s.segmentKind = SEGMENT_AC3_IEC958;
                CountInFrames(s, s.frameSize, IEC958_HEADER_BYTES);
            }
            break;
        }
        case SEGMENT_DTS: {
            DtsProbe probe;
            if (probe.Probe(s.path) == 0) {
                s.segmentKind = SEGMENT_FAILED;
                segments_.push_back(s);
                return ADR_E_NOT_DTS;
            }
            s.frameSize = probe.FrameSize();
            if (probe.Kind() == 2) {
                s.segmentKind = SEGMENT_DTS_PADDED;
                CountInFrames(s, s.frameSize, probe.Padding());
            }
            break;
        }
        case SEGMENT_PCM: {
            WaveProbe probe;
            if (probe.Probe(s.path) == 0) {
                s.segmentKind = SEGMENT_FAILED;
                segments_.push_back(s);
                return ADR_E_NOT_PCM;
            }
            if (probe.Kind() == 2 && probe.BitsPerSample() == 16) s.segmentKind = SEGMENT_WAV16;
            if (probe.Kind() == 2 && probe.BitsPerSample() == 8) s.segmentKind = SEGMENT_WAV8;
            break;
        }
        default: break;
        }
        segments_.push_back(std::move(s));
    }
    return S_OK;
}

HRESULT AdrList::Next(AdrSegment& segment)
{
    if (segments_.empty()) return E_FAIL;
    if (cursor_ >= segments_.size()) return 1;
    // Copies the segment out, so the list can be walked again only after another Read.
    segment = segments_[cursor_++];
    return S_OK;
}

} // namespace Vobsmith
