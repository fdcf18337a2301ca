/*
 * Fills encoder configurations for MPEG-2, MPEG-1 and DV from one constant table per television
 * system. Each builder looks up its system's row, takes the frame rate from it and sets the rest
 * to suit the codec; a field it does not touch keeps the default given in the struct. The
 * functions hold no state and open no encoder.
 */
#include "DvdEncoderSettings.h"

#include "Base/DvdNumbers.h"

#include <algorithm>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace Discaro::Media {

namespace {

struct SystemGeometry {
    int width;
    int height;
    Ratio rate;
    int maxGop;
    Ratio aspect4x3;
    Ratio aspect16x9;
};

// Sample aspects are those that make a 720-wide frame fill the display.
constexpr SystemGeometry kNtsc{Dvd::NTSC_WIDTH,  Dvd::NTSC_HEIGHT, {Dvd::NTSC_FRAME_RATE_NUM, Dvd::NTSC_FRAME_RATE_DEN},
                               DVD_MAX_GOP_NTSC, {8, 9},           {32, 27}};
// 720 x 16/15 is 768, and 768:576 is 4:3; 720 x 64/45 is 1024, and 1024:576 is 16:9.
constexpr SystemGeometry kPal{Dvd::PAL_WIDTH,  Dvd::PAL_HEIGHT, {Dvd::PAL_FRAME_RATE_NUM, Dvd::PAL_FRAME_RATE_DEN},
                              DVD_MAX_GOP_PAL, {16, 15},        {64, 45}};

const SystemGeometry& GeometryOf(TvSystem system)
{
    // A value other than Pal gets the NTSC row, so the lookup cannot fail.
    return system == TvSystem::Pal ? kPal : kNtsc;
}

} // namespace

Ratio DvdSampleAspect(TvSystem system, DisplayAspect aspect)
{
    const SystemGeometry& g = GeometryOf(system);
    return aspect == DisplayAspect::Wide16x9 ? g.aspect16x9 : g.aspect4x3;
}

VideoEncoderConfig DvdVideoConfig(TvSystem system, DisplayAspect aspect, std::int64_t bitRate, bool interlaced)
{
    const SystemGeometry& g = GeometryOf(system);
    VideoEncoderConfig c;
    c.codec = VideoCodec::Mpeg2;
    c.width = g.width;
    c.height = g.height;
    c.frameRate = g.rate;
    c.sampleAspect = DvdSampleAspect(system, aspect);
    c.maxRate = Dvd::DVD_MAX_VIDEO_BITRATE;
    // Needs maxRate set first. A request of 12,000,000 comes out as the peak, and zero or less
    // comes out as 1.
    c.bitRate = std::clamp<std::int64_t>(bitRate, 1, c.maxRate);
    c.minRate = 0;
    c.bufferSizeBits = static_cast<int>(Dvd::DVD_VBV_BUFFER_BITS);
    c.gopSize = g.maxGop;
    c.maxBFrames = 2;
    c.closedGop = true;
    c.interlaced = interlaced;
    c.bottomFieldFirst = interlaced;
    c.profile = MPEG2_PROFILE_MAIN;
    c.level = MPEG2_LEVEL_MAIN;
    c.pixelFormat = AV_PIX_FMT_YUV420P;
    return c;
}

VideoEncoderConfig DvdMpeg1Config(TvSystem system, int width, int height, std::int64_t bitRate)
{
    const SystemGeometry& g = GeometryOf(system);
    VideoEncoderConfig c;
    c.codec = VideoCodec::Mpeg1;
    c.width = width;
    c.height = height;
    c.frameRate = g.rate;
    c.sampleAspect = {1, 1};
    c.bitRate = bitRate;
    // Without a peak there is nothing to clamp to, so bitRate passes through as given.
    c.maxRate = 0;
    c.gopSize = g.maxGop;
    c.maxBFrames = 2;
    c.closedGop = true;
    c.pixelFormat = AV_PIX_FMT_YUV420P;
    return c;
}

VideoEncoderConfig DvConfig(TvSystem system, DisplayAspect aspect)
{
    const SystemGeometry& g = GeometryOf(system);
    VideoEncoderConfig c;
    c.codec = VideoCodec::Dv;
    c.width = g.width;
    c.height = g.height;
    c.frameRate = g.rate;
    c.sampleAspect = DvdSampleAspect(system, aspect);
    // DV codes each picture on its own, hence a GOP of one and no B pictures.
    c.gopSize = 1;
    c.maxBFrames = 0;
    c.interlaced = true;
    c.bottomFieldFirst = true;
    c.pixelFormat = system == TvSystem::Pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    return c;
}

} // namespace Discaro::Media
