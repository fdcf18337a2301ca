#pragma once
// The movie edit screen's decisions, free of windows so that the view, the
// chapter tray and the tests share one statement of each: time texts,
// slider and seek arithmetic, dividing, the thinning of thumb tracking,
// the tray's geometry and button plan, the capsule payloads and texts,
// and which message boxes a batch of file errors gives.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Varnis::MovieEdit {

// Hours, minutes and seconds of a length in ms; the hours wrap at
// `hourModulus` (99 on this screen, 100 on the capture screen).
struct Hms {
    std::uint32_t hours = 0;
    std::uint32_t minutes = 0;
    std::uint32_t seconds = 0;
    bool operator==(const Hms&) const = default;
};
Hms SplitLength(std::int64_t ms, std::uint32_t hourModulus = 99);
// printf-style text of the resource strings.
std::u16string FormatText(const char16_t* format, ...);
// The time format (string 21005; a built-in one when the string is missing)
// filled with hours, minutes and seconds.
std::u16string TimeText(const std::u16string& format, const Hms& hms);

// Slider position for a play-list position; the minimum while nothing is
// selected.
int SliderPositionFor(std::int64_t positionMs, std::int64_t selectedLengthMs, int rangeMin, int rangeMax);
// Play-list position for a slider position; 0 for position 0 and for a
// range maximum of 0 (no division by zero).
int SeekTargetFor(int sliderPosition, int rangeMax, std::int64_t selectedLengthMs);

// Every fifth thumb-tracking message goes on; the others are dropped.
class ThumbTracking {
public:
    enum class Verdict { Ignore, Dropped, StepBack, StepForward, Seek };
    // code: SB_* of the slider. SB_ENDSCROLL is ignored before anything.
    Verdict Next(unsigned code);
    bool Tracking() const { return m_on; }

private:
    bool m_on = false;
    int m_count = 0;
};
// The program-wide tracker the view uses.
ThumbTracking& ProgramThumbTracking();

// What a divide request at `offsetMs` into a cut of `cutLengthMs` does.
enum class DivideAction { Nothing, Ask, Divide };
DivideAction DecideDivide(std::uint32_t offsetMs, std::uint32_t cutLengthMs);

// How a movie notification moves the tray.
struct MovieNotificationRow {
    bool handled = false; // false: ignored altogether
    bool selectNew = false;
    bool autoScroll = false;
};
MovieNotificationRow RowForMovieCommand(std::int32_t commandId);

// The disc indicator's level: tenths of the disc, rounded up.
std::uint32_t CapacityLevel(std::uint32_t usedMb, std::uint32_t capacityMb);

// Tray geometry (content coordinates) of kind 1.
inline constexpr int kItemPitch = 129;
inline constexpr int kItemWidth = 108;
inline constexpr int kLeftMargin = 23;
inline constexpr int kGap = 21;
inline constexpr int kFirstCombineId = 299;
struct Box {
    int left, top, right, bottom;
    bool operator==(const Box&) const = default;
};
Box MoveToButtonRect(int k); // id k + 1
Box CombineButtonRect(int k); // id k + 299
Box ItemRect(int index, int itemTop, int itemHeight);

// Buttons a rebuild of the movie-edit tray adds (positions in creation
// order) or removes, going from `oldItems` items to `newCuts` cuts.
struct ButtonPlan {
    bool removeAll = false;
    std::vector<int> addMoveTo;
    std::vector<int> addCombine;
    std::size_t keepMoveTo = 0; // after a shrink
    std::size_t keepCombine = 0;
    bool shrink = false;
    bool unchanged = false;
};
ButtonPlan PlanButtons(int oldItems, int newCuts, std::size_t moveToNow, std::size_t combineNow);
// The movie-edit tray's horizontal scroll extent for n cuts, or 0 when the
// client is wide enough.
int MovieTrayScrollExtent(int cuts, int clientWidth, int scrollBarHeight);

// Capsule payloads. Tape, List and NotPlay hold one id in 4 bytes; Multi a
// signed count at 0 and count entries of 8 bytes from 8. Bad layouts give
// nothing.
std::optional<std::uint32_t> ReadSingleCapsule(const void* data, std::size_t size);
std::optional<std::vector<std::uint32_t>> ReadCapsuleList(const void* data, std::size_t size);
// Capsule numbers handed over as text: whole decimal numbers 1 ... 2^32 - 1
// separated by spaces. Anything else is returned in `rejected` (logged by
// the caller), never requested.
std::vector<std::uint32_t> ParseCapsuleText(const std::u16string& text, std::vector<std::u16string>* rejected = nullptr);

// The patterns of a filter string's first group ("Video|*.mpg;*.vob|All|*.*||"
// gives *.mpg and *.vob) and whether a file name matches one of them
// (case-insensitive; "*.*" and "*" take every name).
std::vector<std::u16string> FirstFilterPatterns(const std::u16string& filter);
bool MatchesPatterns(const std::u16string& name, const std::vector<std::u16string>& patterns);

// The movie error report: the boxes to show, in order, each a string id
// and the file names (empty for a plain string).
enum OperationKind : int { kOperationNone = 0, kOperationFileImport = 2, kOperationCapsuleImport = 3, kOperationDivide = 4 };
struct ReportContext {
    int operationKind = kOperationNone;
    int lastResultCode = 0;
    bool cutsExist = false;
    bool normalAspect = true;
    bool ntsc = true;
};
struct ReportBox {
    unsigned stringId = 0;
    bool plain = false;
    std::u16string names; // "\nname" per file
    bool operator==(const ReportBox&) const = default;
};
// entries: {error code, file name}; null files are left out by the caller.
// "\nname" for every entry of the code, in order.
std::u16string NamesWithCode(const std::vector<std::pair<int, std::u16string>>& entries, int code);
std::vector<ReportBox> PlanMovieReport(const std::vector<std::pair<int, std::u16string>>& entries,
                                       const ReportContext& context);
// The player report: the first usable entry only.
std::optional<ReportBox> PlanPlayerReport(const std::vector<std::pair<int, std::u16string>>& entries);

} // namespace Varnis::MovieEdit
