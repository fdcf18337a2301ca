/*
 * Decodes the BCD packs of a DV frame into numbers and builds comparisons and a calendar date on
 * them. ReadStamp is the common step for recording dates and does not notice a missing pack:
 * RecSecondsApart and NewRecDateTm check for that first, while CompareRecDateTime leaves it to its
 * caller. TimecodeFrames decodes its two time codes directly. Nothing is kept between calls.
 */
#include "DvPackFields.h"

#include "Com/Com.h"

#include <cstring>

namespace Discaro::Capture {

using DvCodec::PackByte;

namespace {

int Bcd(std::uint8_t byte, std::uint8_t tensMask)
{
    // The mask drops flag bits above the tens digit: 0xD2 with mask 0x30 gives 1 * 10 + 2 = 12.
    return ((byte & tensMask) >> 4) * 10 + (byte & 0x0F);
}

struct Stamp {
    int year, month, day, hour, minute, second, frame;
};

Stamp ReadStamp(const DvSystemData& d)
{
    Stamp s{};
    s.year = RecYearSince1900(d);
    s.month = Bcd(PackByte(d.recDate, 3), 0x10);
    s.day = Bcd(PackByte(d.recDate, 2), 0x30);
    s.hour = Bcd(PackByte(d.recTime, 4), 0x30);
    s.minute = Bcd(PackByte(d.recTime, 3), 0x70);
    s.second = Bcd(PackByte(d.recTime, 2), 0x70);
    s.frame = Bcd(PackByte(d.recTime, 1), 0x30);
    return s;
}

} // namespace

int RecYearSince1900(const DvSystemData& d)
{
    const int year = Bcd(PackByte(d.recDate, 4), 0xF0);
    return year < 95 ? year + 100 : year;
}

int CompareRecDateTime(const DvSystemData& previous, const DvSystemData& next)
{
    const Stamp p = ReadStamp(previous), n = ReadStamp(next);
    const int pf[] = {p.year, p.month, p.day, p.hour, p.minute, p.second, p.frame};
    const int nf[] = {n.year, n.month, n.day, n.hour, n.minute, n.second, n.frame};
    // Runs from year down to frame, so the first difference decides.
    for (int i = 0; i < 7; ++i)
        if (pf[i] != nf[i]) return nf[i] < pf[i] ? 1 : -1;
    return 0;
}

bool RecSecondsApart(const DvSystemData& previous, const DvSystemData& next, long long* seconds)
{
    if (!HasRecDate(previous) || !HasRecTime(previous) || !HasRecDate(next) || !HasRecTime(next)) return false;
    // timegm reads the fields as UTC, so no daylight-saving change distorts the difference; frames
    // are ignored.
    const auto since = [](const Stamp& s) {
        struct tm t {};
        t.tm_year = s.year;
        t.tm_mon = s.month - 1;
        t.tm_mday = s.day;
        t.tm_hour = s.hour;
        t.tm_min = s.minute;
        t.tm_sec = s.second;
        return static_cast<long long>(timegm(&t));
    };
    *seconds = since(ReadStamp(next)) - since(ReadStamp(previous));
    return true;
}

int TimecodeFrames(std::uint32_t a, std::uint32_t b, int rate)
{
    if (a == DvCodec::DV_NO_PACK || b == DvCodec::DV_NO_PACK) return 0;
    const int af = Bcd(PackByte(a, 1), 0x30), bf = Bcd(PackByte(b, 1), 0x30);
    const int as = Bcd(PackByte(a, 2), 0x70), bs = Bcd(PackByte(b, 2), 0x70);
    const int am = Bcd(PackByte(a, 3), 0x70), bm = Bcd(PackByte(b, 3), 0x70);
    const int ah = Bcd(PackByte(a, 4), 0x30), bh = Bcd(PackByte(b, 4), 0x30);
    int frames = (((ah - bh) * 60 + (am - bm)) * 60 + (as - bs)) * rate + (af - bf);
    // Minute 00 is not spared: the capture hosts count it so.
    const bool tenthMinute = am != 0 && am % 10 == 0;
    // At rate 30, 00:01:00;02 after 00:00:59;29 gives 30 + (2 - 29) = 3, less the two skipped
    // numbers: 1 frame.
    if (af == 2 && bf == 29 && as == 0 && !tenthMinute) frames -= 2;
    return frames;
}

struct tm* NewRecDateTm(const DvSystemData& d)
{
    if (!HasRecDate(d) || !HasRecTime(d)) return nullptr;
    auto* t = static_cast<struct tm*>(CoTaskMemAlloc(sizeof(struct tm)));
    if (!t) return nullptr;
    std::memset(t, 0, sizeof *t);
    const Stamp s = ReadStamp(d);
    t->tm_year = s.year;
    t->tm_mon = s.month - 1;
    t->tm_mday = s.day;
    t->tm_wday = PackByte(d.recDate, 3) >> 5;
    t->tm_hour = s.hour;
    t->tm_min = s.minute;
    t->tm_sec = s.second;
    t->tm_yday = 0;
    t->tm_isdst = PackByte(d.recDate, 1) >> 7;
    // The three weekday bits can hold 7, which is no weekday; mktime then works it out from the
    // date, so the other fields must be set before.
    if (t->tm_wday > 6) std::mktime(t);
    return t;
}

} // namespace Discaro::Capture
