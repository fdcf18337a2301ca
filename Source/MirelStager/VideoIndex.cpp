/*
 * Builds, searches, saves and loads the index of an MPEG video stream, and writes the pack plan
 * made from it. A scan adds GOPs and pictures in stream order, with setters that act on the last
 * one added; CountFields then turns the picture flags into field positions. The searches rest on
 * those positions, so they need CountFields or LoadIndex first. WritePvf stores pack numbers back
 * into the records, which PackPlanBytes and the PVF getters read. SetNearestGop, NextGop and
 * GetListOfPict share one cursor.
 */
#include "VideoIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Base/UniqueFd.h"
#include "IndexFile.h"
#include "MpegVideoScanner.h"
#include "PrePackException.h"

namespace MirelStager {

ProgressReporter::~ProgressReporter() = default;

namespace {

// Bytes a GOP takes on file before its pictures (its picture count, its
// start field and its record).
constexpr std::uint64_t kGopBytesOnFile = 1 + 4 + 69;

// Enumeration values the getters answer.
enum : std::int32_t {
    kVideoTypeMpeg1 = 2,
    kVideoTypeMpeg2 = 3,
    kTvPal = 2,
    kTvNtsc = 3,
    kYes = 2,
    kNo = 3,
};

struct PictureSize {
    std::uint32_t width, height;
};
// The position in this table is the four-bit size code kept in bits 11 to 8 of the attribute word,
// so reordering the rows would change what stored indexes mean.
constexpr PictureSize kSizes[8] = {{352, 240}, {352, 288}, {720, 480}, {704, 480},
                                   {352, 480}, {352, 576}, {720, 576}, {704, 576}};

// Packs the last two decimal digits, one to a nibble: 59 gives 5 * 16 + 9 = 0x59, and 123 gives
// 0x23 because the hundreds drop out.
std::uint8_t Bcd(std::uint32_t value)
{
    return static_cast<std::uint8_t>((value / 10 % 10) * 16 + value % 10);
}

} // namespace

// Records ----------------------------------------------------------------------

void VideoIndexHeader::BuildFieldList()
{
    AddCommonChildren();
    children_.insert(children_.end(), {&attribute, &sequenceEnd, &timeCode, &bitRate});
}

void VideoSpareTable::BuildFieldList()
{
    ResizeIndexArray(entries, 2 * static_cast<std::size_t>(count.value));
    children_.push_back(&count);
    for (auto& entry : entries) children_.push_back(&entry);
}

void VideoSpareTable::OnFieldRead(std::size_t child)
{
    // Acts once the count is read and before the entries are sized from it: a count whose 8 bytes
    // apiece exceed what is left in the file is refused. The 64-bit cast keeps the product from
    // wrapping.
    if (child != 0) return;
    if (IndexFile* file = ReadingFile(); file && static_cast<std::uint64_t>(count.value) * 8 > file->Remaining())
        ThrowUndefined();
    MarkChanged();
}

// Bits 5 and 4 hold the picture structure less one, so 2 is a frame picture and 0 or 1 a single
// field. A frame shows two fields, or three with the repeat bit: flags 0x28 have structure 2 and
// bit 0x08, which gives 3.
std::uint32_t PictureRecord::FieldsShown() const
{
    const std::uint32_t structure = (flags.value >> 4) & 3;
    if (structure != 2) return 1;
    return (flags.value & 0x08) ? 3 : 2;
}

std::int32_t PictureRecord::CodingTypeCode() const
{
    switch (flags.value >> 6) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 4;
    default: return 1;
    }
}

void GopRecord::BuildFieldList()
{
    children_.insert(children_.end(),
                     {&byteOffset, &flags, &fieldCount, &pvfCount, &firstPvfIndex, &iTemporalReference,
                      &referenceEnd[0], &referenceEnd[1], &referenceEnd[2], &dummyBytes, &matrixPosition[0],
                      &matrixPosition[1], &matrixPosition[2], &matrixPosition[3], &pictureCount});
    for (auto& picture : pictures) children_.push_back(picture.get());
}

// Grows or shrinks the list and gives new places a default record. If an allocation fails, the
// list returns to its old length, so no null pointer stays behind for the code that dereferences
// pictures unchecked.
void GopRecord::ResizePictures(std::size_t count)
{
    const std::size_t old = pictures.size();
    ResizeIndexArray(pictures, count);
    try {
        for (std::size_t i = old; i < count; ++i) pictures[i] = std::make_unique<PictureRecord>();
    } catch (const std::bad_alloc&) {
        pictures.resize(old);
        ThrowOutOfMemory();
    }
    MarkChanged();
}

void GopRecord::OnFieldRead(std::size_t child)
{
    if (child == kPictureCountChild) ResizePictures(pictureCount.value);
}

void GopTable::BuildFieldList()
{
    // The table is laid out in columns: the count, the picture counts of all GOPs, their start
    // fields, and last the records. That makes 1 + 3 entries per GOP, 301 for 100 GOPs.
    children_.reserve(1 + 3 * gops.size());
    children_.push_back(&count);
    for (auto& field : pictureCounts) children_.push_back(&field);
    for (auto& field : startFields) children_.push_back(&field);
    for (auto& gop : gops) children_.push_back(gop.get());
}

// Keeps the three arrays at one length, since one index is used across them without further
// checks; if a record cannot be allocated, all three return to the old length before the throw.
// The count and start columns may move in memory when they grow, and the field list holds their
// addresses, hence MarkChanged.
void GopTable::Resize(std::size_t size)
{
    const std::size_t old = gops.size();
    ResizeIndexArray(pictureCounts, size);
    ResizeIndexArray(startFields, size);
    ResizeIndexArray(gops, size);
    try {
        for (std::size_t i = old; i < size; ++i) gops[i] = std::make_unique<GopRecord>();
    } catch (const std::bad_alloc&) {
        gops.resize(old);
        pictureCounts.resize(old);
        startFields.resize(old);
        ThrowOutOfMemory();
    }
    count.value = static_cast<std::uint32_t>(size);
    MarkChanged();
}

void GopTable::OnFieldRead(std::size_t child)
{
    if (child != 0) return;
    // A count the rest of the file cannot hold is a damaged file, refused
    // before anything is sized from it.
    const std::uint64_t n = count.value;
    if (n > 0x7FFFFFFF) ThrowUndefined();
    if (IndexFile* file = ReadingFile(); file && n * kGopBytesOnFile > file->Remaining()) ThrowUndefined();
    Resize(static_cast<std::size_t>(n));
}

// Object -------------------------------------------------------------------------

CVideoIPF::CVideoIPF() : scanner_(std::make_unique<MpegVideoScanner>(*this))
{ }
CVideoIPF::~CVideoIPF() = default;

GopRecord& CVideoIPF::LastGop()
{
    if (gops_.Size() == 0) ThrowUndefined();
    return *gops_.gops.back();
}

PictureRecord& CVideoIPF::LastPicture()
{
    GopRecord& gop = LastGop();
    if (gop.pictures.empty()) ThrowUndefined();
    return *gop.pictures.back();
}

// No picture offsets are stored; a start is the GOP's offset plus the coded sizes before it. With
// offset 1000 and sizes 5000 and 1000, picture 1 starts at 6000, and 2 or any larger index gives
// the GOP's end at 7000. LocateField can answer one past the last picture, which the clamp
// absorbs.
std::uint64_t CVideoIPF::PictureStart(const GopRecord& gop, std::size_t picture) const
{
    std::uint64_t position = gop.byteOffset.value;
    const std::size_t end = std::min(picture, gop.pictures.size());
    for (std::size_t i = 0; i < end; ++i) position += gop.pictures[i]->codedSize.value;
    return position;
}

void CVideoIPF::AddGop(std::uint64_t position)
{
    // The previous GOP's last picture ends where this GOP begins. It has to be closed before the
    // resize, after which LastGop is the new one.
    if (gops_.Size() > 0) CloseLastPicture(position);
    gops_.Resize(gops_.Size() + 1);
    LastGop().byteOffset.value = position;
}

void CVideoIPF::SetSequenceHeaderFlag(bool flag)
{
    auto& flags = LastGop().flags.value;
    flags = flag ? (flags | GopRecord::kSequenceHeaderFlag) : (flags & ~GopRecord::kSequenceHeaderFlag);
}

void CVideoIPF::SetClosedGop(bool flag)
{
    auto& flags = LastGop().flags.value;
    flags = flag ? (flags | GopRecord::kClosedGopFlag) : (flags & ~GopRecord::kClosedGopFlag);
}

void CVideoIPF::SetBrokenLink(bool flag)
{
    auto& flags = LastGop().flags.value;
    flags = flag ? (flags | GopRecord::kBrokenLinkFlag) : (flags & ~GopRecord::kBrokenLinkFlag);
}

// Appends a picture and settles the size of the one before it, which is known once the next start
// is found. The first picture's own position is not used: its size counts from the GOP's first
// byte, so the headers ahead of it are included.
void CVideoIPF::AddPicture(std::uint64_t position)
{
    GopRecord& gop = LastGop();
    const std::size_t index = gops_.Size() - 1;
    const auto k = static_cast<std::uint8_t>(gop.pictureCount.value + 1);
    gop.pictureCount.value = k;
    // The count is kept twice, in the record and in the table's column. Both go to the file and
    // have to agree.
    gops_.pictureCounts[index].value = k;
    gop.ResizePictures(k);
    if (k >= 2) {
        gop.pictures[k - 2]->codedSize.value = static_cast<std::uint32_t>(position - PictureStart(gop, k - 2));
    }
}

// Ends the last picture at position without adding another. The stream's last picture needs this
// call, since no AddGop or AddPicture follows to do it. A GOP without pictures is left alone.
void CVideoIPF::CloseLastPicture(std::uint64_t position)
{
    GopRecord& gop = LastGop();
    const std::size_t k = gop.pictures.size();
    if (k == 0) return;
    gop.pictures[k - 1]->codedSize.value = static_cast<std::uint32_t>(position - PictureStart(gop, k - 1));
}

void CVideoIPF::TrimLastPicture(std::uint32_t bytes)
{
    GopRecord& gop = LastGop();
    if (gop.pictures.empty()) return;
    PictureRecord& picture = *gop.pictures.back();
    if (bytes < picture.codedSize.value) picture.codedSize.value -= bytes;
}

// Writes the low count bits of value into the last picture's flags, the topmost at bit high. With
// high = 7, count = 2 and value = 2, bit 7 is set and bit 6 cleared, while the other bits stay as
// they were.
void CVideoIPF::SetPictureBits(std::int32_t high, std::int32_t count, std::uint32_t value)
{
    auto& flags = LastPicture().flags.value;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t bit = high - i;
        const bool on = (value >> (count - 1 - i)) & 1;
        flags = on ? static_cast<std::uint8_t>(flags | (1u << bit)) : static_cast<std::uint8_t>(flags & ~(1u << bit));
    }
}

void CVideoIPF::SetPictureCodingType(std::uint32_t type)
{
    if (type < 1 || type > 3) ThrowUndefined();
    SetPictureBits(7, 2, type - 1);
}

void CVideoIPF::SetPictureStructure(std::uint32_t structure)
{
    if (structure < 1 || structure > 3) ThrowUndefined();
    SetPictureBits(5, 2, structure - 1);
}

void CVideoIPF::SetRepeatFirstField(bool flag)
{
    SetPictureBits(3, 1, flag);
}
void CVideoIPF::SetTopFieldFirst(bool flag)
{
    SetPictureBits(2, 1, flag);
}
void CVideoIPF::SetPictureDisplayFlag(bool flag)
{
    SetPictureBits(1, 1, flag);
}
void CVideoIPF::SetITemporalReference(std::uint32_t value)
{
    LastGop().iTemporalReference.value = value;
}
void CVideoIPF::AdjustITemporalReference(std::uint32_t delta)
{
    LastGop().iTemporalReference.value -= delta;
}

void CVideoIPF::SetReferenceEndAddress(std::int32_t which, std::uint32_t value)
{
    if (which >= 1 && which <= 3) LastGop().referenceEnd[which - 1].value = value;
}

void CVideoIPF::SetQuantiserMatrixPosition(std::int32_t which, std::uint64_t position)
{
    if (which >= 0 && which <= 3) LastGop().matrixPosition[which].value = position;
}

void CVideoIPF::SetSequenceEndPosition(std::uint64_t position)
{
    header_.sequenceEnd.value = position;
}

// Turns the picture flags into the field positions that the searches use. A GOP starts where the
// fields before it end: GOPs showing 30, 31 and 30 fields start at 0, 30 and 61, with 91 in total.
// It has to run again after pictures or their flags change, because the Add and Set methods leave
// startFields and fieldCount alone.
void CVideoIPF::CountFields(std::uint32_t& totalFields, std::uint32_t& totalPictures)
{
    std::uint32_t fields = 0;
    std::uint32_t pictures = 0;
    for (std::size_t i = 0; i < gops_.Size(); ++i) {
        GopRecord& gop = *gops_.gops[i];
        gops_.startFields[i].value = fields;
        std::uint8_t count = 0;
        pictures += gop.pictureCount.value;
        for (const auto& picture : gop.pictures) count = static_cast<std::uint8_t>(count + picture->FieldsShown());
        gop.fieldCount.value = count;
        fields += count;
    }
    totalFields = fields;
    totalPictures = pictures;
}

// Bits 14 to 0 hold the rate rounded up to whole units, 1000 bit/s for MPEG-1 and 100000
// otherwise. Bit 15 marks a variable rate, for which an average replaces the header's rate. For
// instance, 6250000 bytes over 600 fields at 60 a second give 83333 * 60 = 4999980, so 50 units
// and the word 0x8032.
void CVideoIPF::SetBitRateWord(std::uint32_t totalFields, std::uint32_t totalPictures)
{
    bool variable = false;
    std::uint64_t headerRate = 0;
    scanner_->GetRateSource(variable, headerRate);
    std::uint64_t rate = headerRate;
    if (variable) {
        const std::uint64_t total = header_.totalRawSize.value;
        if (totalPictures == 1) {
            rate = total * 288 / 8;
        } else {
            // A stream without displayed fields has no average rate.
            if (totalFields == 0) ThrowUndefined();
            // GetTVSystem reads the attribute word, so the TV system has to be set before this
            // runs.
            rate = (total * 8 / totalFields) * (GetTVSystem() == kTvPal ? 50 : 60);
        }
        rate = std::min<std::uint64_t>(rate, 9800000);
    }
    const std::uint64_t unit = scanner_->Mpeg1() ? 1000 : 100000;
    std::uint64_t word = rate / unit + (rate % unit != 0 ? 1 : 0);
    if (word > 32766) word = 32767;
    header_.bitRate.value = static_cast<std::uint16_t>(word | (variable ? 0x8000 : 0));
}

// Stores the first GOP's time code in the header as four BCD bytes; once a second GOP exists, the
// call does nothing. The pictures value is halved before packing, and drop frame on NTSC adds 0x40
// to the last byte: 1:02:03 with pictures = 24 and drop gives 0x01020352.
void CVideoIPF::SetGopTimeCode(bool drop, std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds,
                               std::uint32_t pictures)
{
    if (gops_.Size() != 1) return;
    std::uint32_t frames = Bcd(pictures / 2);
    if (GetTVSystem() == kTvNtsc && drop) frames += 0x40;
    header_.timeCode.value = (static_cast<std::uint32_t>(Bcd(hours)) << 24) |
        (static_cast<std::uint32_t>(Bcd(minutes)) << 16) | (static_cast<std::uint32_t>(Bcd(seconds)) << 8) |
        (frames & 0xFF);
}

// Attribute word -------------------------------------------------------------------

void CVideoIPF::SetAttributeBits(std::int32_t high, std::int32_t count, std::uint32_t value)
{
    // The same as setting the bits one by one, highest first.
    if (high < count - 1 || high > 15) ThrowUndefined();
    const std::int32_t low = high - count + 1;
    const auto mask = static_cast<std::uint16_t>(((1u << count) - 1) << low);
    auto& word = header_.attribute.value;
    word = static_cast<std::uint16_t>((word & ~mask) | ((value << low) & mask));
}

// Shifts the range down to bit 0 and masks it. A two-bit range thus answers at most 3, which is
// why the getters can index their four-entry maps unchecked.
std::uint32_t CVideoIPF::GetAttributeBits(std::int32_t high, std::int32_t count) const
{
    if (high < count - 1 || high > 15) ThrowUndefined();
    return (header_.attribute.value >> (high - count + 1)) & ((1u << count) - 1);
}

void CVideoIPF::SetVideoType(std::int32_t type)
{
    if (type != 0 && type != 1) ThrowUndefined();
    SetAttributeBits(15, 2, static_cast<std::uint32_t>(type));
}

void CVideoIPF::SetTVSystem(std::int32_t system)
{
    if (system != 1 && system != 2) ThrowUndefined();
    SetAttributeBits(13, 2, static_cast<std::uint32_t>(system - 1));
}

void CVideoIPF::SetPictureSize(std::uint32_t width, std::uint32_t height)
{
    for (std::uint32_t code = 0; code < 8; ++code) {
        if (kSizes[code].width == width && kSizes[code].height == height) {
            SetAttributeBits(11, 4, code);
            return;
        }
    }
    ThrowUndefined();
}

// Folds six codes into two stored values, so the code itself cannot be read back: 2, 5 and 6 later
// answer 3 from GetAspectRatio, while 3, 7 and 8 answer 2.
void CVideoIPF::SetAspectRatio(std::uint32_t aspectCode)
{
    switch (aspectCode) {
    case 2:
    case 5:
    case 6: SetAttributeBits(7, 2, 0); break;
    case 3:
    case 7:
    case 8: SetAttributeBits(7, 2, 1); break;
    default: ThrowUndefined();
    }
}

void CVideoIPF::SetPanScanMode(std::int32_t mode)
{
    if (mode != 0 && mode != 1) ThrowUndefined();
    SetAttributeBits(5, 2, static_cast<std::uint32_t>(mode));
}

void CVideoIPF::SetLine21Mode(std::int32_t mode)
{
    if (mode < 0 || mode > 3) ThrowUndefined();
    SetAttributeBits(3, 2, static_cast<std::uint32_t>(mode));
}

void CVideoIPF::SetCopyFlag(bool original)
{
    SetAttributeBits(1, 1, original ? 1 : 0);
}

void CVideoIPF::SetPackType(std::int32_t packType)
{
    if (packType != 2 && packType != 3) ThrowUndefined();
    SetAttributeBits(0, 1, packType == 3 ? 1 : 0);
}

// The setter refuses types other than 0 and 1, but a loaded index may hold 2 or 3 in these bits;
// the map answers 1 and 0 for them.
std::int32_t CVideoIPF::GetVideoType() const
{
    static constexpr std::int32_t kMap[4] = {kVideoTypeMpeg1, kVideoTypeMpeg2, 1, 0};
    return kMap[GetAttributeBits(15, 2)];
}

std::int32_t CVideoIPF::GetTVSystem() const
{
    static constexpr std::int32_t kMap[4] = {kTvPal, kTvNtsc, 1, 0};
    return kMap[GetAttributeBits(13, 2)];
}

std::int32_t CVideoIPF::GetVideoSize() const
{
    const std::uint32_t code = GetAttributeBits(11, 4);
    if (code <= 7) return static_cast<std::int32_t>(code) + 2;
    return code == 8 ? 1 : 0;
}

void CVideoIPF::GetVideoSizeAsXY(std::int32_t& x, std::int32_t& y) const
{
    const std::uint32_t code = GetAttributeBits(11, 4);
    if (code > 7) ThrowUndefined();
    x = static_cast<std::int32_t>(kSizes[code].width);
    y = static_cast<std::int32_t>(kSizes[code].height);
}

std::int32_t CVideoIPF::GetAspectRatio() const
{
    static constexpr std::int32_t kMap[4] = {3, 2, 1, 0};
    return kMap[GetAttributeBits(7, 2)];
}

std::int32_t CVideoIPF::GetPanScanMode() const
{
    static constexpr std::int32_t kMap[4] = {2, 3, 1, 0};
    return kMap[GetAttributeBits(5, 2)];
}

std::int32_t CVideoIPF::GetLine21Type() const
{
    return static_cast<std::int32_t>(GetAttributeBits(3, 2)) + 2;
}
std::int32_t CVideoIPF::GetCopyFlag() const
{
    return GetAttributeBits(1, 1) ? 2 : 3;
}
std::int32_t CVideoIPF::GetPackType() const
{
    return GetAttributeBits(0, 1) ? 3 : 2;
}

// Sequence-level reads -----------------------------------------------------------

void CVideoIPF::CheckGopIndex(std::int32_t gop) const
{
    if (gop < 0 || static_cast<std::size_t>(gop) >= gops_.Size())
        ThrowPrepackResult(E_INVALIDARG, "%s", kUndefinedError);
}

std::int64_t CVideoIPF::GetQuantizerMatrixPointer(std::int32_t gop, std::int32_t type) const
{
    CheckGopIndex(gop);
    if (type < 0 || type > 3) return 0;
    return static_cast<std::int64_t>(gops_.gops[static_cast<std::size_t>(gop)]->matrixPosition[type].value);
}

std::int32_t CVideoIPF::GetSeqHeaderCode(std::int32_t frame) const
{
    const FieldLocation at = LocateFrame(frame, true, false);
    return (gops_.gops[at.gop]->flags.value & GopRecord::kSequenceHeaderFlag) ? kYes : kNo;
}

std::int32_t CVideoIPF::GetRepeatFirstField(std::int32_t frame) const
{
    const FieldLocation at = LocateFrame(frame, false, false);
    const GopRecord& gop = *gops_.gops[at.gop];
    if (at.picture >= gop.pictures.size()) ThrowUndefined();
    return (gop.pictures[at.picture]->flags.value & 0x08) ? kYes : kNo;
}

std::int32_t CVideoIPF::GetSizeOfSeqHeader(std::int32_t gop, const std::string& streamPath) const
{
    CheckGopIndex(gop);
    if (cursor_ < 0 || static_cast<std::size_t>(cursor_) >= gops_.Size()) ThrowUndefined();
    if (GetSequenceHeaderFlagAt(gops_.startFields[static_cast<std::size_t>(cursor_)].value) != kYes)
        ThrowPrepack("%s", kInvalidShc);
    return MeasureHeaders(static_cast<std::size_t>(gop), streamPath);
}

// Counts the bytes from the GOP's first byte to its first picture start code, 00 00 01 00, by
// sliding a four-byte window over the file. counted includes the start code, hence the 4 taken
// off: a GOP header of 8 bytes followed straight by the picture code ends at counted = 12 and
// answers 8.
std::int32_t CVideoIPF::MeasureHeaders(std::size_t gopIndex, const std::string& streamPath) const
{
    const Discaro::UniqueFd file(::open(streamPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) ThrowPrepack("%s", kCouldNotOpenFile);
    const int fd = file.get();
    const auto offset = static_cast<off_t>(gops_.gops[gopIndex]->byteOffset.value);
    if (::lseek(fd, offset, SEEK_SET) != offset) ThrowPrepack("File Error - Read File Failed");
    std::uint8_t first[4];
    if (::read(fd, first, 4) != 4) ThrowPrepack("File Error - Read File Failed");
    if (first[0] != 0 || first[1] != 0 || first[2] != 1 || (first[3] != 0xB3 && first[3] != 0xB8))
        ThrowPrepack("%s", kInvalidShc);
    // The window starts with the four bytes already read; the picture start
    // code is looked for from the GOP's first byte on.
    std::uint32_t window = (first[0] << 24) | (first[1] << 16) | (first[2] << 8) | first[3];
    std::int64_t counted = 4;
    std::uint8_t block[2044];
    for (;;) {
        if (window == 0x00000100) return static_cast<std::int32_t>(counted - 4);
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n <= 0) ThrowPrepack("File Error - SHC Count Overflow");
        // The window lives on from block to block, so a start code split between two reads is
        // still found.
        for (ssize_t i = 0; i < n; ++i) {
            window = (window << 8) | block[i];
            ++counted;
            if (window == 0x00000100) return static_cast<std::int32_t>(counted - 4);
        }
    }
}

// Picture level and PVF counters ------------------------------------------------

const PictureRecord& CVideoIPF::CheckedPicture(std::int32_t gop, std::int32_t picture) const
{
    CheckGopIndex(gop);
    const GopRecord& record = *gops_.gops[static_cast<std::size_t>(gop)];
    if (picture < 0 || static_cast<std::size_t>(picture) >= record.pictures.size())
        ThrowPrepackResult(E_INVALIDARG, "%s", kUndefinedError);
    return *record.pictures[static_cast<std::size_t>(picture)];
}

// Halves the field count. An odd count is rounded by the first picture shown: up when it begins on
// a bottom field, down when it begins on a top field, so 31 fields give 16 or 15 frames.
std::int32_t CVideoIPF::GetNumberFramesInGop(std::int32_t gop) const
{
    CheckGopIndex(gop);
    const GopRecord& record = *gops_.gops[static_cast<std::size_t>(gop)];
    std::uint32_t fields = record.fieldCount.value;
    if (fields % 2 != 0 && !record.pictures.empty()) {
        // B pictures right after the leading anchor are shown before it.
        const auto& pictures = record.pictures;
        const bool bFirst = pictures.size() >= 2 &&
            (pictures[0]->CodingTypeCode() == 2 || pictures[0]->CodingTypeCode() == 3) &&
            pictures[1]->CodingTypeCode() == 4;
        const std::uint8_t flags = pictures[bFirst ? 1 : 0]->flags.value;
        const std::uint32_t structure = (flags >> 4) & 3;
        const bool topFirst = flags & 0x04;
        if ((structure == 2 && !topFirst) || structure == 1) ++fields;
    }
    return static_cast<std::int32_t>(fields / 2);
}

std::int32_t CVideoIPF::GetIPictureTemporalReference(std::int32_t gop) const
{
    CheckGopIndex(gop);
    return static_cast<std::int32_t>(gops_.gops[static_cast<std::size_t>(gop)]->iTemporalReference.value);
}

std::int32_t CVideoIPF::GetPVFStartIndexInGop(std::int32_t gop) const
{
    CheckGopIndex(gop);
    return static_cast<std::int32_t>(gops_.gops[static_cast<std::size_t>(gop)]->firstPvfIndex.value);
}

// Walks the pictures in stored order, taking their fields off twice the frame number, and answers
// the pack number of the picture reached when none are left. With two fields a picture, frame 2
// counts 4, 2, 0 and answers for picture 2. A frame past the GOP's pictures answers the GOP's pack
// count.
std::int32_t CVideoIPF::GetPVFOffsetInFrame(std::int32_t gop, std::int32_t frame) const
{
    CheckGopIndex(gop);
    const GopRecord& record = *gops_.gops[static_cast<std::size_t>(gop)];
    std::int64_t remaining = 2 * static_cast<std::int64_t>(frame);
    for (const auto& picture : record.pictures) {
        if (remaining <= 0) return picture->pvfIndex.value;
        remaining -= picture->FieldsShown();
    }
    return record.pvfCount.value;
}

std::int32_t CVideoIPF::GetPVFPacksInGop(std::int32_t gop) const
{
    CheckGopIndex(gop);
    return gops_.gops[static_cast<std::size_t>(gop)]->pvfCount.value;
}

std::int32_t CVideoIPF::GetExistDummyPVF(std::int32_t gop) const
{
    CheckGopIndex(gop);
    return static_cast<std::int32_t>(gops_.gops[static_cast<std::size_t>(gop)]->dummyBytes.value);
}

namespace {

std::int32_t StructureCode(std::uint8_t flags)
{
    static constexpr std::int32_t kMap[4] = {2, 3, 4, 0};
    return kMap[(flags >> 4) & 3];
}

std::int32_t RffCode(std::uint8_t flags)
{
    return (flags & 0x08) ? 2 : 3;
}
std::int32_t TffCode(std::uint8_t flags)
{
    return (flags & 0x04) ? 2 : 3;
}

} // namespace

std::int32_t CVideoIPF::GetPictureCodingType(std::int32_t gop, std::int32_t picture) const
{
    return CheckedPicture(gop, picture).CodingTypeCode();
}

std::int32_t CVideoIPF::GetPictureStructure(std::int32_t gop, std::int32_t picture) const
{
    return StructureCode(CheckedPicture(gop, picture).flags.value);
}

std::int32_t CVideoIPF::GetRFF(std::int32_t gop, std::int32_t picture) const
{
    return RffCode(CheckedPicture(gop, picture).flags.value);
}

std::int32_t CVideoIPF::GetTFF(std::int32_t gop, std::int32_t picture) const
{
    return TffCode(CheckedPicture(gop, picture).flags.value);
}

std::int64_t CVideoIPF::GetPictStartPointer(std::int32_t gop, std::int32_t picture) const
{
    CheckedPicture(gop, picture);
    return static_cast<std::int64_t>(
        PictureStart(*gops_.gops[static_cast<std::size_t>(gop)], static_cast<std::size_t>(picture)));
}

std::int32_t CVideoIPF::GetFrameType(std::int32_t frame) const
{
    const FieldLocation at = LocateFrame(frame, false, false);
    const GopRecord& record = *gops_.gops[at.gop];
    if (at.picture >= record.pictures.size()) ThrowUndefined();
    return record.pictures[at.picture]->CodingTypeCode();
}

// Fills the list that GetNextPict hands out, for the GOP at the cursor. A sequence header becomes
// an entry of its own with type 0, and the header bytes come off the first picture, so the sizes
// still add up to the GOP: 5000 coded bytes with 150 of headers give entries of 150 and 4850.
void CVideoIPF::GetListOfPict(const std::string& streamPath, bool& end, bool& sequenceHeader)
{
    pictureList_.clear();
    pictureListPosition_ = 0;
    const std::size_t n = gops_.Size();
    // A cursor moved past the last GOP by NextGop is the normal end of a walk, answered with one
    // zeroed entry instead of an error.
    if (cursor_ < 0 || static_cast<std::size_t>(cursor_) >= n) {
        pictureList_.push_back({0, 0, 0, 0});
        end = true;
        sequenceHeader = false;
        return;
    }
    const auto g = static_cast<std::size_t>(cursor_);
    const std::uint32_t start = gops_.startFields[g].value;
    LocateField(start, false, false);
    const bool withHeader = GetSequenceHeaderFlagAt(start) == kYes;
    // Built aside and moved in at the end, so a throw from MeasureHeaders leaves the member list
    // empty instead of half filled.
    std::vector<PictureEntry> list;
    std::uint32_t headers = 0;
    if (withHeader) {
        headers = static_cast<std::uint32_t>(MeasureHeaders(g, streamPath));
        list.push_back({0, headers, kNo, kYes});
    }
    const GopRecord& record = *gops_.gops[g];
    for (std::size_t i = 0; i < record.pictures.size(); ++i) {
        const PictureRecord& picture = *record.pictures[i];
        const std::uint32_t size = picture.codedSize.value - (i == 0 ? headers : 0);
        list.push_back({picture.CodingTypeCode(), size, RffCode(picture.flags.value), TffCode(picture.flags.value)});
    }
    pictureList_ = std::move(list);
    end = false;
    sequenceHeader = withHeader;
}

bool CVideoIPF::GetNextPict(PictureEntry& entry)
{
    if (pictureListPosition_ >= pictureList_.size()) {
        entry = {0, 0, 0, 0};
        return false;
    }
    entry = pictureList_[pictureListPosition_++];
    return true;
}

bool CVideoIPF::GetSECOffsetCheck(const std::string& streamPath) const
{
    const std::uint64_t position = header_.sequenceEnd.value;
    if (position == 0) return false;
    const Discaro::UniqueFd file(::open(streamPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) ThrowPrepack("%s", kCouldNotOpenFile);
    const int fd = file.get();
    // Zero-filled, so a file that ends inside the code fails the comparison below instead of being
    // judged by leftover bytes.
    std::uint8_t bytes[10] = {};
    if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(position) ||
        ::read(fd, bytes, sizeof bytes) < 0)
        ThrowPrepack("File Error - Read File Failed");
    if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] != 0xB7) ThrowPrepack("%s", kInvalidShc);
    return true;
}

// Searches ------------------------------------------------------------------------

std::uint32_t CVideoIPF::EndField(std::size_t gop) const
{
    return gops_.startFields[gop].value + gops_.gops[gop]->fieldCount.value;
}

std::uint32_t CVideoIPF::TotalFields() const
{
    if (gops_.Size() == 0) return 0;
    return EndField(gops_.Size() - 1);
}

// Finds the GOP that shows a field, then the picture within it by display order. clamp lets a
// field at or past the total land in the last GOP instead of throwing; gopOnly stops after the
// GOP. The answered picture is an index in stored order and may equal the picture count, so
// callers have to check or clamp it.
FieldLocation CVideoIPF::LocateField(std::uint32_t field, bool gopOnly, bool clamp) const
{
    const std::size_t n = gops_.Size();
    if (n == 0) ThrowUndefined();
    const std::size_t last = n - 1;
    const std::uint32_t total = TotalFields();
    // A halving search between the bounds lo and hi that starts at GOP 0. With GOPs starting at 0,
    // 30, 60 and 90, field 65 tries GOPs 0, 1 and 2.
    std::size_t lo = 0, hi = last, g = 0;
    for (;;) {
        const std::uint32_t s = gops_.startFields[g].value;
        const std::uint32_t e = EndField(g);
        if (s <= field && field < e) break;
        if (clamp && g == last && field >= total) break;
        if (field < s) {
            if (g == lo) ThrowUndefined();
            hi = g;
            // At a distance of one, the halved step would be 0 and the search would stand still,
            // so it moves to the bound itself.
            g = (g - lo == 1) ? lo : g - (g - lo) / 2;
        } else {
            if (g == hi) ThrowUndefined();
            lo = g;
            g = (hi - g == 1) ? hi : g + (hi - g) / 2;
        }
    }
    FieldLocation location{static_cast<std::uint32_t>(g), 0};
    if (gopOnly) return location;

    const GopRecord& gop = *gops_.gops[g];
    const std::size_t m = gop.pictures.size();
    if (m < 2) return location;
    const std::uint32_t offset = field - gops_.startFields[g].value;
    std::size_t a = 0;
    std::uint32_t accumulated = 0;
    for (;;) {
        const PictureRecord& anchor = *gop.pictures[a];
        const std::int32_t code = anchor.CodingTypeCode();
        if (code != 2 && code != 3) ThrowPrepack("%s", kUnsupportedFormat);
        const std::uint32_t anchorFields = anchor.FieldsShown();
        // An anchor showing one field is half of a pair. The B run is therefore looked for after
        // its partner, at a + 2, and the partner's field is added separately below.
        const bool fieldAnchor = anchorFields == 1;
        const std::size_t runStart = a + (fieldAnchor ? 2 : 1);
        std::size_t k = runStart;
        for (; k < m && gop.pictures[k]->CodingTypeCode() == 4; ++k) {
            accumulated += gop.pictures[k]->FieldsShown();
            if (offset < accumulated) {
                location.picture = static_cast<std::uint32_t>(k);
                return location;
            }
        }
        accumulated += anchorFields;
        if (offset < accumulated) {
            location.picture = static_cast<std::uint32_t>(a);
            return location;
        }
        if (fieldAnchor) {
            accumulated += 1;
            if (offset < accumulated) {
                location.picture = static_cast<std::uint32_t>(a + 1);
                return location;
            }
        }
        const std::size_t next = a + (fieldAnchor ? 1 : 0) + 1 + (k > runStart ? k - runStart : 0);
        // At most one picture is left, so no B run can follow it, and next is the answer without
        // counting its fields.
        if (next >= m - 1) {
            location.picture = static_cast<std::uint32_t>(next);
            return location;
        }
        a = next;
    }
}

FieldLocation CVideoIPF::LocateFrame(std::int32_t frame, bool gopOnly, bool clamp) const
{
    // Frame n begins at field 2n. A frame of -1 turns into field 4294967294, which the search
    // refuses unless clamped.
    return LocateField(static_cast<std::uint32_t>(frame) * 2u, gopOnly, clamp);
}

// Moves a frame to a GOP boundary: mode 1 back to its GOP's start, mode 2 on to the end, mode 0 to
// the nearer one, a tie going back. In a GOP of fields 30 to 59, frame 22 is 14 fields from the
// start and 16 from the end and gives 15, while frame 23 gives 30. The last GOP has no successor,
// so mode 2 throws there and mode 0 goes back.
std::int32_t CVideoIPF::GetNearestGopFrame(std::int32_t frame, std::int32_t mode) const
{
    const std::uint32_t g = LocateFrame(frame, true, false).gop;
    const std::uint32_t c = gops_.startFields[g].value;
    const std::uint32_t d = EndField(g);
    const std::uint32_t f2 = static_cast<std::uint32_t>(frame) * 2u;
    const bool last = g + 1 == gops_.Size();
    if (f2 == c) return frame;
    switch (mode) {
    case 1: return static_cast<std::int32_t>(c / 2);
    case 2:
        if (last) ThrowUndefined();
        return static_cast<std::int32_t>(d / 2);
    case 0:
        if (last || f2 - c <= d - f2) return static_cast<std::int32_t>(c / 2);
        return static_cast<std::int32_t>(d / 2);
    default: ThrowUndefined();
    }
}

// Like GetNearestGopFrame, but looks for boundaries on an even field, where a frame begins. With
// GOPs starting at 0, 45 and 90, frame 30 lies in the second; the search goes back to field 0 and
// forward to field 90, and mode 0 gives frame 45.
std::int32_t CVideoIPF::GetNearestGopFrameToTopField(std::int32_t frame, std::int32_t mode) const
{
    const std::uint32_t g = LocateFrame(frame, true, false).gop;
    std::size_t j = g;
    while (gops_.startFields[j].value % 2 != 0 && j > 0) --j;
    const std::uint32_t c = gops_.startFields[j].value;
    std::size_t k = g;
    while (k < gops_.Size() && EndField(k) % 2 != 0) ++k;
    if (k == gops_.Size()) ThrowPrepack("ChapterSet Error - Even field is not found.");
    const std::uint32_t d = EndField(k);
    const std::uint32_t f2 = static_cast<std::uint32_t>(frame) * 2u;
    const bool last = g + 1 == gops_.Size();
    if (f2 == c) return frame;
    switch (mode) {
    case 1: return static_cast<std::int32_t>(c / 2);
    case 2:
        if (last) ThrowUndefined();
        return static_cast<std::int32_t>(d / 2);
    case 0:
        if (last || f2 - c <= d - f2) return static_cast<std::int32_t>(c / 2);
        return static_cast<std::int32_t>(d / 2);
    default: ThrowUndefined();
    }
}

void CVideoIPF::GetByteOffset(std::int32_t frame, std::int64_t& offset) const
{
    // Set first, so a caller that catches a throw from the search finds -1 and not a stale offset.
    offset = -1;
    const FieldLocation at = LocateFrame(frame, false, false);
    offset = static_cast<std::int64_t>(PictureStart(*gops_.gops[at.gop], at.picture));
}

std::uint64_t CVideoIPF::EndOfPictureData(std::size_t gop, std::size_t pictures) const
{
    return PictureStart(*gops_.gops[gop], pictures);
}

// Differs from GetByteOffset in that a frame past the end does not throw: it answers the end of
// the picture data, less the sequence end code when one is recorded.
void CVideoIPF::GetSafeByteOffset(std::int32_t frame, std::int64_t& offset) const
{
    offset = -1;
    const std::uint32_t total = TotalFields();
    const std::uint32_t f2 = static_cast<std::uint32_t>(frame) * 2u;
    if (total >= f2) {
        const FieldLocation at = LocateField(f2, false, true);
        offset = static_cast<std::int64_t>(EndOfPictureData(at.gop, at.picture));
        return;
    }
    const FieldLocation at = LocateField(total, false, true);
    auto end = static_cast<std::int64_t>(EndOfPictureData(at.gop, gops_.gops[at.gop]->pictures.size()));
    const auto sequenceEnd = static_cast<std::int64_t>(header_.sequenceEnd.value);
    if (sequenceEnd != 0) {
        // The end code takes 4 bytes. Picture data reaching further than that past the code's
        // start means that other bytes follow it, and taking off 4 would not lead back to the
        // code.
        if (end - sequenceEnd > 4) ThrowPrepack("%s", kInvalidShc);
        end -= 4;
    }
    offset = end;
}

void CVideoIPF::GetSafeByteOffsetGopUnit(std::int32_t frame, std::int64_t& offset) const
{
    offset = -1;
    const std::uint32_t total = TotalFields();
    const std::uint32_t f2 = static_cast<std::uint32_t>(frame) * 2u;
    if (total >= f2) {
        const FieldLocation at = LocateField(f2, true, true);
        offset = static_cast<std::int64_t>(gops_.gops[at.gop]->byteOffset.value);
        return;
    }
    const FieldLocation at = LocateField(total, true, true);
    auto end = static_cast<std::int64_t>(EndOfPictureData(at.gop, gops_.gops[at.gop]->pictures.size()));
    const auto sequenceEnd = static_cast<std::int64_t>(header_.sequenceEnd.value);
    if (sequenceEnd != 0) {
        if (end - sequenceEnd > 4) ThrowPrepack("%s", kInvalidShc);
        end -= 4;
    }
    offset = end;
}

std::int32_t CVideoIPF::GetGopIndex(std::int32_t frame) const
{
    return static_cast<std::int32_t>(LocateFrame(frame, true, false).gop);
}

std::int32_t CVideoIPF::GetClosedGopAt(std::int32_t frame) const
{
    const FieldLocation at = LocateFrame(frame, true, false);
    return (gops_.gops[at.gop]->flags.value & GopRecord::kClosedGopFlag) ? kYes : kNo;
}

std::int32_t CVideoIPF::GetSequenceHeaderFlagAt(std::uint32_t field) const
{
    const FieldLocation at = LocateField(field, true, false);
    return (gops_.gops[at.gop]->flags.value & GopRecord::kSequenceHeaderFlag) ? kYes : kNo;
}

std::uint32_t CVideoIPF::GetGopReferenceEndAddress(std::int32_t gop, std::int32_t kind) const
{
    CheckGopIndex(gop);
    if (kind < 1 || kind > 3) return 0;
    return gops_.gops[static_cast<std::size_t>(gop)]->referenceEnd[kind - 1].value;
}

// Puts the cursor on the GOP holding the field, or on the last one when the field is at or past
// the end. In that second case gopNumber is one past the last GOP if there are several, while the
// cursor and startField stay with the last.
void CVideoIPF::SetNearestGop(std::uint32_t field, std::uint32_t& gopNumber, std::uint32_t& startField)
{
    const std::uint32_t total = TotalFields();
    const std::uint32_t clamped = field <= total ? field : total;
    const std::uint32_t g = LocateField(clamped, false, true).gop;
    cursor_ = static_cast<std::int32_t>(g);
    startField = gops_.startFields[g].value;
    const std::size_t n = gops_.Size();
    gopNumber = (g + 1 == n && clamped == total && n > 1) ? g + 1 : g;
}

// end tells whether the cursor, once moved, is past the last GOP. With three GOPs and the cursor
// at 1, the first call gives false and moves to 2; the second gives true and moves to 3.
void CVideoIPF::NextGop(bool& end)
{
    end = static_cast<std::size_t>(cursor_) + 1 >= gops_.Size();
    ++cursor_;
}

// Index file and pack plan ------------------------------------------------------

void CVideoIPF::Clear()
{
    gops_.Resize(0);
    spare_.count.value = 0;
    spare_.OnFieldRead(0);
    header_.startOffset.value = 0;
    header_.totalRawSize.value = 0;
    header_.attribute.value = 0;
    header_.sequenceEnd.value = 0;
    header_.timeCode.value = 0;
    header_.bitRate.value = 0;
    cursor_ = 0;
    pictureList_.clear();
    pictureListPosition_ = 0;
}

void CVideoIPF::SaveIndex(const std::string& path, IndexFile::Durability durability)
{
    IndexFile file;
    if (!file.Open(path, IndexFile::Mode::Write)) ThrowPrepack("%s", kCouldNotOpenFile);
    // This order is the file's layout; LoadIndex reads the three parts back in the same one.
    header_.Write(file);
    spare_.Write(file);
    gops_.Write(file);
    if (!file.Commit(durability)) ThrowUndefined();
}

void CVideoIPF::LoadIndex(const std::string& path)
{
    IndexFile file;
    if (!file.Open(path, IndexFile::Mode::Read)) ThrowPrepack("%s", kCouldNotOpenFile);
    header_.Read(file);
    spare_.Read(file);
    gops_.Read(file);
}

bool CVideoIPF::CheckIndex(const std::string& path, std::uint64_t* totalRawSize) const
{
    IndexFile file;
    if (!file.Open(path, IndexFile::Mode::Read)) ThrowPrepack("%s", kCouldNotOpenFile);
    // A scratch header takes the data, so the index held by this object is untouched. The GOPs are
    // not read, so the answer speaks for the header alone, and totalRawSize is filled in even when
    // that is not valid.
    VideoIndexHeader scratch;
    scratch.Read(file);
    if (totalRawSize) *totalRawSize = scratch.totalRawSize.value;
    return scratch.IsValid();
}

// Writes a 10-byte record for each pack, splitting a GOP's bytes into payloads, and notes the pack
// numbers in the GOP and picture records. SaveIndex has to come after this if the saved index is
// to hold those numbers and the pack type set here.
void CVideoIPF::WritePvf(const std::string& pvfPath, IndexFile::Durability durability)
{
    IndexFile file;
    if (!file.Open(pvfPath, IndexFile::Mode::Write)) ThrowPrepack("%s", kCouldNotOpenFile);
    SetPackType(3);
    const bool copy = GetAttributeBits(1, 1) != 0;
    const bool mpeg1 = GetAttributeBits(15, 2) == 0;
    std::uint32_t running = 0;
    std::int64_t gopNumber = -1;

    auto writeRecord = [&](std::uint8_t flags, std::uint32_t payload, std::uint64_t offset) {
        // Byte 0 carries the flags and the top three bits of the 11-bit payload size, byte 1 its
        // low eight. Then come 5 bytes of stream offset and 3 of GOP number, highest byte first. A
        // first pack of 2015 bytes (0x7DF) with flags 0x60 thus starts with 67 DF.
        const std::uint8_t record[10] = {
            static_cast<std::uint8_t>(flags + ((payload >> 8) & 7)),
            static_cast<std::uint8_t>(payload & 0xFF),
            static_cast<std::uint8_t>(offset >> 32),
            static_cast<std::uint8_t>(offset >> 24),
            static_cast<std::uint8_t>(offset >> 16),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(gopNumber >> 16),
            static_cast<std::uint8_t>(gopNumber >> 8),
            static_cast<std::uint8_t>(gopNumber),
        };
        if (file.Write(record, sizeof record) != sizeof record) ThrowUndefined();
    };

    for (auto& gopPointer : gops_.gops) {
        GopRecord& gop = *gopPointer;
        gop.firstPvfIndex.value = running;
        std::uint64_t pending = 0;
        std::uint32_t lines = 0;
        gop.dummyBytes.value = 0;
        std::uint32_t dummy = 0;
        std::uint8_t dummyFlags = 0;
        bool first = true;
        std::uint64_t offset = gop.byteOffset.value;
        const std::size_t count = gop.pictures.size();
        for (std::size_t i = 0; i < count; ++i) {
            PictureRecord& picture = *gop.pictures[i];
            const bool last = i + 1 == count;
            pending += picture.codedSize.value;
            // Earlier pictures leave less than a full pack in pending, so this picture's first
            // byte goes into the pack numbered lines. For pictures of 5000 and 1000 bytes, packs
            // of 2015 and 2025 leave 960 bytes over, and the second picture begins in pack 2.
            picture.pvfIndex.value = static_cast<std::uint16_t>(lines);
            for (;;) {
                const auto flags =
                    static_cast<std::uint8_t>((copy ? 0x80 : 0) | (first ? 0x60 : 0) | (mpeg1 ? 0x08 : 0));
                const std::uint64_t capacity = first ? 2015 : 2025;
                // The VOB's first GOP gives up 3 bytes of its first pack to
                // the P-STD field, and every later pack of it starts 3 bytes
                // earlier: a last pack with fewer than 3 bytes to spare (a
                // full one too) pushes the GOP's last 1 to 3 bytes into one
                // more pack, which the dummy record describes.
                if (last && capacity - 3 < pending && pending <= capacity) {
                    // With 2024 bytes left for a later pack, 2024 - 2022 = 2 bytes go to the dummy
                    // record.
                    dummy = static_cast<std::uint32_t>(pending - (capacity - 3));
                    dummyFlags = flags;
                }
                std::uint64_t payload;
                if (pending >= capacity)
                    payload = capacity;
                else if (last)
                    payload = pending;
                else
                    break;
                // Counted at the first record instead of at the head of the GOP loop, so a GOP
                // without pictures takes no number.
                if (first) ++gopNumber;
                writeRecord(flags, static_cast<std::uint32_t>(payload), offset);
                ++lines;
                first = false;
                pending -= payload;
                offset += payload;
                // Without this, a last picture that fills its pack exactly would be followed by a
                // record with no payload.
                if (pending == 0) break;
            }
        }
        // Taken before the dummy is added: pvfCount covers the regular packs, while running counts
        // the dummy too, so that the next GOP's firstPvfIndex is its true place in the file.
        gop.pvfCount.value = static_cast<std::uint16_t>(lines);
        running += lines;
        if (dummy != 0) {
            // The dummy describes bytes that the last regular record already covers, so the offset
            // steps back over them.
            offset -= dummy;
            writeRecord(dummyFlags, dummy, offset);
            ++running;
            gop.dummyBytes.value = dummy;
        }
    }
    if (!file.Commit(durability)) ThrowUndefined();
}

// Works out the plan's size from the last GOP alone, since its firstPvfIndex already counts the
// records before it, dummies included. With 120 records before it, 15 packs and a dummy, 136
// records make 1360 bytes. The numbers come from WritePvf or from an index saved after it.
std::uint64_t CVideoIPF::PackPlanBytes() const
{
    if (gops_.gops.empty()) return 0;
    const GopRecord& last = *gops_.gops.back();
    const std::uint64_t records =
        std::uint64_t{last.firstPvfIndex.value} + last.pvfCount.value + (last.dummyBytes.value != 0 ? 1 : 0);
    return records * 10;
}

} // namespace MirelStager
