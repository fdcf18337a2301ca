/*
 * Reads and writes the packs, track numbers, block ids and 16-bit sound of a DV frame in place,
 * keeping no state between calls. Three walkers visit the pack places and hand each to a lambda;
 * the finders and replacers build on them, and ReadSystemData and WriteSystemData on those.
 * EncodePcm16 completes only audio source packs that already exist, so PutPcm16 lays packs down
 * first in a half that has none. Functions given a frame and a system index the buffer without a
 * size check, so the caller must supply FrameBytes(system) bytes; PutPcm16 compares the size
 * itself.
 */
#include "DvDif.h"
#include "DvAudioFrame.h"

#include <algorithm>
#include <cstring>

namespace Discaro::DvCodec::Dif {

namespace {

// Section types, held in the top three bits of a block's first ID byte.
constexpr std::uint8_t SCT_HEADER = 0, SCT_SUBCODE = 1, SCT_VAUX = 2, SCT_AUDIO = 3, SCT_VIDEO = 4;
// The type byte that starts a pack. PACK_NONE marks a free place: WriteVauxPack and
// WriteSubcodePack add a pack only where they find it.
constexpr std::uint8_t PACK_NONE = 0xFF, PACK_TIMECODE = 0x13, PACK_AS = 0x50, PACK_ASC = 0x51, PACK_VS = 0x60,
                       PACK_VSC = 0x61, PACK_REC_DATE = 0x62, PACK_REC_TIME = 0x63;

// Skips the type byte, so a pack 50 01 02 03 04 gives 0x04030201.
std::uint32_t FieldOf(const std::uint8_t* pack)
{
    return MakePackField(pack[1], pack[2], pack[3], pack[4]);
}

void PutField(std::uint8_t* pack, std::uint8_t type, std::uint32_t field)
{
    pack[0] = type;
    for (int pc = 1; pc <= 4; ++pc) pack[pc] = PackByte(field, pc);
}

// Calls f(pack) for every subcode pack, VAUX pack, or AAUX pack of the
// sequences [first, last).
template <typename F>
void ForSubcodePacks(std::uint8_t* frame, int system, F f)
{
    // Pack j follows the block's 3-byte ID, j sync blocks of 8 bytes and its own 3-byte ID part:
    // for j = 2 the offset is 3 + 16 + 3 = 22.
    for (int s = 0; s < Sequences(system); ++s)
        for (int b = 0; b < 2; ++b)
            for (int j = 0; j < 6; ++j) f(frame + BlockOffset(s, 1 + b) + 3 + 8 * j + 3);
}
// Hands over the start of a block's fifteen packs rather than one pack, so that f can stop at the
// first free place of each block. The packs fill bytes 3 to 77 of the 80.
template <typename F>
void ForVauxBlocks(std::uint8_t* frame, int system, F f)
{
    for (int s = 0; s < Sequences(system); ++s)
        for (int b = 0; b < 3; ++b) f(frame + BlockOffset(s, 3 + b) + 3);
}
// Takes a range of sequences instead of a system because each half of the frame carries its own
// channel and its own packs.
template <typename F>
void ForAudioPacks(std::uint8_t* frame, int first, int last, F f)
{
    for (int s = first; s < last; ++s)
        for (int a = 0; a < 9; ++a) f(frame + BlockOffset(s, AudioBlockIndex(a)) + 3);
}

// The first match in frame order wins, VAUX before subcode when both are asked for; null when
// there is none. A walker cannot be left early, so the lambdas test `found` and pass over the
// rest.
const std::uint8_t* FindPack(const std::uint8_t* frame, int system, std::uint8_t type, bool subcode, bool vaux)
{
    // The walkers want a writable frame, but the lambdas here only read, so the caller's frame
    // stays unchanged.
    auto* f = const_cast<std::uint8_t*>(frame);
    const std::uint8_t* found = nullptr;
    if (vaux)
        ForVauxBlocks(f, system, [&](std::uint8_t* block) {
            for (int p = 0; p < 15 && !found; ++p)
                if (block[5 * p] == type) found = block + 5 * p;
        });
    if (subcode && !found)
        ForSubcodePacks(f, system, [&](std::uint8_t* pack) {
            if (!found && pack[0] == type) found = pack;
        });
    return found;
}

const std::uint8_t* FindAudioPack(const std::uint8_t* frame, int first, int last, std::uint8_t type)
{
    const std::uint8_t* found = nullptr;
    ForAudioPacks(const_cast<std::uint8_t*>(frame), first, last, [&](std::uint8_t* pack) {
        if (!found && pack[0] == type) found = pack;
    });
    return found;
}

void ReplaceAudioPacks(std::uint8_t* frame, int first, int last, std::uint8_t type, std::uint32_t field)
{
    // DV_NO_PACK means the record has no such pack; written out, it would cover a valid pack's
    // data with four 0xFF bytes.
    if (field == DV_NO_PACK) return;
    ForAudioPacks(frame, first, last, [&](std::uint8_t* pack) {
        if (pack[0] == type) PutField(pack, type, field);
    });
}

void WriteVauxPack(std::uint8_t* frame, int system, std::uint8_t type, std::uint32_t field)
{
    if (field == DV_NO_PACK) return;
    bool replaced = false;
    ForVauxBlocks(frame, system, [&](std::uint8_t* block) {
        for (int p = 0; p < 15; ++p)
            if (block[5 * p] == type) {
                PutField(block + 5 * p, type, field);
                replaced = true;
            }
    });
    // New places are used only when the whole frame held no pack of this type; otherwise repeated
    // writes would fill the free places with copies.
    if (replaced) return;
    ForVauxBlocks(frame, system, [&](std::uint8_t* block) {
        for (int p = 0; p < 15; ++p)
            if (block[5 * p] == PACK_NONE) {
                PutField(block + 5 * p, type, field);
                // Leaves the lambda only, so each VAUX block gets one copy in its first free
                // place, and a block without one is passed over.
                return;
            }
    });
}

void WriteSubcodePack(std::uint8_t* frame, int system, std::uint8_t type, std::uint32_t field)
{
    if (field == DV_NO_PACK) return;
    bool replaced = false;
    ForSubcodePacks(frame, system, [&](std::uint8_t* pack) {
        if (pack[0] == type) {
            PutField(pack, type, field);
            replaced = true;
        }
    });
    if (replaced) return;
    // Plain loops, because the search must stop within a block and start again in the next: the
    // break ends only the six sync blocks, giving one copy per subcode block.
    for (int s = 0; s < Sequences(system); ++s)
        for (int b = 0; b < 2; ++b)
            for (int j = 0; j < 6; ++j) {
                std::uint8_t* pack = frame + BlockOffset(s, 1 + b) + 3 + 8 * j + 3;
                if (pack[0] == PACK_NONE) {
                    PutField(pack, type, field);
                    break;
                }
            }
}

} // namespace

// Reads bytes 0 to 3, so a frame that is not null needs at least four. Section type, sequence
// number and block number must all be zero.
int HeaderSystem(const std::uint8_t* frame)
{
    if (!frame || (frame[0] >> 5) != SCT_HEADER || (frame[1] >> 4) != 0 || frame[2] != 0) return -1;
    return (frame[3] & 0x80) ? DV_SYSTEM_625_50 : DV_SYSTEM_525_60;
}

std::uint32_t ReadAtn(const std::uint8_t* frame, int sequence)
{
    std::uint32_t atn = 0;
    for (int k = 0; k < 3; ++k) {
        const std::uint8_t* id = frame + BlockOffset(sequence, 1) + 3 + 8 * k;
        // With id[0] = 0xF5 and id[1] = 0xA3 the byte is 0x05 | 0xA0 = 0xA5; the other two nibbles
        // are not part of the number.
        atn |= std::uint32_t((id[0] & 0x0F) | (id[1] & 0xF0)) << (8 * k);
    }
    return atn;
}

void WriteAtn(std::uint8_t* frame, int system, std::uint32_t atn)
{
    for (int s = 0; s < Sequences(system); ++s) {
        // The count wraps within 23 bits and the blank flag is carried over apart from it, so a
        // number of 0x7FFFFF is followed by 0 and does not spill into bit 23.
        const std::uint32_t track = (atn & 0x800000) | ((atn + static_cast<std::uint32_t>(s)) & 0x7FFFFF);
        for (int k = 0; k < 3; ++k) {
            std::uint8_t* id = frame + BlockOffset(s, 1) + 3 + 8 * k;
            const std::uint8_t bits = static_cast<std::uint8_t>(track >> (8 * k));
            id[0] = static_cast<std::uint8_t>((id[0] & 0xF0) | (bits & 0x0F));
            id[1] = static_cast<std::uint8_t>((id[1] & 0x0F) | (bits & 0xF0));
        }
    }
}

void ReadSystemData(const std::uint8_t* frame, int system, DvSystemData& data)
{
    data = DvSystemData{};
    auto field = [](const std::uint8_t* pack) { return pack ? FieldOf(pack) : DV_NO_PACK; };
    const std::uint32_t atn = ReadAtn(frame, 0);
    // A blank number must not be written back as a number: WriteAtn would add the sequence to
    // 0xFFFFFF and put 0x800000 into sequence 1. As DV_NO_PACK it is left alone.
    data.atn = atn == 0xFFFFFF ? DV_NO_PACK : atn;
    data.timeCode = field(FindPack(frame, system, PACK_TIMECODE, true, false));
    const int half = Sequences(system) / 2;
    data.audioSource1 = field(FindAudioPack(frame, 0, half, PACK_AS));
    data.audioControl1 = field(FindAudioPack(frame, 0, half, PACK_ASC));
    data.audioSource2 = field(FindAudioPack(frame, half, 2 * half, PACK_AS));
    data.audioControl2 = field(FindAudioPack(frame, half, 2 * half, PACK_ASC));
    data.videoSource = field(FindPack(frame, system, PACK_VS, false, true));
    data.videoControl = field(FindPack(frame, system, PACK_VSC, false, true));
    // Date and time may sit in either area. VAUX is searched first, and it is also where
    // WriteSystemData puts them.
    data.recDate = field(FindPack(frame, system, PACK_REC_DATE, true, true));
    data.recTime = field(FindPack(frame, system, PACK_REC_TIME, true, true));
}

void WriteSystemData(std::uint8_t* frame, int system, const DvSystemData& data)
{
    // The pack writers test for DV_NO_PACK themselves; WriteAtn does not, so the test is made
    // here.
    if (data.atn != DV_NO_PACK) WriteAtn(frame, system, data.atn);
    WriteSubcodePack(frame, system, PACK_TIMECODE, data.timeCode);
    const int half = Sequences(system) / 2;
    ReplaceAudioPacks(frame, 0, half, PACK_AS, data.audioSource1);
    ReplaceAudioPacks(frame, 0, half, PACK_ASC, data.audioControl1);
    ReplaceAudioPacks(frame, half, 2 * half, PACK_AS, data.audioSource2);
    ReplaceAudioPacks(frame, half, 2 * half, PACK_ASC, data.audioControl2);
    WriteVauxPack(frame, system, PACK_VS, data.videoSource);
    WriteVauxPack(frame, system, PACK_VSC, data.videoControl);
    WriteVauxPack(frame, system, PACK_REC_DATE, data.recDate);
    WriteVauxPack(frame, system, PACK_REC_TIME, data.recTime);
}

int CheckIds(const std::uint8_t* frame, int system)
{
    if (!frame) return 1;
    const int header = HeaderSystem(frame);
    if (header < 0) return 2;
    if (header != system) return 4;
    int status = 0;
    for (int s = 0; s < Sequences(system); ++s) {
        // Audio and video blocks are numbered apart within a sequence: block 6 must say audio 0,
        // block 7 video 0, block 22 audio 1 and block 23 video 15.
        int audio = 0, video = 0;
        for (int b = 0; b < BLOCKS_PER_SEQUENCE; ++b) {
            const std::uint8_t* id = frame + BlockOffset(s, b);
            std::uint8_t sct, dbn;
            if (b == 0) {
                sct = SCT_HEADER;
                dbn = 0;
            } else if (b < 3) {
                sct = SCT_SUBCODE;
                dbn = static_cast<std::uint8_t>(b - 1);
            } else if (b < 6) {
                sct = SCT_VAUX;
                dbn = static_cast<std::uint8_t>(b - 3);
            } else if ((b - 6) % 16 == 0) {
                sct = SCT_AUDIO;
                dbn = static_cast<std::uint8_t>(audio++);
            } else {
                sct = SCT_VIDEO;
                dbn = static_cast<std::uint8_t>(video++);
            }
            // The first mismatch ends the check, so 16 takes precedence over the 8 set from the
            // header flags below.
            if ((id[0] >> 5) != sct || (id[1] >> 4) != s || id[2] != dbn) return 16;
        }
    }
    // TF1 (audio), TF2 (video), TF3 (subcode): 1 = not transmitted.
    if ((frame[5] & 0x80) || (frame[6] & 0x80) || (frame[7] & 0x80)) status = 8;
    return status;
}

int MinSamples(int system, int smp)
{
    // Rows are 525/60 and 625/50, columns the SMP codes. The result 0 for another code is what
    // makes EncodePcm16 refuse it.
    static const int table[2][3] = {{1580, 1452, 1053}, {1896, 1742, 1264}};
    if (smp < 0 || smp > 2) return 0;
    return table[system == DV_SYSTEM_625_50 ? 1 : 0][smp];
}

int RateOfSmp(int smp)
{
    switch (smp) {
    case 0: return 48000;
    case 1: return 44100;
    case 2: return 32000;
    default: return 0;
    }
}

int SmpOfRate(int rate)
{
    switch (rate) {
    case 48000: return 0;
    case 44100: return 1;
    case 32000: return 2;
    default: return -1;
    }
}

bool EncodePcm16(std::uint8_t* frame, int system, const std::int16_t* interleaved, int samples, int smp)
{
    const bool pal = system == DV_SYSTEM_625_50;
    const int half = Sequences(system) / 2;
    // Nine audio blocks in each of a half's 5 or 6 sequences. The 72 sample bytes of a block hold
    // 36 such rows, so a channel has room for 1620 or 1944 samples.
    const int perRow = pal ? 54 : 45; // samples of one byte pair across a half's blocks
    const int minimum = MinSamples(system, smp);
    // The source pack stores the count as an excess over the minimum in six bits, hence the 63;
    // the room in the blocks is a second limit.
    if (minimum == 0 || samples < minimum || samples > minimum + 63 || samples > perRow * 36) return false;
    // A frame seldom fills every place: 1600 samples leave 20 of 1620 unused, and these must not
    // keep old sound.
    for (int s = 0; s < 2 * half; ++s)
        for (int a = 0; a < 9; ++a) std::memset(frame + BlockOffset(s, AudioBlockIndex(a)) + 8, 0, 72);
    for (int n = 0; n < samples; ++n) {
        // Neighbouring samples go to different sequences and blocks. In 525/60, sample 100 gives
        // sequence (33 + 2) % 5 = 0, block 3 + 10 / 15 = 3 and byte 8 + 2 * 2 = 12; the right
        // channel uses the same place five sequences later.
        const int ds = (n / 3 + 2 * (n % 3)) % half;
        const int da = 3 * (n % 3) + (n % perRow) / (perRow / 3);
        const int byte = 8 + 2 * (n / perRow);
        for (int c = 0; c < 2; ++c) {
            const auto v = static_cast<std::uint16_t>(interleaved[2 * n + c]);
            std::uint8_t* p = frame + BlockOffset(ds + c * half, AudioBlockIndex(da)) + byte;
            // Samples are stored high byte first, whatever the byte order of the machine.
            p[0] = static_cast<std::uint8_t>(v >> 8);
            p[1] = static_cast<std::uint8_t>(v);
        }
    }
    for (int c = 0; c < 2; ++c)
        ForAudioPacks(frame, c * half, (c + 1) * half, [&](std::uint8_t* pack) {
            if (pack[0] != PACK_AS) return;
            // Only the size bits change, the top two are kept: 1602 samples at 48 kHz in 525/60
            // store 1602 - 1580 = 22.
            pack[1] = static_cast<std::uint8_t>((pack[1] & 0xC0) | (samples - minimum));
            pack[2] = static_cast<std::uint8_t>((pack[2] & 0x80) | c); // one channel per block, pair, mode
            pack[4] = static_cast<std::uint8_t>((pack[4] & 0xC0) | (smp << 3));
        });
    return true;
}

} // namespace Discaro::DvCodec::Dif

namespace Discaro::DvCodec {

int SamplesOfFrame(bool pal, int rate, std::uint64_t index)
{
    if (Dif::SmpOfRate(rate) < 0) return 0;
    if (pal) return rate / 25;
    // Five frames give 1600 + 4 * 1602 = 8008 samples, exactly 5 * 1601.6, so the pattern does not
    // drift.
    if (rate == 48000) return index % 5 == 0 ? 1600 : 1602;
    // Each frame gets the difference of two rounded-down totals, so rounding never adds up. At
    // 44100 the totals 1471, 2942 and 4414 give frames of 1471, 1471 and 1472.
    auto upTo = [rate](std::uint64_t frames) { return frames * static_cast<std::uint64_t>(rate) * 1001 / 30000; };
    return static_cast<int>(upTo(index + 1) - upTo(index));
}

bool PutPcm16(std::uint8_t* frame, std::size_t size, const std::int16_t* interleaved, int samples, int rate)
{
    using namespace Dif;
    const int system = HeaderSystem(frame);
    const int smp = SmpOfRate(rate);
    if (system < 0 || smp < 0 || size != FrameBytes(system)) return false;
    const bool pal = system == DV_SYSTEM_625_50;
    const int half = Sequences(system) / 2;
    for (int c = 0; c < 2; ++c) {
        bool sourced = false;
        // One source pack is enough for the half to keep its packs as they are.
        ForAudioPacks(frame, c * half, (c + 1) * half, [&](std::uint8_t* pack) { sourced |= pack[0] == PACK_AS; });
        if (sourced) continue;
        // The packs' places: in even sequences the fourth and fifth audio
        // blocks, in odd ones the first and second.
        for (int s = c * half; s < (c + 1) * half; ++s)
            for (int a = 0; a < 9; ++a) {
                std::uint8_t* pack = frame + BlockOffset(s, AudioBlockIndex(a)) + 3;
                // 0 is the source pack's place and 1 the control pack's. Blocks before them in
                // even sequences come out negative and are cleared with the rest.
                const int place = a - (s % 2 == 0 ? 3 : 0);
                if (place == 0) {
                    pack[0] = PACK_AS;
                    pack[1] = 0xC0; // unlocked, reserved; AF_SIZE below
                    pack[2] = 0x00; // one channel per block; mode below
                    pack[3] = static_cast<std::uint8_t>(0xC0 | (pal ? 0x20 : 0)); // 50/60, SD
                    pack[4] = 0x80; // no emphasis; SMP below, 16-bit linear
                } else if (place == 1) {
                    pack[0] = PACK_ASC;
                    pack[1] = 0x1C; // copying free, digital source, no compression note
                    pack[2] = 0xCF; // no recording start or end here, original recording
                    pack[3] = static_cast<std::uint8_t>(0x80 | (pal ? 0x20 : 0x78)); // forward, normal speed
                    pack[4] = 0xFF;
                } else {
                    std::memset(pack, PACK_NONE, 5);
                }
            }
    }
    // Comes after the packs are in place, since the count, mode and rate are written only into
    // source packs that exist.
    return EncodePcm16(frame, system, interleaved, samples, smp);
}

} // namespace Discaro::DvCodec
