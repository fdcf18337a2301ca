#pragma once
// The byte-level readers of the media-object library: what it reads of a
// file itself rather than through libavformat. Each works on a span of
// bytes and never reads past it.
#include <cstddef>
#include <cstdint>
#include <ctime>

namespace Qlt {

// What the first bytes of a file are.
enum class Sniffed { Unknown, ProgramStream, TransportStream, ElementaryVideo, RawDv, Avi, AudioOnly };
Sniffed SniffFile(const std::uint8_t* data, std::size_t size);

// The MPEG video sequence header (and its MPEG-2 extension when it follows).
struct SequenceHeader {
    int width = 0;
    int height = 0;
    int aspectCode = 0; // aspect_ratio_information
    int frameRateCode = 0;
    std::uint32_t bitRateValue = 0; // in units of 400 bit/s, with the MPEG-2 extension's high bits
    bool mpeg2 = false; // a sequence extension follows
    int videoFormat = -1; // the sequence display extension's, -1 without one
};
// Looks for a sequence header anywhere in the bytes.
bool FindSequenceHeader(const std::uint8_t* data, std::size_t size, SequenceHeader& header);
// 18 bits of ones (and no extension bits) is MPEG-1's variable-rate marker; 0 says nothing.
bool HasUsableRate(const SequenceHeader& header);

// The first audio frame's channel arrangement: true for two independent
// mono channels (MPEG audio dual channel, AC-3 1+1).
bool IsDualMonoMpegAudio(const std::uint8_t* data, std::size_t size);
bool IsDualMonoAc3(const std::uint8_t* data, std::size_t size);

// The recording date and time packs (0x62, 0x63) of the VAUX blocks of one
// DV frame. False when either is missing or holds no valid date.
bool ReadDvRecordingDate(const std::uint8_t* frame, std::size_t size, std::tm& date);

// Whether a program stream was cut off: walked pack by pack and packet by
// packet from the first pack header in its last bytes, a length runs past
// the end (or no pack structure is found there). A stream that reaches its
// end whole, or its program end code, is not cut.
bool ProgramStreamIsCut(const std::uint8_t* tail, std::size_t size);

// Whether a span from inside a program stream (not its end) holds the
// stream intact: from its first pack header, which lies within the largest
// packet of the span's start, packs and packets follow one another up to
// the span's end. Anything else is damage: foreign bytes where the stream
// should go on.
bool ProgramStreamSpanIsIntact(const std::uint8_t* span, std::size_t size);
// The span the check above needs to be sure a whole pack lies in it.
inline constexpr std::size_t PROGRAM_STREAM_SPAN = 192 * 1024;

} // namespace Qlt
