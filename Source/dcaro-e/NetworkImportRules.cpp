/*
 * Turns facts about items, servers and client events into verdicts, icon numbers, texts and
 * message offsets. The functions share no state; BilingualThreshold alone reads something beyond
 * its arguments, the registry. RowImage and RowEnabled both build on IsEligible, while
 * CheckSelection repeats its tests one at a time to name the reason for a refusal, so a change to
 * eligibility has to be made in both places. The end codes from DownloadPosts become the progress
 * box's result, and ResultWarning reads the two failure codes among them.
 */
#include "NetworkImportRules.h"

#include "Utility/LString.h"
#include "WidgetKit/KitDrawing.h"

namespace Varnis::NetworkImport {

namespace {

// The other system's frame-rate class and the opposite aspect class.
int ForeignFrameRate(int videoSystem)
{
    // This is the class to turn away: 1 under kPal, 2 otherwise. An item with another class, such
    // as 0, passes under both systems.
    return videoSystem == kPal ? 1 : 2;
}

int OppositeAspect(int aspect)
{
    return aspect == kWide ? 0 : 1;
}

template <class T>
int Order(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int SuitabilityQuestion(int videoSystem)
{
    return videoSystem == kPal ? 2 : 1;
}

bool IsEligible(const VideoFacts& item, int videoSystem, int aspect)
{
    return item.downloadable && item.frameRateClass != ForeignFrameRate(videoSystem) && item.suitability != 2 &&
        item.aspectClass != OppositeAspect(aspect);
}

int RowImage(const VideoFacts& item, int videoSystem, int aspect)
{
    // Eligibility comes first, so an ineligible item gets icon 2 whatever its status.
    if (!IsEligible(item, videoSystem, aspect)) return 2;
    return item.status == 1 ? 3 : (item.status == 2 ? 4 : 1);
}

bool RowEnabled(const VideoFacts& item, int videoSystem, int aspect)
{
    return IsEligible(item, videoSystem, aspect) && item.status != 1 && item.status != 2;
}

int ServerImage(int connection, int lock)
{
    if (connection == 0 && lock == 2) return 0;
    if (connection == 1 && lock == 2) return 1;
    if ((connection == 0 || connection == 1) && lock == 1) return 2;
    // Reached by connection 2 whatever its lock, and by 0 or 1 when the lock is neither 1 nor 2.
    if (connection == 0 || connection == 1 || connection == 2) return 3;
    return 4;
}

SelectionVerdict CheckSelection(const std::vector<SelectedRow>& rows, int requiredKind, int videoSystem, int aspect)
{
    SelectionVerdict verdict;
    // With no kind required, the first video item's kind holds for the rest
    // of this walk only.
    int kind = requiredKind;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SelectedRow& row = rows[i];
        // A container skips the checks below, including the limit on the number of rows, and adds
        // nothing to the total.
        if (row.container) {
            verdict.acceptable = true;
            continue;
        }
        const VideoFacts& f = row.facts;
        // The order of the tests decides which string is shown: an item that is neither
        // downloadable nor of the right aspect reports 9101.
        UINT refusal = 0;
        if (rows.size() > static_cast<std::size_t>(kMaximumSelection))
            refusal = 9119;
        else if (f.status == 2)
            refusal = 9123;
        else if (!f.downloadable)
            refusal = 9101;
        else if (f.suitability == 2)
            refusal = 9102;
        else if (f.frameRateClass == ForeignFrameRate(videoSystem))
            refusal = videoSystem == kPal ? 9112 : 9111;
        else if (kind == 1 && f.kind == 2)
            refusal = 9108;
        else if (kind == 2 && f.kind == 1)
            refusal = 9120;
        else if (f.aspectClass == OppositeAspect(aspect))
            refusal = aspect == kWide ? 9116 : 9115;
        if (refusal != 0) {
            // A fresh verdict drops the total and the acceptance gathered from earlier rows. 9119
            // concerns the count, so it names no row.
            return SelectionVerdict{refusal, refusal == 9119 ? -1 : static_cast<int>(i), 0, false};
        }
        // Each row is rounded down by itself: two files of 1536 bytes add 1 each and give 2, not
        // 3.
        verdict.totalKilobytes += static_cast<std::uint64_t>(row.sizeBytes < 0 ? 0 : row.sizeBytes) / 1024;
        verdict.acceptable = true;
        // With no kind required, a kind 2 row followed by a kind 1 row gets the second refused
        // with 9120.
        if (kind == 0 && (f.kind == 1 || f.kind == 2)) kind = f.kind;
    }
    return verdict;
}

double Megabytes(std::uint64_t kilobytes)
{
    return static_cast<double>(kilobytes) / 1024.0;
}

std::u16string DurationText(const std::u16string& format, int milliseconds)
{
    const int seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
    // 3725000 ms is 3725 seconds, giving 1, 2 and 5, so "%H:%M:%S" becomes 01:02:05.
    const int values[3] = {seconds / 3600, seconds / 60 % 60, seconds % 60};
    const char16_t letters[3] = {u'H', u'M', u'S'};
    std::u16string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        bool replaced = false;
        if (format[i] == u'%' && i + 1 < format.size())
            for (int k = 0; k < 3 && !replaced; ++k)
                if (format[i + 1] == letters[k]) {
                    const int v = values[k];
                    // Only hours can get here, and the largest int of milliseconds is 596 hours,
                    // so a third digit is enough.
                    if (v >= 100) text += static_cast<char16_t>(u'0' + v / 100 % 10);
                    text += static_cast<char16_t>(u'0' + v / 10 % 10);
                    text += static_cast<char16_t>(u'0' + v % 10);
                    replaced = true;
                    ++i;
                }
        // A percent sign before another letter, or at the end of the format, is copied as it
        // stands.
        if (!replaced) text += format[i];
    }
    return text;
}

int CompareRows(const SortRow& first, const SortRow& second, int key)
{
    if (first.container != second.container) return first.container ? -1 : 1;
    switch (key) {
    case 0: {
        const int order = Order(first.title, second.title);
        return order == 0 ? -1 : order;
    }
    case 1: return first.container ? 0 : Order(first.date, second.date);
    case 2: return first.container ? 0 : Order(first.duration, second.duration);
    case 3: return first.container ? 0 : Order(first.size, second.size);
    default: return 0;
    }
}

UINT BrowseMessage(int code)
{
    switch (code) {
    case 11:
    case 32:
    case 41:
    case 42: return kListChanged;
    case 14: return kSearchFailed;
    case 34:
    case 44: return kContentFailed;
    default: return 0;
    }
}

std::vector<std::pair<UINT, INT_PTR>> DownloadPosts(int code, bool changed, int progress, int reason)
{
    std::vector<std::pair<UINT, INT_PTR>> posts;
    switch (code) {
    case 70:
    case 71:
        // The item goes ahead of the progress so that the box names the new item before its bar
        // moves. Code 70 puts the bar at 0 and ignores the progress argument.
        if (changed) posts.push_back({kCurrentItem, 0});
        posts.push_back({kProgress, code == 70 ? 0 : progress});
        break;
    case 72: posts.push_back({kDownloadEnd, 1}); break;
    case 73: posts.push_back({kDownloadEnd, 3}); break;
    case 74: posts.push_back({kDownloadEnd, reason == 3 ? kDownloadRefused : kDownloadFailed}); break;
    default: break;
    }
    return posts;
}

UINT ResultWarning(INT_PTR result)
{
    if (result == kDownloadFailed) return 9106;
    if (result == kDownloadRefused) return 9117;
    return 0;
}

FilmRollOutcome WalkFilmRoll(const std::vector<FilmRollEntry>& entries, int duration, unsigned threshold)
{
    FilmRollOutcome outcome;
    if (entries.empty()) return outcome;
    bool first = true;
    int previousKind = 0;
    unsigned recorded = 0;
    std::uint64_t kind2 = 0;
    for (const FilmRollEntry& entry : entries) {
        const unsigned position = entry.position < 0 ? 0u : static_cast<unsigned>(entry.position);
        // An in point is taken where the kind changes, or at the first entry, provided it lies
        // beyond the last one recorded. Kinds 1, 2, 1 at 0, 60000 and 90000 give in points 60000
        // and 90000, with 30000 ms of kind 2; over a duration of 120000 that is 25 percent.
        if ((first || entry.kind != previousKind) && position > recorded) {
            if (!first && previousKind == 2) kind2 += position - recorded;
            recorded = position;
            outcome.inPoints.push_back(entry.position);
        }
        first = false;
        previousKind = entry.kind;
    }
    const unsigned end = duration < 0 ? 0u : static_cast<unsigned>(duration);
    // The last stretch has no later entry to close it, so the recording's end does.
    if (previousKind == 2 && end > recorded) kind2 += end - recorded;
    // A zero or negative duration would divide by zero; the in points are kept, with 0 percent and
    // not bilingual.
    if (end != 0) {
        // The product needs the 64-bit kind2: in 32 bits it would overflow from about 12 hours of
        // kind 2.
        outcome.kind2Percent = static_cast<unsigned>(kind2 * 100 / end);
        outcome.bilingual = outcome.kind2Percent >= threshold;
    }
    return outcome;
}

unsigned BilingualThreshold()
{
    DWORD value = 20;
    LoadRegistryDword(LString(u"Tervane\\Discaro\\1.3\\Orvelle"), LString(u"\\BilingualThreshold"), value);
    return value;
}

} // namespace Varnis::NetworkImport
