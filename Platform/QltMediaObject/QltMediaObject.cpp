// The media objects: what a video file is, probed once at creation through
// libavformat (streams, rates, lengths from headers and time stamps) and our
// own header readers (sequence header, DV recording date, program end), and
// the pictures of single frames through the media graph's decoders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Gdi/Gdi.h"
#include "IQltMediaObject.h"
#include "MediaGraph/AvioBridge.h"
#include "MediaGraph/CodecBackEnds.h"
#include "QltHeaders.h"
#include "QltMediaInternal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

IQltVideoStream::~IQltVideoStream() = default;
IQltMpegVideoStream::~IQltMpegVideoStream() = default;
IQltMediaObject::~IQltMediaObject() = default;
IQltMpegMediaObject::~IQltMpegMediaObject() = default;
IQltRawDvMediaObject::~IQltRawDvMediaObject() = default;

namespace {

using namespace Discaro::Media;

constexpr std::size_t HEAD_BYTES = 64 * 1024;
// How much of a program stream's end is walked to see whether it was cut off.
constexpr std::int64_t TAIL_BYTES = 256 * 1024;
// How far into an MPEG stream the sequence header and the first sound are looked for.
constexpr int PROBE_PACKETS = 256;

// Containers of kind 4; the others are named by what the first bytes say.
constexpr const char* OTHER_FORMATS = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,flv,asf,ogg,mpegvideo,m4v,h264,hevc";

struct Rational {
    std::uint32_t num = 0;
    std::uint32_t den = 0;
};

// Exact frame rates of the MPEG video frame_rate_code.
Rational mpegFrameRate(int code)
{
    static const Rational table[] = {{0, 0},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                     {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
    return code > 0 && code < 9 ? table[code] : Rational{};
}

std::uint32_t systemOfRate(Rational rate)
{
    if (rate.den == 1001 && (rate.num == 24000 || rate.num == 30000 || rate.num == 60000)) return QLT_SYSTEM_NTSC;
    if (rate.den == 1 && (rate.num == 25 || rate.num == 50)) return QLT_SYSTEM_PAL;
    return QLT_SYSTEM_OTHER;
}

// The display aspect as (width term, height term): 4:3 or 16:9 within a
// tenth, else the reduced ratio itself.
void classifyAspect(std::int64_t width, std::int64_t height, AVRational sar, std::uint32_t& widthTerm,
                    std::uint32_t& heightTerm)
{
    widthTerm = heightTerm = 0;
    if (width <= 0 || height <= 0) return;
    if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
    std::int64_t w = width * sar.num;
    std::int64_t h = height * sar.den;
    const double dar = static_cast<double>(w) / static_cast<double>(h);
    if (std::fabs(dar - 4.0 / 3.0) <= 0.1 * 4.0 / 3.0) {
        widthTerm = 4;
        heightTerm = 3;
        return;
    }
    if (std::fabs(dar - 16.0 / 9.0) <= 0.1 * 16.0 / 9.0) {
        widthTerm = 16;
        heightTerm = 9;
        return;
    }
    const std::int64_t g = std::gcd(w, h);
    w /= g;
    h /= g;
    while (w > 0xFFFF || h > 0xFFFF) {
        w /= 2;
        h /= 2;
    }
    widthTerm = static_cast<std::uint32_t>(w);
    heightTerm = static_cast<std::uint32_t>(h);
}

std::uint32_t clamp32(std::int64_t value)
{
    if (value <= 0) return 0;
    return value > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

std::uint32_t audioTypeOf(int codec)
{
    switch (codec) {
    case AV_CODEC_ID_NONE: return QLT_AUDIO_NONE;
    case AV_CODEC_ID_AC3: return QLT_AUDIO_AC3;
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3: return QLT_AUDIO_MPEG;
    case AV_CODEC_ID_PCM_DVD: return QLT_AUDIO_LPCM;
    default: return QLT_AUDIO_OTHER;
    }
}

// Everything the queries answer, measured once.
struct Facts {
    std::string path;
    std::int64_t fileSize = 0;
    std::uint32_t kind = 0;
    std::uint32_t bitRate = 0;
    std::uint32_t audioFlag = 0;
    std::uint32_t aspectWidth = 0, aspectHeight = 0;
    Rational rate; // frames per second: time scale / frame length
    std::uint32_t frameCount = 0;
    std::uint32_t system = QLT_SYSTEM_OTHER;
    std::uint32_t width = 0, height = 0;
    std::uint32_t regulation = 0;
    std::uint32_t audioRate = 0, audioBitRate = 0;
    std::uint32_t videoBitRate = 0;
    std::uint32_t rateMode = 0;
    std::uint32_t mpegType = 0;
    std::uint32_t audioType = QLT_AUDIO_NONE;
    bool dvdVideo = true;
    bool hasDate = false;
    std::tm date{};
    int videoIndex = -1;
    const char* formats = nullptr;

    std::uint32_t DurationMs() const
    {
        if (rate.num == 0) return 0;
        return clamp32(static_cast<std::int64_t>(frameCount) * rate.den * 1000 / rate.num);
    }
};

class VideoStream : public IQltVideoStream {
public:
    explicit VideoStream(const Facts& facts) : m_facts(facts) { }
    ~VideoStream() override = default;
    std::uint32_t GetDuration() override { return m_facts.DurationMs(); }
    std::uint32_t GetBitRate() override { return m_facts.videoBitRate; }

protected:
    const Facts& m_facts;
};

class MpegVideoStream final : public VideoStream, public IQltMpegVideoStream {
public:
    using VideoStream::VideoStream;
    std::uint32_t GetRateMode() override { return m_facts.rateMode; }
};

// The decoder state of the frame pictures, opened on first use.
struct PictureSession {
    std::unique_ptr<FileByteSource> source;
    std::unique_ptr<Demuxer> demuxer;
    std::unique_ptr<VideoDecoder> decoder;
    std::unique_ptr<Scaler> scaler;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    // Where the decoding stands: the last picture taken and its time, the
    // pictures the decoder gave after it, and the time of the last frame
    // asked (none after a failure: the next one seeks).
    FramePtr last;
    std::int64_t lastTime = AV_NOPTS_VALUE;
    std::deque<FramePtr> ahead;
    bool ended = false;
    std::int64_t askedTime = AV_NOPTS_VALUE;
};

class MediaObject : public IQltMediaObject {
public:
    explicit MediaObject(Facts facts) : m_facts(std::move(facts))
    {
        if (m_facts.kind == QLT_KIND_MPEG)
            m_stream = std::make_unique<MpegVideoStream>(m_facts);
        else
            m_stream = std::make_unique<VideoStream>(m_facts);
    }

    std::uint32_t AddRef() override { return m_references.fetch_add(1) + 1; }
    std::uint32_t Release() override
    {
        const std::uint32_t left = m_references.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    std::uint32_t GetMediaKind() override { return m_facts.kind; }
    std::uint32_t GetBitRate() override { return m_facts.bitRate; }
    std::uint32_t GetAudioFlag() override { return m_facts.audioFlag; }
    IQltVideoStream* GetVideoStream(std::uint32_t index) override { return index == 0 ? m_stream.get() : nullptr; }
    std::uint32_t GetAspectNum() override { return m_facts.aspectHeight; }
    std::uint32_t GetAspectDen() override { return m_facts.aspectWidth; }
    std::uint32_t GetTimeScale() override { return m_facts.rate.num; }
    std::uint32_t GetFrameLength() override { return m_facts.rate.den; }
    std::uint32_t GetFrameCount() override { return m_facts.frameCount; }
    std::uint32_t GetVideoSystem() override { return m_facts.system; }
    std::uint32_t GetWidth() override { return m_facts.width; }
    std::uint32_t GetHeight() override { return m_facts.height; }
    std::uint32_t GetRegulationFlag() override { return m_facts.regulation; }
    std::uint32_t GetFramePicture(std::uint32_t frame, BITMAPINFOHEADER* header, std::uint8_t* bits,
                                  std::uint32_t* size, std::uint32_t* reserved) override;
    std::uint32_t GetAudioSamplingRate() override { return m_facts.audioRate; }
    std::uint32_t GetAudioBitRate() override { return m_facts.audioBitRate; }
    const Facts& GetFacts() const { return m_facts; }

protected:
    ~MediaObject() override = default;
    Facts m_facts;

private:
    std::uint32_t openSession();
    std::uint32_t decodeFrame(std::uint32_t frame, FramePtr& picture);
    enum class Run { Reached, TooLate, Ended };
    Run decodeTo(std::int64_t target, std::int64_t frameTicks, bool mayStartTooLate, AVPacket* packet);

    std::atomic<std::uint32_t> m_references{1};
    std::unique_ptr<VideoStream> m_stream;
    std::mutex m_sessionLock;
    std::unique_ptr<PictureSession> m_session;
};

class MpegMediaObject final : public MediaObject, public IQltMpegMediaObject {
public:
    using MediaObject::MediaObject;
    std::uint32_t GetStreamType() override { return m_facts.mpegType; }
    std::uint32_t GetAudioType() override { return m_facts.audioType; }
    std::uint32_t GetMpegAspectNum() override { return m_facts.aspectHeight; }
    std::uint32_t GetMpegAspectDen() override { return m_facts.aspectWidth; }
    bool GetRecordingDate(std::tm* date) override
    {
        if (!date || !m_facts.hasDate) return false;
        *date = m_facts.date;
        return true;
    }
    bool IsDvdVideo() override { return m_facts.dvdVideo; }
};

class RawDvMediaObject final : public MediaObject, public IQltRawDvMediaObject {
public:
    using MediaObject::MediaObject;
    bool GetRecordingDate(std::tm* date) override
    {
        if (!date || !m_facts.hasDate) return false;
        *date = m_facts.date;
        return true;
    }
};

std::uint32_t MediaObject::openSession()
{
    if (m_session) return QLT_OK;
    auto session = std::make_unique<PictureSession>();
    session->source = FileByteSource::Open(m_facts.path);
    if (!session->source) return QLT_E_FILE_OPERATION;
    session->demuxer = Demuxer::Open(*session->source, m_facts.formats);
    if (!session->demuxer) return QLT_E_READ;
    const AVStream* stream = session->demuxer->Stream(m_facts.videoIndex);
    if (!stream) return QLT_E_NO_SUCH_STREAM;
    session->decoder = VideoDecoder::Create(stream->codecpar);
    if (!session->decoder) return QLT_E_DECODE;
    m_session = std::move(session);
    return QLT_OK;
}

// Takes the decoded pictures, those held back from the last call first, until
// one reaches the target time (in the session's `last`). TooLate: the first
// picture taken lies past the target (a seek landed after it).
MediaObject::Run MediaObject::decodeTo(std::int64_t target, std::int64_t frameTicks, bool mayStartTooLate,
                                       AVPacket* packet)
{
    PictureSession& s = *m_session;
    bool any = false;
    std::vector<FramePtr> decoded;
    for (;;) {
        while (!s.ahead.empty()) {
            FramePtr f = std::move(s.ahead.front());
            s.ahead.pop_front();
            // The last picture of a stream may come without a time: one frame after the one before.
            std::int64_t ts = f->best_effort_timestamp;
            if (ts == AV_NOPTS_VALUE && s.lastTime != AV_NOPTS_VALUE) ts = s.lastTime + frameTicks;
            // Compared in half frames: a frame is one tick long in some time bases.
            if (!any && mayStartTooLate && ts != AV_NOPTS_VALUE && 2 * (ts - target) > frameTicks) return Run::TooLate;
            any = true;
            s.last = std::move(f);
            s.lastTime = ts;
            if (ts != AV_NOPTS_VALUE && 2 * (ts - target) + frameTicks > 0) return Run::Reached;
        }
        if (s.ended) return Run::Ended;
        const int r = s.demuxer->ReadPacket(packet);
        if (r <= 0) {
            s.ended = true;
            s.decoder->Decode(nullptr, decoded);
        } else {
            if (packet->stream_index == m_facts.videoIndex) s.decoder->Decode(packet, decoded);
            av_packet_unref(packet);
        }
        for (FramePtr& f : decoded) s.ahead.push_back(std::move(f));
        decoded.clear();
    }
}

// Decodes from a little before the frame's time up to it: the demuxers seek
// to a time stamp, not to a key frame, so the run-up holds the key frame the
// wanted picture depends on. A frame at or a little after the last one asked
// (a menu's moving thumbnail asks its frames one after another) is decoded on
// from where the decoding stands, which is the same picture without the
// run-up decoded again for every frame.
std::uint32_t MediaObject::decodeFrame(std::uint32_t frame, FramePtr& picture)
{
    PictureSession& s = *m_session;
    AVFormatContext* format = s.demuxer->Context();
    const AVStream* stream = s.demuxer->Stream(m_facts.videoIndex);
    const AVRational base = stream->time_base;
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational frameLength{static_cast<int>(m_facts.rate.den), static_cast<int>(m_facts.rate.num)};
    const std::int64_t target = start + av_rescale_q(frame, frameLength, base);
    const std::int64_t frameTicks = av_rescale_q(1, frameLength, base);
    const std::int64_t longestGop = av_rescale_q(6, AVRational{1, 10}, base);
    AVCodecContext* codec = s.decoder->Context();
    PacketPtr packet = AllocPacket();
    if (!packet) return QLT_E_OUT_OF_MEMORY;
    const auto take = [&]() -> std::uint32_t {
        picture.reset(av_frame_clone(s.last.get()));
        if (!picture) return QLT_E_OUT_OF_MEMORY;
        s.askedTime = target;
        return QLT_OK;
    };

    if (s.last && s.askedTime != AV_NOPTS_VALUE && target >= s.askedTime && target - s.askedTime <= longestGop) {
        // Every picture before the last one lies before the last frame
        // asked, so the first that reaches this one is the last or after it.
        if (s.lastTime != AV_NOPTS_VALUE && 2 * (s.lastTime - target) + frameTicks > 0) return take();
        const Run run = decodeTo(target, frameTicks, false, packet.get());
        if (run == Run::Reached || run == Run::Ended) return take(); // Ended: past the last decodable picture
    }
    s.askedTime = AV_NOPTS_VALUE;

    // Pictures coded alone (DV, motion JPEG) need no run-up; others start
    // from the longest GOP a DVD allows before the frame (18 frames, 0.6 s)
    // and go further back when that holds no key frame.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(stream->codecpar->codec_id);
    const bool intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    std::int64_t runUp = frame == 0 ? -1 : intraOnly ? 0 : longestGop;
    for (int attempt = 0; attempt < 6; ++attempt) {
        const bool fromStart = runUp < 0 || target - runUp <= start;
        int sought = fromStart ? av_seek_frame(format, m_facts.videoIndex, start, AVSEEK_FLAG_BACKWARD)
                               : av_seek_frame(format, m_facts.videoIndex, target - runUp, AVSEEK_FLAG_BACKWARD);
        if (sought < 0 && fromStart) sought = avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE);
        if (sought < 0 && !fromStart) {
            runUp = -1; // decode from the start instead
            continue;
        }
        if (sought < 0) return QLT_E_READ;
        avcodec_flush_buffers(codec);
        s.last.reset();
        s.lastTime = AV_NOPTS_VALUE;
        s.ahead.clear();
        s.ended = false;
        const Run run = decodeTo(target, frameTicks, !fromStart, packet.get());
        if (run == Run::Reached) return take();
        if (run == Run::Ended) {
            if (!s.last) return QLT_E_DECODE;
            return take(); // the frame lies past the last decodable one
        }
        runUp = std::max<std::int64_t>(runUp * 4, frameTicks);
    }
    return QLT_E_FRAME_NOT_IN_MEDIA;
}

std::uint32_t MediaObject::GetFramePicture(std::uint32_t frame, BITMAPINFOHEADER* header, std::uint8_t* bits,
                                           std::uint32_t* size, std::uint32_t* reserved)
{
    if (!header || !bits || !size) return QLT_E_NULL_ARGUMENT;
    const int width = static_cast<int>(m_facts.width);
    const int height = static_cast<int>(m_facts.height);
    const std::uint64_t needed = static_cast<std::uint64_t>(DibStride(width, 24)) * static_cast<std::uint64_t>(height);
    if (needed == 0 || needed > 0xFFFFFFFFull) return QLT_E_NO_FILE_INFORMATION;
    if (*size < needed) {
        *size = static_cast<std::uint32_t>(needed);
        return QLT_E_BUFFER_TOO_SMALL;
    }
    if (m_facts.frameCount == 0 || m_facts.rate.num == 0) return QLT_E_FRAME_NOT_IN_MEDIA;
    if (frame >= m_facts.frameCount) frame = m_facts.frameCount - 1;

    std::lock_guard<std::mutex> hold(m_sessionLock);
    try {
        if (const std::uint32_t opened = openSession(); opened != QLT_OK) return opened;
        FramePtr picture;
        if (const std::uint32_t got = decodeFrame(frame, picture); got != QLT_OK) return got;
        PictureSession& s = *m_session;
        if (!s.scaler || s.scalerWidth != picture->width || s.scalerHeight != picture->height ||
            s.scalerFormat != picture->format) {
            s.scaler =
                Scaler::Create(picture->width, picture->height, picture->format, width, height, AV_PIX_FMT_BGR24);
            if (!s.scaler) return QLT_E_DECODE;
            s.scalerWidth = picture->width;
            s.scalerHeight = picture->height;
            s.scalerFormat = picture->format;
        }
        if (!s.scaler->ToDib(picture.get(), bits, true)) return QLT_E_DECODE;
    } catch (const std::bad_alloc&) {
        return QLT_E_OUT_OF_MEMORY;
    }
    *header = BITMAPINFOHEADER{};
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(needed);
    *size = static_cast<std::uint32_t>(needed);
    if (reserved) *reserved = frame;
    return QLT_OK;
}

// ---- Probing ---------------------------------------------------------------------------

bool readAt(int fd, std::int64_t position, std::uint8_t* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, position + static_cast<std::int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) { }
    ~Fd()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

const AVStream* firstStream(const Demuxer& demuxer, AVMediaType type)
{
    for (int i = 0; i < demuxer.StreamCount(); ++i) {
        const AVStream* s = demuxer.Stream(i);
        if (s->codecpar->codec_type == type && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) return s;
    }
    return nullptr;
}

// A packet's place in decoding order: its decoding time stamp, else its
// presentation time (equal for pictures that are not reordered). Coded
// pictures follow one another one frame length apart in this order, and the
// last packet of a stream often carries no presentation time at all.
std::int64_t decodeTime(const AVPacket& packet)
{
    return packet.dts != AV_NOPTS_VALUE ? packet.dts : packet.pts;
}

// The first video packet's sequence header and the first sound packet's
// channel arrangement; the demuxer hands out the packets that stream
// probing buffered, so these are the file's first ones.
void readMpegHeaders(Demuxer& demuxer, const AVStream* video, const AVStream* audio, Facts& facts,
                     Qlt::SequenceHeader& sequence, bool& haveSequence, std::int64_t& firstTime)
{
    firstTime = AV_NOPTS_VALUE;
    PacketPtr packet = AllocPacket();
    if (!packet) return;
    bool haveAudio = audio == nullptr;
    std::vector<std::uint8_t> videoBytes;
    for (int n = 0; n < PROBE_PACKETS && !(haveSequence && haveAudio && firstTime != AV_NOPTS_VALUE); ++n) {
        if (demuxer.ReadPacket(packet.get()) <= 0) break;
        if (packet->stream_index == video->index && firstTime == AV_NOPTS_VALUE) firstTime = decodeTime(*packet);
        if (packet->stream_index == video->index && !haveSequence && packet->data) {
            // A sequence header can straddle two packets.
            videoBytes.insert(videoBytes.end(), packet->data, packet->data + packet->size);
            haveSequence = Qlt::FindSequenceHeader(videoBytes.data(), videoBytes.size(), sequence);
            if (videoBytes.size() > 1024 * 1024) videoBytes.erase(videoBytes.begin(), videoBytes.end() - 256);
        } else if (audio && packet->stream_index == audio->index && !haveAudio && packet->data) {
            const int codec = audio->codecpar->codec_id;
            const std::size_t size = static_cast<std::size_t>(packet->size);
            if (codec == AV_CODEC_ID_AC3) facts.audioFlag = Qlt::IsDualMonoAc3(packet->data, size) ? 1 : 0;
            if (codec == AV_CODEC_ID_MP1 || codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3)
                facts.audioFlag = Qlt::IsDualMonoMpegAudio(packet->data, size) ? 1 : 0;
            haveAudio = true;
        }
        av_packet_unref(packet.get());
    }
}

// The latest decoding time of the video stream in the last part of the
// file: with the first, it gives an MPEG stream's frame count without
// reading what lies between.
std::int64_t lastVideoTime(Demuxer& demuxer, int videoIndex, std::int64_t fileSize)
{
    PacketPtr packet = AllocPacket();
    if (!packet) return AV_NOPTS_VALUE;
    for (std::int64_t tail = 256 * 1024;; tail *= 4) {
        const std::int64_t from = std::max<std::int64_t>(0, fileSize - tail);
        if (av_seek_frame(demuxer.Context(), -1, from, AVSEEK_FLAG_BYTE) < 0) return AV_NOPTS_VALUE;
        std::int64_t last = AV_NOPTS_VALUE;
        while (demuxer.ReadPacket(packet.get()) > 0) {
            const std::int64_t t = decodeTime(*packet);
            if (packet->stream_index == videoIndex && t != AV_NOPTS_VALUE && (last == AV_NOPTS_VALUE || t > last))
                last = t;
            av_packet_unref(packet.get());
        }
        if (last != AV_NOPTS_VALUE || from == 0 || tail > (std::int64_t{64} << 20)) return last;
    }
}

// A program stream whose packs give way to other bytes somewhere before its
// last span (random bytes after a valid start, a stretch overwritten) is
// damaged: libavformat would pass over the gap and the file would count as
// whole. Spans spread over the file are walked; the last one is left to
// the end's own rules (a cut end is repaired, not refused).
bool programStreamIsDamaged(int fd, std::int64_t fileSize)
{
    constexpr std::int64_t SPANS = 16;
    const auto span = static_cast<std::int64_t>(Qlt::PROGRAM_STREAM_SPAN);
    if (fileSize <= span) return false;
    std::vector<std::uint8_t> bytes(Qlt::PROGRAM_STREAM_SPAN);
    for (std::int64_t i = 0; i + 1 < SPANS; ++i) {
        const std::int64_t at = (fileSize - span) * i / (SPANS - 1);
        if (at + span >= fileSize) break;
        std::size_t got = 0;
        if (!readAt(fd, at, bytes.data(), bytes.size(), got) || got < bytes.size()) return true;
        if (!Qlt::ProgramStreamSpanIsIntact(bytes.data(), got)) return true;
    }
    return false;
}

std::uint32_t probe(const std::string& path, Facts& facts)
{
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return errno == ENOENT || errno == ENOTDIR ? QLT_E_FILE_NOT_FOUND : QLT_E_FILE_OPERATION;
    struct stat st { };
    if (::fstat(file.get(), &st) != 0) return QLT_E_FILE_OPERATION;
    if (!S_ISREG(st.st_mode)) return QLT_E_UNSUPPORTED_MEDIA;
    facts.path = path;
    facts.fileSize = st.st_size;
    std::vector<std::uint8_t> head(HEAD_BYTES);
    std::size_t headSize = 0;
    if (!readAt(file.get(), 0, head.data(), head.size(), headSize)) return QLT_E_READ;
    if (headSize == 0) return QLT_E_UNSUPPORTED_MEDIA;

    const Qlt::Sniffed sniffed = Qlt::SniffFile(head.data(), headSize);
    switch (sniffed) {
    case Qlt::Sniffed::AudioOnly: return QLT_E_UNSUPPORTED_MEDIA;
    case Qlt::Sniffed::ProgramStream:
        if (programStreamIsDamaged(file.get(), facts.fileSize)) return QLT_E_DECODE;
        facts.kind = QLT_KIND_MPEG;
        facts.formats = "mpeg";
        break;
    case Qlt::Sniffed::TransportStream:
        facts.kind = QLT_KIND_MPEG;
        facts.formats = "mpegts";
        break;
    case Qlt::Sniffed::RawDv:
        facts.kind = QLT_KIND_RAW_DV;
        facts.formats = "dv";
        break;
    case Qlt::Sniffed::Avi:
        facts.kind = QLT_KIND_AVI;
        facts.formats = "avi";
        break;
    case Qlt::Sniffed::ElementaryVideo:
    case Qlt::Sniffed::Unknown:
        facts.kind = QLT_KIND_OTHER;
        facts.formats = OTHER_FORMATS;
        break;
    }

    auto source = FileByteSource::Open(path);
    if (!source) return QLT_E_FILE_OPERATION;
    auto demuxer = Demuxer::Open(*source, facts.formats);
    if (!demuxer) return QLT_E_UNSUPPORTED_MEDIA;
    const AVStream* video = firstStream(*demuxer, AVMEDIA_TYPE_VIDEO);
    const AVStream* audio = firstStream(*demuxer, AVMEDIA_TYPE_AUDIO);
    if (!video) return QLT_E_UNSUPPORTED_MEDIA;
    const AVCodecParameters* vp = video->codecpar;
    const bool mpegVideo = vp->codec_id == AV_CODEC_ID_MPEG1VIDEO || vp->codec_id == AV_CODEC_ID_MPEG2VIDEO;
    // Only MPEG-1/2 video makes an MPEG media object; H.264 in a transport
    // stream and the like are other video.
    if (facts.kind == QLT_KIND_MPEG && !mpegVideo) {
        facts.kind = QLT_KIND_OTHER;
    }
    facts.videoIndex = video->index;
    facts.width = clamp32(vp->width);
    facts.height = clamp32(vp->height);

    Qlt::SequenceHeader sequence;
    bool haveSequence = false;
    std::int64_t firstTime = AV_NOPTS_VALUE;
    if (facts.kind == QLT_KIND_MPEG) readMpegHeaders(*demuxer, video, audio, facts, sequence, haveSequence, firstTime);

    // Frame rate: the sequence header's code, DV's line system, else the stream's.
    if (haveSequence) facts.rate = mpegFrameRate(sequence.frameRateCode);
    std::int64_t dvFrameBytes = 0;
    if (facts.kind == QLT_KIND_RAW_DV) {
        dvFrameBytes = static_cast<std::int64_t>(DvFrameBytes(head.data(), headSize));
        facts.rate =
            dvFrameBytes == static_cast<std::int64_t>(DV_FRAME_BYTES_625) ? Rational{25, 1} : Rational{30000, 1001};
    }
    if (facts.rate.num == 0) {
        AVRational r = video->avg_frame_rate;
        if (r.num <= 0 || r.den <= 0) r = video->r_frame_rate;
        if (r.num > 0 && r.den > 0) {
            av_reduce(&r.num, &r.den, r.num, r.den, INT32_MAX);
            facts.rate = Rational{static_cast<std::uint32_t>(r.num), static_cast<std::uint32_t>(r.den)};
        }
    }
    facts.system = systemOfRate(facts.rate);

    // Frame count: DV by whole frames, AVI by its index, the rest by time stamps.
    std::int64_t last = AV_NOPTS_VALUE;
    if (facts.kind == QLT_KIND_RAW_DV && dvFrameBytes > 0) {
        facts.frameCount = clamp32(facts.fileSize / dvFrameBytes);
    } else if (facts.kind == QLT_KIND_AVI && video->nb_frames > 0) {
        facts.frameCount = clamp32(video->nb_frames);
    } else if (facts.kind == QLT_KIND_MPEG && facts.rate.num != 0 && firstTime != AV_NOPTS_VALUE &&
               (last = lastVideoTime(*demuxer, video->index, facts.fileSize)) != AV_NOPTS_VALUE && last >= firstTime) {
        // First to last picture, both counted.
        const AVRational frameLength{static_cast<int>(facts.rate.den), static_cast<int>(facts.rate.num)};
        const std::int64_t span = av_rescale_q_rnd(last - firstTime, video->time_base, frameLength,
                                                   static_cast<AVRounding>(AV_ROUND_NEAR_INF));
        facts.frameCount = clamp32(span + 1);
    } else if (facts.rate.num != 0) {
        double seconds = 0;
        if (video->duration != AV_NOPTS_VALUE && video->duration > 0)
            seconds = static_cast<double>(video->duration) * av_q2d(video->time_base);
        else if (demuxer->Duration() > 0)
            seconds = static_cast<double>(demuxer->Duration()) / 1e7;
        facts.frameCount = clamp32(std::llround(seconds * facts.rate.num / facts.rate.den));
    }

    AVRational sar = vp->sample_aspect_ratio;
    if (sar.num <= 0) sar = video->sample_aspect_ratio;
    classifyAspect(vp->width, vp->height, sar, facts.aspectWidth, facts.aspectHeight);
    if (haveSequence && sequence.mpeg2) {
        facts.dvdVideo = (sequence.aspectCode == 2 || sequence.aspectCode == 3) &&
            (sequence.videoFormat < 0 || sequence.videoFormat == 1 || sequence.videoFormat == 2);
        // Square pixels: on a disc the frame shows at the DVD aspect nearest
        // its own, which its re-encoding writes.
        if (sequence.aspectCode == 1 && facts.aspectWidth != 4 && facts.aspectWidth != 16) {
            const bool wide = vp->height > 0 && static_cast<double>(vp->width) / vp->height > 1.55;
            facts.aspectWidth = wide ? 16 : 4;
            facts.aspectHeight = wide ? 9 : 3;
        }
    }

    const std::uint32_t ms = facts.DurationMs();
    if (ms > 0)
        facts.bitRate = clamp32(facts.fileSize * 8 * 1000 / ms);
    else
        facts.bitRate = clamp32(demuxer->Context()->bit_rate);

    if (audio) {
        const AVCodecParameters* ap = audio->codecpar;
        facts.audioRate = clamp32(ap->sample_rate);
        std::int64_t rate = ap->bit_rate;
        if (rate <= 0 && ap->bits_per_coded_sample > 0)
            rate = static_cast<std::int64_t>(ap->sample_rate) * ap->ch_layout.nb_channels * ap->bits_per_coded_sample;
        facts.audioBitRate = clamp32(rate);
    }

    if (facts.kind == QLT_KIND_MPEG) {
        facts.audioType = audioTypeOf(audio ? audio->codecpar->codec_id : AV_CODEC_ID_NONE);
        if (sniffed == Qlt::Sniffed::TransportStream)
            facts.mpegType = QLT_MPEG_TYPE_TAPE_TS;
        else if (haveSequence)
            facts.mpegType = sequence.mpeg2 ? QLT_MPEG_TYPE_MPEG2 : QLT_MPEG_TYPE_MPEG1;
        else
            facts.mpegType = vp->codec_id == AV_CODEC_ID_MPEG1VIDEO ? QLT_MPEG_TYPE_MPEG1 : QLT_MPEG_TYPE_MPEG2;
        if (haveSequence && Qlt::HasUsableRate(sequence)) {
            facts.videoBitRate = clamp32(static_cast<std::int64_t>(sequence.bitRateValue) * 400);
        } else {
            facts.rateMode = 1;
        }
        if (sniffed == Qlt::Sniffed::ProgramStream) {
            const std::int64_t tailSize = std::min<std::int64_t>(facts.fileSize, TAIL_BYTES);
            std::vector<std::uint8_t> tail(static_cast<std::size_t>(tailSize));
            std::size_t got = 0;
            const bool read = readAt(file.get(), facts.fileSize - tailSize, tail.data(), tail.size(), got);
            facts.regulation = !read || Qlt::ProgramStreamIsCut(tail.data(), got) ? 1 : 0;
        }
    } else {
        facts.videoBitRate = clamp32(vp->bit_rate);
    }

    if (facts.kind == QLT_KIND_RAW_DV && dvFrameBytes > 0) {
        std::vector<std::uint8_t> first(static_cast<std::size_t>(dvFrameBytes));
        std::size_t got = 0;
        if (readAt(file.get(), 0, first.data(), first.size(), got))
            facts.hasDate = Qlt::ReadDvRecordingDate(first.data(), got, facts.date);
    }
    return QLT_OK;
}

} // namespace

extern "C" std::uint32_t QltCreateMediaObjectW(const char16_t* path, IQltMediaObject** media)
{
    if (!media) return QLT_E_NULL_ARGUMENT;
    *media = nullptr;
    if (!path) return QLT_E_NULL_ARGUMENT;
    try {
        const std::string utf8 = Discaro::Text::Utf16ToUtf8(std::u16string_view(path), 0xFFFD);
        if (utf8.empty()) return QLT_E_FILE_NOT_FOUND;
        Facts facts;
        const std::uint32_t result = probe(utf8, facts);
        if (result != QLT_OK) return result;
        if (facts.kind == QLT_KIND_MPEG)
            *media = new MpegMediaObject(std::move(facts));
        else if (facts.kind == QLT_KIND_RAW_DV)
            *media = new RawDvMediaObject(std::move(facts));
        else
            *media = new MediaObject(std::move(facts));
        return QLT_OK;
    } catch (const std::bad_alloc&) {
        return QLT_E_OUT_OF_MEMORY;
    }
}

bool Qlt::ReadMediaFacts(IQltMediaObject* media, MediaFacts& out)
{
    const auto* object = dynamic_cast<const MediaObject*>(media);
    if (!object) return false;
    const Facts& f = object->GetFacts();
    out.path = f.path;
    out.formats = f.formats ? f.formats : "";
    out.videoIndex = f.videoIndex;
    out.kind = f.kind;
    out.mpegType = f.mpegType;
    out.audioType = f.audioType;
    out.rateNum = f.rate.num;
    out.rateDen = f.rate.den;
    out.frameCount = f.frameCount;
    out.width = f.width;
    out.height = f.height;
    out.aspectWidth = f.aspectWidth;
    out.aspectHeight = f.aspectHeight;
    out.system = f.system;
    out.videoBitRate = f.videoBitRate;
    out.audioRate = f.audioRate;
    out.audioBitRate = f.audioBitRate;
    return true;
}
