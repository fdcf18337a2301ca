/*
 * Drives the tool's dialogs and the check list control they are built on, from the search to the
 * deletion. A click on the search button starts a thread that fills a shared SearchRun and posts
 * kSearchEnded; the dialog's own thread then reads the projects, fills the list and offers the
 * loose media files. Checks go back into Impl::projects, which the deletion works from. stop() has
 * to run before a new search or the end of Impl, because destroying or overwriting a joinable
 * std::thread terminates the program.
 */
#include "EraserUi.h"

#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>

#include "Base/Utf8.h"
#include "Gdi/Gdi.h"
#include "Registry/Registry.h"
#include "Resource/DialogTemplate.h"
#include "Resource/Resource.h"
#include "User/UserBackend.h"

#ifndef WM_SETICON
// Used when the headers give no WM_SETICON. The two ICON_ values come with it, so a header that
// defines the message must define them as well.
#define WM_SETICON 0x0080
#define ICON_SMALL 0
#define ICON_BIG 1
#endif

namespace Discaro::Eraser {

namespace {

constexpr std::u16string_view kSettingsKey = u"Software\\Tervane\\Discaro\\1.3";
// Holds the dialog's window handle as a 32-bit REG_DWORD; PublishedWindow refuses any other type
// or size.
constexpr std::u16string_view kWindowValue = u"QdpPjEraserHwnd";
// Upper limit for stop(), which blocks its caller, usually the dialog's thread, while it waits.
constexpr auto kStopWait = std::chrono::milliseconds(10000);

enum : int {
    kSearchButton = 1000,
    kDeleteButton = 1002,
    kProjectList = 1003,
    kWithFiles = 1004,
    kProjectLabel = 1008,
    // Dialogs 129, 132 and 134 share this id. In 129 and 132 it is a check list, which lets
    // ListCommand and UpdateCheckButtons serve both; in 134 it takes LB_ messages instead.
    kFileList = 1001,
    kCheckAll = 1005,
    kUncheckAll = 1006,
    kMessageText = 1010,
};

std::u16string U16(const std::string& text)
{
    return Text::Utf8ToUtf16(text);
}

// Returns an empty string when the id has no text. A text longer than the buffer is cut to 1023
// characters.
std::u16string ResourceString(HMODULE module, UINT id)
{
    char16_t buffer[1024];
    const int n = LoadStringW(module, id, buffer, 1024);
    return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n)) : std::u16string();
}

// ---- The check list ---------------------------------------------------------------------

struct CheckLine {
    std::u16string text;
    bool checked = false;
    // Belongs to the caller, and the list does not interpret it: an index in the project list, a
    // ProjectFile pointer in dialog 132, left at 0 in dialog 129.
    LPARAM data = 0;
    // Pixels, measured once in CLM_ADD with the font set at that moment, so the font has to arrive
    // before the lines do.
    int width = 0;
};

// One per control, created in WM_NCCREATE and freed in WM_NCDESTROY. Vertical scrolling counts
// whole lines and horizontal scrolling counts pixels, so top and left are not in the same unit.
struct CheckListState {
    std::vector<CheckLine> lines;
    // Not owned: whoever sent WM_SETFONT keeps and frees it. When null, the device context's own
    // font is used.
    HFONT font = nullptr;
    int top = 0; // first line shown
    int left = 0; // pixels scrolled to the right
    // The line the space bar toggles. A click that toggles a line moves it there, and the up and
    // down keys step it within the list.
    int current = 0;
    static constexpr int kLine = 18;
    static constexpr int kBox = 12;
    // Measured from the left edge of the box, so a 12 pixel box leaves a gap of 10 before the
    // text.
    static constexpr int kTextAt = 22;

    // Full width in pixels for the horizontal scroll range. A widest text of 200 gives 200 + 22 +
    // 15 = 237; the text starts at 4 + 22 = 26 and ends at 226, which leaves 11 pixels free. An
    // empty list gives 0.
    int extent() const
    {
        int widest = 0;
        for (const CheckLine& l : lines) widest = std::max(widest, l.width);
        return lines.empty() ? 0 : widest + kTextAt + 15;
    }
};

// Null before WM_NCCREATE has stored the state and again after WM_NCDESTROY has cleared it.
CheckListState* State(HWND window)
{
    return reinterpret_cast<CheckListState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

int TextWidth(HWND window, CheckListState& s, const std::u16string& text)
{
    HDC dc = GetDC(window);
    if (!dc) return 0;
    HGDIOBJ old = s.font ? SelectObject(dc, s.font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old) SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx;
}

// Has to run after a change of the line count, the scroll position or the window size, because
// Scroll() takes its limits from the values stored here.
void UpdateScrollBars(HWND window, CheckListState& s)
{
    RECT client{};
    GetClientRect(window, &client);
    SCROLLINFO v{};
    v.cbSize = sizeof v;
    v.fMask = SIF_ALL;
    v.nMin = 0;
    // nMax is the last index and not a count. With 20 lines in a client area 90 pixels high, nMax
    // is 19 and the page is 90 / 18 = 5, so the last top line is 15.
    v.nMax = std::max(0, static_cast<int>(s.lines.size()) - 1);
    v.nPage = static_cast<UINT>(std::max(1, static_cast<int>(client.bottom / CheckListState::kLine)));
    v.nPos = s.top;
    SetScrollInfo(window, SB_VERT, &v, TRUE);
    SCROLLINFO h{};
    h.cbSize = sizeof h;
    h.fMask = SIF_ALL;
    h.nMin = 0;
    // Also inclusive: an extent of 237 gives 236, and in a client area 150 pixels wide the text
    // can move left by at most 87.
    h.nMax = std::max(0, s.extent() - 1);
    h.nPage = static_cast<UINT>(std::max<LONG>(1, client.right));
    h.nPos = s.left;
    SetScrollInfo(window, SB_HORZ, &h, TRUE);
}

// The one way a user's click or key changes a check. The range test drops clicks below the last
// line and the space bar on an empty list; the enabled test keeps a disabled list from changing.
void Toggle(HWND window, CheckListState& s, int index)
{
    if (index < 0 || index >= static_cast<int>(s.lines.size()) || !IsWindowEnabled(window)) return;
    s.lines[static_cast<std::size_t>(index)].checked = !s.lines[static_cast<std::size_t>(index)].checked;
    s.current = index;
    InvalidateRect(window, nullptr, TRUE);
    // Sent after the check has changed and not posted, since the parent reads the checks back
    // while it handles this notice. CLM_SETCHECK and CLM_ADD send no such notice.
    SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), kCheckChanged),
                 reinterpret_cast<LPARAM>(window));
}

// Draws from the first shown line down to the first one that would start below the client area, so
// a partly visible last line is drawn too. A disabled list is drawn wholly in the grey text
// colour.
void Paint(HWND window, CheckListState& s)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ oldFont = s.font ? SelectObject(dc, s.font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    const bool enabled = IsWindowEnabled(window);
    SetTextColor(dc, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    HBRUSH frame = GetSysColorBrush(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
    HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    for (int i = s.top, y = 0; i < static_cast<int>(s.lines.size()) && y < client.bottom;
         ++i, y += CheckListState::kLine) {
        const CheckLine& line = s.lines[static_cast<std::size_t>(i)];
        const int x = 4 - s.left;
        // Centres the box in its line: (18 - 12) / 2 = 3, so it runs from y + 3 to y + 15.
        const int boxTop = y + (CheckListState::kLine - CheckListState::kBox) / 2;
        RECT box{x, boxTop, x + CheckListState::kBox, boxTop + CheckListState::kBox};
        FrameRect(dc, &box, frame);
        if (line.checked) {
            // The tick, counted from the box's top left corner, goes from (2, 6) down to (5, 9)
            // and up to (10, 2).
            MoveToEx(dc, box.left + 2, box.top + 6, nullptr);
            LineTo(dc, box.left + 5, box.bottom - 3);
            LineTo(dc, box.right - 2, box.top + 2);
        }
        RECT text{x + CheckListState::kTextAt, y, client.right + s.left, y + CheckListState::kLine};
        // DT_NOPREFIX matters for paths: without it an ampersand in a file name would vanish and
        // underline the next letter.
        DrawTextW(dc, line.text.c_str(), static_cast<int>(line.text.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    }
    // The pen must be out of the device context before it is deleted.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    if (oldFont) SelectObject(dc, oldFont);
    EndPaint(window, &paint);
}

// Serves both bars, since the left and right codes have the same values as the up and down ones.
// The new position goes into the state first, and UpdateScrollBars then moves the bar to match.
void Scroll(HWND window, CheckListState& s, int bar, WORD code)
{
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(window, bar, &info);
    int position = info.nPos;
    // One line vertically, 20 pixels horizontally.
    const int step = bar == SB_VERT ? 1 : 20;
    switch (code) {
    case SB_LINEUP: position -= step; break;
    case SB_LINEDOWN: position += step; break;
    case SB_PAGEUP: position -= static_cast<int>(info.nPage); break;
    case SB_PAGEDOWN: position += static_cast<int>(info.nPage); break;
    case SB_THUMBTRACK:
    // Taken from the scroll info because the message itself carries just 16 bits of the position.
    case SB_THUMBPOSITION: position = info.nTrackPos; break;
    default: break;
    }
    // Stops where the last page is full: nMax 19 and page 5 give 19 - 5 + 1 = 15. When everything
    // fits, the upper limit is zero or less and the outer max makes the position 0.
    position = std::max(0, std::min(position, info.nMax - static_cast<int>(info.nPage) + 1));
    (bar == SB_VERT ? s.top : s.left) = position;
    UpdateScrollBars(window, s);
    InvalidateRect(window, nullptr, TRUE);
}

// Window procedure of the check list. The first switch creates and frees the state, the second one
// needs it. The CLM_ messages are the control's interface, with the line index in wParam where one
// is needed.
LRESULT CheckListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CheckListState* s = State(window);
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new CheckListState));
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_NCDESTROY:
        delete s;
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return DefWindowProcW(window, message, wParam, lParam);
    default: break;
    }
    // Some messages arrive before WM_NCCREATE, when there is no state yet.
    if (!s) return DefWindowProcW(window, message, wParam, lParam);
    // Meaningful just for the messages that pass a line index. A negative index turns into a huge
    // one here and fails the size tests below.
    const auto index = static_cast<std::size_t>(wParam);
    switch (message) {
    case WM_SETFONT: s->font = reinterpret_cast<HFONT>(wParam); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_PAINT: Paint(window, *s); return 0;
    // Claims the background is erased, since Paint fills the whole client area itself; erasing
    // first would make it flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: UpdateScrollBars(window, *s); return 0;
    // Without DLGC_WANTARROWS the dialog manager would use the arrow keys to move the focus and
    // WM_KEYDOWN would not see them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_LBUTTONDOWN: {
        SetFocus(window);
        const int y = GET_Y_LPARAM(lParam);
        // With top at 3, a click at y = 40 gives 3 + 40 / 18 = 5.
        Toggle(window, *s, s->top + y / CheckListState::kLine);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) Toggle(window, *s, s->current);
        if (wParam == VK_DOWN && s->current + 1 < static_cast<int>(s->lines.size())) ++s->current;
        if (wParam == VK_UP && s->current > 0) --s->current;
        return 0;
    case WM_VSCROLL: Scroll(window, *s, SB_VERT, LOWORD(wParam)); return 0;
    case WM_HSCROLL: Scroll(window, *s, SB_HORZ, LOWORD(wParam)); return 0;
    case WM_ENABLE: InvalidateRect(window, nullptr, TRUE); return 0;
    // Takes the initial check in wParam and the text in lParam, null meaning empty, and returns
    // the new line's index. The text is copied, so the caller's string may go right after the
    // call.
    case CLM_ADD: {
        CheckLine line;
        line.text = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
        line.checked = wParam != 0;
        line.width = TextWidth(window, *s, line.text);
        s->lines.push_back(std::move(line));
        UpdateScrollBars(window, *s);
        InvalidateRect(window, nullptr, TRUE);
        return static_cast<LRESULT>(s->lines.size() - 1);
    }
    case CLM_GETCOUNT: return static_cast<LRESULT>(s->lines.size());
    case CLM_GETCHECK: return index < s->lines.size() && s->lines[index].checked ? 1 : 0;
    // Redraws but does not tell the parent, so callers that need their buttons updated do that
    // themselves. An index out of range changes nothing.
    case CLM_SETCHECK:
        if (index < s->lines.size()) s->lines[index].checked = lParam != 0;
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case CLM_SETDATA:
        if (index < s->lines.size()) s->lines[index].data = lParam;
        return 0;
    case CLM_GETDATA: return index < s->lines.size() ? s->lines[index].data : 0;
    // The positions go back to zero before the scroll bars are set, since UpdateScrollBars copies
    // them. The callers' data values are dropped, not freed.
    case CLM_RESET:
        s->lines.clear();
        s->top = s->left = s->current = 0;
        UpdateScrollBars(window, *s);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case CLM_GETEXTENT: return s->extent();
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

int CheckedCount(HWND list)
{
    int checked = 0;
    const int n = static_cast<int>(SendMessageW(list, CLM_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) checked += SendMessageW(list, CLM_GETCHECK, static_cast<WPARAM>(i), 0) != 0;
    return checked;
}

void CheckEvery(HWND list, bool checked)
{
    const int n = static_cast<int>(SendMessageW(list, CLM_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) SendMessageW(list, CLM_SETCHECK, static_cast<WPARAM>(i), checked ? 1 : 0);
}

// Check all is for lists with an unchecked line, uncheck all for lists with
// a checked one.
void UpdateCheckButtons(HWND dialog)
{
    HWND list = GetDlgItem(dialog, kFileList);
    const int n = static_cast<int>(SendMessageW(list, CLM_GETCOUNT, 0, 0));
    const int checked = CheckedCount(list);
    // With an empty list both comparisons are false, 0 < 0 and 0 > 0, so both buttons are
    // disabled.
    EnableWindow(GetDlgItem(dialog, kCheckAll), checked < n);
    EnableWindow(GetDlgItem(dialog, kUncheckAll), checked > 0);
}

// The commands both check-list dialogs share (check all, uncheck all, a
// check turned); true when id was one of them.
bool ListCommand(HWND dialog, int id)
{
    HWND list = GetDlgItem(dialog, kFileList);
    if (id == kCheckAll)
        CheckEvery(list, true);
    else if (id == kUncheckAll)
        CheckEvery(list, false);
    else if (id != kFileList)
        return false;
    // A notice from the list itself gets here with nothing left to do: Toggle has already turned
    // the check, and true makes the caller refresh its buttons.
    return true;
}

// ---- Small dialogs ------------------------------------------------------------------------

struct MessageRequest {
    std::u16string text;
    std::u16string caption;
};

// Serves both the question (dialog 140) and the plain message (dialog 141). The request lies on
// the caller's stack, which holds because the dialog is modal.
INT_PTR MessageProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        const auto* request = reinterpret_cast<const MessageRequest*>(lParam);
        SetDlgItemTextW(dialog, kMessageText, request->text.c_str());
        SetWindowTextW(dialog, request->caption.c_str());
        return TRUE;
    }
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        if (id == kYes || id == kNo || id == IDOK || id == IDCANCEL) {
            // Escape and the close box come in as IDCANCEL and count as no, so dismissing a
            // question does not confirm it.
            EndDialog(dialog, id == IDCANCEL ? kNo : id);
            return TRUE;
        }
    }
    return FALSE;
}

// Returns when the dialog has ended, so the parameter may point to the caller's locals. A template
// that cannot be loaded gives -1, which Ask and remove() treat as a refusal.
INT_PTR RunDialog(HMODULE resources, int id, HWND owner, DLGPROC procedure, LPARAM parameter)
{
    Resource::DialogTemplate form;
    if (!LoadDialogTemplate(resources, MAKEINTRESOURCEA(id), form)) return -1;
    return DialogBoxIndirectParamW(nullptr, form, owner, procedure, parameter);
}

bool Ask(HMODULE resources, HWND owner, UINT text, UINT caption)
{
    MessageRequest request{ResourceString(resources, text), ResourceString(resources, caption)};
    return RunDialog(resources, 140, owner, MessageProc, reinterpret_cast<LPARAM>(&request)) == kYes;
}

void Tell(HMODULE resources, HWND owner, const std::u16string& text, const std::u16string& caption)
{
    MessageRequest request{text, caption};
    RunDialog(resources, 141, owner, MessageProc, reinterpret_cast<LPARAM>(&request));
}

// Dialog 134: the paths whose deletion failed.
INT_PTR FailuresProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        const auto* failed = reinterpret_cast<const std::vector<std::string>*>(lParam);
        HWND list = GetDlgItem(dialog, kFileList);
        for (const std::string& path : *failed) {
            const std::u16string text = U16(path);
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        EnableWindow(list, TRUE);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Shows nothing when the list of failures is empty, so callers pass the result of a deletion
// straight in.
void ShowFailures(HMODULE resources, HWND owner, const std::vector<std::string>& failed)
{
    if (!failed.empty())
        RunDialog(resources, 134, owner, FailuresProc, reinterpret_cast<LPARAM>(&failed));
}

// Dialog 132: the files of the checked projects that may go with them.
struct FilesRequest {
    // Points at Impl::projects itself, so what is chosen in the dialog is what DeleteProjects gets
    // afterwards.
    std::vector<Project>* projects;
};

// Lists the files that are marked selected after OfferFiles, all checked, and writes the checks
// back on OK. Cancelling leaves the marks as they were, and remove() then deletes nothing.
INT_PTR FilesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* request = reinterpret_cast<FilesRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        request = reinterpret_cast<FilesRequest*>(lParam);
        OfferFiles(*request->projects);
        HWND list = GetDlgItem(dialog, kFileList);
        for (Project& p : *request->projects) {
            for (ProjectFile& f : p.files) {
                if (!f.selected) continue;
                const std::u16string text = U16(f.path);
                const LRESULT at = SendMessageW(list, CLM_ADD, 1, reinterpret_cast<LPARAM>(text.c_str()));
                // The line keeps a pointer into the project's files, so neither those vectors nor
                // the projects may be changed until the dialog has ended.
                SendMessageW(list, CLM_SETDATA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&f));
            }
        }
        // Nothing to ask about: as if confirmed.
        if (SendMessageW(list, CLM_GETCOUNT, 0, 0) == 0) EndDialog(dialog, IDOK);
        UpdateCheckButtons(dialog);
        return TRUE;
    }
    // Messages that come before WM_INITDIALOG find no request.
    if (message != WM_COMMAND || !request) return FALSE;
    if (ListCommand(dialog, LOWORD(wParam))) {
        UpdateCheckButtons(dialog);
        return TRUE;
    }
    HWND list = GetDlgItem(dialog, kFileList);
    switch (LOWORD(wParam)) {
    case IDOK: {
        const int n = static_cast<int>(SendMessageW(list, CLM_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            auto* file = reinterpret_cast<ProjectFile*>(SendMessageW(list, CLM_GETDATA, static_cast<WPARAM>(i), 0));
            if (file) file->selected = SendMessageW(list, CLM_GETCHECK, static_cast<WPARAM>(i), 0) != 0;
        }
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

// Dialog 129: the media files no project refers to.
struct LooseRequest {
    HMODULE resources;
    // Row i of the list is files[i]: the rows are added in this order and carry no data, so the
    // order must not change while the dialog is open.
    std::vector<Target> files;
};

void UpdateLooseButtons(HWND dialog)
{
    UpdateCheckButtons(dialog);
    // OK deletes the checked files here, so it needs at least one.
    EnableWindow(GetDlgItem(dialog, IDOK), CheckedCount(GetDlgItem(dialog, kFileList)) > 0);
}

INT_PTR LooseProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* request = reinterpret_cast<LooseRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        request = reinterpret_cast<LooseRequest*>(lParam);
        HWND list = GetDlgItem(dialog, kFileList);
        if (!request->files.empty()) {
            EnableWindow(list, TRUE);
            for (const Target& file : request->files) {
                const std::u16string text = U16(file.path);
                SendMessageW(list, CLM_ADD, 1, reinterpret_cast<LPARAM>(text.c_str()));
            }
        }
        UpdateLooseButtons(dialog);
        return TRUE;
    }
    if (message != WM_COMMAND || !request) return FALSE;
    if (ListCommand(dialog, LOWORD(wParam))) {
        UpdateLooseButtons(dialog);
        return TRUE;
    }
    HWND list = GetDlgItem(dialog, kFileList);
    switch (LOWORD(wParam)) {
    case IDOK: {
        const int n = static_cast<int>(SendMessageW(list, CLM_GETCOUNT, 0, 0));
        if (n == 0) return TRUE;
        if (!Ask(request->resources, dialog, 105, 111)) return TRUE; // the dialog stays
        std::vector<Target> chosen;
        for (int i = 0; i < n; ++i)
            if (SendMessageW(list, CLM_GETCHECK, static_cast<WPARAM>(i), 0)) chosen.push_back(request->files[static_cast<std::size_t>(i)]);
        // The deletion runs first, as the argument. The dialog then closes even if some files
        // could not be deleted, once the failures have been shown.
        ShowFailures(request->resources, dialog, DeleteFiles(chosen));
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
    default: return FALSE;
    }
}

// ---- The search ----------------------------------------------------------------------------

// Shared with the search's thread, which may outlive a stop that gave up
// waiting for it.
struct SearchRun {
    // Set by stop(). The search gets a pointer to it, and the kSearchEnded handler tests it again
    // so that a stopped search builds no list.
    std::atomic<bool> cancel{false};
    // Written by the search's thread and read by searchEnded() after joining it, so it needs no
    // lock.
    std::vector<std::string> found;
    std::promise<void> ended;
};

} // namespace

// The static initialiser runs once per process, so every session may call this. The class must
// exist before a dialog that contains the control is created.
void RegisterCheckList()
{
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = CheckListProc;
        description.lpszClassName = u"EraserCheckList";
        return RegisterClassExW(&description) != 0;
    }();
    (void)registered;
}

// Returns "/" first, then one mount point for each further device. A device mounted in several
// places counts once, at its first place in the table, so its projects are not found twice.
std::vector<std::string> MountRoots()
{
    std::vector<std::string> roots{"/"};
    std::set<dev_t> devices;
    struct stat st {};
    // The root's device is entered up front, or the table's own line for "/" would add it again.
    if (::stat("/", &st) == 0) devices.insert(st.st_dev);
    std::ifstream mounts("/proc/self/mounts");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string device, point, type;
        fields >> device >> point >> type;
        // A source under /dev/ leaves out proc, tmpfs and network mounts; the types named here
        // drop compressed images and optical discs as well.
        if (device.rfind("/dev/", 0) != 0 || type == "squashfs" || type == "iso9660" || type == "udf") continue;
        // The table escapes blanks and the like as octal.
        std::string decoded;
        for (std::size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size()) {
                // "/media/My\040Disk" becomes "/media/My Disk": octal 040 is 32, the blank. The
                // three digits are skipped here and the backslash by the loop's own step.
                decoded += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                decoded += point[i];
            }
        }
        // A file mounted over a file (a container's /etc/hosts) is no root.
        if (::stat(decoded.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !devices.insert(st.st_dev).second) continue;
        roots.push_back(decoded);
    }
    return roots;
}

// Reads string 110 as one extension per line and lowers ASCII letters alone, so the result does
// not depend on the locale. "WAV" and "Mp3" on two lines give "wav" and "mp3". Blank lines are
// skipped, and a missing or empty string falls back to MediaExtensions().
std::vector<std::string> ResourceMediaExtensions(HMODULE resources)
{
    const std::string text = Text::Utf16ToUtf8(ResourceString(resources, 110), 0xFFFD);
    std::vector<std::string> extensions;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        for (char& c : line)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!line.empty()) extensions.push_back(line);
    }
    return extensions.empty() ? MediaExtensions() : extensions;
}

void PublishWindow(HWND window)
{
    // Keeps the low 32 bits; PublishedWindow widens them with zeros, so the pair relies on handles
    // that fit in 32 bits.
    const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
    Registry::Store(Registry::Hive::CurrentUser).SetValue(kSettingsKey, kWindowValue, Registry::REG_DWORD, &value, 4);
}

// Null when no window is published. At start-up a result other than null is what tells another
// copy of this tool from an authoring program holding the same lock.
HWND PublishedWindow()
{
    const auto value = Registry::Store(Registry::Hive::CurrentUser).GetValue(kSettingsKey, kWindowValue);
    if (!value || value->type != Registry::REG_DWORD || value->data.size() != 4) return nullptr;
    std::uint32_t handle = 0;
    std::memcpy(&handle, value->data.data(), 4);
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
}

// Belongs at the end of a run: a value left behind would still be returned by PublishedWindow
// after the window has gone.
void WithdrawWindow()
{
    Registry::Store(Registry::Hive::CurrentUser).DeleteValue(kSettingsKey, kWindowValue);
}

// The dialog's working state, used on the dialog's thread. The search's thread touches none of it,
// just its own copies and the shared SearchRun.
struct EraserSession::Impl {
    EraserSession& session;
    EraserSetup setup;
    // Shared with the thread, so that a search left behind by stop() can still write its result
    // when a new run has taken this place.
    std::shared_ptr<SearchRun> search;
    std::thread thread;
    std::shared_future<void> ended;
    // A copy of the listing's projects that carries the user's checks and file choices. The rows
    // of the project list hold indices into it.
    std::vector<Project> projects;

    // A wait of zero seconds merely asks whether the end has been told. Before the first search
    // the future is not valid and the answer is false.
    bool searching() const
    {
        return ended.valid() && ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }

    // Stops the previous search first, because assigning to a joinable std::thread would terminate
    // the program.
    void start(HWND dialog)
    {
        stop();
        search = std::make_shared<SearchRun>();
        ended = search->ended.get_future().share();
        // Everything is captured by value, the run as a shared pointer, so the thread does not
        // depend on this object once it runs.
        thread = std::thread([run = search, roots = setup.roots, find = setup.search, dialog] {
            run->found = find(roots, &run->cancel);
            // Posted before the end is told, so that whoever waits for the
            // end finds the message queued.
            if (!run->cancel.load()) PostMessageW(dialog, kSearchEnded, 0, 0);
            run->ended.set_value();
        });
    }

    // Cancels and waits up to ten seconds; a search that does not end by
    // then keeps its own state and ends on its own.
    void stop()
    {
        // True before the first search and after the thread has been joined or detached, so a
        // second call does nothing.
        if (!thread.joinable()) return;
        search->cancel = true;
        if (ended.wait_for(kStopWait) == std::future_status::ready)
            thread.join();
        else
            thread.detach();
    }

    void setSearchButton(HWND dialog, bool running)
    {
        SetDlgItemTextW(dialog, kSearchButton, ResourceString(setup.resources, running ? 102 : 103).c_str());
    }

    // Puts the controls into the state without a result: an empty disabled list, nothing to
    // delete, and the box for the files checked again as the default.
    void reset(HWND dialog)
    {
        HWND list = GetDlgItem(dialog, kProjectList);
        SendMessageW(list, CLM_RESET, 0, 0);
        EnableWindow(list, FALSE);
        EnableWindow(GetDlgItem(dialog, kDeleteButton), FALSE);
        CheckDlgButton(dialog, kWithFiles, BST_CHECKED);
        EnableWindow(GetDlgItem(dialog, kWithFiles), FALSE);
        EnableWindow(GetDlgItem(dialog, kProjectLabel), FALSE);
    }

    // Turns the found paths into the project list, on the dialog's thread. The loose files are
    // offered before the project list is enabled, so that dialog has ended before projects can be
    // deleted. The search button stays disabled until all of this is done.
    void searchEnded(HWND dialog)
    {
        setSearchButton(dialog, false);
        EnableWindow(GetDlgItem(dialog, kSearchButton), FALSE);
        // The join makes the thread's writes to found visible here, so it has to come before
        // ReadProjects.
        if (thread.joinable()) thread.join();
        const Folders folders = setup.folders ? setup.folders() : Folders{};
        session.m_listing = ReadProjects(search->found, folders);
        projects = session.m_listing.projects;
        HWND list = GetDlgItem(dialog, kProjectList);
        for (std::size_t i = 0; i < projects.size(); ++i) {
            const std::u16string text = U16(projects[i].path);
            const LRESULT at = SendMessageW(list, CLM_ADD, 1, reinterpret_cast<LPARAM>(text.c_str()));
            // An index and not a pointer; checksChanged tests it against the size before using it.
            SendMessageW(list, CLM_SETDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
        }
        LooseRequest loose{setup.resources, LooseFiles(session.m_listing, folders, setup.mediaExtensions)};
        if (!loose.files.empty()) RunDialog(setup.resources, 129, dialog, LooseProc, reinterpret_cast<LPARAM>(&loose));
        if (!projects.empty()) {
            EnableWindow(list, TRUE);
            EnableWindow(GetDlgItem(dialog, kDeleteButton), TRUE);
            CheckDlgButton(dialog, kWithFiles, BST_CHECKED);
            EnableWindow(GetDlgItem(dialog, kWithFiles), TRUE);
            EnableWindow(GetDlgItem(dialog, kProjectLabel), TRUE);
        } else {
            Eraser::Tell(setup.resources, dialog, ResourceString(setup.resources, 104), u" ");
        }
        EnableWindow(GetDlgItem(dialog, kSearchButton), TRUE);
    }

    // Copies the checks of all rows into projects rather than tracking the one that changed.
    // Deleting needs at least one checked project.
    void checksChanged(HWND dialog)
    {
        HWND list = GetDlgItem(dialog, kProjectList);
        bool any = false;
        const int n = static_cast<int>(SendMessageW(list, CLM_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(SendMessageW(list, CLM_GETDATA, static_cast<WPARAM>(i), 0));
            const bool checked = SendMessageW(list, CLM_GETCHECK, static_cast<WPARAM>(i), 0) != 0;
            if (at < projects.size()) projects[at].checked = checked;
            any = any || checked;
        }
        EnableWindow(GetDlgItem(dialog, kDeleteButton), any);
        EnableWindow(GetDlgItem(dialog, kWithFiles), any);
    }

    // Dialog 132 serves as the confirmation when files go along; otherwise question 105 is asked.
    // A refusal returns before anything is deleted and leaves the controls as they are, so the
    // user can change the checks and try again.
    void remove(HWND dialog)
    {
        std::vector<std::string> failed;
        if (IsDlgButtonChecked(dialog, kWithFiles) == BST_CHECKED) {
            FilesRequest request{&projects};
            if (RunDialog(setup.resources, 132, dialog, FilesProc, reinterpret_cast<LPARAM>(&request)) != IDOK) return;
            failed = DeleteProjects(projects, true);
        } else {
            if (!Ask(setup.resources, dialog, 105, 111)) return;
            failed = DeleteProjects(projects, false);
        }
        // A new search is needed before the next deletion.
        EnableWindow(GetDlgItem(dialog, kProjectList), FALSE);
        // The disabled list refuses clicks in Toggle, so no check notice can enable this button
        // again.
        EnableWindow(GetDlgItem(dialog, kDeleteButton), FALSE);
        EnableWindow(GetDlgItem(dialog, kWithFiles), FALSE);
        EnableWindow(GetDlgItem(dialog, kProjectLabel), FALSE);
        ShowFailures(setup.resources, dialog, failed);
    }

    static INT_PTR Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
    {
        // Null until WM_INITDIALOG has stored the pointer that Run() passes in.
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            self = reinterpret_cast<Impl*>(lParam);
            self->session.m_window = dialog;
            if (HICON icon = LoadIconW(self->setup.resources, MAKEINTRESOURCEW(128))) {
                SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
                SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
            }
            self->reset(dialog);
            self->setSearchButton(dialog, false);
            // Published when the controls are ready, since from here on another copy of the tool
            // can find this window.
            PublishWindow(dialog);
            return TRUE;
        }
        if (!self) return FALSE;
        switch (message) {
        // One button does both: during a search a click cancels it and waits, otherwise it clears
        // the old result and starts anew.
        case kSearchClicked:
            if (self->searching()) {
                self->stop();
                self->setSearchButton(dialog, false);
            } else {
                self->reset(dialog);
                self->projects.clear();
                self->start(dialog);
                self->setSearchButton(dialog, true);
            }
            return TRUE;
        case kSearchEnded:
            // The end of a search stopped meanwhile builds no list.
            if (self->search && !self->search->cancel) self->searchEnded(dialog);
            return TRUE;
        case kRaise:
            SetForegroundWindow(dialog);
            return TRUE;
        case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
        case kDisplayLost:
            if (Discaro::User::AtOutermostLoop(dialog, kDisplayLost)) EndDialog(dialog, IDCANCEL);
            return TRUE;
        // Ends the search while the window is being destroyed, so a search that stops in time
        // posts nothing to it afterwards. Closing can therefore take up to the ten seconds of
        // kStopWait.
        case WM_DESTROY: self->stop(); self->projects.clear(); return FALSE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            // Queued rather than handled here, so that the button's own message is finished before
            // a stop may block.
            case kSearchButton: PostMessageW(dialog, kSearchClicked, 0, 0); return TRUE;
            case kProjectList:
                if (HIWORD(wParam) == kCheckChanged) self->checksChanged(dialog);
                return TRUE;
            case kDeleteButton:
            case IDOK: self->remove(dialog); return TRUE;
            case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
            default: return FALSE;
            }
        default: return FALSE;
        }
    }
};

// Impl keeps a reference to this session, so the session has to stay at its address. An empty
// extension list is replaced by the default one, which also covers sessions made just to show a
// message.
EraserSession::EraserSession(EraserSetup setup) : m_impl(std::make_unique<Impl>(Impl{*this, std::move(setup), {}, {}, {}, {}}))
{
    if (m_impl->setup.mediaExtensions.empty()) m_impl->setup.mediaExtensions = MediaExtensions();
    RegisterCheckList();
}

// Covers a search that WM_DESTROY has not already stopped; if it has, this does nothing.
EraserSession::~EraserSession()
{
    m_impl->stop();
}

// Blocks until the dialog ends and returns its EndDialog value, or -1 if template 102 cannot be
// loaded.
INT_PTR EraserSession::Run(HWND owner)
{
    return RunDialog(m_impl->setup.resources, 102, owner, &Impl::Procedure, reinterpret_cast<LPARAM>(m_impl.get()));
}

// Needs no window of its own and no earlier Run(), so it can report why the tool does not start.
void EraserSession::Tell(UINT text)
{
    Eraser::Tell(m_impl->setup.resources, nullptr, ResourceString(m_impl->setup.resources, text),
                 ResourceString(m_impl->setup.resources, 112));
}

// Waits without a time limit, and returns at once if no search was started. Unless the search was
// cancelled, kSearchEnded is queued by then, but the list is not built until the dialog's thread
// handles that message.
void EraserSession::WaitForSearch()
{
    if (m_impl->ended.valid()) m_impl->ended.wait();
}

} // namespace Discaro::Eraser
