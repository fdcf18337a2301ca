#pragma once
// Ordering picture files by the day they were taken: the Exif date of a
// JPEG, else the file's creation time. Nothing is cached; every comparison
// reads both files' Exif headers again.
namespace Varnis {
class LFile;
} // namespace Varnis

// The predicate of LFileList::Sort: older pictures first; a null entry
// before every file.
bool CompareFilesByExifDate(const Varnis::LFile*& first, const Varnis::LFile*& second);
// Seconds since 1970 of the local time the picture was taken; the creation
// time when there is no usable Exif date; 0 when neither can be read.
long GetPictureDateTime(const Varnis::LFile* file);
// "YYYY:MM:DD HH:MM:SS" as local time. Refuses texts whose separators are
// not all within the first 22 characters, unset dates (1970-01-01 and
// before) and years from 2038 on; out-of-range fields are left to mktime.
bool ParseExifDateTime(const char* text, long* time);
