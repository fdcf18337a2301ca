/*
 * Wraps FFmpeg's encoding, decoding, resampling and scaling in small classes that keep their
 * FFmpeg contexts in a private Impl and come from a static Create, which returns null and sets the
 * error text on failure. Codec data goes through two shared helpers, SendFrame and SendPacket,
 * which feed the codec and then empty it, so results are appended to the caller's vector as soon
 * as they are ready. A null frame or packet drains a codec at the end of its input. The audio
 * encoder can also cut its input into runs, encode them on worker threads and take them back in
 * order, checking each later run against the one before it. Failures travel up as a false return
 * with a text in an optional string.
 */
#include "CodecBackEnds.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace Discaro::Media {

namespace {

// avcodec_free_context wants the address of a pointer and nulls it. Here that is the parameter's
// copy, which is enough because the unique_ptr drops its own.
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// Returns false in all cases, so that a caller can report and leave in one statement. The error
// pointer may be null, and then the text is dropped.
bool Fail(std::string* error, const std::string& text)
{
    if (error) *error = text;
    return false;
}

// Puts the name of the failed step before FFmpeg's own text for the code, joined by a colon.
bool FailAv(std::string* error, const char* what, int code)
{
    return Fail(error, std::string(what) + ": " + AvErrorText(code));
}

// Collects every packet the encoder has ready.
bool ReceivePackets(AVCodecContext* ctx, std::vector<PacketPtr>& out, std::string* error)
{
    for (;;) {
        // A new packet for each round, since a filled one is moved into out. The one allocated for
        // the last, empty round is freed on return.
        PacketPtr packet = AllocPacket();
        if (!packet) return Fail(error, "out of memory");
        int r = avcodec_receive_packet(ctx, packet.get());
        // EAGAIN means the encoder wants more input and EOF that it is fully drained. Both are the
        // normal end of this loop, not errors.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return FailAv(error, "avcodec_receive_packet", r);
        out.push_back(std::move(packet));
    }
}

// Sends one frame (null to drain), making room first when the encoder asks.
bool SendFrame(AVCodecContext* ctx, const AVFrame* frame, std::vector<PacketPtr>& out, std::string* error)
{
    int r = avcodec_send_frame(ctx, frame);
    // EAGAIN here means the encoder's output has to be read before it takes more input.
    // ReceivePackets empties it completely, so a single second attempt is enough.
    if (r == AVERROR(EAGAIN)) {
        if (!ReceivePackets(ctx, out, error)) return false;
        r = avcodec_send_frame(ctx, frame);
    }
    if (r == AVERROR_EOF && !frame) return ReceivePackets(ctx, out, error); // already drained once
    if (r < 0) return FailAv(error, "avcodec_send_frame", r);
    return ReceivePackets(ctx, out, error);
}

// Decoder side: collects every frame ready; afterwards hands each to sink.
template <typename Sink>
bool ReceiveFrames(AVCodecContext* ctx, std::string* error, Sink&& sink)
{
    for (;;) {
        FramePtr frame(av_frame_alloc());
        if (!frame) return Fail(error, "out of memory");
        int r = avcodec_receive_frame(ctx, frame.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return FailAv(error, "avcodec_receive_frame", r);
        // The sink takes ownership of the frame. If it returns false the loop stops at once, and
        // frames still inside the decoder stay there.
        if (!sink(std::move(frame))) return Fail(error, "could not convert decoded data");
    }
}

// The decoding counterpart of SendFrame: a null packet starts the draining, and the sink is called
// for each frame that comes out. It can return false although frames were delivered during the
// same call.
template <typename Sink>
bool SendPacket(AVCodecContext* ctx, const AVPacket* packet, std::string* error, Sink&& sink)
{
    int r = avcodec_send_packet(ctx, packet);
    if (r == AVERROR(EAGAIN)) {
        if (!ReceiveFrames(ctx, error, sink)) return false;
        r = avcodec_send_packet(ctx, packet);
    }
    bool ok = true;
    // The send error is kept aside while the frames are collected. If collecting fails as well,
    // that later error is the one reported.
    std::string sendError;
    // EOF for a null packet means that draining was already requested, which counts as success.
    // EOF for a real packet means data came after the drain, and that is an error.
    if (r < 0 && !(r == AVERROR_EOF && !packet)) {
        ok = FailAv(&sendError, "avcodec_send_packet", r);
    }
    // Whatever was decoded before a damaged packet still belongs to the output.
    if (!ReceiveFrames(ctx, error, sink)) return false;
    if (!ok && error) *error = sendError;
    return ok;
}

// Used for encoders and decoders alike. A value outside the enumeration falls to MPEG-2.
AVCodecID VideoCodecId(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::Mpeg1: return AV_CODEC_ID_MPEG1VIDEO;
    case VideoCodec::Dv: return AV_CODEC_ID_DVVIDEO;
    case VideoCodec::Mpeg2:
    default: return AV_CODEC_ID_MPEG2VIDEO;
    }
}

// libavcodec opens codecs under its own lock, but the first use of some
// static tables is not ordered by it; one lock of ours keeps opening serial.
std::mutex& OpenLock()
{
    // A static inside the function is made on first use, and the language makes that safe when
    // several threads arrive together.
    static std::mutex lock;
    return lock;
}

// The encoders, the decoders and the audio run workers all open their contexts through here, so no
// two of them are inside avcodec_open2 at once. Everything the codec reads when opening must be
// set on the context before this call.
int OpenCodec(AVCodecContext* ctx, const AVCodec* codec)
{
    std::lock_guard<std::mutex> guard(OpenLock());
    return avcodec_open2(ctx, codec, nullptr);
}

} // namespace

void FrameDeleter::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}
void PacketDeleter::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

// Gives a frame with its own reference-counted buffer, or null for bad arguments or lack of
// memory. Rows may be padded, so walk them by linesize and not by width.
FramePtr AllocVideoFrame(int width, int height, int pixelFormat)
{
    FramePtr frame(av_frame_alloc());
    if (!frame || width <= 0 || height <= 0 || pixelFormat < 0) return nullptr;
    // av_frame_get_buffer works out the planes from size and format, so these three come first.
    // The 0 lets FFmpeg choose the alignment.
    frame->width = width;
    frame->height = height;
    frame->format = pixelFormat;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    return frame;
}

PacketPtr AllocPacket()
{
    return PacketPtr(av_packet_alloc());
}

// av_max_alloc sets a limit for the whole process, not for one file. The once_flag makes repeated
// calls, also from several threads, cheap and harmless.
void LimitMediaAllocations()
{
    static std::once_flag once;
    std::call_once(once, [] { av_max_alloc(kMaxMediaAllocation); });
}

// Returns FFmpeg's result code: negative on failure, when *format is left null. A null forced
// format lets FFmpeg probe for one.
int OpenMediaInput(AVFormatContext** format, const char* url, const AVInputFormat* forced)
{
    // Set before the file is touched, so that the limit already holds for what the probe
    // allocates.
    LimitMediaAllocations();
    AVDictionary* options = nullptr;
    // FFmpeg's own defaults, stated: a file cannot make the probe read more.
    av_dict_set(&options, "probesize", "5000000", 0);
    av_dict_set(&options, "formatprobesize", "1048576", 0);
    const int opened = avformat_open_input(format, url, forced, &options);
    // avformat_open_input leaves the entries it did not use in the dictionary, so it has to be
    // freed whether or not the open succeeded.
    av_dict_free(&options);
    return opened;
}

std::string AvErrorText(int error)
{
    // av_strerror writes a generic text for a code it does not know, so the result is readable in
    // that case too.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// ---------------------------------------------------------------- video encoder

struct VideoEncoder::Impl {
    CodecContextPtr ctx;
    VideoEncoderConfig config;
    // The time stamp for the next frame that brings none, counted in frames because the time base
    // is one frame long.
    std::int64_t nextPts = 0;
};

VideoEncoder::VideoEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{ }
VideoEncoder::~VideoEncoder() = default;

// Everything is set on the context first and the encoder opened last. Each early return frees what
// was made so far through the unique_ptrs.
std::unique_ptr<VideoEncoder> VideoEncoder::Create(const VideoEncoderConfig& config, std::string* error)
{
    const AVCodec* codec = avcodec_find_encoder(VideoCodecId(config.codec));
    if (!codec) {
        Fail(error, "no encoder for the codec");
        return nullptr;
    }
    // The frame rate is turned upside down for the time base below, so neither half may be zero.
    if (config.width <= 0 || config.height <= 0 || config.frameRate.num <= 0 || config.frameRate.den <= 0) {
        Fail(error, "picture size and frame rate must be positive");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    impl->ctx.reset(avcodec_alloc_context3(codec));
    if (!impl->ctx) {
        Fail(error, "out of memory");
        return nullptr;
    }
    AVCodecContext* c = impl->ctx.get();
    c->width = config.width;
    c->height = config.height;
    // The time base is the inverse of the frame rate: 30000/1001 frames per second gives
    // 1001/30000 of a second, so a pts step of 1 is one frame.
    c->time_base = AVRational{config.frameRate.den, config.frameRate.num};
    c->framerate = AVRational{config.frameRate.num, config.frameRate.den};
    c->sample_aspect_ratio = AVRational{config.sampleAspect.num, config.sampleAspect.den};
    int format = config.pixelFormat;
    // A negative pixel format asks for the first one the encoder lists, or 4:2:0 planar if it
    // lists none. PixelFormat() tells the caller what was chosen.
    if (format < 0) format = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    c->pix_fmt = static_cast<AVPixelFormat>(format);
    // DV has a data rate fixed by its picture format and codes each picture by itself, so rate
    // control, GOP and B-picture settings do not apply to it.
    if (config.codec != VideoCodec::Dv) {
        c->bit_rate = config.bitRate;
        c->rc_max_rate = config.maxRate;
        c->rc_min_rate = config.minRate;
        if (config.bufferSizeBits > 0) {
            c->rc_buffer_size = config.bufferSizeBits;
            // The rate control starts with the buffer three quarters full: a buffer of 1835008
            // bits starts at 1376256.
            c->rc_initial_buffer_occupancy = config.bufferSizeBits * 3 / 4;
        }
        c->gop_size = config.gopSize;
        c->max_b_frames = config.maxBFrames;
        // Slice threads divide one picture among themselves, so unlike frame threads they add no
        // delay in pictures.
        if (config.sliceThreads > 1) {
            c->thread_type = FF_THREAD_SLICE;
            c->thread_count = config.sliceThreads;
        }
        // A negative profile or level leaves the choice to the encoder.
        if (config.profile >= 0) c->profile = config.profile;
        if (config.level >= 0) c->level = config.level;
        if (config.closedGop) {
            c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
            // A scene cut would start an extra GOP whose B pictures refer back
            // across it; closed GOPs of fixed length need it off.
            av_opt_set_int(c, "sc_threshold", 1000000000, AV_OPT_SEARCH_CHILDREN);
        }
    }
    if (config.interlaced) {
        // Lets the encoder choose field-based transforms and motion search, which interlaced
        // pictures need because their two fields show different moments.
        c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        c->field_order = config.bottomFieldFirst ? AV_FIELD_BB : AV_FIELD_TT;
    } else {
        c->field_order = AV_FIELD_PROGRESSIVE;
    }
    int r = OpenCodec(c, codec);
    if (r < 0) {
        FailAv(error, "could not open the video encoder", r);
        return nullptr;
    }
    return std::unique_ptr<VideoEncoder>(new VideoEncoder(std::move(impl)));
}

// Packets are appended to out and may belong to earlier frames, since B pictures make the encoder
// hold frames back. A null frame does the same as Flush. The caller's frame is written to: time
// stamp, field flags and sample aspect are set on it.
bool VideoEncoder::Encode(AVFrame* frame, std::vector<PacketPtr>& out, std::string* error)
{
    if (!frame) return Flush(out, error);
    AVCodecContext* c = impl_->ctx.get();
    // The context was opened for one size and format, and nothing is converted here. A Scaler has
    // to bring other pictures into this form first.
    if (frame->width != c->width || frame->height != c->height || frame->format != c->pix_fmt)
        return Fail(error, "frame size or pixel format differs from the encoder's");
    // A frame without a time stamp follows the one before: three such frames get 0, 1 and 2. A
    // frame that brings 10 keeps it, and the next one without a stamp gets 11.
    if (frame->pts == AV_NOPTS_VALUE) frame->pts = impl_->nextPts;
    impl_->nextPts = frame->pts + 1;
    // The field flags come from the configuration and replace what the frame carried, so that they
    // agree with the field order the encoder was opened with.
    frame->interlaced_frame = impl_->config.interlaced ? 1 : 0;
    frame->top_field_first = impl_->config.interlaced && !impl_->config.bottomFieldFirst ? 1 : 0;
    frame->sample_aspect_ratio = c->sample_aspect_ratio;
    return SendFrame(c, frame, out, error);
}

// Ends the stream: a real frame sent afterwards is refused with an error. A second Flush succeeds
// and adds nothing, because SendFrame accepts EOF for a null frame.
bool VideoEncoder::Flush(std::vector<PacketPtr>& out, std::string* error)
{
    return SendFrame(impl_->ctx.get(), nullptr, out, error);
}

int VideoEncoder::PixelFormat() const
{
    return impl_->ctx->pix_fmt;
}
AVCodecContext* VideoEncoder::Context() const
{
    // The context stays owned by the encoder, so the pointer must not be freed or kept longer than
    // this object.
    return impl_->ctx.get();
}

// ---------------------------------------------------------------- video decoder

struct VideoDecoder::Impl {
    CodecContextPtr ctx;
};

VideoDecoder::VideoDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{ }
VideoDecoder::~VideoDecoder() = default;

namespace {

// Shared by the video and audio decoders. It accepts a null codec and reports it, so callers can
// pass the result of avcodec_find_decoder straight in. Null parameters are allowed for streams
// that describe themselves.
CodecContextPtr OpenDecoder(const AVCodec* codec, const AVCodecParameters* parameters, std::string* error)
{
    if (!codec) {
        Fail(error, "no decoder for the codec");
        return nullptr;
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        Fail(error, "out of memory");
        return nullptr;
    }
    if (parameters) {
        // Copies size, format and the codec's extra data from the container. The decoder reads
        // these when it opens, so this has to come before OpenCodec.
        int r = avcodec_parameters_to_context(ctx.get(), parameters);
        if (r < 0) {
            FailAv(error, "bad stream parameters", r);
            return nullptr;
        }
    }
    // One thread per decoder: the graph already runs one streaming thread per
    // stream, and frame threads would hold pictures back.
    ctx->thread_count = 1;
    int r = OpenCodec(ctx.get(), codec);
    if (r < 0) {
        FailAv(error, "could not open the decoder", r);
        return nullptr;
    }
    return ctx;
}

} // namespace

// For a plain stream of a known codec without a container: the decoder learns picture size and
// format from the data itself.
std::unique_ptr<VideoDecoder> VideoDecoder::Create(VideoCodec codec, std::string* error)
{
    auto ctx = OpenDecoder(avcodec_find_decoder(VideoCodecId(codec)), nullptr, error);
    if (!ctx) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->ctx = std::move(ctx);
    return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(impl)));
}

// For a stream from a container, whose parameters name the codec. The kind of stream is checked
// first, because the codec lookup would accept an audio codec too.
std::unique_ptr<VideoDecoder> VideoDecoder::Create(const AVCodecParameters* parameters, std::string* error)
{
    if (!parameters || parameters->codec_type != AVMEDIA_TYPE_VIDEO) {
        Fail(error, "not a video stream");
        return nullptr;
    }
    auto ctx = OpenDecoder(avcodec_find_decoder(parameters->codec_id), parameters, error);
    if (!ctx) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->ctx = std::move(ctx);
    return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(impl)));
}

// Appends the frames that are ready, which may be none or several for one packet. A null packet
// drains the pictures still held for reordering.
bool VideoDecoder::Decode(const AVPacket* packet, std::vector<FramePtr>& out, std::string* error)
{
    return SendPacket(impl_->ctx.get(), packet, error, [&](FramePtr f) {
        out.push_back(std::move(f));
        return true;
    });
}

// Wraps raw bytes in a packet and passes it to the overload above. Null data means drain, whatever
// the size says.
bool VideoDecoder::Decode(const std::uint8_t* data, std::size_t size, std::int64_t pts, std::vector<FramePtr>& out,
                          std::string* error)
{
    if (!data) return Decode(nullptr, out, error);
    PacketPtr packet = AllocPacket();
    // FFmpeg packets carry an int size and need zeroed padding behind the data, which
    // av_new_packet adds. The limit leaves room for that padding, so that size plus padding still
    // fits an int.
    if (!packet || size > static_cast<std::size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE ||
        av_new_packet(packet.get(), static_cast<int>(size)) < 0)
        return Fail(error, "out of memory");
    // The bytes are copied, so the caller may reuse its buffer as soon as this returns.
    std::memcpy(packet->data, data, size);
    packet->pts = pts;
    packet->dts = pts;
    return Decode(packet.get(), out, error);
}

AVCodecContext* VideoDecoder::Context() const
{
    return impl_->ctx.get();
}

// ---------------------------------------------------------------- resampler

struct Resampler::Impl {
    SwrPtr swr;
    int inRate = 0;
    int outRate = 0;
    int outChannels = 0;
    AVSampleFormat outFormat = AV_SAMPLE_FMT_S16;
};

Resampler::Resampler(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{ }
Resampler::~Resampler() = default;

// Sets up one converter for a fixed pair of formats. Channel layouts are FFmpeg's defaults for the
// counts, for example left and right for 2.
std::unique_ptr<Resampler> Resampler::Create(int inRate, int inChannels, int inFormat, int outRate, int outChannels,
                                             int outFormat, std::string* error)
{
    if (inRate <= 0 || outRate <= 0 || inChannels <= 0 || outChannels <= 0 || inChannels > 64 || outChannels > 64 ||
        inFormat < 0 || inFormat >= AV_SAMPLE_FMT_NB || outFormat < 0 || outFormat >= AV_SAMPLE_FMT_NB) {
        Fail(error, "bad audio format");
        return nullptr;
    }
    // Convert passes a single output pointer, while planar output would need one for each channel.
    // With one channel, planar and interleaved data are the same, so mono passes.
    if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(outFormat)) && outChannels > 1) {
        Fail(error, "planar output is not offered");
        return nullptr;
    }
    AVChannelLayout inLayout{}, outLayout{};
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* raw = nullptr;
    int r = swr_alloc_set_opts2(&raw, &outLayout, static_cast<AVSampleFormat>(outFormat), outRate, &inLayout,
                                static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr);
    // The converter has its own copies of the layouts by now, so these can go whether or not the
    // call succeeded.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // Owned before the checks, so that a converter that was allocated but fails to start is freed
    // on return.
    SwrPtr swr(raw);
    // The tests run in order, and r takes the result of swr_init only when the earlier ones pass.
    // A null converter without an error code is reported as lack of memory.
    if (r < 0 || !swr || (r = swr_init(swr.get())) < 0) {
        FailAv(error, "could not set up the resampler", r < 0 ? r : AVERROR(ENOMEM));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->swr = std::move(swr);
    impl->inRate = inRate;
    impl->outRate = outRate;
    impl->outChannels = outChannels;
    impl->outFormat = static_cast<AVSampleFormat>(outFormat);
    return std::unique_ptr<Resampler>(new Resampler(std::move(impl)));
}

// Bytes for one sample of all output channels together: 16-bit stereo gives 2 * 2 = 4.
int Resampler::OutputBytesPerSample() const
{
    return av_get_bytes_per_sample(impl_->outFormat) * impl_->outChannels;
}

// Appends converted samples to out and leaves what was there alone. When the rates differ the
// converter keeps some samples back between calls. A call with null input at the end brings those
// out.
bool Resampler::Convert(const std::uint8_t* const* in, int samplesPerChannel, std::vector<std::uint8_t>& out,
                        std::string* error)
{
    if (samplesPerChannel < 0) return Fail(error, "negative sample count");
    if (!in) samplesPerChannel = 0;
    SwrContext* swr = impl_->swr.get();
    // swr_get_out_samples gives an upper bound that includes samples still held from earlier
    // calls. The buffer is made for that bound plus a margin and cut to the real count afterwards.
    const std::int64_t capacity64 = swr_get_out_samples(swr, samplesPerChannel) + 16;
    if (capacity64 > (1 << 26)) return Fail(error, "too many samples at once");
    const int capacity = static_cast<int>(capacity64);
    const std::size_t start = out.size();
    const int bytesPerSample = OutputBytesPerSample();
    out.resize(start + static_cast<std::size_t>(capacity) * bytesPerSample);
    // Taken after the resize, which may move the vector's storage.
    std::uint8_t* dst = out.data() + start;
    int made = swr_convert(swr, &dst, capacity, const_cast<const std::uint8_t**>(in), samplesPerChannel);
    if (made < 0) {
        // Puts out back to its old length, so that a failed call leaves no unconverted bytes
        // behind.
        out.resize(start);
        return FailAv(error, "swr_convert", made);
    }
    // With 4 bytes per sample, room for 1040 samples and 1024 made, 4096 bytes stay after start
    // and the unused 64 go.
    out.resize(start + static_cast<std::size_t>(made) * bytesPerSample);
    return true;
}

// ---------------------------------------------------------------- audio encoder

namespace {

// An opened encoder and its conversion from interleaved 16-bit samples.
struct EncoderState {
    CodecContextPtr ctx;
    SwrPtr swr;
};

// Opens the encoder and the converter that goes with it. The single encoder and the workers'
// encoders both come from here with the same audio settings, which the comparison between runs
// depends on. On failure state may be partly filled and must not be used.
bool OpenAudioEncoder(const AudioEncoderConfig& config, EncoderState& state, std::string* error)
{
    AVCodecID id = AV_CODEC_ID_AC3;
    switch (config.codec) {
    case AudioCodec::Ac3: id = AV_CODEC_ID_AC3; break;
    case AudioCodec::Mp2: id = AV_CODEC_ID_MP2; break;
    case AudioCodec::PcmS16le: id = AV_CODEC_ID_PCM_S16LE; break;
    case AudioCodec::PcmS16be: id = AV_CODEC_ID_PCM_S16BE; break;
    }
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return Fail(error, "no encoder for the codec");
    if (config.sampleRate <= 0 || config.channels <= 0 || config.channels > 8) return Fail(error, "bad audio format");
    state.ctx.reset(avcodec_alloc_context3(codec));
    if (!state.ctx) return Fail(error, "out of memory");
    AVCodecContext* c = state.ctx.get();
    c->sample_rate = config.sampleRate;
    av_channel_layout_default(&c->ch_layout, config.channels);
    // Callers hand in interleaved 16-bit samples whatever the encoder wants. The converter below
    // turns them into this format.
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // Time stamps count samples per channel, so a frame of 1536 samples moves the pts on by 1536.
    c->time_base = AVRational{1, config.sampleRate};
    if (config.bitRate > 0) c->bit_rate = config.bitRate;
    int r = OpenCodec(c, codec);
    if (r < 0) return FailAv(error, "could not open the audio encoder", r);
    SwrContext* raw = nullptr;
    // Rate and channel layout are the same on both sides, so this changes only the sample format
    // and has no cause to hold samples back.
    r = swr_alloc_set_opts2(&raw, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout, AV_SAMPLE_FMT_S16,
                            c->sample_rate, 0, nullptr);
    state.swr.reset(raw);
    if (r < 0 || !raw || (r = swr_init(raw)) < 0)
        return FailAv(error, "could not set up the sample conversion", r < 0 ? r : AVERROR(ENOMEM));
    return true;
}

// Encodes one frame of count samples per channel, which means count * channels values are read.
// The caller advances the pts.
bool EncodeAudioFrame(AVCodecContext* c, SwrContext* swr, const std::int16_t* samples, int count, std::int64_t pts,
                      std::vector<PacketPtr>& out, std::string* error)
{
    FramePtr frame(av_frame_alloc());
    if (!frame) return Fail(error, "out of memory");
    // Count, format and layout decide the buffer's size, so they are set before
    // av_frame_get_buffer.
    frame->nb_samples = count;
    frame->format = c->sample_fmt;
    frame->sample_rate = c->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        return Fail(error, "out of memory");
    const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(samples);
    int made = swr_convert(swr, frame->data, count, &in, count);
    // A negative result is an error, and a smaller count would leave part of the frame unset, so
    // both end the encoding.
    if (made != count) return Fail(error, "sample conversion lost samples");
    frame->pts = pts;
    return SendFrame(c, frame.get(), out, error);
}

// Whole frames, one after another, on one encoder.
bool EncodeFrames(EncoderState& state, const std::int16_t* values, std::size_t frames, int frameSize, int channels,
                  std::int64_t& pts, std::vector<PacketPtr>& out, std::string* error)
{
    // Frame f starts at f * frameSize * channels: with 1536 samples in stereo, frame 2 starts at
    // value 6144. The pts goes forward through the reference after each success, so the caller's
    // clock ends just behind the last frame encoded.
    for (std::size_t f = 0; f < frames; ++f) {
        if (!EncodeAudioFrame(state.ctx.get(), state.swr.get(), values + f * frameSize * channels, frameSize, pts, out,
                              error))
            return false;
        pts += frameSize;
    }
    return true;
}

// Compares the coded bytes and not the time stamps. A null packet counts as different, which makes
// Take encode the run again.
bool SameBytes(const AVPacket* a, const std::vector<std::uint8_t>& b)
{
    return a && static_cast<std::size_t>(a->size) == b.size() && std::memcmp(a->data, b.data(), b.size()) == 0;
}

// One run of frames and what its worker made of it.
struct Run {
    std::vector<std::int16_t> lead;   // the two frames before the run; none for the first run
    std::vector<std::int16_t> frames; // whole frames
    std::int64_t pts = 0;             // of the run's first frame
    // After the worker is done, this encoder stands just behind the run's last frame. Take moves
    // it into the AudioEncoder to carry on from there.
    EncoderState state;
    std::vector<PacketPtr> packets;
    PacketPtr leadPacket; // the frame just before the run, as this run's encoder made it
    std::string error;
    // Written by the worker without the lock. Other threads may read it, and the other results,
    // after they have seen done under the lock.
    bool ok = false;
    // Guarded by the pool's lock.
    bool done = false;
};

// The workers of an encoder with threads > 1.
struct RunPool {
    RunPool(const AudioEncoderConfig& runs, int frame) : config(runs), frameSize(frame) { }
    // Workers finish the run in hand and then leave. Runs still waiting are dropped without being
    // encoded. The joins come before the mutex and the queue are destroyed, because the workers
    // use both.
    ~RunPool()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            // Set under the lock: otherwise a worker that had just tested the flag could go to
            // sleep after the notification and the join would never end.
            stopping = true;
        }
        work.notify_all();
        for (auto& worker : workers) worker.join();
    }

    void Submit(std::shared_ptr<Run> run)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            waiting.push_back(run);
            // Threads are started as runs arrive and not beforehand: with threads set to 4, a
            // sound of two runs starts two.
            if (workers.size() < static_cast<std::size_t>(config.threads))
                workers.emplace_back([this] { Work(); });
        }
        work.notify_one();
    }

    // Blocks until this run is done, so the run must have been submitted or the wait does not end.
    // All runs share the one condition, which is why the predicate looks at this run's own flag.
    void Wait(const Run& run)
    {
        std::unique_lock<std::mutex> guard(lock);
        finished.wait(guard, [&] { return run.done; });
    }

    // Asks without waiting for the encoding. Taking the lock also makes the worker's results
    // visible to the caller once the answer is true.
    bool Done(const Run& run)
    {
        std::lock_guard<std::mutex> guard(lock);
        return run.done;
    }

    const AudioEncoderConfig config;
    const int frameSize;

private:
    void Work()
    {
        for (;;) {
            // A share in the run keeps it alive while it is encoded, even if the AudioEncoder is
            // destroyed and its queue of runs goes before the pool.
            std::shared_ptr<Run> run;
            {
                std::unique_lock<std::mutex> guard(lock);
                work.wait(guard, [&] { return stopping || !waiting.empty(); });
                // Tested before the queue, so that stopping wins over runs still waiting.
                if (stopping) return;
                run = std::move(waiting.front());
                waiting.pop_front();
            }
            // Done without the lock, so that the workers really encode side by side.
            Encode(*run);
            {
                std::lock_guard<std::mutex> guard(lock);
                run->done = true;
            }
            // Wakes every waiter, since the one woken by a single notification might be waiting
            // for another run.
            finished.notify_all();
        }
    }

    // Encodes one run on a fresh encoder, warming it up with the two frames before the run. Only
    // the second warm-up packet is kept, for Take to compare; the first was made with no history
    // at all. An early return leaves ok false with the reason in error.
    void Encode(Run& run)
    {
        const int channels = config.channels;
        const std::size_t frameValues = static_cast<std::size_t>(frameSize) * channels;
        if (!OpenAudioEncoder(config, run.state, &run.error)) return;
        // The lead counts values over all channels, so dividing gives samples. Two stereo frames
        // of 1536 are 6144 values or 3072 samples, and a run at 98304 starts its lead at 95232.
        // After the lead, pts is back at the run's own start.
        std::int64_t pts = run.pts - static_cast<std::int64_t>(run.lead.size() / channels);
        std::vector<PacketPtr> lead;
        if (!EncodeFrames(run.state, run.lead.data(), run.lead.size() / frameValues, frameSize, channels, pts, lead,
                          &run.error))
            return;
        // An encoder that holds frames back cannot be checked this way: the
        // run is then encoded again after the one before it.
        if (!run.lead.empty() && lead.size() == run.lead.size() / frameValues) run.leadPacket = std::move(lead.back());
        run.ok = EncodeFrames(run.state, run.frames.data(), run.frames.size() / frameValues, frameSize, channels, pts,
                              run.packets, &run.error);
    }

    // Guards the queue, the stopping flag, the start of new workers and each run's done flag.
    std::mutex lock;
    // The first wakes workers when there is something to do, the second wakes the caller when a
    // run is finished.
    std::condition_variable work, finished;
    std::deque<std::shared_ptr<Run>> waiting;
    std::vector<std::thread> workers;
    bool stopping = false;
};

} // namespace

// Has two ways of working. Without a pool, state encodes frames on the caller's thread. With one,
// pending is cut into runs, and state follows the runs as they are taken back.
struct AudioEncoder::Impl {
    EncoderState state; // the one encoder; with runs, that of the last run taken
    std::vector<std::int16_t> pending; // interleaved, less than one frame (with runs: less than one run)
    int channels = 0;
    int frameSize = 0;
    // In samples per channel. With runs it moves on when a run is submitted, so it is ahead of the
    // packets already returned.
    std::int64_t nextPts = 0;
    bool flushed = false;

    // With runs.
    std::unique_ptr<RunPool> pool;
    std::deque<std::shared_ptr<Run>> runs; // handed to the workers, in order
    std::vector<std::int16_t> tail;        // the last two frames handed on: the next run's lead
    std::vector<std::uint8_t> lastFrame;   // the last packet taken, for the next run's check
    bool started = false;                  // a run has been taken
    // The frames of runs taken, for runs to come: a run is a megabyte and
    // more, and fresh memory for each (and a copy into it) showed beside
    // the encoding itself.
    std::vector<std::vector<std::int16_t>> spare;

    // Values in one frame over all channels: 1536 samples in stereo make 3072.
    std::size_t FrameValues() const { return static_cast<std::size_t>(frameSize) * channels; }
    void SubmitRun(std::size_t frames);
    bool Take(Run& run, std::vector<PacketPtr>& out, std::string* error);
    bool TakeFinished(bool all, std::vector<PacketPtr>& out, std::string* error);
};

// Hands the first `frames` whole frames of what is pending to a worker, with
// the two frames before them.
void AudioEncoder::Impl::SubmitRun(std::size_t frames)
{
    // The pending samples must hold at least this many values, and frames must be at least 2
    // because the tail is cut from the run. Create ensures the second by raising the run length to
    // 3 or more.
    const std::size_t values = frames * FrameValues();
    auto run = std::make_shared<Run>();
    run->pts = nextPts;
    // Empty for the first run, which therefore starts with a fresh encoder exactly as a single
    // encoder would.
    run->lead = std::move(tail);
    // The run takes what is pending as it lies; only the few values past it
    // move, into a buffer a run before left.
    std::vector<std::int16_t> rest;
    if (!spare.empty()) {
        rest = std::move(spare.back());
        spare.pop_back();
    }
    // The rest is copied out before the resize cuts it off. With 200000 values pending and a run
    // of 64 stereo frames of 1536, the run keeps 196608 and 3392 move on.
    rest.assign(pending.begin() + static_cast<std::ptrdiff_t>(values), pending.end());
    pending.resize(values);
    run->frames = std::move(pending);
    pending = std::move(rest);
    tail.assign(run->frames.end() - 2 * FrameValues(), run->frames.end());
    nextPts += static_cast<std::int64_t>(frames) * frameSize;
    // This queue keeps the order of the sound, while the workers may finish in any order.
    runs.push_back(run);
    pool->Submit(std::move(run));
}

// Takes a finished run's packets, the earliest run not yet taken.
bool AudioEncoder::Impl::Take(Run& run, std::vector<PacketPtr>& out, std::string* error)
{
    // Does not wait: the caller must have seen that the run is done before it calls this.
    if (!run.ok) return Fail(error, run.error);
    // The last frame before this run was encoded twice, by the previous run's encoder and by this
    // one as its lead. Equal bytes are taken to mean that both encoders are in the same state. The
    // first run has nothing before it and is accepted as it is.
    if (started && !SameBytes(run.leadPacket.get(), lastFrame)) {
        // This run's encoder did not reach the state one encoder would have;
        // the previous run's encoder is in it.
        run.packets.clear();
        // A copy, because EncodeFrames moves its clock on and nextPts already counts this run.
        std::int64_t pts = run.pts;
        if (!EncodeFrames(state, run.frames.data(), run.frames.size() / FrameValues(), frameSize, channels, pts,
                          run.packets, error))
            return false;
    } else {
        // The encoder moves on to the end of this run, ready to redo the next run or to finish the
        // sound in Flush.
        state = std::move(run.state);
    }
    started = true;
    // Copied before the loop below moves the packets away.
    if (!run.packets.empty()) lastFrame.assign(run.packets.back()->data, run.packets.back()->data + run.packets.back()->size);
    for (auto& packet : run.packets) out.push_back(std::move(packet));
    // The worker is done with the run (it said so under the pool's lock).
    if (spare.size() < 2) spare.push_back(std::move(run.frames));
    return true;
}

// Takes runs from the front while they are done. With all set it waits for each one; otherwise it
// waits only while too many are queued.
bool AudioEncoder::Impl::TakeFinished(bool all, std::vector<PacketPtr>& out, std::string* error)
{
    // Runs keep being made while the workers are behind: at most two per
    // worker wait, which bounds the memory held.
    const std::size_t most = 2 * static_cast<std::size_t>(pool->config.threads);
    // Only the front run is looked at, so a later one that finished early stays queued and the
    // packets come out in order.
    while (!runs.empty()) {
        if (all || runs.size() > most)
            pool->Wait(*runs.front());
        else if (!pool->Done(*runs.front()))
            break;
        if (!Take(*runs.front(), out, error)) return false;
        runs.pop_front();
    }
    return true;
}

AudioEncoder::AudioEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{ }
AudioEncoder::~AudioEncoder() = default;

// The single encoder is opened even when runs are used: it supplies the frame size and encodes a
// sound too short to fill one run.
std::unique_ptr<AudioEncoder> AudioEncoder::Create(const AudioEncoderConfig& config, std::string* error)
{
    auto impl = std::make_unique<Impl>();
    if (!OpenAudioEncoder(config, impl->state, error)) return nullptr;
    AVCodecContext* c = impl->state.ctx.get();
    impl->channels = config.channels;
    // PCM encoders take frames of any length and report 0, so 1024 is used for them. AC-3 reports
    // 1536.
    impl->frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    // 44.1 kHz AC-3 pads some frames by what came before, which a run's
    // encoder cannot know.
    if (config.threads > 1 && config.codec == AudioCodec::Ac3 && config.sampleRate != 44100 &&
        !(c->codec->capabilities & AV_CODEC_CAP_DELAY)) {
        // A copy, so that the run length can be raised to at least 3: a configured 0 or 1 becomes
        // 3, which leaves room for the two frames of the tail.
        AudioEncoderConfig runs = config;
        runs.runFrames = std::max(3, config.runFrames);
        impl->pool = std::make_unique<RunPool>(runs, impl->frameSize);
    }
    return std::unique_ptr<AudioEncoder>(new AudioEncoder(std::move(impl)));
}

// Takes blocks of any length and keeps what does not fill a frame or a run. A call can succeed and
// return no packets, above all with runs, so the end of the sound appears only after Flush.
bool AudioEncoder::Encode(const std::int16_t* interleaved, std::size_t samplesPerChannel, std::vector<PacketPtr>& out,
                          std::string* error)
{
    Impl& m = *impl_;
    if (m.flushed) return Fail(error, "the encoder has been flushed");
    if (!interleaved && samplesPerChannel) return Fail(error, "no samples");
    const std::size_t channels = static_cast<std::size_t>(m.channels);
    const std::size_t frameValues = m.FrameValues();
    const std::size_t total = samplesPerChannel * channels;
    if (m.pool) {
        const std::size_t runFrames = static_cast<std::size_t>(m.pool->config.runFrames);
        // What is pending grows to a run and a block before it goes. Made
        // that size at once, rather than doubled on the way, it is not moved
        // again and again into fresh memory (every move a copy of what came
        // before into pages never touched: the caller's thread spent more
        // time on that than on handing the sound to the workers).
        if (m.pending.capacity() < m.pending.size() + total)
            m.pending.reserve(std::max(m.pending.size() + total, runFrames * frameValues + total));
        // A large block may complete several runs, and the loop hands on each of them.
        m.pending.insert(m.pending.end(), interleaved, interleaved + total);
        while (m.pending.size() >= runFrames * frameValues) m.SubmitRun(runFrames);
        return m.TakeFinished(false, out, error);
    }
    std::size_t offset = 0;
    // Top up what is pending to a whole frame first.
    if (!m.pending.empty()) {
        // With 3072 values to a frame, 1000 pending and 5000 coming in, 2072 are taken. The 2928
        // left do not fill another frame and become the new pending.
        std::size_t take = std::min(frameValues - m.pending.size(), total);
        m.pending.insert(m.pending.end(), interleaved, interleaved + take);
        offset = take;
        // Still short of a frame means the whole block went into pending.
        if (m.pending.size() < frameValues) return true;
        if (!EncodeAudioFrame(m.state.ctx.get(), m.state.swr.get(), m.pending.data(), m.frameSize, m.nextPts, out,
                              error))
            return false;
        m.nextPts += m.frameSize;
        m.pending.clear();
    }
    // Whole frames are encoded straight from the caller's memory, without passing through pending.
    const std::size_t whole = (total - offset) / frameValues;
    if (!EncodeFrames(m.state, interleaved + offset, whole, m.frameSize, m.channels, m.nextPts, out, error))
        return false;
    offset += whole * frameValues;
    // Pending is empty at this point, either from the start or because the topped-up frame was
    // encoded, so assign overwrites nothing.
    if (offset < total) m.pending.assign(interleaved + offset, interleaved + total);
    return true;
}

// Encodes what is left and drains the encoder; Encode refuses samples from then on. The flag is
// set before the work, so a second call returns true and adds nothing, even if the first one
// failed.
bool AudioEncoder::Flush(std::vector<PacketPtr>& out, std::string* error)
{
    Impl& m = *impl_;
    if (m.flushed) return true;
    m.flushed = true;
    if (m.pool) {
        // The runs in order, then what is left on the last run's encoder.
        if (!m.TakeFinished(true, out, error)) return false;
        // No run is left, so the workers are idle and the joins are quick. From here state is the
        // last run's encoder, or the one from Create if no run was made.
        m.pool.reset();
        // Less than a run is pending, but that may still be many whole frames.
        const std::size_t whole = m.pending.size() / m.FrameValues();
        if (!EncodeFrames(m.state, m.pending.data(), whole, m.frameSize, m.channels, m.nextPts, out, error))
            return false;
        // Leaves less than one frame, which the code below handles the same way with and without
        // runs.
        m.pending.erase(m.pending.begin(), m.pending.begin() + whole * m.FrameValues());
    }
    if (!m.pending.empty()) {
        const bool variable = m.state.ctx->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
        const int count = static_cast<int>(m.pending.size() / m.channels);
        // An encoder with a fixed frame length gets the last frame filled up with silence: 500
        // stereo samples, 1000 values, grow to 3072 for AC-3. One that takes variable lengths gets
        // just the 500 samples.
        if (!variable) m.pending.resize(static_cast<std::size_t>(m.frameSize) * m.channels, 0);
        if (!EncodeAudioFrame(m.state.ctx.get(), m.state.swr.get(), m.pending.data(),
                              variable ? count : m.frameSize, m.nextPts, out, error))
            return false;
        m.pending.clear();
    }
    return SendFrame(m.state.ctx.get(), nullptr, out, error);
}

// With runs, Take replaces the encoder, and the old context is freed. Ask again after Encode or
// Flush instead of keeping the pointer.
AVCodecContext* AudioEncoder::Context() const
{
    return impl_->state.ctx.get();
}

// ---------------------------------------------------------------- audio decoder

struct AudioDecoder::Impl {
    CodecContextPtr ctx;
    SwrPtr swr;
    // These four swr fields record what the converter was built for, so that Decode can tell when
    // a frame no longer fits it.
    int swrRate = 0;
    int swrChannels = 0;
    int swrOutChannels = 0;
    int swrFormat = -1;
    // Rate and channel count of the latest output, 0 until a frame has been decoded.
    int rate = 0;
    int channels = 0;
    // 0 means as many channels as each frame has.
    int fixedChannels = 0;
};

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{ }
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::Create(const AVCodecParameters* parameters, std::string* error)
{
    if (!parameters || parameters->codec_type != AVMEDIA_TYPE_AUDIO) {
        Fail(error, "not an audio stream");
        return nullptr;
    }
    // MPEG audio decodes in floating point, as a desktop decoder does, and is
    // rounded once on the way to 16 bits.
    const AVCodec* codec = nullptr;
    if (parameters->codec_id == AV_CODEC_ID_MP2)
        codec = avcodec_find_decoder_by_name("mp2float");
    else if (parameters->codec_id == AV_CODEC_ID_MP3)
        codec = avcodec_find_decoder_by_name("mp3float");
    // Also the way out when the FFmpeg in use was built without the floating-point decoder.
    if (!codec) codec = avcodec_find_decoder(parameters->codec_id);
    auto ctx = OpenDecoder(codec, parameters, error);
    if (!ctx) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->ctx = std::move(ctx);
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(impl)));
}

// Appends interleaved 16-bit samples at the stream's own rate. A null packet drains the decoder.
bool AudioDecoder::Decode(const AVPacket* packet, std::vector<std::int16_t>& out, std::string* error)
{
    Impl& m = *impl_;
    return SendPacket(m.ctx.get(), packet, error, [&](FramePtr frame) {
        const int frameChannels = frame->ch_layout.nb_channels;
        // Returning false from here makes the whole call fail with the conversion error text.
        if (frameChannels <= 0 || frameChannels > 64 || frame->sample_rate <= 0 || frame->nb_samples < 0) return false;
        const int channels = m.fixedChannels > 0 ? m.fixedChannels : frameChannels;
        // A stream may change its rate, channels or sample format on the way, and the caller may
        // change the output channels. Any of these rebuilds the converter before the frame is
        // converted.
        if (!m.swr || m.swrRate != frame->sample_rate || m.swrChannels != frameChannels ||
            m.swrOutChannels != channels || m.swrFormat != frame->format) {
            SwrContext* raw = nullptr;
            AVChannelLayout in{}, layout{};
            // The frame's own layout when it names its channels, so that a
            // mix to another count puts each where it belongs.
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && channels != frameChannels)
                av_channel_layout_copy(&in, &frame->ch_layout);
            else
                av_channel_layout_default(&in, frameChannels);
            av_channel_layout_default(&layout, channels);
            int r = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &in,
                                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            av_channel_layout_uninit(&layout);
            m.swr.reset(raw);
            if (r < 0 || !raw || swr_init(raw) < 0) {
                // Without this a converter that failed to start would be kept. Once it is dropped,
                // the next frame tries to build one again.
                m.swr.reset();
                return false;
            }
            // Recorded after success only, so the fields describe a working converter.
            m.swrRate = frame->sample_rate;
            m.swrChannels = frameChannels;
            m.swrOutChannels = channels;
            m.swrFormat = frame->format;
        }
        m.rate = frame->sample_rate;
        m.channels = channels;
        const std::size_t start = out.size();
        // The rate stays the same, so the output has as many samples per channel as the frame.
        out.resize(start + static_cast<std::size_t>(frame->nb_samples) * channels);
        std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out.data() + start);
        // extended_data also reaches planar channels beyond the eight pointers that data can hold.
        int made = swr_convert(m.swr.get(), &dst, frame->nb_samples,
                               const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (made < 0) {
            out.resize(start);
            return false;
        }
        out.resize(start + static_cast<std::size_t>(made) * channels);
        return true;
    });
}

// A count outside 1 to 64 goes back to the stream's own channels. The change takes effect with the
// next decoded frame, where Decode compares it with the converter's count.
void AudioDecoder::SetOutputChannels(int channels)
{
    impl_->fixedChannels = channels > 0 && channels <= 64 ? channels : 0;
}

// Comes from decoded frames and not from the container, so it is 0 before the first one.
int AudioDecoder::SampleRate() const
{
    return impl_->rate;
}
int AudioDecoder::Channels() const
{
    return impl_->channels;
}
AVCodecContext* AudioDecoder::Context() const
{
    return impl_->ctx.get();
}

// ---------------------------------------------------------------- scaler

struct Scaler::Impl {
    SwsContext* sws = nullptr;
    int srcWidth = 0, srcHeight = 0, srcFormat = 0;
    int dstWidth = 0, dstHeight = 0, dstFormat = 0;
    // sws_freeContext accepts null, so an Impl whose context could not be made is destroyed
    // cleanly too.
    ~Impl() { sws_freeContext(sws); }
};

Scaler::Scaler(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{ }
Scaler::~Scaler() = default;

std::unique_ptr<Scaler> Scaler::Create(int srcWidth, int srcHeight, int srcFormat, int dstWidth, int dstHeight,
                                       int dstFormat, std::string* error)
{
    // The descriptor lookup gives null for a number that names no pixel format, which stops such
    // values before sws_getContext sees them.
    if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0 ||
        !av_pix_fmt_desc_get(static_cast<AVPixelFormat>(srcFormat)) ||
        !av_pix_fmt_desc_get(static_cast<AVPixelFormat>(dstFormat))) {
        Fail(error, "bad picture format");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // Accurate rounding and full chroma interpolation: the pictures end up on
    // a disc and are compared by eye against their sources.
    impl->sws = sws_getContext(srcWidth, srcHeight, static_cast<AVPixelFormat>(srcFormat), dstWidth, dstHeight,
                               static_cast<AVPixelFormat>(dstFormat),
                               SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!impl->sws) {
        Fail(error, "the conversion is not supported");
        return nullptr;
    }
    impl->srcWidth = srcWidth;
    impl->srcHeight = srcHeight;
    impl->srcFormat = srcFormat;
    impl->dstWidth = dstWidth;
    impl->dstHeight = dstHeight;
    impl->dstFormat = dstFormat;
    return std::unique_ptr<Scaler>(new Scaler(std::move(impl)));
}

// Scales the whole picture in one slice from row 0. Nothing is checked here: pointers and strides
// must fit the sizes and formats given to Create, and the arrays need four entries because
// sws_scale reads that many.
bool Scaler::Scale(const std::uint8_t* const src[], const int srcStride[], std::uint8_t* const dst[],
                   const int dstStride[])
{
    return sws_scale(impl_->sws, src, srcStride, 0, impl_->srcHeight, dst, dstStride) > 0;
}

// The context works with the sizes from Create and not with those of the frames, so a frame of
// another size would be read or written past its end. This comparison keeps that out.
bool Scaler::Scale(const AVFrame* src, AVFrame* dst)
{
    if (!src || !dst || src->width != impl_->srcWidth || src->height != impl_->srcHeight ||
        src->format != impl_->srcFormat || dst->width != impl_->dstWidth || dst->height != impl_->dstHeight ||
        dst->format != impl_->dstFormat)
        return false;
    return Scale(src->data, src->linesize, dst->data, dst->linesize);
}

// DIB rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits: (120 + 31) /
// 32 is 4, so the row takes 16 bytes, 15 of them pixels.
int DibStride(int width, int bitsPerPixel)
{
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

namespace {

// Gives 0 for an unknown or planar format, which FromDib and ToDib take as a refusal: a DIB keeps
// its pixels in a single plane.
int PackedBitsPerPixel(int format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    if (!d || (d->flags & AV_PIX_FMT_FLAG_PLANAR) || d->nb_components == 0) return 0;
    return av_get_bits_per_pixel(d);
}

} // namespace

// Reads a DIB of the scaler's source size and format into a frame. The bits must hold srcHeight
// rows of DibStride bytes, which cannot be checked here.
bool Scaler::FromDib(const std::uint8_t* bits, bool bottomUp, AVFrame* dst)
{
    const int bpp = PackedBitsPerPixel(impl_->srcFormat);
    if (!bits || !dst || bpp == 0 || dst->width != impl_->dstWidth || dst->height != impl_->dstHeight ||
        dst->format != impl_->dstFormat)
        return false;
    int stride = DibStride(impl_->srcWidth, bpp);
    const std::uint8_t* first = bits;
    if (bottomUp) {
        // A bottom-up DIB has its lowest row first in memory. Starting at the last row and
        // stepping backwards gives the top row first, without a copy: 480 rows of 2160 bytes start
        // at byte 1034640 with a stride of -2160.
        first = bits + static_cast<std::ptrdiff_t>(impl_->srcHeight - 1) * stride;
        stride = -stride;
    }
    const std::uint8_t* src[4] = {first, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    return Scale(src, strides, dst->data, dst->linesize);
}

// The reverse of FromDib, where the DIB has the scaler's destination size and format. The caller
// supplies room for dstHeight rows of DibStride bytes.
bool Scaler::ToDib(const AVFrame* src, std::uint8_t* bits, bool bottomUp)
{
    const int bpp = PackedBitsPerPixel(impl_->dstFormat);
    if (!bits || !src || bpp == 0 || src->width != impl_->srcWidth || src->height != impl_->srcHeight ||
        src->format != impl_->srcFormat)
        return false;
    int stride = DibStride(impl_->dstWidth, bpp);
    std::uint8_t* first = bits;
    if (bottomUp) {
        // Writing starts at the last row in memory and goes backwards, so that the picture's top
        // row ends up there.
        first = bits + static_cast<std::ptrdiff_t>(impl_->dstHeight - 1) * stride;
        stride = -stride;
    }
    std::uint8_t* dst[4] = {first, nullptr, nullptr, nullptr};
    const int strides[4] = {stride, 0, 0, 0};
    return Scale(src->data, src->linesize, dst, strides);
}

} // namespace Discaro::Media
