#pragma once
// The network media import's rules that need neither a window nor the
// network-media client: which video items a project can take and how their
// rows look, the selection check (first refusal wins), the sort order of
// the rows, the size and duration texts, the messages the client's events
// become, and what a downloaded recording's film-roll entries make of it
// (in points, bilingual).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Base/WinTypes.h"

namespace Varnis::NetworkImport {

// Video systems and aspects of the project.
enum VideoSystem { kNtsc = 0, kPal = 1 };
enum Aspect { kNormal = 0, kWide = 1 };

// What the client tells of one video item, its suitability already asked
// with SuitabilityQuestion of the project's system.
struct VideoFacts {
    bool downloadable = true;
    int status = 0;
    int suitability = 0;
    int frameRateClass = 0;
    int aspectClass = 0;
    int kind = 1;
};

int SuitabilityQuestion(int videoSystem);
bool IsEligible(const VideoFacts& item, int videoSystem, int aspect);
// The row's icon (1 eligible, 2 not, 3 and 4 eligible with status 1 or 2)
// and whether the row is drawn enabled.
int RowImage(const VideoFacts& item, int videoSystem, int aspect);
bool RowEnabled(const VideoFacts& item, int videoSystem, int aspect);
// A server's icon by its connection and lock states.
int ServerImage(int connection, int lock);

// The selected rows, in list order.
struct SelectedRow {
    bool container = false;
    VideoFacts facts;
    std::int64_t sizeBytes = 0;
};

inline constexpr int kMaximumSelection = 30;

struct SelectionVerdict {
    UINT refusal = 0; // the string shown, 0 for none
    int refusedRow = -1; // the row it names (9119 names the maximum instead)
    std::uint64_t totalKilobytes = 0; // 0 after a refusal
    bool acceptable = false; // OK may be pressed
};

SelectionVerdict CheckSelection(const std::vector<SelectedRow>& rows, int requiredKind, int videoSystem, int aspect);

// The size field's number: kilobytes as megabytes.
double Megabytes(std::uint64_t kilobytes);
// The duration text: %H, %M and %S of the format as two-digit hours,
// minutes and seconds of the milliseconds.
std::u16string DurationText(const std::u16string& format, int milliseconds);

// One list row for sorting.
struct SortRow {
    bool container = false;
    std::u16string title;
    std::int64_t date = 0;
    int duration = 0;
    std::int64_t size = 0;
};
// Negative, 0 or positive; key 0 title, 1 date, 2 duration, 3 size.
// Containers come before video items; equal titles count as smaller.
int CompareRows(const SortRow& first, const SortRow& second, int key);

// The private messages of the dialogs, as offsets from WM_USER.
inline constexpr UINT kListChanged = 401;
inline constexpr UINT kSearchFailed = 411;
inline constexpr UINT kContentFailed = 412;
inline constexpr UINT kCurrentItem = 1;
inline constexpr UINT kProgress = 2;
inline constexpr UINT kDownloadEnd = 3;
inline constexpr int kDownloadFailed = -100;
inline constexpr int kDownloadRefused = -101;

// The import dialog's message for a browsing event of the client, 0 for
// none.
UINT BrowseMessage(int code);
// What one download event posts to the progress dialog, in order:
// (message offset, wParam). `changed`: the current object is another
// than the last one seen.
std::vector<std::pair<UINT, INT_PTR>> DownloadPosts(int code, bool changed, int progress, int reason);
// The warning a finished procedure shows (0: the downloaded files are
// added).
UINT ResultWarning(INT_PTR result);

// One film-roll entry of a recording.
struct FilmRollEntry {
    int kind = 0;
    int position = 0; // milliseconds
};
struct FilmRollOutcome {
    std::vector<int> inPoints;
    unsigned kind2Percent = 0;
    bool bilingual = false;
};
FilmRollOutcome WalkFilmRoll(const std::vector<FilmRollEntry>& entries, int duration, unsigned threshold);
// "\BilingualThreshold" of the Orvelle key, 20 when absent.
unsigned BilingualThreshold();

} // namespace Varnis::NetworkImport
