#pragma once
// The fields of a DV frame's system data that both DV capture filters read:
// recording date and time, time code, and the comparisons built on them.
// Digits are BCD, a tens digit in the bits above the units; flag bits above
// the tens digit are ignored.
#include "DvDif/DvCodecTypes.h"

#include <cstdint>
#include <ctime>

namespace Discaro::Capture {

using DvCodec::DvSystemData;

inline bool HasRecDate(const DvSystemData& d)
{
    return d.recDate != DvCodec::DV_NO_PACK;
}
inline bool HasRecTime(const DvSystemData& d)
{
    return d.recTime != DvCodec::DV_NO_PACK;
}

// Two-digit years below 95 are of the 2000s: 94 counts as 194 (years since 1900).
int RecYearSince1900(const DvSystemData& d);

// 1 when the second record's recording date and time are earlier than the
// first's, -1 when later, 0 when equal (both records must carry both).
int CompareRecDateTime(const DvSystemData& previous, const DvSystemData& next);

// Seconds from the first record's recording date and time to the second's
// (negative when the second is earlier); false unless both carry both.
bool RecSecondsApart(const DvSystemData& previous, const DvSystemData& next, long long* seconds);

// Frames from time code b (older) to a (newer) at rate frames per second;
// 0 when either is absent. The drop-frame rule of 525/60: two fewer when a
// is ;02 of second 00 of a minute not divisible by ten, after ;29.
int TimecodeFrames(std::uint32_t a, std::uint32_t b, int rate);

// The recording date and time as a struct tm in CoTaskMem (the file-done
// payload's date): years since 1900, month from 0, day of week from the
// pack (normalised by mktime when the pack has none), day of year 0, the
// daylight flag from the pack. Null when either pack is missing or no
// memory.
struct tm* NewRecDateTm(const DvSystemData& d);

} // namespace Discaro::Capture
