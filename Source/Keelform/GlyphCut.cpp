/*
 * Treats an ordered row of movies as one continuous clip: times given to the cut are mapped to a
 * movie by adding up the durations of the videos before it. Movies can be added, joined with those
 * of another cut or divided off into a new one, and after a join or division the in point is set
 * again so that the thumbnail mark sits on the right video. Edits pass through SetModified, which
 * also drops the DVD image sources of the movies. Children that are not movies, or movies without
 * video, are skipped by most sums and rejected by the strict getters.
 */
#include "GlyphCut.h"

#include <algorithm>

#include "Utility/Exceptions.h"
#include "GlyphFactory.h"
#include "ILGlyphCutList.h"
#include "ILGlyphVisitor.h"
#include "ImageToolkit/TImage.h"

namespace Varnis {

namespace {

bool isMpegFormat(LVideoFormat format)
{
    return format == VIDEO_FORMAT_MPEG1 || format == VIDEO_FORMAT_MPEG2_PS;
}

} // namespace

GlyphCut::GlyphCut() = default;

GlyphCut::~GlyphCut() = default;

void GlyphCut::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitCut(this);
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) GetChildGlyph(i)->Accept(visitor);
    visitor.LeaveCut(this);
}

// A bad index raises the composite's out-of-bounds exception; a child that is not a movie raises
// NullPointerException.
GlyphMovie* GlyphCut::GetMovie(std::uint32_t index) const
{
    auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(index));
    if (!movie) throw NullPointerException("GlyphCut::GetMovie");
    return movie;
}

GlyphVideo* GlyphCut::GetGlyphVideo(std::uint32_t index) const
{
    GlyphVideo* video = GetMovie(index)->GetVideo();
    if (!video) throw NullPointerException("GlyphCut::GetVideo");
    return video;
}

// The lenient counterpart of GetGlyphVideo: a missing movie or video gives null, but an index past
// the end still throws.
GlyphVideo* GlyphCut::videoOrNull(std::uint32_t index) const
{
    auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(index));
    return movie ? movie->GetVideo() : nullptr;
}

std::uint32_t GlyphCut::GetDuration()
{
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphVideo* video = videoOrNull(i)) total += video->GetDuration();
    return total;
}

// Holds the last picture fetched and returns a copy that the caller owns. A fetch that fails is
// remembered as well, so asking again for the same moment gives null without another attempt.
TImage* GlyphCut::pictureOf(GlyphVideo& video, std::uint32_t position)
{
    // Keyed by the moment in the file, not by the position in the clip: two
    // clips of one file in the same cut must not share a picture.
    const std::uint64_t moment = static_cast<std::uint64_t>(video.GetInPoint()) + position;
    if (moment != m_thumbnailPosition || !(video.GetFile() == m_thumbnailFile)) {
        m_thumbnailFile = video.GetFile();
        m_thumbnailPosition = moment;
        // Frees the old picture before the next is fetched, so the two are not held at once.
        m_thumbnail.reset();
        m_thumbnail.reset(video.GetThumbnailAt(position));
    }
    if (!m_thumbnail) return nullptr;
    auto copy = std::make_unique<TImage>();
    copy->UseMemoryDib();
    if (!copy->CopyFrom(*m_thumbnail)) return nullptr;
    return copy.release();
}

TImage* GlyphCut::GetThumbnailAt(std::uint32_t time)
{
    const std::uint32_t count = GetChildCount();
    // The end of the cut belongs to no video in the loop below, so it is answered with the last
    // moment of the last video. With videos of 3000 and 2000, time 5000 shows position 1999 of the
    // second.
    if (count > 0 && time == GetDuration()) {
        GlyphVideo* last = videoOrNull(count - 1);
        if (!last) return nullptr;
        const std::uint32_t duration = last->GetDuration();
        if (duration == 0) return nullptr;
        return pictureOf(*last, duration - 1);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        GlyphVideo* video = videoOrNull(i);
        if (!video) continue;
        const std::uint32_t duration = video->GetDuration();
        if (time < duration) return pictureOf(*video, time);
        // From here on the time is relative to the next video: with lengths 3000 and 2000, time
        // 3500 becomes 500 in the second, and 3000 becomes its position 0.
        time -= duration;
    }
    return nullptr;
}

bool GlyphCut::HasSourceFile(const LFile& file)
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphVideo* video = videoOrNull(i);
        if (video && video->GetFile() == file) return true;
    }
    return false;
}

bool GlyphCut::SetChapter(bool chapter)
{
    // A chapter that stays one takes no more room in its list: only a new
    // chapter is counted against the list's limit.
    if (chapter && !m_chapter) {
        // A cut without a cut list as parent has no limit to respect. On refusal nothing has been
        // changed yet.
        auto* list = dynamic_cast<ILGlyphCutList*>(GetParentGlyph());
        if (list && !list->CanAddChapter()) return false;
    }
    if (chapter != m_chapter) SetModified(true);
    m_chapter = chapter;
    return true;
}

bool GlyphCut::IsChapter()
{
    return m_chapter;
}

const LString& GlyphCut::GetCaptionTitle()
{
    return m_captionTitle;
}

// Null when the movie has no video, unlike GetGlyphVideo, which throws in that case.
ILGlyphVideo* GlyphCut::GetVideo(std::uint32_t movie)
{
    return GetMovie(movie)->GetVideo();
}

ILGlyphAudio* GlyphCut::GetAudio(std::uint32_t movie)
{
    return GetMovie(movie)->GetAudio();
}

std::int64_t GlyphCut::GetRecordingDateTime()
{
    return m_recordingTime;
}

DvdImageSource* GlyphCut::GetDvdImageSource(std::uint32_t movie)
{
    return GetMovie(movie)->GetDvdImageSource();
}

// Builds a doubly linked chain of copies, in cut order, that the caller owns through its first
// element. The result is null when there is no video at all or when one copy fails.
ILGlyphVideo* GlyphCut::CreateVideoChain()
{
    GlyphVideo* first = nullptr;
    GlyphVideo* previous = nullptr;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphVideo* video = videoOrNull(i);
        if (!video) continue;
        GlyphVideo* copy = CopyGlyphVideo(video);
        if (!copy) {
            delete first; // deletes the chain made so far
            return nullptr;
        }
        // Set or cleared explicitly, so that the copy agrees with its original whatever state the
        // copying left it in.
        if (video->HasThumbnailPoint())
            copy->SetThumbnailPoint(video->GetThumbnailPoint());
        else
            copy->ClearThumbnailPoint();
        if (previous) {
            previous->SetNextVideo(copy);
            copy->SetPreviousVideo(previous);
        } else {
            first = copy;
        }
        previous = copy;
    }
    return previous ? previous->GetFirstVideo() : nullptr;
}

std::uint32_t GlyphCut::GetInPoint()
{
    return m_inPoint;
}

// Stores the in point and gives the thumbnail mark to at most one video, clearing it on the
// others. The walk also runs when the time is unchanged, because JoinCut and Divide call it to
// place the mark again after the movies have changed.
void GlyphCut::SetInPoint(std::uint32_t time)
{
    if (time != m_inPoint) SetModified(true);
    m_inPoint = time;

    const std::uint32_t count = GetChildCount();
    std::uint32_t skipped = 0;
    std::uint32_t end = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        GlyphVideo* video = videoOrNull(i);
        if (!video) continue;
        const std::uint32_t duration = video->GetDuration();
        const std::uint32_t start = end;
        end = start + duration;
        bool laterVideo = false;
        for (std::uint32_t j = i + 1; j < count && !laterVideo; ++j) laterVideo = videoOrNull(j) != nullptr;
        // On a border the later video wins, and only the last video accepts its own end. With
        // lengths 3000 and 2000, time 3000 marks the second at 0, 3500 marks it at 500 and 5000 at
        // 2000; beyond 5000 no video is marked.
        if (start <= time && time <= end && !(time == end && laterVideo)) {
            // Up to the match, skipped equals the start of this video, so the difference is the
            // position within it.
            video->SetThumbnailPoint(time - skipped);
        } else {
            skipped += duration;
            video->ClearThumbnailPoint();
        }
    }
}

bool GlyphCut::SetCaptionTitle(const LString& title)
{
    // Only a chapter accepts a title. SetChapter(false) leaves an existing title stored, though it
    // cannot be changed until the cut is a chapter again.
    if (!m_chapter) return false;
    if (title != m_captionTitle) SetModified(true);
    m_captionTitle = title;
    return true;
}

// True when the movie continues the last one without a gap: the same file, and an in point equal
// to the last out point, such as 4000 and 4000. Both need a video.
bool GlyphCut::CanJoin(GlyphMovie* movie)
{
    const std::uint32_t count = GetChildCount();
    if (count == 0 || !movie) return false;
    GlyphVideo* last = videoOrNull(count - 1);
    GlyphVideo* next = movie->GetVideo();
    if (!last || !next) return false;
    return last->GetFile() == next->GetFile() && last->GetOutPoint() == next->GetInPoint();
}

// Call only after CanJoin has agreed, since it relies on a last movie and on a video in the new
// one. It stretches the last movie over the new range and leaves the argument to the caller.
void GlyphCut::JoinMovie(GlyphMovie* movie)
{
    GlyphMovie* last = GetMovie(GetChildCount() - 1);
    if (GlyphVideo* video = last->GetVideo()) video->SetEndFrame(movie->GetVideo()->GetEndFrame());
    if (last->GetAudio() && movie->GetAudio()) last->GetAudio()->SetOutPoint(movie->GetAudio()->GetOutPoint());
    // The existing source was made for the shorter movie.
    last->ClearDvdImageSource();
}

// Empties the other cut into this one but does not delete it. Each pass removes the first child of
// the source, either merged and deleted or moved across, which is what ends the loop.
bool GlyphCut::JoinCut(ILGlyphCut* other)
{
    auto* source = dynamic_cast<GlyphCut*>(other);
    // Joining a cut to itself would move its first movie to its end forever.
    if (!source || source == this) return false;
    while (source->GetChildCount() > 0) {
        ILGlyph* child = source->GetChildAt(0);
        auto* movie = dynamic_cast<GlyphMovie*>(child);
        if (CanJoin(movie)) {
            JoinMovie(movie);
            source->DeleteChild(child);
        } else {
            // Detach comes before add: in the reverse order DetachChild would clear the parent
            // link that this cut has just set.
            source->DetachChild(child);
            AddLastChild(child);
        }
    }
    SetInPoint(0);
    SetModified(true);
    return true;
}

void GlyphCut::SetRecordingDateTime(std::int64_t time)
{
    m_recordingTime = time;
    SetModified(true);
}

void GlyphCut::SetSourceFilesKept(bool keep)
{
    for (std::uint32_t i = 0; i < GetSourceCount(); ++i) {
        // Every value of a file shares the mark.
        LFile file = GetSourceFile(i);
        file.SetFileRemovedAfterDestroy(!keep);
    }
}

void GlyphCut::SetValue(std::int32_t value)
{
    // Unlike the other setters this does not mark the cut as modified, so the DVD image sources
    // survive.
    m_value = value;
}

std::int32_t GlyphCut::GetValue()
{
    return m_value;
}

// Counts all children, including a movie without video, for which GetSourceFile and
// GetSourceSegment throw.
std::uint32_t GlyphCut::GetSourceCount()
{
    return GetChildCount();
}

const LFile& GlyphCut::GetSourceFile(std::uint32_t source)
{
    return GetGlyphVideo(source)->GetFile();
}

void GlyphCut::GetSourceSegment(std::uint32_t source, LSegment& segment)
{
    GlyphVideo* video = GetGlyphVideo(source);
    segment.SetSegment(video->GetInPoint(), video->GetOutPoint());
}

std::uint32_t GlyphCut::GetPlayTime()
{
    return GetDuration();
}

// Gives the source's range in cut time: with lengths 3000 and 2000, source 1 covers 3000 to 5000.
// A source without video gets an empty range at its start, and an index past the end leaves the
// segment untouched.
bool GlyphCut::GetSourceSegmentInCut(std::uint32_t source, LSegment& segment)
{
    if (source >= GetChildCount()) return false;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < source; ++i)
        if (GlyphVideo* video = videoOrNull(i)) start += video->GetDuration();
    GlyphVideo* own = videoOrNull(source);
    segment.SetSegment(start, start + (own ? own->GetDuration() : 0));
    return true;
}

bool GlyphCut::GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment)
{
    return GetSourceSegmentInCut(source, segment);
}

// The cut is its own single entry, so any source with a video has index 0. The strict getter's
// exception serves as the test for the rest.
std::int32_t GlyphCut::GetCutIndexOfSource(std::uint32_t source)
{
    try {
        GetGlyphVideo(source);
        return 0;
    } catch (...) {
        return -1;
    }
}

std::uint32_t GlyphCut::GetSourceInCutDuration(std::uint32_t source)
{
    if (source >= GetChildCount()) throw ArrayIndexOutOfBoundsException("GlyphCut::GetSourceInCutDuration");
    return GetGlyphVideo(source)->GetDuration();
}

bool GlyphCut::IsSourceBilingual(std::uint32_t source)
{
    GlyphVideo* video = GetMovie(source)->GetVideo();
    return video && video->IsBilingualSource();
}

// The cut is selected as a whole and its children are not asked. A second hit deselects it but
// still returns it, so a non-null result does not mean that it is selected.
Glyph* GlyphCut::SelectAt(const POINT& point)
{
    if (!IsInside(point)) return nullptr;
    SetSelected(!IsSelected());
    return this;
}

void GlyphCut::SetModified(bool modified)
{
    GlyphComposite::SetModified(modified);
    // Clearing the flag leaves the sources alone. Setting it drops them even if the cut was
    // already modified, so image sources must be made after the last edit.
    if (modified) ClearDvdImageSources();
}

// Takes ownership of the movie once it has been appended. The closing SetModified also drops an
// image source the movie brought along.
void GlyphCut::AddMovie(GlyphMovie* movie)
{
    if (!movie) throw NullPointerException("GlyphCut::AddMovie");
    GlyphVideo* video = movie->GetVideo();
    const bool first = GetChildCount() == 0;
    // Checked before the movie is taken, so that a refused movie stays the
    // caller's.
    if (first && !video) throw NullPointerException("GlyphCut::GetVideo");
    AddLastChild(movie);
    // Only the first movie takes over the stored in point; later ones are cleared so that the cut
    // keeps a single thumbnail mark.
    if (first)
        video->SetThumbnailPoint(m_inPoint);
    else if (video)
        video->ClearThumbnailPoint();
    SetModified(true);
}

// Keeps the part before the given time and returns the rest as a new cut owned by the caller. Null
// means that no division took place. Chapter mark, title and recording time are not copied to the
// new cut.
GlyphCut* GlyphCut::Divide(std::uint32_t time)
{
    if (time == 0 || time >= GetDuration()) return nullptr;
    const std::uint32_t count = GetChildCount();
    std::uint32_t k = 0;
    std::uint32_t start = 0;
    GlyphVideo* video = nullptr;
    for (; k < count; ++k) {
        video = videoOrNull(k);
        if (!video) continue;
        // A time exactly on a border passes on to the later video: with lengths 3000 and 2000,
        // time 3000 stops at the second with start 3000.
        if (start + video->GetDuration() > time) break;
        start += video->GetDuration();
    }
    if (k == count || !video) return nullptr;

    LFrame span(video->GetFrame());
    // The segment is set in cut time, so the frame computed from the time and the begin frame are
    // on the same scale.
    span.SetSegment(start, start + video->GetDuration());
    const std::uint32_t frame = span.TimeToFrame(time);
    if (frame == 0) return nullptr;
    // A time that falls on the video's begin frame moves that movie whole instead of splitting it.
    // With lengths 3000 and 2000, time 3500 splits the second movie at 500.
    const bool splitMovie = frame > span.GetBeginFrame();
    // Moving the first movie whole would leave this cut empty.
    if (!splitMovie && k == 0) return nullptr;

    std::unique_ptr<GlyphCut> rest(new GlyphCut);
    std::uint32_t moveFrom = k;
    if (splitMovie) {
        std::unique_ptr<GlyphMovie> second(GetMovie(k)->Divide(time - start));
        if (!second) return nullptr;
        rest->AddMovie(second.get());
        // Released only after AddMovie has succeeded. AddMovie throws when a first movie has no
        // video, and until then the pointer still has to delete it.
        second.release();
        moveFrom = k + 1;
    }
    // The index stays fixed because each detached child lets the next one slide into its place.
    while (GetChildCount() > moveFrom) {
        Glyph* child = GetChildGlyph(moveFrom);
        DetachChild(child);
        rest->AddLastChild(child);
    }
    // Both cuts have new lengths, so both thumbnail marks start again at the beginning.
    SetInPoint(0);
    rest->SetInPoint(0);
    SetModified(true);
    return rest.release();
}

std::uint32_t GlyphCut::GetStreamCount() const
{
    std::uint32_t streams = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i))) streams += movie->GetStreamCount();
    return streams;
}

bool GlyphCut::HasBilingualMovie() const
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i));
        if (movie && movie->IsBilingual()) return true;
    }
    return false;
}

void GlyphCut::ClearDvdImageSources()
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i))) movie->ClearDvdImageSource();
}

void GlyphCut::RequestConversion(LAudioFormat audioKind, LVideoFormat videoKind, std::uint32_t videoBitRate)
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i)))
            movie->RequestConversion(audioKind, videoKind, videoBitRate);
}

// An empty cut counts as ready. A movie without video only has to be in DVD form, as there is no
// pending MPEG operation to look for.
bool GlyphCut::IsDvdReady() const
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i));
        if (!movie || !movie->IsInDvdForm()) return false;
        if (movie->GetVideo() && movie->GetVideo()->GetMpegState().HasRequisiteOperation()) return false;
    }
    return true;
}

bool GlyphCut::HasVideoInEveryMovie() const
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i));
        if (!movie || !movie->HasVideo()) return false;
    }
    return true;
}

bool GlyphCut::IsFirstVideoWide() const
{
    if (GetChildCount() == 0) return false;
    auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(0));
    return movie && movie->IsWide();
}

void GlyphCut::RequireRegulation(const LMpegState& state)
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i));
        if (!movie || !movie->GetVideo()) continue;
        movie->GetVideo()->SetMpegState(state);
        // The decision rests on the state the video reports after the call, not on the argument.
        if (movie->GetVideo()->GetMpegState().HasRequisiteOperation()) movie->ClearDvdImageSource();
    }
}

// True only when at least one movie actually lost an image source; movies that had none are still
// given the repair state.
bool GlyphCut::RequireStrongRepair()
{
    bool dropped = false;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i));
        if (!movie || !movie->GetVideo()) continue;
        movie->GetVideo()->SetMpegState(LMpegState(LMpegState::STRONG_REPAIR_REQUIRED));
        if (movie->GetVideo()->GetMpegState().HasRequisiteOperation() && movie->HasDvdImageSource()) {
            movie->ClearDvdImageSource();
            dropped = true;
        }
    }
    return dropped;
}

void GlyphCut::DeleteConvertedMpegs()
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i))) movie->DeleteConvertedMpeg();
}

LResolution GlyphCut::GetLargestResolution() const
{
    LResolution largest(0, 0);
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphVideo* video = videoOrNull(i);
        if (!video) continue;
        const SIZE size = video->GetSourceSize();
        // Negative sizes are raised to 0 before the conversion, since -480 as an unsigned value
        // would be 4294966816 and win the comparison.
        const LResolution candidate(static_cast<std::uint32_t>(std::max(0L, static_cast<long>(size.cx))),
                                    static_cast<std::uint32_t>(std::max(0L, static_cast<long>(size.cy))));
        if (candidate > largest) largest = candidate;
    }
    return largest;
}

std::uint64_t GlyphCut::GetDvdImageSourceSize() const
{
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i))) total += movie->GetDvdImageSourceSize();
    return total;
}

// The largest single estimate, not the sum: movies of 300 and 500 give 500.
std::uint64_t GlyphCut::GetMaxEstimatedMovieSize() const
{
    std::uint64_t largest = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (auto* movie = dynamic_cast<GlyphMovie*>(GetChildGlyph(i)))
            largest = std::max(largest, movie->EstimateSize());
    return largest;
}

std::uint64_t GlyphCut::EstimateSize(std::uint32_t videoBitRate, std::uint32_t audioBitRate) const
{
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphVideo* video = videoOrNull(i);
        if (!video) continue;
        // Video already in an MPEG format counts with its own bit rate; the requested rate applies
        // to the others.
        const std::uint64_t rate = isMpegFormat(video->GetVideoFormat()) ? video->GetMediaBitRate() : videoBitRate;
        // The 64-bit rate keeps the product from wrapping at 32 bits: a combined rate of 4256000
        // over a duration of 10000 adds 5320000. Each video is rounded down separately.
        total += (rate + audioBitRate) * video->GetDuration() / 8000;
    }
    return total;
}

} // namespace Varnis
