#pragma once
// The preview's playback graph (CTervaneDvdGraph) and its event window
// (CPreviewEventWnd). The graph builds a DVD graph for a folder, keeps the
// play state, the current title, chapter and time from the navigator's
// notifications and reports through virtual callbacks, which the control
// turns into its events. The event window receives the notifications
// (posted, never sent, from the player thread), the input the video window
// drains to it, the register poll timers and the full-screen menu.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Base/WinTypes.h"
#include "Glimvue/DvdNavigator.h"
#include "Resource/Resource.h"
#include "MediaGraph/DvdPlayer.h"

namespace Glimvue {

enum enumDvdPlayState : long {
    DvdStateNotOpen = 0,
    DvdStateStopped = 1,
    DvdStatePaused = 2,
    DvdStatePlaying = 3,
    DvdStateFastForward = 4,
    DvdStateFastBackward = 5,
};

inline constexpr UINT kNavigatorMessage = 0x0400 + 1; // WM_USER+1
inline constexpr UINT kPlayStateMessage = 0x0400 + 100; // WM_USER+100

struct HmsTime {
    int hours = 0, minutes = 0, seconds = 0;
};
// The BCD DVD time code: nibbles from the lowest bits, hour units first.
HmsTime DecodeTimecode(std::uint32_t code);
long TimeToNumber(const HmsTime& time);

// Registers a window class of this module's windows (once; later calls do nothing).
void RegisterWindowClass(const char16_t* name, LRESULT (*procedure)(HWND, UINT, WPARAM, LPARAM));

// Creates the DVD graph of a folder (the graph builder's render of the
// volume); null when the folder holds none.
using NavigatorFactory = std::function<std::unique_ptr<IDvdNavigator>(const std::string& path)>;
// The factory over the media graph's DVD graph builder, made by its class
// id: pictures to the shared video renderer in the control's window, sound
// to the shared sound renderer. With `sink` the player's packets go there
// instead (and nothing to the renderers); `observer` sees them beside the
// decoders. Pictures and stills are timed by `clock`; with none, by the
// sound renderer's clock when there is no sink, else not at all (full
// speed, stills skipped).
NavigatorFactory PlayerNavigatorFactory(Discaro::MediaGraph::Dvd::Sink* sink = nullptr,
                                        Discaro::MediaGraph::Dvd::Clock* clock = nullptr,
                                        Discaro::MediaGraph::Dvd::Sink* observer = nullptr);

class CTervaneDvdGraph;

class CPreviewEventWnd {
public:
    ~CPreviewEventWnd();
    HWND Window() const { return m_hwnd; }
    bool AttachGraph(CTervaneDvdGraph* graph, HWND control);
    bool AttachVideoWindow();
    void FocusVideoWindow();
    void PollGPRMs(long period);
    void PollSPRMs(long period);
    void PollAudioAttributes(long period);
    void PollSubpictureAttributes(long period);
    void PollVideoAttributes(long period);
    void ShowRemoteMenu(int x, int y);
    void Destroy();
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    long PollPeriod(int timer) const;
    int LastX() const { return m_lastX; }
    int LastY() const { return m_lastY; }

private:
    bool SetPollTimer(long& field, long period, UINT id);
    bool ReadGPRMs();
    bool ReadSPRMs();
    void OnCommand(unsigned command);

    HWND m_hwnd = nullptr;
    int m_lastX = 0, m_lastY = 0;
    CTervaneDvdGraph* m_graph = nullptr;
    HWND m_renderer = nullptr;
    std::array<std::uint16_t, 16> m_gprms{};
    std::array<std::uint16_t, 24> m_sprms{};
    long m_gprmPeriod = 0, m_sprmPeriod = 0, m_audioPeriod = 0, m_subpicturePeriod = 0, m_videoPeriod = 0;
    long m_audioStreams[2]{}, m_subpictureStreams[2]{}, m_videoDomain = 0; // attribute caches
};

class CTervaneDvdGraph {
public:
    CTervaneDvdGraph();
    virtual ~CTervaneDvdGraph();

    void SetNavigatorFactory(NavigatorFactory factory) { m_factory = std::move(factory); }

    bool BuildGraph(const std::string& path, HWND control);
    bool CreateNavigatorGraph(const std::string& path);
    void ReleaseGraph();
    bool CloseGraph();
    bool PlaceVideoWindow(HWND window);
    bool EnterFullScreen();
    bool LeaveFullScreen();
    bool RunGraph();
    bool StopGraph();
    bool CueGraph();
    bool TogglePause();
    bool StepBackChapter();
    bool GetPlayPosition(long& milliseconds);
    bool SetVolume(long volume);
    void ReportError(UINT id);
    void ProcessNavigatorEvents();

    bool HasGraph() const { return m_navigator != nullptr; }
    IDvdNavigator* Navigator() const { return m_navigator.get(); }
    CDvdNavigatorFilter& Wrapper() { return m_wrapper; }
    CPreviewEventWnd& EventWindow() { return m_events; }
    HMODULE ResourceLibrary() const { return m_resources; }
    VideoWindowState* VideoWindow() const { return m_navigator ? m_navigator->VideoWindow() : nullptr; }

    // Graph forms of the wrapper's calls the control makes.
    bool PlayTitleShown(long title);
    bool ResumeShown();
    bool ChapterPlay(long chapter);
    bool TimePlay(long title, std::uint32_t time);
    bool Scan(double speed, bool forwards);

    long m_PlayState = DvdStateNotOpen;
    static long s_SavedPlayState;
    static int s_cueWaitMilliseconds; // CueGraph's settling wait; tests shorten it
    long CurrentTitle() const { return m_title; }
    long CurrentChapter() const { return m_chapter; }
    HmsTime CurrentTime() const { return m_time; }
    HmsTime ChapterStartTime() const { return m_chapterStart; }

    // Callbacks; the base does nothing.
    virtual void OnDvdError(const char16_t*) {}
    virtual void OnPlayComplete() {}
    virtual void OnTitleChange(long) {}
    virtual void OnChapterStart(long) {}
    virtual void OnCurrentTime(long) {}
    virtual void OnCancelFullScreen() {}
    virtual void OnGPRMsChanged(const std::uint16_t*) {}
    virtual void OnSPRMsChanged(const std::uint16_t*) {}
    virtual void OnVideoAttributesChanged(const std::uint16_t*) {}
    virtual void OnAudioAttributesChanged(const std::uint16_t*) {}
    virtual void OnSubpictureAttributesChanged(const std::uint16_t*) {}
    virtual void OnSubpictureStreamChange(long) {}
    virtual void OnAudioStreamChange(long) {}
    virtual void OnAngleChange(long) {}
    virtual void OnCallRemoconDialog(long, long) {}

protected:
    // The control window's state message; a direct call, as it runs on
    // the control's thread.
    void SendState(long state);
    // The video window shown when hidden / hidden with auto-show off.
    void ShowVideo();
    void HideVideo();

    HWND m_savedOwner = nullptr;
    CDvdNavigatorFilter m_wrapper;
    CPreviewEventWnd m_events;
    std::unique_ptr<IDvdNavigator> m_navigator;
    HWND m_control = nullptr;
    long m_title = 0, m_chapter = 0;
    HmsTime m_time, m_chapterStart;
    bool m_chapterStartPending = false;
    HMODULE m_resources = nullptr;
    NavigatorFactory m_factory;
};

} // namespace Glimvue
