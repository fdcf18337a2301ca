/*
 * Models a DVD structure as a tree of byte-holding fields, collections and arrays, filled in order
 * by a cursor and then written out as one byte image. First and Next walk the tree depth first and
 * return 0 on a stop or 1 when a node has nothing more, which sends the parent to the next child.
 * Each collection keeps its place in m_current, and setters called on it pass down to the child
 * there. Arrays need a length before their elements can be filled. WriteImage takes the size,
 * writes the tree and checks that both agree.
 */
#include "cdvdbaseclasses.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"

namespace Orbisant {

namespace {

// Bit 31 is clear, so as an HRESULT this counts as success: trace reports do not read as failures.
constexpr HRESULT TRACE_RESULT = 0x00100000;
constexpr std::size_t MAX_TRACE = 1023;

std::u16string Decimal(unsigned long long v)
{
    return FormatText(32, u"%llu", v);
}

// Reads one packed decimal byte: 0x59 gives 5 * 10 + 9 = 59. Nibbles above 9 are not refused, so
// 0x1A gives 20.
int Bcd(std::uint8_t b)
{
    return (b >> 4) * 10 + (b & 0x0F);
}
// Holds only for 0 to 99; SetTime checks its ranges before calling it.
std::uint8_t ToBcd(int v)
{
    return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

// Touches A to Z only and ignores the locale, so accented letters in a file name keep their case.
char16_t AsciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

} // namespace

// ---------------------------------------------------------------------------
// Ids

const std::vector<DVDFieldIdInfo>& DVDFieldIdTable()
{
    // Built on the first call and shared by every caller through the returned reference. Each row
    // pairs the constant's spelling with its value and a description, so a new id needs all three.
    static const std::vector<DVDFieldIdInfo> table = {
        {u"ORBIS_UNKNOWN", ORBIS_UNKNOWN, u"does not match any dvd field"},
        {u"ANY_COLLECTION_ID", ANY_COLLECTION_ID, u"this matches any dvd field"},
        {u"FP_PGCI_COLLECTION_ID", FP_PGCI_COLLECTION_ID, u"First Play PGCI - V14-11"},
        {u"PGC_CMDT_COLLECTION_ID", PGC_CMDT_COLLECTION_ID, u"Program Chain Command Table - V14-83"},
        {u"PGC_PGMAP_COLLECTION_ID", PGC_PGMAP_COLLECTION_ID, u"Program Chain Program Map - V14-83"},
        {u"EN_CN_COLLECTION_ID", EN_CN_COLLECTION_ID, u"Entry Cell Number - V14-98"},
        {u"C_PBIT_COLLECTION_ID", C_PBIT_COLLECTION_ID, u"Cell Playback Information Table - V14-83"},
        {u"C_POSIT_COLLECTION_ID", C_POSIT_COLLECTION_ID, u"Cell Position Information Table - V14-83"},
        {u"VMGM_PGCI_UT_COLLECTION_ID", VMGM_PGCI_UT_COLLECTION_ID, u"Video Manager Menu PGCI Unit Table - V14-15"},
        {u"VMGM_PGCI_COLLECTION_ID", VMGM_PGCI_COLLECTION_ID, u"Video Manager Menu Program Chain Information - V14-17"},
        {u"PTL_MAIT_COLLECTION_ID", PTL_MAIT_COLLECTION_ID, u"Parental Management Information Table - V14-20"},
        {u"TXTDT_MG_COLLECTION_ID", TXTDT_MG_COLLECTION_ID, u"Text Data Manager - V14-27"},
        {u"VMGM_C_ADT_COLLECTION_ID", VMGM_C_ADT_COLLECTION_ID, u"Video Manager Menu Cell Address Table - V14-33"},
        {u"VMGM_VOBU_ADMAP_COLLECTION_ID", VMGM_VOBU_ADMAP_COLLECTION_ID,
         u"Video Manager Menu Object Unit Address Map - V14-35"},
        {u"VTSM_PGCI_UT_COLLECTION_ID", VTSM_PGCI_UT_COLLECTION_ID,
         u"Video Title Set Menu Program Chain Information Unit Table - V14-64"},
        {u"VTS_TMAPT_COLLECTION_ID", VTS_TMAPT_COLLECTION_ID, u"Video Title Set Time Map Table - V14-70"},
        {u"VTSM_C_ADT_COLLECTION_ID", VTSM_C_ADT_COLLECTION_ID, u"Video Title Set Menu Cell Address Table - V14-73"},
        {u"VTSM_VOBU_ADMAP_COLLECTION_ID", VTSM_VOBU_ADMAP_COLLECTION_ID,
         u"Video Title Set Menu Video Object Unit Address Map - V14-75"},
        {u"VOB_BLK_COLLECTION_ID", VOB_BLK_COLLECTION_ID, u"VOB_BLK's within a VOBS - "},
        {u"VOB_COLLECTION_ID", VOB_COLLECTION_ID, u"VOB's within a VOB_BLK - "},
        {u"CELL_COLLECTION_ID", CELL_COLLECTION_ID, u"Cell within a VOB - "},
        {u"VIDEO_COLLECTION_ID", VIDEO_COLLECTION_ID, u"Video within a CELL - "},
        {u"AUDIO_COLLECTION_ID", AUDIO_COLLECTION_ID, u"Audio within a CELL - "},
        {u"SUBPICTURE_COLLECTION_ID", SUBPICTURE_COLLECTION_ID, u"Subpicture within a CELL - "},
        {u"NAVIGATION_COLLECTION_ID", NAVIGATION_COLLECTION_ID, u"Navigation within a CELL - "},
        {u"HLI_COLLECTION_ID", HLI_COLLECTION_ID, u"Highlight Information within a Navigation - V14-114"},
        {u"PXD_COLLECTION_ID", PXD_COLLECTION_ID, u"PXD's within a Subpicture - "},
        {u"SP_DCSQ_COLLECTION_ID", SP_DCSQ_COLLECTION_ID, u"SP_DCSQ's within a Subpicture - "},
        {u"SP_DCCMD_COLLECTION_ID", SP_DCCMD_COLLECTION_ID, u"SP_DCCMD within a SP_DCSQ - "},
        {u"VOBU_UOP_CTL_COLLECTION_ID", VOBU_UOP_CTL_COLLECTION_ID, u"VOBU_UOP within a Navigation - "},
        {u"AV_EAUI_COLLECTION_ID", AV_EAUI_COLLECTION_ID, u"AV_EAUI_ADR_ID_BEGIN within a MirelDownAdapter - "},
        {u"VIDEO_ATTRIBUTE_COLLECTION_ID", VIDEO_ATTRIBUTE_COLLECTION_ID,
         u"VIDEO_ATTRIBUTE_COLLECTION_ID within a MirelDownAdapter - "},
        {u"AUDIO_ATTRIBUTE_COLLECTION_ID", AUDIO_ATTRIBUTE_COLLECTION_ID,
         u"AUDIO_ATTRIBUTE_COLLECTION_ID within a MirelDownAdapter - "},
        {u"VOB_BLK_NOTICE_ID", VOB_BLK_NOTICE_ID, u"VOB_BLK_NOTICE_ID within a MirelDownAdapter - "},
        {u"VOB_NOTICE_ID", VOB_NOTICE_ID, u"VOB_NOTICE_ID within a MirelDownAdapter - "},
        {u"CELL_NOTICE_ID", CELL_NOTICE_ID, u"CELL_NOTICE_ID within a MirelDownAdapter - "},
        {u"VIDEO_COLLECTION_ID2", VIDEO_COLLECTION_ID2, u"VIDEO_COLLECTION_ID2 within a MirelDownAdapter - "},
        {u"AUDIO_COLLECTION_ID2", AUDIO_COLLECTION_ID2, u"AUDIO_COLLECTION_ID2 within a MirelDownAdapter - "},
    };
    return table;
}

// ---------------------------------------------------------------------------
// Node

const char16_t* CDvdBase::GetName() const
{
    return u"Undefined";
}
const char16_t* CDvdBase::GetDescription() const
{
    return u"This Field has no description";
}
std::u16string CDvdBase::GetInterpretation() const
{
    return u"Not Interpreted";
}

// Formats printf-style, with MAX_TRACE as the limit handed to the formatter. The arguments must
// match the format exactly, as the compiler cannot check them for char16_t strings.
void CDvdBase::Trace(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string text = FormatTextV(MAX_TRACE, format, args);
    va_end(args);
    ReportError(4, 32, ReportText::Of(std::move(text)), u"corbisant", 190, CLSID_NULL, IID_IDVDMuxer, nullptr, 0,
                TRACE_RESULT);
}

// ---------------------------------------------------------------------------
// Leaves

const char16_t* CDvdField::GetName() const
{
    return m_name != nullptr ? m_name : u"Undefined";
}

// A leaf is a stop for ORBIS_UNKNOWN, which takes whatever comes next, or for its own id. Other
// ids throw instead of returning 1, so a search by id cannot slide past a field that still waits
// for its value.
int CDvdField::First(DVDFieldId id)
{
    if (id == ORBIS_UNKNOWN || id == m_id) return 0;
    throw CFieldSearchFailure();
}

// A leaf has a single stop, which First has already used, so the parent goes on to the next
// sibling.
int CDvdField::Next(DVDFieldId)
{
    return 1;
}

// Stores nothing: it only traces the digits and checks that there are two for each byte of the
// field. The text is appended by hand, so MAX_TRACE does not bound it.
void CDvdField::SetUnresolvedHex(std::u16string_view hex)
{
    // The trace goes out before the length is judged.
    std::u16string text = u"Set Unresolved Hex ";
    text += hex;
    text += u" To DVD Field ";
    text += GetName();
    ReportError(4, 32, ReportText::Of(std::move(text)), u"corbisant", 277, CLSID_NULL, IID_IDVDMuxer, nullptr, 0,
                TRACE_RESULT);
    if (hex.size() != 2 * static_cast<std::size_t>(GetSize())) throw CMuxerException(Err::UnresolvedLength);
}

void CDvdField::SetHint(std::int32_t)
{
    throw CMuxerException(Err::NoHint);
}
void CDvdField::SetArraySize(std::int32_t)
{
    throw CMuxerException(Err::ArrayLengthOnField);
}

// Both outputs are set to 255 before the throw, so a caller that catches the exception still finds
// defined values.
void CDvdField::GetPosition(std::uint16_t& domain, std::uint16_t& kind)
{
    domain = 255;
    kind = 255;
    throw CMuxerException(Err::InvalidPosition);
}

// Completeness depends on the state marks alone, not on the bytes, so a setter that forgets its
// mark leaves the whole tree incomplete.
bool CDvdField::IsComplete()
{
    return m_state.AnySet();
}
void CDvdField::Resolve()
{ }

CDvdDataField::CDvdDataField(const char16_t* name, int bytes) : CDvdField(name)
{
    AllocateBytes(bytes);
}

// The base constructor is given only the name, so state and id have to be copied by hand; a member
// added to the base would need the same.
CDvdDataField::CDvdDataField(const CDvdDataField& other) : CDvdField(other.m_name), m_bytes(other.m_bytes)
{
    m_state = other.m_state;
    m_id = other.m_id;
}

// The mark follows the byte change, so digits refused by an exception do not count as given.
// GetInterpretation runs last and therefore describes the new value.
void CDvdDataField::SetHex(std::u16string_view hex)
{
    m_bytes.SetHex(hex);
    m_state.MarkGiven();
    // A string_view need not end in a null character, which %s relies on, hence the copy.
    const std::u16string text(hex);
    Trace(u"Set Hex %s  To DVD Field %s : %s", text.c_str(), GetName(), GetInterpretation().c_str());
}

std::uint32_t CDvdDataField::GetSize()
{
    return static_cast<std::uint32_t>(m_bytes.GetLength());
}
void CDvdDataField::Write(std::uint8_t*& cursor)
{
    m_bytes.CopyOut(cursor);
}

void CDvdDataField::SetLong(std::uint32_t value)
{
    m_bytes.SetLong(value);
    m_state.MarkGiven();
}

void CDvdDataField::CopyValue(const CDvdDataField& other)
{
    m_bytes.CopyFrom(other.m_bytes);
    m_state.MarkGiven();
}

void CDvdDataField::Clear()
{
    m_bytes.Clear();
    m_state.MarkGiven();
}

// A default never replaces a value already present, so it may be applied after the caller's own
// settings.
void CDvdDataField::SetDefaultText(std::u16string_view text)
{
    if (m_state.HasValue()) return;
    m_bytes.SetText(text);
    m_state.MarkGiven();
}

// The remainder is taken before the range check, so 259 is judged and stored as 3, while -1 stays
// negative and is refused. Byte 1 is replaced whole, which clears its upper four bits.
void CDvdDataField::SetLow4Bits(int n)
{
    n %= 256;
    if (n < 0 || n > GetMaximum()) throw CMuxerException(Err::OutOfRange);
    m_bytes.SetByteAt(1, static_cast<std::uint8_t>(n & 0x0F));
    m_state.MarkGiven();
}

// Works like SetLow4Bits but keeps six bits; the upper two bits of byte 1 become zero.
void CDvdDataField::SetLow6Bits(int n)
{
    n %= 256;
    if (n < 0 || n > GetMaximum()) throw CMuxerException(Err::OutOfRange);
    m_bytes.SetByteAt(1, static_cast<std::uint8_t>(n & 0x3F));
    m_state.MarkGiven();
}

// Unlike the two setters above, this one preserves the top bit of byte 1: 0x80 with n = 5 becomes
// 0x85. The limit of 99 keeps n within seven bits, so it cannot spill into that bit.
void CDvdDataField::SetLow7Bits(int n)
{
    if (n < 1 || n > 99) throw CMuxerException(Err::OutOfRange);
    if (m_bytes.GetLength() < 2) throw CMuxerException(Err::ByteCount);
    const std::uint8_t b = m_bytes.GetByteAt(1);
    m_bytes.SetByteAt(1, static_cast<std::uint8_t>((b & 0x80) | n));
    m_state.MarkGiven();
}

int CDvdDataField::GetLow7Bits() const
{
    if (m_bytes.GetLength() < 2) throw CMuxerException(Err::ByteCount);
    return m_bytes.GetByteAt(1) & 0x7F;
}

// Bit 7 tells whether a stream is assigned and the low three bits hold its number: 0x83 gives 3,
// and 0x03 gives -1.
int CDvdDataField::GetStreamNumber() const
{
    const std::uint8_t b = m_bytes.GetByteAt(0);
    return (b & 0x80) != 0 ? (b & 0x07) : -1;
}

// Takes the video-range limits, 16 to 235 for luma and 16 to 240 for chroma. All checks come
// before the first write, so a refused colour leaves the field as it was. Byte 0 is not touched.
void CDvdDataField::SetColour(int y, int cr, int cb)
{
    if (y < 16 || y > 235 || cr < 16 || cr > 240 || cb < 16 || cb > 240) throw CMuxerException(Err::OutOfRange);
    if (m_bytes.GetLength() != 4) throw CMuxerException(Err::ByteCount);
    m_bytes.SetByteAt(1, static_cast<std::uint8_t>(y));
    m_bytes.SetByteAt(2, static_cast<std::uint8_t>(cr));
    m_bytes.SetByteAt(3, static_cast<std::uint8_t>(cb));
    m_state.MarkGiven();
}

// Marked implicit from the start, since no caller ever fills it.
CDvdReservedField::CDvdReservedField(int bytes) : CDvdDataField(nullptr, bytes)
{
    m_state.MarkImplicit();
}
const char16_t* CDvdReservedField::GetName() const
{
    return u"Undefined";
}
// Returning 1 for every id makes the cursor pass over reserved bytes, although they still count in
// GetSize and Write. This is why SetHex should never be reached.
int CDvdReservedField::First(DVDFieldId)
{
    return 1;
}
void CDvdReservedField::SetHex(std::u16string_view)
{
    throw CMuxerException(Err::NeverCalled);
}

CDvdValueField::CDvdValueField(const char16_t* name, int bytes, int min, int max)
    : CDvdDataField(name, bytes), m_min(min), m_max(max)
{ }

std::u16string CDvdValueField::GetInterpretation() const
{
    return u"Value is " + Decimal(GetValue());
}

// The range check runs on the wide type, before the cast could cut the value down. Two-byte fields
// store a short; every other length stores byte 0 only, and GetValue makes the same choice when
// reading.
void CDvdValueField::SetValue(long long v)
{
    if (v < GetMinimum() || v > GetMaximum()) throw CMuxerException(Err::OutOfRange);
    if (m_bytes.GetLength() == 2)
        m_bytes.SetShort(static_cast<std::uint16_t>(v));
    else
        m_bytes.SetByte(static_cast<std::uint8_t>(v));
    m_state.MarkGiven();
}

std::uint32_t CDvdValueField::GetValue() const
{
    return m_bytes.GetLength() == 2 ? m_bytes.GetShort() : m_bytes.GetByteAt(0);
}

// The implicit mark gives the count a state without any caller having supplied it.
CCommandCountField::CCommandCountField(const char16_t* name) : CDvdValueField(name, 2, 0, 128)
{
    m_state.MarkImplicit();
}

std::u16string CDvdAddressField::GetInterpretation() const
{
    return u"Address is " + m_bytes.ToHex();
}

// Only records the hint; neither the bytes nor m_state change here.
void CDvdHintAddressField::SetHint(std::int32_t hint)
{
    m_hint = hint;
    m_hasHint = true;
}

void CDvdShortAddressField::SetAddress(std::uint16_t value)
{
    m_bytes.SetShort(value);
    m_state.MarkGiven();
}

// The last byte carries both the frames and the rate flag. For 0xD2 the top two bits are 3, so
// rate is 1, and the rest gives 1 * 10 + 2 = 12 frames. Flags 0 and 2 throw, so a field that was
// never set cannot be read as a time.
CTimeCodeField::Time CTimeCodeField::GetTime() const
{
    const std::uint8_t b3 = m_bytes.GetByteAt(3);
    Time t{Bcd(m_bytes.GetByteAt(0)), Bcd(m_bytes.GetByteAt(1)), Bcd(m_bytes.GetByteAt(2)),
           ((b3 >> 4) & 0x03) * 10 + (b3 & 0x0F), 0};
    switch (b3 >> 6) {
    case 1: t.rate = 0; break;
    case 3: t.rate = 1; break;
    default:
        throw CMuxerException::WithText(u"Error - TimeCode tc_flag has Invalid Value in field %s V14-110", GetName());
    }
    return t;
}

// Counts at a whole 30 or 25 frames a second, with no drop-frame correction: 00:01:00:12 at rate 1
// gives 60 * 30 + 12 = 1812.
int CTimeCodeField::GetFrames() const
{
    const Time t = GetTime();
    const int fps = t.rate == 1 ? 30 : 25;
    return (t.hours * 3600 + t.minutes * 60 + t.seconds) * fps + t.frames;
}

// Carries from frames up to hours in the field's own rate. At rate 0, 00:59:59:24 plus one frame
// makes 25 frames, which rolls through seconds and minutes to 01:00:00:00. A negative n adds
// nothing. Passing 99 hours throws before anything is written.
void CTimeCodeField::AddFrames(int n)
{
    Time t = GetTime();
    const int fps = t.rate == 1 ? 30 : 25;
    long long frames = static_cast<long long>(t.frames) + (n > 0 ? n : 0);
    long long seconds = t.seconds + frames / fps;
    frames %= fps;
    long long minutes = t.minutes + seconds / 60;
    seconds %= 60;
    long long hours = t.hours + minutes / 60;
    minutes %= 60;
    if (hours > 99) throw CMuxerException(Err::OutOfRange);
    SetTime(static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds), static_cast<int>(frames),
            t.rate);
}

void CTimeCodeField::SetTime(int hours, int minutes, int seconds, int frames, int rate)
{
    if (rate != 0 && rate != 1) throw CMuxerException(Err::SwitchDefault);
    const int maxFrames = rate == 0 ? 24 : 29;
    if (hours < 0 || hours > 99 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 || frames < 0 ||
        frames > maxFrames)
        throw CMuxerException(Err::OutOfRange);
    m_bytes.SetByteAt(0, ToBcd(hours));
    m_bytes.SetByteAt(1, ToBcd(minutes));
    m_bytes.SetByteAt(2, ToBcd(seconds));
    // Bit 6 is set for both rates and bit 7 only for rate 1, which yields the flags 1 and 3 that
    // GetTime accepts. Rate 1 with 29 frames gives 0x40 | 0x80 | 0x29 = 0xE9.
    m_bytes.SetByteAt(3, static_cast<std::uint8_t>(0x40 | (rate << 7) | ToBcd(frames)));
    m_state.MarkGiven();
}

// These numbers run opposite to the rate in Time: flag 3 is system 0 here but rate 1 there. Flag
// 0, which GetTime refuses, is reported as system 2.
int CTimeCodeField::GetTvSystem() const
{
    switch (m_bytes.GetByteAt(3) >> 6) {
    case 3: return 0;
    case 1: return 1;
    case 0: return 2;
    default: throw CMuxerException(Err::InvalidTvSystem);
    }
}

// Replaces the flag bits and keeps the six frame bits. The frames are not converted or checked
// against the new rate.
void CTimeCodeField::SetTvSystem(int system)
{
    const std::uint8_t low = m_bytes.GetByteAt(3) & 0x3F;
    if (system == 0)
        m_bytes.SetByteAt(3, static_cast<std::uint8_t>(0xC0 | low));
    else if (system == 1)
        m_bytes.SetByteAt(3, static_cast<std::uint8_t>(0x40 | low));
    else
        throw CMuxerException(Err::InvalidTvSystem);
}

int CVideoAttributeField::GetTvSystem() const
{
    switch ((m_bytes.GetByteAt(0) >> 4) & 0x03) {
    case 0: return 0;
    case 1: return 1;
    default: throw CMuxerException(Err::InvalidTvSystem);
    }
}

// Renumbers the three-bit code into a gapless 0 to 4; codes 1, 5 and 7 throw. Result 3 is the one
// GetChannelCount treats as lpcm.
int CAudioAttributeField::GetCoding() const
{
    switch (m_bytes.GetByteAt(0) >> 5) {
    case 0: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 6: return 4;
    default: throw CMuxerException::WithText(u"invalid AST_ATR Audio Coding Mode bits");
    }
}

// The same two bits mean different things per coding, so the lpcm results are shifted to 2, 3 and
// 4 to stay apart from the 0 and 1 of codings 1 and 2. Codings 0 and 4 always throw.
int CAudioAttributeField::GetQuantisation() const
{
    const int coding = GetCoding();
    const int q = m_bytes.GetByteAt(1) >> 6;
    if ((coding == 1 || coding == 2) && q <= 1) return q;
    if (coding == 3 && q <= 2) return q + 2;
    throw CMuxerException::WithText(u"invalid AST_ATR Audio Quantisation bits");
}

// The bits hold the count less one, so 5 means six channels. The coding is looked at only for a
// menu attribute with more than two channels.
int CAudioAttributeField::GetChannelCount() const
{
    const int channels = (m_bytes.GetByteAt(1) & 0x07) + 1;
    if (channels > 2 && IsMenuAttribute() && GetCoding() == 3)
        throw CMuxerException::WithText(u"DVD spec V14-10, V14-45 lpcm and more than 2 channels not allowed in menu");
    return channels;
}

bool CAudioAttributeField::IsFs96kHz() const
{
    switch ((m_bytes.GetByteAt(1) >> 4) & 0x03) {
    case 0: return false;
    case 1: return true;
    default: throw CMuxerException::WithText(u"invalid AST_ATR Audio Fs bits");
    }
}

CSubpictureAttributeField::CSubpictureAttributeField(const char16_t* name) : CDvdDataField(name, 6)
{
    m_bytes.SetByteAt(0, 0xE0);
    m_state.MarkImplicit();
}

std::u16string CVtsCategoryField::GetInterpretation() const
{
    return m_bytes.GetBit(3, 0) ? u"Karaoke" : u"Not Karaoke";
}

// ---------------------------------------------------------------------------
// File names

std::u16string FileExtensionOf(std::u16string_view path)
{
    const std::size_t slash = path.rfind(u'/');
    const std::size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind(u'.');
    if (dot == std::u16string_view::npos || dot < nameStart) return {};
    return std::u16string(path.substr(dot));
}

std::u16string FileStemOf(std::u16string_view path)
{
    // Only the extension that ends the path goes: a dot in a folder name
    // (/x.ac3files/song.ac3) stays where it is.
    const std::u16string ext = FileExtensionOf(path);
    return std::u16string(path.substr(0, path.size() - ext.size()));
}

// The old extension is folded into the name without its dot, which keeps outputs from song.ac3 and
// song.m2v apart. /a/Song.AC3 with suffix _x gives /a/Songac3_x; the stem keeps its case.
std::u16string MakeOutputNameOf(std::u16string_view path, std::u16string_view suffix)
{
    std::u16string out = FileStemOf(path);
    for (char16_t c : FileExtensionOf(path))
        if (c != u'.') out += AsciiLower(c);
    out += suffix;
    return out;
}

// Takes the digits as UTF-8 bytes of a path. Digit pairs are checked before anything is stored, so
// bad input leaves the old path in place.
void CFileNameField::SetHex(std::u16string_view hex)
{
    if (hex.size() % 2 != 0) throw CMuxerException(Err::HexOdd);
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const std::uint8_t hi = HexDigitValue(hex[i]);
        const std::uint8_t lo = HexDigitValue(hex[i + 1]);
        if (hi > 15 || lo > 15) throw CMuxerException(Err::NotHex);
        bytes += static_cast<char>(hi * 16 + lo);
    }
    // Fixed-size buffers may be padded after the name, so the path ends at the first zero byte.
    const std::size_t end = bytes.find('\0');
    if (end != std::string::npos) bytes.resize(end);
    SetFileName(Discaro::Text::Utf8ToUtf16(bytes));
    std::u16string text = u"Set Hex ";
    text += hex;
    text += u" To DVD Field ";
    text += GetName();
    text += u" : ";
    text += GetInterpretation();
    ReportError(4, 32, ReportText::Of(std::move(text)), u"cdvdbaseclasses", 1217, CLSID_NULL, IID_IDVDMuxer, nullptr, 0,
                TRACE_RESULT);
}

// A path has no byte size in an image, so sizing or writing a tree that contains this field
// throws.
std::uint32_t CFileNameField::GetSize()
{
    throw CMuxerException(Err::Undefined);
}
void CFileNameField::Write(std::uint8_t*&)
{
    throw CMuxerException(Err::Undefined);
}

// The extension is cached for HasExtension, so a change to m_path has to go through here or the
// two fall out of step.
void CFileNameField::SetFileName(std::u16string path)
{
    m_path = std::move(path);
    m_extension = FileExtensionOf(m_path);
}

// Returns 0 for a match and 1 for a mismatch, so it must not be used as a plain boolean. The dot
// is part of the comparison: pass .ac3, not ac3. Case is ignored for ASCII letters.
int CFileNameField::HasExtension(std::u16string_view ext) const
{
    if (ext.size() != m_extension.size()) return 1;
    for (std::size_t i = 0; i < ext.size(); ++i)
        if (AsciiLower(ext[i]) != AsciiLower(m_extension[i])) return 1;
    return 0;
}

std::u16string CFileNameField::GetStem() const
{
    return FileStemOf(m_path);
}

std::u16string CFileNameField::MakeOutputName(std::u16string_view suffix) const
{
    return MakeOutputNameOf(m_path, suffix);
}

// ---------------------------------------------------------------------------
// Collections

const char16_t* CDvdCollection::GetName() const
{
    return m_name != nullptr ? m_name : u"Undefined";
}

// Restarts the walk at child 0. If that child has no stop, Next takes over and moves along the
// siblings.
int CDvdCollection::First(DVDFieldId id)
{
    m_current = 0;
    if (m_children.empty()) return 1;
    const int r = m_children[0]->First(id);
    return r == 1 ? Next(id) : r;
}

// Lets the current child go on first, then enters later siblings with First until one stops. With
// children reserved, A, B, the walk stops at A, then at B, then returns 1. By then m_current
// equals the child count, so further calls keep returning 1.
int CDvdCollection::Next(DVDFieldId id)
{
    const auto count = static_cast<std::int32_t>(m_children.size());
    if (m_current < 0 || m_current >= count) return 1;
    // Runs before the move, while m_current still names the child last visited.
    OnAdvance();
    int r = m_children[static_cast<std::size_t>(m_current)]->Next(id);
    while (r == 1) {
        ++m_current;
        if (m_current >= count) return 1;
        r = m_children[static_cast<std::size_t>(m_current)]->First(id);
    }
    return 0;
}

// Without a current child the digits are dropped silently; SetArraySize and GetPosition throw in
// that case.
void CDvdCollection::SetHex(std::u16string_view hex)
{
    if (m_current >= 0 && m_current < static_cast<std::int32_t>(m_children.size()))
        m_children[static_cast<std::size_t>(m_current)]->SetHex(hex);
}

void CDvdCollection::SetUnresolvedHex(std::u16string_view hex)
{
    if (m_current >= 0 && m_current < static_cast<std::int32_t>(m_children.size()))
        m_children[static_cast<std::size_t>(m_current)]->SetUnresolvedHex(hex);
}

void CDvdCollection::SetHint(std::int32_t hint)
{
    if (m_current >= 0 && m_current < static_cast<std::int32_t>(m_children.size()))
        m_children[static_cast<std::size_t>(m_current)]->SetHint(hint);
}

void CDvdCollection::SetArraySize(std::int32_t length)
{
    if (m_current < 0 || m_current >= static_cast<std::int32_t>(m_children.size()))
        throw CMuxerException(Err::IndexOutOfRange);
    m_children[static_cast<std::size_t>(m_current)]->SetArraySize(length);
}

void CDvdCollection::GetPosition(std::uint16_t& domain, std::uint16_t& kind)
{
    if (m_current < 0 || m_current >= static_cast<std::int32_t>(m_children.size())) {
        domain = kind = 255;
        throw CMuxerException(Err::InvalidPosition);
    }
    m_children[static_cast<std::size_t>(m_current)]->GetPosition(domain, kind);
}

std::uint32_t CDvdCollection::GetContentSize()
{
    std::uint32_t size = 0;
    for (CDvdBase* child : m_children) size += child->GetSize();
    return size;
}

// The outer remainder turns a full sector of padding into none when the content already fits
// exactly. With 2048-byte sectors, 5000 bytes leave 904 in the last one and need 1144 more.
std::uint32_t CDvdCollection::GetPadding(std::uint32_t contentSize)
{
    if (!m_sectorAligned) return 0;
    return (Discaro::Dvd::SECTOR_SIZE - contentSize % Discaro::Dvd::SECTOR_SIZE) % Discaro::Dvd::SECTOR_SIZE;
}

std::uint32_t CDvdCollection::GetSize()
{
    const std::uint32_t content = GetContentSize();
    return content + GetPadding(content);
}

// Padding is measured from this collection's own start, not from that of the image. Its bytes are
// skipped rather than written, so the buffer must already be zeroed, as CHeapBlock does for
// WriteImage.
void CDvdCollection::Write(std::uint8_t*& cursor)
{
    std::uint8_t* start = cursor;
    for (CDvdBase* child : m_children) child->Write(cursor);
    cursor += GetPadding(static_cast<std::uint32_t>(cursor - start));
}

bool CDvdCollection::IsComplete()
{
    for (CDvdBase* child : m_children)
        if (!child->IsComplete()) return false;
    return true;
}

// Parents compute their addresses before their children resolve, so a child's step may rely on
// what its parent has set.
void CDvdCollection::Resolve()
{
    ComputeAddresses();
    for (CDvdBase* child : m_children) child->Resolve();
}

// ---------------------------------------------------------------------------
// Arrays

CDvdArrayCollectionBase::CDvdArrayCollectionBase(DVDFieldId id, std::int32_t bound) : m_bound(bound)
{
    m_id = id;
}

// Also refuses -1, the value of m_current that means the walk stands on the array itself and not
// in an element.
CDvdBase& CDvdArrayCollectionBase::Element(std::int32_t i)
{
    if (i < 0 || i >= GetCount()) throw CMuxerException(Err::IndexOutOfRange);
    return *m_children[static_cast<std::size_t>(i)];
}

int CDvdArrayCollectionBase::First(DVDFieldId id)
{
    // An array without elements is a stop only when asked for by its own id or by
    // ANY_COLLECTION_ID, which is how SetArraySize finds it. A plain step with ORBIS_UNKNOWN
    // passes over it.
    if (m_children.empty()) return (id != ORBIS_UNKNOWN && (id == m_id || id == ANY_COLLECTION_ID)) ? 0 : 1;
    // A sized array named by its own id, or by any id once its length was
    // given by a caller, is the stop itself: a restarted target gives its
    // lengths again, the same calls in the same order. Arrays sized from a
    // count field are entered, as on the first fill.
    if ((id != ORBIS_UNKNOWN && id != ANY_COLLECTION_ID && id == m_id) || (id == ANY_COLLECTION_ID && m_explicit)) {
        m_current = -1;
        return 0;
    }
    m_current = 0;
    const int r = Element(0).First(id);
    return r == 1 ? Next(id) : r;
}

int CDvdArrayCollectionBase::Next(DVDFieldId id)
{
    const std::int32_t count = GetCount();
    if (count == 0) return 1;
    // The length was just given or the array was the stop, so element 0 must be entered with
    // First; calling Next on it would skip its first field.
    if (m_current == -1) {
        m_current = 0;
        CDvdBase& first = Element(0);
        const int r = first.First(id);
        if (r == 0) return 0;
        // A table without any field (the text data manager) is passed over
        // like an empty array; an element that hides its first field behind
        // an unsized array is a caller's mistake.
        if (first.IsLeaf() || first.GetChildCount() != 0) throw CMuxerException(Err::Undefined);
    }
    if (m_current >= count) return 1;
    int r = Element(m_current).Next(id);
    while (r == 1) {
        ++m_current;
        if (m_current >= count) return 1;
        r = Element(m_current).First(id);
    }
    return 0;
}

void CDvdArrayCollectionBase::SetArraySize(std::int32_t length)
{
    // Before element 0 the array itself is the stop; inside an element the
    // call is for an array of that element.
    if (!m_children.empty() && m_current != -1) {
        Element(m_current).SetArraySize(length);
        return;
    }
    SetArrayLength(length, true);
    // Makes the following Next enter element 0 instead of leaving it.
    m_current = -1;
}

bool CDvdArrayCollectionBase::IsComplete()
{
    // An empty array has no child that could fail the base check, so a missing length has to be
    // caught here.
    if (m_required) return false;
    return CDvdCollection::IsComplete();
}

void CDvdArrayCollectionBase::SetArrayLength(std::int32_t length, bool explicitCall)
{
    const std::int32_t count = GetCount();
    // A repeated call is accepted only with the same length, as happens when a restarted target is
    // filled again; the existing elements and their values then stay.
    if (count > 0 && length != count) throw CMuxerException(Err::RepeatedArray);
    if (length < 1 || length > m_bound) throw CMuxerException(Err::OutOfRange);
    if (count == 0) {
        try {
            CreateElements(length);
        } catch (const std::bad_alloc&) {
            // Drops the elements made so far, so that the array counts as unsized and not as one
            // with a shorter length.
            m_children.clear();
            m_children.shrink_to_fit();
            throw CMuxerException(Err::NoMemory);
        }
    }
    m_required = false;
    if (explicitCall) m_explicit = true;
    // Reading element 0 relies on the length being at least 1, which the range check has ensured.
    if (explicitCall)
        Trace(u"Explicit Set Array Length  %d For DVD Field %s", length, m_children[0]->GetName());
    else
        Trace(u"Implicit Set Array Length %d For DVD Field %s", length, m_children[0]->GetName());
}

// ---------------------------------------------------------------------------
// Cursor

void CFieldCursor::Step()
{
    if (m_restart) {
        if (First(ORBIS_UNKNOWN) == 1) throw CMuxerException(Err::CannotSetFirst);
        m_restart = false;
    } else if (Next(ORBIS_UNKNOWN) == 1) {
        throw CMuxerException(Err::NextBeyondEnd);
    }
}

void CFieldCursor::SetHex(std::u16string_view hex)
{
    Step();
    // The qualified call passes the digits to the current child; an unqualified one would come
    // back here and step again. The step is not undone if the child refuses the digits.
    CDvdCollection::SetHex(hex);
}

void CFieldCursor::SetUnresolvedHex(std::u16string_view hex)
{
    Step();
    CDvdCollection::SetUnresolvedHex(hex);
}

void CFieldCursor::SetHint(std::int32_t hint)
{
    Step();
    CDvdCollection::SetHint(hint);
}

// Turns the text into the hex digits of its UTF-8 bytes, so text follows the same path as SetHex:
// é becomes C3A9. An empty text still uses up one field.
void CFieldCursor::SetText(std::u16string_view text)
{
    const std::string bytes = Discaro::Text::Utf16ToUtf8(text, U'?');
    std::u16string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        hex += HexDigitChar(b >> 4);
        hex += HexDigitChar(b & 0x0F);
    }
    SetHex(hex);
}

// The array reference fixes the length at compile time, so the field always receives 16 digits.
void CFieldCursor::SetCommandBytes(const std::uint8_t (&bytes)[8])
{
    std::u16string hex;
    for (std::uint8_t b : bytes) {
        hex += HexDigitChar(b >> 4);
        hex += HexDigitChar(b & 0x0F);
    }
    SetHex(hex);
}

void CFieldCursor::SetArraySize(DVDFieldId id, std::int32_t length)
{
    // Searches by id instead of taking the next stop. Arrays of another id that are still empty
    // are passed over, but an ordinary field in between throws CFieldSearchFailure from its First.
    if (Next(id) == 1) throw CMuxerException(Err::NamedFieldNotFound);
    CDvdCollection::SetArraySize(length);
}

// ---------------------------------------------------------------------------
// Images

CHeapBlock::CHeapBlock(std::size_t size) : m_size(size)
{
    if (size == 0) return;
    // The trailing parentheses zero the block, which the skipped padding in CDvdCollection::Write
    // depends on. The nothrow form turns a failed allocation into the muxer's own NoMemory error.
    m_data = new (std::nothrow) std::uint8_t[size]();
    if (m_data == nullptr) {
        m_size = 0;
        throw CMuxerException(Err::NoMemory);
    }
}

CHeapBlock::~CHeapBlock()
{
    delete[] m_data;
}

std::uint8_t* CHeapBlock::GetData() const
{
    if (m_data == nullptr) throw CMuxerException(Err::Undefined);
    return m_data;
}

// Addresses are not computed here, so Resolve has to run beforehand if the image is to contain
// them.
std::vector<std::uint8_t> WriteImage(CDvdBase& node)
{
    const std::uint32_t size = node.GetSize();
    CHeapBlock block(size);
    // An empty block has no data and GetData would throw, so an empty node returns early.
    if (size == 0) return {};
    std::uint8_t* start = block.GetData();
    std::uint8_t* cursor = start;
    node.Write(cursor);
    // GetSize and Write of every node must agree to the byte; a node changed in only one of them
    // ends here with WriteSize and no image is returned.
    if (cursor != start + size) throw CMuxerException(Err::WriteSize);
    return std::vector<std::uint8_t>(start, start + size);
}

} // namespace Orbisant
