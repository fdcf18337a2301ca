// brimlet.dll: the system data of one DV frame as a fixed record, and the
// description of its audio.
#include "DvDif/DvDif.h"
#include "DvExport.h"

#include <initializer_list>

using namespace Discaro::DvCodec;

namespace {

bool ValidSystem(int system)
{
    return system == DV_SYSTEM_525_60 || system == DV_SYSTEM_625_50;
}

// The mode is the low four bits of PC2. A missing pack gives 0xF, the value that also marks a
// block without audio, so callers test for one number: a PC2 of 0x31 gives 1.
int AudioMode(std::uint32_t source)
{
    return source == DV_NO_PACK ? 0xF : (PackByte(source, 2) & 0x0F);
}

} // namespace

DVCODEC_EXPORT int BRIMLET_GetSystemData(const std::uint8_t* frame, int system, DvSystemData* data, int* trackFormat)
{
    if (!frame || !data || !ValidSystem(system)) return -1;
    Dif::ReadSystemData(frame, system, *data);
    // One track per DIF sequence: consecutive numbers within the frame mean
    // the standard track pitch.
    if (trackFormat && data->atn != DV_NO_PACK) {
        // The subtraction is masked to 23 bits so that a wrapping track number still counts as
        // consecutive: 0x7FFFFF followed by 0 gives 1. For other distances trackFormat is left
        // untouched, so the caller sets its default beforehand.
        const std::uint32_t next = Dif::ReadAtn(frame, 1);
        if (((next - data->atn) & 0x7FFFFF) == 1) *trackFormat = 1;
    }
    return 0;
}

DVCODEC_EXPORT int BRIMLET_SetSystemData(std::uint8_t* frame, int system, const DvSystemData* data, int* trackFormat)
{
    (void)trackFormat;
    if (!frame || !data || !ValidSystem(system)) return -1;
    Dif::WriteSystemData(frame, system, *data);
    return 0;
}

DVCODEC_EXPORT int BRIMLET_CheckID(const std::uint8_t* frame, int system, int flags)
{
    (void)flags;
    // An unknown system answers 1 here, not the -1 of the neighbouring calls.
    if (!ValidSystem(system)) return 1;
    return Dif::CheckIds(frame, system);
}

DVCODEC_EXPORT int BRIMLET_GetWaveInfo(const DvSystemData* data, DvWaveInfo* info)
{
    if (!data || !info) return -1;
    *info = DvWaveInfo{};
    const int mode1 = AudioMode(data->audioSource1), mode2 = AudioMode(data->audioSource2);
    // Rate, system and sample size are read from the first pack, so without it the frame counts as
    // silent even when the second pack is there. That is a successful answer: the result is 0 and
    // the format code tells.
    if (data->audioSource1 == DV_NO_PACK || (mode1 == 0xF && mode2 == 0xF)) {
        info->formatCode = DV_WAVE_NO_AUDIO;
        for (auto& block : info->blocks) block.audioMode = 0xF;
        return 0;
    }
    const std::uint32_t as = data->audioSource1;
    // PC4 holds the rate code in bits 3 to 5 and the quantization in bits 0 to 2, where 1 means 12
    // bits. A value of 0x11 gives rate code 2 with 12-bit samples.
    const int smp = (PackByte(as, 4) >> 3) & 7;
    const bool twelveBit = (PackByte(as, 4) & 7) == 1;
    const int system = (PackByte(as, 3) & 0x20) ? DV_SYSTEM_625_50 : DV_SYSTEM_525_60;
    const int rate = Dif::RateOfSmp(smp);
    info->blockCount = (mode1 != 0xF) + (mode2 != 0xF);
    // With 12 bits, rate code 2 and mode 1 this gives 0x110321; with 16 bits, rate code 0 and mode
    // 0 it gives 0x10300.
    info->formatCode = (twelveBit ? 0x100000 : 0) | 0x10300 | (smp << 4) | mode1;
    // Two blocks mean four channels for 12-bit audio only; with 16 bits they still make one stereo
    // pair.
    info->channels = static_cast<std::uint16_t>(twelveBit && mode2 != 0xF ? 4 : 2);
    info->samplesPerSecond = static_cast<std::uint32_t>(rate);
    info->bitsPerSample = static_cast<std::uint16_t>(twelveBit ? 12 : 16);
    // Each channel takes two bytes even for 12-bit audio, so four channels at 32000 Hz give 8
    // bytes and 256000 bytes per second.
    info->blockAlign = static_cast<std::uint16_t>(info->channels * 2);
    info->averageBytesPerSecond = info->samplesPerSecond * info->blockAlign;
    const int minimum = Dif::MinSamples(system, smp);
    // The low six bits of PC1 count the samples above the minimum for this system and rate. A
    // minimum of 0 means the pair has none, and the count stays 0.
    info->samples = minimum ? static_cast<std::uint32_t>(minimum + (PackByte(as, 1) & 0x3F)) : 0;
    const std::uint32_t sources[2] = {data->audioSource1, data->audioSource2};
    for (int i = 0; i < 2; ++i) {
        info->blocks[i].audioMode = AudioMode(sources[i]);
        info->blocks[i].pairBit = sources[i] == DV_NO_PACK ? 0 : (PackByte(sources[i], 2) >> 4) & 1;
        info->blocks[i].quantization = sources[i] == DV_NO_PACK ? 0 : PackByte(sources[i], 4) & 7;
    }
    return 0;
}

DVCODEC_EXPORT int BRIMLET_SetID(std::uint8_t* frame, int system, std::uint32_t atn)
{
    if (!frame || !ValidSystem(system)) return -1;
    Dif::WriteAtn(frame, system, atn);
    return 0;
}

DVCODEC_EXPORT int BRIMLET_SetWaveInfo(DvSystemData* data, const DvWaveInfo* info)
{
    // The packs are edited in place and keep the bits not replaced below, so the first one must
    // already exist.
    if (!data || !info || data->audioSource1 == DV_NO_PACK) return -1;
    const int smp = Dif::SmpOfRate(static_cast<int>(info->samplesPerSecond));
    if (smp < 0) return -1;
    for (std::uint32_t* field : {&data->audioSource1, &data->audioSource2}) {
        if (*field == DV_NO_PACK) continue;
        const int system = (PackByte(*field, 3) & 0x20) ? DV_SYSTEM_625_50 : DV_SYSTEM_525_60;
        const int extra = static_cast<int>(info->samples) - Dif::MinSamples(system, smp);
        // PC1 has six bits for the surplus; a larger or negative one would spill into the two
        // upper bits, which are kept.
        if (extra < 0 || extra > 63) return -1;
        const auto pc1 = static_cast<std::uint8_t>((PackByte(*field, 1) & 0xC0) | extra);
        // Rate code 2 with 12-bit samples over kept upper bits of 0xC0 gives 0xD1.
        const auto pc4 =
            static_cast<std::uint8_t>((PackByte(*field, 4) & 0xC0) | (smp << 3) | (info->bitsPerSample == 12 ? 1 : 0));
        *field = MakePackField(pc1, PackByte(*field, 2), PackByte(*field, 3), pc4);
    }
    return 0;
}
