#include "MediaGraph/DvdDecoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/DvdEncoderSettings.h"

namespace Discaro::MediaGraph::Dvd {
namespace {

using Discaro::Media::AllocPacket;
using Discaro::Media::AudioDecoder;
using Discaro::Media::FramePtr;
using Discaro::Media::PacketPtr;
using Discaro::Media::VideoCodec;
using Discaro::Media::VideoDecoder;

struct ParserClose {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserClose>;

AVCodecID AudioCodecOf(int substream)
{
    if (substream >= 0x80 && substream <= 0x87) return AV_CODEC_ID_AC3;
    if (substream >= 0x88 && substream <= 0x8F) return AV_CODEC_ID_DTS;
    if (substream >= 0xA0 && substream <= 0xA7) return AV_CODEC_ID_PCM_DVD;
    if (substream >= 0xC0 && substream <= 0xC7) return AV_CODEC_ID_MP2;
    return AV_CODEC_ID_NONE;
}

} // namespace

struct Decoders::Impl {
    PictureHandler pictures;
    SoundHandler sound;

    std::unique_ptr<VideoDecoder> video;
    ParserPtr videoParser;
    std::vector<FramePtr> frames;

    int audioStream = -1;
    std::unique_ptr<AudioDecoder> audio;
    ParserPtr audioParser; // none for LPCM, whose packets are whole
    std::vector<std::int16_t> samples;
    PacketPtr packet = AllocPacket();

    void OpenVideo()
    {
        video = VideoDecoder::Create(VideoCodec::Mpeg2);
        videoParser.reset(av_parser_init(AV_CODEC_ID_MPEG2VIDEO));
    }

    void HandOut()
    {
        for (const FramePtr& f : frames)
            if (pictures) pictures(*f);
        frames.clear();
    }

    void Video(const std::uint8_t* data, std::size_t size)
    {
        if (!video) OpenVideo();
        if (!video || !videoParser) return;
        const bool flush = data == nullptr;
        do {
            std::uint8_t* picture = nullptr;
            int bytes = 0;
            const int used = av_parser_parse2(videoParser.get(), video->Context(), &picture, &bytes, data, int(size),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) break;
            if (bytes > 0) video->Decode(picture, std::size_t(bytes), 0, frames);
            if (data) {
                data += used;
                size -= std::size_t(used);
            }
            if (flush) break;
        } while (size > 0);
        if (flush) video->Decode(nullptr, 0, 0, frames);
        HandOut();
    }

    bool OpenAudio(int substream)
    {
        audio.reset();
        audioParser.reset();
        audioStream = substream;
        const AVCodecID id = AudioCodecOf(substream);
        if (id == AV_CODEC_ID_NONE) return false;
        AVCodecParameters* parameters = avcodec_parameters_alloc();
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = id;
        audio = AudioDecoder::Create(parameters);
        avcodec_parameters_free(&parameters);
        if (id != AV_CODEC_ID_PCM_DVD) audioParser.reset(av_parser_init(id));
        return audio != nullptr;
    }

    void DecodeAudio(const std::uint8_t* data, std::size_t size)
    {
        packet->data = const_cast<std::uint8_t*>(data);
        packet->size = int(size);
        audio->Decode(data ? packet.get() : nullptr, samples);
        if (!samples.empty() && sound && audio->Channels() > 0)
            sound(samples.data(), samples.size(), audio->SampleRate(), audio->Channels());
        samples.clear();
    }

    void Audio(int substream, const std::uint8_t* data, std::size_t size)
    {
        if (substream != audioStream && !OpenAudio(substream)) return;
        if (!audio) return;
        if (!audioParser) {
            DecodeAudio(data, size);
            return;
        }
        while (size > 0) {
            std::uint8_t* frame = nullptr;
            int bytes = 0;
            const int used = av_parser_parse2(audioParser.get(), audio->Context(), &frame, &bytes, data, int(size),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) return;
            if (bytes > 0) DecodeAudio(frame, std::size_t(bytes));
            data += used;
            size -= std::size_t(used);
        }
    }
};

Decoders::Decoders(PictureHandler pictures, SoundHandler sound) : m_impl(std::make_unique<Impl>())
{
    m_impl->pictures = std::move(pictures);
    m_impl->sound = std::move(sound);
}

Decoders::~Decoders() = default;

void Decoders::OnPacket(const Packet& packet)
{
    if (packet.kind == StreamKind::Video)
        m_impl->Video(packet.data, packet.size);
    else if (packet.kind == StreamKind::Audio)
        m_impl->Audio(packet.substream, packet.data, packet.size);
}

void Decoders::OnDiscontinuity()
{
    Drain();
    m_impl->OpenVideo();
    m_impl->audioStream = -1;
}

void Decoders::Drain()
{
    if (m_impl->video) m_impl->Video(nullptr, 0);
    if (m_impl->audio) m_impl->DecodeAudio(nullptr, 0);
}

} // namespace Discaro::MediaGraph::Dvd
