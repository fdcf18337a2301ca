#pragma once
// The media-object library: opens a video file and answers what the suite
// needs to know of it (kind, picture, rates, length, recording date) and the
// pictures of single frames. An object is reference counted: the creator
// and every AddRef owe one Release.
//
// Kinds: 1 MPEG (program stream, or the tape-format transport stream; the
// object is then also an IQltMpegMediaObject), 2 raw DV (also an
// IQltRawDvMediaObject), 3 AVI, 4 any other video file libavformat reads.
// Files without a picture (WAV, MP3, AC-3, PCM, audio-only program streams)
// are declined with QLT_E_UNSUPPORTED_MEDIA: the suite's own audio analysers
// read those.
//
// Lengths come from headers, indexes and time stamps, never from decoding or
// reading the whole file.
#include <cstdint>
#include <ctime>

#define QLT_INTERFACE __attribute__((visibility("default")))

struct BITMAPINFOHEADER;

// Result codes of the library: 0 is success, every other value a failure.
enum QltResult : std::uint32_t {
    QLT_OK = 0,
    QLT_E_OUT_OF_MEMORY = 1,
    QLT_E_FILE_NOT_FOUND = 2,
    QLT_E_UNSUPPORTED_MEDIA = 3,
    QLT_E_EDIT_LIMIT = 4,
    QLT_E_NOT_PREPARED = 5,
    QLT_E_FRAME_NOT_IN_MEDIA = 6,
    QLT_E_NO_SUCH_STREAM = 7,
    QLT_E_TIME_NOT_IN_MEDIA = 8,
    QLT_E_NO_FILE_INFORMATION = 9,
    QLT_E_FILE_OPERATION = 10,
    QLT_E_DECODE = 11,
    QLT_E_READ = 12,
    QLT_E_NULL_ARGUMENT = 13,
    QLT_E_BUFFER_TOO_SMALL = 14,
    QLT_E_SAMPLE_NOT_IN_MEDIA = 15,
    QLT_E_TOO_MANY_SAMPLES = 16,
};

// Media kinds.
enum : std::uint32_t {
    QLT_KIND_MPEG = 1,
    QLT_KIND_RAW_DV = 2,
    QLT_KIND_AVI = 3,
    QLT_KIND_OTHER = 4,
};

// MPEG types of IQltMpegMediaObject::GetStreamType.
enum : std::uint32_t {
    QLT_MPEG_TYPE_MPEG1 = 0,
    QLT_MPEG_TYPE_MPEG2 = 1,
    QLT_MPEG_TYPE_TAPE_TS = 2, // MPEG-2 in a transport stream, as tape camcorders record it
};

// Audio stream types of IQltMpegMediaObject::GetAudioType.
enum : std::uint32_t {
    QLT_AUDIO_NONE = 0,
    QLT_AUDIO_MPEG = 1, // MPEG-1/2 audio, any layer
    QLT_AUDIO_LPCM = 2,
    QLT_AUDIO_AC3 = 5,
    QLT_AUDIO_OTHER = 6,
};

// Video systems of IQltMediaObject::GetVideoSystem.
enum : std::uint32_t {
    QLT_SYSTEM_NTSC = 0,
    QLT_SYSTEM_PAL = 1,
    QLT_SYSTEM_OTHER = 2,
};

class QLT_INTERFACE IQltVideoStream {
public:
    virtual std::uint32_t GetDuration() = 0; // ms
    virtual std::uint32_t GetBitRate() = 0; // bit/s; 0 when the header gives none

protected:
    virtual ~IQltVideoStream();
};

// The video stream of an MPEG object also answers this, reached by a cast.
class QLT_INTERFACE IQltMpegVideoStream {
public:
    // 1 when the sequence header carries no usable rate (0, or the
    // variable-rate marker), so the rate has to be estimated; else 0.
    virtual std::uint32_t GetRateMode() = 0;

protected:
    virtual ~IQltMpegVideoStream();
};

class QLT_INTERFACE IQltMediaObject {
public:
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

    virtual std::uint32_t GetMediaKind() = 0;
    // Bits per second of the whole file: its size over its length.
    virtual std::uint32_t GetBitRate() = 0;
    // Nonzero when the sound is two independent mono channels (bilingual
    // broadcast recordings).
    virtual std::uint32_t GetAudioFlag() = 0;
    // The stream belongs to the object and lives as long as it; null for
    // any index but 0.
    virtual IQltVideoStream* GetVideoStream(std::uint32_t index) = 0;
    // The display aspect as a pair, 4:3 or 16:9 for pictures within a tenth
    // of either (GetAspectDen the width term, GetAspectNum the height term).
    virtual std::uint32_t GetAspectNum() = 0;
    virtual std::uint32_t GetAspectDen() = 0;
    // Length = frame count x frame length / time scale seconds.
    virtual std::uint32_t GetTimeScale() = 0;
    virtual std::uint32_t GetFrameLength() = 0;
    virtual std::uint32_t GetFrameCount() = 0;
    virtual std::uint32_t GetVideoSystem() = 0;
    virtual std::uint32_t GetWidth() = 0;
    virtual std::uint32_t GetHeight() = 0;
    // Nonzero for an MPEG program stream whose end was cut off (it does not
    // end with the program end code): VarnisKit's end repair must run on it
    // before it can be multiplexed again.
    virtual std::uint32_t GetRegulationFlag() = 0;
    // Frame number `frame` (counted from 0; a frame past the end gives the
    // last) as a 24-bit bottom-up DIB of the object's width and height:
    // header filled, pixels written into bits. *size holds the buffer's size
    // and receives the bytes needed; too small a buffer gives
    // QLT_E_BUFFER_TOO_SMALL. *reserved receives the frame's number.
    virtual std::uint32_t GetFramePicture(std::uint32_t frame, BITMAPINFOHEADER* header, std::uint8_t* bits,
                                          std::uint32_t* size, std::uint32_t* reserved) = 0;
    virtual std::uint32_t GetAudioSamplingRate() = 0; // Hz, 0 without sound
    virtual std::uint32_t GetAudioBitRate() = 0; // bit/s, 0 without sound

protected:
    virtual ~IQltMediaObject();
};

class QLT_INTERFACE IQltMpegMediaObject {
public:
    virtual std::uint32_t GetStreamType() = 0; // QLT_MPEG_TYPE_*
    virtual std::uint32_t GetAudioType() = 0; // QLT_AUDIO_*
    // The aspect pair of the sequence header (same terms as the object's).
    virtual std::uint32_t GetMpegAspectNum() = 0;
    virtual std::uint32_t GetMpegAspectDen() = 0;
    // The recording date, when the stream carries one.
    virtual bool GetRecordingDate(std::tm* date) = 0;
    // Whether an MPEG-2 video's sequence header and display extension say
    // only what DVD-Video allows: aspect ratio code 2 (4:3) or 3 (16:9) and,
    // when given, video format PAL or NTSC. One that does not goes on a
    // disc only re-encoded (ffmpeg writes square pixels, code 1, where no
    // aspect is asked, and video format 5 beside colour information).
    virtual bool IsDvdVideo() = 0;

protected:
    virtual ~IQltMpegMediaObject();
};

class QLT_INTERFACE IQltRawDvMediaObject {
public:
    // The date and time of the VAUX recording-date and recording-time packs
    // of the first frame, as the camera wrote them.
    virtual bool GetRecordingDate(std::tm* date) = 0;

protected:
    virtual ~IQltRawDvMediaObject();
};

// Opens a media object on the file (UTF-16 path). 0 and *media set on
// success; else a QltResult and *media null.
extern "C" QLT_INTERFACE std::uint32_t QltCreateMediaObjectW(const char16_t* path, IQltMediaObject** media);

#undef QLT_INTERFACE
