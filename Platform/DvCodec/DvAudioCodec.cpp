// tervanedvau.dll: the audio of DV frames. Decoding goes through the media
// layer's libdv decoder (16-bit or 12-bit recordings, first pair of
// channels as 16-bit stereo); encoding writes 16-bit stereo with the
// frame's own sample shuffle, so a 12-bit four-channel recording re-encodes
// as 16-bit stereo.
#include "DvDif/DvDif.h"
#include "DvExport.h"

#include "MediaGraph/CodecBackEnds.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace Discaro::DvCodec;
namespace Media = Discaro::Media;

namespace {

// libdv decoders keep per-frame state: one per thread that decodes.
Media::DvAudioDecoder* Decoder()
{
    // Built on the thread's first call and kept until the thread ends. A failed creation is kept
    // too, so later calls on that thread also get null.
    thread_local std::unique_ptr<Media::DvAudioDecoder> decoder = Media::DvAudioDecoder::Create();
    return decoder.get();
}

void FillBlockInfo(std::uint32_t source, int system, DvBlockInfo* info)
{
    // A null info is allowed, so a caller can ask for one of the two blocks.
    if (!info) return;
    std::memset(info, 0, sizeof(*info));
    if (source == DV_NO_PACK) {
        // Mode 0xF with the other words zero marks a block that has no source pack.
        info->word[DvBlockInfo::AudioMode] = 0xF;
        return;
    }
    const int smp = (PackByte(source, 4) >> 3) & 7;
    info->word[DvBlockInfo::AudioMode] = PackByte(source, 2) & 0x0F;
    info->word[DvBlockInfo::Frequency] = smp;
    const int minimum = Dif::MinSamples(system, smp);
    info->word[DvBlockInfo::Samples] = minimum ? minimum + (PackByte(source, 1) & 0x3F) : 0;
    info->word[DvBlockInfo::Channels] = 2;
    // Sized as 16-bit stereo, four bytes per sample, whatever the recorded sample size: 1920
    // samples give 7680 bytes.
    info->word[DvBlockInfo::Bytes] = info->word[DvBlockInfo::Samples] * 4;
}

// Decodes into pcm (16-bit stereo); the sample count, or -1.
int Decode(const std::uint8_t* frame, std::int16_t* pcm, int* rate)
{
    const int system = Dif::HeaderSystem(frame);
    Media::DvAudioDecoder* decoder = Decoder();
    if (system < 0 || !pcm || !decoder) return -1;
    Media::DvAudioInfo info;
    std::vector<std::int16_t> pair;
    if (!decoder->Decode(frame, Dif::FrameBytes(system), info, pair)) return -1;
    // pcm comes without a size, so the caller must have room for the whole frame's stereo samples.
    std::memcpy(pcm, pair.data(), pair.size() * sizeof(std::int16_t));
    if (rate) *rate = info.sampleRate;
    return info.samples;
}

} // namespace

DVCODEC_EXPORT int DV_AudioInit(int)
{
    // This prepares the calling thread only; another thread builds its own decoder at its first
    // decode.
    return Decoder() ? 0 : -1;
}

DVCODEC_EXPORT int DV_AudioInfo(const std::uint8_t* frame, DvBlockInfo* first, DvBlockInfo* second)
{
    const int system = Dif::HeaderSystem(frame);
    if (system < 0) return -1;
    DvSystemData data;
    Dif::ReadSystemData(frame, system, data);
    FillBlockInfo(data.audioSource1, system, first);
    FillBlockInfo(data.audioSource2, system, second);
    return 0;
}

DVCODEC_EXPORT int DV_AudioDec(const std::uint8_t* frame, std::int16_t* pcm, DvBlockInfo* info)
{
    int rate = 0;
    const int samples = Decode(frame, pcm, &rate);
    if (samples < 0) return -1;
    if (info) {
        // The decoder reports hertz, but the word holds the rate code, as in FillBlockInfo.
        // DV_AudioEnc reads this word and the sample count, so a decoded block's info can be
        // passed back for encoding. The audio mode word is not touched.
        info->word[DvBlockInfo::Frequency] = Dif::SmpOfRate(rate);
        info->word[DvBlockInfo::Samples] = samples;
        info->word[DvBlockInfo::Channels] = 2;
        info->word[DvBlockInfo::Bytes] = samples * 4;
    }
    return 0;
}

DVCODEC_EXPORT int DV_AudioEnc(std::uint8_t* frame, const std::int16_t* pcm, DvBlockInfo* info)
{
    // The frame is rewritten in place and its own header gives the system, so it must already be a
    // DV frame before audio goes in.
    const int system = Dif::HeaderSystem(frame);
    if (system < 0 || !pcm || !info) return -1;
    const bool ok =
        Dif::EncodePcm16(frame, system, pcm, info->word[DvBlockInfo::Samples], info->word[DvBlockInfo::Frequency]);
    return ok ? 0 : -1;
}

DVCODEC_EXPORT int DVDecodeAudio(const std::uint8_t* frame, std::int16_t* pcm, AudioCodecParams* params)
{
    const int samples = Decode(frame, pcm, nullptr);
    if (samples < 0) return -1;
    // Only the count is returned. DVEncodeAudio also reads description, which the caller therefore
    // sets itself.
    if (params) params->samples = samples;
    return 0;
}

DVCODEC_EXPORT int DVEncodeAudio(std::uint8_t* frame, const std::int16_t* pcm, AudioCodecParams* params)
{
    const int system = Dif::HeaderSystem(frame);
    if (system < 0 || !pcm || !params) return -1;
    // description goes where DV_AudioEnc passes its Frequency word, so it carries a rate code and
    // not hertz.
    return Dif::EncodePcm16(frame, system, pcm, params->samples, params->description) ? 0 : -1;
}
