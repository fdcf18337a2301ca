/*
 * Walks an MPEG video stream once and files its GOPs, pictures and header values in a CVideoIPF.
 * PrePack() drives the pass: BeginScan() clears the index and the scanner, ScanPiece() takes the
 * stream in order, EndScan() closes the last picture and writes the result. Inside the scanner a
 * window of the last four bytes finds the start codes; StartCode() checks their order and picks
 * the unit that reads the following bytes, and UnitEnded() passes the unit's values to the index.
 * FeedBlock() jumps over bytes that could change nothing but the counters and the window.
 */
#include "MpegVideoScanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>

#include "Base/DvdNumbers.h"
#include "Base/UniqueFd.h"
#include "Base/Utf8.h"
#include "PrePackException.h"
#include "PrePackReport.h"
#include "ReadAhead.h"
#include "VideoIndex.h"

namespace MirelStager {

namespace Dvd = Discaro::Dvd;

namespace {

constexpr std::int32_t kNoUnit = -1;
// The flags lie above the codes they are added to: the largest plain value is an extension code
// such as 0xB58, below 0x1000. They mark codes whose bytes may pass without the "not implemented"
// diagnostic of Dispatch(), and are masked off before a unit is looked up.
constexpr std::int32_t kSliceFlag = 0x1000;
constexpr std::int32_t kHeaderFlag = 0x4000;
constexpr std::int32_t kFlags = kSliceFlag | kHeaderFlag;
constexpr std::int32_t kExtensionStart = Dvd::EXTENSION_START_CODE;
// Extension units: the extension start code followed by the extension id.
constexpr std::int32_t ExtensionCode(std::int32_t id)
{
    return (kExtensionStart << 4) | id;
}

constexpr std::size_t kChunk = CVideoIPF::kScanPiece;
// Streams of some size are copied from the file by two helper threads a
// stripe at a time (see ReadAhead), a few stripes ahead of the scan.
constexpr std::size_t kStripe = 16 * kChunk;
constexpr std::size_t kStripeSlots = 6;
// 8 stripes of 16 pieces: a stream of 128 pieces or more gets the helpers, a shorter one is read
// without them.
constexpr std::uint64_t kReadAheadFrom = 8 * kStripe;
constexpr unsigned kReadAheadHelpers = 2;
constexpr std::uint32_t kZeroTrimThreshold = 32768;

} // namespace

// Mode 1 selects the short form in Trace(). quantMatrix is not in this list and keeps the mode it
// was built with, though Reset() does cover it.
MpegVideoScanner::MpegVideoScanner(CVideoIPF& index) : index_(index)
{
    for (CBaseUnit* unit : {static_cast<CBaseUnit*>(&sequenceHeader), static_cast<CBaseUnit*>(&sequenceExtension),
                            static_cast<CBaseUnit*>(&sequenceDisplay), static_cast<CBaseUnit*>(&copyright),
                            static_cast<CBaseUnit*>(&pictureDisplay), static_cast<CBaseUnit*>(&pictureCoding),
                            static_cast<CBaseUnit*>(&groupOfPictures), static_cast<CBaseUnit*>(&pictureHeader),
                            static_cast<CBaseUnit*>(&userData)})
        unit->descriptionMode = 1;
}

void MpegVideoScanner::Reset()
{
    // All ones, so that the first bytes of the stream cannot complete a start code or a zero
    // window with bytes that were not there.
    window_ = 0xFFFFFFFF;
    SetCurrent(kNoUnit);
    position_ = 0;
    gopBytes_ = 0;
    firstStartCode_ = true;
    // The states order the headers: 3 nothing seen yet, 0 after a sequence header, 1 after a GOP
    // header, 2 from the first picture on. StartCode() accepts slices in 2 alone and pictures in 1
    // or 2.
    state_ = 3;
    lastPictureKind_ = -1;
    // Outside 1..3, so RecordReferenceEnd() files nothing until OpenGop() starts the count at 0.
    referenceCount_ = 5;
    picturesInGop_ = 0;
    for (auto& position : matrixPositions_) position = -1;
    // MPEG-2 is assumed until DetectMpeg1() finds otherwise.
    version_ = 2;
    // Every unit reads its first occurrence in this stream, not in the one
    // an earlier pass of the same object read.
    for (CBaseUnit* unit : {static_cast<CBaseUnit*>(&sequenceHeader), static_cast<CBaseUnit*>(&sequenceExtension),
                            static_cast<CBaseUnit*>(&sequenceDisplay), static_cast<CBaseUnit*>(&quantMatrix),
                            static_cast<CBaseUnit*>(&copyright), static_cast<CBaseUnit*>(&pictureDisplay),
                            static_cast<CBaseUnit*>(&pictureCoding), static_cast<CBaseUnit*>(&groupOfPictures),
                            static_cast<CBaseUnit*>(&pictureHeader), static_cast<CBaseUnit*>(&userData)})
        unit->Reset();
    sequenceHeader.mpeg1 = false;
    pictureDisplay.sequenceExtensionSeen = pictureDisplay.pictureCodingExtensionSeen = false;
    userData.ArmFieldSets();
    const ReportSink* sink = GetReportSink();
    // Asked once per pass, so a sink set later has no effect on the unit traces until the next
    // Reset().
    traces_ = sink != nullptr && sink->WantsUnitTraces();
}

// The sequence header must be the very first bytes. MPEG-2 requires a sequence extension right
// after it, so the next start code decides: 00 00 01 B5 leaves version 2, 00 00 01 B8 makes it 1.
// If the piece ends before a second start code, version 2 stands.
void MpegVideoScanner::DetectMpeg1(const std::uint8_t* data, std::size_t size)
{
    if (size < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != Dvd::SEQUENCE_HEADER_CODE) return;
    for (std::size_t i = 4; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (data[i + 3] != Dvd::EXTENSION_START_CODE) version_ = 1;
            return;
        }
    }
}

void MpegVideoScanner::FlagMpeg1()
{
    sequenceHeader.mpeg1 = true;
}

std::uint32_t MpegVideoScanner::GetTrailingZeroTrim() const
{
    // zeroWindows_ counts the four-byte windows of zeros since the last picture start code. Above
    // the threshold all but 16 are trimmed: 40000 gives 39984, while 32768 gives 0.
    return zeroWindows_ > kZeroTrimThreshold ? zeroWindows_ - 16 : 0;
}

void MpegVideoScanner::GetRateSource(bool& variable, std::uint64_t& rate) const
{
    if (version_ == 1) {
        // Bit rates are in units of 400 bit/s. The MPEG-1 constrained limit is 4640 units, 1 856
        // 000 bit/s; a stream at or below it counts as constant even without the constrained flag.
        variable = !(sequenceHeader.constrainedParameters || sequenceHeader.bitRateValue < 4641);
        rate = static_cast<std::uint64_t>(sequenceHeader.bitRateValue) * 400;
    } else {
        // A vbv_delay of 0xFFFF is the MPEG-2 mark of a variable rate. The extension holds the
        // bits above the 18 of the header's value, so one step of it is 2^18 * 400 = 104857600
        // bit/s. The sum needs 64 bits: from an extension of 41 on, the product no longer fits in
        // 32.
        variable = pictureHeader.vbvDelay == 0xFFFF;
        rate = static_cast<std::uint64_t>(sequenceHeader.bitRateValue) * 400 +
            static_cast<std::uint64_t>(sequenceExtension.bitRateExtension) * 104857600;
    }
}

// unit_ and dispatch_ are derived from the code here; assigning current_ directly would leave them
// stale and send bytes to the wrong unit.
void MpegVideoScanner::SetCurrent(std::int32_t code)
{
    current_ = code;
    const std::int32_t plain = code & ~kFlags;
    unit_ = code == kNoUnit ? nullptr : UnitFor(plain);
    // Bytes matter to a unit, to the extension start (its next byte picks
    // the unit) and to a code no unit reads and no flag marks (one
    // diagnostic); slices and the program end take bytes without effect.
    dispatch_ = code != kNoUnit && (unit_ != nullptr || plain == kExtensionStart || (code & kFlags) == 0);
}

// True while a byte can affect no unit and cause no diagnostic. The shortcuts of FeedBlock()
// depend on it, as the bytes they skip do not reach Dispatch().
bool MpegVideoScanner::Idle() const
{
    return !dispatch_ || (unit_ != nullptr && !unit_->IsActive());
}

namespace {

// The first position p >= from with data[p] == data[p + 1] == 0, or the last
// byte when it is a zero (its partner may follow in the next block), or size.
// Sixteen pairs at a time: a byte and its successor are both zero exactly
// where the OR of the block and the block one byte on is zero.
std::size_t FindZeroPair(const std::uint8_t* data, std::size_t from, std::size_t size)
{
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // The last load of a round reads up to byte p + 32, hence 33 bytes must remain. Bit 31 already
    // compares bytes p + 31 and p + 32, so no pair is lost between two rounds of 32.
    while (p + 33 <= size) {
        const __m128i low = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + 1)));
        const __m128i high = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + 16)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + 17)));
        const auto pairs = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero))) |
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero))) << 16;
        // Bit k stands for the pair at p + k, so the lowest set bit is the first pair. The count
        // of trailing zeros is undefined for 0, which the test excludes.
        if (pairs != 0) return p + static_cast<std::size_t>(__builtin_ctz(pairs));
        p += 32;
    }
#endif
    for (; p < size; ++p)
        if (data[p] == 0 && (p + 1 == size || data[p + 1] == 0)) return p;
    return size;
}

// The first position p >= from whose byte is not zero, or size.
std::size_t FindNonZeroBytes(const std::uint8_t* data, std::size_t from, std::size_t size)
{
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (p + 64 <= size) {
        const auto* block = reinterpret_cast<const __m128i*>(data + p);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                                         _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
        // This only tells that one of the 64 bytes is not zero; the 16-byte loop below finds
        // which.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) != 0xFFFF) break;
        p += 64;
    }
    while (p + 16 <= size) {
        const auto zeros = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p)), zero)));
        // The inverted mask has a bit for each non-zero byte. Its upper half is all ones, but a
        // lower bit is set too, since zeros is not 0xFFFF here.
        if (zeros != 0xFFFF) return p + static_cast<std::size_t>(__builtin_ctz(~zeros));
        p += 16;
    }
#endif
    while (p < size && data[p] == 0) ++p;
    return p;
}

// The same, passing over the lines that zeroLines (if any) marks all zero.
std::size_t FindNonZero(const std::uint8_t* data, std::size_t from, std::size_t size, const std::uint64_t* zeroLines)
{
    if (zeroLines == nullptr) return FindNonZeroBytes(data, from, size);
    // Bit n of zeroLines describes bytes 64n to 64n + 63 of data, so the bytes up to the next line
    // boundary are searched directly. From 70 the head ends at 128, and the lines go on from
    // number 2.
    const std::size_t head = std::min(size, (from + 63) / 64 * 64);
    const std::size_t p = FindNonZeroBytes(data, from, head);
    if (p < head || head == size) return p;
    const std::size_t lines = size / 64;
    std::size_t line = p / 64;
    // At a word boundary a word of all ones passes 64 lines, 4096 bytes, in one step, provided
    // that many whole lines remain. The first unmarked line and the partial line at the end are
    // searched byte by byte below.
    while (line < lines && ((zeroLines[line / 64] >> (line % 64)) & 1) != 0)
        line += line % 64 == 0 && line + 64 <= lines && zeroLines[line / 64] == ~std::uint64_t{0} ? 64 : 1;
    return FindNonZeroBytes(data, line * 64, size);
}

} // namespace

// Gives the same result as Feed() on each byte in turn. The window and counters carry over from
// block to block, so a start code may lie across two of them.
void MpegVideoScanner::FeedBlock(const std::uint8_t* data, std::size_t size, const std::uint64_t* zeroLines)
{
    std::size_t i = 0;
    while (i < size) {
        // Inside a run of zeros (stuffing) that no unit reads, each byte only
        // adds a zero window.
        if (window_ == 0 && data[i] == 0 && Idle()) {
            // Four zeros are already in the window, so it stays 0 through the run and needs no
            // update.
            const std::size_t end = FindNonZero(data, i, size, zeroLines);
            const std::size_t run = end - i;
            zeroWindows_ += static_cast<std::uint32_t>(run);
            position_ += run;
            gopBytes_ += static_cast<std::uint32_t>(run);
            i = end;
            continue;
        }
        // No unit wants the bytes and no zero lies among the last three: a
        // start code or a zero window needs two zeros in a row, so nothing
        // happens before the next such pair.
        if ((window_ & 0xFF) != 0 && (window_ & 0xFF00) != 0 && (window_ & 0xFF0000) != 0 && Idle()) {
            const std::size_t end = FindZeroPair(data, i, size);
            // With end == i the pair begins at this very byte; it must go through Feed(), or the
            // loop would make no progress.
            if (end > i) {
                const std::size_t skip = end - i;
                // The window holds four bytes, so just the last four of the skipped ones matter; a
                // shorter skip shifts all of its bytes in and keeps the older ones above them.
                for (std::size_t k = skip > 4 ? end - 4 : i; k < end; ++k) window_ = (window_ << 8) | data[k];
                position_ += skip;
                gopBytes_ += static_cast<std::uint32_t>(skip);
                i = end;
                continue;
            }
        }
        Feed(data[i++]);
    }
}

void MpegVideoScanner::Feed(std::uint8_t byte)
{
    window_ = (window_ << 8) | byte;
    // The current unit gets the byte before the window is tested. The other way round, a new unit
    // would be fed the code byte of its own start code instead of the byte after it.
    if (dispatch_) Dispatch(byte);
    if (window_ == 0) {
        ++zeroWindows_;
    } else if ((window_ & 0xFFFFFF00) == 0x00000100) {
        // position_ still points at the code byte, three past the first zero: for 00 00 01 B3 at
        // the start of the stream it is 3, and the start code lies at 0.
        StartCode(static_cast<std::uint8_t>(window_ & 0xFF), position_ - 3);
    }
    ++position_;
    ++gopBytes_;
}

// Closes what the previous picture left open, then switches state and unit. RecordReferenceEnd()
// must come before OpenGop(), which clears the counts it reads.
void MpegVideoScanner::StartCode(std::uint8_t code, std::uint64_t position)
{
    if (firstStartCode_) {
        index_.Header().startOffset.value = position;
        firstStartCode_ = false;
    }
    if (code >= 0x01 && code <= 0xAF) {
        if (state_ != 2) ThrowUndefined();
        SetCurrent(code | kSliceFlag);
        return;
    }
    switch (code) {
    case Dvd::PICTURE_START_CODE:
        if (state_ != 1 && state_ != 2) ThrowUndefined();
        index_.AddPicture(position);
        SetCurrent(Dvd::PICTURE_START_CODE);
        zeroWindows_ = 0;
        state_ = 2;
        RecordReferenceEnd();
        // The first picture of the GOP is complete once the second one starts, so matrices loaded
        // by an extension after its picture header are included.
        if (picturesInGop_ == 1) CopyMatrixPositions();
        ++picturesInGop_;
        break;
    case Dvd::USER_DATA_START_CODE: SetCurrent(Dvd::USER_DATA_START_CODE); break;
    case Dvd::SEQUENCE_HEADER_CODE:
        // The intra and non-intra matrices are taken from this header and the two chroma ones
        // count as absent, until a quantiser matrix extension moves them.
        matrixPositions_[0] = matrixPositions_[1] = static_cast<std::int64_t>(position);
        matrixPositions_[2] = matrixPositions_[3] = -1;
        // The GOP begins at its sequence header. State 0 then keeps the GOP header that follows
        // from opening a second one; a GOP header without a sequence header before it opens the
        // GOP at its own position.
        if (state_ == 3 || state_ == 2) {
            RecordReferenceEnd();
            OpenGop(position);
        }
        state_ = 0;
        SetCurrent(Dvd::SEQUENCE_HEADER_CODE | kHeaderFlag);
        break;
    case Dvd::EXTENSION_START_CODE: SetCurrent(kExtensionStart | kHeaderFlag); break;
    case Dvd::SEQUENCE_END_CODE:
        index_.SetSequenceEndPosition(position);
        SetCurrent(Dvd::SEQUENCE_END_CODE);
        RecordReferenceEnd();
        if (picturesInGop_ == 1) CopyMatrixPositions();
        break;
    case Dvd::GROUP_START_CODE:
        if (state_ != 0) {
            RecordReferenceEnd();
            OpenGop(position);
        }
        SetCurrent(Dvd::GROUP_START_CODE);
        state_ = 1;
        break;
    case Dvd::PROGRAM_END_CODE: SetCurrent(Dvd::PROGRAM_END_CODE | kHeaderFlag); break;
    default: break;
    }
}

void MpegVideoScanner::OpenGop(std::uint64_t position)
{
    index_.AddGop(position);
    index_.SetSequenceHeaderFlag(true);
    referenceCount_ = 0;
    // Feed() adds 1 for the code byte after this, so at a later start code gopBytes_ is that
    // code's distance from the start of the GOP: for a GOP at 1000 and a picture at 21000 it is
    // 20000.
    gopBytes_ = 0;
    picturesInGop_ = 0;
}

// Files where one of the first three reference pictures of the GOP ends, called when the next
// picture, GOP or sequence end begins. After a B picture, kind 3, there is nothing to file.
void MpegVideoScanner::RecordReferenceEnd()
{
    if (referenceCount_ >= 1 && referenceCount_ <= 3 && (lastPictureKind_ == 1 || lastPictureKind_ == 2))
        index_.SetReferenceEndAddress(referenceCount_, gopBytes_);
}

void MpegVideoScanner::CopyMatrixPositions()
{
    // A position of -1, no matrix, passes as the largest 64-bit value.
    for (std::int32_t k = 0; k < 4; ++k)
        index_.SetQuantiserMatrixPosition(k, static_cast<std::uint64_t>(matrixPositions_[k]));
}

CBaseUnit* MpegVideoScanner::UnitFor(std::int32_t code)
{
    switch (code) {
    case Dvd::PICTURE_START_CODE: return &pictureHeader;
    case Dvd::USER_DATA_START_CODE: return &userData;
    case Dvd::SEQUENCE_HEADER_CODE: return &sequenceHeader;
    case Dvd::GROUP_START_CODE: return &groupOfPictures;
    case ExtensionCode(1): return &sequenceExtension;
    case ExtensionCode(2): return &sequenceDisplay;
    case ExtensionCode(3): return &quantMatrix;
    case ExtensionCode(4): return &copyright;
    case ExtensionCode(7): return &pictureDisplay;
    case ExtensionCode(8): return &pictureCoding;
    default: return nullptr;
    }
}

void MpegVideoScanner::Dispatch(std::uint8_t byte)
{
    std::int32_t code = current_ & ~kFlags;
    if (code == kExtensionStart) {
        // The byte after the extension start code names the extension, and it is also the first
        // byte the chosen unit is fed below.
        const std::int32_t id = SelectExtensionUnit(byte);
        if (id <= 0) {
            if (id < 0) DebugLog("ERROR\n");
            SetCurrent(kNoUnit);
            return;
        }
        code = ExtensionCode(id);
        SetCurrent(code);
        // position_ is one past the four bytes of the start code: for 00 00 01 B5 at 100 it is
        // 104, and 100 is kept for UnitEnded().
        if (id == 3) extensionPosition_ = static_cast<std::int64_t>(position_) - 4;
    }
    // Read after the extension was resolved, because SetCurrent() above replaces unit_.
    CBaseUnit* unit = unit_;
    if (unit == nullptr) {
        // The sequence end code arrives here with the byte after it, having neither unit nor flag.
        // Setting kNoUnit limits the diagnostic to one per start code.
        if ((current_ & kFlags) == 0) {
            char text[40];
            std::snprintf(text, sizeof text, "%02x not implemented yet", code);
            DebugLog(text);
            SetCurrent(kNoUnit);
        }
        return;
    }
    const std::int32_t result = unit->Feed(byte);
    switch (result) {
    case kFeedLast: UnitEnded(code, *unit); break;
    case kFeedMore:
    case kFeedInactive: break;
    case kFeedPictureOther:
        lastPictureKind_ = 1;
        iTemporalReference_ = pictureHeader.temporalReference;
        index_.SetITemporalReference(pictureHeader.temporalReference);
        ++referenceCount_;
        break;
    case kFeedPictureP:
        lastPictureKind_ = 2;
        ++referenceCount_;
        break;
    case kFeedPictureB: lastPictureKind_ = 3; break;
    default: DebugLog("ERROR\n"); break;
    }
}

void MpegVideoScanner::Trace(const CBaseUnit& unit)
{
    if (unit.descriptionMode == 0) return;
    if (unit.descriptionMode != 1 && unit.descriptionMode != 2) ThrowUndefined();
    // Tested before the text is built, so an untraced pass does not pay for Describe() on every
    // unit. An invalid mode is refused above even then.
    if (!traces_) return;
    std::string text = unit.descriptionMode == 1 ? "MPEG ::" : "MPEG unit Information\n";
    text += unit.Describe();
    ReportEntry entry;
    entry.severity = 4;
    entry.kind = 32;
    entry.text = text;
    entry.sourceFile = "cbaseunit";
    entry.line = unit.descriptionMode == 1 ? 140 : 131;
    entry.result = kUnitTraceResult;
    FileReport(entry);
}

// Runs one setter of the index and turns its CPrePackException into a message that names the clip
// and the offending value. Other exceptions pass through unchanged.
template <class Set>
void MpegVideoScanner::Allowed(Set&& set, const std::string& what)
{
    try {
        set();
    } catch (const CPrePackException&) {
        ThrowPrepack("%s%s%s is not allowed on DVD-Video", source_.c_str(), source_.empty() ? "" : ": ", what.c_str());
    }
}

// Passes the values of a completed unit to the index or to the units that depend on them. The
// sequence header, its extension, the display extension and the user data are left as they stand;
// the other units are Reset() once their values have been handed on.
void MpegVideoScanner::UnitEnded(std::int32_t code, CBaseUnit& unit)
{
    Trace(unit);
    bool reset = true;
    switch (code) {
    case Dvd::PICTURE_START_CODE:
        index_.SetPictureCodingType(pictureHeader.codingType);
        // Kept for the picture coding extension, which ends after pictureHeader has been reset.
        lastTemporalReference_ = pictureHeader.temporalReference;
        break;
    case Dvd::USER_DATA_START_CODE:
        reset = false;
        // Set A counts 1 and set B counts 2, so both together give mode 3.
        if (userData.captions) index_.SetLine21Mode((userData.setA.value ? 1 : 0) + (userData.setB.value ? 2 : 0));
        break;
    case Dvd::SEQUENCE_HEADER_CODE: {
        reset = false;
        const std::uint32_t width = sequenceHeader.horizontalSize, height = sequenceHeader.verticalSize;
        Allowed([&] { index_.SetPictureSize(width, height); },
                "a picture of " + std::to_string(width) + "x" + std::to_string(height));
        // MPEG-2's codes as they stand (9: one of the reserved codes);
        // MPEG-1's pel aspect ratios are mapped onto them.
        const std::uint32_t aspect = sequenceHeader.aspectCode;
        Allowed([&] { index_.SetAspectRatio(aspect); },
                version_ == 1      ? std::string("the pel aspect ratio of the sequence header")
                    : aspect <= 4 ? "aspect ratio code " + std::to_string(aspect)
                                  : std::string("a reserved aspect ratio code"));
        const std::uint32_t rate = sequenceHeader.frameRateCode;
        // Codes 3, 4 and 5 are 25, 29.97 and 30 frames a second. The results 1 and 2 match PAL and
        // NTSC in MPEG-2's video_format, which the display extension below passes in unchanged.
        Allowed([&] { index_.SetTVSystem(rate == 3 ? 1 : (rate == 4 || rate == 5) ? 2 : 0); },
                "frame rate code " + std::to_string(rate));
        break;
    }
    case ExtensionCode(1):
        reset = false;
        pictureDisplay.sequenceExtensionSeen = true;
        pictureDisplay.progressiveSequence = sequenceExtension.progressiveSequence;
        break;
    case ExtensionCode(2): {
        reset = false;
        const std::uint32_t format = sequenceDisplay.videoFormat;
        Allowed([&] { index_.SetTVSystem(static_cast<std::int32_t>(format)); },
                "video_format " + std::to_string(format) + " of the sequence display extension");
        const std::int32_t size = index_.GetVideoSize();
        // 720-wide 4:3 pictures whose display width is 540 carry pan-scan.
        if (sequenceDisplay.displayHorizontalSize == 540 && (size == 4 || size == 8) && index_.GetAspectRatio() == 3)
            index_.SetPanScanMode(1);
        break;
    }
    case ExtensionCode(3): {
        const bool loads[4] = {quantMatrix.loadIntra, quantMatrix.loadNonIntra, quantMatrix.loadChromaIntra,
                               quantMatrix.loadChromaNonIntra};
        // A matrix the extension does not load keeps the position it had.
        for (std::int32_t k = 0; k < 4; ++k)
            if (loads[k]) matrixPositions_[k] = extensionPosition_;
        break;
    }
    case ExtensionCode(4): index_.SetCopyFlag(copyright.originalOrCopy); break;
    case ExtensionCode(7): index_.SetPictureDisplayFlag(true); break;
    case ExtensionCode(8): {
        const std::uint32_t structure = pictureCoding.pictureStructure;
        pictureDisplay.pictureCodingExtensionSeen = true;
        pictureDisplay.repeatFirstField = pictureCoding.repeatFirstField;
        pictureDisplay.topFieldFirst = pictureCoding.topFieldFirst;
        // Structure 1 is a top field, 2 a bottom field and 3 a whole frame.
        pictureDisplay.fieldPicture = structure == 1 || structure == 2;
        index_.SetRepeatFirstField(pictureCoding.repeatFirstField);
        index_.SetTopFieldFirst(pictureCoding.topFieldFirst);
        index_.SetPictureStructure(structure);
        if (structure == 1) {
            if (lastTemporalReference_ < iTemporalReference_) index_.AdjustITemporalReference(1);
            // The two fields of a reference frame count as one reference
            // picture; a top-field B picture never raised the count.
            if (lastPictureKind_ == 1 || lastPictureKind_ == 2) --referenceCount_;
        }
        break;
    }
    case Dvd::GROUP_START_CODE:
        index_.SetGopTimeCode(groupOfPictures.dropFrame, groupOfPictures.hours, groupOfPictures.minutes,
                              groupOfPictures.seconds, groupOfPictures.pictures);
        index_.SetClosedGop(groupOfPictures.closedGop);
        index_.SetBrokenLink(groupOfPictures.brokenLink);
        break;
    default: break;
    }
    if (reset) unit.Reset();
    // The bytes up to the next start code concern no unit, which lets FeedBlock() skip them.
    SetCurrent(kNoUnit);
}

// The analysis pass ---------------------------------------------------------------

void CVideoIPF::PrePack(const std::string& clipPath, const std::string& pvfPath, ProgressReporter* reporter)
{
    const Discaro::UniqueFd file(::open(clipPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) ThrowPrepack("%s", kCouldNotOpenFile);
    const int fd = file.get();
    header_.SetStreamPath(Discaro::Text::Utf8ToUtf16(clipPath));
    header_.SetPvfPath(Discaro::Text::Utf8ToUtf16(pvfPath));
    struct stat st { };
    if (::fstat(fd, &st) != 0) ThrowPrepack("%s", kCouldNotOpenFile);
    // The size serves the empty test, the progress and the choice of helpers; the length that goes
    // into the index is the count of bytes read.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // An empty stream has nothing to index (and no progress to measure).
    if (size == 0) ThrowUndefined();
    BeginScan(clipPath, pvfPath);

    // The stream is read from its start (a pipe is refused here).
    if (::lseek(fd, 0, SEEK_SET) != 0) ThrowPrepack("%s", kCouldNotOpenFile);
    ReadAhead reader(fd, kStripe, kStripeSlots, size >= kReadAheadFrom ? kReadAheadHelpers : 0);
    std::uint64_t read = 0;
    for (;;) {
        std::size_t got = 0;
        const std::uint64_t* zeroLines = nullptr;
        const std::uint8_t* chunk = reader.Next(kChunk, got, zeroLines);
        // Runs from 1 to 97 while read stays within size, 49 at half way; EndScan() goes on with
        // 98 and 99.
        if (reporter) reporter->Report(100, static_cast<std::int32_t>(read * 96 / size + 1));
        ScanPiece(chunk, got, zeroLines);
        read += got;
        // A short piece ends the stream. A size that is an exact multiple of kChunk takes one more
        // round with an empty piece, which changes nothing.
        if (got < kChunk) break;
    }
    EndScan(read, pvfPath, reporter);
}

void CVideoIPF::BeginScan(const std::string& clipPath, const std::string& pvfPath)
{
    // A second analysis by the same object starts from nothing: appended to
    // the first one's GOPs it would describe a stream that does not exist.
    Clear();
    header_.SetStreamPath(Discaro::Text::Utf8ToUtf16(clipPath));
    header_.SetPvfPath(Discaro::Text::Utf8ToUtf16(pvfPath));

    // Starting values that stand unless the stream says otherwise: the units change them when a
    // matching header or caption data turns up.
    SetPanScanMode(0);
    SetCopyFlag(true);
    SetLine21Mode(0);

    MpegVideoScanner& scanner = *scanner_;
    scanner.Reset();
    scanner.SetSource(clipPath);
    firstPiece_ = true;
}

void CVideoIPF::ScanPiece(const std::uint8_t* data, std::size_t size, const std::uint64_t* zeroLines)
{
    MpegVideoScanner& scanner = *scanner_;
    // MPEG-1 shows in the stream's first piece.
    if (firstPiece_) {
        firstPiece_ = false;
        // Must precede FeedBlock(), so that the sequence header is read with its MPEG-1 flag
        // already set.
        scanner.DetectMpeg1(data, size);
        if (scanner.Mpeg1()) scanner.FlagMpeg1();
    }
    scanner.FeedBlock(data, size, zeroLines);
}

void CVideoIPF::EndScan(std::uint64_t read, const std::string& pvfPath, ProgressReporter* reporter,
                        IndexFile::Durability durability)
{
    const MpegVideoScanner& scanner = *scanner_;
    // A stream without a sequence or GOP header has nothing to close or count.
    if (gops_.Size() == 0) ThrowUndefined();
    // The last picture has no following start code to end it, so the stream's length does. The
    // trim shortens that closed picture, while totalRawSize keeps the full length, zeros included.
    CloseLastPicture(read);
    if (const std::uint32_t trim = scanner.GetTrailingZeroTrim(); trim > 0) TrimLastPicture(trim);
    header_.totalRawSize.value = read;

    SetVideoType(scanner.Mpeg1() ? 0 : 1);
    std::uint32_t fields = 0;
    std::uint32_t pictures = 0;
    CountFields(fields, pictures);
    SetBitRateWord(fields, pictures);
    if (reporter) reporter->Report(100, 98);
    WritePvf(pvfPath, durability);
    if (reporter) reporter->Report(100, 99);
}

} // namespace MirelStager
