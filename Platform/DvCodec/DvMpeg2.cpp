// tervanedvm2.dll: DV to MPEG-2. Each DV frame is decoded (dvvideo), its
// picture coded as DVD MPEG-2 (interlaced, bottom field first, the DVD
// encoder settings of the media layer) and its audio as MPEG-1 layer II at
// 48 kHz. With audio (mode 2) both are multiplexed into an MPEG-2 program
// stream by libavformat's "dvd" muxer; without (mode 4) the video
// elementary stream is written as it comes. The file style writes a file;
// the stream style fills the caller's stream object.
#include "DvDif/DvDif.h"
#include "DvExport.h"

#include "MediaGraph/CodecBackEnds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

using namespace Discaro::DvCodec;
namespace Media = Discaro::Media;

namespace {

// Size of the muxer's write buffer; it does not limit the output, which collects in pending_.
constexpr int IO_BUFFER = 64 * 1024;

// One conversion from DV to MPEG-2. Open sets up the coders, PutVideo and PutWave feed them, and
// Finish drains them; the coded bytes gather in pending_, from where WriteFile or Publish takes
// them. After a failure in the middle of a stream the session refuses further work, since the
// output would have a gap.
class Session {
public:
    ~Session()
    {
        // This frees the muxer without ending the stream; the trailer is written by Finish alone.
        CloseMuxer();
        if (file_) std::fclose(file_);
    }

    bool Open(const std::uint8_t* frame, const DvMpeg2Params& params)
    {
        system_ = Dif::HeaderSystem(frame);
        if (system_ < 0) return false;
        params_ = params;
        withAudio_ = params.audioMode != DV_MPEG2_VIDEO_ONLY;
        DvSystemData data;
        Dif::ReadSystemData(frame, system_, data);
        // DISP 2 is a full-height 16:9 picture.
        const bool wide = data.videoControl != DV_NO_PACK && (PackByte(data.videoControl, 2) & 7) == 2;
        const auto tv = system_ == DV_SYSTEM_625_50 ? Media::TvSystem::Pal : Media::TvSystem::Ntsc;
        // A rate of zero or less asks for the default of 8 Mbit/s.
        const std::int64_t rate = params.videoBitRate > 0 ? params.videoBitRate : 8000000;
        config_ = Media::DvdVideoConfig(tv, wide ? Media::DisplayAspect::Wide16x9 : Media::DisplayAspect::Standard4x3,
                                        rate, true);
        // I and P pictures only: measured on DV sources at DVD rates, libavcodec's
        // B pictures cost over 1 dB of PSNR and a third of the speed.
        config_.maxBFrames = 0;
        // Beside MPEG audio the suite takes MPEG-2 video of at most 9 Mbit/s
        // (the rate the sequence header states) onto a disc.
        if (withAudio_) {
            // The peak is lowered first and the average is then cut to it, so the average never
            // ends up above the peak.
            config_.maxRate = std::min<std::int64_t>(config_.maxRate, Media::PEAK_RATE_BESIDE_MPEG_AUDIO);
            config_.bitRate = std::min(config_.bitRate, config_.maxRate);
        }
        dv_ = Media::VideoDecoder::Create(Media::VideoCodec::Dv);
        video_ = Media::VideoEncoder::Create(config_);
        if (!dv_ || !video_) return false;
        if (withAudio_) {
            Media::AudioEncoderConfig audio;
            audio.codec = Media::AudioCodec::Mp2;
            audio.bitRate = params.audioBitRate > 0 ? params.audioBitRate : 256000;
            audio_ = Media::AudioEncoder::Create(audio);
            // The muxer copies its stream parameters from both encoders, so it is opened after
            // them.
            if (!audio_ || !OpenMuxer()) return false;
        }
        return true;
    }

    bool OpenFile(const char* path)
    {
        path_ = path;
        // The "e" closes the file in programs this process starts.
        file_ = std::fopen(path, "wbe");
        return file_ != nullptr;
    }

    bool PutWave(const std::int16_t* pcm, int samples, int rate, int channels)
    {
        // Video-only sessions accept sound and drop it, so callers can make the same calls in both
        // modes.
        if (!withAudio_) return true;
        if (failed_ || !pcm || samples < 0 || channels <= 0) return false;
        if (samples == 0) return true;
        std::vector<Media::PacketPtr> packets;
        if (rate == 48000 && channels == 2) {
            if (!audio_->Encode(pcm, static_cast<std::size_t>(samples), packets)) return Fail();
        } else {
            // The resampler is kept between calls and rebuilt only when the rate or channel count
            // changes.
            if (!resampler_ || resamplerRate_ != rate || resamplerChannels_ != channels) {
                resampler_ = Media::Resampler::Create(rate, channels, AV_SAMPLE_FMT_S16, 48000, 2, AV_SAMPLE_FMT_S16);
                resamplerRate_ = rate;
                resamplerChannels_ = channels;
                if (!resampler_) return Fail();
            }
            std::vector<std::uint8_t> converted;
            const auto* in = reinterpret_cast<const std::uint8_t*>(pcm);
            if (!resampler_->Convert(&in, samples, converted)) return Fail();
            // Four bytes make one stereo sample: 7680 converted bytes are 1920 samples.
            if (!audio_->Encode(reinterpret_cast<const std::int16_t*>(converted.data()), converted.size() / 4, packets))
                return Fail();
        }
        return Write(packets, audioStream_, audio_->Context());
    }

    bool PutVideo(const std::uint8_t* const frames[3])
    {
        if (failed_) return false;
        for (int i = 0; i < 3; ++i) {
            if (!frames[i]) continue;
            // Picture size and frame rate were fixed in Open from the first frame, so a frame of
            // the other system ends the session.
            if (Dif::HeaderSystem(frames[i]) != system_) return Fail();
            std::vector<Media::FramePtr> pictures;
            // One call may give no picture or several; those held back come out in Finish.
            if (!dv_->Decode(frames[i], Dif::FrameBytes(system_), decoded_++, pictures)) return Fail();
            for (auto& picture : pictures)
                if (!EncodePicture(picture.get())) return Fail();
        }
        return true;
    }

    // Drains the encoders and ends the stream.
    bool Finish()
    {
        if (failed_) return false;
        std::vector<Media::FramePtr> pictures;
        // A null frame asks the decoder for the pictures it still holds. They must reach the video
        // encoder before it is flushed, and both encoders must be drained before the trailer.
        if (dv_->Decode(nullptr, 0, 0, pictures))
            for (auto& picture : pictures)
                if (!EncodePicture(picture.get())) return Fail();
        std::vector<Media::PacketPtr> packets;
        if (!video_->Flush(packets) || !Write(packets, videoStream_, video_->Context())) return Fail();
        if (withAudio_) {
            packets.clear();
            if (!audio_->Flush(packets) || !Write(packets, audioStream_, audio_->Context())) return Fail();
            if (av_write_trailer(mux_) < 0) return Fail();
            // Pushes what is left in the I/O buffer through WritePacket, so that the end of the
            // stream is in pending_ too.
            avio_flush(mux_->pb);
        }
        return true;
    }

    // File style: what the encoders produced goes to the file.
    bool WriteFile()
    {
        if (failed_ || !file_) return false;
        // A short write counts as a failure, and pending_ is emptied only after a full one.
        if (!pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
            return Fail();
        pending_.clear();
        // Flushing here brings out errors such as a full disk while the caller can still be told;
        // closing the file in the destructor reports nothing.
        return std::fflush(file_) == 0 || Fail();
    }

    // A failed file is removed: a partial MPEG file is no result.
    void Abandon()
    {
        // With no file open nothing is removed, so a failure before OpenFile leaves an existing
        // file alone.
        if (!file_) return;
        std::fclose(file_);
        file_ = nullptr;
        // Only a file of our own goes: the name may be a device.
        struct stat st { };
        if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path_.c_str());
    }

    std::vector<std::uint8_t>& Pending() { return pending_; }
    bool Failed() const { return failed_; }

private:
    // Returns false so that callers can leave with "return Fail()". Nothing clears the flag again.
    bool Fail()
    {
        failed_ = true;
        return false;
    }

    // Static because libavformat calls a plain function; opaque is the session given in OpenMuxer.
    // The session must therefore stay at one address while the muxer lives, which its place on the
    // heap ensures.
    static int WritePacket(void* opaque, std::uint8_t* buffer, int size)
    {
        auto* self = static_cast<Session*>(opaque);
        self->pending_.insert(self->pending_.end(), buffer, buffer + size);
        return size;
    }

    bool OpenMuxer()
    {
        if (avformat_alloc_output_context2(&mux_, nullptr, "dvd", nullptr) < 0 || !mux_) return false;
        auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
        if (!buffer) return false;
        // The 1 makes the context writable. No seek function is given, so the output only grows at
        // its end; bytes already handed to the caller could not be changed.
        mux_->pb = avio_alloc_context(buffer, IO_BUFFER, 1, this, nullptr, &Session::WritePacket, nullptr);
        if (!mux_->pb) {
            // Until the context exists the buffer is ours to free; afterwards CloseMuxer does it.
            av_free(buffer);
            return false;
        }
        // Tells libavformat that pb was supplied from outside and is not its own to close.
        mux_->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVStream* v = avformat_new_stream(mux_, nullptr);
        AVStream* a = avformat_new_stream(mux_, nullptr);
        if (!v || !a || avcodec_parameters_from_context(v->codecpar, video_->Context()) < 0 ||
            avcodec_parameters_from_context(a->codecpar, audio_->Context()) < 0)
            return false;
        // The muxer sizes its buffers from the encoder's VBV figures.
        const AVCodecContext* vc = video_->Context();
        for (int i = 0; i < vc->nb_coded_side_data; ++i) {
            const AVPacketSideData& side = vc->coded_side_data[i];
            if (side.type != AV_PKT_DATA_CPB_PROPERTIES) continue;
            std::uint8_t* copy = av_stream_new_side_data(v, side.type, side.size);
            if (copy) std::memcpy(copy, side.data, side.size);
        }
        // These are only proposals: avformat_write_header may choose other time bases, which is
        // why Write converts each packet's times.
        v->time_base = video_->Context()->time_base;
        a->time_base = audio_->Context()->time_base;
        videoStream_ = v->index;
        audioStream_ = a->index;
        return avformat_write_header(mux_, nullptr) >= 0;
    }

    void CloseMuxer()
    {
        if (!mux_) return;
        if (mux_->pb) {
            // The buffer is freed through the context because libavformat may have replaced the
            // one allocated in OpenMuxer, and avio_context_free does not free it.
            av_freep(&mux_->pb->buffer);
            avio_context_free(&mux_->pb);
        }
        avformat_free_context(mux_);
        mux_ = nullptr;
    }

    bool EncodePicture(AVFrame* picture)
    {
        // Built at the first picture, because the decoder's size and pixel format are not known
        // before.
        if (!picture_) {
            picture_ = Media::AllocVideoFrame(config_.width, config_.height, video_->PixelFormat());
            scaler_ = Media::Scaler::Create(picture->width, picture->height, picture->format, config_.width,
                                            config_.height, video_->PixelFormat());
            if (!picture_ || !scaler_) return false;
        }
        // The encoder may still hold a reference to the previous picture's data; writing into it
        // without this would change a picture waiting to be coded.
        if (av_frame_make_writable(picture_.get()) < 0 || !scaler_->Scale(picture, picture_.get())) return false;
        // Timestamps are plain picture numbers: 0, 1, 2 and so on.
        picture_->pts = encoded_++;
        std::vector<Media::PacketPtr> packets;
        return video_->Encode(picture_.get(), packets) && Write(packets, videoStream_, video_->Context());
    }

    bool Write(std::vector<Media::PacketPtr>& packets, int stream, AVCodecContext* context)
    {
        for (auto& packet : packets) {
            // Without a muxer the packets are joined as they are, which makes the elementary
            // stream.
            if (!mux_) {
                pending_.insert(pending_.end(), packet->data, packet->data + packet->size);
                continue;
            }
            packet->stream_index = stream;
            // Converts from the encoder's ticks to the stream's: 1152 ticks of 1/48000 s are 2160
            // of 1/90000 s.
            av_packet_rescale_ts(packet.get(), context->time_base, mux_->streams[stream]->time_base);
            // libavformat may hold a packet until the other stream catches up, so its bytes can
            // reach pending_ in a later call.
            if (av_interleaved_write_frame(mux_, packet.get()) < 0) return false;
        }
        return true;
    }

    int system_ = -1;
    DvMpeg2Params params_{};
    bool withAudio_ = true;
    bool failed_ = false;
    Media::VideoEncoderConfig config_;
    std::unique_ptr<Media::VideoDecoder> dv_;
    std::unique_ptr<Media::VideoEncoder> video_;
    std::unique_ptr<Media::AudioEncoder> audio_;
    std::unique_ptr<Media::Resampler> resampler_;
    // The input format resampler_ was built for.
    int resamplerRate_ = 0, resamplerChannels_ = 0;
    std::unique_ptr<Media::Scaler> scaler_;
    Media::FramePtr picture_;
    std::int64_t decoded_ = 0, encoded_ = 0;
    AVFormatContext* mux_ = nullptr;
    int videoStream_ = -1, audioStream_ = -1;
    // Coded bytes not yet taken by WriteFile or Publish.
    std::vector<std::uint8_t> pending_;
    std::FILE* file_ = nullptr;
    std::string path_;
};

// The stream object handed to the caller, with the session behind it.
struct StreamObject {
    DvMpeg2Bitstream stream; // first: the caller reads the count and bytes from its address
    std::unique_ptr<Session> session;
};

StreamObject* ObjectOf(void* stream)
{
    return reinterpret_cast<StreamObject*>(stream);
}

// Moves what the session produced into the stream object.
bool Publish(StreamObject* object)
{
    auto& pending = object->session->Pending();
    // Compared with the room left, so nothing is copied in part. Bytes that do not fit stay
    // pending and go out with a later call, once DvMpeg2FlushBitstream has made room.
    if (pending.size() > DV_MPEG2_STREAM_CAPACITY - object->stream.count) return false;
    if (!pending.empty()) std::memcpy(object->stream.bytes + object->stream.count, pending.data(), pending.size());
    object->stream.count += static_cast<std::uint32_t>(pending.size());
    pending.clear();
    return true;
}

// Both styles share the same calls; a stream object is told from a file
// handle by the session pointer being in the object.
constexpr std::uint32_t FILE_MAGIC = 0x46494C45; // "FILE"; no stream holds that many bytes
// The magic must stay the first member, since SessionOf reads it from the bare handle address.
struct FileHandle {
    std::uint32_t magic = FILE_MAGIC;
    Session session;
};
// Kept in the word after the stream's count, where SessionOf looks for it.
constexpr std::uint32_t STREAM_MAGIC = 0x5354524D; // "STRM"

Session* SessionOf(void* handle, StreamObject** object)
{
    *object = nullptr;
    if (!handle) return nullptr;
    auto* magic = static_cast<std::uint32_t*>(handle);
    // The first word is the magic of a file handle but the byte count of a stream, so the second
    // word is what marks a stream. For a file handle object stays null, which tells the callers
    // the two apart.
    if (magic[0] == FILE_MAGIC) return &static_cast<FileHandle*>(handle)->session;
    if (magic[1] == STREAM_MAGIC) {
        *object = ObjectOf(handle);
        // Null until DvMpeg2Init has succeeded, so callers test the session and not just the
        // object.
        return (*object)->session.get();
    }
    return nullptr;
}

} // namespace

DVCODEC_EXPORT int DvMpeg2CreateBitstream(DvMpeg2Bitstream** stream)
{
    if (!stream) return -1;
    auto* object = new (std::nothrow) StreamObject();
    if (!object) return -1;
    object->stream.count = 0;
    object->stream.reserved[0] = STREAM_MAGIC;
    *stream = &object->stream;
    return 0;
}

DVCODEC_EXPORT int DvMpeg2Init(DvMpeg2Bitstream* stream, const std::uint8_t* frame, const DvMpeg2Params* params)
{
    if (!stream || !frame || !params) return -1;
    StreamObject* object = ObjectOf(stream);
    // Replaces any earlier session, so one object can carry several streams in turn. The count is
    // not reset: new bytes follow those still in the buffer.
    object->session = std::make_unique<Session>();
    if (!object->session->Open(frame, *params)) {
        object->session.reset();
        return -1;
    }
    // Writing the muxer's header may already have produced bytes.
    return Publish(object) ? 0 : -1;
}

DVCODEC_EXPORT int DvMpeg2PutWave(void* handle, const std::int16_t* pcm, int samples, int rate, int channels)
{
    StreamObject* object;
    Session* session = SessionOf(handle, &object);
    if (!session || !session->PutWave(pcm, samples, rate, channels)) return -1;
    // For a file handle the bytes wait in the session until DvMpeg2FileWrite or DvMpeg2FileClose.
    return !object || Publish(object) ? 0 : -1;
}

DVCODEC_EXPORT int DvMpeg2PutVideo(void* handle, const std::uint8_t* frame1, const std::uint8_t* frame2,
                                   const std::uint8_t* frame3)
{
    StreamObject* object;
    Session* session = SessionOf(handle, &object);
    const std::uint8_t* frames[3] = {frame1, frame2, frame3};
    // The first frame is required; the other two may be null and are skipped.
    if (!session || !frame1 || !session->PutVideo(frames)) return -1;
    return !object || Publish(object) ? 0 : -1;
}

DVCODEC_EXPORT int DvMpeg2FlushBitstream(DvMpeg2Bitstream* stream)
{
    if (!stream) return -1;
    // Only marks the buffer as empty, for a caller that has taken the bytes. The encoders are not
    // drained; that is DvMpeg2Exit's work.
    stream->count = 0;
    return 0;
}

DVCODEC_EXPORT int DvMpeg2Exit(DvMpeg2Bitstream* stream)
{
    StreamObject* object;
    Session* session = SessionOf(stream, &object);
    // Finishing leaves the session in place; DvMpeg2DestroyBitstream or another DvMpeg2Init frees
    // it.
    if (!session || !session->Finish()) return -1;
    return Publish(object) ? 0 : -1;
}

DVCODEC_EXPORT int DvMpeg2DestroyBitstream(DvMpeg2Bitstream* stream)
{
    if (!stream) return -1;
    // Deleted as the StreamObject it was created as, which frees the session with it.
    delete ObjectOf(stream);
    return 0;
}

DVCODEC_EXPORT int DvMpeg2FileOpen(void** handle, const char* path, const std::uint8_t* frame,
                                   const DvMpeg2Params* params)
{
    if (!handle || !path || !frame || !params) return -1;
    auto* file = new (std::nothrow) FileHandle();
    if (!file) return -1;
    // The file is opened last, so a frame the session cannot take does not empty an existing file
    // of that name.
    if (!file->session.Open(frame, *params) || !file->session.OpenFile(path)) {
        file->session.Abandon();
        delete file;
        return -1;
    }
    *handle = file;
    return 0;
}

DVCODEC_EXPORT int DvMpeg2FileWrite(void* handle)
{
    StreamObject* object;
    Session* session = SessionOf(handle, &object);
    // A non-null object means a stream was passed, which has no file to write.
    if (!session || object) return -1;
    if (!session->WriteFile()) {
        // The caller forgets a handle whose write failed: nothing of it may stay behind.
        session->Abandon();
        delete static_cast<FileHandle*>(handle);
        return -1;
    }
    return 0;
}

DVCODEC_EXPORT int DvMpeg2FileClose(void* handle)
{
    StreamObject* object;
    Session* session = SessionOf(handle, &object);
    if (!session || object) return -1;
    // Finish leaves the last bytes in pending_, so WriteFile must follow it; if Finish fails,
    // nothing more is written.
    const bool ok = session->Finish() && session->WriteFile();
    if (!ok) session->Abandon();
    // The handle is freed on success and failure alike, and the session's destructor closes a file
    // that is still open.
    delete static_cast<FileHandle*>(handle);
    return ok ? 0 : -1;
}
