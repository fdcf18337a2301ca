#pragma once
// The codec back ends of the suite, over FFmpeg's libraries and libdv: every
// filter and encoder stand-in that makes or reads MPEG, AC-3, MPEG audio, PCM
// or DV goes through these wrappers, so that opening, the send/receive loops,
// audio framing and error handling exist once.
//
// The wrappers hand out FFmpeg's own frames and packets: their callers mux,
// scale or copy them further. Failures come back as false or null with the
// reason in an optional text; nothing throws and nothing aborts.
#include "DvdEncoderSettings.h"
#include "MediaGraphExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVInputFormat;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
}

namespace Discaro::Media {

struct MEDIAGRAPH_API FrameDeleter {
    void operator()(AVFrame* frame) const;
};
struct MEDIAGRAPH_API PacketDeleter {
    void operator()(AVPacket* packet) const;
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// A picture frame with its own buffers (rows aligned for the SIMD code).
MEDIAGRAPH_API FramePtr AllocVideoFrame(int width, int height, int pixelFormat);
MEDIAGRAPH_API PacketPtr AllocPacket();
MEDIAGRAPH_API std::string AvErrorText(int error);

// The largest single block FFmpeg's libraries may take in this process. A
// header field of outside media sizes many of their allocations (a WAV's
// LIST/INFO entry announced 1.8 GB in a 5 KB file): past this the reader
// fails with ENOMEM instead of taking the machine's memory. Far above any
// picture, packet or buffer a disc's media needs.
constexpr std::size_t kMaxMediaAllocation = std::size_t(256) << 20;
// Sets that limit once for the process (every opener of outside media
// calls it first; later calls do nothing).
MEDIAGRAPH_API void LimitMediaAllocations();
// avformat_open_input under that limit, with the probe's reading bounded.
MEDIAGRAPH_API int OpenMediaInput(AVFormatContext** format, const char* url, const AVInputFormat* forced);

class MEDIAGRAPH_API VideoEncoder {
public:
    static std::unique_ptr<VideoEncoder> Create(const VideoEncoderConfig& config, std::string* error = nullptr);
    ~VideoEncoder();

    // The frame must have the configured size and the encoder's pixel format.
    // A frame without a time stamp gets the next frame number; the field
    // order of the configuration is written into the frame.
    bool Encode(AVFrame* frame, std::vector<PacketPtr>& out, std::string* error = nullptr);
    // Drains the pictures held back for reordering; after it, no more frames.
    bool Flush(std::vector<PacketPtr>& out, std::string* error = nullptr);

    int PixelFormat() const;
    AVCodecContext* Context() const; // time base = 1 / frame rate

private:
    struct Impl;
    explicit VideoEncoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class MEDIAGRAPH_API VideoDecoder {
public:
    static std::unique_ptr<VideoDecoder> Create(VideoCodec codec, std::string* error = nullptr);
    // For a stream of a demuxed file (any video codec FFmpeg decodes).
    static std::unique_ptr<VideoDecoder> Create(const AVCodecParameters* parameters, std::string* error = nullptr);
    ~VideoDecoder();

    // A null packet drains. Decoded pictures are appended. Damaged data that
    // the codec rejects gives false; the decoder stays usable.
    bool Decode(const AVPacket* packet, std::vector<FramePtr>& out, std::string* error = nullptr);
    bool Decode(const std::uint8_t* data, std::size_t size, std::int64_t pts, std::vector<FramePtr>& out,
                std::string* error = nullptr);
    AVCodecContext* Context() const;

private:
    struct Impl;
    explicit VideoDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Converts interleaved or planar audio between sample formats, rates and
// channel counts. Formats are AVSampleFormat values.
class MEDIAGRAPH_API Resampler {
public:
    static std::unique_ptr<Resampler> Create(int inRate, int inChannels, int inFormat, int outRate, int outChannels,
                                             int outFormat, std::string* error = nullptr);
    ~Resampler();

    // in: one pointer per plane (one for interleaved). Output bytes, in the
    // output format, are appended. A null input drains what the filter holds.
    bool Convert(const std::uint8_t* const* in, int samplesPerChannel, std::vector<std::uint8_t>& out,
                 std::string* error = nullptr);
    int OutputBytesPerSample() const; // all channels of one sample instant

private:
    struct Impl;
    explicit Resampler(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

enum class AudioCodec : int { Ac3, Mp2, PcmS16le, PcmS16be };

struct AudioEncoderConfig {
    AudioCodec codec = AudioCodec::Ac3;
    int sampleRate = 48000;
    int channels = 2;
    std::int64_t bitRate = 0; // 0 = the codec's own default
    // Encoders at work at once on consecutive runs of frames. Only AC-3 at a
    // rate whose frames are all one size (not 44.1 kHz) takes more than one:
    // see AudioEncoder. The output is byte for byte that of one encoder.
    int threads = 1;
    // Frames per run (at least 3). Every run waiting or at work holds its
    // frames in memory of its own, which is fresh memory until runs are
    // done and their buffers come round again: 64 frames (about 2 s, 384
    // KiB at 48 kHz stereo) cost two lead frames in 32 and keep what a
    // short movie's sound first touches to a few megabytes (256-frame runs
    // had its whole sound land on pages never touched before).
    int runFrames = 64;
};

// Takes interleaved 16-bit samples in any amount and cuts them into the
// codec's frames; the last partial frame is padded with silence at Flush.
//
// With threads > 1 an AC-3 encoder cuts the frames into runs and encodes each
// run on a worker with an encoder of its own, and Encode hands back the
// packets of the runs finished so far, in order. An AC-3 frame depends on the
// frame before it only through that frame's last block of samples and the
// bit allocation's search start (the previous frame's SNR offsets, which the
// frame carries). So a run's encoder first takes the two frames before the
// run: the first fills the block, the second must come out byte for byte as
// the previous run's last frame did, which proves the encoder is in the state
// one encoder would have had. When it does not, the run is encoded again on
// the previous run's encoder, which is in that state.
class MEDIAGRAPH_API AudioEncoder {
public:
    static std::unique_ptr<AudioEncoder> Create(const AudioEncoderConfig& config, std::string* error = nullptr);
    ~AudioEncoder();

    bool Encode(const std::int16_t* interleaved, std::size_t samplesPerChannel, std::vector<PacketPtr>& out,
                std::string* error = nullptr);
    bool Flush(std::vector<PacketPtr>& out, std::string* error = nullptr);
    AVCodecContext* Context() const; // time base = 1 / sample rate

private:
    struct Impl;
    explicit AudioEncoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Decodes any audio stream FFmpeg reads (MPEG audio through the floating-point
// decoders) to interleaved signed 16-bit samples at the stream's own rate and
// channel count.
class MEDIAGRAPH_API AudioDecoder {
public:
    static std::unique_ptr<AudioDecoder> Create(const AVCodecParameters* parameters, std::string* error = nullptr);
    ~AudioDecoder();

    // A null packet drains. Samples are appended; false for data the codec
    // rejects (the decoder stays usable).
    bool Decode(const AVPacket* packet, std::vector<std::int16_t>& out, std::string* error = nullptr);
    // Every frame is mixed to this many channels from now on (0: each
    // frame's own), so that a stream whose channel count changes midway
    // (AC-3 going from stereo to 5.1) keeps the layout its consumer took.
    void SetOutputChannels(int channels);
    int SampleRate() const; // 0 until known
    int Channels() const;
    AVCodecContext* Context() const;

private:
    struct Impl;
    explicit AudioDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Picture conversion and scaling. Pixel formats are AVPixelFormat values.
class MEDIAGRAPH_API Scaler {
public:
    static std::unique_ptr<Scaler> Create(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight,
                                          int dstFormat, std::string* error = nullptr);
    ~Scaler();

    bool Scale(const std::uint8_t* const src[], const int srcStride[], std::uint8_t* const dst[],
               const int dstStride[]);
    bool Scale(const AVFrame* src, AVFrame* dst);
    // A Windows DIB of the source size (rows padded to 4 bytes, bottom-up when
    // bottomUp) into a frame, and a frame into such a DIB.
    bool FromDib(const std::uint8_t* bits, bool bottomUp, AVFrame* dst);
    bool ToDib(const AVFrame* src, std::uint8_t* bits, bool bottomUp);

private:
    struct Impl;
    explicit Scaler(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Bytes of one DIB row: whole pixels rounded up to 4 bytes.
MEDIAGRAPH_API int DibStride(int width, int bitsPerPixel);

// DV frames: 120,000 bytes for 525/60, 144,000 for 625/50.
inline constexpr std::size_t DV_FRAME_BYTES_525 = 120000;
inline constexpr std::size_t DV_FRAME_BYTES_625 = 144000;
inline constexpr int DV_MAX_SAMPLES_525 = 1620;
inline constexpr int DV_MAX_SAMPLES_625 = 1944;

// The frame size the header DIF block of a DV frame announces (its DSF bit),
// or 0 when the bytes do not start with a header block.
MEDIAGRAPH_API std::size_t DvFrameBytes(const std::uint8_t* data, std::size_t size);

struct DvAudioInfo {
    int sampleRate = 0; // 48000, 44100 or 32000
    int channels = 0; // 2 or 4 (12-bit 32 kHz recordings)
    int samples = 0; // per channel in this frame
    int quantization = 0; // 16 or 12 bits
};

// The audio of whole DV frames through libdv, as 16-bit samples. Frames carry
// a varying count (1601/1602 at 48 kHz locked, and so on): never assume one.
class MEDIAGRAPH_API DvAudioDecoder {
public:
    static std::unique_ptr<DvAudioDecoder> Create(std::string* error = nullptr);
    ~DvAudioDecoder();

    // Appends the first pair of channels interleaved to pair0 and, for a
    // four-channel frame, the second pair to pair1 (when given). False for a
    // buffer that is not one whole DV frame or a frame without audio.
    bool Decode(const std::uint8_t* frame, std::size_t size, DvAudioInfo& info, std::vector<std::int16_t>& pair0,
                std::vector<std::int16_t>* pair1 = nullptr);

private:
    struct Impl;
    explicit DvAudioDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace Discaro::Media
