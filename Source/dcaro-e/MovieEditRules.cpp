/*
 * Makes the movie edit screen's decisions as plain computations on numbers, text and bytes,
 * without touching a window. The functions turn times into text and slider positions, judge a
 * divide, lay out the tray and plan its buttons, read capsule numbers and file filters, and choose
 * the message boxes for a report. Results come back as small plans or optional values for the
 * caller to carry out. ThumbTracking is the exception that keeps state between calls, and
 * ProgramThumbTracking shares one instance of it.
 */
#include "MovieEditRules.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "Base/TextFormat.h"

namespace Varnis::MovieEdit {

Hms SplitLength(std::int64_t ms, std::uint32_t hourModulus)
{
    // Negative lengths count as zero. 3,725,400 ms gives 1 hour, 2 minutes, 5 seconds, with the
    // rest dropped. Hours wrap at hourModulus, which must not be 0: with 10, ten hours read as 0.
    if (ms < 0) ms = 0;
    Hms hms;
    hms.seconds = static_cast<std::uint32_t>((ms / 1000) % 60);
    hms.minutes = static_cast<std::uint32_t>((ms / 60000) % 60);
    hms.hours = static_cast<std::uint32_t>((ms / 3600000) % hourModulus);
    return hms;
}

std::u16string FormatText(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::u16string text = Discaro::Text::FormatV(format, args);
    va_end(args);
    return text;
}

std::u16string TimeText(const std::u16string& format, const Hms& hms)
{
    // The casts to int match %d. A caller's format must take three ints in this order; the
    // fallback turns 1, 2, 5 into 1:02:05.
    return FormatText(format.empty() ? u"%d:%02d:%02d" : format.c_str(), static_cast<int>(hms.hours),
                      static_cast<int>(hms.minutes), static_cast<int>(hms.seconds));
}

int SliderPositionFor(std::int64_t positionMs, std::int64_t selectedLengthMs, int rangeMin, int rangeMax)
{
    if (selectedLengthMs <= 0) return rangeMin;
    // The span counts both ends of the range: with 0 to 99 it is 100, so 2,500 ms of 10,000 lands
    // on 25.
    const double span = static_cast<double>(rangeMax) - rangeMin + 1.0;
    return static_cast<int>(static_cast<double>(positionMs) * span / static_cast<double>(selectedLengthMs));
}

int SeekTargetFor(int sliderPosition, int rangeMax, std::int64_t selectedLengthMs)
{
    // The rangeMax test prevents a division by zero. Here the divisor is rangeMax itself, so its
    // position maps to the full length: 25 of 99 on 10,000 ms gives 2525.
    if (sliderPosition == 0 || rangeMax == 0) return 0;
    return static_cast<int>(static_cast<double>(selectedLengthMs) *
                            (static_cast<double>(sliderPosition) / static_cast<double>(rangeMax)));
}

ThumbTracking::Verdict ThumbTracking::Next(unsigned code)
{
    constexpr unsigned kLineUp = 0, kLineDown = 1, kThumbPosition = 4, kThumbTrack = 5, kEndScroll = 8;
    if (code == kEndScroll) return Verdict::Ignore;
    if (code == kThumbTrack) m_on = true;
    if (code == kThumbPosition) m_on = false;
    if (m_on) {
        // While the thumb is dragged only every fifth message gets through. The count is not
        // cleared when a drag ends: after 12 track messages from a count of 0, two have passed and
        // 2 remain counted, so the next drag passes its third message. The thumb position message
        // switches tracking off first, so the drag's final place is not dropped.
        if (++m_count < 5) return Verdict::Dropped;
        m_count = 0;
    }
    if (code == kLineUp) return Verdict::StepBack;
    if (code == kLineDown) return Verdict::StepForward;
    return Verdict::Seek;
}

ThumbTracking& ProgramThumbTracking()
{
    static ThumbTracking tracking;
    return tracking;
}

DivideAction DecideDivide(std::uint32_t offsetMs, std::uint32_t cutLengthMs)
{
    // This test also keeps the subtraction below from wrapping. For a 5,000 ms cut, 999 asks,
    // 1,000 to 4,000 divides, and 4,001 asks again because under a second would remain.
    if (offsetMs == 0 || offsetMs >= cutLengthMs) return DivideAction::Nothing;
    const std::uint32_t remaining = cutLengthMs - offsetMs;
    if (offsetMs < 1000 || remaining < 1000) return DivideAction::Ask;
    return DivideAction::Divide;
}

MovieNotificationRow RowForMovieCommand(std::int32_t commandId)
{
    switch (commandId) {
    case 1:
    case 3:
    case 7: return {true, true, true};
    case 9: return {true, false, true};
    case 8:
    case 10:
    case 11:
    case 15: return {true, false, false};
    default: return {};
    }
}

std::uint32_t CapacityLevel(std::uint32_t usedMb, std::uint32_t capacityMb)
{
    if (capacityMb == 0) return 20; // no disc figure: the indicator's fullest state
    // Tenths of the disc, rounded up: on 4,700 MB, 1 MB gives 1, 4,700 gives 10 and 4,701 gives
    // 11, so a level above 10 means the disc is exceeded.
    return (usedMb * 10u + capacityMb - 1u) / capacityMb;
}

Box MoveToButtonRect(int k)
{
    return {3 + kItemPitch * k, 40, 24 + kItemPitch * k, 70};
}

Box CombineButtonRect(int k)
{
    return {116 + kItemPitch * k, 107, 168 + kItemPitch * k, 130};
}

Box ItemRect(int index, int itemTop, int itemHeight)
{
    const int left = kLeftMargin + kItemPitch * index;
    return {left, itemTop, left + kItemWidth, itemTop + itemHeight};
}

ButtonPlan PlanButtons(int oldItems, int newCuts, std::size_t moveToNow, std::size_t combineNow)
{
    ButtonPlan plan;
    // With n cuts, two or more, the tray has n + 1 move-to buttons and n - 1 combine buttons; with
    // fewer cuts it has none. This test precedes the equality test, so going from 1 cut to 1 still
    // reports removeAll.
    if (newCuts <= 1) {
        plan.removeAll = true;
        return plan;
    }
    if (newCuts == oldItems) {
        plan.unchanged = true;
        return plan;
    }
    if (oldItems < newCuts) {
        // Buttons for the old items already exist, so only the missing indexes are added: from 3
        // to 5 cuts, move-to 4 and 5 and combine 2 and 3. Below two items there were none, so the
        // other branch starts from index 0.
        if (oldItems >= 2) {
            for (int k = oldItems; k < newCuts; ++k) {
                plan.addMoveTo.push_back(k + 1);
                plan.addCombine.push_back(k - 1);
            }
        } else {
            plan.addMoveTo = {0, 1, 2};
            plan.addCombine = {0};
            for (int j = 0; j + 3 <= newCuts; ++j) {
                plan.addMoveTo.push_back(j + 3);
                plan.addCombine.push_back(j + 1);
            }
        }
        return plan;
    }
    plan.shrink = true;
    plan.keepMoveTo = std::min<std::size_t>(moveToNow, static_cast<std::size_t>(newCuts) + 1);
    plan.keepCombine = std::min<std::size_t>(combineNow, static_cast<std::size_t>(newCuts) - 1);
    return plan;
}

int MovieTrayScrollExtent(int cuts, int clientWidth, int scrollBarHeight)
{
    const int rightEnd = kLeftMargin + cuts * kItemPitch + kGap;
    if (clientWidth >= rightEnd) return 0;
    return rightEnd - (scrollBarHeight + 1);
}

namespace {

std::uint32_t ReadU32(const unsigned char* bytes)
{
    std::uint32_t value;
    // Copying avoids a misaligned read, as the bytes may start at any address; the value is in the
    // machine's byte order.
    std::memcpy(&value, bytes, 4);
    return value;
}

} // namespace

std::optional<std::uint32_t> ReadSingleCapsule(const void* data, std::size_t size)
{
    if (!data || size < 4) return std::nullopt;
    return ReadU32(static_cast<const unsigned char*>(data));
}

std::optional<std::vector<std::uint32_t>> ReadCapsuleList(const void* data, std::size_t size)
{
    if (!data || size < 4) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(data);
    const auto count = static_cast<std::int32_t>(ReadU32(bytes));
    if (count < 0) return std::nullopt;
    // The count sits at offset 0 and the ids at 8, 16 and so on, so 3 ids need 32 bytes. The sum
    // is done in 64 bits so that a huge count cannot wrap, and it is checked before any memory is
    // reserved. A count of 0 gives an empty list, not nullopt.
    const std::uint64_t needed = 8 + 8 * static_cast<std::uint64_t>(count);
    if (needed > size) return std::nullopt;
    std::vector<std::uint32_t> ids;
    ids.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) ids.push_back(ReadU32(bytes + 8 + 8 * static_cast<std::size_t>(i)));
    return ids;
}

std::vector<std::uint32_t> ParseCapsuleText(const std::u16string& text, std::vector<std::u16string>* rejected)
{
    std::vector<std::uint32_t> numbers;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != u' ' && text[i] != u'\t') ++i;
        if (start == i) break;
        const std::u16string token = text.substr(start, i - start);
        std::uint64_t value = 0;
        // Ten digits are enough for 4294967295, the largest number accepted. Leading zeros count
        // towards the ten, 0 itself is rejected, and duplicates are kept.
        bool whole = token.size() <= 10;
        for (char16_t c : token) {
            if (c < u'0' || c > u'9') {
                whole = false;
                break;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - u'0');
        }
        if (whole && value >= 1 && value <= 0xFFFFFFFFull)
            numbers.push_back(static_cast<std::uint32_t>(value));
        else if (rejected)
            rejected->push_back(token);
    }
    return numbers;
}

std::vector<std::u16string> FirstFilterPatterns(const std::u16string& filter)
{
    const std::size_t start = filter.find(u'|');
    if (start == std::u16string::npos) return {u"*"};
    const std::size_t end = filter.find(u'|', start + 1);
    // From "Video|*.mpg;*.avi|All|*.*" this takes "*.mpg;*.avi". Without a second bar the rest of
    // the text is the group.
    const std::u16string group = filter.substr(start + 1, end == std::u16string::npos ? end : end - start - 1);
    std::vector<std::u16string> patterns;
    std::size_t from = 0;
    while (from <= group.size()) {
        const std::size_t semicolon = std::min(group.find(u';', from), group.size());
        if (semicolon > from) patterns.push_back(group.substr(from, semicolon - from));
        from = semicolon + 1;
    }
    return patterns;
}

bool MatchesPatterns(const std::u16string& name, const std::vector<std::u16string>& patterns)
{
    auto lower = [](std::u16string text) {
        for (char16_t& c : text)
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        return text;
    };
    const std::u16string low = lower(name);
    for (const std::u16string& pattern : patterns) {
        if (pattern == u"*" || pattern == u"*.*") return true;
        // Only a leading star is a wildcard, making the rest a required ending: "*.MPG" matches
        // "clip.mpg". Any other pattern must equal the whole name, and an empty pattern list
        // matches nothing.
        if (pattern.size() > 1 && pattern[0] == u'*') {
            const std::u16string tail = lower(pattern.substr(1));
            if (low.size() >= tail.size() && low.compare(low.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (lower(pattern) == low) {
            return true;
        }
    }
    return false;
}

std::u16string NamesWithCode(const std::vector<std::pair<int, std::u16string>>& entries, int code)
{
    std::u16string names;
    // Each name brings its own leading line break, so even an empty name leaves text; an empty
    // result means that no entry had the code.
    for (const auto& [entryCode, name] : entries)
        if (entryCode == code) names += u"\n" + name;
    return names;
}

std::vector<ReportBox> PlanMovieReport(const std::vector<std::pair<int, std::u16string>>& entries,
                                       const ReportContext& context)
{
    const bool file = context.operationKind == kOperationFileImport;
    const bool capsule = context.operationKind == kOperationCapsuleImport;
    const bool divide = context.operationKind == kOperationDivide;
    struct Row {
        int code;
        bool shown;
        unsigned stringId;
        bool plain;
    };
    // Row order is box order, and all names with one code share a box. A row shows only for the
    // operations named in its second column; a plain row drops the names.
    const Row rows[] = {
        {2, file, 20054, false},
        {3, file, 20054, false},
        {5, file, 20008, false},
        {6, file, 20022, false},
        {7, file || capsule,
         context.cutsExist ? (context.normalAspect ? 20016u : 20017u) : (context.normalAspect ? 20012u : 20013u), false},
        {8, file || capsule, context.cutsExist ? (context.ntsc ? 20020u : 20021u) : (context.ntsc ? 20018u : 20019u),
         false},
        {9, file, 20009, false},
        {10, file, 20010, false},
        {11, file || capsule || divide, 30021, true},
    };
    std::vector<ReportBox> boxes;
    for (const Row& row : rows) {
        const std::u16string names = NamesWithCode(entries, row.code);
        if (names.empty() || !row.shown) continue;
        boxes.push_back({row.stringId, row.plain, row.plain ? std::u16string() : names});
    }
    // These boxes depend on the last result alone and follow the rows, whatever the operation or
    // entries.
    switch (context.lastResultCode) {
    case 13: boxes.push_back({30024, true, {}}); break;
    case 14: boxes.push_back({20057, true, {}}); break;
    case 15: boxes.push_back({20058, true, {}}); break;
    default: break;
    }
    return boxes;
}

std::optional<ReportBox> PlanPlayerReport(const std::vector<std::pair<int, std::u16string>>& entries)
{
    // The first entry with a known code decides; later ones are not reported.
    for (const auto& [code, name] : entries) {
        if (code == 0 || code == 2) return ReportBox{20036, false, u"\n" + name};
        if (code == 3) return ReportBox{20037, false, u"\n" + name};
    }
    return std::nullopt;
}

} // namespace Varnis::MovieEdit
