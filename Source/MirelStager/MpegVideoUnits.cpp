/*
 * Turns the payload bytes that follow an MPEG video start code into field values and, on request,
 * into readable text. Feed in the base class hands a byte to the derived Decode, which picks its
 * bits by index_, the zero-based number of the payload byte, and answers whether the unit wants
 * more, has ended or lacks context. The base then copies the byte to the raw buffer and advances
 * the index. Reset starts a unit over but leaves decoded values standing until new bytes replace
 * them. The text tables are indexed by the codes Decode stores, so the limits in Decode and the
 * table sizes must change together.
 */
#include "MpegVideoUnits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "PrePackReport.h"

namespace MirelStager {

namespace {

// The attribute lets the compiler check the arguments from the third on against the format; it
// sits on a separate declaration because GCC does not take it in this place on a definition.
void AppendF(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendF(std::string& out, const char* format, ...)
{
    char piece[128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, not what it wrote, so the count
    // is capped at 127, the characters that fit beside the terminator. A negative result means a
    // formatting error and appends nothing.
    if (n > 0) out.append(piece, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof piece - 1));
}

void AppendFlag(std::string& out, bool flag, const char* yes, const char* no)
{
    out += flag ? yes : no;
}

// One row per code: the row's position in its table is the code itself, so rows must not be
// reordered or left out.
struct Label {
    const char* shortText;
    const char* longLine; // whole long line
};

void AppendLabel(std::string& out, const Label* table, std::size_t count, std::uint32_t code, bool longForm)
{
    // A code past the table appends nothing instead of reading beyond its end.
    if (code >= count) return;
    out += longForm ? table[code].longLine : table[code].shortText;
}

// Deduces the row count from the array, so the bound cannot drift from the table when rows are
// added. The call inside has five arguments and so resolves to the pointer version above.
template <std::size_t N>
void AppendLabel(std::string& out, const Label (&table)[N], std::uint32_t code, bool longForm)
{
    AppendLabel(out, table, N, code, longForm);
}

// Rows 0 to 4 are the MPEG-2 codes as they stand in the stream. Rows 5 to 8 are reached only
// through the MPEG-1 mapping in CSequenceHeaderUnit::Decode, and row 9 collects the codes neither
// mapping knows.
const Label kAspect[] = {
    {"FORBI ", "\taspect_ratio_information : FORBIDDEN\n"},
    {"SQUAR ", "\taspect_ratio_information : SQUARE\n"},
    {"3/4   ", "\taspect_ratio_information : 3 BY 4\n"},
    {"9/16  ", "\taspect_ratio_information : 9 BY 16\n"},
    {"1/221 ", "\taspect_ratio_information : 1 BY 2.21\n"},
    {"ITUR601_625 ", "\taspect_ratio_information : ITUR601 625\n"},
    {"ITUR601_525 ", "\taspect_ratio_information : ITUR601 525\n"},
    {"9/16_625 ", "\taspect_ratio_information : 9/16 625\n"},
    {"9/16_525 ", "\taspect_ratio_information : 9/16 525\n"},
    {"RESER ", "\ttaspect_ratio_information : RESERVED\n"},
};

const Label kFrameRate[] = {
    {"FORBID ", "\tframe_rate_code : FORBIDDEN\n"},
    {"23.976 ", "\tframe_rate_code : 24,000/1,001 (23.976..)\n"},
    {"24     ", "\tframe_rate_code : 24\n"},
    {"25     ", "\tframe_rate_code : 25\n"},
    {"29.97  ", "\tframe_rate_code : 30,000/1,001 (29.97..)\n"},
    {"30     ", "\tframe_rate_code : 30\n"},
    {"50     ", "\tframe_rate_code : 50\n"},
    {"59.94  ", "\tframe_rate_code : 60,000/1,001 (59.94..)\n"},
    {"60     ", "\tframe_rate_code : 60"},
    {"RESERV ", "\tframe_rate_code : RESERVED"},
};

#define PROFILE_PREFIX "\tProfile Identification (ISO/IEC 13818-2 pp 114) : "
// Indexed by the profile code itself, 1 to 5; Decode stores 0 for other codes, which is why the
// reserved row comes first here.
const Label kProfile[] = {
    {"RESER ", PROFILE_PREFIX "RESERVED\n"},
    {"HIGH  ", PROFILE_PREFIX "HIGH\n"},
    {"SPATS ", PROFILE_PREFIX "SPATIALLY SCALABLE\n"},
    {"SNRS  ", PROFILE_PREFIX "SNR_SCALABLE\n"},
    {"MAIN  ", PROFILE_PREFIX "MAIN\n"},
    {"SIMPL ", PROFILE_PREFIX "SIMPLE\n"},
};

#define LEVEL_PREFIX "\tLevel Identification (ISO/IEC 13818-2 pp 114) : "
// Indexed by the compacted level 0 to 4, not by the stream's own codes 4, 6, 8 and 10, which
// Decode translates.
const Label kLevel[] = {
    {"RESER ", LEVEL_PREFIX "RESERVED\n"}, {"HIGH  ", LEVEL_PREFIX "HIGH\n"}, {"H1440 ", LEVEL_PREFIX "HIGH 1440\n"},
    {"MAIN  ", LEVEL_PREFIX "MAIN\n"},     {"LOW   ", LEVEL_PREFIX "LOW\n"},
};

const Label kChroma[] = {
    {"RESER ", "\tchroma_format : RESERVED\n"},
    {"4:2:0 ", "\tchroma_format : 4:2:0\n"},
    {"4:2:2 ", "\tchroma_format : 4:2:2\n"},
    {"4:4:2 ", "\tchroma_format : 4:4:4\n"},
};

const Label kVideoFormat[] = {
    {"COMPON ", "\tvideo_format : COMPONENT\n"}, {"PAL    ", "\tvideo_format : PAL\n"},
    {"NTSC   ", "\tvideo_format : NTSC\n"},      {"SECAM  ", "\tvideo_format : SECAM\n"},
    {"MAC    ", "\tvideo_format : MAC\n"},       {"UNSPEC ", "\tvideo_format : UNSPECIFIED VIDEO FORMAT\n"},
    {"RESERV ", "\tvideo_format : RESERVED\n"},
};

#define CP_PREFIX "\tcolour_primaries : "
// Eight rows, codes 0 to 7, with 3 as the reserved row onto which Decode folds higher codes. The
// transfer table has one row more, hence its different limit in Decode.
const Label kColourPrimaries[] = {
    {"FORBID ", CP_PREFIX "FORBIDDEN\n"},
    {"BT709  ", CP_PREFIX "ITU-R BT.709\n"},
    {"UNSPEC ", CP_PREFIX "UNSPECIFIED VIDEO\n"},
    {"RESERV ", CP_PREFIX "RESERVED\n"},
    {"470-2M ", CP_PREFIX "ITU-R BT.470-2 System M\n"},
    {"4702BG ", CP_PREFIX "ITU-R BT.470-2 System B,G\n"},
    {"170M   ", CP_PREFIX "SMPTE 170M\n"},
    {"240M87 ", CP_PREFIX "SMPTE 240M (1987)\n"},
};

#define TC_PREFIX "\ttransfer_characteristics : "
const Label kTransfer[] = {
    {"FORBID ", TC_PREFIX "FORBIDDEN\n"},
    {"BT709  ", TC_PREFIX "ITU-R BT.709\n"},
    {"UNSPEC ", TC_PREFIX "UNSPECIFIED VIDEO\n"},
    {"RESERV ", TC_PREFIX "RESERVED\n"},
    {"470-2M ", TC_PREFIX "ITU-R BT.470-2 System M\n"},
    {"4702BG ", TC_PREFIX "ITU-R BT.470-2 System B,G\n"},
    {"170M   ", TC_PREFIX "SMPTE 170M\n"},
    {"240M87 ", TC_PREFIX "SMPTE 240M (1987)\n"},
    {"LINEAR ", TC_PREFIX "Linear Transfer Characteristics\n"},
};

#define MC_PREFIX "\tmatrix_coefficients : "
const Label kMatrix[] = {
    {"FORBID ", MC_PREFIX "FORBIDDEN\n"},
    {"BT709  ", MC_PREFIX "ITU-R BT.709\n"},
    {"UNSPEC ", MC_PREFIX "UNSPECIFIED VIDEO\n"},
    {"RESERV ", MC_PREFIX "RESERVED\n"},
    {"FCC ", MC_PREFIX "FCC\n"},
    {"4702BG ", MC_PREFIX "ITU-R BT.470-2 System B,G\\n"},
    {"170M   ", MC_PREFIX " SMPTE 170M\n"},
    {"240M87 ", MC_PREFIX "SMPTE 240M (1987)\n"},
};

const Label kCodingType[] = {
    {"FORBID ", "\tpicture_coding_type : FORBIDDEN\n"}, {"I_FRAM ", "\tpicture_coding_type : I Frame\n"},
    {"P_FRAM ", "\tpicture_coding_type : P Frame\n"},   {"B_FRAM ", "\tpicture_coding_type : B Frame\n"},
    {"DC_INT ", "\tpicture_coding_type : DC INTRA\n"},  {"RESERV ", "\tpicture_coding_type : RESERVED\n"},
};

constexpr const char* kExtensionLine = "00 00 01 B5 Hex - extension_start_code ISO/IEC 13818-2 pp. 24\n";

} // namespace

// Base --------------------------------------------------------------------

CBaseUnit::CBaseUnit(std::uint8_t startCode, std::int32_t capacity, const char* capacityMessage)
    : raw_(static_cast<std::size_t>(capacity)), capacityMessage_(capacityMessage)
{
    // The start code is written once here because Reset rewrites only the three prefix bytes
    // before it. The capacity counts these four bytes too, so it must be at least 4.
    raw_[3] = startCode;
    Reset();
}

CBaseUnit::~CBaseUnit() = default;

// Makes the unit ready for the payload after its next start code. Stale raw bytes beyond the
// prefix are not wiped; rawLength_ = 4 puts them out of use.
void CBaseUnit::Reset()
{
    active_ = true;
    index_ = 0;
    rawLength_ = 4;
    raw_[0] = 0;
    raw_[1] = 0;
    raw_[2] = 1;
}

std::int32_t CBaseUnit::Feed(std::uint8_t byte)
{
    // A unit that has returned kFeedLast ignores further bytes until Reset, so the caller may go
    // on feeding what follows the header.
    if (!active_) return kFeedInactive;
    // Decode runs before index_ is advanced, so within it index_ is the number of the byte in
    // hand, 0 for the first after the start code.
    const std::int32_t result = Decode(byte);
    // Without context the byte is neither stored nor counted: the unit stays active at the same
    // index and the next byte is tried as if it were this one.
    if (result == kFeedNoContext) return result;
    // A full buffer stops only the raw copy; decoding and counting go on, so the end of the unit
    // is still found. The capacities are the four prefix bytes plus the payload: 8 for a GOP
    // header, which has 4 payload bytes.
    if (rawLength_ >= static_cast<std::int32_t>(raw_.size()))
        DebugLog(capacityMessage_);
    else
        raw_[static_cast<std::size_t>(rawLength_++)] = byte;
    ++index_;
    if (result == kFeedLast) active_ = false;
    return result;
}

// Modes other than 1 and 2 yield an empty string.
std::string CBaseUnit::Describe() const
{
    std::string out;
    if (descriptionMode == 1)
        DescribeShort(out);
    else if (descriptionMode == 2)
        DescribeLong(out);
    return out;
}

// Only reports a wrong identifier in the high four bits; the caller goes on decoding the byte
// regardless. The low four bits are left out of the comparison because they already carry values
// of the unit.
void CBaseUnit::CheckExtensionId(std::uint8_t byte, std::uint8_t id)
{
    if ((byte >> 4) != id) {
        char text[16];
        std::snprintf(text, sizeof text, "ERROR %x", byte & 0xF0);
        DebugLog(text);
    }
}

// Picks the extension by the identifier in the high four bits of the first payload byte: 0x8F
// gives 8, while 0x5F gives -1, as do the identifiers 6 and 9 to 15. Zero comes back as 0 and is
// thus distinct from an unknown identifier.
std::int32_t SelectExtensionUnit(std::uint8_t byte)
{
    switch (byte >> 4) {
    case 0: return 0;
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8: return byte >> 4;
    default: return -1;
    }
}

// Sequence header ------------------------------------------------------------

CSequenceHeaderUnit::CSequenceHeaderUnit() : CBaseUnit(0xB3, 140, "ARRAY ERROR B3\n")
{ }

// Fields cross byte borders: the byte with the high bits assigns and the later ones OR into it, so
// the assignment also clears the former unit's value. For 720 by 480 the bytes are 2D 01 E0: 0x2D
// << 4 is 720, the low half of 01 gives 1 << 8 = 256, and OR with 0xE0 makes 480.
std::int32_t CSequenceHeaderUnit::Decode(std::uint8_t b)
{
    switch (index_) {
    case 0: horizontalSize = static_cast<std::uint32_t>(b) << 4; break;
    case 1:
        horizontalSize |= b >> 4;
        verticalSize = static_cast<std::uint32_t>(b & 0x0F) << 8;
        break;
    case 2: verticalSize |= b; break;
    case 3: {
        const std::uint32_t aspect = b >> 4;
        // The same four bits mean different things in MPEG-1 and MPEG-2, so mpeg1 must be set
        // before this byte is fed. In MPEG-1, code 8 becomes row 5 of kAspect and code 12 row 6;
        // codes not listed become the reserved row 9.
        if (mpeg1) {
            switch (aspect) {
            case 0: aspectCode = 0; break;
            case 3: aspectCode = 7; break;
            case 6: aspectCode = 8; break;
            case 8: aspectCode = 5; break;
            case 12: aspectCode = 6; break;
            default: aspectCode = 9; break;
            }
        } else {
            aspectCode = aspect <= 4 ? aspect : 9;
        }
        // Codes 9 to 15 are folded onto 9, the last row of kFrameRate.
        frameRateCode = (b & 0x0F) <= 8 ? (b & 0x0F) : 9;
        break;
    }
    // The bit rate has 18 bits in units of 400 bits per second, spread as 8, 8 and 2. Bytes 17 ED
    // hex and two zero bits give 23 << 10 = 23552 plus 237 << 2 = 948, thus 24500, or 9.8 Mbit/s.
    case 4: bitRateValue = static_cast<std::uint32_t>(b) << 10; break;
    case 5: bitRateValue |= static_cast<std::uint32_t>(b) << 2; break;
    case 6:
        bitRateValue |= b >> 6;
        // The mask drops bit 5, the marker bit between the two fields. The five bits kept are the
        // upper half of a ten-bit size; the next byte supplies the lower half.
        vbvBufferSize = static_cast<std::uint32_t>(b & 0x1F) << 5;
        break;
    case 7:
        vbvBufferSize |= b >> 3;
        constrainedParameters = (b >> 2) & 1;
        loadIntra = (b >> 1) & 1;
        // With an intra matrix present the non-intra flag arrives only at byte 71, so it is
        // cleared here lest the former header's value show until then.
        loadNonIntra = false;
        if (loadIntra) {
            // The 64 matrix bytes do not start on a byte border: they run from bit 0 of byte 7 to
            // bit 1 of byte 71. That leaves bit 0 of byte 71 for the non-intra flag, so this byte
            // must be read even if no second matrix follows.
            last_ = 71;
        } else {
            loadNonIntra = b & 1;
            // Without an intra matrix the flag is bit 0 of this byte and its matrix fills bytes 8
            // to 71. With neither matrix the header ends here after 8 bytes.
            last_ = loadNonIntra ? 71 : 7;
        }
        break;
    case 71:
        // When only the non-intra matrix is present, byte 71 is its last value and holds no flag,
        // hence the test. A second matrix adds 64 bytes and moves the end from 71 to 135, which
        // with the prefix fills the capacity of 140.
        if (loadIntra) {
            loadNonIntra = b & 1;
            if (loadNonIntra) last_ = 135;
        }
        break;
    default: break;
    }
    // Compared after the switch because bytes 7 and 71 may move last_; testing first would end a
    // header with two matrices after the first one.
    return index_ == last_ ? kFeedLast : kFeedMore;
}

void CSequenceHeaderUnit::DescribeShort(std::string& out) const
{
    out += "B3 UNIT: ";
    AppendF(out, "%03d ", static_cast<int>(horizontalSize));
    AppendF(out, "%03d ", static_cast<int>(verticalSize));
    AppendLabel(out, kAspect, aspectCode, false);
    AppendLabel(out, kFrameRate, frameRateCode, false);
    AppendF(out, "%5d ", static_cast<int>(bitRateValue));
    AppendF(out, "%3d ", static_cast<int>(vbvBufferSize));
    AppendFlag(out, constrainedParameters, "CP yes ", "CP no  ");
    AppendFlag(out, loadIntra, "IM yes ", "IM no  ");
    AppendFlag(out, loadNonIntra, "nIM yes", "nIM no ");
    out += "\n";
}

void CSequenceHeaderUnit::DescribeLong(std::string& out) const
{
    out += "00 00 01 B3 Hex - sequence_header_code ISO/IEC 13818-2 pp. 26,40\n";
    AppendF(out, "\thorizontal_size_value : %ld pixels\n", static_cast<long>(horizontalSize));
    AppendF(out, "\tvertical_size_value : %ld pixels\n", static_cast<long>(verticalSize));
    AppendLabel(out, kAspect, aspectCode, true);
    AppendLabel(out, kFrameRate, frameRateCode, true);
    AppendF(out, "\tbit_rate_value : %ld 400 bits per second\n", static_cast<long>(bitRateValue));
    AppendF(out, "\tvbv_buffer_size_value : %ld 16*1024 bits\n", static_cast<long>(vbvBufferSize));
    AppendF(out, "\tconstrained_parameter_flag : %d\n", constrainedParameters);
    AppendF(out, "\tload_intra_quantiser_matrix : %d\n", loadIntra);
    AppendF(out, "\tload_non_intra_quantiser_matrix : %d\n", loadNonIntra);
}

// Sequence extension ---------------------------------------------------------

CSequenceExtensionUnit::CSequenceExtensionUnit() : CBaseUnit(0xB5, 10, "ARRAY ERROR B51\n")
{ }

// The length is fixed at six bytes. For example, 14 8A hex begins with profile 4 (main), level
// code 8 stored as 3 (main), progressive set and chroma format 1 (4:2:0).
std::int32_t CSequenceExtensionUnit::Decode(std::uint8_t b)
{
    switch (index_) {
    case 0:
        CheckExtensionId(b, 1);
        escape = (b >> 3) & 1;
        // Only 1 to 5 have rows of their own in kProfile; 0, 6 and 7 all become 0, the reserved
        // row.
        profile = (b & 7) >= 1 && (b & 7) <= 5 ? (b & 7) : 0;
        break;
    case 1:
        // The stream numbers the levels with gaps, the highest level having the lowest code; they
        // are packed into 1 to 4 to index kLevel, and the rest become 0.
        switch (b >> 4) {
        case 4: level = 1; break;
        case 6: level = 2; break;
        case 8: level = 3; break;
        case 10: level = 4; break;
        default: level = 0; break;
        }
        progressiveSequence = (b >> 3) & 1;
        chromaFormat = (b >> 1) & 3;
        // The two extension bits are stored at bits 13 and 12, directly above the 12 bits the
        // sequence header holds, so the full width is the OR of both values. A lone low bit in the
        // next byte, for instance, gives 4096.
        horizontalSizeExtension = static_cast<std::uint32_t>(b & 1) << 13;
        break;
    case 2:
        horizontalSizeExtension |= static_cast<std::uint32_t>(b >> 7) << 12;
        verticalSizeExtension = static_cast<std::uint32_t>((b >> 5) & 3) << 12;
        // Unlike the sizes, the bit rate extension is kept as a plain 12-bit number, 5 bits here
        // and 7 from the next byte; it has yet to be shifted by 18 to join the header's value.
        bitRateExtension = static_cast<std::uint32_t>(b & 0x1F) << 7;
        break;
    case 3: bitRateExtension |= b >> 1; break;
    // Shifted by ten to sit above the ten bits of the header's buffer size.
    case 4: vbvBufferSizeExtension = static_cast<std::uint32_t>(b) << 10; break;
    case 5:
        lowDelay = b >> 7;
        frameRateExtensionN = (b >> 5) & 3;
        frameRateExtensionD = b & 0x1F;
        return kFeedLast;
    default: break;
    }
    return kFeedMore;
}

void CSequenceExtensionUnit::DescribeShort(std::string& out) const
{
    out += "B51 UNIT: ";
    AppendFlag(out, escape, "EB yes ", "EB no  ");
    AppendLabel(out, kProfile, profile, false);
    AppendLabel(out, kLevel, level, false);
    AppendFlag(out, progressiveSequence, "PS yes ", "PS no  ");
    AppendLabel(out, kChroma, chromaFormat, false);
    AppendF(out, "%03d ", static_cast<int>(horizontalSizeExtension));
    AppendF(out, "%03d ", static_cast<int>(verticalSizeExtension));
    AppendF(out, "%03d ", static_cast<int>(bitRateExtension));
    AppendF(out, "%03d ", static_cast<int>(vbvBufferSizeExtension));
    AppendFlag(out, lowDelay, "LD yes ", "LD no  ");
    AppendF(out, "%03d ", static_cast<int>(frameRateExtensionN));
    AppendF(out, "%03d", static_cast<int>(frameRateExtensionD));
    out += "\n";
}

void CSequenceExtensionUnit::DescribeLong(std::string& out) const
{
    out += kExtensionLine;
    out += "   1_ Hex - Sequence Extension ID ISO/IEC 13818-2 pp. 40,28,43\n";
    AppendF(out, "\tEscape bit : %d\n", escape);
    AppendLabel(out, kProfile, profile, true);
    AppendLabel(out, kLevel, level, true);
    AppendF(out, "\tprogressive_sequence : %d\n", progressiveSequence);
    AppendLabel(out, kChroma, chromaFormat, true);
    AppendF(out, "\thorizontal_size_extension : %d 4096 pixels\n", static_cast<int>(horizontalSizeExtension));
    AppendF(out, "\tvertical_size_extension : %d 4096 pixels\n", static_cast<int>(verticalSizeExtension));
    AppendF(out, "\tbit_rate_extension : %d 262,144*400 bits per second\n", static_cast<int>(bitRateExtension));
    AppendF(out, "\tvbv_buffer_size_extension : %d 1024*16*1024 bits\n", static_cast<int>(vbvBufferSizeExtension));
    AppendF(out, "\tlow_delay : %d\n", lowDelay);
    AppendF(out, "\tframe_rate_extension_n (ISO/IEC 13818-2 pp 41,44) : %d\n", static_cast<int>(frameRateExtensionN));
    AppendF(out, "\tframe_rate_extension_d (ISO/IEC 13818-2 pp 41,44) : %d\n", static_cast<int>(frameRateExtensionD));
}

// Sequence display extension ----------------------------------------------

CSequenceDisplayExtensionUnit::CSequenceDisplayExtensionUnit() : CBaseUnit(0xB5, 12, "ARRAY ERROR B52\n")
{ }

// The unit has two layouts, chosen by the flag in its first byte: 8 bytes with the three colour
// codes, 5 without them.
std::int32_t CSequenceDisplayExtensionUnit::Decode(std::uint8_t b)
{
    if (index_ == 0) {
        CheckExtensionId(b, 2);
        // Codes 6 and 7 share row 6 of kVideoFormat, the reserved one.
        videoFormat = ((b >> 1) & 7) <= 5 ? ((b >> 1) & 7) : 6;
        colourDescription = b & 1;
        return kFeedMore;
    }
    if (colourDescription) {
        switch (index_) {
        // Codes above the table are folded onto 3, the reserved row: 9 becomes 3, while 0 stays as
        // the forbidden row. Only the transfer characteristics go up to 8.
        case 1: colourPrimaries = (b == 3 || b > 7) ? 3 : b; return kFeedMore;
        case 2: transferCharacteristics = (b == 3 || b > 8) ? 3 : b; return kFeedMore;
        case 3: matrixCoefficients = (b == 3 || b > 7) ? 3 : b; return kFeedMore;
        default: break;
        }
    }
    // The size fields begin at byte 4 after the colour codes or at byte 1 without them;
    // subtracting s lets one switch serve both layouts. Bytes 1 to 3 of the longer layout have
    // already returned above.
    const std::int32_t s = colourDescription ? 4 : 1;
    switch (index_ - s) {
    case 0: displayHorizontalSize = static_cast<std::uint32_t>(b) << 6; break;
    case 1:
        // Both sizes have 14 bits. Bytes 0B 42 0F 00 give 11 << 6 = 704 plus 0x42 >> 2 = 16, a
        // width of 720; the height is 15 << 5 = 480.
        displayHorizontalSize |= b >> 2;
        // Bit 1 is the marker bit between the sizes and belongs to neither, so only bit 0 is taken
        // as the top bit of the height.
        displayVerticalSize = static_cast<std::uint32_t>(b & 1) << 13;
        break;
    case 2: displayVerticalSize |= static_cast<std::uint32_t>(b) << 5; break;
    case 3: displayVerticalSize |= b >> 3; return kFeedLast;
    default: break;
    }
    return kFeedMore;
}

void CSequenceDisplayExtensionUnit::DescribeShort(std::string& out) const
{
    out += "B52 UNIT: ";
    AppendLabel(out, kVideoFormat, videoFormat, false);
    AppendFlag(out, colourDescription, "CD yes ", "CD no  ");
    // Without a colour description the three codes are not read and may still hold an earlier
    // unit's values, so they are not printed.
    if (colourDescription) {
        AppendLabel(out, kColourPrimaries, colourPrimaries, false);
        AppendLabel(out, kTransfer, transferCharacteristics, false);
        AppendLabel(out, kMatrix, matrixCoefficients, false);
    }
    AppendF(out, "%5d ", static_cast<int>(displayHorizontalSize));
    AppendF(out, "%5d ", static_cast<int>(displayVerticalSize));
    out += "\n";
}

void CSequenceDisplayExtensionUnit::DescribeLong(std::string& out) const
{
    out += kExtensionLine;
    out += "   2_ Hex - Sequence Display Extension ID ISO/IEC 13818-2 pp. 40,28,44\n";
    AppendLabel(out, kVideoFormat, videoFormat, true);
    AppendF(out, "\tcolour_description : %d\n", colourDescription);
    if (colourDescription) {
        AppendLabel(out, kColourPrimaries, colourPrimaries, true);
        AppendLabel(out, kTransfer, transferCharacteristics, true);
        AppendLabel(out, kMatrix, matrixCoefficients, true);
    }
    AppendF(out, "\tdisplay_horizontal_size : %d", static_cast<int>(displayHorizontalSize));
    AppendF(out, "\tdisplay_vertical_size : %d", static_cast<int>(displayVerticalSize));
}

// Quant matrix extension -------------------------------------------------------

CQuantMatrixExtensionUnit::CQuantMatrixExtensionUnit() : CBaseUnit(0xB5, 290, "ARRAY ERROR B53\n")
{ }

// The load flags are not together in the first byte: each matrix of 64 bytes stands between its
// own flag and the next. After the four identifier bits the flags therefore fall on bit 3 of byte
// 0, bit 2 of byte 64, bit 1 of byte 128 and bit 0 of byte 192.
std::int32_t CQuantMatrixExtensionUnit::Decode(std::uint8_t b)
{
    switch (index_) {
    case 0:
        CheckExtensionId(b, 3);
        loadIntra = (b >> 3) & 1;
        if (!loadIntra) {
            loadNonIntra = loadChromaIntra = loadChromaNonIntra = false;
            return kFeedLast;
        }
        break;
    case 64:
        loadNonIntra = (b >> 2) & 1;
        if (!loadNonIntra) {
            loadChromaIntra = loadChromaNonIntra = false;
            return kFeedLast;
        }
        break;
    case 128:
        loadChromaIntra = (b >> 1) & 1;
        if (!loadChromaIntra) {
            loadChromaNonIntra = false;
            return kFeedLast;
        }
        break;
    case 192: loadChromaNonIntra = b & 1; return kFeedLast;
    default: break;
    }
    return kFeedMore;
}

void CQuantMatrixExtensionUnit::DescribeShort(std::string& out) const
{
    out += "B53 UNIT: ";
    AppendFlag(out, loadIntra, "IM yes ", "IM no  ");
    AppendFlag(out, loadNonIntra, "nIM yes", "nIM no ");
    AppendFlag(out, loadChromaIntra, "IM yes ", "IM no  ");
    AppendFlag(out, loadChromaNonIntra, "nIM yes", "nIM no ");
    out += "\n";
}

void CQuantMatrixExtensionUnit::DescribeLong(std::string& out) const
{
    out += "00 00 01 B5 Hex - extension_start_code ISO/IEC 13818-2\n";
    out += "   3_ Hex - Sequence Extension ID ISO/IEC 13818-2\n";
    AppendFlag(out, loadIntra, "IM yes ", "IM no  ");
    AppendFlag(out, loadNonIntra, "nIM yes", "nIM no ");
    AppendFlag(out, loadChromaIntra, "IM yes ", "IM no  ");
    AppendFlag(out, loadChromaNonIntra, "nIM yes", "nIM no ");
}

// Copyright extension ----------------------------------------------------------

CCopyrightExtensionUnit::CCopyrightExtensionUnit() : CBaseUnit(0xB5, 15, "ARRAY ERROR B54\n")
{ }

// Eleven bytes, of which only one bit is kept. The identifier, one flag and an eight-bit number
// take 13 bits, which puts the original-or-copy bit at bit 2 of byte 1; the remaining bytes are
// kept only in the raw copy.
std::int32_t CCopyrightExtensionUnit::Decode(std::uint8_t b)
{
    if (index_ == 0) CheckExtensionId(b, 4);
    if (index_ == 1) originalOrCopy = (b >> 2) & 1;
    return index_ == 10 ? kFeedLast : kFeedMore;
}

void CCopyrightExtensionUnit::DescribeShort(std::string& out) const
{
    out += "B54 UNIT: \n";
}

void CCopyrightExtensionUnit::DescribeLong(std::string& out) const
{
    out += kExtensionLine;
    out += "   4_ Hex - Copyright Extension ID ISO/IEC 13818-2 pp. 33\n";
}

// Picture display extension ------------------------------------------------------

CPictureDisplayExtensionUnit::CPictureDisplayExtensionUnit() : CBaseUnit(0xB5, 18, "ARRAY ERROR B57\n")
{ }

// The length depends on values of other units that Decode only reads here. They must be in place
// before the first byte and stay unchanged to the last, because the end is worked out anew for
// every byte.
std::int32_t CPictureDisplayExtensionUnit::Decode(std::uint8_t b)
{
    // The number of offsets cannot be known without both extensions, so the byte is refused and
    // Feed leaves the unit as it was.
    if (!sequenceExtensionSeen || !pictureCodingExtensionSeen) return kFeedNoContext;
    if (index_ == 0) CheckExtensionId(b, 7);
    std::int32_t offsets;
    // One offset pair is sent per displayed frame of a progressive sequence and per displayed
    // field otherwise. An interlaced frame picture with a repeated field thus has 3, a field
    // picture 1.
    if (progressiveSequence)
        offsets = repeatFirstField ? (topFieldFirst ? 3 : 2) : 1;
    else
        offsets = fieldPicture ? 1 : (repeatFirstField ? 3 : 2);
    // A pair takes 34 bits with its marker bits, after 4 identifier bits: 38, 72 or 106 bits fill
    // 5, 9 or 14 bytes, so the last index is 4, 8 or 13.
    const std::int32_t last = offsets == 1 ? 4 : offsets == 2 ? 8 : 13;
    return index_ == last ? kFeedLast : kFeedMore;
}

void CPictureDisplayExtensionUnit::DescribeShort(std::string& out) const
{
    out += "B57 UNIT: \n";
}

void CPictureDisplayExtensionUnit::DescribeLong(std::string& out) const
{
    out += kExtensionLine;
    out += "   7_ Hex - Picture Display Extension ID ISO/IEC 13818-2 pp. 32\n";
}

// Picture coding extension -------------------------------------------------------

CPictureCodingExtensionUnit::CPictureCodingExtensionUnit() : CBaseUnit(0xB5, 11, "ARRAY ERROR B58\n")
{ }

// Keeps only what other units depend on, the structure and the field flags. Bytes 1 and 5 pass
// without being decoded but still count towards the end.
std::int32_t CPictureCodingExtensionUnit::Decode(std::uint8_t b)
{
    switch (index_) {
    case 0: CheckExtensionId(b, 8); break;
    case 2: pictureStructure = b & 3; break;
    case 3:
        topFieldFirst = b >> 7;
        repeatFirstField = (b >> 1) & 1;
        break;
    case 4:
        // Bit 6 tells whether composite display data follow. If not, the unit ends here after 5
        // bytes; otherwise 20 more bits carry it to byte 6.
        if (((b >> 6) & 1) == 0) return kFeedLast;
        break;
    case 6: return kFeedLast;
    default: break;
    }
    return kFeedMore;
}

void CPictureCodingExtensionUnit::DescribeShort(std::string& out) const
{
    out += "B58 UNIT: \n";
}

void CPictureCodingExtensionUnit::DescribeLong(std::string& out) const
{
    out += kExtensionLine;
    out += "   8_ Hex - Picture Coding Extension ID ISO/IEC 13818-2 pp. 31\n";
}

// Group of pictures ----------------------------------------------------------------

CGroupOfPicturesUnit::CGroupOfPicturesUnit() : CBaseUnit(0xB8, 8, "ARRAY ERROR B8\n")
{ }

// Minutes, seconds and pictures each straddle two bytes. The bytes 05 7D A6 40 read as hour 1,
// minutes 16 + 7 = 23, seconds 40 + 5 = 45, picture 12 and a closed GOP.
std::int32_t CGroupOfPicturesUnit::Decode(std::uint8_t b)
{
    switch (index_) {
    case 0:
        dropFrame = b >> 7;
        hours = (b >> 2) & 0x1F;
        minutes = static_cast<std::uint32_t>(b & 3) << 4;
        break;
    case 1:
        minutes |= b >> 4;
        // The mask leaves out bit 3, the marker bit between minutes and seconds.
        seconds = static_cast<std::uint32_t>(b & 7) << 3;
        break;
    case 2:
        seconds |= b >> 5;
        pictures = static_cast<std::uint32_t>(b & 0x1F) << 1;
        break;
    case 3:
        pictures |= b >> 7;
        closedGop = (b >> 6) & 1;
        brokenLink = (b >> 5) & 1;
        return kFeedLast;
    default: break;
    }
    return kFeedMore;
}

void CGroupOfPicturesUnit::DescribeShort(std::string& out) const
{
    out += "B8 UNIT: ";
    AppendFlag(out, dropFrame, "DF yes ", "DF no  ");
    AppendF(out, "%03d ", static_cast<int>(hours));
    AppendF(out, "%03d ", static_cast<int>(minutes));
    AppendF(out, "%03d ", static_cast<int>(seconds));
    AppendF(out, "%03d ", static_cast<int>(pictures));
    AppendFlag(out, closedGop, "CG yes ", "CG no  ");
    AppendFlag(out, brokenLink, "BL yes ", "BL no  ");
    out += "\n";
}

void CGroupOfPicturesUnit::DescribeLong(std::string& out) const
{
    out += "00 00 01 B8 Hex - group_start_code ISO/IEC 13818-2 pp. 24,29,49\n";
    AppendF(out, "\tdrop_frame_flag : %d\n", dropFrame);
    AppendF(out, "\ttime_code_hours : %d\n", static_cast<int>(hours));
    AppendF(out, "\ttime_code_minutes : %d\n", static_cast<int>(minutes));
    AppendF(out, "\ttime_code_seconds : %d\n", static_cast<int>(seconds));
    AppendF(out, "\ttime_code_pictures : %d\n", static_cast<int>(pictures));
    AppendF(out, "\tclosed_gop : %d\n", closedGop);
    AppendF(out, "\tbroken_link : %d\n", brokenLink);
}

// Picture header -------------------------------------------------------------------

CPictureHeaderUnit::CPictureHeaderUnit() : CBaseUnit(0x00, 10, "ARRAY ERROR 00\n")
{ }

std::int32_t CPictureHeaderUnit::Decode(std::uint8_t b)
{
    // Meaningful only from byte 2 on: during bytes 0 and 1 codingType is still that of the
    // previous picture, which is why no case before 3 uses it.
    const bool predicted = codingType == 2 || codingType == 3;
    std::int32_t result = kFeedMore;
    switch (index_) {
    case 0: temporalReference = static_cast<std::uint32_t>(b) << 2; break;
    case 1:
        temporalReference |= b >> 6;
        // Codes 5 to 7 share 5, the reserved row of kCodingType.
        codingType = ((b >> 3) & 7) <= 4 ? ((b >> 3) & 7) : 5;
        vbvDelay = static_cast<std::uint32_t>(b & 7) << 13;
        return codingType == 3 ? kFeedPictureB : codingType == 2 ? kFeedPictureP : kFeedPictureOther;
    case 2: vbvDelay |= static_cast<std::uint32_t>(b) << 5; break;
    case 3:
        vbvDelay |= b >> 3;
        if (predicted) {
            fullPelForward = (b >> 2) & 1;
            // The three-bit code has two bits here and its lowest in the next byte: 3 followed by
            // a set top bit gives 6 + 1 = 7.
            forwardFCode = static_cast<std::uint32_t>(b & 3) << 1;
        } else {
            extraBitPicture = (b >> 2) & 1;
            result = kFeedLast;
        }
        break;
    case 4:
        forwardFCode |= b >> 7;
        // The backward fields exist only in B pictures, so the extra bit stands four places higher
        // in a P picture, at bit 6 instead of bit 2.
        if (codingType == 2) {
            extraBitPicture = (b >> 6) & 1;
        } else {
            fullPelBackward = (b >> 6) & 1;
            backwardFCode = (b >> 3) & 7;
            extraBitPicture = (b >> 2) & 1;
        }
        result = kFeedLast;
        break;
    default: break;
    }
    // A set extra bit announces further information bytes, which this unit does not read. It is
    // logged and then cleared, so the log is its only trace once the header has ended.
    if (result == kFeedLast) {
        if (extraBitPicture) DebugLog("NO SO GOOD\n");
        extraBitPicture = false;
    }
    return result;
}

void CPictureHeaderUnit::DescribeShort(std::string& out) const
{
    out += "00 UNIT: ";
    AppendF(out, "%03d ", static_cast<int>(temporalReference));
    AppendLabel(out, kCodingType, codingType, false);
    AppendF(out, "%03d ", static_cast<int>(vbvDelay));
    if (codingType == 2 || codingType == 3) {
        AppendFlag(out, fullPelForward, "FV yes ", "FV no  ");
        AppendF(out, "%03d ", static_cast<int>(forwardFCode));
    }
    if (codingType == 3) {
        AppendFlag(out, fullPelBackward, "BV yes ", "BV no  ");
        AppendF(out, "%03d ", static_cast<int>(backwardFCode));
    }
    AppendFlag(out, extraBitPicture, "EB yes ", "EB no  ");
    out += "\n";
}

void CPictureHeaderUnit::DescribeLong(std::string& out) const
{
    out += "00 00 01 00 Hex - picture_start_code ISO/IEC 13818-2 pp. 24,30,50\n";
    AppendF(out, "\ttemporal_reference : %d\n", static_cast<int>(temporalReference));
    AppendLabel(out, kCodingType, codingType, true);
    AppendF(out, "\tvbv_delay : %d\n", static_cast<int>(vbvDelay));
    if (codingType == 2 || codingType == 3) {
        AppendF(out, "\tfull_pel_froward_vector : %d\n", fullPelForward);
        AppendF(out, "\tforward_f_code : %d\n", static_cast<int>(forwardFCode));
    }
    if (codingType == 3) {
        AppendF(out, "\tfull_pel_backward_vector : %d\n", fullPelBackward);
        AppendF(out, "\tbackward_f_code : %d\n", static_cast<int>(backwardFCode));
    }
    AppendF(out, "\textra_bit_picture : %d\n", extraBitPicture);
}

// User data ------------------------------------------------------------------------

CUserDataUnit::CUserDataUnit() : CBaseUnit(0xB2, 198, "ARRAY ERROR B2\n")
{ }

// Starts a new observation of both field sets. Neither Decode nor the base Reset does this, so the
// findings add up over successive user data units until it is called again. The values are left as
// they are, since the first marker replaces them.
void CUserDataUnit::ArmFieldSets()
{
    setA.firstPending = setB.firstPending = true;
    setA.mismatch = setB.mismatch = false;
}

std::int32_t CUserDataUnit::Decode(std::uint8_t b)
{
    static constexpr std::uint8_t kCaptionHeader[4] = {0x43, 0x43, 0x01, 0xF8};
    if (index_ < 4) {
        // Taken as captions until a byte disagrees, so the flag is settled only once the fourth
        // header byte has matched.
        if (index_ == 0) captions = true;
        if (b != kCaptionHeader[index_]) {
            captions = false;
            return kFeedLast;
        }
        return kFeedMore;
    }
    if (index_ == 4) {
        fieldOrder = b >> 7;
        // Six bits allow up to 63 groups, so the longest unit is 4 prefix, 4 header, 1 count and
        // 189 group bytes, exactly the capacity of 198. A count of zero ends the unit at once.
        captionCount = b & 0x3F;
        return captionCount == 0 ? kFeedLast : kFeedMore;
    }
    const std::int32_t offset = index_ - 5;
    // Only the first byte of a group holds the marker; the two caption bytes after it are passed
    // over.
    if (offset % 3 == 0) {
        const std::int32_t group = offset / 3;
        const bool marker = b & 1;
        const bool even = group % 2 == 0;
        // Groups alternate between the two fields, and fieldOrder says which comes first. With it
        // set, groups 0, 2, 4 go to setA and 1, 3, 5 to setB; with it clear the two change places.
        FieldSet& set = (even && fieldOrder) || (!even && !fieldOrder) ? setA : setB;
        // The first marker after arming sets the value for its field. A later one that differs
        // marks a mismatch and forces the value to false, and it stays so until the sets are armed
        // again: markers 1, 1, 0, 1 end as false.
        if (set.firstPending) {
            set.value = marker;
            set.firstPending = false;
        } else if (!set.mismatch && marker != set.value) {
            set.mismatch = true;
            set.value = false;
        }
    }
    // Group bytes start at index 5, so n groups end at 4 + 3n: with 15 groups the last index is
    // 49.
    return index_ == 4 + 3 * static_cast<std::int32_t>(captionCount) ? kFeedLast : kFeedMore;
}

void CUserDataUnit::DescribeShort(std::string& out) const
{
    out += "\n";
}

void CUserDataUnit::DescribeLong(std::string& out) const
{
    out += "00 00 01 B2 Hex - GOP_user_data ISO/IEC 13818-2 pp. 27\n";
}

} // namespace MirelStager
