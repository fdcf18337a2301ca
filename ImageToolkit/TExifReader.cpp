/*
 * Pulls a few camera facts out of a JPEG's leading Exif segment and keeps them as text. Both
 * constructors feed parse, which checks the markers, picks the byte order, then looks tags up in
 * the first directory and in the Exif directory that one points to. Directory data is read through
 * Tiff, which checks bounds, so a failed lookup leaves its field at the default. FormatDateTime
 * stands apart: it turns raw date text into a form for display.
 */
#include "TExifReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <string>

#include "TPictureSource.h"

namespace {

// Start-of-image marker 2, segment marker 2, segment length 2 and "Exif" with two zero bytes 6:
// together 12 bytes before the byte-order mark.
constexpr std::size_t kTiffStart = 12;

enum Tag : unsigned {
    kImageDescription = 270,
    kMake = 271,
    kModel = 272,
    kOrientation = 274,
    kDateTime = 306,
    kExposureTime = 33434,
    kFNumber = 33437,
    kExifIfd = 34665,
    kIsoSpeed = 34855,
    kDateTimeOriginal = 36867,
    kDateTimeDigitized = 36868,
    kShutterSpeedValue = 37377,
    kApertureValue = 37378,
};

// Value is either the data itself or an offset from the byte-order mark, depending on tag and
// count, so the helper that reads it must know which. Field points into the caller's data and is
// good only during parse.
struct Entry {
    std::uint32_t count = 0;
    std::uint32_t value = 0; // as swapped into host order
    const unsigned char* field = nullptr; // the four raw bytes of the value field
};

// The TIFF structure inside the Exif segment: offsets count from its "II"
// or "MM", and nothing is read past the end of the data.
class Tiff {
public:
    Tiff(const unsigned char* base, std::size_t size, bool motorola) : m_base(base), m_size(size), m_motorola(motorola)
    { }

    bool U16(std::size_t at, unsigned& v) const
    {
        // Testing at first keeps the subtraction from wrapping. With 10 bytes, at = 9 leaves one
        // byte and fails, and at = 11 fails before the subtraction.
        if (at > m_size || m_size - at < 2) return false;
        const unsigned char* p = m_base + at;
        v = m_motorola ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
        return true;
    }
    bool U32(std::size_t at, std::uint32_t& v) const
    {
        if (at > m_size || m_size - at < 4) return false;
        const unsigned char* p = m_base + at;
        // The top byte is widened first because a value of 0x80 or more shifted by 24 would
        // overflow int.
        v = m_motorola ? (std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3])
                       : (std::uint32_t(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0]);
        return true;
    }
    const unsigned char* Bytes(std::size_t at, std::size_t n) const
    {
        if (at > m_size || m_size - at < n) return nullptr;
        return m_base + at;
    }
    // The first entry of the IFD at offset ifd with that tag.
    bool Find(std::uint32_t ifd, unsigned tag, Entry& entry) const
    {
        unsigned count;
        if (!U16(ifd, count)) return false;
        for (unsigned i = 0; i < count; ++i) {
            // A directory is a 2-byte count followed by 12-byte entries: tag, type, count, value.
            // For a directory at 8, entry 1 starts at 8 + 2 + 12 = 22. An entry past the end of
            // the data ends the search.
            const std::size_t at = ifd + 2 + 12 * std::size_t(i);
            unsigned t;
            if (!U16(at, t)) return false;
            if (t != tag) continue;
            if (!U32(at + 4, entry.count) || !U32(at + 8, entry.value)) return false;
            entry.field = m_base + at + 8;
            return true;
        }
        return false;
    }
    bool Motorola() const { return m_motorola; }

private:
    const unsigned char* m_base;
    std::size_t m_size;
    bool m_motorola;
};

// Up to four bytes sit in the entry itself; longer text lies at the offset in value. The text ends
// at the first zero byte or at count, so it needs no terminator. Out-of-range text leaves out
// unchanged.
bool text(const Tiff& tiff, const Entry& e, TString& out)
{
    const unsigned char* bytes = e.count <= 4 ? e.field : tiff.Bytes(e.value, e.count);
    if (!bytes) return false;
    std::size_t n = 0;
    while (n < e.count && bytes[n]) ++n;
    std::string value(reinterpret_cast<const char*>(bytes), n);
    out = value.c_str();
    return true;
}

// A 16-bit value held in the entry: in Motorola order it is the first two
// bytes of the field, the high half once the field is swapped.
unsigned short16(const Tiff& tiff, const Entry& e)
{
    // Orientation 6 is stored as 00 06 00 00 in Motorola order and reads as 0x00060000, hence the
    // shift; in Intel order 06 00 00 00 already reads as 6.
    return tiff.Motorola() ? (e.value >> 16) & 0xFFFF : e.value & 0xFFFF;
}

// A rational never fits the entry, so value is the offset of two 32-bit numbers, numerator first.
// Callers must check den before dividing.
bool rational(const Tiff& tiff, const Entry& e, std::int32_t& num, std::int32_t& den)
{
    std::uint32_t n, d;
    if (!tiff.U32(e.value, n) || !tiff.U32(std::size_t(e.value) + 4, d)) return false;
    num = static_cast<std::int32_t>(n);
    den = static_cast<std::int32_t>(d);
    return true;
}

std::string format(const char* pattern, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, v);
    return buffer;
}

// The table starts at apex -3, so the index is apex + 3: 0 gives "1.0" and 7 gives "1/125". Values
// outside -3 to 12 give an empty string.
const char* apexShutter(long apex)
{
    static const char* const texts[] = {"8.0",  "4.0",  "2.0",   "1.0",   "1/2",   "1/4",    "1/8",    "1/15",
                                        "1/30", "1/60", "1/125", "1/250", "1/500", "1/1000", "1/2000", "1/4000"};
    return apex >= -3 && apex <= 12 ? texts[apex + 3] : "";
}

const char* apexAperture(long apex)
{
    static const char* const texts[] = {"F1.0", "F1.4", "F2.0", "F2.8", "F4.0", "F5.6", "F8.0", "F11", "F16", "F22"};
    return apex >= 0 && apex <= 9 ? texts[apex] : "";
}

} // namespace

TExifReader::TExifReader(const char* path)
{
    TMappedFile file(path);
    if (file.IsOpen()) parse(file.GetData(), file.GetSize());
}

TExifReader::TExifReader(const void* data, std::size_t length)
{
    if (data) parse(static_cast<const unsigned char*>(data), length);
}

TExifReader::~TExifReader() = default;

void TExifReader::parse(const unsigned char* data, std::size_t length)
{
    if (!data || length < kTiffStart + 8) return;
    if (data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF || data[3] != 0xE1 ||
        std::memcmp(data + 6, "Exif\0\0", 6) != 0)
        return;
    const unsigned char* order = data + kTiffStart;
    if (order[0] == 'I' && order[1] == 'I')
        m_motorola = false;
    else if (order[0] == 'M' && order[1] == 'M')
        m_motorola = true;
    else
        return;
    const Tiff tiff(order, length - kTiffStart, m_motorola);
    std::uint32_t ifd0;
    if (!tiff.U32(4, ifd0)) return;
    // Set before any tag is looked up: valid means a usable Exif header, not that a field was
    // filled.
    m_valid = true;

    Entry e;
    if (tiff.Find(ifd0, kMake, e)) text(tiff, e, m_maker);
    if (tiff.Find(ifd0, kModel, e)) text(tiff, e, m_model);
    if (tiff.Find(ifd0, kImageDescription, e)) text(tiff, e, m_description);
    if (tiff.Find(ifd0, kOrientation, e)) m_orientation = static_cast<int>(short16(tiff, e));

    // Kept apart from e, which each lookup overwrites, because findExif needs this offset until
    // the end of parse.
    Entry exifPointer;
    const bool hasExif = tiff.Find(ifd0, kExifIfd, exifPointer);
    auto findExif = [&](unsigned tag, Entry& out) { return hasExif && tiff.Find(exifPointer.value, tag, out); };

    if (findExif(kIsoSpeed, e)) m_iso = std::to_string(short16(tiff, e)).c_str();

    // The first date tag present wins, in the order original, first directory, digitized; the
    // later ones are then not consulted.
    if (findExif(kDateTimeOriginal, e))
        text(tiff, e, m_dateTime);
    else if (tiff.Find(ifd0, kDateTime, e))
        text(tiff, e, m_dateTime);
    else if (findExif(kDateTimeDigitized, e))
        text(tiff, e, m_dateTime);

    std::int32_t num, den;
    if (findExif(kExposureTime, e)) {
        if (rational(tiff, e, num, den)) {
            // Below one second the fraction is kept as stored, so 1 and 125 give "1/125";
            // otherwise 5 and 2 give "2.5". A zero denominator with a numerator of zero or more
            // leaves the field unset.
            if (num < den)
                m_shutterSpeed = (std::to_string(num) + "/" + std::to_string(den)).c_str();
            else if (den != 0)
                m_shutterSpeed = format("%2.1f", double(num) / den).c_str();
        }
    } else if (findExif(kShutterSpeedValue, e)) {
        // The cast cuts toward zero to get a table index: 13/2 is 6.5, becomes 6 and yields
        // "1/60".
        if (rational(tiff, e, num, den) && den != 0) m_shutterSpeed = apexShutter(static_cast<long>(double(num) / den));
    }

    if (findExif(kFNumber, e)) {
        if (rational(tiff, e, num, den) && den != 0) m_fNumber = format("F%2.1f", double(num) / den).c_str();
    } else if (findExif(kApertureValue, e)) {
        if (rational(tiff, e, num, den) && den != 0) m_fNumber = apexAperture(static_cast<long>(double(num) / den));
    }
}

TString TExifReader::FormatDateTime(const char* text)
{
    if (!text) return TString();
    const int year = std::atoi(text);
    if (year == 0) return TString();
    int fields[5] = {};
    const char separators[5] = {':', ':', ' ', ':', ':'};
    const char* p = text;
    // Each separator is sought after the previous one, and the number behind it is read.
    // "2004:05:17 14:30:00" gives 5, 17, 14, 30, 0. A missing separator, or one more than 20
    // characters in, gives an empty result.
    for (int i = 0; i < 5; ++i) {
        const char* found = std::strchr(p, separators[i]);
        if (!found || found - text > 20) return TString();
        fields[i] = std::atoi(found + 1);
        p = found + 1;
    }
    const int month = fields[0], day = fields[1];
    if ((year <= 1970 && month <= 1 && day <= 1) || year >= 2038) return TString();
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = fields[2];
    local.tm_min = fields[3];
    local.tm_sec = fields[4];
    // Minus one lets mktime work out whether summer time applied on that date.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    std::tm normal{};
    if (seconds == static_cast<std::time_t>(-1)) return TString();
    if (!localtime_r(&seconds, &normal)) return TString();
    // The user's LC_TIME, whatever the program's own locale is.
    locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    // A user setting that names an unavailable locale falls back to "C", so the date is still
    // formatted.
    if (!user) user = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    char date[128] = {}, time[64] = {};
    strftime_l(date, sizeof date, "%x", &normal, user);
    strftime_l(time, sizeof time, "%H:%M", &normal, user);
    freelocale(user);
    std::string result = std::string(date) + " " + time;
    return TString(result.c_str());
}
