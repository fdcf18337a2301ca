/*
 * Ties the DVD playback graph to a host window and to event sinks. Commands go down to the graph
 * or its Wrapper() and answer S_OK or S_FALSE, while the graph's callbacks come back up and leave
 * through Fire. Opening a folder replaces the format engine first and then builds a graph on the
 * control's window, so the window has to be created beforehand. m_PlayState is shared by the
 * commands, the window message that overwrites it and the teardown code.
 */
#include "Glimvue/Preview.h"

#include <cstdio>
#include <exception>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Com/Variant.h"
#include "Glimvue/FormatMixer.h"
#include "Glimvue/GlimvueIds.h"
#include "User/User.h"

namespace Glimvue {
namespace {

constexpr const char16_t* kControlClass = u"GlimvuePreviewControl";
// Bits of the IObjectSafety option masks, tested together in SetInterfaceSafetyOptions.
constexpr DWORD kSafeForScripting = 1, kSafeForData = 2;

LRESULT ControlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CPreview*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The user data is still null while CreateWindowExW sends its first messages, and
    // DestroyControlWindow clears m_window before the window goes. In both phases the default
    // procedure answers, so OnMessage does not run on a half-built or closing control.
    if (self && self->ControlWindow() == window) return self->OnMessage(message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

// An address inside this module, which the engine never patches.
void ModuleAnchor() {}

// The recent list's newest folder, asked of the class its ProgID names
// (GetRecentPath, dispatch id 2); false when the class cannot be made or
// does not answer.
bool RecentPathByProgId(std::u16string& path)
{
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(PROGID_PreviewRecent1, &clsid))) return false;
    Discaro::Com::Ptr<IDispatch> recent;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, recent.OutVoid())) || !recent) return false;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = recent->Invoke(2, IID_NULL, 0x400, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
    // bstrVal is a union member, so it may be read only once the type tag says VT_BSTR. An empty
    // string still counts as an answer.
    const bool ok = hr == S_OK && result.vt == VT_BSTR;
    if (ok) path = std::u16string(Discaro::Com::BstrView(result.bstrVal));
    // Frees the returned string, which is why the path is copied out above.
    VariantClear(&result);
    return ok;
}

} // namespace

CPreview::CPreview() = default;

CPreview::~CPreview()
{
    DestroyControlWindow();
}

bool CPreview::CreateControlWindow(HWND parent, int x, int y, int width, int height)
{
    // The result is not looked at here; a class that could not be registered shows up as a null
    // window just below.
    RegisterWindowClass(kControlClass, ControlWindowProc);
    // Without a parent the WS_CHILD bit is left out, because Windows refuses a child window that
    // has none; the control is then a top-level window.
    m_window = CreateWindowExW(0, kControlClass, u"", (parent ? WS_CHILD : 0) | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                               width, height, parent, nullptr, nullptr, nullptr);
    if (!m_window) return false;
    // From here on messages reach OnMessage; it depends on m_window being set already, since
    // ControlWindowProc compares the two.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Created without WS_VISIBLE, so it stays hidden. As a child it is destroyed together with
    // m_window, which is why teardown only clears the handle.
    m_static = CreateWindowExW(0, u"Static", u"Tervane DVD Preview ActiveX Window", WS_CHILD, 0, 0, width, height,
                               m_window, nullptr, nullptr, nullptr);
    std::u16string recent;
    // The event fires during this call, so a sink must be connected with Advise beforehand to
    // receive the path.
    if (RecentPathByProgId(recent)) {
        PreviewEvent event{kEvPreviewPath, {}, recent, true, false};
        Fire(event);
    }
    m_PlayState = DvdStateNotOpen;
    return true;
}

// Closes the graph before the engine for the reason given in Open, and the window last. A second
// call, such as the destructor's after an explicit one, returns at the m_window check.
void CPreview::DestroyControlWindow()
{
    if (!m_window) return;
    CloseGraph();
    if (CFormatMixer* engine = CurrentEngine()) {
        engine->Uninstall();
        DestroyEngine();
    }
    m_events.Destroy();
    HWND window = m_window;
    m_window = nullptr;
    m_static = nullptr;
    // A host that destroyed the parent has already taken this child window with it, so the handle
    // may be dead by now.
    if (IsWindow(window)) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

void CPreview::OnSize()
{
    if (!HasGraph()) return;
    // Reached from the window procedure, where a C++ exception must not travel back through the
    // system's message dispatch.
    try {
        PlaceVideoWindow(m_window);
    } catch (...) {
    }
}

LRESULT CPreview::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // The new state travels in lParam and replaces whatever the last command stored.
    case kPlayStateMessage: m_PlayState = long(lParam); return 0;
    case WM_SIZE: OnSize(); return 0;
    default: return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

// A null sink gets 0, which is no valid cookie because numbering starts at 1. The list holds plain
// pointers and takes no ownership, so a sink must stay alive until it is disconnected.
DWORD CPreview::Advise(IPreviewEventSink* sink)
{
    if (!sink) return 0;
    m_sinks.emplace_back(m_nextCookie, sink);
    return m_nextCookie++;
}

bool CPreview::Unadvise(DWORD cookie)
{
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
        if (it->first == cookie) {
            // Erasing invalidates the iterator, so the loop has to end here.
            m_sinks.erase(it);
            return true;
        }
    return false;
}

void CPreview::Fire(const PreviewEvent& event)
{
    // A sink may disconnect while it is called: walk a copy.
    const auto sinks = m_sinks;
    // The copy also means that a sink removed by an earlier sink in the same round is still called
    // once more, so it must outlive the round.
    for (const auto& [cookie, sink] : sinks) sink->Invoke(event);
}

void CPreview::FireValues(int id, std::vector<long> values)
{
    PreviewEvent event;
    event.id = id;
    event.values = std::move(values);
    Fire(event);
}

void CPreview::FireRegisters(int id, const std::uint16_t* registers, int count)
{
    std::vector<long> values;
    // They travel as signed 16-bit values.
    for (int i = 0; i < count; ++i) values.push_back(static_cast<std::int16_t>(registers[i]));
    FireValues(id, std::move(values));
}

// Reads the code as packed decimal digits, lowest byte first, and ignores the top byte. 0x00563412
// gives 1 and 2 from the low byte, 3 and 4 from the next, 5 and 6 from the third: "12:34:56". Even
// nibbles above 9, which print as two digits, fit the buffer: 12 digits, two colons and the
// terminator make 15.
std::u16string CPreview::TimeString(std::uint32_t code)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d%d:%d%d:%d%d", int(code >> 4 & 0xF), int(code & 0xF), int(code >> 12 & 0xF),
                  int(code >> 8 & 0xF), int(code >> 20 & 0xF), int(code >> 16 & 0xF));
    return Discaro::Text::Utf8ToUtf16(text);
}

// ---------------------------------------------------------------------------
// Callbacks.

void CPreview::OnDvdError(const char16_t* text)
{
    PreviewEvent event;
    event.id = kEvDvdError;
    event.hasText = true;
    // The text is empty for a null pointer and for an empty string alike; this flag tells a sink
    // which it was.
    event.nullText = text == nullptr;
    if (text) event.text = text;
    Fire(event);
}

// Full screen is left first, so sinks see CancelFullScreen before PlayComplete. The catch keeps a
// failing teardown from swallowing the PlayComplete event that hosts wait for.
void CPreview::OnPlayComplete()
{
    try {
        OnCancelFullScreen();
        StopGraph();
        CloseGraph();
    } catch (...) {
    }
    FireValues(kEvPlayComplete, {});
}

void CPreview::OnTitleChange(long title) { FireValues(kEvTitleChange, {title}); }
void CPreview::OnChapterStart(long chapter) { FireValues(kEvChapterStart, {chapter}); }

// Fires two events for each time code, the raw number first and then its text form.
void CPreview::OnCurrentTime(long code)
{
    FireValues(kEvCurrentTime, {code});
    PreviewEvent event;
    event.id = kEvCurrentTimeString;
    event.hasText = true;
    event.text = TimeString(std::uint32_t(code));
    Fire(event);
}

// Serves the graph's callback, the CancelFullScreen command and OnPlayComplete. The event fires
// whether or not full screen was active.
void CPreview::OnCancelFullScreen()
{
    LeaveFullScreen();
    FireValues(kEvCancelFullScreen, {});
}

// The counts here and below fix how many 16-bit values are read, so the caller's array must hold
// at least that many. 16 and 24 are the numbers of general and system registers a DVD player has.
void CPreview::OnGPRMsChanged(const std::uint16_t* registers) { FireRegisters(kEvGPRMsChanged, registers, 16); }
void CPreview::OnSPRMsChanged(const std::uint16_t* registers) { FireRegisters(kEvSPRMsChanged, registers, 24); }
void CPreview::OnVideoAttributesChanged(const std::uint16_t* values) { FireRegisters(kEvVideoAttributesChanged, values, 2); }
void CPreview::OnAudioAttributesChanged(const std::uint16_t* values) { FireRegisters(kEvAudioAttributesChanged, values, 8); }
void CPreview::OnSubpictureAttributesChanged(const std::uint16_t* values)
{
    FireRegisters(kEvSubpictureAttributesChanged, values, 6);
}
void CPreview::OnSubpictureStreamChange(long stream) { FireValues(kEvSubPictureChnage, {stream}); }
void CPreview::OnAudioStreamChange(long stream) { FireValues(kEvSubAudioChnage, {stream}); }
void CPreview::OnAngleChange(long angle) { FireValues(kEvSubAngleChnage, {angle}); }
void CPreview::OnCallRemoconDialog(long x, long y) { FireValues(kEvCallRemoconDialog, {x, y}); }

// ---------------------------------------------------------------------------
// IPreview.

HRESULT CPreview::Open(const char16_t* path, long* res)
{
    try {
        // Cleared before anything can fail, so a caller that passes res finds 1 there only after a
        // complete open.
        if (res) *res = 0;
        // A null path is turned down before anything is torn down, so a preview that is already
        // open stays open.
        if (!path) {
            ReportError(80);
            return S_FALSE;
        }
        const std::u16string folder(path);
        // The old graph's player thread may be inside the engine's
        // replacements: it goes (joined) before the engine does.
        if (HasGraph()) {
            ReleaseGraph();
            m_PlayState = DvdStateNotOpen; // whatever follows, that graph is gone
        }
        if (CFormatMixer* engine = CurrentEngine()) {
            engine->Uninstall();
            DestroyEngine();
        }
        CFormatMixer* engine = CreateEngine();
        // The engine gets the folder with a trailing slash, "/a/b" becoming "/a/b/", while
        // BuildGraph below takes it without one and in UTF-8.
        if (!engine || !engine->Open(folder + u"/", reinterpret_cast<const void*>(&ModuleAnchor))) {
            ReportError(81);
            return S_FALSE;
        }
        if (!BuildGraph(Discaro::Text::Utf16ToUtf8(folder, U'\uFFFD'), m_window)) return S_FALSE;
        // Set before the video is placed: if placing fails, the caller gets S_FALSE and res 0, but
        // the graph exists and the state says stopped.
        m_PlayState = DvdStateStopped;
        if (!PlaceVideoWindow(m_window)) return S_FALSE;
        if (res) *res = 1;
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

// The state becomes not open even when closing throws. The engine stays installed; it is removed
// by the next Open or by DestroyControlWindow.
HRESULT CPreview::Close()
{
    try {
        CloseGraph();
    } catch (...) {
        m_PlayState = DvdStateNotOpen;
        return E_FAIL;
    }
    m_PlayState = DvdStateNotOpen;
    return S_OK;
}

HRESULT CPreview::Play()
{
    // Resume already falls back to title 1 when there is nothing to resume. The second attempt
    // matters when Resume did take the resume path and that failed. If both fail, the graph is
    // simply run forwards at normal speed.
    if (Resume() == S_OK || TitlePlay(1) == S_OK) {
        m_PlayState = DvdStatePlaying;
        return S_OK;
    }
    if (RunGraph()) {
        m_PlayState = DvdStatePlaying;
        Wrapper().PlayForwards(1.0);
        return S_OK;
    }
    return S_FALSE;
}

// The state changes only after the graph has really stopped, so a failed stop leaves the previous
// one in place.
HRESULT CPreview::Stop()
{
    if (m_PlayState == DvdStateNotOpen || !StopGraph()) return S_FALSE;
    m_PlayState = DvdStateStopped;
    return S_OK;
}

HRESULT CPreview::GetPlayPosition(long* position) { return Result(position && CTervaneDvdGraph::GetPlayPosition(*position)); }
// The base class qualifier is needed: this method hides the base's, and an unqualified call would
// recurse into itself.
HRESULT CPreview::SetVolume(long volume) { return Result(CTervaneDvdGraph::SetVolume(volume)); }
// The directions are passed as 1 to 4 for upper, lower, left and right. In these one-line forwards
// the order of the && tests matters, because Wrapper() is reached only once HasGraph() holds and
// any out pointer is non-null.
HRESULT CPreview::UpperButtonSelect() { return Result(HasGraph() && Wrapper().SelectRelativeButton(1)); }
HRESULT CPreview::LowerButtonSelect() { return Result(HasGraph() && Wrapper().SelectRelativeButton(2)); }
HRESULT CPreview::LeftButtonSelect() { return Result(HasGraph() && Wrapper().SelectRelativeButton(3)); }
HRESULT CPreview::RightButtonSelect() { return Result(HasGraph() && Wrapper().SelectRelativeButton(4)); }
HRESULT CPreview::ButtonActivate() { return Result(HasGraph() && Wrapper().ActivateButton()); }

HRESULT CPreview::MenuCall(long menuId)
{
    const bool shown = HasGraph() && Wrapper().ShowMenu(menuId);
    m_PlayState = DvdStatePlaying;
    return Result(shown);
}

// Runs the graph first and ignores that result, so only Scan decides what is returned. m_PlayState
// is left as it was; BackwardScan does the same.
HRESULT CPreview::ForwardScan(double speed)
{
    RunGraph();
    return Result(Scan(speed, true));
}

HRESULT CPreview::BackwardScan(double speed)
{
    RunGraph();
    return Result(Scan(speed, false));
}

HRESULT CPreview::NextChapter()
{
    if (!HasGraph() || !Wrapper().PlayNextChapter()) return S_FALSE;
    m_PlayState = DvdStatePlaying;
    return S_OK;
}

HRESULT CPreview::PreviousChapter()
{
    if (!StepBackChapter()) return S_FALSE;
    m_PlayState = DvdStatePlaying;
    return S_OK;
}

HRESULT CPreview::Resume()
{
    if (!HasGraph()) return S_FALSE;
    std::uint16_t registers[16];
    // Bit 0 of register 10 marks resume data: a value of 3 has it, 2 does not. The array is
    // uninitialised, so it may be read only after GetAllGPRMs has succeeded.
    const bool resumeData = Wrapper().GetAllGPRMs(registers) && (registers[10] & 1);
    long domain = 0;
    // Domains 2 and 3 count as menus. Resuming needs both the flag and a menu on screen; in any
    // other case title 1 is played.
    const bool inMenu = Wrapper().GetCurrentDomain(domain) && (domain == 2 || domain == 3);
    if (resumeData && inMenu) {
        const bool resumed = ResumeShown();
        m_PlayState = DvdStatePlaying;
        return Result(resumed);
    }
    return TitlePlay(1);
}

HRESULT CPreview::get_DvdPlayState(long* value)
{
    if (value) *value = m_PlayState;
    return S_OK;
}

HRESULT CPreview::GetNumberOfChapters(long title, long* chapters)
{
    return Result(HasGraph() && chapters && Wrapper().GetNumberOfChapters(title, *chapters));
}
HRESULT CPreview::GetChapterNumber(long* chapter) { return Result(HasGraph() && chapter && Wrapper().GetChapterNumber(*chapter)); }

HRESULT CPreview::ChapterPlay(long chapter)
{
    if (!CTervaneDvdGraph::ChapterPlay(chapter)) return S_FALSE;
    m_PlayState = DvdStatePlaying;
    return S_OK;
}

HRESULT CPreview::GetNumberOfAngles(long* angles) { return Result(HasGraph() && angles && Wrapper().GetNumberOfAngles(*angles)); }
HRESULT CPreview::GetCurrentAngle(long* angle) { return Result(HasGraph() && angle && Wrapper().GetCurrentAngle(*angle)); }
HRESULT CPreview::SetCurrentAngle(long angle) { return Result(HasGraph() && Wrapper().SelectAngle(angle)); }
HRESULT CPreview::SetFullScreen() { return Result(EnterFullScreen()); }

// Hands on only the poll time and returns no registers; S_OK means just that a graph was there.
// Values reach the host through OnGPRMsChanged and its event. The four methods below follow the
// same pattern.
HRESULT CPreview::GetGPRMs(long pollTime)
{
    if (!HasGraph()) return S_FALSE;
    m_events.PollGPRMs(pollTime);
    return S_OK;
}
HRESULT CPreview::GetSPRMs(long pollTime)
{
    if (!HasGraph()) return S_FALSE;
    m_events.PollSPRMs(pollTime);
    return S_OK;
}
HRESULT CPreview::GetVideoAttributes(long pollTime)
{
    if (!HasGraph()) return S_FALSE;
    m_events.PollVideoAttributes(pollTime);
    return S_OK;
}
HRESULT CPreview::GetAudioAttributes(long pollTime)
{
    if (!HasGraph()) return S_FALSE;
    m_events.PollAudioAttributes(pollTime);
    return S_OK;
}
HRESULT CPreview::GetSubpictureAttributes(long pollTime)
{
    if (!HasGraph()) return S_FALSE;
    m_events.PollSubpictureAttributes(pollTime);
    return S_OK;
}

HRESULT CPreview::GetNumberOfAudios(long* audios) { return Result(HasGraph() && audios && Wrapper().GetNumberOfAudios(*audios)); }
HRESULT CPreview::GetCurrentAudio(long* audio) { return Result(HasGraph() && audio && Wrapper().GetCurrentAudio(*audio)); }
HRESULT CPreview::SetCurrentAudio(long audio) { return Result(HasGraph() && Wrapper().SelectAudioStream(audio)); }
HRESULT CPreview::GetNumberOfSubpictures(long* count)
{
    return Result(HasGraph() && count && Wrapper().GetNumberOfSubpictures(*count));
}
HRESULT CPreview::GetCurrentSubpicture(long* current)
{
    return Result(HasGraph() && current && Wrapper().GetCurrentSubpicture(*current));
}
HRESULT CPreview::SetCurrentSubpicture(long subpicture) { return Result(HasGraph() && Wrapper().SelectSubpictureStream(subpicture)); }
HRESULT CPreview::GetCurrentSubpictureDisplay(long* display)
{
    return Result(HasGraph() && display && Wrapper().GetSubpictureDisplay(*display));
}
HRESULT CPreview::SetCurrentSubpictureDisplay(long display) { return Result(HasGraph() && Wrapper().SetSubpictureState(display != 0)); }
HRESULT CPreview::GetCurrentTitle(long* title) { return Result(HasGraph() && title && Wrapper().GetCurrentTitle(*title)); }

HRESULT CPreview::TitlePlay(long title)
{
    if (!PlayTitleShown(title)) return S_FALSE;
    m_PlayState = DvdStatePlaying;
    return S_OK;
}

HRESULT CPreview::TimePlay(long title, long time)
{
    if (!CTervaneDvdGraph::TimePlay(title, std::uint32_t(time))) return S_FALSE;
    m_PlayState = DvdStatePlaying;
    return S_OK;
}

// Unlike Play, this tries neither a resume nor title 1 and just runs the graph forwards at normal
// speed.
HRESULT CPreview::FirstPlay()
{
    if (!RunGraph()) return S_FALSE;
    Wrapper().PlayForwards(1.0);
    m_PlayState = DvdStatePlaying;
    return S_OK;
}

// Pausing when nothing is open or playback is stopped counts as success and does nothing.
// Otherwise the call is a toggle, so a second one undoes the first.
HRESULT CPreview::Pause()
{
    if (m_PlayState == DvdStateNotOpen || m_PlayState == DvdStateStopped) return S_OK;
    return Result(TogglePause());
}

HRESULT CPreview::GetCurrentDomain(long* domain) { return Result(HasGraph() && domain && Wrapper().GetCurrentDomain(*domain)); }

HRESULT CPreview::CueToPlay()
{
    if (!CueGraph()) return S_FALSE;
    m_PlayState = DvdStatePaused;
    return S_OK;
}

HRESULT CPreview::ReturnFromSubmenu() { return Result(HasGraph() && Wrapper().ReturnFromSubmenu()); }

// Closes no dialog itself; it gives the focus back to the video window and fails when there is
// none.
HRESULT CPreview::CloseRemoconDialog()
{
    if (!VideoWindow()) return S_FALSE;
    m_events.FocusVideoWindow();
    return S_OK;
}

HRESULT CPreview::CancelFullScreen()
{
    OnCancelFullScreen();
    return S_OK;
}

HRESULT CPreview::SetInterfaceSafetyOptions(DWORD mask, DWORD enabled)
{
    // Fails only when a bit is both in the mask and enabled: mask 3 with enabled 1 gives E_FAIL,
    // mask 3 with enabled 0 gives S_OK, since switching an option off is no promise of safety.
    return (mask & enabled & (kSafeForScripting | kSafeForData)) ? E_FAIL : S_OK;
}

} // namespace Glimvue
