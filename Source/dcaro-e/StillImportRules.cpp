/*
 * Works out tile positions and scroll heights, picture dates, folder contents, memory-card folders
 * and button states from its arguments, the files and the mounted drives, and keeps no state
 * between calls. Tile places and scroll heights are built from the same steps and column counts,
 * so a change to a step moves both together. Picture dates come from the Exif text through one of
 * two readers, with the file's creation time when the reader refuses. The folder queries all start
 * from ListStills, so they agree on what counts as a still.
 */
#include "StillImportRules.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "VarnisShell/AppHelpers.h"
#include "Base/Utf8.h"
#include "ImageToolkit/TExifReader.h"
#include "ImageToolkit/TImage.h"
#include "Shell/MountTable.h"
#include "StillEditRules.h"

namespace Varnis::StillImport {

namespace {

constexpr int kFolderTileWidth = 176;
constexpr int kFolderTileHeight = 188;
constexpr int kFolderColumnStep = 206;
constexpr int kNormalRowStep = 207;
constexpr int kCompactRowStep = 170;
constexpr int kChooserColumnStep = 99;
constexpr int kChooserRowStep = 107;
constexpr int kChooserLeft = 19;
constexpr int kChooserTop = 34;

// Rounds up, so a part-filled last row counts: 7 tiles in 3 columns give 2 + 1 = 3 rows. A column
// count of zero or less gives 0 instead of a division by zero.
int Rows(int tiles, int columns)
{
    return columns > 0 ? tiles / columns + (tiles % columns != 0 ? 1 : 0) : 0;
}

// The local time of the fields (daylight saving decided by the system);
// false when mktime refuses it or it leaves 32 bits.
bool LocalTime(int year, int month, int day, int hour, int minute, int second, std::time_t& seconds)
{
    // The caller's value is written only on success, so a refused date leaves it as it was.
    const std::int32_t t = StillEdit::LocalTimeToSeconds(year, month, day, hour, minute, second);
    if (t == -1) return false;
    seconds = t;
    return true;
}

// An unreadable file or a missing date gives an empty text, which both readers refuse. The null
// test is needed because a std::string must not be built from a null pointer.
std::string ExifDateText(const LFile& file)
{
    TExifReader exif(file.GetPathName().GetMBCSString());
    if (!exif.IsValid()) return {};
    const TString text = exif.GetDateTime();
    return text.GetBuffer() ? std::string(text.GetBuffer()) : std::string();
}

std::time_t CreationTime(const LFile& file)
{
    return static_cast<std::time_t>(file.GetCreationTime());
}

} // namespace

int FolderColumns(bool compact)
{
    return compact ? 2 : 3;
}

RECT FolderTileRect(int index, bool compact)
{
    // Tiles fill a row from left to right before the next one starts. Index 4 in the normal layout
    // is column 1, row 1: left 16 + 206 = 222, top 20 + 207 = 227, so the tile is {222, 227, 398,
    // 415}.
    const int columns = FolderColumns(compact);
    const int c = index % columns, r = index / columns;
    const int left = (compact ? 32 : 16) + kFolderColumnStep * c;
    const int top = compact ? kCompactRowStep * r : 20 + kNormalRowStep * r;
    return RECT{left, top, left + kFolderTileWidth, top + (compact ? 168 : kFolderTileHeight)};
}

int FolderScrollHeight(int tiles, bool compact)
{
    // The 20 added in the normal layout is the same top margin FolderTileRect uses; the compact
    // layout has none. Seven tiles need 3 * 207 + 20 = 641 normally and 4 * 170 = 680 in compact.
    const int rows = Rows(tiles, FolderColumns(compact));
    return compact ? rows * kCompactRowStep : rows * kNormalRowStep + 20;
}

int FolderScrollStep(bool compact)
{
    return compact ? kCompactRowStep : kNormalRowStep;
}

RECT ThumbnailCell(int i, bool compact)
{
    // The index runs down a column before it moves right. Cell 2 in the normal layout has x = 1
    // and y = 0, which gives {91, 43, 155, 92}.
    const int x = i / 2, y = i % 2;
    const int top = (compact ? 35 : 43) + 59 * y;
    return RECT{17 + 74 * x, top, 81 + 74 * x, top + 49};
}

bool ReadFixedExifDate(const std::string& text, std::time_t& seconds)
{
    // Nineteen characters is the full "YYYY:MM:DD HH:MM:SS". The last read below covers positions
    // 17 and 18, so this test keeps every access inside the text.
    if (text.size() < 19) return false;
    // Reads n characters from a fixed position as a decimal number; the separators between the
    // fields are stepped over and not looked at. In "2009:07:04 10:20:30", digits(5, 2) gives 7.
    const auto digits = [&text](std::size_t at, std::size_t n) {
        int value = 0;
        for (std::size_t i = 0; i < n; ++i) value = value * 10 + (text[at + i] - '0');
        return value;
    };
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    if (!(year < 2038 && (year > 1970 || month > 1 || day > 1))) return false;
    return LocalTime(year, month, day, digits(11, 2), digits(14, 2), digits(17, 2), seconds);
}

bool ReadSearchedExifDate(const std::string& text, std::time_t& seconds)
{
    constexpr std::size_t kScanLimit = 20;
    const int year = std::atoi(text.c_str());
    // atoi gives 0 for a text that does not begin with a number, so an empty text ends here too.
    if (year == 0) return false;
    const char separators[5] = {':', ':', ' ', ':', ':'};
    int fields[5] = {};
    std::size_t from = 0;
    // Each search starts just behind the separator found before, so fields may have any width.
    // "2009:7:4 9:05:03" yields 7, 4, 9, 5 and 3.
    for (int i = 0; i < 5; ++i) {
        const std::size_t found = text.find(separators[i], from);
        // In a date of full width the fifth separator stands at position 16, well inside the
        // limit. A separator that is missing or too far along refuses the whole date.
        if (found == std::string::npos || found >= kScanLimit) return false;
        fields[i] = std::atoi(text.c_str() + found + 1);
        from = found + 1;
    }
    const int month = fields[0], day = fields[1];
    if ((year <= 1970 && month <= 1 && day <= 1) || year > 2037) return false;
    return LocalTime(year, month, day, fields[2], fields[3], fields[4], seconds);
}

std::time_t FolderPictureDate(const LFile& file)
{
    std::time_t seconds = 0;
    return ReadFixedExifDate(ExifDateText(file), seconds) ? seconds : CreationTime(file);
}

std::time_t ChooserPictureDate(const LFile& file)
{
    std::time_t seconds = 0;
    return ReadSearchedExifDate(ExifDateText(file), seconds) ? seconds : CreationTime(file);
}

LFileList ListStills(const LFolder& folder)
{
    LFileList list;
    folder.GetFileExtensionList(GetStillExtensionList(), list);
    return list;
}

LFileList PicturesNotTaken(const LFolder& folder)
{
    const LFileList stills = ListStills(folder);
    LFileList all, passed;
    folder.GetFileList(all);
    for (std::uint32_t i = 0; i < all.GetCount(); ++i) {
        const LFile& file = all.GetFile(i);
        const char16_t* path = file.GetPathName().GetString();
        // Files with no path, or with an extension that names no picture format, are of no
        // interest here and are dropped before the comparison with the stills.
        if (!path || TImage::GetFormatFromExtension(Discaro::Text::Utf16ToUtf8(path, U'?').c_str()) == 0) continue;
        bool still = false;
        for (std::uint32_t j = 0; j < stills.GetCount() && !still; ++j) still = stills.GetFile(j) == file;
        if (!still) passed.AddFile(file);
    }
    return passed;
}

bool HoldsStills(const LFolder& folder)
{
    return ListStills(folder).GetCount() != 0;
}

std::vector<LFile> StillsByDate(const LFolder& folder)
{
    const LFileList list = ListStills(folder);
    // Each date is read once and kept beside its file, so the sort compares plain numbers and does
    // not open files again.
    std::vector<std::pair<std::time_t, LFile>> dated;
    dated.reserve(list.GetCount());
    for (std::uint32_t i = 0; i < list.GetCount(); ++i)
        dated.emplace_back(FolderPictureDate(list.GetFile(i)), list.GetFile(i));
    std::stable_sort(dated.begin(), dated.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LFile> files;
    files.reserve(dated.size());
    for (auto& [date, file] : dated) files.push_back(file);
    return files;
}

std::vector<std::u16string> MemoryCardFolders()
{
    std::vector<std::string> roots;
    for (const Discaro::Shell::Mount& mount : Discaro::Shell::CurrentMounts())
        if (Discaro::Shell::KindOfDrive(mount.mountPoint) == Discaro::Shell::DriveKind::Removable &&
            std::find(roots.begin(), roots.end(), mount.mountPoint) == roots.end())
            roots.push_back(mount.mountPoint);
    // Sorting through reverse iterators puts the greatest path first, so "/media/b" comes before
    // "/media/a".
    std::sort(roots.rbegin(), roots.rend());
    std::vector<std::u16string> folders;
    for (std::string root : roots) {
        if (root.empty() || root.back() != '/') root += '/';
        // Cards are written by cameras of every system: the name's case is
        // not to be relied on.
        DIR* dir = ::opendir(root.c_str());
        // A root that cannot be opened is passed over and the scan goes on with the next.
        if (!dir) continue;
        // An entry spelled exactly "DCIM" replaces any other spelling found before it; otherwise
        // the first match in directory order stays. The name is copied, as a directory entry does
        // not outlive closedir.
        std::string found;
        while (const dirent* entry = ::readdir(dir))
            if (::strcasecmp(entry->d_name, "DCIM") == 0 && (found.empty() || std::strcmp(entry->d_name, "DCIM") == 0))
                found = entry->d_name;
        ::closedir(dir);
        if (!found.empty()) folders.push_back(Discaro::Text::Utf8ToUtf16(root + found));
    }
    return folders;
}

// A client width of 640 with a scroll bar of 17 leaves 640 - 17 - 19 = 604, which holds 6 columns
// of 99.
int ChooserColumns(int clientWidth, int scrollBarWidth)
{
    // A list narrower than one tile still shows one column.
    return std::max(1, (clientWidth - scrollBarWidth - kChooserLeft) / kChooserColumnStep);
}

RECT ChooserTileRect(int index, int columns, int scrollY)
{
    // The column count must not be zero; ChooserColumns gives at least 1. With 6 columns and a
    // scroll of 50, tile 7 is in column 1, row 1, at left 118 and top 107 + 34 - 50 = 91.
    const int left = (index % columns) * kChooserColumnStep + kChooserLeft;
    const int top = (index / columns) * kChooserRowStep + kChooserTop - scrollY;
    return RECT{left, top, left + 75, top + 72};
}

int ChooserScrollHeight(int tiles, int columns)
{
    return Rows(tiles, columns) * kChooserRowStep + kChooserTop;
}

ChooserButtons ChooserButtonsFor(int selected, int total)
{
    // The order of the answers is select all, deselect all, import. No selection is tested first,
    // so 0 of 0 gives the same answer as 0 of 12.
    if (selected == 0) return {true, false, false};
    if (selected == total) return {false, true, true};
    return {true, true, true};
}

} // namespace Varnis::StillImport
