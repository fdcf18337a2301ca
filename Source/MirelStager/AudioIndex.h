#pragma once
// The audio index object: the header every audio index file starts with
// (paths, sizes, the audio attribute word, rate and frame figures) and the
// pack table, one record per DVD pack of the stream. The analyses of the
// four audio kinds fill it; the index file keeps it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IndexField.h"

namespace MirelStager {

class ProgressReporter;
class CWaveReader;

class AudioIndexHeader final : public IndexHeader {
public:
    static constexpr std::uint32_t kMagic = 0xC7D68675;
    static constexpr std::uint8_t kVersion = 12;
    AudioIndexHeader() : IndexHeader(kMagic, kVersion) { }
    void BuildFieldList() override;

    IndexFlagsField attribute; // AudioAttributeWord
    IndexWordField bitRate; // kbit/s
    IndexWordField bytesPerFrame;
    IndexWordField paddingSize; // gap between one frame's end and the next sync word
    IndexLongField frameCount;
    IndexQuadField sampleCount; // per channel
};

class AudioPackRecord final : public IndexFixedRecord<4> {
public:
    IndexByteField framesInPack; // frames that begin in the pack
    IndexLongField startSeconds;
    IndexLongField startSamples; // beyond the whole seconds
    IndexLongField firstPvfIndex;

protected:
    std::array<IndexField*, 4> Fields() override
    {
        return {&framesInPack, &startSeconds, &startSamples, &firstPvfIndex};
    }
};

class AudioPackTable final : public IndexRecord {
public:
    // Resizes the records to the count, then lists count and records.
    void BuildFieldList() override;
    void OnFieldRead(std::size_t child) override;
    // The same bytes as walking count and records field by field, encoded
    // in blocks: a stream of hours has hundreds of thousands of packs.
    std::uint32_t GetSize() override;
    void Read(IndexFile& file) override;
    void Write(IndexFile& file) override;
    // A new count: the records follow it at once.
    void SetCount(std::uint32_t n);
    IndexLongField count;
    std::vector<AudioPackRecord> packs;
};

// Audio types of the attribute word (bits 15-12).
enum class AudioType : std::uint32_t { MpegAudio = 0, AC3 = 1, LPCM = 2, DTS = 4 };

class CAudioIPF {
public:
    CAudioIPF();
    ~CAudioIPF();
    CAudioIPF(const CAudioIPF&) = delete;
    CAudioIPF& operator=(const CAudioIPF&) = delete;

    // Forgets the last analysis (stream figures, attribute word, pack table)
    // so the next one starts fresh; with keepLpcmFormat the sample rate,
    // quantisation and channels the caller chose for a raw PCM file stay.
    void Clear(bool keepLpcmFormat);

    // The index, and the pack plan that PrePack writes, are left to the
    // system's write-back: a crash can leave either renamed into place
    // without all its bytes (cut short, or, the pack plan being reserved at
    // its full size, with stretches of zeros). CheckFiles tells them.
    void SaveIndex(const std::string& path);
    void LoadIndex(const std::string& path);
    // The header alone: of this kind and version.
    bool CheckIndex(const std::string& path) const;
    // True when the index reads to its end with every pack numbered as its
    // place (a stretch of zeros numbers its packs 0), and the pack plan holds
    // the record of every pack the index counts, none of them zeros. Throws
    // nothing.
    static bool CheckFiles(const std::string& indexPath, const std::string& pvfPath);
    // Bytes of one pack's record in the pack plan of an audio type.
    static std::size_t PackPlanRecordBytes(AudioType type);

    // The analysis of the clip's audio kind, ending with its .pvf writer.
    void PrePack(const std::string& clipPath, const std::string& pvfPath, ProgressReporter* reporter);

    // The AC-3 analysis in its three steps, for bytes scanned elsewhere (as
    // a converter writes them): StartAC3 forgets the last analysis and names
    // the clip and its pack plan; an Ac3SyncframeScanner over this index is
    // then fed every byte of the clip; EndAC3 checks the scan of a clip of
    // `size` bytes as the analysis does (raising what it raises) and writes
    // the pack plan. SaveIndex then makes the files PrePack and SaveIndex
    // make of the same clip.
    void StartAC3(const std::string& clipPath, const std::string& pvfPath);
    void EndAC3(std::uint64_t size, const std::string& pvfPath);

    // The attribute word and the stream parameters. The setters refuse what
    // a DVD cannot carry, naming the stream.
    void SetAudioType(AudioType type);
    AudioType GetAudioType() const;
    void SetSampleRate(std::int32_t value); // 0 or 48000 -> code 0, 96000 -> code 1
    void SetSampleRateCode(std::int32_t rate); // E_PrepackSampleRate 2 or 3
    void SetSampleQuantisation(std::int32_t bits); // 16, 20, 24
    void SetSampleQuantisationCode(std::int32_t q); // E_PrepackSampleQuantisation 0, 2, 3, 4
    void SetNumberChannels(std::int32_t channels); // 1..8 (MPEG audio, AC-3), 1..6 (LPCM, DTS)
    void SetLFEON(bool on);
    void SetBitRate(std::int32_t kbps); // one rate per stream, within the type's limit
    void SetBytesPerFrame(std::uint16_t bytes) { header_.bytesPerFrame.value = bytes; }
    void SetPaddingSize(std::uint16_t bytes) { header_.paddingSize.value = bytes; }
    void CountFrame() { ++header_.frameCount.value; }
    void SetStartOffset(std::uint64_t offset) { header_.startOffset.value = offset; }
    void SetTotalRawSize(std::uint64_t size) { header_.totalRawSize.value = size; }
    // The DVD bit rate: for DTS from the frame size (refused when DVD does
    // not list it; `rate` then holds the stored rate), else the stored rate.
    std::int32_t GetDVDBitRate(std::int32_t& rate) const;
    // 1536 AC-3, 512 DTS, 1152 MPEG audio, 80 or 160 LPCM.
    std::int32_t GetSamplesPerFrame() const;

    // Pack layout queries and frame conversions. TV systems: the type
    // library's E_TV_SYSTEM_625_PAL (2, 25 Hz) and E_TV_SYSTEM_525_NTSC (3,
    // 29.97 Hz as a single-precision float); any other is refused.
    std::int32_t ConvertVideoFrames2AudioFrames(std::int32_t tvSystem, std::int32_t videoFrames) const;
    std::int32_t ConvertToVideoFrames(std::int32_t tvSystem, std::int32_t audioFrames) const;
    void GetPackStartTimeAsFramesAndSamples(std::int32_t pack, float framesPerSecond, std::int32_t& frames,
                                            float& samples) const;
    void GetOffsetSize(std::int32_t tvSystem, std::int32_t videoFrames, std::int64_t& bytes, std::int64_t& samples,
                       std::int32_t& audioFrames) const;
    // The last two outputs are written only where the layout defines them.
    void GetLastEsSize(std::int64_t totalBytes, std::int32_t& packs, std::int32_t& esSize, std::int32_t& frameHeaders,
                       std::int32_t* firstAccessUnitPointer, std::int32_t* audioFrameNumber) const;

    // The pack plan of MPEG audio, AC-3 and DTS: whole frames per pack.
    void WriteFramePvf(const std::string& pvfPath, ProgressReporter* reporter);
    void SetPackTypeCode(std::uint32_t code);
    std::int32_t GetSampleRateCode() const; // E_PrepackSampleRate
    std::int32_t GetSampleRateAsInt() const;
    std::int32_t GetSampleQuantisation() const; // E_PrepackSampleQuantisation
    std::int32_t GetNumberChannels() const;
    // A raw PCM file's format as the attribute word holds it: the sample
    // rate, quantisation and channel bits.
    std::uint16_t GetLpcmFormat() const;
    void SetLpcmFormat(std::uint16_t bits);
    std::int32_t GetLFEON() const;
    std::int32_t GetPackType() const; // E_PrepackPackType

    // The pack table.
    void SetPackCount(std::uint32_t count);
    void SetPackEntry(std::int32_t pack, std::uint32_t frames, std::uint32_t firstPvfIndex, std::uint32_t seconds,
                      std::uint32_t samples);
    const AudioPackRecord& GetPackEntry(std::int32_t pack) const;
    std::int32_t GetNumberPacks() const { return static_cast<std::int32_t>(packs_.count.value); }

    AudioIndexHeader& Header() { return header_; }
    const AudioIndexHeader& Header() const { return header_; }

private:
    void AnalysisMpegAudio(ProgressReporter* reporter);
    void AnalysisAC3(ProgressReporter* reporter);
    void CheckAC3Scan(std::uint64_t size);
    void AnalysisDTS(ProgressReporter* reporter);
    void AnalysisLPCM(const std::string& pvfPath, ProgressReporter* reporter);
    void WriteLPCMPvf(const std::string& pvfPath, const CWaveReader* wave, ProgressReporter* reporter);
    std::string StreamName() const;
    void SetAttributeBits(std::int32_t high, std::int32_t count, std::uint32_t value);
    std::uint32_t GetAttributeBits(std::int32_t high, std::int32_t count) const;

    AudioIndexHeader header_;
    AudioPackTable packs_;
};

} // namespace MirelStager
