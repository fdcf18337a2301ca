// Popup menus and TrackPopupMenu's loop; the open menu is a "#32768" popup
// holding the pointer.
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "ControlsInternal.h"
#include "Resource/ResourceRecords.h"
#include "UserInternal.h"

namespace {

// Keeps menus in a process-wide registry and runs the window that lets a user pick from one. An
// HMENU is the address of a heap Menu, believed when the registry holds that address; MenuLock
// guards the registry and the edits to the items. TrackPopupMenu lets the owner adjust the menu,
// measures it, then opens a window whose extra bytes point at a Tracking on its own stack.
// MenuWindowProc moves the highlight there and sets done and chosen, which the modal loop checks
// after each message. The result goes back as the return value or as a posted WM_COMMAND.
struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    HMENU popup = nullptr;
    std::u16string text;
};

struct Menu {
    std::vector<MenuItem> items;
};

// Allocated once and left alive, so that menu calls made during static destruction still find it.
// The mutex is not recursive: a function holding it must not call another one that locks.
std::mutex& MenuLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::set<Menu*>& Menus()
{
    static std::set<Menu*>* menus = new std::set<Menu*>;
    return *menus;
}

// Looks the address up before anything reads through it, so a null, foreign or destroyed handle
// gives nullptr. The caller must hold MenuLock, and the result can dangle once another thread
// destroys the menu.
Menu* MenuOf(HMENU handle)
{
    auto* m = reinterpret_cast<Menu*>(handle);
    return Menus().count(m) ? m : nullptr;
}

// The item by command (searching submenus) or by position.
MenuItem* ItemOf(Menu* menu, UINT item, UINT flags, Menu** owner = nullptr, size_t* index = nullptr)
{
    // This also ends the recursion below when a popup's handle no longer names a registered menu.
    if (!menu) return nullptr;
    if (flags & MF_BYPOSITION) {
        // The position is unsigned, so a -1 passed by a caller becomes a huge value and is refused
        // here.
        if (item >= menu->items.size()) return nullptr;
        if (owner) *owner = menu;
        if (index) *index = item;
        return &menu->items[item];
    }
    // The search by command runs depth first in item order and the first match wins. The result
    // points into the items vector, so it holds until that vector changes.
    for (size_t i = 0; i < menu->items.size(); ++i) {
        MenuItem& it = menu->items[i];
        // Popups and separators are passed over even if the number matches; they can be reached by
        // position alone.
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = menu;
            if (index) *index = i;
            return &it;
        }
        // The owner and index come from the nested call, so they name the submenu that really
        // holds the item rather than the menu the search began in.
        if (it.flags & MF_POPUP)
            if (MenuItem* found = ItemOf(MenuOf(it.popup), item, flags, owner, index)) return found;
    }
    return nullptr;
}

// PaintMenu draws the two lines at offsets 4 and 5, which leaves 4 pixels above them and 3 below.
constexpr int kSeparatorHeight = 9;

// State of one open menu, shared between TrackPopupMenu and the window procedure. A hot of -1
// means no row is highlighted, and a chosen of 0 means nothing was picked.
struct Tracking {
    Menu* menu = nullptr;
    HWND window = nullptr;
    int hot = -1;
    bool done = false;
    UINT_PTR chosen = 0;
    int itemHeight = 0;
};

int RowHeight(const Tracking& t, const MenuItem& item)
{
    return (item.flags & MF_SEPARATOR) ? kSeparatorHeight : t.itemHeight;
}

// Walks the rows from the 3-pixel border just as PaintMenu does, so the two must change together.
// With itemHeight 20 and the rows text, separator, text, the rows begin at 3, 23 and 32; y = 25
// gives 1 and y = 2 gives -1.
int ItemAt(const Tracking& t, int y)
{
    int top = 3;
    for (size_t i = 0; i < t.menu->items.size(); ++i) {
        const int h = RowHeight(t, t.menu->items[i]);
        if (y >= top && y < top + h) return static_cast<int>(i);
        top += h;
    }
    return -1;
}

// Rows that fail this test, popups among them, may still be highlighted, but neither a click nor
// Enter on them closes the menu.
bool Choosable(const MenuItem& item)
{
    return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}

void PaintMenu(HWND window, HDC dc)
{
    auto* t = reinterpret_cast<Tracking*>(GetWindowLongPtrW(window, 0));
    // The pointer is zero before TrackPopupMenu stores it and again once it has cleared it.
    if (!t) return;
    using namespace user;
    using namespace user::controls;
    RECT r{};
    GetClientRect(window, &r);
    Fill(dc, r, user::ClassicColour(COLOR_BTNFACE));
    Edge(dc, r, true);
    int top = 3;
    for (size_t i = 0; i < t->menu->items.size(); ++i) {
        const MenuItem& item = t->menu->items[i];
        const int h = RowHeight(*t, item);
        const RECT row{3, top, r.right - 3, top + h};
        if (item.flags & MF_SEPARATOR) {
            Fill(dc, RECT{row.left + 1, top + 4, row.right - 1, top + 5}, user::ClassicColour(COLOR_BTNSHADOW));
            Fill(dc, RECT{row.left + 1, top + 5, row.right - 1, top + 6}, user::ClassicColour(COLOR_BTNHIGHLIGHT));
        } else {
            const bool hot = static_cast<int>(i) == t->hot;
            if (hot) Fill(dc, row, user::ClassicColour(COLOR_HIGHLIGHT));
            SetTextColor(dc,
                         user::ClassicColour((item.flags & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT
                                                 : hot                                ? COLOR_HIGHLIGHTTEXT
                                                                                      : COLOR_BTNTEXT));
            // A tab parts the name from its accelerator, which stands
            // right-aligned (and has no mnemonic).
            const std::u16string::size_type tab = item.text.find(u'\t');
            // The 18 pixels on the left hold the check mark and those on the right the popup
            // arrow. With the 3-pixel borders that makes 42, the same 18 + 24 that TrackPopupMenu
            // adds to the text width.
            const RECT text{row.left + 18, row.top, row.right - 18, row.bottom};
            // Without a tab, the count is npos and substr returns the whole text.
            DrawControlText(dc, nullptr, item.text.substr(0, tab), text, CT_VCENTER);
            if (tab != std::u16string::npos)
                DrawControlText(dc, nullptr, item.text.substr(tab + 1), text, CT_VCENTER | CT_RIGHT | CT_NOPREFIX);
            const COLORREF mark = user::ClassicColour(hot ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
            if (item.flags & MF_CHECKED) {
                // How far down each one-pixel column of the tick begins. The columns are 3 pixels
                // tall, so the third, at 4, reaches lowest and the mark fills 7 by 7 pixels.
                static const int kRise[7] = {2, 3, 4, 3, 2, 1, 0};
                const int x = row.left + 5, y = row.top + (h - 7) / 2;
                for (int k = 0; k < 7; ++k) Fill(dc, RECT{x + k, y + kRise[k], x + k + 1, y + kRise[k] + 3}, mark);
            }
            if (item.flags & MF_POPUP) {
                const int x = row.right - 10, cy = (row.top + row.bottom) / 2;
                // Four columns of 7, 5, 3 and 1 pixels form a triangle pointing right.
                for (int k = 0; k < 4; ++k) Fill(dc, RECT{x + k, cy - 3 + k, x + k + 1, cy + 4 - k}, mark);
            }
        }
        top += h;
    }
}

LRESULT MenuWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* t = reinterpret_cast<Tracking*>(GetWindowLongPtrW(window, 0));
    switch (message) {
    // Claims the erase as done, because PaintMenu fills the whole client area; erasing first would
    // flicker.
    case WM_ERASEBKGND: return 1;
    // Clicking the menu must not take activation away from the owner's window.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        PaintMenu(window, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: {
        if (!t) return 0;
        RECT r{};
        GetClientRect(window, &r);
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // The menu holds the capture, so the pointer may be anywhere on the screen and the
        // coordinates may be negative.
        const bool inside = x >= 0 && y >= 0 && x < r.right && y < r.bottom;
        const int at = inside ? ItemAt(*t, y) : -1;
        if (message == WM_MOUSEMOVE) {
            // Leaving the window or crossing a separator clears the highlight, while greyed rows
            // do take it.
            const int hot = at >= 0 && !(t->menu->items[static_cast<size_t>(at)].flags & MF_SEPARATOR) ? at : -1;
            if (hot != t->hot && (inside || t->hot >= 0)) {
                t->hot = hot;
                InvalidateRect(window, nullptr, FALSE);
            }
        } else if (!inside && (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN)) {
            // A press outside dismisses the menu with chosen still 0. A release outside does
            // nothing, so letting go of the button that opened the menu does not close it.
            t->done = true;
        } else if ((message == WM_LBUTTONUP || message == WM_RBUTTONUP) && at >= 0 &&
                   Choosable(t->menu->items[static_cast<size_t>(at)])) {
            t->chosen = t->menu->items[static_cast<size_t>(at)].id;
            t->done = true;
        }
        return 0;
    }
    case WM_KEYDOWN: {
        if (!t) return 0;
        const int n = static_cast<int>(t->menu->items.size());
        if (wParam == VK_ESCAPE) {
            t->done = true;
        } else if (wParam == VK_RETURN) {
            if (t->hot >= 0 && Choosable(t->menu->items[static_cast<size_t>(t->hot)])) {
                t->chosen = t->menu->items[static_cast<size_t>(t->hot)].id;
                t->done = true;
            }
        } else if ((wParam == VK_DOWN || wParam == VK_UP) && n > 0) {
            // Moving by n - 1 modulo n is one step back without a negative operand for the
            // remainder.
            const int step = wParam == VK_DOWN ? 1 : n - 1;
            // With nothing highlighted, the start is chosen so that the first step lands on an
            // end. For n = 4, Down goes from 3 to 0 and Up from 0 to 3.
            int at = t->hot < 0 ? (wParam == VK_DOWN ? n - 1 : 0) : t->hot;
            // Bounded by n, so that a menu made up of separators cannot loop for ever.
            for (int k = 0; k < n; ++k) {
                at = (at + step) % n;
                if (!(t->menu->items[static_cast<size_t>(at)].flags & MF_SEPARATOR)) break;
            }
            t->hot = at;
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        // lParam is the window gaining the capture. Without the capture, clicks outside would no
        // longer arrive to dismiss the menu, so its loss ends the tracking.
        if (t && reinterpret_cast<HWND>(lParam) != window) t->done = true;
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

namespace user::controls {

void RegisterMenuClass()
{
    // The extra bytes hold one pointer, the Tracking that TrackPopupMenu stores at offset 0.
    RegisterControlClass(u"#32768", MenuWindowProc, CS_SAVEBITS, sizeof(void*));
}

} // namespace user::controls

// The registry keeps the Menu until DestroyMenu is called on it or on a menu that contains it.
HMENU CreatePopupMenu()
{
    std::lock_guard<std::mutex> held(MenuLock());
    auto* m = new Menu;
    Menus().insert(m);
    return reinterpret_cast<HMENU>(m);
}

// Menu bars and popups share one representation, so either kind of handle works in the functions
// here.
HMENU CreateMenu()
{
    return CreatePopupMenu();
}

namespace {

// Appends the template's items to a menu; popups become menus of their own.
void AppendTemplateItems(HMENU menu, const std::vector<Discaro::Resource::MenuItemTemplate>& items)
{
    using Kind = Discaro::Resource::MenuItemTemplate::Kind;
    for (const auto& item : items) {
        switch (item.kind) {
        case Kind::Separator: AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); break;
        case Kind::Item: AppendMenuW(menu, MF_STRING, item.id, item.text.c_str()); break;
        case Kind::Popup: {
            HMENU popup = CreatePopupMenu();
            // The popup is filled before it is attached. Once attached, it is destroyed along with
            // its parent.
            AppendTemplateItems(popup, item.children);
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), item.text.c_str());
            break;
        }
        }
    }
}

} // namespace

HMENU LoadMenuW(HINSTANCE module, LPCWSTR name)
{
    // Owns the converted name; it must outlive narrow, which may point into it until the template
    // is loaded.
    std::string keep;
    const char* narrow = reinterpret_cast<const char*>(name);
    // An integer resource id travels in the pointer value itself, so it is passed on unread; a
    // real string is converted.
    if (name && !IS_INTRESOURCE(name)) {
        keep = Discaro::Text::Utf16ToUtf8(std::u16string_view(name), U'\uFFFD');
        narrow = keep.c_str();
    }
    Discaro::Resource::MenuTemplate loaded;
    if (!LoadMenuTemplate(module, narrow, loaded)) return nullptr;
    HMENU menu = CreateMenu();
    AppendTemplateItems(menu, loaded.items);
    return menu;
}

int TranslateAcceleratorW(HWND window, HACCEL table, MSG* message)
{
    if (!table || !message || !IsWindow(window) ||
        (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN))
        return 0;
    // With no buffer given, the call returns the number of entries, which sizes the vector for the
    // second call.
    const int count = CopyAcceleratorTableW(table, nullptr, 0);
    if (count <= 0) return 0;
    std::vector<ACCEL> entries(static_cast<size_t>(count));
    CopyAcceleratorTableW(table, entries.data(), count);
    // The high bit of GetKeyState says that the key is down.
    const auto held = [](int key) { return (GetKeyState(key) & 0x8000) != 0; };
    for (const ACCEL& entry : entries) {
        if (!(entry.fVirt & FVIRTKEY) || entry.key != message->wParam) continue;
        // Each modifier must match exactly, held or not held: an entry for Ctrl+S does not fire
        // while Shift is down too.
        if (((entry.fVirt & FCONTROL) != 0) != held(VK_CONTROL) || ((entry.fVirt & FSHIFT) != 0) != held(VK_SHIFT) ||
            ((entry.fVirt & FALT) != 0) != held(VK_MENU))
            continue;
        // The 1 in the high word marks the command as coming from an accelerator. It is sent, so
        // the owner has handled it by the time the 1 returned below tells the caller that the key
        // is used up.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
        return 1;
    }
    return 0;
}

BOOL DestroyMenu(HMENU handle)
{
    // Submenus are gathered under the lock and destroyed after it is released, because the
    // recursive calls lock again.
    std::vector<HMENU> popups;
    {
        std::lock_guard<std::mutex> held(MenuLock());
        Menu* m = MenuOf(handle);
        if (!m) return FALSE;
        for (const MenuItem& item : m->items)
            if (item.flags & MF_POPUP) popups.push_back(item.popup);
        Menus().erase(m);
        delete m;
    }
    // A popup that was already destroyed on its own yields FALSE here, which does no harm.
    for (HMENU popup : popups) DestroyMenu(popup);
    return TRUE;
}

// With MF_POPUP, the third argument is a menu handle, and this menu becomes responsible for
// destroying it. The handle is stored unchecked; later lookups go through MenuOf.
BOOL AppendMenuW(HMENU handle, UINT flags, UINT_PTR idOrPopup, LPCWSTR text)
{
    std::lock_guard<std::mutex> held(MenuLock());
    Menu* m = MenuOf(handle);
    if (!m) return FALSE;
    MenuItem item;
    item.flags = flags;
    if (flags & MF_POPUP)
        item.popup = reinterpret_cast<HMENU>(idOrPopup);
    else
        item.id = idOrPopup;
    if (text && !(flags & MF_SEPARATOR)) item.text = text;
    m->items.push_back(std::move(item));
    return TRUE;
}

HMENU GetSubMenu(HMENU handle, int position)
{
    std::lock_guard<std::mutex> held(MenuLock());
    Menu* m = MenuOf(handle);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    const MenuItem& item = m->items[static_cast<size_t>(position)];
    return (item.flags & MF_POPUP) ? item.popup : nullptr;
}

// Removes the item and, if it is a popup, destroys the submenu with everything below it.
BOOL DeleteMenu(HMENU handle, UINT item, UINT flags)
{
    HMENU popup = nullptr;
    {
        std::lock_guard<std::mutex> held(MenuLock());
        Menu* owner = nullptr;
        size_t index = 0;
        MenuItem* found = ItemOf(MenuOf(handle), item, flags, &owner, &index);
        if (!found) return FALSE;
        // Copied out first, since the erase below invalidates found.
        if (found->flags & MF_POPUP) popup = found->popup;
        owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    if (popup) DestroyMenu(popup);
    return TRUE;
}

// Returns -1 for an unknown handle, which keeps it apart from an empty menu's 0.
int GetMenuItemCount(HMENU handle)
{
    std::lock_guard<std::mutex> held(MenuLock());
    Menu* m = MenuOf(handle);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU handle, int position)
{
    std::lock_guard<std::mutex> held(MenuLock());
    Menu* m = MenuOf(handle);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const MenuItem& item = m->items[static_cast<size_t>(position)];
    // A popup has no command, so it answers with the same all-ones value as a bad position.
    return (item.flags & MF_POPUP) ? static_cast<UINT>(-1) : static_cast<UINT>(item.id);
}

DWORD CheckMenuItem(HMENU handle, UINT item, UINT flags)
{
    std::lock_guard<std::mutex> held(MenuLock());
    MenuItem* found = ItemOf(MenuOf(handle), item, flags);
    if (!found) return static_cast<DWORD>(-1);
    const DWORD previous = found->flags & MF_CHECKED;
    // Just the check bit is taken from the argument; others, such as MF_BYPOSITION, must not leak
    // into the stored flags.
    found->flags = (found->flags & ~static_cast<UINT>(MF_CHECKED)) | (flags & MF_CHECKED);
    return previous;
}

BOOL EnableMenuItem(HMENU handle, UINT item, UINT flags)
{
    std::lock_guard<std::mutex> held(MenuLock());
    MenuItem* found = ItemOf(MenuOf(handle), item, flags);
    if (!found) return -1;
    const BOOL previous = static_cast<BOOL>(found->flags & (MF_GRAYED | MF_DISABLED));
    // MF_ENABLED is zero, so passing it clears both bits and makes the item choosable again.
    found->flags = (found->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return previous;
}

// Blocks until the menu closes. With TPM_RETURNCMD the result is the chosen id, or 0 if dismissed;
// otherwise it is TRUE and a choice arrives later as WM_COMMAND.
BOOL TrackPopupMenu(HMENU handle, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    user::RegisterStandardControls();
    if (!IsWindow(owner)) return FALSE;
    const bool notify = !(flags & TPM_NONOTIFY);
    // Sent before the lock is taken, since the owner may call AppendMenuW or EnableMenuItem in
    // answer and those lock too.
    if (notify) {
        SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(handle), 0);
        SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(handle), 0);
    }
    Tracking t;
    {
        // The lock covers the lookup alone, because the window procedure and the owner run during
        // the loop. The menu must therefore stay alive until this function is done with it.
        std::lock_guard<std::mutex> held(MenuLock());
        t.menu = MenuOf(handle);
        if (!t.menu || t.menu->items.empty()) return FALSE;
    }
    // The owner's answers above may have changed the items; measure now.
    HDC screen = GetDC(nullptr);
    t.itemHeight = user::controls::MeasureText(screen, nullptr, u"Xg", true).cy + 5;
    // The starting height is the 3-pixel border at top and bottom that ItemAt and PaintMenu count
    // on.
    int width = 80, height = 6;
    for (const MenuItem& item : t.menu->items) {
        const std::u16string::size_type tab = item.text.find(u'\t');
        int textWidth = user::controls::MeasureText(screen, nullptr, item.text.substr(0, tab), false).cx;
        // The accelerator keeps a gap of its own from the name.
        if (tab != std::u16string::npos)
            textWidth += 24 + user::controls::MeasureText(screen, nullptr, item.text.substr(tab + 1), true).cx;
        // A name of 60 pixels with an accelerator of 40 gives 60 + 24 + 40 = 124 of text and a
        // width of 166.
        width = std::max<int>(width, textWidth + 18 + 24);
        height += RowHeight(t, item);
    }
    ReleaseDC(nullptr, screen);
    if (flags & TPM_RIGHTALIGN)
        x -= width;
    else if (flags & TPM_CENTERALIGN)
        x -= width / 2;
    if (flags & TPM_BOTTOMALIGN)
        y -= height;
    else if (flags & TPM_VCENTERALIGN)
        y -= height / 2;
    // The inner max keeps the bounds in order when the menu is larger than the screen; it then
    // starts at 0. For a width of 166 on an 800-pixel screen, x ends at 634 at most.
    x = std::clamp(x, 0, std::max(0, user::ScreenWidth() - width));
    y = std::clamp(y, 0, std::max(0, user::ScreenHeight() - height));
    t.window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"#32768", u"", WS_POPUP, x, y, width, height, owner,
                               nullptr, nullptr, nullptr);
    if (!t.window) return FALSE;
    // The window was created hidden, so the state is in place before the first paint or mouse
    // message needs it.
    SetWindowLongPtrW(t.window, 0, reinterpret_cast<LONG_PTR>(&t));
    SetWindowPos(t.window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Brings clicks outside the window to the menu, which is how they can dismiss it.
    SetCapture(t.window);
    user::RunModalLoop("menu loop", [&](MSG& m) {
        // Keys go to the menu whoever has the focus.
        if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR) m.hwnd = t.window;
        if (m.message != WM_CHAR) DispatchMessageW(&m);
        // Checked after each message; an owner destroyed meanwhile ends the loop as well.
        return t.done || !IsWindow(owner);
    });
    // Cleared before the capture is released, so that the messages sent during the teardown find
    // no state to act on.
    SetWindowLongPtrW(t.window, 0, 0);
    if (GetCapture() == t.window) ReleaseCapture();
    DestroyWindow(t.window);
    if (notify && IsWindow(owner)) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(t.chosen);
    // Posted rather than sent, so the owner runs the command after this call has returned and the
    // menu is gone. The owner is tested again because its handlers may have destroyed it.
    if (t.chosen && IsWindow(owner)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(t.chosen, 0), 0);
    return TRUE;
}
