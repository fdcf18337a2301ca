#pragma once
// The one description of a DVD-conformant MPEG-2 video stream that every
// encoder of the suite uses (still and menu encoders, the DV transcoder, the
// re-encoding transcoder), so that the picture size, rate, GOP, buffer and
// aspect rules live in one place.
#include "MediaGraphExport.h"

#include <cstdint>

namespace Discaro::Media {

enum class TvSystem : int { Ntsc = 0, Pal = 1 };
enum class DisplayAspect : int { Standard4x3 = 1, Wide16x9 = 2 };

struct Ratio {
    int num = 0;
    int den = 1;
    bool operator==(const Ratio&) const = default;
};

// The libavcodec codecs the back ends wrap.
enum class VideoCodec : int { Mpeg2, Mpeg1, Dv };

struct VideoEncoderConfig {
    VideoCodec codec = VideoCodec::Mpeg2;
    int width = 0;
    int height = 0;
    Ratio frameRate{30000, 1001};
    Ratio sampleAspect{1, 1};
    std::int64_t bitRate = 0; // average, bit/s
    std::int64_t maxRate = 0; // peak, bit/s; 0 = none
    std::int64_t minRate = 0;
    int bufferSizeBits = 0; // VBV; 0 = the codec's own
    int gopSize = 12; // frames between I pictures
    int maxBFrames = 2;
    bool closedGop = false;
    bool interlaced = false;
    bool bottomFieldFirst = false;
    int profile = -1; // -1 = the codec's own choice
    int level = -1;
    int pixelFormat = -1; // an AVPixelFormat; -1 = the codec's first
    // Threads that code the slices of one picture at once (MPEG only); 1
    // keeps the encoder on its caller's thread.
    int sliceThreads = 1;
};

// MPEG-2 profile and level codes as the sequence header extension carries them.
inline constexpr int MPEG2_PROFILE_MAIN = 4;
inline constexpr int MPEG2_LEVEL_MAIN = 8;

// Longest GOP a DVD allows: 18 fields-pairs at 29.97 Hz, 15 at 25 Hz.
inline constexpr int DVD_MAX_GOP_NTSC = 18;
inline constexpr int DVD_MAX_GOP_PAL = 15;

// The sample aspect ratio that makes a full D1 frame of the system show at
// the display aspect (8:9, 32:27 for 525 lines; 16:15, 64:45 for 625).
MEDIAGRAPH_API Ratio DvdSampleAspect(TvSystem system, DisplayAspect aspect);

// A full-D1 MP@ML configuration: 720 x 480 at 30000/1001 or 720 x 576 at 25,
// closed GOPs of the system's maximum length, VBV 1,835,008 bits, peak
// 9.8 Mbit/s. The average rate is clamped to the peak; interlaced material
// is coded bottom field first, as DV delivers it.
MEDIAGRAPH_API VideoEncoderConfig DvdVideoConfig(TvSystem system, DisplayAspect aspect, std::int64_t bitRate,
                                                 bool interlaced = true);

// The highest rate the suite takes onto a disc for MPEG-2 video whose sound
// is not AC-3, as the sequence header states it (the header carries the
// peak): encoders that put MPEG audio beside the picture stay at or below it.
inline constexpr std::int64_t PEAK_RATE_BESIDE_MPEG_AUDIO = 9000000;

// The same for MPEG-1 at the system's frame rate and the given size (the
// suite's MPEG-1 stills and previews): no interlace, GOP as for MPEG-2.
MEDIAGRAPH_API VideoEncoderConfig DvdMpeg1Config(TvSystem system, int width, int height, std::int64_t bitRate);

// A DV (dvsd) configuration for the system: 4:1:1 for 525 lines, 4:2:0 for 625.
MEDIAGRAPH_API VideoEncoderConfig DvConfig(TvSystem system, DisplayAspect aspect);

} // namespace Discaro::Media
