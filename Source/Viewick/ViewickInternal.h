#pragma once
// The preview player behind ILViewickManager: the manager and its
// observable, the player over the timeline library (QuilletViewick), the
// timeline's callback (QuilletNotifier) and the translation of play-list
// positions into cut positions.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ILViewickManager.h"
#include "LPlayerCommandResult.h"
#include "Com/Object.h"
#include "Pfsrc/SKObservable.h"
#include "QltMediaObject/IQltTimeline.h"
#include "Utility/LFrame.h"
#include "Utility/LWindow.h"

namespace Varnis {

class LFile;

class VIEWICK_API ILViewickObservable : public SKObservable {
public:
    ~ILViewickObservable() override;
    virtual void setChanged() { SKObservable::setChanged(); }
    virtual void notifyObservers(void* result) { SKObservable::notifyObservers(result); }
};

class ViewickObservable : public ILViewickObservable {
public:
    // Reports come from the caller's and the player's threads: marking and
    // delivering go together.
    void Broadcast(LPlayerCommandResult& result)
    {
        std::lock_guard<std::recursive_mutex> hold(m_sending);
        setChanged();
        notifyObservers(&result);
    }

private:
    std::recursive_mutex m_sending;
};

// A play list's sources as cut segments: the first source's cut at
// [0, d0], each following cut at [o + 1, o + 1 + d] after the previous out
// point o; sources of the cut before add nothing.
class ProgressInformationTranslator {
public:
    explicit ProgressInformationTranslator(ILPlayable& list);
    // For tests: entries of (cut index, cut duration) in source order.
    explicit ProgressInformationTranslator(const std::vector<std::pair<std::int32_t, std::uint32_t>>& sources);
    virtual ~ProgressInformationTranslator();
    PlayerProgress Translate(std::int32_t positionMs) const;

    struct CutSegment {
        std::int32_t cutIndex;
        LSegment segment;
    };
    const std::vector<CutSegment>& Segments() const { return m_segments; }

private:
    void add(std::int32_t cutIndex, std::uint32_t duration);
    std::vector<CutSegment> m_segments;
};

// Milliseconds and frames of the play list's video system.
struct FrameClock {
    std::uint32_t frameLength; // 100 ns
    std::uint32_t ToFrame(std::uint32_t ms) const { return LSegmentFrameConverter::SegmentToFrame(ms, frameLength); }
    std::uint32_t ToMilliseconds(std::uint32_t frame) const
    {
        return LSegmentFrameConverter::FrameToSegment(frame, frameLength);
    }
};

// The media frames of a source's segment: [ToFrame(in), ToFrame(out) - 1],
// one less again in PAL, as the player's last frames are.
void SourceFrames(const FrameClock& clock, bool palSettings, const LSegment& segment, std::uint32_t& first,
                  std::uint32_t& last);

class TimelineViewick;

class QuilletNotifier final : public IQltPreviewNotify {
public:
    QuilletNotifier(TimelineViewick& player, ViewickObservable& observable) : m_player(player), m_observable(observable)
    { }
    ~QuilletNotifier() override;
    void Notification(std::uint32_t kind, std::uint32_t parameter) override;
    void ErrorNotification(std::uint32_t parameter) override;

private:
    TimelineViewick& m_player;
    ViewickObservable& m_observable;
};

// The timeline objects: one video group with one track of sources.
class QuilletViewick {
public:
    QuilletViewick();
    virtual ~QuilletViewick();
    QuilletViewick(const QuilletViewick&) = delete;
    QuilletViewick& operator=(const QuilletViewick&) = delete;

    void Clear();
    bool AddSource(const LFile& file, const LSegment& segment, const FrameClock& clock, bool palSettings);
    // False when no preview could be made.
    bool OpenPreview(HWND owner, const RECT& rect, IQltPreviewNotify* notify);
    // The preview's thread and notices have ended when this returns.
    void ClosePreview();
    IQltPreview* Preview() const { return m_preview; }
    std::uint32_t LastFrame() const { return m_nextFrame == 0 ? 0 : m_nextFrame - 1; }
    std::int32_t SourceCount() const { return m_sourceCount; }

private:
    Discaro::Com::Ptr<IQltTrack> track(std::int32_t index) const; // null when there is none

    IQltTimeline* m_timeline = nullptr;
    IQltPreview* m_preview = nullptr;
    std::int32_t m_trackIndex = 0;
    std::int32_t m_sourceCount = 0;
    std::uint32_t m_nextFrame = 0;
};

class TimelineViewick {
public:
    explicit TimelineViewick(ViewickObservable& observable);
    virtual ~TimelineViewick();

    void SetPlayList(ILPlayable* list);
    void Play();
    void Pause();
    void StepForward();
    void StepBackward();
    PlayerProgress GetProgress();
    void Seek(int positionMs);
    void SetWindow(const LWindow& window);
    PlayerProgress ProgressAt(std::int32_t positionMs);
    void Send(LPlayerCommandResult& result) { m_observable.Broadcast(result); }
    QuilletViewick& Quillet() { return *m_quillet; }

private:
    void sendProgress();
    FrameClock clock() const { return FrameClock{m_pal ? LFrame::PAL_FRAME : LFrame::NTSC_FRAME}; }

    ViewickObservable& m_observable;
    std::unique_ptr<LWindow> m_window;
    std::unique_ptr<QuilletNotifier> m_notifier;
    std::unique_ptr<ProgressInformationTranslator> m_translator;
    std::unique_ptr<QuilletViewick> m_quillet;
    bool m_pal = false;
    std::mutex m_translatorLock; // the player's notices read the translator
};

class ViewickManager final : public ILViewickManager {
public:
    ViewickManager();
    void Release() override { delete this; }
    void SetPlayList(ILPlayable* list) override { m_player.SetPlayList(list); }
    void Play() override { m_player.Play(); }
    void Pause() override { m_player.Pause(); }
    void StepForward() override { m_player.StepForward(); }
    void StepBackward() override { m_player.StepBackward(); }
    PlayerProgress* GetProgress(PlayerProgress* progress) override;
    void Seek(int positionMs) override { m_player.Seek(positionMs); }
    void SetWindow(const LWindow& window) override { m_player.SetWindow(window); }
    void AddObserver(SKObserver* observer) override { m_observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_observable.deleteObserver(observer); }
    TimelineViewick& Player() { return m_player; }

private:
    ~ViewickManager() override;
    ViewickObservable m_observable;
    TimelineViewick m_player;
};

} // namespace Varnis
