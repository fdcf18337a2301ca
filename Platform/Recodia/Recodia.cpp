/*
 * Transcodes an MPEG-2 program stream to a DVD program stream in the background and reports to
 * observers. Transcode starts a worker thread that runs one Job: it opens the source, prepares
 * decoder, encoder and muxer, then splits the work in two. A reader thread demuxes and decodes
 * into a bounded queue, while the worker takes items out in order, encodes pictures, copies audio
 * and writes. The abort flag is polled by the reader, whose last item, END or FAILED, ends the
 * writer. The final notice goes out only after both sides have stopped and the output is closed.
 */
#include "Recodia.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <system_error>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/defs.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/DvdEncoderSettings.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

LRecodiaResult::LRecodiaResult(std::int32_t status, std::int32_t value, std::int32_t code)
    : m_status(status), m_value(value), m_code(code)
{ }

// The destructors are defined here so that the virtual tables of the exported classes have one
// home in this library.
LRecodiaResult::~LRecodiaResult() = default;

ILRecodia::~ILRecodia() = default;

namespace {

namespace Media = Discaro::Media;

std::atomic<bool> g_hardware{false};

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const
    {
        // avformat_free_context does not close the output file, so that comes first. pb is null
        // when setup failed before the file was opened.
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

// Expects a negative libav error. A full disk and an exhausted quota both count as disk full;
// everything else is a write error.
std::int32_t WriteFailure(int error)
{
    return error == AVERROR(ENOSPC) || error == AVERROR(EDQUOT) ? RECODIA_DISK_FULL : RECODIA_WRITE_ERROR;
}

// One transcode from a program stream to a DVD program stream.
class Job {
public:
    // Keeps only a reference to the abort flag, so the flag must outlive the job. A job serves one
    // Run: stream choices, offsets and the writer-done flag are not reset.
    Job(std::string input, std::string output, std::uint32_t bitRate, const std::atomic<bool>& abort,
        std::function<void(int)> progress)
        : m_input(std::move(input)),
          m_output(std::move(output)),
          m_bitRate(bitRate),
          m_abort(abort),
          m_progress(std::move(progress))
    { }

    // 0 done, -1 aborted, else a failure code.
    std::int32_t Run()
    {
        AVFormatContext* rawIn = nullptr;
        // Naming the "mpeg" demuxer skips format probing, so a file of another kind is not opened
        // with another demuxer. Only a missing or unreadable file counts as a read error; other
        // failures to open blame the source.
        const int opened = Media::OpenMediaInput(&rawIn, m_input.c_str(), av_find_input_format("mpeg"));
        if (opened < 0)
            return opened == AVERROR(ENOENT) || opened == AVERROR(EACCES) ? RECODIA_READ_ERROR : RECODIA_BAD_SOURCE;
        m_in.reset(rawIn);
        if (avformat_find_stream_info(m_in.get(), nullptr) < 0) return RECODIA_BAD_SOURCE;
        if (const std::int32_t failed = Prepare()) return failed;
        return Pump();
    }

private:
    // Works from source to sink: the source is checked and the codecs made before the output file
    // is opened, and the header comes last because the muxer needs every stream described by then.
    // Returns 0 or a failure code.
    std::int32_t Prepare()
    {
        for (unsigned i = 0; i < m_in->nb_streams; ++i) {
            const AVCodecParameters* p = m_in->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && m_videoIn < 0) m_videoIn = static_cast<int>(i);
        }
        if (m_videoIn < 0) return RECODIA_BAD_SOURCE;
        AVStream* video = m_in->streams[m_videoIn];
        const AVCodecParameters* vp = video->codecpar;
        if (vp->codec_id != AV_CODEC_ID_MPEG2VIDEO || vp->width != 720 || (vp->height != 480 && vp->height != 576))
            return RECODIA_BAD_SOURCE;
        const Media::TvSystem system = vp->height == 576 ? Media::TvSystem::Pal : Media::TvSystem::Ntsc;
        // The display aspect the source's sample aspect gives its frame.
        const AVRational sar = vp->sample_aspect_ratio.num > 0 ? vp->sample_aspect_ratio : AVRational{1, 1};
        const double display = av_q2d(sar) * vp->width / vp->height;
        // 1.55 lies about midway between 4:3 (1.33) and 16:9 (1.78). A 720x480 picture with sample
        // aspect 32:27 gives 1.78 and is wide; with 8:9 it gives 1.33. Without a sample aspect,
        // 720/480 = 1.5 and 720/576 = 1.25 both fall to 4:3.
        const Media::DisplayAspect aspect =
            display > 1.55 ? Media::DisplayAspect::Wide16x9 : Media::DisplayAspect::Standard4x3;

        m_decoder = Media::VideoDecoder::Create(vp);
        Media::VideoEncoderConfig config = Media::DvdVideoConfig(system, aspect, m_bitRate);
        // Re-encoding is the whole cost of a transcode: the picture's slices
        // are coded on every processor.
        config.sliceThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        m_encoder = Media::VideoEncoder::Create(config);
        if (!m_decoder || !m_encoder) return RECODIA_SETUP_ERROR;

        AVFormatContext* rawOut = nullptr;
        if (avformat_alloc_output_context2(&rawOut, nullptr, "dvd", m_output.c_str()) < 0 || !rawOut)
            return RECODIA_SETUP_ERROR;
        m_out.reset(rawOut);
        AVStream* vOut = avformat_new_stream(m_out.get(), nullptr);
        if (!vOut || avcodec_parameters_from_context(vOut->codecpar, m_encoder->Context()) < 0)
            return RECODIA_SETUP_ERROR;
        vOut->time_base = m_encoder->Context()->time_base;
        // The muxer sizes the video's buffer in the system header from these.
        if (auto* cpb = reinterpret_cast<AVCPBProperties*>(
                av_stream_new_side_data(vOut, AV_PKT_DATA_CPB_PROPERTIES, sizeof(AVCPBProperties)))) {
            const AVCodecContext* c = m_encoder->Context();
            *cpb = AVCPBProperties{};
            cpb->max_bitrate = c->rc_max_rate;
            cpb->avg_bitrate = c->bit_rate;
            cpb->buffer_size = c->rc_buffer_size;
            // UINT64_MAX is libavcodec's mark for an unknown delay.
            cpb->vbv_delay = UINT64_MAX;
        }
        m_videoOut = vOut->index;
        // Maps input stream to output stream, with -1 for streams that are dropped: further video
        // streams and whatever is neither video nor audio. With data, video and audio at inputs 0,
        // 1 and 2 the map is -1, -1, 1, because the encoded video took output 0.
        m_map.assign(m_in->nb_streams, -1);
        for (unsigned i = 0; i < m_in->nb_streams; ++i) {
            AVStream* s = m_in->streams[i];
            if (s->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
            AVStream* aOut = avformat_new_stream(m_out.get(), nullptr);
            if (!aOut || avcodec_parameters_copy(aOut->codecpar, s->codecpar) < 0) return RECODIA_SETUP_ERROR;
            // A tag belongs to the container it was read from; 0 lets the muxer choose its own.
            aOut->codecpar->codec_tag = 0;
            aOut->time_base = s->time_base;
            m_map[i] = aOut->index;
        }
        // Taking off the start time can leave stamps below zero. The muxer then shifts all streams
        // by the same amount, which keeps sound and picture together.
        m_out->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_NON_NEGATIVE;
        const int io = avio_open(&m_out->pb, m_output.c_str(), AVIO_FLAG_WRITE);
        if (io < 0) return WriteFailure(io);
        if (avformat_write_header(m_out.get(), nullptr) < 0) return RECODIA_SETUP_ERROR;
        m_headerWritten = true;
        // The common zero point of sound and picture: both subtract it, so their distance in the
        // source is kept.
        m_startTime = m_in->start_time == AV_NOPTS_VALUE ? 0 : m_in->start_time;
        return 0;
    }

    // One item handed from the reading thread to the writing one, in the
    // order the source holds them.
    struct Item {
        // FRAME fills frame, AUDIO fills packet and FAILED fills code, where -1 means aborted. END
        // and FAILED are the last item the reader hands over.
        enum Kind { FRAME, AUDIO, END, FAILED } kind;
        Media::FramePtr frame;
        Media::PacketPtr packet;
        std::int32_t code = 0;
    };

    // Reading and decoding run on a thread of their own, encoding and
    // writing on this one: the decoder's time hides behind the encoder's.
    std::int32_t Pump()
    {
        std::thread reader([this] { Read(); });
        std::int32_t result = Write();
        {
            // The reader may be asleep in Hand on a full queue. Setting the flag under the lock
            // and then waking it makes Hand return false; otherwise the join would wait forever
            // after a failed write.
            std::lock_guard<std::mutex> hold(m_itemsLock);
            m_writerDone = true;
            m_items.clear();
        }
        m_itemsChanged.notify_all();
        reader.join();
        return result;
    }

    // False when the writer has given up.
    bool Hand(Item item)
    {
        std::unique_lock<std::mutex> hold(m_itemsLock);
        // The limit of 16 items bounds memory when decoding outruns encoding: a 720x576 picture in
        // 4:2:0 takes 622,080 bytes, so a full queue holds about 10 MB.
        m_itemsChanged.wait(hold, [&] { return m_writerDone || m_items.size() < 16; });
        if (m_writerDone) return false;
        m_items.push_back(std::move(item));
        m_itemsChanged.notify_all();
        return true;
    }

    // Every way out either hands over END or FAILED or follows a refusal by Hand. Write depends on
    // this, as its wait has no other way to end.
    void Read()
    {
        const std::int64_t size = m_in->pb ? avio_size(m_in->pb) : -1;
        Media::PacketPtr packet = Media::AllocPacket();
        if (!packet) {
            Hand({Item::FAILED, nullptr, nullptr, RECODIA_SETUP_ERROR});
            return;
        }
        for (;;) {
            if (m_abort.load()) {
                // Items queued ahead of this one are still written first, so an abort takes effect
                // after a short delay.
                Hand({Item::FAILED, nullptr, nullptr, -1});
                return;
            }
            const int read = av_read_frame(m_in.get(), packet.get());
            if (read == AVERROR_EOF) break;
            if (read < 0) {
                Hand({Item::FAILED, nullptr, nullptr, RECODIA_READ_ERROR});
                return;
            }
            bool going = true;
            if (packet->stream_index == m_videoIn) {
                going = Decode(packet.get());
            } else if (packet->stream_index < static_cast<int>(m_map.size()) && m_map[packet->stream_index] >= 0) {
                // The next read reuses packet, so the queue gets a reference of its own.
                Media::PacketPtr copy(av_packet_clone(packet.get()));
                if (copy) {
                    going = Hand({Item::AUDIO, nullptr, std::move(copy), 0});
                } else {
                    Hand({Item::FAILED, nullptr, nullptr, RECODIA_SETUP_ERROR});
                    going = false;
                }
            }
            av_packet_unref(packet.get());
            if (!going) return;
            if (size > 0 && m_in->pb) {
                // Measures how far the source has been read, not what has been encoded: byte 450
                // of 1000 is 45 percent. Only a higher whole percent is reported, from 1 to 99, as
                // 100 belongs to the final notice. The observers are called on this reader thread;
                // the start and final notices come from the worker, before the reader exists and
                // after it is joined.
                const int percent = static_cast<int>(avio_tell(m_in->pb) * 100 / size);
                if (percent > m_lastPercent && percent < 100) {
                    m_lastPercent = percent;
                    m_progress(percent);
                }
            }
        }
        // A null packet drains the pictures the decoder still holds back. END follows only if all
        // of them were accepted.
        if (Decode(nullptr)) Hand({Item::END, nullptr, nullptr, 0});
    }

    // Hands every picture the packet completes on; false when the writer
    // has given up.
    bool Decode(const AVPacket* packet)
    {
        std::vector<Media::FramePtr> frames;
        // Damaged data the decoder rejects is skipped; the pictures it still
        // makes are kept.
        m_decoder->Decode(packet, frames);
        for (Media::FramePtr& decoded : frames) {
            // The decoder keeps its pictures as references for the next ones
            // and returns their buffers to its pool: the encoding thread gets
            // a picture of its own (pixels and side data copied: the GOP time
            // code too), so no buffer is shared between the two threads.
            Media::FramePtr own = Media::AllocVideoFrame(decoded->width, decoded->height, decoded->format);
            if (!own || av_frame_copy(own.get(), decoded.get()) < 0 || av_frame_copy_props(own.get(), decoded.get()) < 0) {
                Hand({Item::FAILED, nullptr, nullptr, RECODIA_SETUP_ERROR});
                return false;
            }
            // Gives the picture back to the decoder before Hand, which may block for a while.
            decoded.reset();
            if (!Hand({Item::FRAME, std::move(own), nullptr, 0})) return false;
        }
        return true;
    }

    std::int32_t Write()
    {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> hold(m_itemsLock);
                // One condition variable serves both directions: the reader waits on it for room,
                // the writer for an item. Hence notify_all on either side, with each wait checking
                // its own condition.
                m_itemsChanged.wait(hold, [&] { return !m_items.empty(); });
                item = std::move(m_items.front());
                m_items.pop_front();
            }
            // The lock is already released, so the reader can fill the queue while this item is
            // encoded.
            m_itemsChanged.notify_all();
            std::int32_t failed = 0;
            switch (item.kind) {
            case Item::FRAME: failed = Encode(std::move(item.frame)); break;
            case Item::AUDIO: failed = CopyAudio(item.packet.get()); break;
            case Item::FAILED: return item.code;
            case Item::END: return Finish();
            }
            if (failed) return failed;
        }
    }

    // The order matters: the encoder's delayed pictures, then held audio, then the trailer, after
    // which no packet may follow.
    std::int32_t Finish()
    {
        std::vector<Media::PacketPtr> tail;
        if (!m_encoder->Flush(tail)) return RECODIA_SETUP_ERROR;
        if (const std::int32_t failed = WriteVideo(tail)) return failed;
        if (const std::int32_t failed = WriteHeldAudio()) return failed;
        const int trailer = av_write_trailer(m_out.get());
        if (trailer < 0) return WriteFailure(trailer);
        // Output is buffered, so a write can fail without the call that caused it saying so. The
        // error kept in pb catches that before success is reported.
        if (m_out->pb && m_out->pb->error < 0) return WriteFailure(m_out->pb->error);
        return 0;
    }

    std::int32_t Encode(Media::FramePtr frame)
    {
        // No conversion is done here: a picture whose pixel format differs from the encoder's ends
        // the transcode.
        if (frame->format != m_encoder->PixelFormat()) return RECODIA_BAD_SOURCE;
        if (!m_offsetKnown) {
            const AVRational tb = m_in->streams[m_videoIn]->time_base;
            const std::int64_t first = frame->best_effort_timestamp;
            // How far the first picture lies behind the start of the source. On a 90 kHz clock a
            // first stamp of 63000 is 700000 microseconds; with a start time of 500000 the offset
            // is 200000, or 0.2 seconds.
            m_videoOffset = first == AV_NOPTS_VALUE ? 0 : av_rescale_q(first, tb, AV_TIME_BASE_Q) - m_startTime;
            m_offsetKnown = true;
        }
        // The source's stamp and picture type are cleared so that neither steers the encoder. Only
        // the first picture's stamp is used, through the offset added in WriteVideo.
        frame->pts = AV_NOPTS_VALUE;
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        std::vector<Media::PacketPtr> packets;
        if (!m_encoder->Encode(frame.get(), packets)) return RECODIA_SETUP_ERROR;
        return WriteVideo(packets);
    }

    std::int32_t WriteVideo(std::vector<Media::PacketPtr>& packets)
    {
        AVStream* out = m_out->streams[m_videoOut];
        const AVRational tb = m_encoder->Context()->time_base;
        // In the encoder's time base, because it is added before the packets are rescaled to the
        // muxer's. With a base of 1/25, an offset of 200000 becomes 5 ticks.
        const std::int64_t offset = av_rescale_q(m_videoOffset, AV_TIME_BASE_Q, tb);
        for (Media::PacketPtr& p : packets) {
            if (p->pts != AV_NOPTS_VALUE) p->pts += offset;
            if (p->dts != AV_NOPTS_VALUE) p->dts += offset;
            av_packet_rescale_ts(p.get(), tb, out->time_base);
            p->stream_index = m_videoOut;
            const int written = av_interleaved_write_frame(m_out.get(), p.get());
            if (written < 0) return WriteFailure(written);
        }
        return 0;
    }

    // libavformat's program stream reader can give a copied audio frame
    // the time stamp of the PES packet its start spills into (an AC-3 frame
    // that begins in the last bytes of a PES packet): that frame then
    // stands one frame late and the next one carries the same stamp, which
    // the muxer refuses. A frame that comes later than the one before it
    // ends (by more than half a frame: stamps are rounded) is therefore held
    // until the next one tells whether it was stamped too late; a frame no
    // later than the one written before it follows that one. Sound stamped
    // without faults passes unchanged, at the moment it comes.
    struct AudioOut {
        Media::PacketPtr held;
        std::int64_t lastDts = AV_NOPTS_VALUE, lastDuration = 0;
    };

    // Example with frames of 2880 ticks: after one at 0, a frame stamped 5760 exceeds 0 + 2880 +
    // 1440 and is held. If the next is stamped 5760 too, the held one moves to 5760 - 2880 = 2880
    // and both are written in step. If the next is at 8640, the gap was real and the held frame
    // keeps its stamp.
    std::int32_t CopyAudio(AVPacket* packet)
    {
        AVStream* in = m_in->streams[packet->stream_index];
        AVStream* out = m_out->streams[m_map[packet->stream_index]];
        const std::int64_t start = av_rescale_q(m_startTime, AV_TIME_BASE_Q, in->time_base);
        if (packet->pts != AV_NOPTS_VALUE) packet->pts -= start;
        if (packet->dts != AV_NOPTS_VALUE) packet->dts -= start;
        av_packet_rescale_ts(packet, in->time_base, out->time_base);
        packet->stream_index = out->index;
        // The byte position refers to the source file and means nothing in the output.
        packet->pos = -1;
        AudioOut& stream = m_audio[out->index];
        if (stream.held) {
            AVPacket* held = stream.held.get();
            if (packet->dts != AV_NOPTS_VALUE && held->dts >= packet->dts)
                Restamp(held, std::max(packet->dts - held->duration, stream.lastDts + 1));
            if (const std::int32_t failed = WriteAudio(stream, held)) return failed;
            stream.held.reset();
        }
        // Without a stamp, or without an earlier frame to compare with, there is nothing to judge
        // by, so the packet goes out as it is.
        if (packet->dts == AV_NOPTS_VALUE || stream.lastDts == AV_NOPTS_VALUE) return WriteAudio(stream, packet);
        if (packet->dts <= stream.lastDts) Restamp(packet, stream.lastDts + stream.lastDuration);
        // A frame without a duration is never held, since its corrected stamp is computed from
        // that duration.
        if (packet->duration > 0 && packet->dts > stream.lastDts + stream.lastDuration + stream.lastDuration / 2) {
            // The packet belongs to the queue item and is freed with it, so holding it takes a new
            // reference.
            stream.held.reset(av_packet_clone(packet));
            return stream.held ? 0 : RECODIA_SETUP_ERROR;
        }
        return WriteAudio(stream, packet);
    }

    static void Restamp(AVPacket* packet, std::int64_t dts)
    {
        // Moves pts by the same distance, and must do so before dts is overwritten. Callers make
        // sure dts is set.
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += dts - packet->dts;
        packet->dts = dts;
    }

    std::int32_t WriteAudio(AudioOut& stream, AVPacket* packet)
    {
        if (packet->dts != AV_NOPTS_VALUE) {
            // Noted before the write, because av_interleaved_write_frame takes over the packet's
            // contents and leaves it blank. A duration of at least 1 keeps a frame restamped to
            // follow this one strictly later.
            stream.lastDts = packet->dts;
            stream.lastDuration = std::max<std::int64_t>(packet->duration, 1);
        }
        const int written = av_interleaved_write_frame(m_out.get(), packet);
        return written < 0 ? WriteFailure(written) : 0;
    }

    // The frames still held go after the last picture, before the end.
    std::int32_t WriteHeldAudio()
    {
        // Each stream holds at most one frame. No later frame can show that its stamp was wrong,
        // so it is written unchanged.
        for (auto& entry : m_audio) {
            if (!entry.second.held) continue;
            Media::PacketPtr held = std::move(entry.second.held);
            if (const std::int32_t failed = WriteAudio(entry.second, held.get())) return failed;
        }
        return 0;
    }

    const std::string m_input, m_output;
    const std::uint32_t m_bitRate;
    const std::atomic<bool>& m_abort;
    std::function<void(int)> m_progress;
    std::unique_ptr<AVFormatContext, InputCloser> m_in;
    std::unique_ptr<AVFormatContext, OutputCloser> m_out;
    std::unique_ptr<Media::VideoDecoder> m_decoder;
    std::unique_ptr<Media::VideoEncoder> m_encoder;
    std::vector<int> m_map;
    std::map<int, AudioOut> m_audio; // by output stream
    int m_videoIn = -1, m_videoOut = -1;
    bool m_headerWritten = false;
    bool m_offsetKnown = false;
    std::int64_t m_videoOffset = 0; // AV_TIME_BASE units
    std::int64_t m_startTime = 0; // AV_TIME_BASE units
    int m_lastPercent = 0;
    // Covers m_items and m_writerDone only. The rest needs no lock because the two threads divide
    // it: demuxing, decoder and m_lastPercent belong to the reader; encoder, muxer, offset and
    // m_audio to the writer.
    std::mutex m_itemsLock;
    std::condition_variable m_itemsChanged;
    std::deque<Item> m_items;
    bool m_writerDone = false;
};

class Recodia : public ILRecodia {
public:
    ~Recodia() override
    {
        Abort();
        // The thread uses members of this object, so it must end before they are destroyed. For
        // the same reason an observer must not delete the object from within update: the join
        // would wait for its own caller.
        if (m_thread.joinable()) m_thread.join();
    }

    void AddObserver(SKObserver* observer) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (observer && !m_observers.containsObserver(observer)) m_observers.addObserver(observer);
    }

    // A notice that has already copied the observer list can still reach this observer after the
    // call returns, so it has to stay alive until then.
    void RemoveObserver(SKObserver* observer) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_observers.deleteObserver(observer);
    }

    bool Initialize(std::int32_t, std::int32_t) override
    {
        m_initialized = true;
        return true;
    }

    bool Transcode(std::int32_t, const LString& input, const LString& output, std::uint32_t bitRate) override
    {
        if (!m_initialized || m_started || input.IsEmpty() || output.IsEmpty() || bitRate == 0) return false;
        std::string in = input.GetMBCSString(), out = output.GetMBCSString();
        try {
            m_thread =
                std::thread([this, in = std::move(in), out = std::move(out), bitRate] { work(in, out, bitRate); });
        } catch (const std::system_error&) {
            return false;
        }
        // Set only once the thread exists, so a failed start can be tried again. It is never
        // cleared: an object runs one transcode.
        m_started = true;
        return true;
    }

    // Returns at once; the outcome arrives as a notice. The flag is never cleared, so an abort
    // before Transcode makes that transcode stop at its first packet.
    void Abort() override { m_abort.store(true); }

    bool UsesHardware() override { return false; }

private:
    void work(const std::string& input, const std::string& output, std::uint32_t bitRate)
    {
        notify(LRecodiaResult::STARTED, 0, 0);
        std::int32_t result;
        try {
            // The job lives only inside the try block, so the output file is closed before it is
            // deleted or reported as finished.
            Job job(input, output, bitRate, m_abort,
                    [this](int percent) { notify(LRecodiaResult::PROGRESS, percent, 0); });
            result = job.Run();
        } catch (const std::bad_alloc&) {
            result = RECODIA_SETUP_ERROR;
        }
        if (result == 0) {
            notify(LRecodiaResult::FINISHED, 100, 0);
            return;
        }
        ::unlink(output.c_str());
        // Run returns -1 for an abort and a positive code for a failure, so the sign separates the
        // two.
        if (result < 0)
            notify(LRecodiaResult::ABORTED, 0, 0);
        else
            notify(LRecodiaResult::FAILED, 0, result);
    }

    void notify(std::int32_t status, std::int32_t value, std::int32_t code)
    {
        LRecodiaResult result(status, value, code);
        std::vector<SKObserver*> observers;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            // The observers are called from a copy, without the lock, so that update may add or
            // remove observers without blocking on m_lock.
            observers = m_observers.Snapshot();
        }
        // result lives on this stack frame: an observer that needs its values later must copy them
        // during update.
        for (SKObserver* observer : observers) observer->update(&m_observers, static_cast<LCommandResult*>(&result));
    }

    struct ObserverList : SKObservable {
        // Copies the list the base class keeps; the caller must hold m_lock.
        std::vector<SKObserver*> Snapshot() const { return observers; }
    };

    std::mutex m_lock;
    ObserverList m_observers;
    std::thread m_thread;
    std::atomic<bool> m_abort{false};
    bool m_initialized = false;
    bool m_started = false;
};

} // namespace

void EnableHardwareTranscode()
{
    // Only stored for IsHardwareTranscodeEnabled to return; no transcode reads it. Being atomic,
    // it can be switched from any thread.
    g_hardware.store(true);
}

void DisableHardwareTranscode()
{
    g_hardware.store(false);
}

bool IsHardwareTranscodeEnabled()
{
    return g_hardware.load();
}

ILRecodia* CreateRecodia()
{
    // nothrow turns a failed allocation into null instead of an exception.
    return new (std::nothrow) Recodia();
}

} // namespace Varnis
