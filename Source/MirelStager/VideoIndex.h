#pragma once
// The video index object: what the analysis of an MPEG video elementary
// stream keeps, saves in the stream's .ipf and answers queries from. It
// holds the index header (paths, sizes, the attribute, bit-rate and
// time-code words), the GOP table with one record per GOP and one per coded
// picture, the GOP cursor, and the start-code scanner of the analysis.
//
// Display positions are counted in fields: frame f begins at field 2f; a
// frame picture shows two fields (three when it repeats its first), a field
// picture one. Field numbers compare as unsigned values, so a negative frame
// lies beyond the end.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "IndexField.h"
#include "IndexFile.h"

namespace MirelStager {

class MpegVideoScanner;

// Progress of an analysis: ToDo 100, Done a percentage.
class ProgressReporter {
public:
    virtual ~ProgressReporter();
    virtual HRESULT Report(std::int32_t toDo, std::int32_t done) = 0;
};

class VideoIndexHeader final : public IndexHeader {
public:
    static constexpr std::uint32_t kMagic = 0x9B0894E4;
    static constexpr std::uint8_t kVersion = 16;
    VideoIndexHeader() : IndexHeader(kMagic, kVersion) { }
    void BuildFieldList() override;

    IndexFlagsField attribute; // VideoAttributeWord
    IndexQuadField sequenceEnd; // position of the last sequence end code, 0 when none
    IndexLongField timeCode; // first GOP's time code, four BCD bytes
    IndexWordField bitRate; // BitRateWord
};

// A table no operation fills: a count and pairs of 32-bit values.
class VideoSpareTable final : public IndexRecord {
public:
    void BuildFieldList() override;
    void OnFieldRead(std::size_t child) override;
    IndexLongField count;
    std::vector<IndexLongField> entries;
};

class PictureRecord final : public IndexFixedRecord<3> {
public:
    // Flags: bits 7-6 coding type (00 I, 01 P, 10 B), bits 5-4 structure
    // (00 top field, 01 bottom field, 10 frame), bit 3 repeat_first_field,
    // bit 2 top_field_first, bit 1 picture display extension seen.
    static constexpr std::uint8_t kDefaultFlags = 0x24;
    PictureRecord() : flags(kDefaultFlags) { }
    // 1 for a field picture, 3 for a frame picture that repeats its first
    // field, else 2.
    std::uint32_t FieldsShown() const;
    // The type library's picture coding type: 2 I, 3 P, 4 B, 1 otherwise.
    std::int32_t CodingTypeCode() const;

    IndexByteField flags;
    IndexWordField pvfIndex;
    IndexLongField codedSize;

protected:
    std::array<IndexField*, 3> Fields() override { return {&flags, &pvfIndex, &codedSize}; }
};

class GopRecord final : public IndexRecord {
public:
    static constexpr std::uint8_t kSequenceHeaderFlag = 0x80;
    static constexpr std::uint8_t kClosedGopFlag = 0x40;
    static constexpr std::uint8_t kBrokenLinkFlag = 0x20;
    static constexpr std::size_t kPictureCountChild = 14;

    void BuildFieldList() override;
    void OnFieldRead(std::size_t child) override;
    void ResizePictures(std::size_t count);

    IndexQuadField byteOffset;
    IndexByteField flags;
    IndexByteField fieldCount;
    IndexWordField pvfCount;
    IndexLongField firstPvfIndex;
    IndexLongField iTemporalReference;
    IndexLongField referenceEnd[3];
    IndexLongField dummyBytes;
    IndexQuadField matrixPosition[4];
    IndexByteField pictureCount;
    std::vector<std::unique_ptr<PictureRecord>> pictures;
};

class GopTable final : public IndexRecord {
public:
    void BuildFieldList() override;
    void OnFieldRead(std::size_t child) override;
    void Resize(std::size_t count);
    std::size_t Size() const { return gops.size(); }

    IndexLongField count;
    std::vector<IndexByteField> pictureCounts;
    std::vector<IndexLongField> startFields;
    std::vector<std::unique_ptr<GopRecord>> gops;
};

// Where a display position lies: GOP g, picture p in coded order.
struct FieldLocation {
    std::uint32_t gop = 0;
    std::uint32_t picture = 0;
};

class CVideoIPF {
public:
    CVideoIPF();
    ~CVideoIPF();
    CVideoIPF(const CVideoIPF&) = delete;
    CVideoIPF& operator=(const CVideoIPF&) = delete;

    // The analysis pass: reads the stream, fills the index and the words,
    // writes the .pvf. The caller saves the index afterwards.
    void PrePack(const std::string& clipPath, const std::string& pvfPath, ProgressReporter* reporter);
    // The same pass over bytes that arrive in order from elsewhere (a
    // stream seen as it is written): BeginScan, ScanPiece for each piece in
    // turn, then EndScan with the count of them all. PrePack is these over
    // the file in pieces of kScanPiece bytes, so both index the same bytes
    // alike: the first piece must be the same (MPEG-1 is told by it), and
    // the scan after it does not depend on where pieces end.
    static constexpr std::size_t kScanPiece = 64 * 1024;
    void BeginScan(const std::string& clipPath, const std::string& pvfPath);
    // zeroLines as ReadAhead gives them, or null.
    void ScanPiece(const std::uint8_t* data, std::size_t size, const std::uint64_t* zeroLines = nullptr);
    // The pack plan and the index are synced unless the caller leaves them
    // to the write-back (see the engine's IsPrePacked for what it checks).
    void EndScan(std::uint64_t read, const std::string& pvfPath, ProgressReporter* reporter,
                 IndexFile::Durability durability = IndexFile::Durability::Synced);
    void WritePvf(const std::string& pvfPath, IndexFile::Durability durability = IndexFile::Durability::Synced);
    // The length the pack plan of this index has: ten bytes a record, the
    // records of every GOP with its dummy one.
    std::uint64_t PackPlanBytes() const;

    // Back to the state of a new object: no GOPs, words and positions 0.
    void Clear();

    void SaveIndex(const std::string& path, IndexFile::Durability durability = IndexFile::Durability::Synced);
    void LoadIndex(const std::string& path);
    // Whether the file holds a video index header; its stored total raw
    // size on request.
    bool CheckIndex(const std::string& path, std::uint64_t* totalRawSize = nullptr) const;

    // Building, in stream order (the analysis calls these).
    void AddGop(std::uint64_t position);
    void SetSequenceHeaderFlag(bool flag);
    void SetClosedGop(bool flag);
    void SetBrokenLink(bool flag);
    void AddPicture(std::uint64_t position);
    void CloseLastPicture(std::uint64_t position);
    void TrimLastPicture(std::uint32_t bytes);
    void SetPictureCodingType(std::uint32_t type);
    void SetPictureStructure(std::uint32_t structure);
    void SetRepeatFirstField(bool flag);
    void SetTopFieldFirst(bool flag);
    void SetPictureDisplayFlag(bool flag);
    void SetITemporalReference(std::uint32_t value);
    void AdjustITemporalReference(std::uint32_t delta);
    void SetReferenceEndAddress(std::int32_t which, std::uint32_t value);
    void SetQuantiserMatrixPosition(std::int32_t which, std::uint64_t position);
    void SetSequenceEndPosition(std::uint64_t position);
    // Lays the GOPs on the field line; yields total fields and pictures.
    void CountFields(std::uint32_t& totalFields, std::uint32_t& totalPictures);
    void SetBitRateWord(std::uint32_t totalFields, std::uint32_t totalPictures);
    void SetGopTimeCode(bool drop, std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds,
                        std::uint32_t pictures);

    // The attribute word. Setters refuse what a DVD does not carry.
    void SetVideoType(std::int32_t type);
    void SetTVSystem(std::int32_t system);
    void SetPictureSize(std::uint32_t width, std::uint32_t height);
    void SetAspectRatio(std::uint32_t aspectCode);
    void SetPanScanMode(std::int32_t mode);
    void SetLine21Mode(std::int32_t mode);
    void SetCopyFlag(bool original);
    void SetPackType(std::int32_t packType);
    std::int32_t GetVideoType() const;
    std::int32_t GetTVSystem() const;
    std::int32_t GetVideoSize() const;
    void GetVideoSizeAsXY(std::int32_t& x, std::int32_t& y) const;
    std::int32_t GetAspectRatio() const;
    std::int32_t GetPanScanMode() const;
    std::int32_t GetLine21Type() const;
    std::int32_t GetCopyFlag() const;
    std::int32_t GetPackType() const;

    // Sequence-level reads.
    std::int64_t GetQuantizerMatrixPointer(std::int32_t gop, std::int32_t type) const;
    std::int32_t GetSeqHeaderCode(std::int32_t frame) const;
    std::int32_t GetRepeatFirstField(std::int32_t frame) const;
    std::int32_t GetSizeOfSeqHeader(std::int32_t gop, const std::string& streamPath) const;

    // Searches over the index.
    FieldLocation LocateField(std::uint32_t field, bool gopOnly, bool clamp) const;
    FieldLocation LocateFrame(std::int32_t frame, bool gopOnly, bool clamp) const;
    std::int32_t GetNearestGopFrame(std::int32_t frame, std::int32_t mode) const;
    std::int32_t GetNearestGopFrameToTopField(std::int32_t frame, std::int32_t mode) const;
    void GetByteOffset(std::int32_t frame, std::int64_t& offset) const;
    void GetSafeByteOffset(std::int32_t frame, std::int64_t& offset) const;
    void GetSafeByteOffsetGopUnit(std::int32_t frame, std::int64_t& offset) const;
    std::int32_t GetGopIndex(std::int32_t frame) const;
    std::int32_t GetClosedGopAt(std::int32_t frame) const;
    std::int32_t GetSequenceHeaderFlagAt(std::uint32_t field) const;
    std::uint32_t GetGopReferenceEndAddress(std::int32_t gop, std::int32_t kind) const;
    std::int32_t GetNumberGop() const { return static_cast<std::int32_t>(gops_.Size()); }
    void SetNearestGop(std::uint32_t field, std::uint32_t& gopNumber, std::uint32_t& startField);
    void NextGop(bool& end);
    std::int32_t GopCursor() const { return cursor_; }

    // Picture level and PVF counters. GOP and picture indexes a caller
    // gives are checked: E_INVALIDARG when they name nothing.
    std::int32_t GetNumberFramesInGop(std::int32_t gop) const;
    std::int32_t GetIPictureTemporalReference(std::int32_t gop) const;
    std::int32_t GetPVFStartIndexInGop(std::int32_t gop) const;
    std::int32_t GetPVFOffsetInFrame(std::int32_t gop, std::int32_t frame) const;
    std::int32_t GetPVFPacksInGop(std::int32_t gop) const;
    std::int32_t GetExistDummyPVF(std::int32_t gop) const;
    std::int32_t GetPictureCodingType(std::int32_t gop, std::int32_t picture) const;
    std::int32_t GetPictureStructure(std::int32_t gop, std::int32_t picture) const;
    std::int32_t GetRFF(std::int32_t gop, std::int32_t picture) const;
    std::int32_t GetTFF(std::int32_t gop, std::int32_t picture) const;
    std::int64_t GetPictStartPointer(std::int32_t gop, std::int32_t picture) const;
    std::int32_t GetFrameType(std::int32_t frame) const;
    // The picture list of the GOP at the cursor: one per object, so clips
    // walked on different objects do not share it.
    void GetListOfPict(const std::string& streamPath, bool& end, bool& sequenceHeader);
    struct PictureEntry {
        std::int32_t type;
        std::uint32_t size;
        std::int32_t rff;
        std::int32_t tff;
    };
    // False at the end of the list (the entry is then all zeros).
    bool GetNextPict(PictureEntry& entry);
    bool GetSECOffsetCheck(const std::string& streamPath) const;

    // Plain reads for the queries and tests.
    std::uint32_t TotalFields() const;
    const GopRecord& Gop(std::size_t index) const { return *gops_.gops[index]; }
    std::uint32_t StartField(std::size_t index) const { return gops_.startFields[index].value; }
    VideoIndexHeader& Header() { return header_; }
    const VideoIndexHeader& Header() const { return header_; }
    // A GOP index a caller gave: E_INVALIDARG when it names no GOP.
    void CheckGopIndex(std::int32_t gop) const;
    const PictureRecord& CheckedPicture(std::int32_t gop, std::int32_t picture) const;

private:
    friend class MpegVideoScanner;
    GopRecord& LastGop();
    PictureRecord& LastPicture();
    std::uint64_t PictureStart(const GopRecord& gop, std::size_t picture) const;
    void SetAttributeBits(std::int32_t high, std::int32_t count, std::uint32_t value);
    std::uint32_t GetAttributeBits(std::int32_t high, std::int32_t count) const;
    void SetPictureBits(std::int32_t high, std::int32_t count, std::uint32_t value);
    std::uint32_t EndField(std::size_t gop) const;
    std::uint64_t EndOfPictureData(std::size_t gop, std::size_t pictures) const;
    // Bytes from GOP g's offset (a sequence or GOP header) to its first
    // picture start code, read from the stream file.
    std::int32_t MeasureHeaders(std::size_t gop, const std::string& streamPath) const;

    VideoIndexHeader header_;
    VideoSpareTable spare_;
    GopTable gops_;
    std::int32_t cursor_ = 0;
    std::vector<PictureEntry> pictureList_;
    std::size_t pictureListPosition_ = 0;
    std::unique_ptr<MpegVideoScanner> scanner_;
    bool firstPiece_ = true;
};

} // namespace MirelStager
