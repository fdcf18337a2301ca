// The analyses of the compressed audio kinds and their pack plan.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "AudioIndex.h"
#include "Base/ReadBuffer.h"
#include "Base/UniqueFd.h"
#include "Base/Utf8.h"
#include "IndexFile.h"
#include "Ac3Scanner.h"
#include "DtsScanner.h"
#include "MpegAudioScanner.h"
#include "PrePackException.h"
#include "VideoIndex.h"
#include "WaveReader.h"

namespace MirelStager {

namespace {

// The string-table texts the MPEG audio analysis raises (trailing blank
// included).
constexpr const char* kNoSyncText =
    "MPEG Audio Error - Not found a correct sync word. May be not MPEG Audio file or VBR file. ";
constexpr const char* kVariableText = "MPEG Audio Error - Unsupported MPEG Audio VBR.";

constexpr std::int32_t kBitRates[2][3][16] = {
    // ISO/IEC 11172-3, layers I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    // ISO/IEC 13818-3 lower sampling frequencies
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

} // namespace

// Splits the header bits into fields and derives the frame length. Reserved values do not raise
// here: they leave bitRate or frequency at 0 for the caller to judge. The position is set later,
// by Accept.
void MpegAudioHeader::Parse(std::uint32_t header)
{
    raw = header;
    version = (header >> 19) & 1 ? 1 : 2;
    // The layer bits count down: 3 is layer I, 1 is layer III, and the reserved 0 becomes layer 4,
    // which must not index the rate table.
    layer = 4 - static_cast<std::int32_t>((header >> 17) & 3);
    crc = ((header >> 16) & 1) == 0;
    const std::uint32_t index = (header >> 12) & 0xF;
    // Free format (index 0) gets a rate above both limits in AnalysisMpegAudio, so a stream whose
    // first header has it is refused there.
    if (layer >= 1 && layer <= 3)
        bitRate = index == 0 ? 1000000 : kBitRates[version - 1][layer - 1][index] * 1000;
    else
        bitRate = 0;
    static constexpr std::int32_t kFrequencies[4] = {44100, 48000, 32000, 0};
    frequency = kFrequencies[(header >> 10) & 3];
    padding = (header >> 9) & 1;
    privateBit = (header >> 8) & 1;
    mode = static_cast<std::int32_t>((header >> 6) & 3);
    emphasis = static_cast<std::int32_t>(header & 3);
    if (bitRate == 0 || frequency == 0)
        frameLength = 1152;
    else if (layer == 1)
        frameLength = (12 * bitRate / frequency + (padding ? 1 : 0)) * 4;
    else
        frameLength = 144 * bitRate / frequency + (padding ? 1 : 0);
    samples = layer == 1 ? 384 : 1152;
}

// Answers how many of the following bytes are not needed. The index hears of a stream only after
// three headers, the second and third each as far from the one before as its own frame length
// says; later headers must pass the same test. Failures are not raised but kept in failure_, which
// the reading loop polls.
std::uint64_t MpegAudioScanner::Feed(std::uint8_t byte, std::uint64_t position, std::uint64_t skipped)
{
    sinceLast_ += skipped;
    // A caller may pass over fewer bytes than it was told; the rest is then worked off byte by
    // byte.
    skip_ = skipped >= skip_ ? 0 : skip_ - skipped;
    if (failure_ != kNone) return 0;
    if (skip_ > 0) {
        --skip_;
        ++sinceLast_;
        return skip_;
    }
    window_ = (window_ << 8) | byte;
    ++examined_;
    ++sinceLast_;
    if ((window_ >> 20) == 0xFFF) {
        MpegAudioHeader& current = accepted_ < 3 ? headers_[accepted_] : candidate_;
        if (current.raw != window_) current.Parse(window_);
        const std::uint64_t start = position - 3;
        if (accepted_ == 0) {
            Accept(start);
        } else if (static_cast<std::uint64_t>(current.frameLength) == sinceLast_) {
            // sinceLast_ runs from the last byte of one header to the last byte of the next, which
            // is one frame length: with 576-byte frames, 572 bytes are passed over and 4 examined.
            Accept(start);
        } else if (accepted_ >= 3) {
            // Once three headers have set the format, a sync pattern at another distance counts as
            // a variable rate.
            failure_ = kVariable;
            return 0;
        } else if (examined_ <= 11520) {
            // A new sequence begins with this candidate.
            headers_[0] = current;
            // Reset after the copy, because Accept picks its header by accepted_ and must now work
            // on headers_[0].
            accepted_ = 0;
            Accept(start);
        } else {
            failure_ = kNoSync;
            return 0;
        }
    } else if (accepted_ == 0 && examined_ > 11520) {
        // Bytes passed over are not in examined_, so the limit applies to bytes searched, not to
        // the file position.
        failure_ = kNoSync;
    }
    return skip_;
}

// Records the header Feed has just parsed and sets how far to jump. The first two headers are kept
// from the index because a new sequence may still replace them; the third brings the start offset
// and all three frames at once, and each later one adds a frame.
void MpegAudioScanner::Accept(std::uint64_t position)
{
    MpegAudioHeader& header = accepted_ < 3 ? headers_[accepted_] : candidate_;
    header.position = position;
    ++accepted_;
    sinceLast_ = 0;
    if (accepted_ >= 3) {
        // The frequency goes to the setter as its code, 0 for 48 kHz.
        const std::int32_t code = header.frequency == 48000 ? 0
            : header.frequency == 44100                     ? 1
            : header.frequency == 32000                     ? 2
                                                            : 3;
        index_.SetSampleRate(code);
        index_.SetBitRate(header.bitRate / 1000);
        index_.SetBytesPerFrame(static_cast<std::uint16_t>(header.frameLength));
        index_.SetNumberChannels(header.mode == 3 ? 1 : 2);
        index_.SetLFEON(false);
        if (accepted_ == 3) {
            index_.SetStartOffset(headers_[0].position);
            index_.CountFrame();
            index_.CountFrame();
        }
        index_.CountFrame();
    }
    // Stops four bytes early so that the whole next header is examined.
    skip_ = header.frameLength > 4 ? static_cast<std::uint64_t>(header.frameLength - 4) : 0;
}

// Runs the whole analysis of one clip: the scan for its kind fills the index header, from which
// the pack plan is then written. The paths are set first because the analyses open the clip by
// StreamName().
void CAudioIPF::PrePack(const std::string& clipPath, const std::string& pvfPath, ProgressReporter* reporter)
{
    header_.SetStreamPath(Discaro::Text::Utf8ToUtf16(clipPath));
    header_.SetPvfPath(Discaro::Text::Utf8ToUtf16(pvfPath));
    if (reporter) reporter->Report(100, 1);
    switch (GetAudioType()) {
    case AudioType::MpegAudio: AnalysisMpegAudio(reporter); break;
    case AudioType::AC3: AnalysisAC3(reporter); break;
    case AudioType::LPCM:
        // LPCM writes its own plan, since its frames may run across pack ends, and so must not
        // reach WriteFramePvf.
        AnalysisLPCM(pvfPath, reporter);
        if (reporter) reporter->Report(100, 99);
        return;
    case AudioType::DTS: AnalysisDTS(reporter); break;
    default: ThrowPrepack("%s", kUnsupportedFormat);
    }
    WriteFramePvf(pvfPath, reporter);
    if (reporter) reporter->Report(100, 99);
}

// Scans the clip, with the scanner filling the index, then holds the first header against the
// limits for DVD and gathers all faults into one message.
void CAudioIPF::AnalysisMpegAudio(ProgressReporter* reporter)
{
    const std::string path = StreamName();
    const Discaro::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) ThrowPrepack("%s", kCouldNotOpenFile);
    const int fd = file.get();
    struct stat st { };
    if (::fstat(fd, &st) != 0) ThrowPrepack("%s", kCouldNotOpenFile);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0) ThrowPrepack("%s\n", kNoSyncText);

    constexpr std::size_t kChunk = 0x9000;
    const Discaro::ReadBuffer chunk = Discaro::MakeReadBuffer(kChunk);
    MpegAudioScanner scanner(*this);
    std::uint64_t read = 0;
    std::uint64_t owed = 0; // bytes the scanner does not need, across chunk ends
    std::uint64_t passed = 0; // bytes passed over since the last examined one
    std::int32_t reported = 1;
    for (;;) {
        const std::int32_t percent = static_cast<std::int32_t>(read * 95 / size) + 1;
        if (reporter && percent != reported) {
            reporter->Report(100, percent);
            reported = percent;
        }
        std::size_t got = 0;
        // A read may bring less than asked for, and a chunk that is not full is taken below for
        // the end of the file, so it is filled up first.
        while (got < kChunk) {
            const ssize_t n = ::read(fd, chunk.get() + got, kChunk - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        std::size_t i = 0;
        while (i < got && scanner.GetFailure() == MpegAudioScanner::kNone) {
            // What the chunk cannot cover stays in owed for the next one. The scanner is called
            // again only when owed is 0, and passed then gives it the full distance.
            if (owed > 0) {
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(owed, got - i));
                i += take;
                owed -= take;
                passed += take;
                continue;
            }
            owed = scanner.Feed(chunk[i], read + i, passed);
            passed = 0;
            ++i;
        }
        read += got;
        if (scanner.GetFailure() != MpegAudioScanner::kNone || got < kChunk) break;
    }

    // One or two headers make no stream either: nothing could be laid out.
    if (scanner.GetFailure() == MpegAudioScanner::kVariable) ThrowPrepack("%s\n", kVariableText);
    if (scanner.GetFailure() != MpegAudioScanner::kNone || scanner.Accepted() < 3) ThrowPrepack("%s\n", kNoSyncText);

    const MpegAudioHeader& first = scanner.First();
    std::string faults;
    char piece[64];
    if (first.layer != 2) {
        std::snprintf(piece, sizeof piece, "Layer %d. ", first.layer);
        faults += piece;
    }
    if (!first.crc) faults += "No CRC. ";
    if (first.frequency != 48000) {
        std::snprintf(piece, sizeof piece, "fs=%d Hz. ", first.frequency);
        faults += piece;
    }
    if (first.mode == 2) faults += "Dual channel. ";
    // Mode 3 is mono, held to half the ceiling of the other modes.
    const std::int32_t highest = first.mode == 3 ? 192000 : 384000;
    if (first.bitRate < 64000 || first.bitRate > highest) {
        std::snprintf(piece, sizeof piece, "%d kbps. ", first.bitRate / 1000);
        faults += piece;
    }
    if (first.privateBit) faults += "Private bit is not 0. ";
    if (first.padding) faults += "Padding bit. ";
    if (first.emphasis != 0) faults += "Emphasis on. ";
    if (!faults.empty()) ThrowPrepack("MPEG Audio ERROR, not good for DVD or unsupported. %s\n", faults.c_str());

    // Frames are counted by their headers, so a last frame that breaks off is counted too. The
    // file size shows it: 10 frames of 576 bytes from offset 0 need 5760 bytes.
    const std::uint64_t raw = static_cast<std::uint64_t>(header_.frameCount.value) *
        (header_.bytesPerFrame.value + header_.paddingSize.value);
    if (header_.startOffset.value + raw > size)
        ThrowPrepack("Audio Error - the last frame of %s is cut short", path.c_str());
    SetTotalRawSize(raw);
}

namespace {

// The reading loop of AC-3 and DTS: large chunks (few system calls), every
// byte the scanner asks for handed over with the count of bytes passed over
// before it (also across chunk ends). Answers the file size.
template <class Scanner>
std::uint64_t ScanChunks(const std::string& path, Scanner& scanner, ProgressReporter* reporter)
{
    const Discaro::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) ThrowPrepack("%s", kCouldNotOpenFile);
    const int fd = file.get();
    struct stat st { };
    if (::fstat(fd, &st) != 0) ThrowPrepack("%s", kCouldNotOpenFile);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    constexpr std::size_t kChunk = 0x80000;
    const Discaro::ReadBuffer chunk = Discaro::MakeReadBuffer(kChunk);
    std::uint64_t read = 0;
    std::int32_t skipped = 0;
    std::int32_t reported = 1;
    for (;;) {
        const std::int32_t percent = size ? static_cast<std::int32_t>(read * 95 / size) + 1 : 1;
        if (reporter && percent != reported) {
            reporter->Report(100, percent);
            reported = percent;
        }
        std::size_t got = 0;
        while (got < kChunk) {
            const ssize_t n = ::read(fd, chunk.get() + got, kChunk - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        std::size_t i = 0;
        while (i < got) {
            // The answer must not be negative, as it is turned into an unsigned size below.
            const std::int32_t want = scanner.Feed(chunk[i], skipped);
            ++i;
            // A jump that leaves the chunk is not remembered here; the scanner takes the true
            // count off its own remainder and asks again. If AC-3 wants 1000 and 300 are left, the
            // next Feed gets skipped = 300 and answers 699.
            const std::size_t pass = std::min<std::size_t>(static_cast<std::size_t>(want), got - i);
            i += pass;
            skipped = static_cast<std::int32_t>(pass);
        }
        read += got;
        if (got < kChunk) break;
    }
    return size;
}

} // namespace

void CAudioIPF::AnalysisAC3(ProgressReporter* reporter)
{
    Ac3SyncframeScanner scanner(*this);
    CheckAC3Scan(ScanChunks(StreamName(), scanner, reporter));
}

void CAudioIPF::CheckAC3Scan(std::uint64_t size)
{
    // Without a syncword there is no frame to lay out.
    if (header_.frameCount.value == 0) throw CPrePackException(E_FAIL, kAc3SyncString);
    const std::uint64_t frames = header_.frameCount.value;
    // The start offset points at the first syncword, so time stamps count just between frames: 3
    // frames of 1536 bytes with gaps of 16 make 3 * 1552 - 16 = 4640. With at least one frame, the
    // subtraction cannot go below 0.
    const std::uint64_t raw =
        frames * (header_.bytesPerFrame.value + header_.paddingSize.value) - header_.paddingSize.value;
    if (header_.startOffset.value + raw > size)
        ThrowPrepack("Audio Error - the last frame of %s is cut short", StreamName().c_str());
    SetTotalRawSize(raw);
}

// Together with EndAC3 it does the work of PrePack for a caller that reads the clip itself. The
// scan must come between the two calls, as EndAC3 works from the frame count, sizes and start
// offset in the index header.
void CAudioIPF::StartAC3(const std::string& clipPath, const std::string& pvfPath)
{
    // As the engine starts an analysis, then PrePack.
    Clear(false);
    SetAudioType(AudioType::AC3);
    header_.SetStreamPath(Discaro::Text::Utf8ToUtf16(clipPath));
    header_.SetPvfPath(Discaro::Text::Utf8ToUtf16(pvfPath));
}

void CAudioIPF::EndAC3(std::uint64_t size, const std::string& pvfPath)
{
    CheckAC3Scan(size);
    WriteFramePvf(pvfPath, nullptr);
}

void CAudioIPF::AnalysisDTS(ProgressReporter* reporter)
{
    const std::string path = StreamName();
    DtsScanner scanner(*this);
    const std::uint64_t size = ScanChunks(path, scanner, reporter);
    // Unlike AC-3, the gap is counted for the last frame as well.
    const std::uint64_t raw = static_cast<std::uint64_t>(header_.frameCount.value) *
        (header_.bytesPerFrame.value + header_.paddingSize.value);
    if (header_.startOffset.value + raw > size)
        ThrowPrepack("Audio Error - the last frame of %s is cut short", path.c_str());
    SetTotalRawSize(raw);
    if (DtsDvdBitRate(header_.bytesPerFrame.value) < 0) ThrowPrepack("File Error - DTS File Unsupported Format");
}

// For DTS the rate follows from the frame size. When that size has no DVD rate, the argument is
// set back to the index's own bit rate before the raise, so the negative answer does not stay in
// it.
std::int32_t CAudioIPF::GetDVDBitRate(std::int32_t& rate) const
{
    rate = header_.bitRate.value;
    if (GetAudioType() != AudioType::DTS) return rate;
    rate = DtsDvdBitRate(header_.bytesPerFrame.value);
    if (rate < 0) {
        rate = header_.bitRate.value;
        ThrowPrepack("File Error - DTS File Unsupported Format");
    }
    return rate;
}

// Tells the format by file extension: a .PCM file is measured by the attributes already in the
// index, a .WAV file brings its own. Both must have attributes and sample count in place before
// WriteLPCMPvf.
void CAudioIPF::AnalysisLPCM(const std::string& pvfPath, ProgressReporter* reporter)
{
    const std::string path = StreamName();
    struct stat st { };
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) ThrowPrepack("%s", kCouldNotOpenFile);
        const int status = ::fstat(fd, &st);
        ::close(fd);
        if (status != 0) ThrowPrepack("%s", kCouldNotOpenFile);
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // A dot in a directory name is no extension: /a.b/clip gives an empty string and ends in the
    // last branch.
    std::string extension =
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot);
    for (char& c : extension)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    std::uint64_t raw = 0;
    if (extension == ".PCM") {
        const std::uint32_t quantisation = GetAttributeBits(3, 2);
        if (quantisation != 1 && quantisation != 3)
            ThrowPrepack("Invalid Sample Quantisation in PrePack Analysis for file (%s)", path.c_str());
        // A rejected SetLPCMParameters can leave no channels at all.
        const std::int32_t channels = GetNumberChannels();
        if (channels < 1 || channels > 6)
            ThrowPrepack("number of audio channels (%d) out of range (1 to %d)", channels, 6);
        // One sample for every channel, 2 or 3 bytes each: stereo with quantisation code 1 gives 4
        // bytes, and the file must hold a whole number of such sets.
        const std::uint64_t group = static_cast<std::uint64_t>(channels) * (quantisation == 1 ? 2 : 3);
        if (size % group != 0) ThrowPrepack("LPCM File (%s) has invalid number of samples", path.c_str());
        header_.sampleCount.value = size / group;
        raw = size;
        WriteLPCMPvf(pvfPath, nullptr, reporter);
    } else if (extension == ".WAV") {
        CWaveReader wave;
        if (!wave.Open(path)) ThrowPrepack(" Can not Interpret WAV file format %s", path.c_str());
        SetNumberChannels(wave.Channels());
        SetSampleRate(wave.SampleRate());
        SetSampleQuantisation(wave.BitsPerSample());
        header_.sampleCount.value = wave.Samples();
        raw = wave.DataSize();
        WriteLPCMPvf(pvfPath, &wave, reporter);
    } else {
        ThrowPrepack("Unknown File Extension in CAudioIPF::Analysis() %s", path.c_str());
    }
    // Has to follow WriteLPCMPvf, which sets the start offset of a WAV file.
    if (header_.startOffset.value + raw > size)
        ThrowPrepack("Audio Error - the last frame of %s is cut short", path.c_str());
    SetTotalRawSize(raw);
}

// Writes one 13-byte record for each pack. A frame may start in one pack and end in the next, and
// carry holds how many of its sample sets spill over. The wave pointer is null for raw files,
// whose data starts at offset 0. Samples after the last whole frame are left out.
void CAudioIPF::WriteLPCMPvf(const std::string& pvfPath, const CWaveReader* wave, ProgressReporter* reporter)
{
    const std::string path = StreamName();
    SetPackTypeCode(1);
    IndexFile file;
    if (!file.Open(pvfPath, IndexFile::Mode::Write)) ThrowPrepack("Can Not Open File %s for Write", pvfPath.c_str());
    const std::uint32_t channels = GetAttributeBits(11, 4);
    const std::uint32_t quantisation = GetAttributeBits(3, 2);
    const std::uint32_t rateCode = GetAttributeBits(5, 2);
    if (quantisation != 1 && quantisation != 3)
        ThrowPrepack("Invalid Sample Quantisation in PrePack Analysis for file (%s)", path.c_str());
    const std::uint32_t set = (quantisation == 1 ? 2 : 3) * channels;
    if (set == 0) ThrowPrepack("number of audio channels (%d) out of range (1 to %d)", 0, 6);
    // Kept even by rounding down: with 4-byte sets, 2010 / 4 gives 502.
    const std::uint32_t perPack = (2010 / set) & ~1u;
    if (rateCode > 1) ThrowPrepack("Invalid Sample Rate in PrePack Analysis for file (%s)", path.c_str());
    const std::uint32_t frameSets = rateCode == 0 ? 80 : 160;
    const std::uint32_t rate = rateCode == 0 ? 48000 : 96000;
    // The carry of a frame into the next pack assumes a frame fits in one.
    if (frameSets > perPack)
        ThrowPrepack("LPCM File (%s): a frame of %u sample sets does not fit in a pack of %u", path.c_str(), frameSets,
                     perPack);
    header_.bytesPerFrame.value = static_cast<std::uint16_t>(frameSets * set);
    SetBitRate(static_cast<std::int32_t>(set * rate * 8 / 1024));
    const std::uint64_t frames = header_.sampleCount.value / frameSets;
    header_.frameCount.value = static_cast<std::uint32_t>(frames);
    std::uint64_t left = frames * frameSets;
    std::uint64_t offset = 0;
    if (wave) {
        header_.startOffset.value = wave->DataOffset();
        offset = wave->DataOffset();
    }
    const std::uint64_t packs = left / perPack + (left % perPack != 0 ? 1 : 0);
    SetPackCount(static_cast<std::uint32_t>(packs));
    if (!file.Reserve(packs * PackPlanRecordBytes(AudioType::LPCM)))
        ThrowPrepack("Insufficient disc space to creat pvf file %s", pvfPath.c_str());

    const std::uint64_t step = packs / 98;
    std::uint64_t counter = 0;
    std::int32_t value = 1;
    std::uint32_t carry = 0, number = 0, seconds = 0, samples = 0;
    bool first = true;
    // The sub-stream header's byte as the pack carries it: channels - 1 in
    // bits 2..0, so that a reader can copy it.
    const std::uint8_t format =
        static_cast<std::uint8_t>((quantisation == 3 ? 0x80 : 0) | (rateCode == 1 ? 0x10 : 0) | ((channels - 1) & 7));
    for (std::uint32_t pack = 0; left > 0; ++pack) {
        if (reporter && ++counter > step) {
            value = std::min(value + 1, 99);
            reporter->Report(100, value);
            counter = 0;
        }
        // The frame size and perPack are even, so left stays even and the mask drops nothing. An
        // odd left would come down to 1, give 0 sets and keep the loop from ending.
        const std::uint32_t sets = static_cast<std::uint32_t>(std::min<std::uint64_t>(perPack, left)) & ~1u;
        const std::uint32_t payload = sets * set;
        // Must be worked out while carry still speaks of the previous pack. A pack that starts
        // with a new frame gets 4; one filled wholly by the end of a carried frame, which can only
        // be the last pack, gets 0.
        const std::uint32_t pointer = carry == sets ? 0 : carry * set + 4;
        // Counts the frames that begin here. With 80 sets to a frame, the first pack of 502 holds
        // 6 whole frames and 22 sets of a seventh, so begin is 7 and carry 58; with 4-byte sets
        // the next pointer is 58 * 4 + 4 = 236.
        std::uint32_t begin = (sets - carry) / frameSets;
        if ((sets - carry) % frameSets != 0) {
            ++begin;
            carry = frameSets - (sets - carry) % frameSets;
        } else {
            carry = 0;
        }
        // The payload is at most 2010 bytes and fits in 11 bits, three in byte 0 and eight in byte
        // 1: a first pack of 2008 bytes starts with 0xD7, 0xD8. The file offset follows in five
        // bytes, highest first.
        const std::uint8_t record[13] = {
            static_cast<std::uint8_t>(0x80 + (begin != 0 ? 0x40 : 0) + (first ? 0x10 : 0) + ((payload >> 8) & 7)),
            static_cast<std::uint8_t>(payload & 0xFF),
            static_cast<std::uint8_t>(offset >> 32),
            static_cast<std::uint8_t>(offset >> 24),
            static_cast<std::uint8_t>(offset >> 16),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(begin),
            static_cast<std::uint8_t>(pointer >> 8),
            static_cast<std::uint8_t>(pointer & 0xFF),
            static_cast<std::uint8_t>(begin == 0 ? 0x1F : number & 0x1F),
            format,
            0x80,
        };
        if (file.Write(record, sizeof record) != sizeof record) ThrowUndefined();
        first = false;
        // Takes the time of the first frame that begins in the pack, so the clock moves on
        // afterwards, and by frames begun rather than sets held: after 7 frames it stands at 560,
        // where the second pack's first new frame starts (502 + 58).
        SetPackEntry(static_cast<std::int32_t>(pack), begin, pack, seconds, samples);
        samples += begin * frameSets;
        while (samples >= rate) {
            samples -= rate;
            ++seconds;
        }
        left -= sets;
        offset += payload;
        number += begin;
        if (number > 20) number -= 20;
    }
    if (!file.Commit(IndexFile::Durability::WriteBack)) ThrowUndefined();
}

// Lays out the kinds whose frames have one fixed size. A pack holds whole frames only, so nothing
// is carried over and each record follows from the frame count, frame size, gap and start offset
// the scan left behind.
void CAudioIPF::WriteFramePvf(const std::string& pvfPath, ProgressReporter* reporter)
{
    const AudioType type = GetAudioType();
    const std::uint32_t budget = type == AudioType::MpegAudio ? 2017 : 2013;
    const std::size_t recordSize = PackPlanRecordBytes(type);
    const std::uint32_t samplesPerFrame = static_cast<std::uint32_t>(GetSamplesPerFrame());
    SetPackTypeCode(1);
    if (reporter) reporter->Report(100, 96);
    IndexFile file;
    if (!file.Open(pvfPath, IndexFile::Mode::Write)) ThrowPrepack("Can Not Open File %s for Write", pvfPath.c_str());
    const std::uint32_t bytes = header_.bytesPerFrame.value;
    // A stream without a whole frame cannot be laid out (and would divide by 0).
    if (bytes == 0) {
        // A syncword at the very end of the file is counted before its header is read, so AC-3 can
        // have a frame count and still no frame size.
        if (type == AudioType::AC3) throw CPrePackException(E_FAIL, kAc3SyncString);
        ThrowPrepack("%s\n", kNoSyncText);
    }
    // Frames of 768 bytes go two to a pack, those of 1792 bytes one; the space left over is not
    // used.
    const std::uint32_t perPack = budget / bytes;
    if (perPack == 0)
        ThrowPrepack("Unsupported - Audio Frame size (%d) does not fit in single DVD pack", static_cast<int>(bytes));
    // Must be above 0, or the loop that turns samples into seconds would not end.
    const std::uint32_t rate = static_cast<std::uint32_t>(GetSampleRateAsInt());
    const std::uint32_t frames = header_.frameCount.value;
    header_.sampleCount.value = static_cast<std::uint64_t>(frames) * samplesPerFrame;
    const std::uint32_t packs = frames / perPack + (frames % perPack != 0 ? 1 : 0);
    SetPackCount(packs);
    if (!file.Reserve(static_cast<std::uint64_t>(packs) * recordSize))
        ThrowPrepack("Insufficient disc space to creat pvf file %s", pvfPath.c_str());

    const std::uint32_t step = packs / 4;
    std::uint32_t counter = 0;
    std::int32_t value = 96;
    std::uint32_t left = frames;
    std::uint64_t offset = header_.startOffset.value;
    std::uint32_t seconds = 0, samples = 0;
    for (std::uint32_t pack = 0; left >= 1; ++pack) {
        if (reporter && ++counter > step) {
            value = std::min(value + 1, 99);
            reporter->Report(100, value);
            counter = 0;
        }
        const std::uint32_t inPack = std::min(perPack, left);
        const std::uint32_t payload = inPack * bytes;
        // Two frames of 768 bytes make a payload of 1536, 0x600, so the record starts with 0xC6,
        // 0x00. Only the first recordSize bytes are written, which therefore must not exceed the
        // ten here.
        std::uint8_t record[10] = {static_cast<std::uint8_t>(0xC0 + ((payload >> 8) & 7)),
                                   static_cast<std::uint8_t>(payload & 0xFF),
                                   static_cast<std::uint8_t>(offset >> 32),
                                   static_cast<std::uint8_t>(offset >> 24),
                                   static_cast<std::uint8_t>(offset >> 16),
                                   static_cast<std::uint8_t>(offset >> 8),
                                   static_cast<std::uint8_t>(offset),
                                   static_cast<std::uint8_t>(inPack),
                                   0x00,
                                   0x01};
        if (file.Write(record, recordSize) != recordSize) ThrowUndefined();
        SetPackEntry(static_cast<std::int32_t>(pack), inPack, pack, seconds, samples);
        samples += inPack * samplesPerFrame;
        while (samples >= rate) {
            samples -= rate;
            ++seconds;
        }
        // The payload leaves the gaps out but the file offset has to step over them, one after
        // each frame, to land on the first frame of the next pack.
        offset += static_cast<std::uint64_t>(inPack) * (bytes + header_.paddingSize.value);
        left -= inPack;
    }
    if (!file.Commit(IndexFile::Durability::WriteBack)) ThrowUndefined();
}

} // namespace MirelStager
