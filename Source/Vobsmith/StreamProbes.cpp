/*
 * Works out the framing of an audio file from its first bytes or, for WAVE, from its chunk list.
 * Each Probe clears the results of the previous call, reads the file afresh and keeps its findings
 * in the object for the getters, so a probe object can be used again for another file. The AC-3
 * and DTS probes share ReadHead and treat a file that is missing or too short as not theirs; the
 * WAVE probe also keeps a failure code.
 */
#include "StreamProbes.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "WorkFile.h"

namespace Vobsmith {

namespace {

// Returns the bytes really read, which may be fewer than count, and none if the file cannot be
// opened. Callers check the size before they index.
std::vector<unsigned char> ReadHead(const std::string& path, std::size_t count)
{
    WorkFile f;
    std::vector<unsigned char> bytes;
    if (!f.Open(path, "r", 1)) return bytes;
    bytes.resize(count);
    const long n = f.ReadBytes(bytes.data(), count);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

// The top byte is widened to unsigned before the shift, since a value of 0x80 or more would not
// fit a signed int.
std::uint32_t Le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t Le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool HasPcmExtension(const std::string& path)
{
    return path.size() >= 4 && ::strcasecmp(path.c_str() + path.size() - 4, ".pcm") == 0;
}

} // namespace

// A frame holds 1536 samples, which is 32 ms at 48 kHz and 48 ms at 32 kHz, hence 4 and 6 bytes
// per kbit/s. At 384 kbit/s and 48 kHz that is 384 * 4 = 1536 bytes. 44.1 kHz gives no whole
// number, so it needs a table of its own.
std::uint32_t Ac3Probe::FrameBytes(int rateCode, int frameSizeCode)
{
    static const std::uint16_t kbps[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                           192, 224, 256, 320, 384, 448, 512, 576, 640};
    // 16-bit words per frame at 44.1 kHz without the padding word.
    static const std::uint16_t words441[19] = {69,  87,  104, 121, 139, 174, 208,  243,  278, 348,
                                               417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
    const int index = frameSizeCode >> 1;
    if (index < 0 || index > 18) return 0;
    switch (rateCode) {
    case 1: return words441[index] * 2u;
    case 2: return kbps[index] * 6u;
    default: return kbps[index] * 4u;
    }
}

int Ac3Probe::Probe(const std::string& path)
{
    kind_ = 0;
    frameSize_ = 0;
    rateKhz_ = 0;
    const std::vector<unsigned char> b = ReadHead(path, 3882);
    // The last byte used below is sync + 4, at most 16 + 4 = 20, so 21 bytes are enough.
    if (b.size() < 21) return kind_;
    std::size_t sync = 0;
    if (b[0] == 0x01 && b[1] == 0x10) {
        kind_ = 2;
        sync = IEC958_HEADER_BYTES;
    } else if (b[0] == 0x0B && b[1] == 0x77) {
        kind_ = 1;
    } else {
        return kind_;
    }
    // The top two bits are the sample rate code and the low six the frame-size code. 0x1C means 48
    // kHz and code 28, thus index 14, 384 kbit/s and 1536 bytes. The IEC 958 header is not part of
    // that size.
    const unsigned char code = b[sync + 4];
    const int rateCode = code >> 6;
    static const int rates[4] = {48, 44, 32, 0};
    rateKhz_ = rates[rateCode];
    frameSize_ = FrameBytes(rateCode, code & 0x3F);
    return kind_;
}

// Looks for one sync word, reads the frame size after it, then looks for the next sync word from
// where that frame should end. The distance still to go is the padding. Without a second sync word
// in range the kind stays 0.
int DtsProbe::Probe(const std::string& path)
{
    kind_ = 0;
    frameSize_ = 0;
    padding_ = 0;
    constexpr std::size_t HEAD = 2064;
    // Sync and size fields reach up to 7 bytes past a position, so the last index read is 2060,
    // inside the 2064 bytes.
    constexpr std::size_t LAST_POSITION = 2053;
    const std::vector<unsigned char> b = ReadHead(path, HEAD);
    if (b.size() < HEAD) return kind_;
    auto syncAt = [&](std::size_t i) {
        return b[i] == 0x7F && b[i + 1] == 0xFE && b[i + 2] == 0x80 && b[i + 3] == 0x01;
    };
    std::size_t i = 0;
    while (i <= LAST_POSITION && !syncAt(i)) ++i;
    if (i > LAST_POSITION) return kind_;
    // The 14-bit field holds the frame size less one. Low bits 0 in the first byte, then 0x7D and
    // 0xB0, give 2011 and so a frame of 2012 bytes. A next sync word 2048 bytes after the first
    // then means 36 bytes of padding.
    const std::uint32_t fsize = ((b[i + 5] & 0x03u) << 12) | (b[i + 6] << 4) | (b[i + 7] >> 4);
    const std::uint32_t frame = fsize + 1;
    std::uint32_t passed = 0;
    for (std::size_t j = i + frame; j <= LAST_POSITION; ++j) {
        if (syncAt(j)) {
            frameSize_ = frame;
            padding_ = passed;
            kind_ = passed > 0 ? 2 : 1;
            return kind_;
        }
        ++passed;
    }
    return kind_;
}

// Walks the chunks and uses the first format, data and fact chunk, in whatever order they come.
// Samples are not read, only located.
HRESULT WaveProbe::ReadRiff(const std::string& path)
{
    WorkFile f;
    if (!f.Open(path, "r", 1)) return WAVE_E_PROBE;
    unsigned char head[12];
    if (f.ReadBytes(head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return WAVE_E_PROBE;
    const std::int64_t fileSize = f.Size();
    // The RIFF chunk ends where its size says, or at the end of the file.
    std::int64_t riffEnd = 8 + static_cast<std::int64_t>(Le32(head + 4));
    if (fileSize >= 0 && riffEnd > fileSize) riffEnd = fileSize;
    std::int64_t pos = 12;
    std::vector<unsigned char> format;
    bool haveFormat = false;
    bool haveData = false;
    bool haveFact = false;
    std::uint32_t samples = 0;
    while (pos + 8 <= riffEnd) {
        unsigned char chunk[8];
        // The seek is needed for every chunk, because the branches below read all, part or none of
        // a body.
        if (f.Seek(pos, WorkFile::Begin) != pos || f.ReadBytes(chunk, 8) != 8) break;
        const std::uint32_t size = Le32(chunk + 4);
        const std::int64_t body = pos + 8;
        if (body + static_cast<std::int64_t>(size) > riffEnd) return WAVE_E_PROBE;
        if (!haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
            // Format chunks of 16 bytes are common; filling up to 18 with zeros keeps the fixed
            // offsets readable and makes a missing extension size read as 0.
            format.assign(size < 18 ? 18 : size, 0);
            if (f.ReadBytes(format.data(), size) != static_cast<long>(size)) return WAVE_E_PROBE;
            haveFormat = true;
        } else if (!haveData && std::memcmp(chunk, "data", 4) == 0) {
            dataOffset_ = static_cast<std::uint64_t>(body);
            dataSize_ = size;
            haveData = true;
        } else if (!haveFact && std::memcmp(chunk, "fact", 4) == 0) {
            unsigned char count[4] = {};
            if (size >= 4 && f.ReadBytes(count, 4) == 4) samples = Le32(count);
            haveFact = true;
        }
        // Chunks start at even distances: one at 12 with size 17 is followed by one at 12 + 8 + 17
        // + 1 = 38.
        pos = body + size + (size & 1);
    }
    if (!haveFormat) return WAVE_E_PROBE;
    std::uint16_t tag = Le16(format.data());
    // An extensible format (as 24-bit and multichannel files are written)
    // names its coding in the first two bytes of its sub-format GUID.
    static const unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (tag == 0xFFFE && format.size() >= 40 && Le16(format.data() + 16) >= 22 &&
        std::memcmp(format.data() + 26, kGuidTail, sizeof kGuidTail) == 0)
        tag = Le16(format.data() + 24);
    const std::uint16_t blockAlign = Le16(format.data() + 12);
    if (!haveFact) {
        // Without a fact chunk the sample count comes from the block size, so
        // a PCM format with no block size cannot be counted.
        if (tag != 1 || blockAlign == 0) return WAVE_E_PROBE;
        samples = static_cast<std::uint32_t>(dataSize_ / blockAlign);
    }
    (void)samples;
    // A readable WAVE file in another coding ends with kind 0 yet returns S_OK, so Failure alone
    // does not tell whether it is usable.
    kind_ = tag == 1 ? 2 : 0;
    const int bits = Le16(format.data() + 14);
    const int channels = Le16(format.data() + 2);
    bits_ = (bits == 8 || bits == 16 || bits == 24) ? bits : 0;
    channels_ = (channels >= 1 && channels <= 6) ? channels : 0;
    return S_OK;
}

int WaveProbe::Probe(const std::string& path)
{
    kind_ = 0;
    bits_ = 0;
    channels_ = 0;
    dataOffset_ = 0;
    dataSize_ = 0;
    failure_ = ReadRiff(path);
    // The extension counts only after the RIFF reading has failed; a .pcm file with a valid PCM
    // header is still kind 2. Raw files have no header to give bits or channels.
    if (failure_ != S_OK) {
        kind_ = HasPcmExtension(path) ? 1 : 0;
        bits_ = 0;
        channels_ = 0;
    }
    return kind_;
}

} // namespace Vobsmith
