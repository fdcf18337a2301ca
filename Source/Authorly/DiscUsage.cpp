/*
 * Estimates the megabytes and seconds that the planned disc content needs, and works backwards
 * from the free space to a bit rate for the movies. DiscUsageCalculator builds one UsagePart per
 * kind of content, with MenuPages adding the menu cost, and Calculate turns the sum into a storage
 * figure. TranscodeBitRateFitter::Fit takes the sum without the movies, subtracts it from the disc
 * capacity and writes the resulting rate into the cuts. A missing model object is signalled
 * through the ok flag, which Calculate returns and Fit turns into an exception.
 */
#include <algorithm>
#include <limits>

#include "AuthorlyInternal.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ILGlyphVideo.h"
#include "Keelform/ModelHold.h"
#include "Utility/Exceptions.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "VarnisKit/LMovieFormat.h"
#include "VarnisKit/LQltUtility.h"

namespace Varnis {

namespace {

constexpr std::int64_t PAGE_MS = 15000;
constexpr std::int64_t MENU_LEAD_MS = 5000;
constexpr std::uint32_t DEFAULT_MINIMUM_RATE = 4000000;

// Pins out-of-range totals to the nearest limit, because a plain cast would wrap a negative or
// oversized value into an unrelated one.
std::uint32_t clampToUnsigned32(std::int64_t value)
{
    if (value < 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

std::uint64_t StreamMegabytes(std::uint64_t bitRate, std::uint64_t milliseconds)
{
    // Bits times milliseconds divided by 8 * 1000 * 1000000 gives decimal megabytes, rounded up.
    // At 8000000 bits per second, 20000 ms come to exactly 20, and one more millisecond makes it
    // 21.
    constexpr std::uint64_t divisor = 8000000000ULL;
    return (bitRate * milliseconds + divisor - 1) / divisor;
}

std::uint64_t StillMegabytes(std::uint64_t stills)
{
    // Charges 100 KiB per still and rounds up to units of 1048576 bytes: 10 stills give 1, 11 give
    // 2.
    return (stills * 102400 + 1048575) / 1048576;
}

UsagePart DiscUsageCalculator::MenuPages(std::int64_t items, std::int64_t perPage)
{
    UsagePart part;
    ILGlyphDvd* dvd = m_structure.GetGlyphDvd();
    if (dvd == nullptr) {
        part.ok = false;
        return part;
    }
    // A page count the model does not know yet puts every item on one page.
    const std::int64_t pages = perPage > 0 ? (items + perPage - 1) / perPage : 1;
    // The lead is added once, not per page. 13 items at 6 per page make 3 pages, hence 50000 ms or
    // 50 seconds. With zero items and a known page size only the lead remains.
    const std::int64_t duration = pages * PAGE_MS + MENU_LEAD_MS;
    const DvdDiscParameters& disc = dvd->GetDiscParameters();
    part.seconds = duration / 1000;
    // Video and audio are rounded up separately, so the sum can be one higher than rounding them
    // together.
    part.megabytes = static_cast<std::int64_t>(StreamMegabytes(disc.videoBitRate, static_cast<std::uint64_t>(duration)) +
                                               StreamMegabytes(AudioRateOf(disc.reserved), static_cast<std::uint64_t>(duration)));
    return part;
}

std::int64_t DiscUsageCalculator::chaptersPerPage(ILGlyphCutList& board)
{
    // The caller's value; until one is set, the chapter buttons a page of
    // the theme holds.
    const std::int32_t value = board.GetValue();
    return value > 0 ? value : board.GetMenuButtonMax();
}

// The parts that walk the tree hold the model: a tape-format run puts its
// outputs in place, and the still import appends, on threads of their own.
UsagePart DiscUsageCalculator::MoviePart()
{
    UsagePart part;
    ModelHold model(&m_structure);
    ILGlyphCutList* board = m_structure.GetStoryBoard();
    if (board == nullptr) {
        part.ok = false;
        return part;
    }
    part.megabytes = static_cast<std::int64_t>(board->EstimateSize());
    part.seconds = board->GetPlayTime() / 1000;
    part.Add(MenuPages(board->GetChildCount(), chaptersPerPage(*board)));
    return part;
}

UsagePart DiscUsageCalculator::StillTitlePart(bool chapterStillsOnly)
{
    UsagePart part;
    ModelHold model(&m_structure);
    ILGlyphStillList* stills = m_structure.GetGlyphStillList();
    if (stills == nullptr) {
        part.ok = false;
        return part;
    }
    const std::uint32_t n = stills->GetChildCount();
    // Without stills the part stays empty, and not even the menu lead is charged.
    if (n == 0) return part;
    part.megabytes = static_cast<std::int64_t>(StillMegabytes(n));
    part.seconds = (static_cast<std::int64_t>(stills->GetPlayTime()) + 999) / 1000;
    std::int64_t items = n;
    // For the fitter, menu pages are counted from chapter stills instead of from all stills. Each
    // group covers its own range: with 50 stills per group, the ranges start at 0, 50, 100 and so
    // on.
    if (chapterStillsOnly) {
        items = 0;
        ILGlyphDvd* dvd = m_structure.GetGlyphDvd();
        const std::uint32_t groups = dvd ? dvd->GetStillMenuGroupCount() : 0;
        const std::uint32_t perGroup = stills->GetMaxStillCount();
        for (std::uint32_t i = 0; i < groups; ++i) items += stills->CountChapters(i * perGroup, perGroup);
    }
    part.Add(MenuPages(items, stills->GetMenuButtonMax()));
    return part;
}

UsagePart DiscUsageCalculator::StillFolderPart()
{
    UsagePart part;
    part.megabytes = LUnique::GetInstance()->GetStillFolder().GetFolderCapacity(-1);
    return part;
}

UsagePart DiscUsageCalculator::SlideShowPart()
{
    UsagePart part;
    ModelHold model(&m_structure);
    ILGlyphSlideShow* show = m_structure.GetGlyphSlideShow();
    if (show == nullptr) {
        part.ok = false;
        return part;
    }
    const SlideShowMovieFormat& format = show->GetMovieFormat();
    const std::uint64_t transitions = show->GetTotalTransitionTime();
    const std::uint64_t total = show->GetTotalPlayTime();
    // The reported seconds and the video stream follow the transition time, while the audio stream
    // is charged for the total play time.
    part.seconds = static_cast<std::int64_t>((transitions + 999) / 1000);
    ILGlyphStillList* stills = m_structure.GetGlyphStillList();
    // A missing still list marks the part as not ok, but the streams are still added up, with zero
    // stills.
    if (stills == nullptr) part.ok = false;
    part.megabytes = static_cast<std::int64_t>(StreamMegabytes(format.videoBitRate, transitions) +
                                               StreamMegabytes(AudioRateOf(format.audioKind), total) +
                                               StillMegabytes(stills ? stills->GetChildCount() : 0));
    return part;
}

// Leaves out the movie streams, whose size depends on the rate being sought, but keeps the movie
// menus, counted by chapters. Stills are counted by chapter as well, unlike in Calculate.
UsagePart DiscUsageCalculator::OtherThanMovies()
{
    UsagePart sum;
    if (m_structure.ShouldCreateMovieTitle()) {
        ILGlyphCutList* board = m_structure.GetStoryBoard();
        if (board == nullptr)
            sum.ok = false;
        else
            sum.Add(MenuPages(board->GetChapterCount(), chaptersPerPage(*board)));
    }
    if (m_structure.ShouldUsePhotoContent()) {
        if (m_structure.ShouldCreateStillTitle()) {
            sum.Add(StillTitlePart(true));
            if (m_structure.ShouldCopyOriginalImage()) sum.Add(StillFolderPart());
        }
        if (m_structure.ShouldCreateSlideShow()) sum.Add(SlideShowPart());
    }
    // One more menu page is charged whatever titles are chosen: 15000 + 5000 ms, or 20 seconds.
    sum.Add(MenuPages(1, 1));
    return sum;
}

// The output is written even when false is returned, so callers must check the result before
// relying on the figure.
bool DiscUsageCalculator::Calculate(std::int64_t& megabytes)
{
    UsagePart sum;
    if (m_structure.ShouldCreateMovieTitle()) sum.Add(MoviePart());
    if (m_structure.ShouldUsePhotoContent()) {
        if (m_structure.ShouldCreateStillTitle()) {
            sum.Add(StillTitlePart(false));
            if (m_structure.ShouldCopyOriginalImage()) sum.Add(StillFolderPart());
        }
        if (m_structure.ShouldCreateSlideShow()) sum.Add(SlideShowPart());
    }
    sum.Add(MenuPages(1, 1));
    megabytes = static_cast<std::int64_t>(LDvdMaterialsStorageCalcurator::CalcurateMaterialsStorageOnDvd(
                    clampToUnsigned32(sum.megabytes), clampToUnsigned32(sum.seconds))) +
                20;
    return sum.ok;
}

std::int64_t WorkFolderNeed(std::int64_t disc, std::int64_t discFactor, std::int64_t unconverted,
                            std::int64_t converted)
{
    // Sources converted already may outweigh the rest.
    return std::max<std::int64_t>(0, discFactor * disc + unconverted + 50 - converted);
}

// A failed load and a standard exception both fall back to the default. A stored value is returned
// as it is, without a range check.
std::uint32_t ReadTranscodeBitRateMinimum()
{
    try {
        LRegistry settings(LString(u"Tervane\\Discaro\\1.3\\General"));
        std::uint32_t value = 0;
        if (settings.Load(LString(u"TranscodeBitRateMinimum"), value)) return value;
    } catch (const std::exception&) {
    }
    return DEFAULT_MINIMUM_RATE;
}

// Returns 0 when the rate has been written to the cuts, 1 when the movies do not fit, and 2 when
// the first video of the first cut is MPEG-1. Cuts change only in the first case, but
// m_availableMegabytes is set before any of these returns.
int TranscodeBitRateFitter::Fit()
{
    // Held for the whole calculation so that the estimate and the cuts match. The part methods
    // called below take a hold on the same structure again, on the same thread.
    ModelHold model(&m_structure);
    DiscUsageCalculator usage(m_structure);
    const UsagePart other = usage.OtherThanMovies();
    if (!other.ok) throw IllegalStateException("Invalid IGlyph");
    ILGlyphCutList* board = m_structure.GetStoryBoard();
    if (board == nullptr) throw IllegalStateException("Cut is not exists");
    const std::int64_t duration = board->GetPlayTime();
    if (duration == 0) throw IllegalStateException("Movie is not exists");

    // Rounding up makes any positive duration at least one second, which keeps the rate division
    // below from dividing by zero.
    const std::int64_t movieSeconds = (duration + 999) / 1000;
    const std::int64_t capacity = static_cast<std::int64_t>(m_structure.GetDiscCapacity()) - 21;
    const std::int64_t totalSeconds = other.seconds + movieSeconds;
    // With capacity 4400, 100 megabytes of other content and 3600 seconds in all, the deductions
    // are 100, 49 and 14, which leaves 4237.
    m_availableMegabytes =
        capacity - other.megabytes - (capacity * 23) / 2048 - (totalSeconds * 4) / 1024; // not a DVD number: a ratio

    ILGlyphCut* first = board->GetCut(0);
    ILGlyphVideo* video = first ? first->GetVideo(0) : nullptr;
    if (video != nullptr && video->GetVideoFormat() == VIDEO_FORMAT_MPEG1) return 2;

    // No room left at all: the movies cannot fit at any rate.
    if (m_availableMegabytes <= 0) return 1;
    // This rate covers video and audio together: 4237 megabytes over 3500 seconds allow 9684571
    // bits per second.
    const std::int64_t rate = m_availableMegabytes * 1000000 * 8 / movieSeconds;
    if (static_cast<std::int64_t>(m_minimumRate) > rate) return 1;

    std::int64_t audio = static_cast<std::int64_t>(AudioRateOf(board->GetMovieFormat().compressedAudio));
    if (board->HasBilingualMovie()) audio *= 3;
    // Short movies can exceed the 32-bit range: 4237 megabytes over 10 seconds would be
    // 3389600000, so the value is capped before the cast.
    const auto value = static_cast<std::int32_t>(std::min<std::int64_t>(rate - audio, std::numeric_limits<std::int32_t>::max()));
    // The walk uses the cursor kept inside the board, so it must be rewound first, and a position
    // held there earlier is lost. A null cut is skipped but still stepped over, or the loop would
    // not end.
    board->ResetCutIterator();
    while (board->HasCurrentCut()) {
        if (ILGlyphCut* cut = board->GetCurrentCut()) cut->SetValue(value);
        board->NextCut();
    }
    return 0;
}

} // namespace Varnis
