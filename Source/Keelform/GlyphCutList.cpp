/*
 * Keeps an ordered list of cuts and answers questions about it by walking the children, mostly
 * summing, comparing or forwarding to each GlyphCut. A child that is not a cut is skipped by most
 * walks, so child indexes and cut counts need not agree. For playback the movies of all cuts are
 * numbered as one run of sources; locate() turns such a number into a cut, a movie index and a
 * start time, and the source queries build on it. The iterator's current cut is a borrowed
 * pointer, checked against the children before it is used.
 */
#include "GlyphCutList.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "Utility/Exceptions.h"
#include "GlyphAudio.h"
#include "GlyphCut.h"
#include "GlyphFactory.h"
#include "ILGlyphVisitor.h"
#include "ISuperChapterStrategy.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"
#include "PlayingGlyphCutList.h"

namespace Varnis {

namespace {

constexpr std::uint64_t MEBIBYTE = 1048576;
// Bits per second, like the two audio rates below. EstimateSize takes this off the list's bit rate
// before handing the rest to the cuts as the video rate.
constexpr std::uint32_t VIDEO_RATE_ALLOWANCE = 300000;
constexpr std::uint32_t COMPRESSED_AUDIO_RATE = 384000;
constexpr std::uint32_t PCM_AUDIO_RATE = 1536000;

} // namespace

GlyphCutList::GlyphCutList()
{
    // The selection list the base already holds is deleted before its replacement goes in.
    // GetPlayingCutList casts the selection list to PlayingGlyphCutList, so another type here
    // would make it answer null.
    delete GetSelectedList();
    SetSelectedList(new PlayingGlyphCutList);
    m_aspect = LUnique::GetInstance()->IsVideoAspectRatioWide() ? ASPECT_WIDE : ASPECT_NORMAL;
    m_movieFormat.bitRate = 0;
    m_movieFormat.compressedAudio = 1;
    ResetCutIterator();
}

GlyphCutList::~GlyphCutList() = default;

// Null when the child is not a GlyphCut, which is why callers test the result before using it.
GlyphCut* GlyphCutList::cutAt(std::uint32_t index) const
{
    return dynamic_cast<GlyphCut*>(GetChildGlyph(index));
}

void GlyphCutList::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitCutList(this);
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) GetChildGlyph(i)->Accept(visitor);
    visitor.LeaveCutList(this);
}

bool GlyphCutList::HasSourceFile(const LFile& file)
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphCut* cut = cutAt(i);
        if (cut && cut->HasSourceFile(file)) return true;
    }
    return false;
}

ILPlayable* GlyphCutList::GetPlayingCutList()
{
    GetSelectedGlyphList();
    return dynamic_cast<PlayingGlyphCutList*>(GetSelectedList());
}

ILGlyphCut* GlyphCutList::GetCut(std::uint32_t index)
{
    return cutAt(index);
}

std::uint32_t GlyphCutList::GetChapterCount()
{
    std::uint32_t chapters = 0;
    for (Glyph* child : Children()) {
        auto* cut = dynamic_cast<GlyphCut*>(child);
        if (cut && cut->IsChapter()) ++chapters;
    }
    return chapters;
}

std::uint32_t GlyphCutList::GetMaxCutCount()
{
    return MAX_CHAPTER_COUNT;
}

// Rewinds and steps at once, so the first child is already current afterwards; a loop must handle
// the answered glyph before it calls NextCut.
ILGlyph* GlyphCutList::ResetCutIterator()
{
    ResetChildIterator();
    return NextCut();
}

void GlyphCutList::SetMenuButtonMax(std::int32_t count)
{
    m_menuButtonMax = count;
}

// The pointer is remembered without ownership and may outlive its cut, so later uses go through
// HasCurrentCut.
ILGlyph* GlyphCutList::NextCut()
{
    m_currentCut = GetNextChild();
    return m_currentCut;
}

bool GlyphCutList::HasCurrentCut()
{
    if (!m_currentCut) return false;
    // Compared by address only: a cut that left the list may be gone. One
    // walk of the list: the menus ask this of every cut in turn.
    for (Glyph* child : Children())
        if (static_cast<ILGlyph*>(child) == m_currentCut) return true;
    return false;
}

ILGlyphCut* GlyphCutList::GetCurrentCut()
{
    // The membership test must come before the cast: dynamic_cast reads the object, which may have
    // been deleted after leaving the list.
    if (!HasCurrentCut()) return nullptr;
    return dynamic_cast<ILGlyphCut*>(m_currentCut);
}

void GlyphCutList::setAspect(std::int32_t aspect)
{
    // Compared before the assignment, so choosing the aspect already in force does not count as an
    // edit.
    if (aspect != m_aspect) SetModified(true);
    m_aspect = aspect;
}

void GlyphCutList::SetAspectWide()
{
    setAspect(ASPECT_WIDE);
}

void GlyphCutList::SetAspectNormal()
{
    setAspect(ASPECT_NORMAL);
}

void GlyphCutList::SetAspectDependentOnFile()
{
    setAspect(ASPECT_DEPENDENT_ON_FILE);
}

bool GlyphCutList::IsAspectWide()
{
    return m_aspect == ASPECT_WIDE;
}

bool GlyphCutList::IsAspectNormal()
{
    return m_aspect == ASPECT_NORMAL;
}

void GlyphCutList::SetValue(std::int32_t value)
{
    m_value = value;
}

std::int32_t GlyphCutList::GetValue()
{
    return m_value;
}

bool GlyphCutList::IsModified()
{
    return GlyphComposite::IsModified();
}

void GlyphCutList::ClearModified()
{
    GlyphComposite::ClearModified();
}

ILGlyphCut* GlyphCutList::CreateCut(const LString& path, std::uint32_t beginFrame, std::uint32_t endFrame,
                                    const LMpegState* state, bool bilingual)
{
    // The clip is the user's file: one that is not there gives no cut, and
    // its path is never made.
    LFile file;
    // Only a failure to open the file is turned into null; other exceptions go on to the caller.
    try {
        file = LFile::Existing(path);
    } catch (const FileOpenErrorException&) {
        return nullptr;
    }
    return CreateCut(LVideoSource(file, false), beginFrame, endFrame, state, bilingual);
}

// Builds the cut, then trims its first video and audio to the saved frames. A frame of 0 means
// "not given" and leaves that end as the source set it. The unique_ptr owns the cut until
// release(), so each early return and each exception deletes it; on success the caller owns it and
// still has to add it to a list.
ILGlyphCut* GlyphCutList::CreateCut(const LVideoSource& source, std::uint32_t beginFrame, std::uint32_t endFrame,
                                    const LMpegState* state, bool bilingual)
{
    std::unique_ptr<GlyphCut> cut(CreateGlyphCutFromSource(source, state ? *state : LMpegState(), bilingual));
    if (!cut) return nullptr;
    ILGlyphVideo* video = cut->GetVideo(0);
    // Without a video there is nothing to apply the frames to, so the cut is answered untrimmed.
    if (!video) return cut.release();
    // Saved frames come from a project file: a frame the clip refuses, or a
    // begin after the end, gives no cut instead of a clip whose frame count
    // wraps around to billions of frames.
    if (beginFrame != 0 && !video->SetBeginFrame(beginFrame)) return nullptr;
    if (endFrame != 0 && !video->SetEndFrame(endFrame)) return nullptr;
    // Needed even when both setters succeed, and also when only one frame was given: a begin frame
    // is then checked against the source's own end. Equal frames pass.
    if (video->GetBeginFrame() > video->GetEndFrame()) return nullptr;
    // An audio range the saved frames cannot give throws; the cut goes with it.
    if (auto* audio = dynamic_cast<GlyphAudio*>(cut->GetAudio(0))) {
        if (beginFrame != 0) audio->SetInPoint(video->GetInPoint());
        if (endFrame != 0) audio->SetOutPoint(video->GetOutPoint());
    }
    return cut.release();
}

void GlyphCutList::SetMovieFormat(const LMovieFormat& format)
{
    m_movieFormat.bitRate = format.bitRate;
    m_movieFormat.compressedAudio = format.compressedAudio;
}

const LMovieFormat& GlyphCutList::GetMovieFormat()
{
    return m_movieFormat;
}

// Answers from the flag set through SetMpeg1, not from the movies themselves; HasMpeg1Movie is the
// one that looks at them. An empty list has no format, whatever the flag says.
std::int32_t GlyphCutList::GetVideoFormat()
{
    if (GetChildCount() == 0) return VIDEO_FORMAT_UNKNOWN;
    return m_mpeg1 ? VIDEO_FORMAT_MPEG1 : VIDEO_FORMAT_MPEG2_PS;
}

void GlyphCutList::DeleteConvertedMpegs()
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) cut->DeleteConvertedMpegs();
}

std::uint64_t GlyphCutList::EstimateSize()
{
    const std::uint32_t bitRate = m_movieFormat.bitRate;
    // Guards the unsigned subtraction. A rate of 8000000 gives 7700000, while 200000 gives 0.
    const std::uint32_t videoRate = bitRate > VIDEO_RATE_ALLOWANCE ? bitRate - VIDEO_RATE_ALLOWANCE : 0;
    std::uint32_t audioRate = m_movieFormat.compressedAudio == 1 ? COMPRESSED_AUDIO_RATE : PCM_AUDIO_RATE;
    // One bilingual movie anywhere triples the audio rate used for every cut: compressed audio
    // goes from 384000 to 1152000.
    if (HasBilingualMovie()) audioRate *= 3;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) total += cut->EstimateSize(videoRate, audioRate);
    // Rounded up once, after the bytes of all cuts are added, so the partial mebibytes of single
    // cuts do not pile up.
    return Discaro::Dvd::DivRoundUp(total, MEBIBYTE);
}

bool GlyphCutList::IsDvdReady()
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphCut* cut = cutAt(i);
        // Here a child that is not a cut makes the whole list unready instead of being skipped. An
        // empty list counts as ready.
        if (!cut || !cut->IsDvdReady()) return false;
    }
    return true;
}

bool GlyphCutList::HasBilingualMovie()
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphCut* cut = cutAt(i);
        if (cut && cut->HasBilingualMovie()) return true;
    }
    return false;
}

void GlyphCutList::AcceptMaterialPermutationVisitor(LPairFileList* list)
{
    GlyphMaterialPermutationVisitor visitor(list);
    Accept(visitor);
}

std::uint32_t GlyphCutList::GetStreamCount()
{
    std::uint32_t streams = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) streams += cut->GetStreamCount();
    return streams;
}

void GlyphCutList::RequireRegulation(bool strong)
{
    const LMpegState state(strong ? LMpegState::STRONG_REPAIR_REQUIRED : LMpegState::REGULATION_REQUIRED);
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) cut->RequireRegulation(state);
}

bool GlyphCutList::RequireStrongRepair()
{
    bool dropped = false;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) dropped = cut->RequireStrongRepair() || dropped;
    return dropped;
}

LResolution GlyphCutList::GetLargestResolution()
{
    // Also the answer for a list without cuts.
    LResolution largest(0, 0);
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphCut* cut = cutAt(i);
        if (!cut) continue;
        const LResolution candidate = cut->GetLargestResolution();
        if (candidate > largest) largest = candidate;
    }
    return largest;
}

// Walks the cuts with two running totals: the sources and the play time before the candidate. With
// cuts of 2 and 3 movies, source 3 fails 3 < 2, then passes 3 < 5, giving local 1, cutIndex 1 and
// cutStart equal to the first cut's duration. The output arguments are written only on success.
// cutIndex is a child index, so it also counts children that are not cuts.
bool GlyphCutList::locate(std::uint32_t source, GlyphCut*& cut, std::uint32_t& local, std::uint32_t& cutIndex,
                          std::uint32_t& cutStart) const
{
    std::uint32_t before = 0;
    std::uint32_t start = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphCut* candidate = cutAt(i);
        if (!candidate) continue;
        const std::uint32_t sources = candidate->GetSourceCount();
        if (source < before + sources) {
            cut = candidate;
            local = source - before;
            cutIndex = i;
            cutStart = start;
            return true;
        }
        before += sources;
        start += candidate->GetDuration();
    }
    return false;
}

GlyphVideo& GlyphCutList::sourceVideo(std::uint32_t source) const
{
    GlyphCut* cut = nullptr;
    std::uint32_t local = 0, index = 0, start = 0;
    if (locate(source, cut, local, index, start)) {
        // The local source number is used directly as a child index, which holds because a cut's
        // sources are its movies in order.
        auto* movie = dynamic_cast<GlyphMovie*>(cut->GetChildGlyph(local));
        if (movie && movie->GetVideo()) return *movie->GetVideo();
    }
    throw ArrayIndexOutOfBoundsException("GlyphCutList::GetSourceFile");
}

std::uint32_t GlyphCutList::GetSourceCount()
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) count += cut->GetSourceCount();
    return count;
}

const LFile& GlyphCutList::GetSourceFile(std::uint32_t source)
{
    return sourceVideo(source).GetFile();
}

void GlyphCutList::GetSourceSegment(std::uint32_t source, LSegment& segment)
{
    GlyphVideo& video = sourceVideo(source);
    segment.SetSegment(video.GetInPoint(), video.GetOutPoint());
}

// Adds the same durations that locate() uses for cutStart, so sequence positions and the total
// play time share one scale.
std::uint32_t GlyphCutList::GetPlayTime()
{
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) total += cut->GetDuration();
    return total;
}

bool GlyphCutList::GetSourceSegmentInCut(std::uint32_t source, LSegment& segment)
{
    GlyphCut* cut = nullptr;
    std::uint32_t local = 0, index = 0, start = 0;
    if (!locate(source, cut, local, index, start)) return false;
    return cut->GetSourceSegmentInCut(local, segment);
}

bool GlyphCutList::GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment)
{
    GlyphCut* cut = nullptr;
    std::uint32_t local = 0, index = 0, start = 0;
    if (!locate(source, cut, local, index, start)) return false;
    LSegment inCut;
    if (!cut->GetSourceSegmentInCut(local, inCut)) return false;
    // Shifts the segment from cut time to list time: 0 to 3000 in a cut that starts at 9000
    // becomes 9000 to 12000. The caller's segment is left alone when either lookup fails.
    segment.SetSegment(start + inCut.GetInPoint(), start + inCut.GetOutPoint());
    return true;
}

std::int32_t GlyphCutList::GetCutIndexOfSource(std::uint32_t source)
{
    GlyphCut* cut = nullptr;
    std::uint32_t local = 0, index = 0, start = 0;
    if (!locate(source, cut, local, index, start)) return -1;
    return static_cast<std::int32_t>(index);
}

std::uint32_t GlyphCutList::GetSourceInCutDuration(std::uint32_t source)
{
    GlyphCut* cut = nullptr;
    std::uint32_t local = 0, index = 0, start = 0;
    if (!locate(source, cut, local, index, start))
        throw ArrayIndexOutOfBoundsException("GlyphCutList::GetSourceInCutDuration");
    return cut->GetDuration();
}

bool GlyphCutList::IsSourceBilingual(std::uint32_t source)
{
    return sourceVideo(source).IsBilingualSource();
}

void GlyphCutList::AddGlyphCut(GlyphCut* cut)
{
    if (!cut) throw NullPointerException("GlyphCutList::AddGlyphCut");
    // Asked before the cut becomes a child, so the answer concerns the cuts already in the list.
    if (!CanAddChapter()) cut->SetChapter(false);
    AddLastChild(cut);
}

void GlyphCutList::InsertGlyphCut(GlyphCut* cut, std::uint32_t index)
{
    if (!cut) throw NullPointerException("GlyphCutList::AddGlyphCut");
    InsertChild(cut, index);
}

// After a true answer the cut belongs to the caller, since the list's destructor no longer reaches
// it.
bool GlyphCutList::RemoveGlyphCut(GlyphCut* cut)
{
    if (GetChildIndex(static_cast<ILGlyph*>(cut)) == -1) return false;
    DetachChild(cut);
    return true;
}

void GlyphCutList::TransferAllCut(GlyphCutList& target)
{
    const std::uint32_t count = GetChildCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Index 0 each time, because every removal moves the remaining cuts down by one; the count
        // is taken beforehand for the same reason. If a child is not a cut, the exception leaves
        // the cuts already moved in the target.
        GlyphCut* cut = cutAt(0);
        if (!cut) throw NullPointerException("GlyphCutList::TransferAllCut");
        RemoveGlyphCut(cut);
        target.AddGlyphCut(cut);
    }
}

void GlyphCutList::MoveSelectedCutsTo(std::uint32_t index)
{
    ILSelectedGlyphList* selection = GetSelectedGlyphList();
    // Only this list's own children move; anything else the selection may
    // hold (the list itself, a movie) stays where it is.
    std::vector<Glyph*> moving;
    for (std::uint32_t i = 0; i < selection->GetCount(); ++i) {
        auto* glyph = dynamic_cast<Glyph*>(selection->GetGlyph(i));
        if (glyph && GetChildIndex(glyph) != -1) moving.push_back(glyph);
    }
    if (moving.empty()) return;

    const std::uint32_t count = GetChildCount();
    index = std::min(index, count);
    // The destination is remembered as a glyph, not an index, since detaching shifts the indexes.
    // With A B C D, A and C selected and index 2, C is passed over and D becomes the anchor;
    // detaching leaves B D, the position is 1, and the result is B A C D.
    Glyph* anchor = nullptr;
    for (std::uint32_t i = index; i < count && !anchor; ++i) {
        Glyph* child = GetChildGlyph(i);
        if (std::find(moving.begin(), moving.end(), child) == moving.end()) anchor = child;
    }
    for (Glyph* glyph : moving) DetachChild(glyph);
    std::uint32_t position = anchor ? static_cast<std::uint32_t>(GetChildIndex(anchor)) : GetChildCount();
    for (Glyph* glyph : moving) InsertChild(glyph, position++);

    if (GetChildCount() > 0)
        if (GlyphCut* first = cutAt(0)) first->SetChapter(true);
}

void GlyphCutList::SelectOnly(GlyphCut* cut)
{
    // Passing null deselects every cut, as no candidate equals it.
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* candidate = cutAt(i)) candidate->SetSelected(candidate == cut);
}

void GlyphCutList::ApplySuperChapterStrategy(ISuperChapterStrategy& strategy)
{
    std::uint32_t position = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphCut* cut = cutAt(i);
        if (!cut) continue;
        // The second argument is true for the first cut only. position counts cuts rather than
        // children, so a leading child of another kind does not use up that turn.
        cut->SetChapter(strategy.IsNewSuperChapter(cut, position == 0));
        ++position;
    }
}

void GlyphCutList::RequestConversion()
{
    const LVideoFormat kind = m_mpeg1 ? VIDEO_FORMAT_MPEG1 : VIDEO_FORMAT_MPEG2_PS;
    // The bit rate is passed on whole, without the allowance that EstimateSize takes off.
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) cut->RequestConversion(AUDIO_FORMAT_PCM, kind, m_movieFormat.bitRate);
}

LAudioFormat GlyphCutList::GetAudioFormat() const
{
    return m_movieFormat.compressedAudio != 0 ? AUDIO_FORMAT_AC3 : AUDIO_FORMAT_PCM;
}

bool GlyphCutList::HasMpeg1Movie() const
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i) {
        GlyphCut* cut = cutAt(i);
        // An empty cut is skipped before GetVideo(0) can ask for a movie it does not have.
        if (!cut || cut->GetChildCount() == 0) continue;
        ILGlyphVideo* video = cut->GetVideo(0);
        if (!video) continue;
        const LVideoFormat format = video->GetVideoFormat();
        if (format == VIDEO_FORMAT_MPEG1) return true;
        // MPEG-2 settles the answer as firmly as MPEG-1 does; only other formats let the search go
        // on. An MPEG-2 cut followed by an MPEG-1 cut therefore answers false.
        if (format == VIDEO_FORMAT_MPEG2_PS) return false;
    }
    return false;
}

void GlyphCutList::ClearDvdImageSources()
{
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) cut->ClearDvdImageSources();
}

std::uint64_t GlyphCutList::GetDvdImageSourceSize() const
{
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) total += cut->GetDvdImageSourceSize();
    // Divided after summing: three cuts of 700000 bytes give 2, where dividing each one first
    // would give 0.
    return total / MEBIBYTE;
}

std::uint64_t GlyphCutList::GetMaxEstimatedMovieSize() const
{
    std::uint64_t largest = 0;
    for (std::uint32_t i = 0; i < GetChildCount(); ++i)
        if (GlyphCut* cut = cutAt(i)) largest = std::max(largest, cut->GetMaxEstimatedMovieSize());
    // Adding MEBIBYTE - 1 rounds the division up: a largest estimate of 1048577 bytes doubles to
    // 2097154 and gives 3. With no estimate at all the result is 0.
    return (2 * largest + MEBIBYTE - 1) / MEBIBYTE;
}

} // namespace Varnis
