/*
 * Plays a DVD through a navigator object and keeps the controlling window informed.
 * CTervaneDvdGraph::BuildGraph creates the navigator, binds the wrapper that issues DVD commands,
 * and attaches a hidden-size event window. The navigator then posts kNavigatorMessage to that
 * window, whose OnMessage calls ProcessNavigatorEvents; this updates the play state, title,
 * chapter and time, sends state messages to the control and calls the On... callbacks. Mouse, key,
 * menu and timer messages take the same window back to the wrapper. ReleaseGraph undoes the
 * bindings before it destroys the navigator, so a graph must be released before another is
 * created.
 */
#include "Glimvue/DvdGraph.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "MediaGraph/NotifyWindow.h"
#include "Resource/Resource.h"
#include "Resource/ResourceRecords.h"
#include "User/Controls.h"
#include "User/User.h"

namespace Glimvue {
namespace {

constexpr long kEcComplete = 0x01, kEcUserAbort = 0x02, kEcTitleChange = 0x102, kEcChapterStart = 0x103,
               kEcAudioStream = 0x104, kEcSubpictureStream = 0x105, kEcAngle = 0x106, kEcCurrentTime = 0x10B,
               kEcError = 0x10C, kEcNoFirstPlay = 0x10F, kEcRateChange = 0x110, kEcPlaybackStopped = 0x112;

// The ids must stay consecutive, with kTimerGprm first and kTimerSubpicture last: AttachGraph
// kills all the poll timers by counting from one to the other.
constexpr UINT kTimerGprm = 1001, kTimerSprm = 1002, kTimerAudio = 1003, kTimerVideo = 1004, kTimerSubpicture = 1005;
constexpr UINT kVkApps = 0x5D;
constexpr const char16_t* kEventClass = u"CPreviewEventWnd";

// The object pointer sits in the window's user data. It is unset while CreateWindowExW runs and
// cleared again by Destroy, so messages from creation and destruction get the default handling
// instead of reaching the object.
LRESULT EventWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CPreviewEventWnd*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && self->Window() == window) return self->OnMessage(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}


} // namespace

void RegisterWindowClass(const char16_t* name, LRESULT (*procedure)(HWND, UINT, WPARAM, LPARAM))
{
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = procedure;
    description.lpszClassName = name;
    RegisterClassExW(&description); // a second registration is refused, harmlessly
}

namespace {

// Takes one decimal digit, the four bits that start at `shift`.
int Bcd(std::uint32_t code, int shift) { return int((code >> shift) & 0xF); }

} // namespace

// Each byte holds two decimal digits, hours in the lowest byte, then minutes, then seconds; the
// top byte is ignored. For example 0x00350201 decodes to 1 hour, 2 minutes, 35 seconds.
HmsTime DecodeTimecode(std::uint32_t code)
{
    HmsTime t;
    t.hours = Bcd(code, 4) * 10 + Bcd(code, 0);
    t.minutes = Bcd(code, 12) * 10 + Bcd(code, 8);
    t.seconds = Bcd(code, 20) * 10 + Bcd(code, 16);
    return t;
}

// Packs the time as decimal hhmmss, so 1:02:03 becomes 10203. With minutes and seconds below 60, a
// later time always gives a larger number.
long TimeToNumber(const HmsTime& time) { return long(time.hours) * 10000 + time.minutes * 100 + time.seconds; }

// ---------------------------------------------------------------------------
// The event window.

CPreviewEventWnd::~CPreviewEventWnd() { Destroy(); }

void CPreviewEventWnd::Destroy()
{
    if (m_hwnd && IsWindow(m_hwnd)) {
        // Cleared before DestroyWindow, which sends messages synchronously; they must no longer be
        // dispatched to this object.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
    m_hwnd = nullptr;
}

// Binds the window to a graph, reusing the window if it still exists. Cached registers, streams
// and poll periods start from zero, so values of the previous disc can't hide a change on the new
// one. False when the window can't be created, when there is no navigator (a null graph included),
// or when the navigator refuses the notification window.
bool CPreviewEventWnd::AttachGraph(CTervaneDvdGraph* graph, HWND control)
{
    m_renderer = nullptr;
    m_gprms.fill(0);
    m_sprms.fill(0);
    m_audioStreams[0] = m_audioStreams[1] = m_subpictureStreams[0] = m_subpictureStreams[1] = m_videoDomain = 0;
    m_gprmPeriod = m_sprmPeriod = m_audioPeriod = m_subpicturePeriod = m_videoPeriod = 0;
    m_graph = graph;
    if (!m_hwnd || !IsWindow(m_hwnd)) {
        RegisterWindowClass(kEventClass, EventWindowProc);
        m_hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TRANSPARENT, kEventClass, u"CPreviewEventWnd",
                                 WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 0, control,
                                 nullptr, nullptr, nullptr);
        if (!m_hwnd) return false;
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    // A reused window may still have timers running; they have to stop because the periods above
    // now say that polling is off.
    for (UINT id = kTimerGprm; id <= kTimerSubpicture; ++id) KillTimer(m_hwnd, id);
    IDvdNavigator* navigator = graph ? graph->Navigator() : nullptr;
    if (!navigator) return false;
    // The graph posts, never sends: the player thread must not wait for
    // this thread.
    return navigator->SetNotifyWindow(m_hwnd, kNavigatorMessage, reinterpret_cast<LONG_PTR>(this));
}

bool CPreviewEventWnd::AttachVideoWindow()
{
    VideoWindowState* video = m_graph ? m_graph->VideoWindow() : nullptr;
    if (!video) return false;
    video->drain = m_hwnd;
    // The renderer draws into a surface of its own, not a child window
    // of the owner, so no renderer window is found here.
    m_renderer = nullptr;
    return true;
}

void CPreviewEventWnd::FocusVideoWindow()
{
    if (m_renderer && GetFocus() != m_renderer) SetFocus(m_renderer);
}

// Returns true only when a running poll was switched off, which tells the caller to skip its read.
// A non-zero period starts the timer, or restarts it under the same id, and returns false. Period
// 0 with no poll running also returns false, so the Poll methods then do a single read without a
// timer.
bool CPreviewEventWnd::SetPollTimer(long& field, long period, UINT id)
{
    if (field != 0 && period == 0) {
        if (m_hwnd) KillTimer(m_hwnd, id);
        field = 0;
        return true;
    }
    field = period;
    if (period != 0 && m_hwnd) SetTimer(m_hwnd, id, UINT(period), nullptr);
    return false;
}

// True only when the registers were read and differ from the cached ones. The read goes to a local
// buffer first, so a failed call leaves the cache as it was.
bool CPreviewEventWnd::ReadGPRMs()
{
    std::uint16_t read[16];
    if (!m_graph || !m_graph->Wrapper().GetAllGPRMs(read)) return false;
    if (std::memcmp(read, m_gprms.data(), sizeof read) == 0) return false;
    std::memcpy(m_gprms.data(), read, sizeof read);
    return true;
}

bool CPreviewEventWnd::ReadSPRMs()
{
    std::uint16_t read[24];
    if (!m_graph || !m_graph->Wrapper().GetAllSPRMs(read)) return false;
    if (std::memcmp(read, m_sprms.data(), sizeof read) == 0) return false;
    std::memcpy(m_sprms.data(), read, sizeof read);
    return true;
}

// Unless this call switched the poll off, the callback gets the cached registers at once, changed
// or not. Later timer ticks in OnMessage report only changes.
void CPreviewEventWnd::PollGPRMs(long period)
{
    if (SetPollTimer(m_gprmPeriod, period, kTimerGprm)) return;
    ReadGPRMs();
    if (m_graph) m_graph->OnGPRMsChanged(m_gprms.data());
}

void CPreviewEventWnd::PollSPRMs(long period)
{
    if (SetPollTimer(m_sprmPeriod, period, kTimerSprm)) return;
    ReadSPRMs();
    if (m_graph) m_graph->OnSPRMsChanged(m_sprms.data());
}

// Reads the current stream immediately as well as on each tick, so the cached value needn't wait
// for the first period to pass.
void CPreviewEventWnd::PollAudioAttributes(long period)
{
    if (!SetPollTimer(m_audioPeriod, period, kTimerAudio) && m_graph)
        m_graph->Wrapper().GetCurrentAudio(m_audioStreams[1]);
}

void CPreviewEventWnd::PollSubpictureAttributes(long period)
{
    if (!SetPollTimer(m_subpicturePeriod, period, kTimerSubpicture) && m_graph)
        m_graph->Wrapper().GetCurrentSubpicture(m_subpictureStreams[1]);
}

void CPreviewEventWnd::PollVideoAttributes(long period)
{
    if (!SetPollTimer(m_videoPeriod, period, kTimerVideo) && m_graph) m_graph->Wrapper().GetCurrentDomain(m_videoDomain);
}

// Takes a timer id, not an index. 0 means that the poll is off or the id is unknown.
long CPreviewEventWnd::PollPeriod(int timer) const
{
    switch (timer) {
    case kTimerGprm: return m_gprmPeriod;
    case kTimerSprm: return m_sprmPeriod;
    case kTimerAudio: return m_audioPeriod;
    case kTimerVideo: return m_videoPeriod;
    case kTimerSubpicture: return m_subpicturePeriod;
    default: return 0;
    }
}

// Shows the menu only while the video is as wide as the screen, as EnterFullScreen makes it. The
// popup is built from the children of the resource menu's first top-level entry; children that are
// neither items nor separators are left out.
void CPreviewEventWnd::ShowRemoteMenu(int x, int y)
{
    VideoWindowState* video = m_graph ? m_graph->VideoWindow() : nullptr;
    if (!video || video->width != GetSystemMetrics(SM_CXSCREEN)) return;
    Discaro::Resource::MenuTemplate menu;
    if (!LoadMenuTemplate(m_graph->ResourceLibrary(), MAKEINTRESOURCEA(300), menu) || menu.items.empty()) return;
    HMENU popup = CreatePopupMenu();
    for (const auto& item : menu.items.front().children) {
        if (item.kind == Discaro::Resource::MenuItemTemplate::Kind::Separator)
            AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        else if (item.kind == Discaro::Resource::MenuItemTemplate::Kind::Item)
            AppendMenuW(popup, MF_STRING, item.id, item.text.c_str());
    }
    // Without a return-command flag the choice arrives as WM_COMMAND at m_hwnd, and OnMessage
    // hands it to OnCommand.
    TrackPopupMenu(popup, 0, x, y, 0, m_hwnd, nullptr);
    DestroyMenu(popup);
}

// Dereferences m_graph without a check, so callers must make sure it is set; OnMessage does so
// through its `graph` test.
void CPreviewEventWnd::OnCommand(unsigned command)
{
    CTervaneDvdGraph& g = *m_graph;
    switch (command) {
    case 0x8001:
        if (HWND control = m_hwnd ? GetParent(m_hwnd) : nullptr) SetFocus(control);
        g.OnCancelFullScreen();
        break;
    case 0x8002: g.Wrapper().ShowMenu(3); break;
    case 0x8003: g.Wrapper().ShowMenu(2); break;
    case 0x8004: g.Wrapper().ReplayFromChapter(2); break;
    case 0x8005:
        if (g.VideoWindow()) g.OnCallRemoconDialog(m_lastX, m_lastY);
        break;
    case 0x8006:
        // Resuming goes through TogglePause because it restores the state saved at the pause, such
        // as fast forward, whereas RunGraph would set the state to playing.
        if (g.m_PlayState == DvdStatePaused)
            g.TogglePause();
        else
            g.RunGraph();
        break;
    case 0x8007: g.TogglePause(); break;
    case 0x8008:
        g.OnCancelFullScreen();
        // Stopping has to come before closing: CloseGraph destroys the navigator, and StopGraph
        // does nothing without one.
        g.StopGraph();
        g.CloseGraph();
        break;
    case 0x8009: g.Wrapper().PlayNextChapter(); break;
    case 0x800A: g.StepBackChapter(); break;
    default: break;
    }
}

LRESULT CPreviewEventWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Input, timers and commands are swallowed with result 0 while no graph is open, so late
    // messages after a close do no work.
    const bool graph = m_graph && m_graph->HasGraph();
    const int x = int(LOWORD(lParam)), y = int(HIWORD(lParam));
    switch (message) {
    case kNavigatorMessage:
        if (graph) m_graph->ProcessNavigatorEvents();
        return 0;
    case WM_MOUSEMOVE:
        if (graph) m_graph->Wrapper().SelectAtPosition(x, y);
        return 0;
    case WM_LBUTTONUP:
        if (graph) {
            // The point is remembered for the actions that have no position of their own: the menu
            // opened by key and the remote dialog of command 0x8005.
            m_lastX = x;
            m_lastY = y;
            m_graph->Wrapper().ActivateButtonAt(x, y);
        }
        return 0;
    case WM_RBUTTONUP:
        if (graph) {
            m_lastX = x;
            m_lastY = y;
            ShowRemoteMenu(x, y);
        }
        return 0;
    case WM_KEYDOWN:
        if (!graph) return 0;
        switch (wParam) {
        case VK_RETURN: m_graph->Wrapper().ActivateButton(); break;
        case VK_UP: m_graph->Wrapper().SelectRelativeButton(1); break;
        case VK_DOWN: m_graph->Wrapper().SelectRelativeButton(2); break;
        case VK_LEFT: m_graph->Wrapper().SelectRelativeButton(3); break;
        case VK_RIGHT: m_graph->Wrapper().SelectRelativeButton(4); break;
        case kVkApps: ShowRemoteMenu(m_lastX, m_lastY); break;
        default: break;
        }
        return 0;
    case WM_TIMER:
        if (!graph) return 0;
        switch (wParam) {
        case kTimerGprm:
            if (ReadGPRMs()) m_graph->OnGPRMsChanged(m_gprms.data());
            break;
        case kTimerSprm:
            if (ReadSPRMs()) m_graph->OnSPRMsChanged(m_sprms.data());
            break;
        case kTimerAudio: m_graph->Wrapper().GetCurrentAudio(m_audioStreams[1]); break;
        case kTimerVideo: m_graph->Wrapper().GetCurrentDomain(m_videoDomain); break;
        case kTimerSubpicture: m_graph->Wrapper().GetCurrentSubpicture(m_subpictureStreams[1]); break;
        default: break;
        }
        return 0;
    case WM_COMMAND:
        if (graph) OnCommand(LOWORD(wParam));
        return 0;
    default: return m_hwnd ? DefWindowProcW(m_hwnd, message, wParam, lParam) : 0;
    }
}

// ---------------------------------------------------------------------------
// The graph.

long CTervaneDvdGraph::s_SavedPlayState = DvdStateNotOpen;

CTervaneDvdGraph::CTervaneDvdGraph() : m_factory(PlayerNavigatorFactory())
{
    // The graph's IMediaEventEx posts its notifications through the
    // windowing layer.
    SetMediaGraphWindowPoster(&PostMessageW);
    m_resources = LoadLibraryExW(u"qdpRes-p", nullptr, 0);
}

// The graph goes first, since ReleaseGraph takes the event window away from the navigator and ends
// the player thread; only then can the window be destroyed.
CTervaneDvdGraph::~CTervaneDvdGraph()
{
    ReleaseGraph();
    if (m_resources) FreeLibrary(m_resources);
    m_events.Destroy();
}

// SendMessageW returns after the control has handled the message, so the control's reaction runs
// before the caller continues. The state travels in lParam.
void CTervaneDvdGraph::SendState(long state)
{
    if (m_control) SendMessageW(m_control, kPlayStateMessage, 0, state);
}

// Expects the previous graph to be released already, as BuildGraph does; the assignment alone
// would drop an old navigator without detaching its windows.
bool CTervaneDvdGraph::CreateNavigatorGraph(const std::string& path)
{
    m_title = m_chapter = 0;
    m_navigator = m_factory ? m_factory(path) : nullptr;
    if (!m_navigator) {
        ReleaseGraph();
        return false;
    }
    return true;
}

// Does nothing without a navigator, so repeated calls are fine. m_PlayState is left alone;
// CloseGraph resets it.
void CTervaneDvdGraph::ReleaseGraph()
{
    if (!m_navigator) return;
    if (VideoWindowState* video = m_navigator->VideoWindow()) video->owner = nullptr;
    m_navigator->VideoWindowChanged();
    m_navigator->SetNotifyWindow(nullptr, 0, 0);
    // The wrapper was given the raw navigator pointer, so it must let go before the reset below.
    m_wrapper.SetBuilder(nullptr);
    m_navigator.reset(); // joins the player thread
}

bool CTervaneDvdGraph::CloseGraph()
{
    ReleaseGraph();
    m_PlayState = DvdStateNotOpen;
    return true;
}

// Opens the disc at `path` and leaves it stopped; RunGraph starts it. Any failure releases what
// was built and reports string 82 when the navigator or wrapper can't be set up, or 83 when the
// directory or event window is refused.
bool CTervaneDvdGraph::BuildGraph(const std::string& path, HWND control)
{
    m_control = control;
    m_chapterStartPending = false;
    ReleaseGraph();
    if (!CreateNavigatorGraph(path)) {
        ReportError(82);
        return false;
    }
    if (!m_wrapper.SetBuilder(m_navigator.get())) {
        ReleaseGraph();
        ReportError(82);
        return false;
    }
    if (!m_wrapper.SetDvdDirectory(path) || !m_events.AttachGraph(this, control)) {
        ReleaseGraph();
        ReportError(83);
        return false;
    }
    m_PlayState = DvdStateStopped;
    return true;
}

// Puts the video at the origin of `window` with that window's size. Only the size is taken from
// the screen rectangle: left 100, right 740, top 50, bottom 530 gives 640 by 480. A null window
// gives size 0 by 0.
bool CTervaneDvdGraph::PlaceVideoWindow(HWND window)
{
    if (!m_events.AttachVideoWindow()) return false;
    VideoWindowState* video = VideoWindow();
    RECT r{};
    if (window) GetWindowRect(window, &r);
    // Clears the bits 0x00C40000 and keeps the other low 32 bits.
    video->style &= long(0xFF3BFFFF);
    video->exStyle &= ~long(0x00020301);
    video->owner = window;
    video->foreground = false;
    video->x = 0;
    video->y = 0;
    video->width = r.right - r.left;
    video->height = r.bottom - r.top;
    // Editing the state fields isn't enough by itself; each method that changes them ends with
    // this call to tell the navigator.
    m_navigator->VideoWindowChanged();
    return true;
}

bool CTervaneDvdGraph::EnterFullScreen()
{
    VideoWindowState* video = VideoWindow();
    if (!video) return false;
    m_savedOwner = video->owner;
    video->owner = nullptr;
    video->x = video->y = 0;
    video->width = GetSystemMetrics(SM_CXSCREEN);
    video->height = GetSystemMetrics(SM_CYSCREEN);
    video->foreground = true;
    m_navigator->VideoWindowChanged();
    return true;
}

// Needs the owner saved by EnterFullScreen and fails without one. It is forgotten only after the
// video is back in place, so a failed attempt can be repeated.
bool CTervaneDvdGraph::LeaveFullScreen()
{
    if (!m_savedOwner) return false;
    if (!PlaceVideoWindow(m_savedOwner)) return false;
    m_savedOwner = nullptr;
    return true;
}

bool CTervaneDvdGraph::RunGraph()
{
    if (!m_navigator) return false;
    ShowVideo();
    if (!m_navigator->Run()) {
        ReportError(89);
        return false;
    }
    m_PlayState = DvdStatePlaying;
    return true;
}

// m_PlayState isn't changed here; a completion event in ProcessNavigatorEvents or CloseGraph does
// that.
bool CTervaneDvdGraph::StopGraph()
{
    if (!m_navigator || m_PlayState == DvdStateNotOpen) return false;
    HideVideo();
    return m_navigator->Stop();
}

// Starts and at once pauses playback with the picture hidden, then blocks the calling thread for
// s_cueWaitMilliseconds, also when the pause failed.
bool CTervaneDvdGraph::CueGraph()
{
    if (!m_navigator) return false;
    HideVideo();
    // Our graph changes state synchronously: no intermediate state to wait out.
    m_navigator->Run();
    const bool paused = m_navigator->PauseGraph();
    std::this_thread::sleep_for(std::chrono::milliseconds(s_cueWaitMilliseconds));
    if (!paused) ReportError(89);
    return paused;
}

int CTervaneDvdGraph::s_cueWaitMilliseconds = 5000;

// The state changes only after the wrapper accepted the command. States other than playing,
// scanning and paused count as success and do nothing.
bool CTervaneDvdGraph::TogglePause()
{
    switch (m_PlayState) {
    case DvdStatePlaying:
    case DvdStateFastForward:
    case DvdStateFastBackward:
        if (!m_navigator || !m_wrapper.Pause(true)) return false;
        s_SavedPlayState = m_PlayState;
        m_PlayState = DvdStatePaused;
        return true;
    case DvdStatePaused:
        if (!m_navigator || !m_wrapper.Pause(false)) return false;
        m_PlayState = s_SavedPlayState;
        return true;
    default: return true;
    }
}

// Replays the current chapter when playback is more than 3 past its start, otherwise goes to the
// previous one. With a start of 10203, a time of 10207 replays and 10206 steps back. The
// comparison is made only if the title and chapter read now match those of the last events, as the
// stored start belongs to them.
bool CTervaneDvdGraph::StepBackChapter()
{
    if (!m_navigator) return false;
    long title = 0, chapter = 0;
    if (!m_wrapper.GetCurrentTitle(title)) title = 0;
    if (!m_wrapper.GetChapterNumber(chapter)) chapter = 0;
    if (title == m_title && chapter == m_chapter) {
        const long start = TimeToNumber(m_chapterStart), now = TimeToNumber(m_time);
        if (now > start && now - start > 3) return m_wrapper.ReplayFromChapter(chapter);
    }
    return m_wrapper.PlayPrevChapter();
}

// Converts seconds to whole milliseconds, dropping the fraction: 1.2345 becomes 1234. The output
// is untouched on failure.
bool CTervaneDvdGraph::GetPlayPosition(long& milliseconds)
{
    double seconds = 0;
    if (!m_navigator || !m_navigator->GetPosition(seconds)) return false;
    milliseconds = long(seconds * 1000.0);
    return true;
}

void CTervaneDvdGraph::ShowVideo()
{
    VideoWindowState* video = VideoWindow();
    if (!video || video->visible) return;
    video->visible = true;
    m_navigator->VideoWindowChanged();
}

void CTervaneDvdGraph::HideVideo()
{
    VideoWindowState* video = VideoWindow();
    if (!video) return;
    video->autoShow = false;
    video->visible = false;
    m_navigator->VideoWindowChanged();
}

// Maps 0 to 100 onto -10000 to 0 along a square curve: 0 gives -10000, 50 gives -7500, 100 gives
// 0.
bool CTervaneDvdGraph::SetVolume(long volume) { return m_navigator && m_navigator->SetVolume(volume * volume - 10000); }

// Passes null to OnDvdError when the resource library or the string is absent, so handlers must
// accept null.
void CTervaneDvdGraph::ReportError(UINT id)
{
    char16_t text[512] = {};
    const int length = m_resources ? LoadStringW(m_resources, id, text, 512) : 0;
    OnDvdError(length > 0 ? text : nullptr);
}

bool CTervaneDvdGraph::PlayTitleShown(long title)
{
    if (!m_navigator) return false;
    ShowVideo();
    return m_wrapper.PlayTitle(title);
}

bool CTervaneDvdGraph::ResumeShown()
{
    if (!m_navigator) return false;
    ShowVideo();
    return m_wrapper.Resume();
}

bool CTervaneDvdGraph::ChapterPlay(long chapter)
{
    if (!m_navigator) return false;
    const bool played = m_wrapper.ReplayFromChapter(chapter);
    // Makes the next time event record the chapter's start, which StepBackChapter measures from.
    m_chapterStartPending = true;
    return played;
}

bool CTervaneDvdGraph::TimePlay(long title, std::uint32_t time)
{
    return m_navigator && m_wrapper.PlayAtTimeInTitle(title, time);
}

// Only issues the command; m_PlayState follows when the rate change event arrives.
bool CTervaneDvdGraph::Scan(double speed, bool forwards)
{
    if (!m_navigator || m_PlayState == DvdStateNotOpen) return false;
    return forwards ? m_wrapper.PlayForwards(speed) : m_wrapper.PlayBackwards(speed);
}

// Empties the queue, so one posted message may serve several events and a later one may find none.
void CTervaneDvdGraph::ProcessNavigatorEvents()
{
    long code = 0, p1 = 0, p2 = 0;
    // A callback may close the graph: look again before each event.
    while (m_navigator && m_navigator->GetEvent(code, p1, p2)) {
        switch (code) {
        case kEcComplete:
        case kEcUserAbort:
        case kEcNoFirstPlay:
        case kEcPlaybackStopped:
            SendState(DvdStateStopped);
            m_PlayState = DvdStateStopped;
            OnPlayComplete();
            break;
        case kEcTitleChange:
            // The callback runs before the update, so m_title still holds the previous title
            // during it.
            OnTitleChange(p1);
            m_chapter = 0;
            m_title = p1;
            break;
        case kEcChapterStart: {
            long title = m_title;
            if (m_wrapper.GetCurrentTitle(title)) m_title = title;
            m_chapter = p1;
            // A provisional start, the last time seen; the next time event replaces it with the
            // first time inside the chapter.
            m_chapterStart = m_time;
            m_chapterStartPending = true;
            OnChapterStart(p1);
            break;
        }
        case kEcAudioStream: OnAudioStreamChange(p1); break;
        case kEcSubpictureStream: OnSubpictureStreamChange(p1); break;
        case kEcAngle: OnAngleChange(p1); break;
        case kEcCurrentTime: {
            // Time events that arrive while paused or scanning must not turn the state back to
            // playing.
            if (m_PlayState != DvdStatePaused && m_PlayState != DvdStateFastForward &&
                m_PlayState != DvdStateFastBackward) {
                m_PlayState = DvdStatePlaying;
                SendState(DvdStatePlaying);
            }
            const HmsTime decoded = DecodeTimecode(std::uint32_t(p1));
            if (m_chapterStartPending) {
                m_chapterStart = decoded;
                m_chapterStartPending = false;
            }
            m_time = decoded;
            OnCurrentTime(p1);
            break;
        }
        case kEcError:
            SendState(DvdStateNotOpen);
            m_PlayState = DvdStateNotOpen;
            break;
        case kEcRateChange:
            if (p1 == 10000) {
                SendState(DvdStatePlaying);
            } else if (p1 > 0) {
                // The sign of the rate picks the direction: 20000 means forward, -20000 backward,
                // and 0 changes nothing.
                SendState(DvdStateFastForward);
                m_PlayState = DvdStateFastForward;
            } else if (p1 < 0) {
                SendState(DvdStateFastBackward);
                m_PlayState = DvdStateFastBackward;
            }
            break;
        default: break;
        }
    }
}

} // namespace Glimvue
