/*
 * Maps a source number that runs across the selected cuts to one cut and an index inside it, then
 * lets that cut answer. No totals are stored between calls: locate walks the current selection
 * again, so changes to the selection show at once. Queries that can report a missing source by
 * their result call locate directly; the others go through require, which throws.
 */
#include "PlayingGlyphCutList.h"

#include "Utility/Exceptions.h"
#include "GlyphCut.h"

namespace Varnis {

namespace {

// Null for a glyph that is no cut; callers skip it.
GlyphCut* cutAt(const SelectedGlyphList& list, std::uint32_t index)
{
    return dynamic_cast<GlyphCut*>(list.GetGlyph(index));
}

} // namespace

PlayingGlyphCutList::~PlayingGlyphCutList() = default;

std::uint32_t PlayingGlyphCutList::GetSourceCount()
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < GetCount(); ++i)
        if (GlyphCut* cut = cutAt(*this, i)) count += cut->GetSourceCount();
    return count;
}

bool PlayingGlyphCutList::locate(std::uint32_t source, Location& location)
{
    std::int32_t position = 0;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < GetCount(); ++i) {
        GlyphCut* cut = cutAt(*this, i);
        if (!cut) continue;
        const std::uint32_t sources = cut->GetSourceCount();
        // With cuts of 2 and 3 sources and a first play time of 30, source 3 fails here once,
        // becomes 1, and is found as local 1 at cut position 1, starting at 30.
        if (source < sources) {
            location = Location{cut, source, position, start};
            return true;
        }
        source -= sources;
        start += cut->GetPlayTime();
        // A cut without sources still takes a position and adds its play time; a glyph that is no
        // cut does neither.
        ++position;
    }
    return false;
}

PlayingGlyphCutList::Location PlayingGlyphCutList::require(std::uint32_t source)
{
    Location location;
    if (!locate(source, location)) throw ArrayIndexOutOfBoundsException("Out of range");
    return location;
}

const LFile& PlayingGlyphCutList::GetSourceFile(std::uint32_t source)
{
    const Location location = require(source);
    return location.cut->GetSourceFile(location.local);
}

void PlayingGlyphCutList::GetSourceSegment(std::uint32_t source, LSegment& segment)
{
    const Location location = require(source);
    location.cut->GetSourceSegment(location.local, segment);
}

std::uint32_t PlayingGlyphCutList::GetPlayTime()
{
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < GetCount(); ++i)
        if (GlyphCut* cut = cutAt(*this, i)) total += cut->GetPlayTime();
    return total;
}

bool PlayingGlyphCutList::GetSourceSegmentInCut(std::uint32_t source, LSegment& segment)
{
    Location location;
    if (!locate(source, location)) return false;
    return location.cut->GetSourceSegmentInCut(location.local, segment);
}

bool PlayingGlyphCutList::GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment)
{
    Location location;
    if (!locate(source, location)) return false;
    // The cut fills a local segment first, so the caller's stays untouched on failure; 10 to 20 in
    // a cut starting at 30 becomes 40 to 50.
    LSegment inCut;
    if (!location.cut->GetSourceSegmentInCut(location.local, inCut)) return false;
    segment.SetSegment(location.cutStart + inCut.GetInPoint(), location.cutStart + inCut.GetOutPoint());
    return true;
}

std::int32_t PlayingGlyphCutList::GetCutIndexOfSource(std::uint32_t source)
{
    Location location;
    return locate(source, location) ? location.cutPosition : -1;
}

std::uint32_t PlayingGlyphCutList::GetSourceInCutDuration(std::uint32_t source)
{
    return require(source).cut->GetPlayTime();
}

bool PlayingGlyphCutList::IsSourceBilingual(std::uint32_t source)
{
    const Location location = require(source);
    return location.cut->IsSourceBilingual(location.local);
}

} // namespace Varnis
