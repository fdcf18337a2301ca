#pragma once
// A camcorder-like transport stream made around elementary streams that
// ffmpeg encodes: a PAT of two or more programs, a PMT with the "TSPX"
// registration descriptor, DITs (PID 0x1E) between segments, SITs (PID
// 0x1F) that may carry descriptor 0xC2, auxiliary packets (stream type 0xA0)
// with packs 0x11 to 0x13, 192-byte packets and continuity breaks.
#include <cstdint>
#include <string>
#include <vector>

namespace TsMaker {

inline constexpr unsigned kPmtPid = 0x100;
inline constexpr unsigned kVideoPid = 0x1011;
inline constexpr unsigned kAudioPid = 0x1100;
inline constexpr unsigned kAuxPid = 0x1200;

struct RecordingTime {
    int year = -1; // -1: the aux packets carry no date pack
    int month = 1, day = 1, weekday = 0, hour = 0, minute = 0, second = 0;
};

struct Segment {
    std::string videoEs; // MPEG-2 video elementary stream (no B-frames)
    std::string audioEs; // MPEG-1 Layer II
    int tspxFlags = 0x00; // -1: no registration descriptor
    bool sit = true;
    bool broadcast = false; // the SIT carries descriptor 0xC2
    bool aux = true;
    int auxFlag = 0; // value of pack 0x11 (0..7)
    RecordingTime time; // of the first aux packet; one second more every 30 video PES
    std::uint8_t videoStreamId = 0xE0;
    std::uint8_t audioStreamId = 0xC0;
    int stepBackAtPes = -1; // from this video PES on, the recording time is one second earlier
    // >= 0: every picture carries a camcorder scene record with this number
    // (user data 'QZRW' 1, the number little-endian, 0x80 | tag 1) before
    // its first slice.
    int scene = -1;
};

struct Options {
    unsigned patEntries = 2;
    bool packet192 = false;
    std::vector<std::size_t> continuityBreaksAt; // video packet numbers whose counter jumps
    std::uint64_t firstPts = 900000;
};

struct Made {
    std::vector<std::uint8_t> bytes;
    std::size_t packets = 0;
    std::vector<std::size_t> ditPackets; // packet index of each DIT
    // The elementary bytes put into the stream, per segment.
    std::vector<std::vector<std::uint8_t>> video, audio;
};

Made MakeStream(const std::vector<Segment>& segments, const Options& options = {});

// One 188-byte auxiliary packet of the kind the stream carries.
std::vector<std::uint8_t> AuxPacket(unsigned pid, unsigned counter, int flag, const RecordingTime& time);
// One DIT packet.
std::vector<std::uint8_t> DitPacket(unsigned counter);

} // namespace TsMaker
