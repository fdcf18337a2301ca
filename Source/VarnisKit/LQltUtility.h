#pragma once
// Maps what the media-object library reports about a file onto the suite's
// own video and audio kinds, and reads the picture aspect.
#include <cstdint>

#include "QltMediaObject/IQltMediaObject.h"
#include "VarnisKitExport.h"

namespace Varnis {

// The suite's code for the kind of a video file, and of what a conversion
// produces.
enum LVideoFormat : std::int32_t {
    VIDEO_FORMAT_UNKNOWN = 0,
    VIDEO_FORMAT_KIND2 = 1, // media kinds 2, 3 and 4: video that is not MPEG
    VIDEO_FORMAT_KIND3 = 2,
    VIDEO_FORMAT_KIND4 = 3,
    VIDEO_FORMAT_MPEG1 = 4, // MPEG-1 system stream
    VIDEO_FORMAT_MPEG1_VIDEO = 5, // elementary stream, "m1v"
    VIDEO_FORMAT_MPEG2_PS = 6, // program stream, "mpg"
    VIDEO_FORMAT_MPEG2_TYPE2 = 7, // MPEG-2 video in a stream of stream type 2
    VIDEO_FORMAT_MPEG2_VIDEO = 8, // elementary stream, "m2v"
};

// The suite's code for the kind of an audio stream or file.
enum LAudioFormat : std::int32_t {
    AUDIO_FORMAT_UNKNOWN = 0,
    AUDIO_FORMAT_KIND2 = 1, // the audio of media kinds 2, 3 and 4
    AUDIO_FORMAT_KIND3 = 2,
    AUDIO_FORMAT_KIND4 = 3,
    AUDIO_FORMAT_MPEG_TYPE0 = 4, // audio of MPEG stream types 0, 1 and 2
    AUDIO_FORMAT_MPEG_TYPE1 = 5,
    AUDIO_FORMAT_MPEG_TYPE2 = 6,
    AUDIO_FORMAT_PCM = 7, // "pcm"
    AUDIO_FORMAT_AC3 = 8, // "ac3"
    AUDIO_FORMAT_WAV = 9, // "wav"
    AUDIO_FORMAT_MP3 = 10, // "mp3"
};

class VARNISKIT_API LQltUtility {
public:
    static LVideoFormat GetVideoFormat(IQltMediaObject* media);
    static LAudioFormat GetAudioFormat(IQltMediaObject* media);
    static std::uint32_t GetAspectNum(IQltMediaObject* media);
    static std::uint32_t GetAspectDen(IQltMediaObject* media);

private:
    static LVideoFormat getMpegVideoFormat(IQltMpegMediaObject* mpeg);
};

} // namespace Varnis
