/*
 * Works out format, sampling rate and duration in milliseconds of an audio file, and separately
 * decides whether a file is acceptable as input. AnalyzeAudioFile tries a chain of analysers in a
 * fixed order and keeps the first success; each one rejects by returning false. The WAV and MP3
 * analysers read through ReadOnlyFile and find their data with findChunk, while the AC-3 and PCM
 * ones mainly divide the file size by a bit rate. AudioFileChecker shares these helpers but
 * applies its own, partly stricter rules, so the two can disagree about one file.
 */
#include "AudioFileAnalyzer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Base/Utf8.h"
#include "Base/WinTypes.h"
#include "Com/Object.h"
#include "QltMediaObject/IQltMediaObject.h"

namespace Varnis {

namespace {

// A file opened for reading by position; every read stops at its end.
class ReadOnlyFile {
public:
    // Leaves the object closed with size 0 when the path cannot be opened or is no regular file; a
    // directory, for one, can be opened read-only and is turned away by the fstat test. The size
    // is taken once, and later reads are bounded by it.
    explicit ReadOnlyFile(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st { };
        if (m_fd >= 0 && (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_size = m_fd >= 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    ~ReadOnlyFile()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    std::uint64_t Size() const { return m_size; }
    // Bytes read at the position: fewer only at the end of the file.
    std::size_t Read(std::uint64_t position, void* buffer, std::size_t size) const
    {
        if (m_fd < 0 || position >= m_size) return 0;
        // Cannot wrap, because position is below m_size after the test above.
        if (size > m_size - position) size = static_cast<std::size_t>(m_size - position);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n =
                ::pread(m_fd, static_cast<char*>(buffer) + done, size - done, static_cast<off_t>(position + done));
            // An interrupted call is repeated; an error or an early end of file returns what has
            // been read so far.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }
    bool ReadExactly(std::uint64_t position, void* buffer, std::size_t size) const
    {
        // Also false for a file that is not open, since Read then returns 0, so callers may skip
        // IsOpen when they ask for at least one byte.
        return Read(position, buffer, size) == size;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

std::string nativePath(const LString& path)
{
    return Discaro::Text::Utf16ToUtf8(path.str(), 0xFFFD);
}

std::uint32_t le32(const std::uint8_t* p)
{
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// ID3v2's tag size: four groups of seven bits, most significant first.
std::uint64_t id3Size(const std::uint8_t* p)
{
    // The top bit of each byte is masked off. Bytes 00 00 02 01 give 2 * 128 + 1 = 257.
    return (std::uint64_t{p[0] & 0x7Fu} << 21) | (std::uint64_t{p[1] & 0x7Fu} << 14) |
        (std::uint64_t{p[2] & 0x7Fu} << 7) | (p[3] & 0x7Fu);
}

struct Chunk {
    std::uint64_t body = 0; // offset of the chunk's body
    std::uint32_t size = 0; // as declared
};

// Walks the chunks from `from` (each an id, a 32-bit little-endian size and
// the body, padded to even when `padded`) until one named id. A chunk whose
// header does not fit in the file ends the walk.
bool findChunk(const ReadOnlyFile& file, std::uint64_t from, std::uint64_t end, const char* id, bool padded,
               Chunk& chunk)
{
    std::uint64_t at = from;
    while (at + 8 <= end) {
        std::uint8_t header[8];
        if (!file.ReadExactly(at, header, sizeof header)) return false;
        const std::uint32_t size = le32(header + 4);
        if (std::memcmp(header, id, 4) == 0) {
            chunk.body = at + 8;
            // The size is passed on unchecked and may reach past the file; callers must compare it
            // with the file size. The body offset itself never exceeds end.
            chunk.size = size;
            return true;
        }
        // Added in 64 bits so that a huge declared size moves past end instead of wrapping back. A
        // padded chunk of size 5 advances by 8 + 5 + 1 = 14; an empty one still by 8, so the walk
        // ends.
        at += 8 + std::uint64_t{size} + (padded ? (size & 1u) : 0u);
    }
    return false;
}

bool hasExtension(const LFile& file, const char16_t* extension)
{
    return file.GetExtensionName().str() == extension;
}

// The lower-case extension of a path, without its dot.
std::u16string extensionOf(const std::u16string& path)
{
    const auto slash = path.rfind(u'/');
    const auto dot = path.rfind(u'.');
    // A dot before the last slash belongs to a folder name: "/a.b/song" has no extension.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
    std::u16string extension = path.substr(dot + 1);
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return extension;
}

// Where the MPEG audio of an MP3 file lies.
bool locateMp3Audio(const ReadOnlyFile& file, std::uint64_t& start, std::uint64_t& length)
{
    const std::uint64_t size = file.Size();
    std::uint8_t head[12] = {};
    const std::size_t got = file.Read(0, head, sizeof head);
    if (got >= 10 && std::memcmp(head, "ID3", 3) == 0) {
        // The stored size leaves out the 10-byte tag header. A size of 257 puts the audio at
        // offset 267.
        start = id3Size(head + 6) + 10;
        if (start > size) return false;
        length = size - start;
        return true;
    }
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0) {
        Chunk data;
        if (!findChunk(file, 12, size, "data", false, data)) return false;
        // A data chunk that runs past the end is refused here, whereas WavFileAnalyzer shortens
        // it.
        if (data.body + data.size > size) return false;
        start = data.body;
        length = data.size;
        return true;
    }
    std::uint8_t tag[3];
    // A "TAG" record fills the last 128 bytes of the file and is not audio, so it is taken off the
    // length. It is looked for only when the file starts with neither "ID3" nor "RIFF".
    if (size >= 128 && file.ReadExactly(size - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0) {
        start = 0;
        length = size - 128;
        return true;
    }
    start = 0;
    length = size;
    return true;
}

// Kbit/s of AC-3's frmsizecod / 2, and the sampling rates of fscod.
constexpr std::uint32_t AC3_KBITS[19] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                         192, 224, 256, 320, 384, 448, 512, 576, 640};
// Indexed by fscod, of which 3 has no entry; the caller has to rule it out first.
constexpr std::uint32_t AC3_RATES[3] = {48000, 44100, 32000};
// Stands in, in bits per second, when no usable sync frame is found.
constexpr std::uint64_t AC3_DEFAULT_RATE = 384000;

} // namespace

// ---- MpegAudioHeader -------------------------------------------------------------------

MpegAudioHeader::MpegAudioHeader(const std::uint8_t bytes[4])
    : m_idBit((bytes[1] >> 3) & 1),
      m_layerBits((bytes[1] >> 1) & 3),
      m_protectionBit(bytes[1] & 1),
      m_bitRateIndex(bytes[2] >> 4),
      m_samplingIndex((bytes[2] >> 2) & 3),
      m_mode(bytes[3] >> 6)
{ }

int MpegAudioHeader::GetVersion() const
{
    if (!IsValid()) return 0;
    return m_idBit ? 1 : 2;
}

int MpegAudioHeader::GetLayer() const
{
    // The layer bits count downwards: 3 is layer I, 2 is layer II and 1 is layer III.
    return IsValid() ? 4 - m_layerBits : 0;
}

std::uint32_t MpegAudioHeader::GetSamplingRate() const
{
    static constexpr std::uint32_t rates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    // Sampling index 3 is reserved and would read past the row. Callers divide by this rate, so
    // they must test for 0.
    if (!IsValid() || m_samplingIndex == 3) return 0;
    return rates[m_idBit][m_samplingIndex];
}

std::uint32_t MpegAudioHeader::GetBitRate() const
{
    // kbit/s by ID bit, layer and index (ISO/IEC 11172-3 2.4.2.3, 13818-3 2.5.2.5).
    static constexpr std::uint16_t kbits[2][3][15] = {
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    };
    // Index 15 is not a valid rate and lies outside the table. Index 0, the free format, yields 0
    // from the table, so 0 means "unknown" to callers. ID bit 1, layer III, index 9 gives 128000.
    if (!IsValid() || m_bitRateIndex == 15) return 0;
    return 1000u * kbits[m_idBit][GetLayer() - 1][m_bitRateIndex];
}

int MpegAudioHeader::GetChannelClass() const
{
    if (!IsValid()) return 0;
    // Mode 3 is single channel; stereo, joint stereo and dual channel all count as 2.
    return m_mode == 3 ? 1 : 2;
}

std::uint32_t MpegAudioHeader::GetSamplesPerFrame() const
{
    switch (GetLayer()) {
    case 1: return 384;
    case 2: return 1152;
    // Layer III frames hold half as many samples in version 2 as in version 1.
    case 3: return GetVersion() == 1 ? 1152 : 576;
    default: return 0;
    }
}

// ---- The analysers -----------------------------------------------------------------------

AudioFileAnalyzer::~AudioFileAnalyzer() = default;

// Leaves the decision to the media library and tests no extension, so any file it can open is
// settled here.
bool QltAudioFileAnalyzer::Analyze(const LFile& file, AudioFileInformation& information)
{
    Discaro::Com::Ptr<IQltMediaObject> media;
    if (QltCreateMediaObjectW(file.GetPathName().str().c_str(), media.Out()) != QLT_OK || !media) return false;
    information.format = LQltUtility::GetAudioFormat(media.Get());
    const std::uint32_t scale = media->GetTimeScale();
    // Multiplies before dividing to keep the milliseconds: 300 frames of length 1001 at scale
    // 30000 last 10010 ms. A scale of 0 gives duration 0 instead of a division by zero.
    information.duration = scale == 0
        ? 0
        : static_cast<std::uint32_t>(std::uint64_t{media->GetFrameCount()} * media->GetFrameLength() * 1000 / scale);
    const std::uint32_t rate = media->GetAudioSamplingRate();
    information.samplingRate = rate != 0 ? rate : 48000;
    return true;
}

// Goes by content, not extension, and takes plain PCM only. The format chunk must come before the
// data chunk, as the search for the data starts behind it.
bool WavFileAnalyzer::Analyze(const LFile& file, AudioFileInformation& information)
{
    const ReadOnlyFile wav(nativePath(file.GetPathName()));
    if (!wav.IsOpen()) return false;
    std::uint8_t riff[12];
    if (!wav.ReadExactly(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF size does not count its own 8-byte header. The smaller value wins, so chunks are
    // sought neither past the file nor behind the RIFF form.
    const std::uint64_t end = std::min<std::uint64_t>(wav.Size(), 8 + std::uint64_t{le32(riff + 4)});
    Chunk format;
    if (!findChunk(wav, 12, end, "fmt ", true, format) || format.size == 0) return false;
    // A format record shorter than PCM's 16 bytes is no PCM format.
    std::uint8_t record[16];
    if (format.size < sizeof record || !wav.ReadExactly(format.body, record, sizeof record)) return false;
    // Any other format tag is refused, which leaves a RIFF-wrapped MP3 file to the MP3 analyser
    // further down the chain.
    if (le16(record) != 1) return false;
    const std::uint32_t samplesPerSecond = le32(record + 4);
    const std::uint16_t blockAlign = le16(record + 12);
    Chunk data;
    const std::uint64_t afterFormat = format.body + format.size + (format.size & 1u);
    if (!findChunk(wav, afterFormat, end, "data", true, data)) return false;
    // Bytes per second: 4 bytes per sample block at 48000 Hz make 192000, so 1920000 bytes last
    // 10000 ms.
    const std::uint64_t rate = std::uint64_t{blockAlign} * samplesPerSecond;
    if (rate == 0) return false;
    // A data chunk that claims more than the file holds lasts as long as what is there.
    const std::uint64_t bytes = std::min<std::uint64_t>(data.size, wav.Size() - data.body);
    information.format = AUDIO_FORMAT_WAV;
    information.samplingRate = samplesPerSecond;
    information.duration = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes * 1000 / rate, 0xFFFFFFFFu));
    return true;
}

// Takes the duration from a frame count in the first frame if there is one, else from the audio
// length and the first frame's bit rate. The second way assumes that the bit rate stays constant.
bool MP3FileAnalyzer::Analyze(const LFile& file, AudioFileInformation& information)
{
    if (!hasExtension(file, u"mp3")) return false;
    const ReadOnlyFile mp3(nativePath(file.GetPathName()));
    if (!mp3.IsOpen()) return false;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    if (!locateMp3Audio(mp3, start, length)) return false;
    std::uint8_t bytes[4];
    // The frame must begin exactly at start, with its twelve sync bits set; unlike
    // AudioFileChecker, nothing is searched for.
    if (!mp3.ReadExactly(start, bytes, sizeof bytes) || bytes[0] != 0xFF || (bytes[1] & 0xF0) != 0xF0) return false;
    const MpegAudioHeader header(bytes);
    if (!header.IsValid() || header.GetSamplingRate() == 0) return false;
    std::uint64_t at = start + 4 + (header.HasCrc() ? 2 : 0);
    const bool mono = header.GetChannelClass() == 1;
    // Skips the side information, whose length depends on version and channels. In a version 1
    // stereo file without CRC the count record is looked for 4 + 32 = 36 bytes after start.
    at += header.GetVersion() == 1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    std::uint8_t vbr[32] = {};
    const std::size_t got = mp3.Read(at, vbr, sizeof vbr);
    std::uint32_t frames = 0;
    bool counted = false;
    if (got >= 12 && std::memcmp(vbr, "Xing", 4) == 0) {
        frames = be32(vbr + 8);
        counted = true;
    } else if (got >= 18 && std::memcmp(vbr, "VBRI", 4) == 0) {
        // The frame count sits at offset 14 in this record and at 8 in the other, hence the
        // different minimum lengths of 18 and 12.
        frames = be32(vbr + 14);
        counted = true;
    }
    std::uint64_t duration = 0;
    if (counted && header.GetLayer() >= 1 && header.GetLayer() <= 3) {
        // 1000 frames of 1152 samples at 48000 Hz last 24000 ms. The sampling rate was tested for
        // 0 above.
        duration = std::uint64_t{header.GetSamplesPerFrame()} * frames * 1000 / header.GetSamplingRate();
    } else {
        if (header.GetBitRate() == 0) return false;
        // Bytes times 8 bits times 1000 ms: 480000 bytes at 128000 bit/s last 30000 ms.
        duration = length * 8000 / header.GetBitRate();
    }
    information.format = AUDIO_FORMAT_MP3;
    information.samplingRate = header.GetSamplingRate();
    information.duration = static_cast<std::uint32_t>(std::min<std::uint64_t>(duration, 0xFFFFFFFFu));
    return true;
}

// The extension alone decides acceptance; the sync frame only refines the rates. A file without a
// readable one is still reported, with the default rates.
bool AC3FileAnalyzer::Analyze(const LFile& file, AudioFileInformation& information)
{
    if (!hasExtension(file, u"ac3")) return false;
    std::int64_t size = 0;
    try {
        size = file.GetFileSize();
    } catch (...) {
        return false;
    }
    std::uint64_t bitRate = AC3_DEFAULT_RATE;
    std::uint32_t samplingRate = 48000;
    const ReadOnlyFile ac3(nativePath(file.GetPathName()));
    std::uint8_t sync[5];
    if (ac3.ReadExactly(0, sync, sizeof sync) && sync[0] == 0x0B && sync[1] == 0x77) {
        const int fscod = sync[4] >> 6;
        const int frmsizecod = sync[4] & 0x3F;
        // Codes 0 to 37 come in pairs that share a table entry. A fifth byte of 0x1C means fscod 0
        // and code 28, entry 14: 384 kbit/s at 48000 Hz.
        if (fscod < 3 && frmsizecod < 38) {
            bitRate = 1000ull * AC3_KBITS[frmsizecod >> 1];
            samplingRate = AC3_RATES[fscod];
        }
    }
    information.format = AUDIO_FORMAT_AC3;
    information.samplingRate = samplingRate;
    information.duration = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size) * 1000 * 8 / bitRate, 0xFFFFFFFFu));
    return true;
}

// Raw samples carry no header, so 48000 Hz, two channels and 16 bits are assumed: 192000 bytes
// last 1000 ms. The content is never looked at.
bool PCMFileAnalyzer::Analyze(const LFile& file, AudioFileInformation& information)
{
    if (!hasExtension(file, u"pcm") && !hasExtension(file, u"raw")) return false;
    std::int64_t size = 0;
    try {
        size = file.GetFileSize();
    } catch (...) {
        return false;
    }
    information.format = AUDIO_FORMAT_PCM;
    information.samplingRate = 48000;
    information.duration = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(size) * 8 * 1000 / (48000 * 2 * 16), 0xFFFFFFFFu));
    return true;
}

bool AnalyzeAudioFile(AudioAnalysisContext& context)
{
    QltAudioFileAnalyzer qlt;
    WavFileAnalyzer wav;
    MP3FileAnalyzer mp3;
    AC3FileAnalyzer ac3;
    PCMFileAnalyzer pcm;
    // Order matters: the first success wins. The first two go by what the file holds and so come
    // before those that require an extension.
    AudioFileAnalyzer* const chain[] = {&qlt, &wav, &mp3, &ac3, &pcm};
    for (AudioFileAnalyzer* analyzer : chain) {
        // A fresh record per analyser keeps values set by a failed one out of the result. The
        // context is unchanged when all of them fail.
        AudioFileInformation information;
        if (analyzer->Analyze(context.file, information)) {
            context.information = information;
            return true;
        }
    }
    return false;
}

// ---- AudioFileChecker --------------------------------------------------------------------

bool AudioFileChecker::IsSupported(const LString& path)
{
    return Check(path.str().c_str()) == ACCEPTED;
}

// Returns ACCEPTED, CANNOT_OPEN when a WAV or MP3 file cannot be opened, and E_FAIL for the rest,
// a null path included. A "pcm" file is accepted by name without being opened.
int AudioFileChecker::Check(const char16_t* path)
{
    if (!path) return E_FAIL;
    const std::u16string text(path);
    const std::u16string extension = extensionOf(text);
    if (extension == u"pcm") return ACCEPTED;
    if (extension != u"wav" && extension != u"mp3") return E_FAIL;
    const ReadOnlyFile file(Discaro::Text::Utf16ToUtf8(text, 0xFFFD));
    if (!file.IsOpen()) return CANNOT_OPEN;

    if (extension == u"wav") {
        // Reads the fields at fixed offsets, so the format chunk must directly follow the RIFF
        // header. A file shorter than 50 bytes is refused.
        std::uint8_t h[50];
        if (!file.ReadExactly(0, h, sizeof h)) return E_FAIL;
        if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 || std::memcmp(h + 12, "fmt", 3) != 0)
            return E_FAIL;
        const std::uint16_t tag = le16(h + 20);
        const std::uint16_t channels = le16(h + 22);
        const std::uint32_t rate = le32(h + 24);
        const std::uint16_t bits = le16(h + 34);
        const bool rateOk = rate == 44100 || rate == 48000 || rate == 32000;
        return tag == 1 && rateOk && bits == 16 && (channels == 1 || channels == 2) ? ACCEPTED : E_FAIL;
    }

    // Finds where the audio may begin: behind a leading ID3 tag, at the data chunk of a RIFF
    // wrapper, or at 0 when there is neither.
    std::uint8_t head[10] = {};
    const std::size_t got = file.Read(0, head, sizeof head);
    std::uint64_t start = 0;
    if (got >= 4 && std::memcmp(head, "RIFF", 4) == 0) {
        Chunk data;
        if (!findChunk(file, 12, file.Size(), "data", false, data)) return E_FAIL;
        start = data.body;
    } else if (got >= 3 && std::memcmp(head, "ID3", 3) == 0) {
        if (got < 10) return E_FAIL;
        start = id3Size(head + 6) + 10;
    }
    if (start >= file.Size()) return E_FAIL;
    std::uint8_t window[1024];
    const std::size_t n = file.Read(start, window, sizeof window);
    // Stray bytes before the first frame are tolerated within this window. The bound i + 1 < n
    // also covers an empty read.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (window[i] != 0xFF || window[i + 1] < 0xF0) continue;
        std::uint8_t bytes[4];
        // Read from the file again because the header may extend past the window: a sync at index
        // 1022 needs bytes up to 1025.
        if (!file.ReadExactly(start + i, bytes, sizeof bytes)) return E_FAIL;
        const MpegAudioHeader header(bytes);
        // The first sync pattern decides, with no further search. ID bit 1 and layer bits 1 mean
        // MPEG-1 layer III.
        return header.GetIdBit() == 1 && header.GetLayerBits() == 1 ? ACCEPTED : E_FAIL;
    }
    return E_FAIL;
}

} // namespace Varnis
