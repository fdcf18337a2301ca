// The timeline library: the object tree (timeline, group, track, source)
// and the renderer, which runs one render at a time on a thread of its own:
// demultiplex and decode the source's range, encode it anew as a DVD or
// MPEG-1 stream, multiplex, and report progress, errors and the completion.
#include "IQltTimeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Base/Utf8.h"
#include "Com/Object.h"
#include "MediaGraph/AvioBridge.h"
#include "MediaGraph/CodecBackEnds.h"
#include "QltMediaInternal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

// The object classes below derive from these interfaces and their destructors call these, so each
// interface needs this one body to link against.
IQltRenderNotify::~IQltRenderNotify() = default;
IQltRenderer::~IQltRenderer() = default;
IQltSource::~IQltSource() = default;
IQltTrack::~IQltTrack() = default;
IQltGroup::~IQltGroup() = default;
IQltTimeline::~IQltTimeline() = default;

namespace {

using namespace Discaro::Media;

using Qlt::Counted;

// A reference held for a scope or a member.
using Discaro::Com::Ptr;

// One stretch of a media file placed on the timeline. Setters and readers may be on different
// threads, so each field is written and read under m_lock, and readers get the values through
// Snapshot as one set.
class Source final : public Counted<IQltSource> {
public:
    std::uint32_t SetMedia(IQltMediaObject* media) override
    {
        if (!media) return QLT_E_NULL_ARGUMENT;
        Qlt::MediaFacts facts;
        // The facts are read before the lock is taken and before anything is stored: media that
        // cannot be read leaves the earlier media and its facts in place.
        if (!Qlt::ReadMediaFacts(media, facts)) return QLT_E_UNSUPPORTED_MEDIA;
        std::lock_guard<std::mutex> hold(m_lock);
        m_media = Ptr<IQltMediaObject>(media, true);
        m_facts = facts;
        return QLT_OK;
    }
    // The timeline frames place the source for the preview; the media frames choose what a render
    // takes from the file. The stop frame is itself rendered: start 0 and stop 299 give 300
    // pictures.
    void SetTimelineStart(std::uint32_t frame) override { set(m_timelineStart, frame); }
    void SetTimelineStop(std::uint32_t frame) override { set(m_timelineStop, frame); }
    void SetMediaStart(std::uint32_t frame) override { set(m_mediaStart, frame); }
    void SetMediaStop(std::uint32_t frame) override { set(m_mediaStop, frame); }
    void SetRegulationMode(std::uint8_t mode) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_mode = mode;
    }

    // A copy of all settings from one moment. A render works from such a copy, so later calls to
    // the setters do not reach it, and the media reference in it keeps the object alive meanwhile.
    struct State {
        Ptr<IQltMediaObject> media;
        Qlt::MediaFacts facts;
        std::uint32_t timelineStart = 0, timelineStop = 0, mediaStart = 0, mediaStop = 0;
        int mode = -1; // -1: no regulation asked
    };
    State Snapshot()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return State{m_media, m_facts, m_timelineStart, m_timelineStop, m_mediaStart, m_mediaStop, m_mode};
    }

private:
    // Private, as in the other object classes here: an object goes away through its reference
    // count, not by a delete or at the end of a scope.
    ~Source() override = default;
    void set(std::uint32_t& field, std::uint32_t value)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        field = value;
    }

    std::mutex m_lock;
    Ptr<IQltMediaObject> m_media;
    Qlt::MediaFacts m_facts;
    std::uint32_t m_timelineStart = 0, m_timelineStop = 0, m_mediaStart = 0, m_mediaStop = 0;
    int m_mode = -1;
};

// Keeps its sources in the order they were added; AddSource ignores its second argument.
class Track final : public Counted<IQltTrack> {
public:
    std::uint32_t AddSource(IQltSource* source, std::uint32_t) override
    {
        // Snapshot and the like are not part of the interface, so only our own Source objects are
        // accepted. The cast gives null both for a null argument and for another implementation of
        // the interface, and both are refused alike.
        auto* own = dynamic_cast<Source*>(source);
        if (!own) return QLT_E_NULL_ARGUMENT;
        std::lock_guard<std::mutex> hold(m_lock);
        m_sources.emplace_back(own, true);
        return QLT_OK;
    }
    std::uint32_t RemoveAllSources() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sources.clear();
        return QLT_OK;
    }
    // Hands out a reference and not an iterator or a plain pointer, so the source outlives a
    // RemoveAllSources on another thread. An empty track gives a null reference.
    Ptr<Source> First()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sources.empty() ? Ptr<Source>() : m_sources.front();
    }
    std::vector<Ptr<Source>> All()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sources;
    }

private:
    ~Track() override = default;
    std::mutex m_lock;
    std::vector<Ptr<Source>> m_sources;
};

// Tracks of one kind. Where locks are nested, the order is timeline, group, track; code that took
// them the other way round could deadlock.
class Group final : public Counted<IQltGroup> {
public:
    void SetType(std::uint32_t type) override { m_type = type; }
    std::uint32_t AddTrack(IQltTrack* track, std::uint32_t) override
    {
        auto* own = dynamic_cast<Track*>(track);
        if (!own) return QLT_E_NULL_ARGUMENT;
        std::lock_guard<std::mutex> hold(m_lock);
        m_tracks.emplace_back(own, true);
        return QLT_OK;
    }
    std::uint32_t GetTrack(std::uint32_t index, IQltTrack** track) override
    {
        if (!track) return QLT_E_NULL_ARGUMENT;
        std::lock_guard<std::mutex> hold(m_lock);
        // An index past the end shares the error code of a null pointer, and *track is left
        // untouched.
        if (index >= m_tracks.size()) return QLT_E_NULL_ARGUMENT;
        *track = m_tracks[index].Get();
        (*track)->AddRef();
        return QLT_OK;
    }
    std::uint32_t Type() const { return m_type; }
    // Every source of every track, in timeline order.
    std::vector<Qlt::PlaySource> PlaySources()
    {
        // The list is copied so that the group's lock is released before the tracks and sources
        // take theirs. Tracks added after this point are missing from the result.
        std::vector<Ptr<Track>> tracks;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            tracks = m_tracks;
        }
        std::vector<Qlt::PlaySource> out;
        for (const auto& track : tracks) {
            for (const auto& source : track->All()) {
                const Source::State state = source->Snapshot();
                // A source whose media was not set yet has no facts to play from and is left out.
                if (!state.media) continue;
                out.push_back(Qlt::PlaySource{state.facts, state.timelineStart, state.timelineStop, state.mediaStart,
                                              state.mediaStop});
            }
        }
        // Stable, so that sources starting at the same frame keep the order of their tracks, and
        // within a track the order in which they were added.
        std::stable_sort(out.begin(), out.end(), [](const Qlt::PlaySource& a, const Qlt::PlaySource& b) {
            return a.timelineStart < b.timelineStart;
        });
        return out;
    }
    // Passes over empty tracks. The source found may still lack its media; Renderer::Start checks
    // for that.
    Ptr<Source> FirstSource()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& track : m_tracks)
            if (Ptr<Source> source = track->First()) return source;
        return {};
    }

private:
    ~Group() override = default;
    // Atomic because SetType and Type work without m_lock.
    std::atomic<std::uint32_t> m_type{0};
    std::mutex m_lock;
    std::vector<Ptr<Track>> m_tracks;
};

// ---- The render ------------------------------------------------------------------------

// What a render writes.
struct Output {
    std::string path;
    bool mpeg1 = false;
    int width = 0, height = 0;
    Ratio sampleAspect{1, 1};
    // Numerator over denominator, in frames per second: 30000/1001 is about 29.97.
    Ratio frameRate{30000, 1001};
    std::int64_t bitRate = 0;
    TvSystem system = TvSystem::Ntsc;
    int audioChannels = 2;
    std::int64_t audioBitRate = 224000;
    // Allows the source's MPEG audio to go through without a new encoding. Start sets it from the
    // regulation mode, and OpenAudio adds its own conditions on codec and sample rate.
    bool copyMpegAudio = true;
};

constexpr int DVD_AUDIO_RATE = 48000;
constexpr std::int64_t MPEG2_AVERAGE_LIMIT = 8000000;
// In bits: 46 * 1024 * 8 = 376832.
constexpr int MPEG1_VBV_BITS = 46 * 1024 * 8;
constexpr std::int64_t MPEG1_PEAK_RATE = 1856000;

// Writes through a descriptor of our own, so that the path is never read as
// a protocol name, and remembers the first write error.
class OutputFile {
public:
    ~OutputFile()
    {
        if (m_io) {
            // libavformat may have replaced the buffer given in Open, so the one the context holds
            // now is freed, and before the context, which does not free it.
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Open(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            m_error = errno;
            return false;
        }
        constexpr int size = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(size));
        // Here m_error stays 0. OpenOutput tells a lack of memory from a file error by that.
        if (!buffer) return false;
        m_io = avio_alloc_context(buffer, size, 1, this, nullptr, &OutputFile::write, &OutputFile::seek);
        if (!m_io) av_free(buffer);
        return m_io != nullptr;
    }
    // Flushes and closes; false when anything could not be written.
    bool Close()
    {
        // The flush has to come before the close, since it still writes through the descriptor.
        if (m_io) avio_flush(m_io);
        // Some file systems report a failed write only at the close. An error recorded earlier is
        // kept, being nearer to the cause.
        if (m_fd >= 0 && ::close(m_fd) != 0 && m_error == 0) m_error = errno;
        // Keeps the destructor from closing the same number again, which might by then belong to
        // another file.
        m_fd = -1;
        return m_error == 0;
    }
    AVIOContext* Io() const { return m_io; }
    int Error() const { return m_error; }

private:
    // The write callback: it delivers the whole block or fails. A short write continues with what
    // is left: after 40000 of 65536 bytes the next call asks for 25536.
    static int write(void* opaque, std::uint8_t* data, int size)
    {
        auto* self = static_cast<OutputFile*>(opaque);
        int done = 0;
        while (done < size) {
            const ssize_t n = ::write(self->m_fd, data + done, static_cast<std::size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write that returns 0 sets no errno. It is taken as a full disk, which also
                // keeps the loop from running forever.
                if (self->m_error == 0) self->m_error = n < 0 ? errno : ENOSPC;
                return AVERROR(self->m_error);
            }
            done += static_cast<int>(n);
        }
        return size;
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* self = static_cast<OutputFile*>(opaque);
        // AVSEEK_SIZE asks for the file's size and not for a move; a negative answer says that it
        // is not offered.
        if (whence == AVSEEK_SIZE) return -1;
        // AVSEEK_FORCE is a flag of libavformat that lseek does not know, so it is masked out of
        // whence.
        const off_t at = ::lseek(self->m_fd, offset, whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : at;
    }

    int m_fd = -1;
    AVIOContext* m_io = nullptr;
    int m_error = 0;
};

// An exhausted quota and a file grown past the size limit count as a full disk too. Any other
// value, 0 included, is a plain write error.
std::uint32_t WriteErrorKind(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? RENDER_ERROR_DISKFULL : RENDER_ERROR_WRITEFILE;
}

// One render from start to end, used once: BeginAt, then Run on the render's thread. Render opens
// the input, audio and output, Pump feeds packets to Picture and Sound, both of which end in
// Write, and Finish drains the encoders. The methods return 0 or a RENDER_ERROR code, which
// travels up to Run and is reported there.
class RenderJob {
public:
    RenderJob(Source::State source, Output output, IQltRenderNotify* notify, std::atomic<bool>& cancel)
        : m_source(std::move(source)), m_output(std::move(output)), m_notify(notify), m_cancel(cancel)
    { }

    // Brackets the work with the started and complete notices. The notices come on the thread that
    // calls Run.
    void Run()
    {
        m_notify->Progress(QLT_RENDER_STARTED, 0);
        std::uint32_t error = 0;
        // An exception that left the thread's function would end the process, so a failed
        // allocation in a container becomes an error code here.
        try {
            error = Render();
        } catch (const std::bad_alloc&) {
            error = RENDER_ERROR_MEMORY;
        }
        if (m_format) {
            // The I/O context belongs to OutputFile, which frees it; the muxer only borrowed it.
            // The muxer is freed first because it refers to that context.
            if (!(m_format->oformat->flags & AVFMT_NOFILE)) m_format->pb = nullptr;
            avformat_free_context(m_format);
            m_format = nullptr;
        }
        // Close stands ahead of the other tests so that an opened file is flushed and closed after
        // an error or a cancel as well.
        const bool written = m_file && m_file->Close() && error == 0 && !m_cancel.load();
        // The render itself went well but the last flush or the close failed: the recorded errno
        // decides which error is reported.
        if (!written && error == 0 && !m_cancel.load() && m_file) error = WriteErrorKind(m_file->Error());
        m_file.reset();
        // No partial stream is left behind after an error or a cancel.
        if (!written) ::unlink(m_output.path.c_str());
        // The error comes before the completion, and both come after the file is closed, so a
        // listener can open the result on the complete notice. A cancelled render gets that notice
        // with no error of its own.
        if (error != 0) m_notify->Error(error);
        m_notify->Progress(QLT_RENDER_COMPLETE, 0);
    }

private:
    // Opens everything in the order the later steps need, and works out the range in ticks of the
    // video's time base before any packet is read.
    std::uint32_t Render()
    {
        const Qlt::MediaFacts& facts = m_source.facts;
        // Both parts of the rate end up as divisors in the conversions below.
        if (facts.rateNum == 0 || facts.rateDen == 0 || m_output.width <= 0) return RENDER_ERROR_READFILE;
        m_from = m_source.mediaStart;
        // A stop before the start is raised to it, so the range holds at least one picture: start
        // 100 and stop 0 render frame 100.
        m_to = std::max(m_source.mediaStop, m_from);
        m_input = FileByteSource::Open(facts.path);
        if (!m_input) return RENDER_ERROR_READFILE;
        m_demuxer = Demuxer::Open(*m_input, facts.formats.c_str());
        if (!m_demuxer) return RENDER_ERROR_READFILE;
        m_video = m_demuxer->Stream(facts.videoIndex);
        if (!m_video) return RENDER_ERROR_READFILE;
        // The first audio stream is taken; without one, m_audio stays null and the output has
        // pictures alone.
        for (int i = 0; i < m_demuxer->StreamCount(); ++i) {
            const AVStream* s = m_demuxer->Stream(i);
            if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                m_audio = s;
                break;
            }
        }
        m_decoder = VideoDecoder::Create(m_video->codecpar);
        if (!m_decoder) return RENDER_ERROR_MEMORY;

        // The length of a frame is the rate turned over: 30000/1001 frames per second give
        // 1001/30000 of a second.
        const AVRational frameLength{static_cast<int>(facts.rateDen), static_cast<int>(facts.rateNum)};
        // In a 1/90000 time base one frame at 30000/1001 is 3003 ticks. The lower bound of 1 is
        // for time bases coarser than a frame, where rounding could give 0, and Picture divides by
        // this value.
        m_frameTicks = std::max<std::int64_t>(1, av_rescale_q(1, frameLength, m_video->time_base));
        m_videoStart = m_video->start_time != AV_NOPTS_VALUE ? m_video->start_time : 0;
        // The window runs from the first tick of frame m_from up to, but not including, the first
        // tick after frame m_to. With 3003 ticks, frames 30 to 59 give 90090 to 180180 past the
        // stream's start.
        m_windowStart = m_videoStart + av_rescale_q(m_from, frameLength, m_video->time_base);
        m_windowEnd = m_videoStart + av_rescale_q(static_cast<std::int64_t>(m_to) + 1, frameLength, m_video->time_base);

        // The audio comes first: it may drop the audio stream or choose to copy it, and OpenOutput
        // must know both before it writes the header.
        if (const std::uint32_t e = OpenAudio(); e != 0) return e;
        if (const std::uint32_t e = OpenOutput(); e != 0) return e;
        return Pump();
    }

    // Chooses between copying and encoding anew. MP2 at 48000 Hz is copied if the output allows
    // it; the same codec at 44100 Hz is decoded, resampled and encoded. The resampler has to wait
    // for the first decoded samples and is made in Sound.
    std::uint32_t OpenAudio()
    {
        if (!m_audio) return 0;
        const AVCodecParameters* p = m_audio->codecpar;
        m_copyAudio = m_output.copyMpegAudio && p->codec_id == AV_CODEC_ID_MP2 && p->sample_rate == DVD_AUDIO_RATE;
        if (m_copyAudio) return 0;
        m_audioDecoder = AudioDecoder::Create(p);
        if (!m_audioDecoder) {
            m_audio = nullptr; // a sound we cannot decode is left out
            return 0;
        }
        AudioEncoderConfig config;
        config.codec = AudioCodec::Mp2;
        config.sampleRate = DVD_AUDIO_RATE;
        config.channels = m_output.audioChannels;
        config.bitRate = m_output.audioBitRate;
        m_audioEncoder = AudioEncoder::Create(config);
        return m_audioEncoder ? 0u : static_cast<std::uint32_t>(RENDER_ERROR_MEMORY);
    }

    // Sets up the encoder, then the file, then the muxer's streams, and writes the header last.
    // The encoder has to exist before the video stream, which takes its parameters from it.
    std::uint32_t OpenOutput()
    {
        VideoEncoderConfig config;
        // Interlaced coding (field DCT and motion search, twice the work)
        // only for pictures that are fields; DVD-sized pictures of unknown
        // order are taken to be.
        const AVFieldOrder order = m_video->codecpar->field_order;
        const bool fields =
            order == AV_FIELD_TT || order == AV_FIELD_BB || order == AV_FIELD_TB || order == AV_FIELD_BT;
        const bool interlaced = !m_output.mpeg1 && (fields || (order == AV_FIELD_UNKNOWN && m_output.height >= 480));
        const DisplayAspect aspect = DisplayAspect::Standard4x3;
        if (m_output.mpeg1) {
            config = DvdMpeg1Config(m_output.system, m_output.width, m_output.height, m_output.bitRate);
            // The buffer a DVD allows MPEG-1 video; the muxer sizes its packets by it.
            config.bufferSizeBits = MPEG1_VBV_BITS;
            // The peak is one and a half times the average, but not below the constant: 1150000
            // gives 1725000 and is raised to 1856000, while 1500000 gives 2250000 and stays.
            config.maxRate = std::max<std::int64_t>(config.bitRate * 3 / 2, MPEG1_PEAK_RATE);
        } else {
            // A source's header rate is its peak: the average stays below the DVD peak.
            config = DvdVideoConfig(m_output.system, aspect,
                                    std::min<std::int64_t>(m_output.bitRate, MPEG2_AVERAGE_LIMIT), interlaced);
            // The sound beside it is MPEG audio, copied or encoded.
            config.maxRate = std::min(config.maxRate, PEAK_RATE_BESIDE_MPEG_AUDIO);
            config.width = m_output.width;
            config.height = m_output.height;
            config.bottomFieldFirst = interlaced && (order == AV_FIELD_BB || order == AV_FIELD_BT);
        }
        // Set after both branches, so the output's own rate and pixel shape replace those of the
        // presets.
        config.frameRate = m_output.frameRate;
        config.sampleAspect = m_output.sampleAspect;
        m_encoder = VideoEncoder::Create(config);
        if (!m_encoder) return RENDER_ERROR_MEMORY;
        m_picture = AllocVideoFrame(m_output.width, m_output.height, m_encoder->PixelFormat());
        if (!m_picture) return RENDER_ERROR_MEMORY;

        if (avformat_alloc_output_context2(&m_format, nullptr, m_output.mpeg1 ? "mpeg" : "dvd", nullptr) < 0)
            return RENDER_ERROR_MEMORY;
        m_file = std::make_unique<OutputFile>();
        if (!m_file->Open(m_output.path))
            return m_file->Error() ? WriteErrorKind(m_file->Error()) : RENDER_ERROR_MEMORY;
        m_format->pb = m_file->Io();

        AVCodecContext* vc = m_encoder->Context();
        m_videoOut = avformat_new_stream(m_format, nullptr);
        if (!m_videoOut || avcodec_parameters_from_context(m_videoOut->codecpar, vc) < 0) return RENDER_ERROR_MEMORY;
        m_videoOut->time_base = vc->time_base;
        // The side data has to reach the stream before the header is written. The encoder's buffer
        // size, which the MPEG muxer reads, is handed on in this form.
        for (int i = 0; i < vc->nb_coded_side_data; ++i) {
            const AVPacketSideData& side = vc->coded_side_data[i];
            std::uint8_t* data = av_stream_new_side_data(m_videoOut, side.type, side.size);
            if (data) std::memcpy(data, side.data, side.size);
        }
        if (m_audio) {
            m_audioOut = avformat_new_stream(m_format, nullptr);
            if (!m_audioOut) return RENDER_ERROR_MEMORY;
            if (m_copyAudio) {
                if (avcodec_parameters_copy(m_audioOut->codecpar, m_audio->codecpar) < 0) return RENDER_ERROR_MEMORY;
                // A codec tag belongs to the container it was read from and may mean nothing to
                // this one; 0 lets the muxer choose.
                m_audioOut->codecpar->codec_tag = 0;
                // A wish only: the muxer may change a stream's time base while it writes the
                // header. Write therefore reads the stream's value anew for each packet.
                m_audioOut->time_base = m_audio->time_base;
            } else {
                if (avcodec_parameters_from_context(m_audioOut->codecpar, m_audioEncoder->Context()) < 0)
                    return RENDER_ERROR_MEMORY;
                m_audioOut->time_base = m_audioEncoder->Context()->time_base;
            }
        }
        if (avformat_write_header(m_format, nullptr) < 0) return WriteFailure();
        return 0;
    }

    // The muxer's own code says little about the cause, so the errno that OutputFile kept decides,
    // if there is one.
    std::uint32_t WriteFailure() const
    {
        return m_file && m_file->Error() ? WriteErrorKind(m_file->Error()) : RENDER_ERROR_WRITEFILE;
    }

    // Seeks near the range's start when it lies far in: decoding from the
    // file's start would cost as much as the range itself.
    void SeekNearStart()
    {
        // Three seconds ahead of the range, to give the decoder a start before the first wanted
        // picture. Ranges that begin within six seconds are read from the file's start: at 3003
        // ticks of 1/90000 s, frame 179 lies at 537537 and is not sought, frame 180 at 540540 is.
        const std::int64_t lead = av_rescale_q(3, AVRational{1, 1}, m_video->time_base);
        if (m_windowStart - m_videoStart <= 2 * lead) return;
        if (av_seek_frame(m_demuxer->Context(), m_video->index, m_windowStart - lead, AVSEEK_FLAG_BACKWARD) >= 0) {
            m_sought = true;
            // Drops what the decoder holds from the old position. If the seek fails, reading
            // simply goes on from the file's start.
            avcodec_flush_buffers(m_decoder->Context());
        }
    }

    // The main loop: one packet at a time, until frame m_to is encoded, the file ends or a cancel
    // is seen. Decoding may give no picture or several for a packet, so pictures are gathered in a
    // list and numbered one by one.
    std::uint32_t Pump()
    {
        SeekNearStart();
        PacketPtr packet = AllocPacket();
        if (!packet) return RENDER_ERROR_MEMORY;
        std::vector<FramePtr> pictures;
        bool ended = false;
        while (!ended && !m_cancel.load() && m_next <= m_to) {
            const int r = m_demuxer->ReadPacket(packet.get());
            if (r < 0) return RENDER_ERROR_READFILE;
            if (r == 0) {
                ended = true;
                // A null packet drains the pictures the decoder still holds back for reordering.
                // The result of Decode is not an error here or below: a picture that is lost
                // leaves a gap in the numbers, which Picture can fill.
                m_decoder->Decode(nullptr, pictures);
            } else if (packet->stream_index == m_video->index) {
                m_decoder->Decode(packet.get(), pictures);
            } else if (m_audio && packet->stream_index == m_audio->index) {
                if (const std::uint32_t e = Sound(packet.get()); e != 0) return e;
            }
            if (r > 0) av_packet_unref(packet.get());
            for (FramePtr& picture : pictures) {
                if (const std::uint32_t e = Picture(std::move(picture)); e != 0) return e;
                // The remaining pictures come from the wrong position and are dropped by the clear
                // below.
                if (m_restart) break;
            }
            pictures.clear();
            if (m_restart) {
                // The seek landed past the range's start: decode from the file's start.
                m_restart = false;
                // With m_sought off, the next picture is not tested again, so the restart happens
                // once at most. No frame has been encoded yet, so m_next still stands at the
                // range's start.
                m_sought = false;
                if (avformat_seek_file(m_demuxer->Context(), -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE) < 0)
                    return RENDER_ERROR_READFILE;
                avcodec_flush_buffers(m_decoder->Context());
                ended = false;
            }
        }
        // Returns without an error; Run sees the flag itself and removes the file.
        if (m_cancel.load()) return 0;
        if (m_next <= m_to) {
            // The source ended early. A last picture or two that the frame
            // count promised but the stream does not hold are repeated; a
            // range reaching further than a second past the end is an error.
            const std::int64_t second = (m_output.frameRate.num + m_output.frameRate.den - 1) / m_output.frameRate.den;
            if (!m_last || static_cast<std::int64_t>(m_to) - m_next + 1 > second) return RENDER_ERROR_END;
            while (m_next <= m_to && !m_cancel.load())
                if (const std::uint32_t e = Emit(); e != 0) return e;
            if (m_cancel.load()) return 0;
        }
        return Finish();
    }

    // One decoded picture: its frame number from its time; pictures before
    // the range are skipped, gaps filled with the picture before.
    std::uint32_t Picture(FramePtr picture)
    {
        // After reordering and drops a picture cannot be counted, so its number comes from its
        // time. One without a time is placed a frame after the picture before it, or at the
        // stream's start if it is the first.
        std::int64_t ts = picture->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = m_lastTime == AV_NOPTS_VALUE ? m_videoStart : m_lastTime + m_frameTicks;
        m_lastTime = ts;
        // Rounds to the nearest frame, so small errors in the times do no harm: 9010 ticks at 3003
        // a frame give frame 3.
        const std::int64_t index = av_rescale_rnd(ts - m_videoStart, 1, m_frameTicks, AV_ROUND_NEAR_INF);
        // Only the first picture after the seek is tested. For a range from frame 300, a first
        // picture of 288 is early enough, while 306 means that six wanted pictures were passed
        // over.
        if (m_sought && !m_seenAfterSeek) {
            m_seenAfterSeek = true;
            if (index > static_cast<std::int64_t>(m_from)) {
                m_restart = true;
                return 0;
            }
        }
        if (index < static_cast<std::int64_t>(m_next)) {
            // Before the first output the latest picture ahead of the range is kept, to fill a gap
            // at its very start. Later on, a second picture for the frame just written replaces it
            // for repeats but is not encoded.
            if (index == static_cast<std::int64_t>(m_next) - 1 || m_next == m_from) m_last = std::move(picture);
            return 0;
        }
        // With m_next at 10 and a picture for frame 12, the previous picture is encoded as 10 and
        // 11 first. The bound on m_to stops the repeats at the range's end when the picture lies
        // beyond it.
        while (static_cast<std::int64_t>(m_next) < index && m_next <= m_to && m_last)
            if (const std::uint32_t e = Emit(); e != 0) return e;
        if (m_next > m_to) return 0;
        if (static_cast<std::int64_t>(m_next) < index)
            m_next = static_cast<std::uint32_t>(index); // nothing to repeat yet
        m_last = std::move(picture);
        return Emit();
    }

    // Encodes the current picture as frame m_next.
    std::uint32_t Emit()
    {
        AVFrame* frame = m_picture.get();
        if (m_last->width == m_output.width && m_last->height == m_output.height &&
            m_last->format == m_encoder->PixelFormat()) {
            // The decoded picture goes to the encoder as it is, through a
            // reference of its own, so that it can be repeated later.
            if (!m_direct) m_direct.reset(av_frame_alloc());
            if (!m_direct) return RENDER_ERROR_MEMORY;
            // av_frame_ref expects an empty target, so the reference from the last call is
            // released first.
            av_frame_unref(m_direct.get());
            if (av_frame_ref(m_direct.get(), m_last.get()) < 0) return RENDER_ERROR_MEMORY;
            frame = m_direct.get();
        } else {
            // The scaler is kept between pictures and made anew if the decoded size or format
            // changes in mid-stream.
            if (!m_scaler || m_scalerWidth != m_last->width || m_scalerHeight != m_last->height ||
                m_scalerFormat != m_last->format) {
                m_scaler = Scaler::Create(m_last->width, m_last->height, m_last->format, m_output.width,
                                          m_output.height, m_encoder->PixelFormat());
                if (!m_scaler) return RENDER_ERROR_MEMORY;
                m_scalerWidth = m_last->width;
                m_scalerHeight = m_last->height;
                m_scalerFormat = m_last->format;
            }
            // The encoder may still hold the buffer of the previous frame; this gives m_picture a
            // buffer of its own before it is written over.
            if (av_frame_make_writable(m_picture.get()) < 0) return RENDER_ERROR_MEMORY;
            if (!m_scaler->Scale(m_last.get(), m_picture.get())) return RENDER_ERROR_MEMORY;
        }
        // Output time starts at 0 whatever the range: source frame 300 of a range from 300 gets 0.
        // The unit is one frame.
        frame->pts = static_cast<std::int64_t>(m_next) - m_from;
        // The decoder left the picture's old type here, which the encoder could take as a demand.
        // Cleared, it chooses the types itself.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        std::vector<PacketPtr> packets;
        if (!m_encoder->Encode(frame, packets)) return RENDER_ERROR_MEMORY;
        if (const std::uint32_t e = Write(packets, m_encoder->Context()->time_base, m_videoOut); e != 0) return e;
        ++m_next;
        const std::uint64_t total = static_cast<std::uint64_t>(m_to) - m_from + 1;
        // In hundredths of a percent, computed in 64 bits since the product passes 32 bits after
        // 429496 frames. With 300 frames the first gives 33 and the last 10000. Equal values in a
        // row are reported once.
        const auto progress = static_cast<std::uint32_t>((static_cast<std::uint64_t>(m_next) - m_from) * 10000 / total);
        if (progress != m_progress) {
            m_progress = progress;
            m_notify->Progress(QLT_RENDER_PROGRESS, progress);
        }
        return 0;
    }

    // Takes one audio packet, keeps it if its time lies in the range's window, and either copies
    // it or decodes, resamples and encodes it. The choice is by whole packets, so the sound begins
    // with the first packet that starts inside the window.
    std::uint32_t Sound(AVPacket* packet)
    {
        const std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // After a seek the sound waits until the pictures show the seek
        // landed before the range; else everything starts again.
        if (ts == AV_NOPTS_VALUE || (m_sought && !m_seenAfterSeek)) return 0;
        // The window is kept in the video's ticks and converted here, so that pictures and sound
        // are cut at the same moments.
        const std::int64_t start = av_rescale_q(m_windowStart, m_video->time_base, m_audio->time_base);
        const std::int64_t end = av_rescale_q(m_windowEnd, m_video->time_base, m_audio->time_base);
        if (ts < start || ts >= end) return 0;
        if (m_copyAudio) {
            PacketPtr copy = AllocPacket();
            if (!copy || av_packet_ref(copy.get(), packet) < 0) return RENDER_ERROR_MEMORY;
            // Moved so that the range's start becomes 0, as Emit does for the pictures. MPEG audio
            // is not reordered, so both times are the same.
            copy->pts = ts - start;
            copy->dts = copy->pts;
            std::vector<PacketPtr> one;
            one.push_back(std::move(copy));
            return Write(one, m_audio->time_base, m_audioOut);
        }
        std::vector<std::int16_t> samples;
        // A packet that cannot be decoded, or gives nothing yet, is passed over without ending the
        // render.
        if (!m_audioDecoder->Decode(packet, samples) || samples.empty()) return 0;
        if (!m_resampler) {
            m_resampler = Resampler::Create(m_audioDecoder->SampleRate(), m_audioDecoder->Channels(), AV_SAMPLE_FMT_S16,
                                            DVD_AUDIO_RATE, m_output.audioChannels, AV_SAMPLE_FMT_S16);
            if (!m_resampler) return RENDER_ERROR_MEMORY;
            // The sound starts where its first packet lies in the range.
            m_audioOffset = av_rescale_q(ts - start, m_audio->time_base, AVRational{1, DVD_AUDIO_RATE});
        }
        // Interleaved 16-bit samples lie in a single plane, whatever the number of channels.
        const std::uint8_t* planes[] = {reinterpret_cast<const std::uint8_t*>(samples.data())};
        std::vector<std::uint8_t> converted;
        // The vector counts the values of all channels: 2304 values in stereo are 1152 samples for
        // each channel.
        const int count = static_cast<int>(samples.size() / std::max(1, m_audioDecoder->Channels()));
        if (!m_resampler->Convert(planes, count, converted)) return RENDER_ERROR_MEMORY;
        return EncodeSound(converted);
    }

    // Encodes what the resampler gave, shifts the packets by m_audioOffset and writes them. Empty
    // input gives no packets and is not an error.
    std::uint32_t EncodeSound(const std::vector<std::uint8_t>& converted)
    {
        std::vector<PacketPtr> packets;
        // Two bytes for each channel's value, so 4608 bytes in stereo are 1152 samples.
        const std::size_t perSample = static_cast<std::size_t>(m_output.audioChannels) * 2;
        if (!converted.empty() &&
            !m_audioEncoder->Encode(reinterpret_cast<const std::int16_t*>(converted.data()),
                                    converted.size() / perSample, packets))
            return RENDER_ERROR_MEMORY;
        for (PacketPtr& p : packets) {
            if (p->pts != AV_NOPTS_VALUE) p->pts += m_audioOffset;
            if (p->dts != AV_NOPTS_VALUE) p->dts += m_audioOffset;
        }
        return Write(packets, m_audioEncoder->Context()->time_base, m_audioOut);
    }

    // Converts each packet from the encoder's or source's time base to the stream's; frame 1 in
    // units of 1001/30000 s becomes 3003 in 1/90000 s. The muxer takes over the packet's data and
    // may hold it back to interleave, so a failure can concern an earlier packet.
    std::uint32_t Write(std::vector<PacketPtr>& packets, AVRational from, AVStream* stream)
    {
        for (PacketPtr& p : packets) {
            av_packet_rescale_ts(p.get(), from, stream->time_base);
            p->stream_index = stream->index;
            if (av_interleaved_write_frame(m_format, p.get()) < 0) return WriteFailure();
        }
        return 0;
    }

    // Drains each stage in the order the data passes through them: the video encoder, then the
    // resampler's rest into the audio encoder, then that encoder. The trailer comes last, since
    // the muxer writes out its queued packets there.
    std::uint32_t Finish()
    {
        std::vector<PacketPtr> packets;
        if (!m_encoder->Flush(packets)) return RENDER_ERROR_MEMORY;
        if (const std::uint32_t e = Write(packets, m_encoder->Context()->time_base, m_videoOut); e != 0) return e;
        // Without a resampler no sound was ever decoded, so the audio encoder has nothing to give
        // back.
        if (m_audioEncoder && m_resampler) {
            std::vector<std::uint8_t> rest;
            m_resampler->Convert(nullptr, 0, rest);
            if (const std::uint32_t e = EncodeSound(rest); e != 0) return e;
            packets.clear();
            if (!m_audioEncoder->Flush(packets)) return RENDER_ERROR_MEMORY;
            for (PacketPtr& p : packets) {
                if (p->pts != AV_NOPTS_VALUE) p->pts += m_audioOffset;
                if (p->dts != AV_NOPTS_VALUE) p->dts += m_audioOffset;
            }
            if (const std::uint32_t e = Write(packets, m_audioEncoder->Context()->time_base, m_audioOut); e != 0)
                return e;
        }
        if (av_write_trailer(m_format) < 0) return WriteFailure();
        // Catches a write that failed without the muxer's calls reporting it.
        if (m_file->Error()) return WriteErrorKind(m_file->Error());
        return 0;
    }

    Source::State m_source;
    Output m_output;
    // A plain pointer with no reference taken here: the listener has to live until the complete
    // notice has returned.
    IQltRenderNotify* m_notify;
    // The renderer's flag, looked at between packets and between the pictures repeated at the end.
    std::atomic<bool>& m_cancel;

    // Declared ahead of the demuxer that reads from it, so that it is destroyed after it.
    std::unique_ptr<FileByteSource> m_input;
    std::unique_ptr<Demuxer> m_demuxer;
    // Both point into the demuxer's streams and are valid as long as it lives. A null m_audio
    // means that the output has no sound.
    const AVStream* m_video = nullptr;
    const AVStream* m_audio = nullptr;
    std::unique_ptr<VideoDecoder> m_decoder;
    std::unique_ptr<AudioDecoder> m_audioDecoder;
    std::unique_ptr<Resampler> m_resampler;
    std::unique_ptr<AudioEncoder> m_audioEncoder;
    std::unique_ptr<VideoEncoder> m_encoder;
    std::unique_ptr<Scaler> m_scaler;
    int m_scalerWidth = 0, m_scalerHeight = 0, m_scalerFormat = -1;
    // Three pictures: m_picture is the scaler's target, m_direct a second reference to a decoded
    // picture on its way to the encoder, and m_last the newest decoded picture, kept for repeats.
    FramePtr m_picture;
    FramePtr m_direct;
    FramePtr m_last;
    std::unique_ptr<OutputFile> m_file;
    AVFormatContext* m_format = nullptr;
    AVStream* m_videoOut = nullptr;
    AVStream* m_audioOut = nullptr;
    bool m_copyAudio = false;
    std::int64_t m_audioOffset = 0;

    // Frame numbers of the source, both ends included. m_next is the next one to encode and stands
    // at m_to + 1 when the range is done.
    std::uint32_t m_from = 0, m_to = 0, m_next = 0;
    // A value no progress can have, so the first report goes out even when it is 0, as with one
    // frame of 40000.
    std::uint32_t m_progress = 0xFFFFFFFFu;
    std::int64_t m_frameTicks = 1, m_videoStart = 0, m_windowStart = 0, m_windowEnd = 0;
    std::int64_t m_lastTime = AV_NOPTS_VALUE;
    bool m_sought = false, m_seenAfterSeek = false, m_restart = false;

public:
    // Has to be called before Run, with the same media start that Render puts into m_from: the
    // output times are the difference of the two.
    void BeginAt(std::uint32_t from) { m_next = from; }
};

// Sizes a DVD carries as they are.
bool IsDvdSize(std::uint32_t width, std::uint32_t height)
{
    const bool lines = height == 480 || height == 576 || height == 240 || height == 288;
    const bool columns = width == 720 || width == 704 || width == 352;
    return lines && columns && !(width != 352 && (height == 240 || height == 288));
}

// The shape of a pixel from the picture's size and display aspect. 720x480 shown at 4:3 gives 4 *
// 480 : 3 * 720 = 1920:2160 = 8:9, and at 16:9 it gives 32:27. Terms are held to 255, so an odd
// ratio may be approximated; a zero anywhere gives square pixels.
Ratio SampleAspectFor(std::uint32_t width, std::uint32_t height, std::uint32_t aspectWidth, std::uint32_t aspectHeight)
{
    if (aspectWidth == 0 || aspectHeight == 0 || width == 0 || height == 0) return {1, 1};
    AVRational r{0, 1};
    av_reduce(&r.num, &r.den, static_cast<std::int64_t>(aspectWidth) * height,
              static_cast<std::int64_t>(aspectHeight) * width, 255);
    return {r.num, r.den};
}

// Takes the output's description first, by either RenderToFile call, which writes nothing yet, and
// then renders on Start. The source is read at Start, so changes made to it up to then count.
class Renderer final : public Counted<IQltRenderer> {
public:
    explicit Renderer(Ptr<Source> source) : m_source(std::move(source)) { }

    std::uint32_t RenderToFile(const char16_t* path, IQltMediaObject* model, std::uint32_t) override
    {
        if (!path || !model) return QLT_E_NULL_ARGUMENT;
        Qlt::MediaFacts facts;
        // The model serves as a pattern: its size, rates and system describe the output, while the
        // pictures come from the source.
        if (!Qlt::ReadMediaFacts(model, facts) || facts.kind != QLT_KIND_MPEG) return QLT_E_UNSUPPORTED_MEDIA;
        Output out;
        out.path = Discaro::Text::Utf16ToUtf8(std::u16string_view(path), 0xFFFD);
        out.mpeg1 = facts.mpegType == QLT_MPEG_TYPE_MPEG1;
        out.width = static_cast<int>(facts.width);
        out.height = static_cast<int>(facts.height);
        out.sampleAspect = SampleAspectFor(facts.width, facts.height, facts.aspectWidth, facts.aspectHeight);
        out.frameRate = {static_cast<int>(facts.rateNum), static_cast<int>(facts.rateDen)};
        out.system = facts.system == QLT_SYSTEM_PAL ? TvSystem::Pal : TvSystem::Ntsc;
        // Without a rate in the model, a default for the stream's type is used.
        out.bitRate = facts.videoBitRate ? facts.videoBitRate : (out.mpeg1 ? 1150000 : 6000000);
        return setOutput(std::move(out));
    }

    std::uint32_t RenderToFileWithParameters(const char16_t* path, std::uint32_t, const QltRenderParameters* p,
                                             std::uint32_t) override
    {
        if (!path || !p) return QLT_E_NULL_ARGUMENT;
        if (p->mediaKind != QLT_KIND_MPEG || p->frameRateNum == 0 || p->frameRateDen == 0 || p->width == 0 ||
            p->height == 0)
            return QLT_E_UNSUPPORTED_MEDIA;
        Output out;
        out.path = Discaro::Text::Utf16ToUtf8(std::u16string_view(path), 0xFFFD);
        out.mpeg1 = p->mpegKind == QLT_MPEG_TYPE_MPEG1;
        out.system = p->videoSystem == QLT_SYSTEM_PAL ? TvSystem::Pal : TvSystem::Ntsc;
        out.width = static_cast<int>(p->width);
        out.height = static_cast<int>(p->height);
        // For a DVD, other sizes are scaled to the full picture of the system: 640x480 becomes
        // 720x480 in NTSC and 720x576 in PAL.
        if (p->dvdTarget && !IsDvdSize(p->width, p->height)) {
            out.width = 720;
            out.height = out.system == TvSystem::Pal ? 576 : 480;
        }
        // Uses the size after the change above, since the pixel's shape depends on the size that
        // is really encoded.
        out.sampleAspect = SampleAspectFor(static_cast<std::uint32_t>(out.width),
                                           static_cast<std::uint32_t>(out.height), p->aspectDen, p->aspectNum);
        out.frameRate = {static_cast<int>(p->frameRateNum), static_cast<int>(p->frameRateDen)};
        out.bitRate = p->videoBitRate ? p->videoBitRate : (out.mpeg1 ? 1150000 : 6000000);
        // One channel stays mono; any other number, 0 included, becomes stereo.
        out.audioChannels = p->audioChannels == 1 ? 1 : 2;
        out.audioBitRate = p->audioBitRate ? p->audioBitRate : 224000;
        return setOutput(std::move(out));
    }

    std::uint32_t Start(IQltRenderNotify* notify, std::int32_t) override
    {
        if (!notify) return QLT_E_NULL_ARGUMENT;
        std::lock_guard<std::mutex> hold(m_lock);
        // The thread is joined in the destructor alone, and a finished thread still counts as
        // joinable, so one renderer starts one render.
        if (!m_haveOutput || m_thread.joinable()) return QLT_E_NOT_PREPARED;
        Source::State state = m_source->Snapshot();
        if (!state.media) return QLT_E_NOT_PREPARED;
        // A copy, so the job is untouched by a later setOutput and the audio choice below does not
        // stay in m_output.
        Output output = m_output;
        // Strong repair encodes the sound anew.
        output.copyMpegAudio = state.mode != 1;
        // Clears a cancel that came before the start, which therefore has no effect on this
        // render.
        m_cancel = false;
        auto job = std::make_unique<RenderJob>(state, output, notify, m_cancel);
        job->BeginAt(state.mediaStart);
        m_thread = std::thread([job = std::move(job)] { job->Run(); });
        return QLT_OK;
    }

    // Sets the flag and returns at once. The render stops when it next looks at it, and the
    // complete notice tells when it is over.
    std::uint32_t Cancel(std::uint32_t) override
    {
        m_cancel = true;
        return QLT_OK;
    }

private:
    ~Renderer() override
    {
        // Set before the join, so that the wait lasts for the step in hand and not for the rest of
        // the range.
        m_cancel = true;
        if (!m_thread.joinable()) return;
        // The last reference may go from a notice on the render's own thread.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    // The common end of both RenderToFile calls. It only stores the description and lets Start
    // proceed; the path is first opened on the render's thread.
    std::uint32_t setOutput(Output out)
    {
        if (out.path.empty()) return QLT_E_FILE_OPERATION;
        std::lock_guard<std::mutex> hold(m_lock);
        m_output = std::move(out);
        m_haveOutput = true;
        return QLT_OK;
    }

    Ptr<Source> m_source;
    std::mutex m_lock;
    Output m_output;
    bool m_haveOutput = false;
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};

// The root of the tree. It hands out one renderer, made at the first request that finds a source,
// and previews that read the tree anew.
class Timeline final : public Counted<IQltTimeline> {
public:
    std::uint32_t AddGroup(IQltGroup* group, std::uint32_t) override
    {
        auto* own = dynamic_cast<Group*>(group);
        if (!own) return QLT_E_NULL_ARGUMENT;
        std::lock_guard<std::mutex> hold(m_lock);
        m_groups.emplace_back(own, true);
        return QLT_OK;
    }
    IQltRenderer* GetRenderer() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The first video group that has a source decides, and the renderer keeps that source:
        // groups added later do not change it. If none is found, nothing is stored and the next
        // call looks again.
        if (!m_renderer) {
            for (const auto& group : m_groups) {
                if (group->Type() != QLT_GROUP_VIDEO) continue;
                Ptr<Source> source = group->FirstSource();
                if (!source) continue;
                auto* renderer = new (std::nothrow) Renderer(source);
                if (!renderer) return nullptr;
                m_renderer = Ptr<IQltRenderer>(renderer);
                break;
            }
        }
        if (!m_renderer) return nullptr;
        // This reference is the caller's to release; the timeline keeps its own.
        m_renderer->AddRef();
        return m_renderer.Get();
    }
    std::uint32_t GetGroup(std::uint32_t index, IQltGroup** group) override
    {
        if (!group) return QLT_E_NULL_ARGUMENT;
        std::lock_guard<std::mutex> hold(m_lock);
        if (index >= m_groups.size()) return QLT_E_NULL_ARGUMENT;
        *group = m_groups[index].Get();
        (*group)->AddRef();
        return QLT_OK;
    }
    IQltPreview* CreatePreview() override
    {
        // The preview keeps the timeline while it plays.
        Ptr<Timeline> self(this, true);
        // The function reads the tree each time it is called, so it sees the groups, tracks and
        // sources as they are then.
        return Qlt::NewPreview([self] { return self->videoSources(); });
    }

private:
    ~Timeline() override = default;
    // The first group of the video type answers, even if it is empty; later video groups are not
    // asked. The list is copied so that m_lock is not held while the group and its tracks take
    // theirs.
    std::vector<Qlt::PlaySource> videoSources()
    {
        std::vector<Ptr<Group>> groups;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            groups = m_groups;
        }
        for (const auto& group : groups)
            if (group->Type() == QLT_GROUP_VIDEO) return group->PlaySources();
        return {};
    }
    std::mutex m_lock;
    std::vector<Ptr<Group>> m_groups;
    Ptr<IQltRenderer> m_renderer;
};

// Shared by the four functions below. No exception crosses their C interface for lack of memory:
// nothrow gives a null, which is stored in *out and returned as an error code.
template <class Interface, class Object>
std::uint32_t Create(Interface** out)
{
    if (!out) return QLT_E_NULL_ARGUMENT;
    *out = new (std::nothrow) Object();
    return *out ? QLT_OK : QLT_E_OUT_OF_MEMORY;
}

} // namespace

extern "C" std::uint32_t QltCreateTimelineObject(IQltTimeline** timeline)
{
    return Create<IQltTimeline, Timeline>(timeline);
}
extern "C" std::uint32_t QltCreateGroup(IQltGroup** group)
{
    return Create<IQltGroup, Group>(group);
}
extern "C" std::uint32_t QltCreateTrack(IQltTrack** track)
{
    return Create<IQltTrack, Track>(track);
}
extern "C" std::uint32_t QltCreateSource(IQltSource** source)
{
    return Create<IQltSource, Source>(source);
}
