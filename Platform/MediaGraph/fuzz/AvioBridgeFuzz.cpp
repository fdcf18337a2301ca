// Any bytes a user can hand to a splitter, through the libavformat bridge and
// the decoders behind it. The first byte picks the splitter's format list.
#include "MediaGraph/AvioBridge.h"
#include "MediaGraph/CodecBackEnds.h"

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

using namespace Discaro::Media;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte is taken modulo the five entries: 7 picks index 2, MPEG2_FORMATS. Reordering
    // or adding entries changes what existing inputs exercise.
    static const char* const kFormats[] = {AVI_FORMATS, MPEG1_FORMATS, MPEG2_FORMATS, DV_FORMATS, WAVE_FORMATS};
    // A static initialiser runs once per process, so the log level is set on the first input only.
    static bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    // Without a first byte there is no list to pick, and size - 1 below would wrap around.
    if (size < 1) return 0;
    const char* formats = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    MemoryByteSource source(data + 1, size - 1);
    auto demuxer = Demuxer::Open(source, formats);
    if (!demuxer) return 0;
    // One slot per stream number; a slot stays null for other stream types and where Create
    // returns nothing.
    std::vector<std::unique_ptr<VideoDecoder>> video(demuxer->StreamCount());
    std::vector<std::unique_ptr<AudioDecoder>> audio(demuxer->StreamCount());
    for (int i = 0; i < demuxer->StreamCount(); ++i) {
        const AVCodecParameters* p = demuxer->Stream(i)->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO)
            video[i] = VideoDecoder::Create(p);
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO)
            audio[i] = AudioDecoder::Create(p);
    }
    auto dvAudio = DvAudioDecoder::Create();
    PacketPtr packet = AllocPacket();
    std::vector<FramePtr> frames;
    std::vector<std::int16_t> samples;
    // The cap of 200 packets bounds the time one input can take.
    for (int n = 0; n < 200 && demuxer->ReadPacket(packet.get()) == 1; ++n) {
        const int s = packet->stream_index;
        if (s >= 0 && s < demuxer->StreamCount()) {
            if (video[s]) video[s]->Decode(packet.get(), frames);
            if (audio[s]) audio[s]->Decode(packet.get(), samples);
            // DV carries its sound inside the video frames, so the same packet goes to the audio
            // decoder too.
            if (demuxer->Stream(s)->codecpar->codec_id == AV_CODEC_ID_DVVIDEO && dvAudio) {
                DvAudioInfo info;
                dvAudio->Decode(packet->data, static_cast<std::size_t>(packet->size), info, samples);
            }
        }
        av_packet_unref(packet.get());
        frames.clear();
        samples.clear();
    }
    // Seeks after reading has stopped, whether at the end, on an error or at the cap.
    if (demuxer->StreamCount() > 0) demuxer->Seek(0);
    return 0;
}
