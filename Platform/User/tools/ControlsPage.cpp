// Before the layer's headers: the resource header spells IS_INTRESOURCE
// unconditionally, the layer's defer to it.
#include "Resource/DialogTemplate.h"

#include "ControlsPage.h"

#include "User/Controls.h"
#include "User/UserBackend.h"

namespace demo {

namespace {

// The window procedure below is a plain function with no user data of its own, so the callback
// sits in one static slot. Creating another page replaces it, and an empty slot means nobody
// listens.
std::function<void(int, int)>& NotifySink()
{
    static std::function<void(int, int)> sink;
    return sink;
}

LRESULT PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // The low word is the control id and the high word its notification code: 0x0001041F is id
        // 1055 (the combo) with code 1, a changed selection.
        if (NotifySink()) NotifySink()(LOWORD(wParam), HIWORD(wParam));
        return 0;
    // Puts WM_QUIT in the thread's queue, on which GetMessageW returns 0 and the caller's loop
    // ends.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

void Register()
{
    // Both page functions call this, but a class name can be registered only once in a process.
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = PageProc;
    // A system colour as class background is given as its index plus one, which keeps index 0
    // apart from a null brush.
    c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    c.lpszClassName = u"DiscaroDemoControls";
    RegisterClassExW(&c);
}

HWND Control(HWND parent, const char16_t* cls, const char16_t* text, DWORD style, int id, int x, int y, int w, int h)
{
    // For a child window the menu argument carries the control id; the step through INT_PTR widens
    // the int to pointer size first.
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    constexpr UINT kShown = WM_APP + 1;
    switch (message) {
    case WM_INITDIALOG:
        // Keeps the address of the callback, a local of RunDialogPage that outlives the dialog
        // because the modal call blocks there.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Posted, not sent: WM_INITDIALOG comes before the dialog is visible, so the callback has
        // to wait until the modal loop fetches this message.
        PostMessageW(dialog, kShown, 0, 0);
        return TRUE;
    case kShown:
        // Paints the dialog and its controls now, since a pending WM_PAINT would only come after
        // other messages and the callback may take a picture.
        RedrawWindow(dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        Discaro::User::FlushScreen();
        if (auto* shown = reinterpret_cast<const std::function<void()>*>(GetWindowLongPtrW(dialog, DWLP_USER)))
            (*shown)();
        return TRUE;
    case WM_COMMAND:
        // The button's id becomes the result of the modal call: 1 for OK, 2 for Cancel.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    default: return FALSE;
    }
}

} // namespace

HWND CreateControlsPage(const std::function<void(int, int)>& onNotify)
{
    Register();
    // Set before the windows exist, so a command sent while they are built already goes to the new
    // callback.
    NotifySink() = onNotify;
    HWND page = CreateWindowExW(0, u"DiscaroDemoControls", u"Controls", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 640, 480,
                                nullptr, nullptr, nullptr, nullptr);
    if (!page) return nullptr;
    Control(page, u"Button", u"&Push", BS_PUSHBUTTON | WS_TABSTOP, 1001, 20, 20, 90, 24);
    Control(page, u"Button", u"Default", BS_DEFPUSHBUTTON | WS_TABSTOP, 1002, 120, 20, 90, 24);
    HWND check = Control(page, u"Button", u"Check", BS_AUTOCHECKBOX | WS_TABSTOP, 1003, 230, 22, 100, 20);
    Control(page, u"Button", u"Three states", BS_AUTO3STATE | WS_TABSTOP, 1004, 340, 22, 120, 20);
    Control(page, u"Button", u"Options", BS_GROUPBOX, 1010, 240, 60, 220, 80);
    // WS_GROUP opens a radio group that runs to the next control with that style, the static
    // label, so checking One clears Two and the reverse.
    HWND one = Control(page, u"Button", u"One", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 1011, 252, 80, 90, 20);
    Control(page, u"Button", u"Two", BS_AUTORADIOBUTTON, 1012, 252, 104, 90, 20);
    Control(page, u"Static", u"A static label:", SS_LEFT | WS_GROUP, 1020, 20, 70, 200, 16);
    // The height of 160 includes the dropped list; the closed field is much lower.
    HWND combo =
        Control(page, u"ComboBox", u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kComboId, 20, 100, 200, 160);
    for (const char16_t* text : {u"First", u"Second", u"Third", u"Fourth"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    HWND list =
        Control(page, u"ListBox", u"", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 1030, 20, 160, 200, 100);
    for (const char16_t* text : {u"Alpha", u"Beta", u"Gamma", u"Delta", u"Epsilon", u"Zeta", u"Eta"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Indexes count from 0 and the list is unsorted, so 2 selects Gamma.
    SendMessageW(list, LB_SETCURSEL, 2, 0);
    Control(page, u"Button", u"Disabled", BS_PUSHBUTTON | WS_DISABLED, 1040, 240, 160, 90, 24);
    // Made directly because Control passes no extended style, and the sunken edge is one.
    CreateWindowExW(WS_EX_CLIENTEDGE, u"Edit", u"Disc title", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 240,
                    200, 220, 24, page, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1050)), nullptr, nullptr);
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(one, BM_SETCHECK, BST_CHECKED, 0);
    ShowWindow(page, SW_SHOW);
    RedrawWindow(page, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return page;
}

INT_PTR RunDialogPage(const std::function<void()>& shown)
{
    Register();
    // Drops the callback of an earlier page, which would otherwise get this owner's commands.
    NotifySink() = nullptr;
    HWND page = CreateWindowExW(0, u"DiscaroDemoControls", u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                nullptr, nullptr, nullptr);
    RedrawWindow(page, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    Discaro::Resource::DialogTemplate t;
    t.x = 40;
    t.y = 40;
    t.width = 260;
    t.height = 110;
    t.caption = u"Question";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.controls.push_back({-1, u"STATIC", u"Go on with the disc?", 12, 14, 230, 16, WS_VISIBLE | SS_LEFT, 0});
    t.controls.push_back({IDOK, u"BUTTON", u"OK", 90, 76, 75, 23,
                          static_cast<std::uint32_t>(WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON), 0});
    t.controls.push_back(
        {IDCANCEL, u"BUTTON", u"Cancel", 175, 76, 75, 23, static_cast<std::uint32_t>(WS_VISIBLE | WS_TABSTOP), 0});
    std::function<void()> callback = shown;
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, t, page, DialogProc, reinterpret_cast<LPARAM>(&callback));
    DestroyWindow(page);
    return result;
}

} // namespace demo
