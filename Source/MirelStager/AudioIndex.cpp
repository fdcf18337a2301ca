#include "AudioIndex.h"

#include "IndexFile.h"
#include "PrePackException.h"

namespace MirelStager {

namespace {
constexpr std::uint64_t kPackRecordBytes = 13;
}

void AudioIndexHeader::BuildFieldList()
{
    AddCommonChildren();
    children_.insert(children_.end(), {&attribute, &bitRate, &bytesPerFrame, &paddingSize, &frameCount, &sampleCount});
}

void AudioPackRecord::BuildFieldList()
{
    children_.insert(children_.end(), {&framesInPack, &startSeconds, &startSamples, &firstPvfIndex});
}

void AudioPackTable::BuildFieldList()
{
    const std::size_t size = count.value;
    const std::size_t old = packs.size();
    ResizeIndexArray(packs, size);
    try {
        for (std::size_t i = old; i < size; ++i) packs[i] = std::make_unique<AudioPackRecord>();
    } catch (const std::bad_alloc&) {
        packs.resize(old);
        ThrowOutOfMemory();
    }
    children_.reserve(1 + size);
    children_.push_back(&count);
    for (auto& pack : packs) children_.push_back(pack.get());
}

void AudioPackTable::OnFieldRead(std::size_t child)
{
    if (child != 0) return;
    // A count the rest of the file cannot hold is a damaged file.
    if (IndexFile* file = ReadingFile(); file && count.value * kPackRecordBytes > file->Remaining())
        ThrowUndefined();
    MarkChanged();
}

void AudioPackTable::SetCount(std::uint32_t n)
{
    count.value = n;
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
    if (!file.Commit()) ThrowUndefined();
}

void CAudioIPF::LoadIndex(const std::string& path)
{
    IndexFile file;
    if (!file.Open(path, IndexFile::Mode::Read)) ThrowPrepack("%s", kCouldNotOpenFile);
    header_.Read(file);
    packs_.Read(file);
}

bool CAudioIPF::CheckIndex(const std::string& path) const
{
    IndexFile file;
    if (!file.Open(path, IndexFile::Mode::Read)) ThrowPrepack("%s", kCouldNotOpenFile);
    AudioIndexHeader scratch;
    scratch.Read(file);
    return scratch.IsValid();
}

void CAudioIPF::PrePack(const std::string&, const std::string&, ProgressReporter*)
{
    // The audio analyses (frame scanners, LPCM and WAV readers, pack-plan
    // writers) are the audio share of the prepacker; until it is built an
    // audio clip cannot be analysed, though its index loads and answers.
    ThrowPrepack("%s", kUnsupportedFormat);
}

void CAudioIPF::SetAttributeBits(std::int32_t high, std::int32_t count, std::uint32_t value)
{
    for (std::int32_t i = 0; i < count; ++i) header_.attribute.SetBit(high - i, (value >> (count - 1 - i)) & 1);
}

std::uint32_t CAudioIPF::GetAttributeBits(std::int32_t high, std::int32_t count) const
{
    std::uint32_t value = 0;
    for (std::int32_t i = 0; i < count; ++i) value = (value << 1) | header_.attribute.GetBit(high - i);
    return value;
}

void CAudioIPF::SetAudioType(AudioType type) { SetAttributeBits(15, 4, static_cast<std::uint32_t>(type)); }
AudioType CAudioIPF::GetAudioType() const { return static_cast<AudioType>(GetAttributeBits(15, 4)); }

void CAudioIPF::SetSampleRate(std::uint32_t hertz)
{
    if (hertz == 0 || hertz == 48000) SetAttributeBits(5, 2, 0);
    else if (hertz == 96000) SetAttributeBits(5, 2, 1);
}

void CAudioIPF::SetSampleRateCode(std::int32_t rate)
{
    if (rate == 2) SetAttributeBits(5, 2, 0);
    else if (rate == 3) SetAttributeBits(5, 2, 1);
    else ThrowUndefined();
}

void CAudioIPF::SetSampleQuantisation(std::uint32_t bits)
{
    if (bits == 16) SetAttributeBits(3, 2, 1);
    else if (bits == 20) SetAttributeBits(3, 2, 2);
    else if (bits == 24) SetAttributeBits(3, 2, 3);
}

void CAudioIPF::SetSampleQuantisationCode(std::int32_t q)
{
    switch (q) {
    case 0: SetAttributeBits(3, 2, 0); break;
    case 2: SetAttributeBits(3, 2, 1); break;
    case 3: SetAttributeBits(3, 2, 2); break;
    case 4: SetAttributeBits(3, 2, 3); break;
    default: ThrowUndefined();
    }
}

void CAudioIPF::SetNumberChannels(std::uint32_t channels) { SetAttributeBits(11, 4, channels & 0xF); }

void CAudioIPF::SetLFEON(bool on)
{
    if (GetAudioType() != AudioType::LPCM) SetAttributeBits(1, 1, on ? 1 : 0);
}

void CAudioIPF::SetPackTypeCode(std::uint32_t code) { SetAttributeBits(7, 2, code & 3); }

std::int32_t CAudioIPF::GetSampleRateCode() const
{
    const std::uint32_t code = GetAttributeBits(5, 2);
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
    static constexpr std::int32_t kMap[4] = {0, 2, 3, 4};
    return kMap[GetAttributeBits(3, 2)];
}

std::int32_t CAudioIPF::GetNumberChannels() const { return static_cast<std::int32_t>(GetAttributeBits(11, 4)); }

std::int32_t CAudioIPF::GetLFEON() const
{
    const AudioType type = GetAudioType();
    if (type != AudioType::AC3 && type != AudioType::DTS) return 0;
    return static_cast<std::int32_t>(GetAttributeBits(1, 1));
}

std::int32_t CAudioIPF::GetPackType() const
{
    const std::uint32_t code = GetAttributeBits(7, 2);
    return code == 0 ? 2 : code == 1 ? 3 : 1;
}

void CAudioIPF::SetPackCount(std::uint32_t count)
{
    packs_.SetCount(count);
}

void CAudioIPF::SetPackEntry(std::int32_t pack, std::uint32_t frames, std::uint32_t firstPvfIndex,
                             std::uint32_t seconds, std::uint32_t samples)
{
    auto& record = const_cast<AudioPackRecord&>(GetPackEntry(pack));
    record.framesInPack.value = static_cast<std::uint8_t>(frames);
    record.firstPvfIndex.value = firstPvfIndex;
    record.startSeconds.value = seconds;
    record.startSamples.value = samples;
}

const AudioPackRecord& CAudioIPF::GetPackEntry(std::int32_t pack) const
{
    if (pack < 0 || static_cast<std::uint32_t>(pack) >= packs_.count.value ||
        static_cast<std::size_t>(pack) >= packs_.packs.size())
        ThrowUndefined();
    return *packs_.packs[static_cast<std::size_t>(pack)];
}

} // namespace MirelStager
