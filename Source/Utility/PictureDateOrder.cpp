/*
 * Comparing two files works out a time for each: the Exif text goes through the parser, and only
 * its refusal, or an invalid reader, brings in the file's own time.
 */
#include "PictureDateOrder.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ImageToolkit/TExifReader.h"
#include "Utility/LFile.h"

bool ParseExifDateTime(const char* text, long* time)
{
    if (!text || !time) return false;
    const int year = std::atoi(text);
    if (year == 0) return false;
    constexpr std::ptrdiff_t kScanLimit = 22;
    const char separators[5] = {':', ':', ' ', ':', ':'};
    int fields[5] = {};
    const char* at = text;
    // Each search starts just past the previous separator: "2009:07:15 10:30:00" has them at
    // offsets 4, 7, 10, 13 and 16, which gives 7, 15, 10, 30 and 0.
    for (int i = 0; i < 5; ++i) {
        const char* found = std::strchr(at, separators[i]);
        if (!found || found - text >= kScanLimit) return false;
        fields[i] = std::atoi(found + 1);
        at = found + 1;
    }
    const int month = fields[0], day = fields[1];
    if ((year <= 1970 && month <= 1 && day <= 1) || year >= 2038) return false;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = fields[2];
    local.tm_min = fields[3];
    local.tm_sec = fields[4];
    // Leaves mktime to work out daylight saving for that date; 0 would shift summer times where it
    // applies.
    local.tm_isdst = -1;
    *time = static_cast<long>(std::mktime(&local));
    return true;
}

long GetPictureDateTime(const Varnis::LFile* file)
{
    if (!file) return 0;
    TExifReader exif(file->GetPathName().GetMBCSString());
    long time = 0;
    if (exif.IsValid() && ParseExifDateTime(exif.GetDateTime().GetBuffer(), &time)) return time;
    return static_cast<long>(file->GetCreationTime());
}

bool CompareFilesByExifDate(const Varnis::LFile*& first, const Varnis::LFile*& second)
{
    // Two nulls compare as equal, as a strict ordering needs.
    if (!first || !second) return !first && second;
    return GetPictureDateTime(first) < GetPictureDateTime(second);
}
