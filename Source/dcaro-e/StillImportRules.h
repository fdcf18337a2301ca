#pragma once
// The still import screen's rules that need no window: where folder tiles
// and chooser tiles go, how far their lists scroll, the two readings of a
// picture's Exif date, the chooser's button states, and which folders the
// memory-card scan lists.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "Base/WinTypes.h"
#include "Utility/LFile.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"

namespace Varnis::StillImport {

// The folder list: tile `index` in list coordinates before scrolling.
int FolderColumns(bool compact);
RECT FolderTileRect(int index, bool compact);
// Height of the scrolled area for `tiles` tiles, and the page/line step.
int FolderScrollHeight(int tiles, bool compact);
int FolderScrollStep(bool compact);
// Thumbnail cell `i` (0..3) of a folder tile: the first two form the left
// column, top then bottom.
RECT ThumbnailCell(int i, bool compact);

// An Exif date "YYYY:MM:DD HH:MM:SS" read at its fixed positions; false for
// a short text, an unset date (1970-01-01 and before) or a year from 2038
// on, or when mktime refuses it.
bool ReadFixedExifDate(const std::string& text, std::time_t& seconds);
// The same read by searching each separator within the first 20
// characters (the chooser's reading); false as above.
bool ReadSearchedExifDate(const std::string& text, std::time_t& seconds);
// A file's picture date by the reading given, else its creation time.
std::time_t FolderPictureDate(const LFile& file);
std::time_t ChooserPictureDate(const LFile& file);

// The still files of one folder (no recursion), as the listing gives them.
LFileList ListStills(const LFolder& folder);
// The folder's files (no recursion) that name a picture format of the
// toolkit but are not stills (a PNG photo): a folder's import passes them
// over, and the user is told which they are.
LFileList PicturesNotTaken(const LFolder& folder);
// Whether the folder holds at least one still of its own.
bool HoldsStills(const LFolder& folder);
// The order a tile tries its thumbnails in: the folder's stills by picture
// date, oldest first, equal dates kept in listing order.
std::vector<LFile> StillsByDate(const LFolder& folder);

// The "DCIM" folders at the roots of removable drives, roots in descending
// path order (the drive letters Z to A of old).
std::vector<std::u16string> MemoryCardFolders();

// The chooser.
int ChooserColumns(int clientWidth, int scrollBarWidth);
RECT ChooserTileRect(int index, int columns, int scrollY);
int ChooserScrollHeight(int tiles, int columns);
struct ChooserButtons {
    bool selectAll, deselectAll, import;
};
ChooserButtons ChooserButtonsFor(int selected, int total);

} // namespace Varnis::StillImport
