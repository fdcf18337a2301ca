/*
 * Holds one audio stream's index in memory and on disk: a header with a packed 16-bit attribute
 * word and stream figures, then a table of 13-byte pack records. The audio type must be set before
 * the channel count and bit rate, because their limits depend on it, and the pack table must be
 * sized before its entries are set. Saving and loading pass the header first and the table second.
 * The consistency check walks the raw bytes of the index and the pack plan instead of building
 * records. Time and frame conversions take the sample rate and frame length from the attribute
 * word.
 */
#include "AudioIndex.h"

#include "IndexFile.h"
#include "Base/Utf8.h"
#include "PrePackReport.h"
#include "PrePackException.h"

namespace MirelStager {

namespace {
// One byte and three 32-bit values: 1 + 4 + 4 + 4. The 64-bit type also makes count * size a
// 64-bit product, so a damaged count such as 0xFFFFFFFF cannot wrap round and slip past the size
// checks.
constexpr std::uint64_t kPackRecordBytes = 13;
} // namespace

void AudioIndexHeader::BuildFieldList()
{
    AddCommonChildren();
    // The fields shared by all index headers come first, so these six follow them in the list.
    children_.insert(children_.end(), {&attribute, &bitRate, &bytesPerFrame, &paddingSize, &frameCount, &sampleCount});
}

void AudioPackTable::BuildFieldList()
{
    const std::size_t size = count.value;
    // Resizing has to come before the addresses are gathered below, because it can move the
    // records and leave earlier pointers dangling.
    ResizeIndexArray(packs, size);
    try {
        children_.reserve(1 + size);
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
    children_.push_back(&count);
    for (auto& pack : packs) children_.push_back(&pack);
}

void AudioPackTable::OnFieldRead(std::size_t child)
{
    // Child 0 is the count, which BuildFieldList puts first; other children need no check.
    if (child != 0) return;
    // A count the rest of the file cannot hold is a damaged file.
    if (IndexFile* file = ReadingFile(); file && count.value * kPackRecordBytes > file->Remaining()) ThrowUndefined();
    // The list built for the old count no longer fits the one just read.
    MarkChanged();
}

std::uint32_t AudioPackTable::GetSize()
{
    // Worked out from the count, not from the vector: 3 packs give 4 + 39 = 43 bytes.
    return static_cast<std::uint32_t>(4 + count.value * kPackRecordBytes);
}

namespace {

constexpr std::size_t kBlockRecords = 2048; // not a DVD number: records per block

inline void Put32(std::uint8_t* out, std::uint32_t v)
{
    // Big-endian whatever the machine's own byte order: 0x01020304 is stored as 01 02 03 04.
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}

inline std::uint32_t Get32(const std::uint8_t* in)
{
    // The casts come before the shifts because a plain byte promotes to int, and a shift by 24
    // could then reach the sign bit.
    return static_cast<std::uint32_t>(in[0]) << 24 | static_cast<std::uint32_t>(in[1]) << 16 |
        static_cast<std::uint32_t>(in[2]) << 8 | in[3];
}

} // namespace

void AudioPackTable::Write(IndexFile& file)
{
    // The count is a public field and can change without SetCount. Without this step the count
    // written could disagree with the number of records after it.
    if (packs.size() != count.value) ResizeIndexArray(packs, count.value);
    count.Write(file);
    std::vector<std::uint8_t> block(kBlockRecords * kPackRecordBytes);
    for (std::size_t first = 0; first < packs.size(); first += kBlockRecords) {
        // The last block may be short: 5000 packs go out as 2048, 2048 and 904 records.
        const std::size_t n = std::min(kBlockRecords, packs.size() - first);
        std::uint8_t* out = block.data();
        for (std::size_t i = first; i < first + n; ++i, out += kPackRecordBytes) {
            const AudioPackRecord& pack = packs[i];
            // The offsets 0, 1, 5 and 9 are shared with Read, and CheckFiles relies on offset 9;
            // change them together.
            out[0] = pack.framesInPack.value;
            Put32(out + 1, pack.startSeconds.value);
            Put32(out + 5, pack.startSamples.value);
            Put32(out + 9, pack.firstPvfIndex.value);
        }
        const std::size_t bytes = n * kPackRecordBytes;
        if (file.Write(block.data(), bytes) != bytes) ThrowUndefined();
    }
}

void AudioPackTable::Read(IndexFile& file)
{
    count.Read(file);
    // A count the rest of the file cannot hold is a damaged file.
    if (count.value * kPackRecordBytes > file.Remaining()) ThrowUndefined();
    MarkChanged();
    // Sized only after the count has passed the check above, so a damaged count does not lead to a
    // huge allocation.
    ResizeIndexArray(packs, count.value);
    std::vector<std::uint8_t> block(kBlockRecords * kPackRecordBytes);
    for (std::size_t first = 0; first < packs.size(); first += kBlockRecords) {
        const std::size_t n = std::min(kBlockRecords, packs.size() - first);
        const std::size_t bytes = n * kPackRecordBytes;
        if (file.Read(block.data(), bytes) != bytes) ThrowUndefined();
        const std::uint8_t* in = block.data();
        for (std::size_t i = first; i < first + n; ++i, in += kPackRecordBytes) {
            AudioPackRecord& pack = packs[i];
            pack.framesInPack.value = in[0];
            pack.startSeconds.value = Get32(in + 1);
            pack.startSamples.value = Get32(in + 5);
            pack.firstPvfIndex.value = Get32(in + 9);
        }
    }
}

void AudioPackTable::SetCount(std::uint32_t n)
{
    count.value = n;
    // Marking the list stale before asking for it makes GetChildren rebuild it, and the rebuild is
    // what resizes the records.
    MarkChanged();
    GetChildren();
}

CAudioIPF::CAudioIPF() = default;
CAudioIPF::~CAudioIPF() = default;

void CAudioIPF::SaveIndex(const std::string& path)
{
    IndexFile file;
    if (!file.Open(path, IndexFile::Mode::Write)) ThrowPrepack("%s", kCouldNotOpenFile);
    header_.Write(file);
    packs_.Write(file);
    // Commit comes after both parts, so an exception while writing leaves the file uncommitted.
    if (!file.Commit(IndexFile::Durability::WriteBack)) ThrowUndefined();
}

void CAudioIPF::LoadIndex(const std::string& path)
{
    IndexFile file;
    if (!file.Open(path, IndexFile::Mode::Read)) ThrowPrepack("%s", kCouldNotOpenFile);
    // Read straight into the members: if the table then fails to load, the new header stays with
    // this object.
    header_.Read(file);
    packs_.Read(file);
}

bool CAudioIPF::CheckIndex(const std::string& path) const
{
    IndexFile file;
    if (!file.Open(path, IndexFile::Mode::Read)) ThrowPrepack("%s", kCouldNotOpenFile);
    // A separate header, so checking a file leaves the index held by this object as it was.
    AudioIndexHeader scratch;
    scratch.Read(file);
    return scratch.IsValid();
}

std::size_t CAudioIPF::PackPlanRecordBytes(AudioType type)
{
    switch (type) {
    case AudioType::MpegAudio: return 7;
    case AudioType::AC3: return 10;
    case AudioType::LPCM: return 13;
    // DTS takes this branch, and so does a type code without an enumerator.
    default: return 8;
    }
}

bool CAudioIPF::CheckFiles(const std::string& indexPath, const std::string& pvfPath)
{
    // The pack table is walked as bytes, not loaded: tens of thousands of
    // record objects for one look.
    CAudioIPF scratch;
    // The count and the scratch header's audio type outlive the block below, since the pack plan
    // is measured against both.
    std::uint64_t packs = 0;
    {
        IndexFile index;
        if (!index.Open(indexPath, IndexFile::Mode::Read)) return false;
        IndexLongField count;
        // Read failures arrive as exceptions; here they just mean that the check failed.
        try {
            scratch.header_.Read(index);
            if (!scratch.header_.IsValid()) return false;
            count.Read(index);
        } catch (...) {
            return false;
        }
        packs = count.value;
        if (packs * kPackRecordBytes > index.Remaining()) return false;
        std::vector<std::uint8_t> block(kBlockRecords * kPackRecordBytes);
        for (std::uint64_t first = 0; first < packs; first += kBlockRecords) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockRecords, packs - first));
            if (index.Read(block.data(), n * kPackRecordBytes) != n * kPackRecordBytes) return false;
            // The value at offset 9 must equal the record's place in the table. A zeroed record at
            // place 5 reads as 0 and fails.
            for (std::size_t i = 0; i < n; ++i)
                if (Get32(block.data() + i * kPackRecordBytes + 9) != first + i) return false;
        }
    }

    IndexFile plan;
    if (!plan.Open(pvfPath, IndexFile::Mode::Read)) return false;
    const std::size_t recordBytes = PackPlanRecordBytes(scratch.GetAudioType());
    // The plan must match exactly, neither shorter nor longer: 100 AC-3 packs need 1000 bytes. The
    // index may have bytes left over after its table.
    if (plan.Remaining() != packs * recordBytes) return false;
    // Every record begins with a byte whose top bit is set (the pack's
    // kind), so a record left as zeros shows.
    std::vector<std::uint8_t> block(kBlockRecords * recordBytes);
    for (std::uint64_t first = 0; first < packs; first += kBlockRecords) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockRecords, packs - first));
        if (plan.Read(block.data(), n * recordBytes) != n * recordBytes) return false;
        for (std::size_t i = 0; i < n; ++i)
            if ((block[i * recordBytes] & 0x80) == 0) return false;
    }
    return true;
}

void CAudioIPF::SetAttributeBits(std::int32_t high, std::int32_t count, std::uint32_t value)
{
    // The same as setting the bits one by one, highest first.
    if (high < count - 1 || high > 15) ThrowUndefined();
    // For high 5 and count 2, low is 4 and the mask 0x30, so value 1 sets 0x10. Value bits beyond
    // the field are cut off by the mask, and the rest of the word is kept.
    const std::int32_t low = high - count + 1;
    const auto mask = static_cast<std::uint16_t>(((1u << count) - 1) << low);
    auto& word = header_.attribute.value;
    word = static_cast<std::uint16_t>((word & ~mask) | ((value << low) & mask));
}

std::uint32_t CAudioIPF::GetAttributeBits(std::int32_t high, std::int32_t count) const
{
    if (high < count - 1 || high > 15) ThrowUndefined();
    // The reverse of SetAttributeBits: 0x4000 read with high 15 and count 4 gives 4, which is DTS.
    return (header_.attribute.value >> (high - count + 1)) & ((1u << count) - 1);
}

namespace {
// Rate code (bits 5-4), quantisation (3-2) and channels (11-8).
constexpr std::uint16_t kLpcmFormatBits = 0x0F3C;
} // namespace

void CAudioIPF::Clear(bool keepLpcmFormat)
{
    // The type bits are cleared even when the LPCM format is kept, so GetAudioType returns
    // MpegAudio until SetAudioType is called again.
    header_.attribute.value = keepLpcmFormat ? GetLpcmFormat() : std::uint16_t{0};
    header_.bitRate.value = 0;
    header_.bytesPerFrame.value = 0;
    header_.paddingSize.value = 0;
    header_.frameCount.value = 0;
    header_.sampleCount.value = 0;
    header_.startOffset.value = 0;
    header_.totalRawSize.value = 0;
    // Goes through SetCount so that the old records are dropped along with the count.
    packs_.SetCount(0);
}

void CAudioIPF::SetAudioType(AudioType type)
{
    SetAttributeBits(15, 4, static_cast<std::uint32_t>(type));
}
AudioType CAudioIPF::GetAudioType() const
{
    // The four bits can hold values that are not enumerators, such as 3; the switches on the type
    // therefore need their default branches.
    return static_cast<AudioType>(GetAttributeBits(15, 4));
}

std::string CAudioIPF::StreamName() const
{
    return Discaro::Text::Utf16ToUtf8(header_.streamPath.text, 0xFFFD);
}

void CAudioIPF::SetSampleRate(std::int32_t value)
{
    // 0 counts as 48000. Other rates, including the -1 that DtsFrameHeader gives for a rate code
    // of 0, end in the exception.
    if (value == 0 || value == 48000)
        SetAttributeBits(5, 2, 0);
    else if (value == 96000)
        SetAttributeBits(5, 2, 1);
    else
        ThrowPrepack("DVD illegal sample rate (%d) for file %s", value, StreamName().c_str());
}

void CAudioIPF::SetSampleRateCode(std::int32_t rate)
{
    // Takes the values 2 and 3 that GetSampleRateCode returns for known codes; its 1, for an
    // unknown code, is refused.
    if (rate == 2)
        SetAttributeBits(5, 2, 0);
    else if (rate == 3)
        SetAttributeBits(5, 2, 1);
    else
        ThrowUndefined();
}

void CAudioIPF::SetSampleQuantisation(std::int32_t bits)
{
    // The stored code 0 cannot be reached from here, only through SetSampleQuantisationCode.
    if (bits == 16)
        SetAttributeBits(3, 2, 1);
    else if (bits == 20)
        SetAttributeBits(3, 2, 2);
    else if (bits == 24)
        SetAttributeBits(3, 2, 3);
    else
        ThrowPrepack("DVD illegal sample quantsation (%d) for file %s", bits, StreamName().c_str());
}

void CAudioIPF::SetSampleQuantisationCode(std::int32_t q)
{
    // The inverse of kMap in GetSampleQuantisation: 0, 2, 3, 4 become 0, 1, 2, 3, and 1 is
    // refused.
    switch (q) {
    case 0: SetAttributeBits(3, 2, 0); break;
    case 2: SetAttributeBits(3, 2, 1); break;
    case 3: SetAttributeBits(3, 2, 2); break;
    case 4: SetAttributeBits(3, 2, 3); break;
    default: ThrowUndefined();
    }
}

void CAudioIPF::SetNumberChannels(std::int32_t channels)
{
    const AudioType type = GetAudioType();
    // Depends on the type already in the attribute word, so SetAudioType has to come first.
    const std::int32_t limit = type == AudioType::MpegAudio || type == AudioType::AC3 ? 8 : 6;
    if (channels < 1 || channels > limit)
        ThrowPrepack("number of audio channels (%d) out of range (1 to %d)", channels, limit);
    // The count is stored as it is, not less one: 6 channels give the bits 0110.
    SetAttributeBits(11, 4, static_cast<std::uint32_t>(channels));
}

void CAudioIPF::SetBitRate(std::int32_t kbps)
{
    const AudioType type = GetAudioType();
    // LPCM has no limit here and no fixed-rate rule: a later call simply replaces the rate.
    if (type == AudioType::LPCM) {
        header_.bitRate.value = static_cast<std::uint16_t>(kbps);
        TraceMessage("LPCM %s : Bitrate is %d kbps.", StreamName().c_str(), kbps);
        return;
    }
    // In kbit/s; the last value covers MPEG audio and type codes without an enumerator.
    const std::int32_t limit = type == AudioType::AC3 ? 448 : type == AudioType::DTS ? 1536 : 384;
    if (kbps > limit) ThrowPrepack("DVD illegal AC3 bit rate (%d) for file %s", kbps, StreamName().c_str());
    const std::int32_t stored = header_.bitRate.value;
    // Called for every frame: the common case (the same rate) costs a compare.
    if (stored == kbps) return;
    // 0 stands for no rate yet, which is what Clear leaves. The first frame fixes the rate, and a
    // later frame with a different one is refused.
    if (stored == 0) {
        header_.bitRate.value = static_cast<std::uint16_t>(kbps);
        const char* kind = type == AudioType::AC3 ? "Dolby AC3" : type == AudioType::DTS ? "DTS Audio" : "MPEG Audio";
        TraceMessage("%s %s : Bitrate is %d kbps.", kind, StreamName().c_str(), kbps);
    } else {
        ThrowPrepack("Variable AC3 bit rate (%d) and (%d) for file %s", stored, kbps, StreamName().c_str());
    }
}

std::int32_t CAudioIPF::GetSamplesPerFrame() const
{
    switch (GetAudioType()) {
    case AudioType::AC3: return 1536;
    case AudioType::DTS: return 512;
    case AudioType::MpegAudio: return 1152;
    case AudioType::LPCM: {
        const std::uint32_t code = GetAttributeBits(5, 2);
        // Both LPCM lengths last 1/600 second: 80 / 48000 and 160 / 96000.
        if (code == 0) return 80;
        if (code == 1) return 160;
        ThrowPrepack("GetSamplesPerFrame - Unknown Sample Rate for file %s", StreamName().c_str());
    }
    default: ThrowPrepack("GetSamplesPerFrame - Unknown Audio Type for file %s", StreamName().c_str());
    }
}

void CAudioIPF::SetLFEON(bool on)
{
    // For LPCM the call does nothing, leaving the bit as it was.
    if (GetAudioType() != AudioType::LPCM) SetAttributeBits(1, 1, on ? 1 : 0);
}

void CAudioIPF::SetPackTypeCode(std::uint32_t code)
{
    SetAttributeBits(7, 2, code & 3);
}

std::int32_t CAudioIPF::GetSampleRateCode() const
{
    const std::uint32_t code = GetAttributeBits(5, 2);
    // Codes 2 and 3 give 1 here, while GetSampleRateAsInt throws on them.
    return code == 0 ? 2 : code == 1 ? 3 : 1;
}

std::int32_t CAudioIPF::GetSampleRateAsInt() const
{
    const std::uint32_t code = GetAttributeBits(5, 2);
    if (code > 1) ThrowUndefined();
    return code == 0 ? 48000 : 96000;
}

std::int32_t CAudioIPF::GetSampleQuantisation() const
{
    // Indexed by the two-bit code, so four entries cover every possible value.
    static constexpr std::int32_t kMap[4] = {0, 2, 3, 4};
    return kMap[GetAttributeBits(3, 2)];
}

std::int32_t CAudioIPF::GetNumberChannels() const
{
    return static_cast<std::int32_t>(GetAttributeBits(11, 4));
}

std::uint16_t CAudioIPF::GetLpcmFormat() const
{
    return header_.attribute.value & kLpcmFormatBits;
}

void CAudioIPF::SetLpcmFormat(std::uint16_t bits)
{
    // Only the rate, quantisation and channel bits are taken from the argument; the type, pack
    // type and LFE bits stay.
    header_.attribute.value =
        static_cast<std::uint16_t>((header_.attribute.value & ~kLpcmFormatBits) | (bits & kLpcmFormatBits));
}

std::int32_t CAudioIPF::GetLFEON() const
{
    const AudioType type = GetAudioType();
    // SetLFEON also stores the bit for MPEG audio, but it is reported for these two types alone.
    if (type != AudioType::AC3 && type != AudioType::DTS) return 0;
    return static_cast<std::int32_t>(GetAttributeBits(1, 1));
}

std::int32_t CAudioIPF::GetPackType() const
{
    const std::uint32_t code = GetAttributeBits(7, 2);
    return code == 0 ? 2 : code == 1 ? 3 : 1;
}

namespace {

float FramesPerSecond(std::int32_t tvSystem)
{
    if (tvSystem == 2) return 25.0f;
    if (tvSystem == 3) return 29.97f;
    ThrowUndefined();
}

} // namespace

std::int32_t CAudioIPF::ConvertVideoFrames2AudioFrames(std::int32_t tvSystem, std::int32_t videoFrames) const
{
    const double fps = FramesPerSecond(tvSystem);
    const double rate = GetSampleRateAsInt();
    const double perFrame = GetSamplesPerFrame();
    // Adding 0.5 before the cast rounds counts of zero and up to the nearest. For AC-3 at 48000
    // Hz, 25 PAL frames give 48000 * 25 / (1536 * 25) = 31.25, so 31.
    return static_cast<std::int32_t>(rate * videoFrames / (perFrame * fps) + 0.5);
}

std::int32_t CAudioIPF::ConvertToVideoFrames(std::int32_t tvSystem, std::int32_t audioFrames) const
{
    const double fps = FramesPerSecond(tvSystem);
    const double rate = GetSampleRateAsInt();
    const double perFrame = GetSamplesPerFrame();
    // The way back: 31 such AC-3 frames last 0.992 s, which is 24.8 PAL frames, so 25.
    return static_cast<std::int32_t>(audioFrames / rate * perFrame * fps + 0.5);
}

void CAudioIPF::GetPackStartTimeAsFramesAndSamples(std::int32_t pack, float framesPerSecond, std::int32_t& frames,
                                                   float& samples) const
{
    const AudioPackRecord& record = GetPackEntry(pack);
    const double seconds = record.startSeconds.value;
    const double rest = record.startSamples.value;
    const float perFrame = static_cast<float>(GetSampleRateAsInt() / static_cast<double>(framesPerSecond));
    // Whole seconds need not be whole frames: 10 s at 29.97 is 299.7, and the 0.7 is turned into
    // samples and added to the rest.
    const double exact = seconds * framesPerSecond;
    std::int32_t whole = static_cast<std::int32_t>(exact);
    double left = (exact - whole) * perFrame + rest;
    // Moves full frames out of the sample remainder. At 25 Hz and 48000 Hz a frame is 1920
    // samples, so 10 s plus 2000 samples ends as frame 251 with 80 samples.
    while (left > perFrame) {
        left -= perFrame;
        ++whole;
    }
    frames = whole;
    samples = static_cast<float>(left);
}

void CAudioIPF::GetOffsetSize(std::int32_t tvSystem, std::int32_t videoFrames, std::int64_t& bytes,
                              std::int64_t& samples, std::int32_t& audioFrames) const
{
    const std::int32_t frames = ConvertVideoFrames2AudioFrames(tvSystem, videoFrames);
    audioFrames = frames;
    // 32-bit products, as the callers have always received them.
    samples = static_cast<std::int64_t>(static_cast<std::int32_t>(static_cast<std::uint32_t>(frames) *
                                                                  static_cast<std::uint32_t>(GetSamplesPerFrame())));
    // Multiplying as unsigned gives defined wrap-around where signed overflow would be undefined.
    // A product of 3000000000 reaches the caller as -1294967296.
    bytes = static_cast<std::int64_t>(static_cast<std::int32_t>(
        static_cast<std::uint32_t>(frames) * static_cast<std::uint32_t>(header_.bytesPerFrame.value)));
}

void CAudioIPF::GetLastEsSize(std::int64_t totalBytes, std::int32_t& packs, std::int32_t& esSize,
                              std::int32_t& frameHeaders, std::int32_t* firstAccessUnitPointer,
                              std::int32_t* audioFrameNumber) const
{
    const AudioType type = GetAudioType();
    const std::int64_t bytes = header_.bytesPerFrame.value;
    std::int64_t payload = 0;
    if (type == AudioType::MpegAudio || type == AudioType::AC3 || type == AudioType::DTS) {
        if (bytes == 0) ThrowUndefined();
        // Integer division keeps whole frames: AC-3 frames of 768 bytes fit twice into 2013,
        // giving a payload of 1536.
        payload = bytes * ((type == AudioType::MpegAudio ? 2017 : 2013) / bytes);
    } else if (type == AudioType::LPCM) {
        const std::uint32_t quantisation = GetAttributeBits(3, 2);
        const std::int64_t channels = GetNumberChannels();
        if (quantisation != 1 && quantisation != 3) ThrowUndefined();
        // Bytes for one sample of every channel, at 2 or 3 bytes a sample. The payload is cut to a
        // multiple of it: 16-bit stereo gives 4 and so 2008.
        const std::int64_t set = (quantisation == 1 ? 2 : 3) * channels;
        if (set == 0 || bytes == 0) ThrowUndefined();
        payload = set * (2010 / set);
    } else {
        // For other types the outputs are left untouched.
        return;
    }
    const std::int64_t q = totalBytes / payload;
    const std::int64_t r = totalBytes % payload;
    // Counts the packs before the last one. With a payload of 1536, 10000 bytes give 6 packs and a
    // tail of 784; exactly 9216 bytes give 5 and a tail of 0.
    packs = static_cast<std::int32_t>(r != 0 ? q : q - 1);
    esSize = static_cast<std::int32_t>(r);
    if (type != AudioType::LPCM) {
        frameHeaders = static_cast<std::int32_t>(r / bytes);
        return;
    }
    const std::int64_t u = totalBytes / bytes;
    // Rounded up to the first frame that starts at or after the tail. With 320-byte frames,
    // payload 2008 and 5000 bytes, the tail starts at 4016, so v is 13, u is 15 and two frames are
    // counted.
    const std::int64_t v = (totalBytes - r + bytes - 1) / bytes;
    frameHeaders = static_cast<std::int32_t>(u - v);
    // Callers may pass null for either pointer, and in other cases both targets keep their old
    // values.
    if (u == v) {
        if (firstAccessUnitPointer) *firstAccessUnitPointer = 0;
        if (audioFrameNumber) *audioFrameNumber = 31;
    }
}

void CAudioIPF::SetPackCount(std::uint32_t count)
{
    packs_.SetCount(count);
}

void CAudioIPF::SetPackEntry(std::int32_t pack, std::uint32_t frames, std::uint32_t firstPvfIndex,
                             std::uint32_t seconds, std::uint32_t samples)
{
    // Reuses the range check of GetPackEntry, so SetPackCount must have made room first. The cast
    // is legal because this method is not const and the record is not either.
    auto& record = const_cast<AudioPackRecord&>(GetPackEntry(pack));
    record.framesInPack.value = static_cast<std::uint8_t>(frames);
    // CheckFiles accepts a saved index only if this value equals the pack's own number.
    record.firstPvfIndex.value = firstPvfIndex;
    record.startSeconds.value = seconds;
    record.startSamples.value = samples;
}

const AudioPackRecord& CAudioIPF::GetPackEntry(std::int32_t pack) const
{
    // The sign is tested before the cast, which would turn -1 into a huge number. The vector is
    // tested as well because the public count can differ from its size.
    if (pack < 0 || static_cast<std::uint32_t>(pack) >= packs_.count.value ||
        static_cast<std::size_t>(pack) >= packs_.packs.size())
        ThrowUndefined();
    return packs_.packs[static_cast<std::size_t>(pack)];
}

} // namespace MirelStager
