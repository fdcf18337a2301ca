/*
 * Runs the previewer's main dialog, which is either a desktop window around the picture or, in
 * full screen, a small remote control. Button clicks and keys meet in RunCommand, which checks the
 * player's state and passes the command to m_preview; the control's events come back through the
 * On... handlers at the end. ApplyLayout moves the same controls between the three layouts, and
 * m_fullScreen records which mode holds. A timer watches the player while a disc is open, and a
 * lock guards the window handle through which AskRunning reaches the dialog.
 */
#include "PreviewerDlg.h"

#include <sys/stat.h>

#include <iterator>
#include <mutex>
#include <utility>

#include "Base/Utf8.h"
#include "Gdi/Gdi.h"
#include "Registry/Registry.h"
#include "Utility/LDebug.h"

#ifndef WM_SETICON
#define WM_SETICON 0x0080
#define ICON_SMALL 0
#define ICON_BIG 1
#endif

namespace Previewer {

namespace {

// Client-area places, in the order they are applied.
constexpr ControlPlace kSmall[] = {
    {kFrameSmall, 678, 359, 109, 89},   {kBtnStop, 685, 368, 32, 26},      {kBtnPlay, 718, 368, 32, 26},
    {kBtnPause, 751, 368, 32, 26},      {kBtnPrevious, 685, 396, 48, 23},  {kBtnNext, 735, 396, 48, 23},
    {kBtnBackward, 685, 421, 48, 23},   {kBtnForward, 735, 421, 48, 23},   {kBtnDown, 707, 325, 53, 27},
    {kBtnUp, 707, 267, 53, 27},         {kBtnLeft, 677, 280, 30, 58},      {kBtnRight, 760, 280, 28, 57},
    {kBtnEnter, 710, 296, 48, 27},      {kPreviewControl, 18, 16, 640, 480}, {kBtnTitleMenu, 671, 197, 62, 29},
    {kBtnRootMenu, 733, 197, 62, 29},   {kBtnFullScreen, 671, 231, 62, 29}, {kBtnReturn, 733, 231, 62, 29},
    {kEdgeLeft, 9, 16, 9, 480},         {kEdgeRight, 658, 16, 9, 480},     {kEdgeBottom, 9, 496, 658, 9},
    {kEdgeTop, 9, 7, 658, 9},           {kBtnClose, 676, 461, 118, 36},
};
// The picture keeps its 640 by 480 size, and the edges close around it: the left one covers x 22
// to 31, where the picture starts, and the right one starts at 31 + 640 = 671. Moving the picture
// means moving all four edges.
constexpr ControlPlace kLarge[] = {
    {kFrameLarge, 696, 204, 163, 277},  {kBtnStop, 712, 383, 36, 27},      {kBtnPlay, 749, 383, 54, 27},
    {kBtnPause, 804, 383, 36, 27},      {kBtnPrevious, 712, 411, 63, 24},  {kBtnNext, 777, 411, 63, 24},
    {kBtnBackward, 712, 436, 63, 24},   {kBtnForward, 777, 436, 63, 24},   {kBtnDown, 741, 339, 68, 28},
    {kBtnUp, 741, 278, 68, 28},         {kBtnLeft, 713, 292, 28, 59},      {kBtnRight, 809, 292, 28, 59},
    {kBtnEnter, 747, 308, 58, 28},      {kPreviewControl, 31, 31, 640, 480}, {kBtnTitleMenu, 707, 214, 67, 27},
    {kBtnRootMenu, 778, 214, 67, 27},   {kBtnFullScreen, 707, 244, 67, 27}, {kBtnReturn, 778, 244, 67, 27},
    {kEdgeLeft, 22, 31, 9, 480},        {kEdgeRight, 671, 31, 9, 480},     {kEdgeBottom, 22, 511, 658, 9},
    {kEdgeTop, 22, 22, 658, 9},         {kBtnClose, 697, 488, 63, 24},
};
// The picture shrinks to nothing here, and the four edges and the close button have no entry, so
// they stay as ApplyLayout's hiding step leaves them.
constexpr ControlPlace kRemote[] = {
    {kFrameRemote, 12, 172, 135, 90},   {kBtnStop, 17, 181, 36, 27},       {kBtnPlay, 54, 181, 54, 27},
    {kBtnPause, 109, 181, 36, 27},      {kBtnPrevious, 17, 209, 63, 24},   {kBtnNext, 82, 209, 63, 24},
    {kBtnBackward, 17, 234, 63, 24},    {kBtnForward, 82, 234, 63, 24},    {kBtnDown, 46, 137, 68, 28},
    {kBtnUp, 46, 76, 68, 28},           {kBtnLeft, 18, 90, 28, 59},        {kBtnRight, 114, 90, 28, 59},
    {kBtnEnter, 52, 106, 58, 28},       {kPreviewControl, 0, 0, 0, 0},     {kBtnTitleMenu, 12, 12, 67, 27},
    {kBtnRootMenu, 83, 12, 67, 27},     {kBtnFullScreen, 12, 42, 67, 27},  {kBtnReturn, 83, 42, 67, 27},
};

// The numeric value of a Layout picks the row, so the rows must stay in the order of that
// enumeration.
constexpr LayoutTable kTables[] = {
    {0, 0, 798, 536, kSmall, std::size(kSmall)},
    {16, 16, 872, 561, kLarge, std::size(kLarge)},
    {16, 16, 158, 296, kRemote, std::size(kRemote)},
};

MessageBoxHook& BoxHook()
{
    static MessageBoxHook hook;
    return hook;
}

// Both the dialog's own messages and the control's error texts come through here, so one hook
// catches them all.
int ShowBox(HWND owner, const std::u16string& text, const std::u16string& caption)
{
    if (BoxHook()) return BoxHook()(owner, text, caption);
    return static_cast<int>(PreviewerMessageBox(CWnd::FromHandle(owner), text, caption));
}

constexpr UINT_PTR kStateWatchTimer = 84;
// Five looks a second at the player's state.
constexpr UINT kStateWatchMs = 200;

// The application's name, the caption of its message boxes.
constexpr const char16_t* kAppName = u"dcaro-p";

// Replaces the first %d of a text with a number.
std::u16string FormatNumber(const std::u16string& format, long number)
{
    std::u16string text = format;
    const std::size_t at = text.find(u"%d");
    // A text without %d is returned unchanged; "x%dy" with 3 gives "x3y". A second %d would stay
    // as it is.
    if (at != std::u16string::npos) text.replace(at, 2, Discaro::Text::Utf8ToUtf16(std::to_string(number)));
    return text;
}

bool FolderExists(const std::u16string& folder)
{
    struct stat status {};
    // The empty path is ruled out first, since an argument of two bare quotes arrives here as one.
    return !folder.empty() && ::stat(Discaro::Text::Utf16ToUtf8(folder, 0xFFFD).c_str(), &status) == 0;
}

// A value that is missing, of another type or shorter than four bytes means off. The four bytes
// are joined with OR, so any nonzero number means on, whatever the byte order.
bool AudioButtonSetting()
{
    const Discaro::Registry::Store machine(Discaro::Registry::Hive::LocalMachine);
    const auto value = machine.GetValue(kSettingsKey, kAudioButtonValue);
    if (!value || value->type != Discaro::Registry::REG_DWORD || value->data.size() < 4) return false;
    const auto& d = value->data;
    return (d[0] | d[1] | d[2] | d[3]) != 0;
}

// Guards g_running and g_endAsked, which are used by AskRunning as well as by the dialog's start
// and end.
std::mutex g_runningLock;
HWND g_running = nullptr;
bool g_endAsked = false;

} // namespace

// With no dialog up, WM_PREVIEWER_END is remembered for OnInitDialog, while other messages are
// dropped. The post happens under the lock, so OnDestroy cannot withdraw the handle between the
// test and the post.
void CPreviewerDlg::AskRunning(UINT message)
{
    std::lock_guard<std::mutex> hold(g_runningLock);
    if (g_running)
        PostMessageW(g_running, message, 0, 0);
    else if (message == WM_PREVIEWER_END)
        g_endAsked = true;
}

const LayoutTable& LayoutFor(Layout layout)
{
    return kTables[static_cast<int>(layout)];
}

Layout DesktopLayout(int desktopHeight)
{
    // A screen 767 pixels high gets the small layout, one of 768 the large.
    return desktopHeight < 768 ? Layout::Small : Layout::Large;
}

void SetMessageBoxHookForTesting(MessageBoxHook hook)
{
    BoxHook() = std::move(hook);
}

IMPLEMENT_DYNAMIC(CPreviewerDlg, CCaptionDialog)

BEGIN_MESSAGE_MAP(CPreviewerDlg, CCaptionDialog)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_DRAWITEM()
ON_WM_TIMER()
ON_MESSAGE(WM_PREVIEWER_END, OnEndNow)
END_MESSAGE_MAP()

CPreviewerDlg::CPreviewerDlg(std::u16string folder, CWnd* parent)
    : CCaptionDialog(kDialog, parent), m_folder(std::move(folder))
{
}

CPreviewerDlg::~CPreviewerDlg() = default;

// m_buttons runs parallel to kImageButtons, so the position of the id there is the index here. An
// id that is not listed yields the first button, so callers should pass listed ones only.
CImageButton& CPreviewerDlg::Button(int id)
{
    for (std::size_t i = 0; i < std::size(kImageButtons); ++i)
        if (kImageButtons[i] == id) return m_buttons[i];
    return m_buttons[0];
}

BOOL CPreviewerDlg::OnInitDialog()
{
    CCaptionDialog::OnInitDialog();
    {
        std::lock_guard<std::mutex> hold(g_runningLock);
        g_running = m_hWnd;
        // An end asked for before the window existed is posted now, and so handled only after this
        // start-up has run. Taking the flag back makes sure it is acted on once.
        if (std::exchange(g_endAsked, false)) PostMessage(WM_PREVIEWER_END);
    }
    HINSTANCE module = AfxGetResourceHandle();
    if (HICON icon = LoadIconW(module, MAKEINTRESOURCEW(kIcon))) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    // Read before the layout is applied, because the mode decides the text and the pictures of the
    // return button.
    m_audioButtonMode = AudioButtonSetting();
    // Comes before the layout, which finds the picture by its id and must move the control's
    // window, not the placeholder.
    m_preview.Create(m_hWnd, kPreviewControl, this);
    ApplyLayout(DesktopLayout(::GetSystemMetrics(SM_CYSCREEN)));
    SetWindowText(LoadText(kStrCaption).c_str());

    static constexpr std::pair<int, UINT> kTips[] = {
        {kBtnPlay, kTipPlay},         {kBtnPause, kTipPause},       {kBtnStop, kTipStop},
        {kBtnNext, kTipNextChapter},  {kBtnPrevious, kTipPreviousChapter}, {kBtnForward, kTipFastForward},
        {kBtnBackward, kTipFastBackward}, {kBtnTitleMenu, kTipTitleMenu}, {kBtnRootMenu, kTipRootMenu},
    };
    if (m_tips.Create(this)) {
        for (const auto& [id, tip] : kTips) m_tips.Add(GetDlgItem(id), tip);
        m_tips.Add(GetDlgItem(kBtnFullScreen), kTipFullScreen);
        m_tips.Add(GetDlgItem(kBtnReturn), m_audioButtonMode ? kTipAudio : kTipReturn);
    }

    // Without the control every call fails: the folder plays as one that
    // cannot be opened.
    Play();
    // Start on the first audio and subpicture; m_audio counts from 0, like the number sent to the
    // control.
    m_audio = 0;
    m_preview.SetCurrentAudio(0);
    m_preview.SetCurrentSubpicture(0);
    m_preview.SetCurrentSubpictureDisplay(0);
    return TRUE;
}

// Reads m_layout and m_audio, so both must be up to date before the call. The audio text counts
// from 1: m_audio 0 is shown as 1.
void CPreviewerDlg::SetButtonTexts()
{
    const bool remote = m_layout == Layout::Remote;
    Button(kBtnEnter).SetText(remote ? kStrEnterRemote : kStrEnter);
    Button(kBtnTitleMenu).SetText(kStrTitleMenu);
    Button(kBtnRootMenu).SetText(kStrRootMenu);
    Button(kBtnFullScreen).SetText(remote ? kStrFullScreenRemote : kStrFullScreen);
    if (m_audioButtonMode)
        Button(kBtnReturn).SetText(FormatNumber(LoadText(kStrAudioFormat), m_audio + 1));
    else
        Button(kBtnReturn).SetText(kStrReturn);
    Button(kBtnClose).SetText(kStrClose);
}

// Works in a fixed order: texts, the dialog's own rectangle, hiding, placing and showing the
// listed controls, then pictures. What the previous layout showed and this one lacks disappears
// only through the hiding step.
void CPreviewerDlg::ApplyLayout(Layout layout)
{
    m_layout = layout;
    const LayoutTable& table = LayoutFor(layout);
    SetWindowText(LoadText(layout == Layout::Remote ? kStrCaptionRemote : kStrCaption).c_str());
    SetButtonTexts();
    SetWindowPos(nullptr, table.x, table.y, table.width, table.height,
                 SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOZORDER);

    // The first tab stop's group holds every control a layout may leave out.
    HWND first = nullptr;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child && !first; child = ::GetWindow(child, GW_HWNDNEXT))
        if (::GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) first = child;
    if (first) {
        for (HWND child = ::GetWindow(first, GW_HWNDNEXT); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            // The next control with WS_GROUP starts another group and ends the hiding; first
            // itself is not hidden by this loop.
            if (::GetWindowLongPtrW(child, GWL_STYLE) & WS_GROUP) break;
            ::ShowWindow(child, SW_HIDE);
        }
    }
    for (std::size_t i = 0; i < table.count; ++i) {
        const ControlPlace& p = table.places[i];
        HWND control = ::GetDlgItem(m_hWnd, p.id);
        // The first entry whose control is missing or cannot be moved ends the loop, so the
        // entries after it are neither placed nor shown.
        if (!control || !::SetWindowPos(control, nullptr, p.x, p.y, p.width, p.height,
                                        SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER))
            break;
        ::ShowWindow(control, SW_SHOW);
    }
    const char16_t* suffix = layout == Layout::Small ? nullptr : kLargeSuffix;
    for (std::size_t i = 0; i < std::size(kImageButtons); ++i) {
        const int id = kImageButtons[i];
        // In audio mode the return button's text carries a number, so its pictures are named
        // outright. The other buttons pass null and are looked up by their text.
        const char16_t* base = (id == kBtnReturn && m_audioButtonMode) ? kAudioButtonBitmap : nullptr;
        m_buttons[i].LoadImages(static_cast<UINT>(id), this, suffix, base);
    }
}

bool CPreviewerDlg::DvdOpen()
{
    return m_preview.DvdPlayState() != kStateNotOpen;
}

BOOL CPreviewerDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    // Clicks on the close button are left to the base class, as are notifications other than
    // clicks.
    if (HIWORD(wParam) == BN_CLICKED && id != kBtnClose) {
        for (int button : kImageButtons) {
            if (button != id) continue;
            RunCommand(id);
            return TRUE;
        }
    }
    return CCaptionDialog::OnCommand(wParam, lParam);
}

// The first switch holds the commands that work without an open disc or make a state check of
// their own. The rest pass the DvdOpen test once and are handled in the second switch, so a new
// command that needs a disc belongs there.
void CPreviewerDlg::RunCommand(int id)
{
    switch (id) {
    case kBtnPlay: Play(); return;
    case kBtnStop:
        // The desktop layout comes back before the disc is stopped and closed.
        if (m_fullScreen) LeaveFullScreen();
        m_preview.Stop();
        m_preview.Close();
        return;
    case kBtnClose: OnOK(); return;
    case kBtnRootMenu: {
        const long state = m_preview.DvdPlayState();
        if (state != kStateNotOpen && state != kStateStopped) m_preview.MenuCall(3);
        return;
    }
    case kBtnFullScreen: {
        const long state = m_preview.DvdPlayState();
        if (state != kStateNotOpen && state != kStateStopped) ToggleFullScreen();
        return;
    }
    default: break;
    }
    if (!DvdOpen()) return;
    switch (id) {
    case kBtnPause: m_preview.Pause(); break;
    case kBtnNext: m_preview.NextChapter(); break;
    case kBtnPrevious: m_preview.PreviousChapter(); break;
    case kBtnForward:
        // Scanning is skipped in the title set menu. The speed of 2.5 reaches the control as 2,
        // since WholeSpeed drops the fraction.
        if (m_preview.GetCurrentDomain() != kDomainTitleSetMenu) m_preview.ForwardScan(2.5);
        break;
    case kBtnBackward:
        if (m_preview.GetCurrentDomain() != kDomainTitleSetMenu) m_preview.BackwardScan(2.5);
        break;
    case kBtnUp: m_preview.UpperButtonSelect(); break;
    case kBtnDown: m_preview.LowerButtonSelect(); break;
    case kBtnLeft: m_preview.LeftButtonSelect(); break;
    case kBtnRight: m_preview.RightButtonSelect(); break;
    case kBtnEnter: m_preview.ButtonActivate(); break;
    case kBtnTitleMenu: m_preview.MenuCall(2); break;
    case kBtnReturn:
        if (m_audioButtonMode)
            NextAudio();
        else
            m_preview.ReturnFromSubmenu();
        break;
    default: break;
    }
}

void CPreviewerDlg::Play()
{
    PlayByState();
    // The player works on threads of its own and reports its state later;
    // while a disc plays the dialog looks at that state now and then, so
    // that a run without a screen (where nothing else wakes the loop) lasts
    // as long as the play.
    if (m_hWnd && !m_watching && m_bContinueModal) {
        m_watching = true;
        m_watchSawOpen = false;
        SetTimer(kStateWatchTimer, kStateWatchMs);
    }
}

void CPreviewerDlg::OnTimer(UINT_PTR id)
{
    if (id != kStateWatchTimer) {
        Default();
        return;
    }
    // A player that has not opened yet looks the same as one that has finished, so the watch ends
    // only after an open state was seen. Ticks that read not open, open, not open stop it at the
    // third.
    const bool open = m_preview.DvdPlayState() != kStateNotOpen;
    if (open) m_watchSawOpen = true;
    if (!open && m_watchSawOpen) StopWatching();
}

void CPreviewerDlg::StopWatching()
{
    // Both the timer and OnPlayComplete may end the watch, so a second call does nothing.
    if (!m_watching) return;
    m_watching = false;
    KillTimer(kStateWatchTimer);
}

// Play means something different in each state: open the folder and start, start again from a
// stop, or return to normal speed. A missing folder ends the dialog without a word, while one that
// cannot be opened is reported first.
void CPreviewerDlg::PlayByState()
{
    switch (m_preview.DvdPlayState()) {
    case kStateNotOpen:
        if (!FolderExists(m_folder)) {
            EndDialog(IDCANCEL);
            return;
        }
        // Open answers 0 for a failed call too, so a control that was never made also ends in the
        // message box.
        if (m_preview.Open(m_folder) != 0) {
            m_preview.FirstPlay();
        } else {
            MessageBox(kStrCannotPlay);
            EndDialog(IDCANCEL);
        }
        return;
    case kStateStopped: m_preview.FirstPlay(); return;
    case kStatePaused:
        m_preview.Pause();
        m_preview.ForwardScan(1.0);
        return;
    case 4:
    case 5: m_preview.ForwardScan(1.0); return;
    default: return; // playing
    }
}

void CPreviewerDlg::ToggleFullScreen()
{
    if (m_fullScreen) {
        // The control's CancelFullScreen event brings the desktop layout back.
        m_preview.CancelFullScreen();
        m_fullScreen = false;
        return;
    }
    // The dialog becomes the remote control before the picture fills the screen, and the flag is
    // set last.
    ApplyLayout(Layout::Remote);
    m_fullScreenTip = kTipLeaveFullScreen;
    m_tips.Update(GetDlgItem(kBtnFullScreen), m_fullScreenTip);
    m_preview.SetFullScreen();
    m_fullScreen = true;
}

// Changes only the dialog's side and sends the control nothing, so it can also serve as the answer
// to the control's own event.
void CPreviewerDlg::LeaveFullScreen()
{
    ApplyLayout(DesktopLayout(::GetSystemMetrics(SM_CYSCREEN)));
    m_fullScreen = false;
    m_fullScreenTip = kTipFullScreen;
    m_tips.Update(GetDlgItem(kBtnFullScreen), m_fullScreenTip);
}

void CPreviewerDlg::NextAudio()
{
    const long count = m_preview.GetNumberOfAudios();
    // Steps on from the track the control reports, not from the stored one. With 3 tracks, current
    // 1 gives 2, shown as 3; current 2 gives 3, which wraps to 0 and is shown as 1. Without tracks
    // m_audio is set to 0 and nothing is sent.
    m_audio = m_preview.GetCurrentAudio() + 1;
    if (m_audio >= count) m_audio = 0;
    if (count <= 0) return;
    m_preview.SetCurrentAudio(m_audio);
    Button(kBtnReturn).SetText(FormatNumber(LoadText(kStrAudioFormat), m_audio + 1));
}

// Takes the keys before the dialog's own keyboard handling, so Tab, Enter and Escape do not move
// the focus or close the dialog. Returning TRUE swallows the message; the VK_APPS key and messages
// other than keys go on to the base class.
BOOL CPreviewerDlg::PreTranslateMessage(MSG* message)
{
    const UINT kind = message->message;
    const bool key = (kind == WM_KEYDOWN || kind == WM_KEYUP) && message->wParam != VK_APPS;
    if (!key && kind != WM_SYSKEYDOWN) return CCaptionDialog::PreTranslateMessage(message);
    const UINT vk = static_cast<UINT>(message->wParam);
    if (kind == WM_KEYUP) {
        if (vk == VK_SHIFT) m_shiftDown = false;
        if (vk == VK_CONTROL) m_ctrlDown = false;
        return TRUE;
    }
    // WM_SYSKEYDOWN also comes without Alt, for F10 for example; such a key is swallowed with no
    // effect.
    if (kind == WM_SYSKEYDOWN && ::GetKeyState(VK_MENU) >= 0) return TRUE;
    // pt is the cursor's screen position when the message was posted, which is where the remote
    // control may appear.
    KeyDown(vk, message->pt);
    return TRUE;
}

// Moves the dialog without resizing it and shows it again if Alt+F4 had hidden it.
void CPreviewerDlg::ShowRemoteAt(POINT at)
{
    SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    ::SetForegroundWindow(m_hWnd);
}

void CPreviewerDlg::KeyDown(UINT key, POINT at)
{
    const bool alt = ::GetKeyState(VK_MENU) < 0;
    switch (key) {
    case VK_RETURN: RunCommand(kBtnEnter); return;
    case VK_SHIFT: m_shiftDown = true; return;
    case VK_CONTROL: m_ctrlDown = true; return;
    case VK_ESCAPE:
        // Outside full screen Escape does nothing, so it cannot close the previewer by accident.
        if (m_fullScreen) ShowRemoteAt(at);
        return;
    case VK_LEFT: RunCommand(kBtnLeft); return;
    case VK_UP: RunCommand(kBtnUp); return;
    case VK_RIGHT: RunCommand(kBtnRight); return;
    case VK_DOWN: RunCommand(kBtnDown); return;
    case VK_F11: RunCommand(kBtnFullScreen); return;
    case VK_F4:
        if (!alt) return;
        // Alt+F4 has three meanings: in the desktop layout it quits, in full screen with the
        // remote control active it only hides that, and with another window active it leaves full
        // screen.
        if (!m_fullScreen) {
            PostQuitMessage(0);
        } else if (::GetActiveWindow() == m_hWnd) {
            SetWindowPos(nullptr, at.x, at.y, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE);
        } else {
            m_preview.CancelFullScreen();
            m_fullScreen = false;
        }
        return;
    default: break;
    }
    // The letters count only with Ctrl held, and Shift turns a chapter step into a scan: Ctrl+F
    // goes to the next chapter, Ctrl+Shift+F scans forward.
    if (!m_ctrlDown) return;
    switch (key) {
    case 'B': RunCommand(m_shiftDown ? kBtnBackward : kBtnPrevious); return;
    case 'F': RunCommand(m_shiftDown ? kBtnForward : kBtnNext); return;
    case 'E': RunCommand(kBtnPause); return;
    case 'P': RunCommand(kBtnPlay); return;
    case 'T': RunCommand(kBtnStop); return;
    default: return;
    }
}

void CPreviewerDlg::OnClose()
{
    // In full screen only the remote control is closed and the dialog lives on, so a close request
    // from a later start does not interrupt the film.
    if (m_fullScreen) {
        m_preview.CloseRemoconDialog();
        return;
    }
    m_preview.Stop();
    m_preview.Close();
    EndDialog(IDCANCEL);
}

// Unlike OnClose, this ends the dialog in full screen as well, after bringing the desktop layout
// back.
LRESULT CPreviewerDlg::OnEndNow(WPARAM, LPARAM)
{
    // A box up (its loop runs this) would keep the process waiting for a
    // person who may be gone with the session.
    EndMessageBoxes();
    if (m_fullScreen) LeaveFullScreen();
    m_preview.Stop();
    m_preview.Close();
    EndDialog(IDCANCEL);
    return 0;
}

void CPreviewerDlg::OnDestroy()
{
    {
        std::lock_guard<std::mutex> hold(g_runningLock);
        // The handle is withdrawn under the lock before the rest is taken down, so AskRunning no
        // longer posts to a window that is going away.
        if (g_running == m_hWnd) g_running = nullptr;
    }
    // Lets the control go here, not in the destructor, while the dialog is still handling its own
    // destruction.
    m_preview.Destroy();
    VarnisDialog::OnDestroy();
}

void CPreviewerDlg::OnDrawItem(int id, DRAWITEMSTRUCT* item)
{
    if (id != kFrameSmall && id != kFrameLarge && id != kFrameRemote) {
        Default();
        return;
    }
    // A group of buttons on the face colour, framed by the edge line.
    CDC* dc = CDC::FromHandle(item->hDC);
    const CRect r(item->rcItem);
    dc->FillSolidRect(&r, kFaceColour);
    CPen line(PS_SOLID, 1, kFrameLineColour);
    HGDIOBJ old = dc->SelectObject(&line);
    dc->MoveTo(r.left, r.top);
    // The right and bottom of a RECT lie just outside it, hence the - 1: a frame from 0 to 109 has
    // its right line at x 108. LineTo leaves out its end point, which the next line then draws.
    dc->LineTo(r.right - 1, r.top);
    dc->LineTo(r.right - 1, r.bottom - 1);
    dc->LineTo(r.left, r.bottom - 1);
    dc->LineTo(r.left, r.top);
    // The pen must be out of the device context before it is destroyed at the end of the method.
    dc->SelectObject(old);
}

int CPreviewerDlg::MessageBox(UINT stringId)
{
    return ShowBox(m_hWnd, LoadText(stringId), kAppName);
}

void CPreviewerDlg::OnPlayComplete()
{
    Varnis::LFILE_LOG(u"CPreviewerDlg::OnPlayComplete\n");
    // Closing the disc puts the player back to not open, so the next Play opens the folder again.
    m_preview.Close();
    StopWatching();
}

void CPreviewerDlg::OnDvdError(const std::u16string& text)
{
    // Only shows the text; the disc and the layout stay as they are.
    ShowBox(m_hWnd, text, kAppName);
}

void CPreviewerDlg::OnCallRemoconDialog(long x, long y)
{
    ShowRemoteAt(POINT{static_cast<LONG>(x), static_cast<LONG>(y)});
}

void CPreviewerDlg::OnCancelFullScreen()
{
    LeaveFullScreen();
    // Asks for speed 1 once the desktop layout is back.
    m_preview.ForwardScan(1.0);
}

} // namespace Previewer
