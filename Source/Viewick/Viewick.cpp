/*
 * Turns a play list into sources on a timeline, plays them in a preview and reports where it
 * stands in terms of cuts. TimelineViewick::SetPlayList does the preparation: it closes the old
 * preview, fills the timeline, builds the position translator and opens a new preview in the
 * window set before. The operations then act on that preview and broadcast progress on the
 * caller's thread, while QuilletNotifier broadcasts from the player's thread. Both sides read the
 * translator, which is therefore guarded by a lock. Positions are frames in the timeline and
 * milliseconds in the reports, with FrameClock converting between them.
 */
#include <new>

#include "Keelform/ILPlayable.h"
#include "Utility/LFile.h"
#include "Utility/LUnique.h"
#include "ViewickInternal.h"

namespace Varnis {

namespace {

// Play lists longer than eight hours are refused.
constexpr std::uint32_t kLongestPlayList = 28800000;
// The player's position notices while playing.
constexpr std::uint32_t kNoticeInterval = 200;

// Without settings this says yes and PalSettings says no, so both agree on NTSC.
bool NtscSettings()
{
    LUnique* settings = LUnique::GetInstance();
    return settings == nullptr || settings->IsVideoSystemNTSC();
}

// Not simply the opposite of NtscSettings: a system that is neither would get the PAL frame length
// through m_pal, but not the extra frame taken off in SourceFrames.
bool PalSettings()
{
    LUnique* settings = LUnique::GetInstance();
    return settings != nullptr && settings->IsVideoSystemPAL();
}

} // namespace

ILViewickManager::~ILViewickManager() = default;
ILViewickObservable::~ILViewickObservable() = default;
LPlayerCommandResult::~LPlayerCommandResult() = default;

LPlayerCommandResult::LPlayerCommandResult(const LPlayerCommandResult& other)
    : LCommandResult(other), commandId(other.commandId), resultCode(other.resultCode), progress(other.progress)
{
    // Copy is called on the source and fills the list passed to it; the cast is needed because
    // other is const here.
    const_cast<LErrorFileList&>(other.errorFiles).Copy(errorFiles);
}

LPlayerCommandResult& LPlayerCommandResult::operator=(const LPlayerCommandResult& other)
{
    // Keeps the error list from being copied onto itself.
    if (this == &other) return *this;
    LCommandResult::operator=(other);
    commandId = other.commandId;
    resultCode = other.resultCode;
    const_cast<LErrorFileList&>(other.errorFiles).Copy(errorFiles);
    progress = other.progress;
    return *this;
}

// The caller owns the result and ends it with Release, since the destructor is not public.
ILViewickManager* CreateViewickManager()
{
    return new (std::nothrow) ViewickManager();
}

// ---- Positions ----------------------------------------------------------------------

ProgressInformationTranslator::ProgressInformationTranslator(ILPlayable& list)
{
    const std::uint32_t n = list.GetSourceCount();
    std::int32_t previousCut = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t cut = list.GetCutIndexOfSource(i);
        // Only the first source of a run with the same cut index adds a segment, with the duration
        // of the whole cut. The test for i > 0 keeps a first cut with index 0 from being taken for
        // a repeat.
        if (i > 0 && cut == previousCut) continue;
        previousCut = cut;
        add(cut, list.GetSourceInCutDuration(i));
    }
}

ProgressInformationTranslator::ProgressInformationTranslator(
    const std::vector<std::pair<std::int32_t, std::uint32_t>>& sources)
{
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (i == 0 || sources[i].first != sources[i - 1].first) add(sources[i].first, sources[i].second);
}

ProgressInformationTranslator::~ProgressInformationTranslator() = default;

void ProgressInformationTranslator::add(std::int32_t cutIndex, std::uint32_t duration)
{
    if (m_segments.empty()) {
        m_segments.push_back(CutSegment{cutIndex, LSegment(0, duration)});
        return;
    }
    // Cuts lasting 1000 and 500 become [0, 1000] and [1001, 1501]: each new cut starts one past
    // the out point before it.
    const std::uint32_t in = m_segments.back().segment.GetOutPoint() + 1;
    m_segments.push_back(CutSegment{cutIndex, LSegment(in, in + duration)});
}

PlayerProgress ProgressInformationTranslator::Translate(std::int32_t positionMs) const
{
    // Signed 64-bit values let a negative position compare as below the out points instead of as a
    // huge unsigned number.
    std::int64_t before = 0;
    for (const CutSegment& entry : m_segments) {
        const std::int64_t out = entry.segment.GetOutPoint();
        // The out point already belongs to the next cut, and the offset counts from the previous
        // out point. With [0, 1000] and [1001, 1501], position 1000 is offset 0 of the second cut
        // and 1200 is offset 200.
        if (positionMs < out)
            return PlayerProgress{positionMs, static_cast<std::int32_t>(positionMs - before), entry.cutIndex};
        before = out;
    }
    // Reached at or after the last out point, or with no segments: the cut index is then 0 and the
    // offset counts from the last out point.
    return PlayerProgress{positionMs, static_cast<std::int32_t>(positionMs - before), 0};
}

void SourceFrames(const FrameClock& clock, bool palSettings, const LSegment& segment, std::uint32_t& first,
                  std::uint32_t& last)
{
    first = clock.ToFrame(segment.GetInPoint());
    last = clock.ToFrame(segment.GetOutPoint());
    // A segment from frame 30 to frame 60 gives 30 to 59, or 30 to 58 in PAL. The tests keep an
    // unsigned 0 from wrapping around. A very short segment can end up with last below first,
    // which AddSource corrects.
    if (last >= 1) --last;
    if (palSettings && last >= 1) --last;
}

// ---- The timeline ---------------------------------------------------------------------

QuilletViewick::QuilletViewick()
{
    // No failure is reported from here. It leaves no timeline or no track, which AddSource and
    // OpenPreview later answer with false.
    if (QltCreateTimelineObject(&m_timeline) != QLT_OK) {
        m_timeline = nullptr;
        return;
    }
    Discaro::Com::Ptr<IQltGroup> group;
    if (QltCreateGroup(group.Out()) != QLT_OK) return;
    group->SetType(QLT_GROUP_VIDEO);
    if (m_timeline->AddGroup(group.Get(), 0) != QLT_OK || m_timeline->GetGroup(0, group.Out()) != QLT_OK) return;
    Discaro::Com::Ptr<IQltTrack> made;
    if (QltCreateTrack(made.Out()) == QLT_OK) group->AddTrack(made.Get(), 0);
}

QuilletViewick::~QuilletViewick()
{
    // The preview was made by the timeline, so it goes first.
    ClosePreview();
    if (m_timeline) m_timeline->Release();
}

Discaro::Com::Ptr<IQltTrack> QuilletViewick::track(std::int32_t index) const
{
    Discaro::Com::Ptr<IQltTrack> found;
    if (!m_timeline || index < 0) return found;
    Discaro::Com::Ptr<IQltGroup> group;
    if (m_timeline->GetGroup(0, group.Out()) != QLT_OK) return found;
    if (group->GetTrack(static_cast<std::uint32_t>(index), found.Out()) != QLT_OK) found.Detach();
    return found;
}

// Resetting m_nextFrame makes the next source start at frame 0. The preview must be closed before,
// as SetPlayList does, because it plays from these tracks.
void QuilletViewick::Clear()
{
    for (std::int32_t i = 0; i <= m_trackIndex; ++i) {
        if (const Discaro::Com::Ptr<IQltTrack> t = track(i)) t->RemoveAllSources();
    }
    m_sourceCount = 0;
    m_nextFrame = 0;
    m_trackIndex = 0;
}

bool QuilletViewick::AddSource(const LFile& file, const LSegment& segment, const FrameClock& clock, bool palSettings)
{
    if (!file.IsExist()) return false;
    std::uint32_t a = 0, b = 0;
    SourceFrames(clock, palSettings, segment, a, b);
    // A segment too short to keep a frame still plays one.
    if (b < a) b = a;
    const Discaro::Com::Ptr<IQltTrack> target = track(m_trackIndex);
    if (!target) return false;
    Discaro::Com::Ptr<IQltMediaObject> media;
    Discaro::Com::Ptr<IQltSource> source;
    bool added = false;
    if (QltCreateMediaObjectW(file.GetPathName().GetString(), media.Out()) == QLT_OK && media &&
        QltCreateSource(source.Out()) == QLT_OK && source && source->SetMedia(media.Get()) == QLT_OK) {
        // Both ends are inclusive. Media frames 30 to 59 placed at timeline frame 0 stop at 29,
        // and the next source starts at 30.
        const std::uint32_t stop = m_nextFrame + (b - a);
        source->SetTimelineStart(m_nextFrame);
        source->SetTimelineStop(stop);
        source->SetMediaStart(a);
        source->SetMediaStop(b);
        source->SetRegulationMode(1);
        // The running position moves on only after the track took the source, so a failed one
        // leaves no gap.
        if (target->AddSource(source.Get(), 0) == QLT_OK) {
            m_nextFrame = stop + 1;
            ++m_sourceCount;
            added = true;
        }
    }
    return added;
}

bool QuilletViewick::OpenPreview(HWND owner, const RECT& rect, IQltPreviewNotify* notify)
{
    ClosePreview();
    if (!m_timeline) return false;
    m_preview = m_timeline->CreatePreview();
    if (!m_preview) return false;
    m_preview->SetWindowPosition(rect.left, rect.top, rect.right, rect.bottom);
    m_preview->SetNotifyInterval(kNoticeInterval);
    m_preview->SetNotify(notify);
    m_preview->SetOwner(owner);
    return true;
}

void QuilletViewick::ClosePreview()
{
    // Once closed, Preview() returns null and the player's operations skip the preview, so closing
    // twice does no harm.
    if (!m_preview) return;
    m_preview->SetOwner(nullptr);
    m_preview->SetNotify(nullptr);
    m_preview->Release();
    m_preview = nullptr;
}

// ---- Notices ------------------------------------------------------------------------------

QuilletNotifier::~QuilletNotifier() = default;

// Called on the player's thread. At the end, observers first get the progress of position 0 and
// then the end notice, so a display is back at the start when it learns that playing is over.
// Other kinds are ignored.
void QuilletNotifier::Notification(std::uint32_t kind, std::uint32_t)
{
    if (kind == QLT_PREVIEW_POSITION) {
        LPlayerCommandResult result(PlayerProgressNotice, 0, m_player.GetProgress());
        m_observable.Broadcast(result);
    } else if (kind == QLT_PREVIEW_END) {
        LPlayerCommandResult start(PlayerProgressNotice, 0, m_player.ProgressAt(0));
        m_observable.Broadcast(start);
        LPlayerCommandResult ended(PlayerEnded, 0);
        m_observable.Broadcast(ended);
    }
}

void QuilletNotifier::ErrorNotification(std::uint32_t)
{
    // The error's own code is not passed on; the position in this report is all zeros.
    LPlayerCommandResult result(PlayerProgressNotice, 1);
    m_observable.Broadcast(result);
}

// ---- The player ------------------------------------------------------------------------------

TimelineViewick::TimelineViewick(ViewickObservable& observable)
    : m_observable(observable),
      m_notifier(std::make_unique<QuilletNotifier>(*this, observable)),
      m_quillet(std::make_unique<QuilletViewick>())
{
}

TimelineViewick::~TimelineViewick()
{
    // The player's thread and notices end before what they read goes.
    m_quillet.reset();
}

void TimelineViewick::SetPlayList(ILPlayable* list)
{
    // The old list's player and its notices end first: they read the
    // translator and the timeline that change now.
    m_quillet->ClosePreview();
    m_quillet->Clear();
    {
        std::lock_guard<std::mutex> hold(m_translatorLock);
        m_translator.reset();
    }
    if (list == nullptr || !m_window) return;
    // Exactly 28800000 ms, which is 8 x 3600 x 1000, is still accepted. This refusal has an empty
    // error list, which tells it from one caused by sources.
    if (list->GetPlayTime() > kLongestPlayList) {
        LPlayerCommandResult refused(PlayerPlayListRefused, 1);
        Send(refused);
        return;
    }
    const std::uint32_t n = list->GetSourceCount();
    if (n == 0) return;
    // Must be set before the loop, because clock() picks the frame length from it.
    m_pal = !NtscSettings();
    LPlayerCommandResult refused(PlayerPlayListRefused, 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (list->GetCutIndexOfSource(i) == -1) continue;
        const LFile& file = list->GetSourceFile(i);
        LSegment segment;
        list->GetSourceSegment(i, segment);
        // The loop goes on after a failure, so that one report names all the sources that could
        // not be added.
        if (!m_quillet->AddSource(file, segment, clock(), PalSettings())) refused.errorFiles.AddErrorFile(file, 0);
    }
    if (refused.errorFiles.GetCount() != 0) {
        // A single bad source refuses the whole list; the sources already added are taken out
        // again.
        m_quillet->Clear();
        Send(refused);
        return;
    }
    {
        // The translator has to be in place before the preview opens, as the preview's notices
        // read it.
        std::lock_guard<std::mutex> hold(m_translatorLock);
        m_translator = std::make_unique<ProgressInformationTranslator>(*list);
    }
    RECT rect{};
    try {
        rect = m_window->GetRect();
    } catch (const InvalidWindowException&) {
        // The list stays loaded without a preview: operations then move nothing, but still report
        // progress.
        return;
    }
    m_quillet->OpenPreview(m_window->GetHwnd(), rect, m_notifier.get());
}

void TimelineViewick::sendProgress()
{
    LPlayerCommandResult result(PlayerProgressNotice, 0, GetProgress());
    Send(result);
}

void TimelineViewick::Play()
{
    if (IQltPreview* p = m_quillet->Preview()) p->Play(0);
    sendProgress();
}

void TimelineViewick::Pause()
{
    if (IQltPreview* p = m_quillet->Preview()) p->Pause();
    sendProgress();
}

void TimelineViewick::StepForward()
{
    if (IQltPreview* p = m_quillet->Preview()) {
        // Pausing first keeps the position from moving on between reading it and seeking.
        p->Pause();
        std::uint32_t at = 0;
        p->GetPosition(&at);
        // With a last frame of 299, frame 10 steps to 11 and frame 299 to 0.
        p->Seek(at >= m_quillet->LastFrame() ? 0 : at + 1);
    }
    sendProgress();
}

void TimelineViewick::StepBackward()
{
    if (IQltPreview* p = m_quillet->Preview()) {
        p->Pause();
        std::uint32_t at = 0;
        p->GetPosition(&at);
        p->Seek(at == 0 ? m_quillet->LastFrame() : at - 1);
    }
    sendProgress();
}

PlayerProgress TimelineViewick::ProgressAt(std::int32_t positionMs)
{
    // Called from the caller's thread and from the player's notices. Without a play list the
    // result is all zeros.
    std::lock_guard<std::mutex> hold(m_translatorLock);
    return m_translator ? m_translator->Translate(positionMs) : PlayerProgress{};
}

PlayerProgress TimelineViewick::GetProgress()
{
    std::uint32_t frame = 0;
    if (IQltPreview* p = m_quillet->Preview()) p->GetPosition(&frame);
    return ProgressAt(static_cast<std::int32_t>(clock().ToMilliseconds(frame)));
}

void TimelineViewick::Seek(int positionMs)
{
    if (IQltPreview* p = m_quillet->Preview()) {
        if (positionMs != 0) {
            p->Pause();
            // A negative position goes to frame 0, and one beyond the end is held at the last
            // frame below.
            const std::uint32_t frame = positionMs < 0 ? 0 : clock().ToFrame(static_cast<std::uint32_t>(positionMs));
            p->Seek(std::min(m_quillet->LastFrame(), frame));
        } else {
            p->Stop();
        }
    }
    // Unlike the other operations, Seek sends no report when no list is loaded. The lock is given
    // up before ProgressAt, which takes the same non-recursive mutex itself and would otherwise
    // deadlock.
    bool translated;
    {
        std::lock_guard<std::mutex> hold(m_translatorLock);
        translated = m_translator != nullptr;
    }
    if (!translated) return;
    // Reports the position asked for, not the frame the preview was limited to.
    LPlayerCommandResult result(PlayerProgressNotice, 0, ProgressAt(positionMs));
    Send(result);
}

void TimelineViewick::SetWindow(const LWindow& window)
{
    // If the LWindow constructor throws, the assignment does not happen and the former window
    // stays in use.
    m_window = std::make_unique<LWindow>(window.GetHwnd());
}

// ---- The manager ---------------------------------------------------------------------------------

ViewickManager::ViewickManager() : m_player(m_observable) { }

// Members go in reverse order of declaration: m_player ends first, and with it the notices, while
// m_observable is still there to receive them.
ViewickManager::~ViewickManager() = default;

PlayerProgress* ViewickManager::GetProgress(PlayerProgress* progress)
{
    if (progress) *progress = m_player.GetProgress();
    return progress;
}

} // namespace Varnis
