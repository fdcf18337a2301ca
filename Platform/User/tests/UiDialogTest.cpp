// The dialog manager: templates, keyboard navigation, the modal loop and
// owners re-enabled in order.
#include "Resource/DialogTemplate.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "User/CommonDialogs.h"
#include "User/Controls.h"

using namespace uitest;
using namespace Discaro::User;
using Discaro::Resource::DialogTemplate;

namespace {

class UiDialog : public UiTest { };

// Builds the dialog that most tests here open. Modal runs use it as it stands, while tests that
// create a modeless dialog must add WS_VISIBLE to the style themselves. The order of the add calls
// is the order in which Tab visits the controls.
DialogTemplate OkCancel(std::u16string caption = u"Dialog")
{
    DialogTemplate t;
    t.x = 20;
    t.y = 20;
    t.width = 220;
    t.height = 100;
    t.caption = std::move(caption);
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    auto add = [&](int id, const char16_t* cls, const char16_t* text, int x, int y, int w, int h, DWORD style) {
        t.controls.push_back({id, cls, text, x, y, w, h, static_cast<std::uint32_t>(WS_VISIBLE | style), 0});
    };
    // WS_GROUP starts a group that runs up to the next control with WS_GROUP, and the arrow keys
    // move within it. 101 opens the radio group and the label after 102 closes it, so the group is
    // exactly 101 and 102. 102 has no WS_TABSTOP, so Tab goes past it and only an arrow or a click
    // gets there.
    add(100, u"BUTTON", u"Option", 10, 10, 100, 20, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP);
    add(101, u"BUTTON", u"A", 10, 35, 60, 20, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP);
    add(102, u"BUTTON", u"B", 80, 35, 60, 20, BS_AUTORADIOBUTTON);
    add(-1, u"STATIC", u"Label", 150, 10, 60, 16, SS_LEFT | WS_GROUP);
    add(IDOK, u"BUTTON", u"OK", 60, 70, 70, 23, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    add(IDCANCEL, u"BUTTON", u"Cancel", 140, 70, 70, 23, BS_PUSHBUTTON | WS_TABSTOP);
    return t;
}

// A dialog procedure that ends on OK and Cancel and records what it saw.
std::vector<std::pair<UINT, WPARAM>>& DialogSaw()
{
    // One list lives for the whole process, so entries from earlier tests stay in it until a test
    // clears it.
    static std::vector<std::pair<UINT, WPARAM>> seen;
    return seen;
}

// Returning TRUE for WM_INITDIALOG lets the dialog manager put the focus on the first tab stop,
// which the keyboard scripts start from. Messages answered with FALSE get the default dialog
// handling, and that is how closing turns into an IDCANCEL command.
INT_PTR CALLBACK_Ending(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG || message == WM_COMMAND) DialogSaw().emplace_back(message, wParam);
    if (message == WM_INITDIALOG) return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == 100)) {
        // The button's id becomes the result of the modal call: 1 for IDOK, 2 for IDCANCEL. The
        // checkbox, 100, counts as handled but leaves the dialog open.
        if (LOWORD(wParam) != 100) EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

} // namespace

// The modal call does not return until the dialog ends, so each case queues its input first and
// the dialog's own loop plays it.
TEST_F(UiDialog, EnterEscapeAndCloseEndTheModalLoop)
{
    struct Case {
        const char* name;
        std::function<void()> script;
        INT_PTR result;
    } cases[] = {
        {"Enter presses the default button", [] { ScriptKey(VK_RETURN); }, IDOK},
        {"Escape is Cancel", [] { ScriptKey(VK_ESCAPE); }, IDCANCEL},
        {"closing is Cancel", [] { ScriptCall([] { SendMessageW(GetActiveWindow(), WM_SYSCOMMAND, SC_CLOSE, 0); }); },
         IDCANCEL},
        {"Enter on a focused push button presses it",
         [] {
             ScriptKey(VK_TAB); // radio group
             ScriptKey(VK_TAB); // OK
             ScriptKey(VK_TAB); // Cancel
             // The first case shows Return giving IDOK from the checkbox. Here the focus is on
             // Cancel, so the focused push button must win over the template's default.
             ScriptKey(VK_RETURN);
         },
         IDCANCEL},
        {"clicking OK", [] { ScriptClick(20 + 3 + 60 + 10, 20 + 3 + 25 + 70 + 10); }, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND owner = MakeTop(0, 0, 400, 300);
        // Without this the front entry checked below could be the WM_INITDIALOG of an earlier
        // case.
        DialogSaw().clear();
        c.script();
        EXPECT_EQ(DialogBoxIndirectParamW(nullptr, OkCancel(), owner, CALLBACK_Ending, 0), c.result);
        ASSERT_FALSE(DialogSaw().empty());
        EXPECT_EQ(DialogSaw().front().first, static_cast<UINT>(WM_INITDIALOG));
        // The owner is disabled while the modal loop runs and must be usable again by the time the
        // call returns.
        EXPECT_TRUE(IsWindowEnabled(owner));
        DestroyWindow(owner);
    }
}

// Drives a modeless dialog, which has no loop of its own, so the test passes the messages to
// IsDialogMessageW itself and can look at the focus after each key.
TEST_F(UiDialog, TabAndArrowsMoveTheFocusAndTheDefaultLook)
{
    HWND owner = MakeTop(0, 0, 400, 300);
    DialogTemplate t = OkCancel();
    t.style |= WS_VISIBLE;
    HWND dialog = CreateDialogIndirectParamW(nullptr, t, owner, CALLBACK_Ending, 0);
    ASSERT_NE(dialog, nullptr);
    // Gives the arrow key a check to move: 101 starts checked and must end unchecked, with 102
    // checked in its place.
    SendMessageW(GetDlgItem(dialog, 101), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 100));
    // The low word holds the default id and the high word the flag that there is one. It comes
    // from the BS_DEFPUSHBUTTON style of OK.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELPARAM(IDOK, DC_HASDEFID));
    // The steps build on each other. From 100, Tab goes to 101, Right to 102, Tab past the label
    // to OK, Tab to Cancel, and Tab wraps round to 100. The default look follows the focus only
    // onto push buttons, so it moves to Cancel and returns to OK once the checkbox has the focus.
    struct Step {
        int key;
        int focus; // the id focused after the key
        int defaultLook; // the push button drawn as default
    } steps[] = {
        {VK_TAB, 101, IDOK},          {VK_RIGHT, 102, IDOK}, {VK_TAB, IDOK, IDOK},
        {VK_TAB, IDCANCEL, IDCANCEL}, {VK_TAB, 100, IDOK},
    };
    // A message that IsDialogMessageW takes is already handled and must not be dispatched a second
    // time. The rest go the usual way.
    auto pump = [&] {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessageW(dialog, &m)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
    };
    for (const Step& s : steps) {
        ScriptKey(s.key);
        // The queue is drained after each script step, so the checks below see the full effect of
        // one key and nothing of the next.
        while (!ScriptEmpty()) {
            RunScriptStep();
            pump();
        }
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus) << "key " << s.key;
        // Both buttons are checked, so two defaults at once, or none, would fail. The style is
        // masked because the button type is a number in the low bits and not a flag of its own:
        // BS_AUTOCHECKBOX, for one, shares a bit with BS_DEFPUSHBUTTON.
        for (int id : {IDOK, IDCANCEL})
            EXPECT_EQ((GetWindowLongPtrW(GetDlgItem(dialog, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON,
                      id == s.defaultLook)
                << "key " << s.key << " button " << id;
    }
    // The arrow moved the auto radio's check along with the focus.
    EXPECT_EQ(IsDlgButtonChecked(dialog, 101), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 102), BST_CHECKED);
    // TRUE asks for the previous tab stop. Going back from the first one wraps to the last,
    // Cancel.
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, 100), TRUE), GetDlgItem(dialog, IDCANCEL));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)),
              reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dialog, 100), WM_GETFONT, 0, 0)));
    // Destroying the owner takes the owned dialog with it.
    DestroyWindow(owner);
}

namespace {

// Shared by both dialogs of the nested test. The events land in one list, so their order across
// the two loops can be compared.
struct Nested {
    HWND top = nullptr;
    HWND outer = nullptr;
    std::vector<std::string> events;
};
// The lParam of the dialogs already tells outer from inner, so the state comes in through this
// pointer. It must be set before the first dialog opens, as NestedProc dereferences it on entry.
Nested* g_nested = nullptr;

INT_PTR NestedProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Nested& n = *g_nested;
    switch (message) {
    case WM_INITDIALOG:
        // 1 marks the outer dialog and 2 the inner one. Only the outer queues a script, otherwise
        // each inner dialog would open another.
        if (lParam == 1) {
            n.outer = dialog;
            // The inner dialog opens from inside the outer's loop.
            ScriptCall([dialog] {
                // This call blocks inside the script step until the inner dialog has ended, so the
                // event after it is recorded only once the inner window is gone.
                const INT_PTR inner = DialogBoxIndirectParamW(nullptr, OkCancel(u"Inner"), dialog, NestedProc, 2);
                g_nested->events.push_back("inner " + std::to_string(inner));
            });
            // Both keys are queued behind the call that opens the inner dialog. Escape is
            // therefore played in the inner loop and ends it with 2, and Return then reaches the
            // outer dialog and ends it with 1.
            ScriptKey(VK_ESCAPE);
            ScriptKey(VK_RETURN);
        }
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    case WM_DESTROY: {
        // WM_DESTROY comes after WM_INITDIALOG, so n.outer is set by now and any other window must
        // be the inner dialog.
        const bool inner = dialog != n.outer;
        HWND owner = inner ? n.outer : n.top;
        // The owner has to be enabled before its dialog is destroyed. With a disabled owner,
        // activation would pass to some other window as the dialog goes away.
        n.events.push_back(std::string(inner ? "inner" : "outer") + " destroyed, owner " +
                           (IsWindowEnabled(owner) ? "enabled" : "disabled"));
        return TRUE;
    }
    default: return FALSE;
    }
}

} // namespace

TEST_F(UiDialog, NestedDialogsReEnableTheirOwnersInOrder)
{
    Nested n;
    g_nested = &n;
    n.top = MakeTop(0, 0, 400, 300);
    const INT_PTR outer = DialogBoxIndirectParamW(nullptr, OkCancel(u"Outer"), n.top, NestedProc, 1);
    n.events.push_back("outer " + std::to_string(outer));
    // Read as a trace: the inner dialog goes first, and its owner, the outer dialog, is already
    // enabled. Its call then returns IDCANCEL, 2. The outer dialog goes the same way and returns
    // IDOK, 1.
    const std::vector<std::string> expected = {"inner destroyed, owner enabled", "inner 2",
                                               "outer destroyed, owner enabled", "outer 1"};
    EXPECT_EQ(n.events, expected);
    EXPECT_TRUE(IsWindowEnabled(n.top));
    // n is about to go out of scope, so the pointer must not outlive it.
    g_nested = nullptr;
}

TEST_F(UiDialog, DefaultLookIsPaintedAndMatchesItsPicture)
{
    HWND owner = MakeTop(0, 0, 400, 300);
    DialogTemplate t = OkCancel();
    t.style |= WS_VISIBLE;
    HWND dialog = CreateDialogIndirectParamW(nullptr, t, owner, CALLBACK_Ending, 0);
    CheckDlgButton(dialog, 100, BST_CHECKED);
    // Checks 102 and clears the rest of the range 101 to 102, so the picture shows B chosen.
    CheckRadioButton(dialog, 101, 102, 102);
    // Pending messages, paints among them, are handled before the picture is compared.
    Pump();
    Testing::ExpectMatchesReference(dialog, std::string(DISCARO_SOURCE_DIR) + "/Platform/User/testdata",
                                    "dialog-okcancel");
}

namespace {

// Reaches FolderCallback through the last argument of the callback, which carries the address
// given in BROWSEINFOW. It must stay alive until the chooser returns.
struct FolderRun {
    std::string wanted;
    std::vector<std::string> events;
};

// The chooser calls this once it is set up and again when the selection changes. The first call
// picks the wanted folder, and the second records what the chooser says was picked.
int FolderCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data)
{
    auto& run = *reinterpret_cast<FolderRun*>(data);
    if (message == BFFM_INITIALIZED) {
        // Recorded before the selection is sent, since the send may call back in here with
        // BFFM_SELCHANGED before it returns.
        run.events.push_back("initialized");
        const std::u16string wanted(run.wanted.begin(), run.wanted.end());
        // TRUE says that lParam is a path string and not an ID list. The message is sent, not
        // posted, so the local string is still alive while the chooser reads it.
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(wanted.c_str()));
    } else if (message == BFFM_SELCHANGED) {
        char16_t path[260];
        // In this notification lParam is the ID list of the new selection, so it must be turned
        // into a path before it can be compared.
        SHGetPathFromIDListW(reinterpret_cast<const ITEMIDLIST*>(lParam), path);
        const std::u16string got(path);
        run.events.push_back("selchanged " + std::string(got.begin(), got.end()));
    }
    return 0;
}

} // namespace

TEST_F(UiDialog, FolderChooserReturnsTheFolderItWasScriptedTo)
{
    const char* base = getenv("TMPDIR");
    std::string root = std::string(base && *base ? base : "/tmp") + "/uifolderXXXXXX";
    // mkdtemp writes the final name over the X's in place, so it needs a writable buffer with a
    // NUL at the end.
    std::vector<char> buffer(root.begin(), root.end());
    buffer.push_back(0);
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    // The temporary folder may be reached through a symbolic link. The resolved form is kept
    // because the paths are later compared as text.
    root = std::filesystem::weakly_canonical(buffer.data()).string();
    std::filesystem::create_directories(root + "/Videos/Summer");
    std::filesystem::create_directories(root + "/Music");

    // The chooser gets only a pointer into this vector, so it has to live until SHBrowseForFolderW
    // has returned.
    std::vector<BYTE> rootList;
    ASSERT_TRUE(Discaro::Shell::IdListFromPath(root, rootList));
    FolderRun run;
    run.wanted = root + "/Videos/Summer";
    HWND owner = MakeTop(0, 0, 400, 300);
    char16_t name[260] = {};
    BROWSEINFOW info{owner,
                     reinterpret_cast<const ITEMIDLIST*>(rootList.data()),
                     name,
                     u"Where do the videos go?",
                     BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON,
                     FolderCallback,
                     reinterpret_cast<LPARAM>(&run),
                     0};
    // One Return is enough: the callback has already selected Videos/Summer when the key is
    // played, and Return accepts the selection.
    ScriptKey(VK_RETURN);
    ITEMIDLIST* chosen = SHBrowseForFolderW(&info);
    ASSERT_NE(chosen, nullptr);
    char16_t path[260];
    ASSERT_TRUE(SHGetPathFromIDListW(chosen, path));
    const std::u16string got(path);
    EXPECT_EQ(std::string(got.begin(), got.end()), run.wanted);
    // The display name is the last part of the path only, while the full path comes from the
    // returned ID list.
    EXPECT_EQ(std::u16string(name), u"Summer");
    const std::vector<std::string> expected = {"initialized", "selchanged " + run.wanted};
    EXPECT_EQ(run.events, expected);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // The returned ID list belongs to the caller.
    std::free(chosen);
    std::filesystem::remove_all(root);
}

namespace {

// A folder for the file chooser: "top.mpg" and "Videos" holding a.mpg,
// b.VOB, c.txt and a hidden .d.mpg.
struct ChooserFolder {
    ChooserFolder()
    {
        const char* base = getenv("TMPDIR");
        std::string made = std::string(base && *base ? base : "/tmp") + "/uifilesXXXXXX";
        std::vector<char> buffer(made.begin(), made.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data())) root = std::filesystem::weakly_canonical(buffer.data()).string();
        std::filesystem::create_directories(root + "/Videos");
        // Empty files will do, as the chooser is tested on names. They cover a lower-case and an
        // upper-case match for the video filter, a name it leaves out, and a dotted name that
        // matches but stays hidden.
        for (const char* name : {"/top.mpg", "/Videos/a.mpg", "/Videos/b.VOB", "/Videos/c.txt", "/Videos/.d.mpg"})
            std::fclose(std::fopen((root + name).c_str(), "w"));
    }
    ~ChooserFolder() { std::filesystem::remove_all(root); }
    std::string root;
};

// Widens one char at a time, which gives the right text for ASCII names such as those used here.
std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The chooser's list as shown, from inside its loop.
std::vector<std::u16string> ListShown()
{
    std::vector<std::u16string> out;
    // The chooser is found as the active window, so this gives its list only while a script step
    // runs inside the chooser's loop.
    HWND list = GetDlgItem(GetActiveWindow(), 0x460);
    for (int i = 0; i < SendMessageW(list, LVM_GETITEMCOUNT, 0, 0); ++i) {
        char16_t text[260]{};
        LVITEMW item{LVIF_TEXT, i, 0, 0, 0, text, 260, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        out.emplace_back(text);
    }
    return out;
}

// What the list showed when a script step looked.
std::vector<std::u16string> gShown;
void LookAtTheList()
{
    // The copy is taken during the loop because the list is gone once the chooser returns. The
    // test reads gShown afterwards.
    ScriptCall([] { gShown = ListShown(); });
}

void SelectRows(std::initializer_list<int> rows)
{
    HWND list = GetDlgItem(GetActiveWindow(), 0x460);
    for (int row : rows) {
        LVITEMW item{};
        // Only the selected bit is in the mask, so the row's other state bits stay as they are.
        // Calling this for several rows adds each to the selection if the list allows more than
        // one.
        item.state = item.stateMask = LVIS_SELECTED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

// The buffer's NUL-separated parts up to the empty one (one part for a
// single path).
std::vector<std::u16string> Parts(const char16_t* buffer)
{
    std::vector<std::u16string> out;
    // Each step skips a part and its NUL, and an empty part stops the walk. "dir", "a", "b" and a
    // second NUL at the end give three parts, and an empty buffer gives none. A single path needs
    // a further NUL behind it, which the zero-filled buffer of the test supplies.
    for (const char16_t* p = buffer; *p; p += out.back().size() + 1) out.emplace_back(p);
    return out;
}

} // namespace

TEST_F(UiDialog, FileChooserListsFiltersAndReturnsTheChosenFiles)
{
    ChooserFolder folder;
    ASSERT_FALSE(folder.root.empty());
    const std::u16string root = Wide(folder.root), videos = Wide(folder.root + "/Videos");
    HWND owner = MakeTop(0, 0, 400, 300);
    // An empty shown means that the list is not compared. filterIndex counts from 1, and parts is
    // read only when the chooser returned TRUE.
    struct Case {
        const char* name;
        DWORD flags;
        std::u16string initial;
        std::function<void()> script;
        BOOL result;
        std::vector<std::u16string> parts;
        DWORD filterIndex;
        std::vector<std::u16string> shown; // the list when the script looked
    } cases[] = {
        {"a folder typed is entered, then a file typed",
         OFN_FILEMUSTEXIST,
         root,
         [] {
             // Return on a folder's name opens that folder instead of ending the dialog. The name
             // box must then be ready for a new name, or "a.mpg" would be added to the old text.
             ScriptText(u"Videos");
             ScriptKey(VK_RETURN);
             ScriptText(u"a.mpg");
             ScriptKey(VK_RETURN);
         },
         TRUE,
         {videos + u"/a.mpg"},
         1,
         {}},
        {"the filter matches without regard to case and hides dotted names",
         0,
         videos,
         [] {
             LookAtTheList();
             ScriptKey(VK_ESCAPE);
         },
         FALSE,
         {},
         1,
         {u"a.mpg", u"b.VOB"}},
        {"a selected folder and Return enter it",
         0,
         root,
         [] {
             // Folders come before files, so row 0 of the root is Videos and top.mpg is row 1.
             // After Return the list holds a.mpg and b.VOB, and row 1 is b.VOB. The second
             // selection is a queued step so that it acts on the new list.
             ScriptCall([] { SelectRows({0}); });
             ScriptKey(VK_RETURN);
             ScriptCall([] { SelectRows({1}); });
             ScriptKey(VK_RETURN);
         },
         TRUE,
         {videos + u"/b.VOB"},
         1,
         {}},
        {"several selected with multiselect",
         OFN_ALLOWMULTISELECT,
         videos,
         [] {
             // With more than one file the buffer holds the folder once, then the bare names.
             ScriptCall([] { SelectRows({0, 1}); });
             ScriptKey(VK_RETURN);
         },
         TRUE,
         {videos, u"a.mpg", u"b.VOB"},
         1,
         {}},
        {"the second filter shows every file",
         0,
         videos,
         [] {
             ScriptCall([] {
                 HWND dialog = GetActiveWindow();
                 HWND types = GetDlgItem(dialog, 0x470);
                 SendMessageW(types, CB_SETCURSEL, 1, 0);
                 // CB_SETCURSEL does not notify the parent, so the change is reported by hand. The
                 // combo box counts from 0, so its entry 1 comes back as nFilterIndex 2.
                 SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
             });
             LookAtTheList();
             ScriptText(u"c.txt");
             ScriptKey(VK_RETURN);
         },
         TRUE,
         {videos + u"/c.txt"},
         2,
         {u"a.mpg", u"b.VOB", u"c.txt"}},
        {"a missing file that must exist, or a pattern, keeps the dialog open",
         OFN_FILEMUSTEXIST,
         videos,
         [] {
             ScriptText(u"none.mpg");
             ScriptKey(VK_RETURN);
             // The refused name is still in the box. Home and four Deletes take off "none" and
             // leave ".mpg", and the star typed at the start makes it "*.mpg". Return on that
             // pattern must not end the dialog, so the Escape at the end still has something to
             // cancel.
             ScriptKey(VK_HOME);
             ScriptKey(VK_DELETE);
             ScriptKey(VK_DELETE);
             ScriptKey(VK_DELETE);
             ScriptKey(VK_DELETE);
             ScriptText(u"*");
             ScriptKey(VK_RETURN);
             ScriptKey(VK_ESCAPE);
         },
         FALSE,
         {},
         1,
         {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        gShown.clear();
        c.script();
        // Starts empty, so the chooser opens with no name filled in.
        char16_t file[512] = {};
        char16_t title[64] = {};
        OPENFILENAMEW info{};
        info.lStructSize = sizeof info;
        info.hwndOwner = owner;
        info.lpstrFilter = u"Video|*.mpg;*.vob|All files|*.*||";
        info.nFilterIndex = 1;
        info.lpstrFile = file;
        // The sizes count characters, not bytes.
        info.nMaxFile = 512;
        info.lpstrFileTitle = title;
        info.nMaxFileTitle = 64;
        info.lpstrInitialDir = c.initial.c_str();
        info.Flags = c.flags;
        EXPECT_EQ(GetOpenFileNameW(&info), c.result);
        Pump();
        // Steps left over would mean that the chooser ended too early. They are cleared so that
        // they cannot run in the next case.
        EXPECT_TRUE(ScriptEmpty());
        ClearScript();
        EXPECT_TRUE(IsWindowEnabled(owner));
        // Zero is expected after a cancel too: FALSE with no error code is how the caller tells a
        // cancel from a failure.
        EXPECT_EQ(CommDlgExtendedError(), 0u);
        if (!c.shown.empty()) {
            EXPECT_EQ(gShown, c.shown);
        }
        if (!c.result) continue;
        EXPECT_EQ(Parts(file), c.parts);
        EXPECT_EQ(info.nFilterIndex, c.filterIndex);
        if (c.parts.size() == 1) {
            const std::u16string& path = c.parts[0];
            // The offsets count characters from the start of the buffer. For "/t/a.mpg" the name
            // starts at 3 and the extension, after its dot, at 5.
            EXPECT_EQ(info.nFileOffset, path.rfind(u'/') + 1);
            EXPECT_EQ(info.nFileExtension, path.rfind(u'.') + 1);
            EXPECT_EQ(std::u16string(title), path.substr(path.rfind(u'/') + 1));
        } else {
            // The first name follows the folder and its NUL, so a folder of 10 characters puts it
            // at 11.
            EXPECT_EQ(info.nFileOffset, c.parts[0].size() + 1);
        }
    }
}

// A result that does not fit must fail with its own error code and report the size needed, so that
// a caller can try again with a larger buffer.
TEST_F(UiDialog, FileChooserTellsOfAShortBuffer)
{
    ChooserFolder folder;
    const std::u16string videos = Wide(folder.root + "/Videos");
    char16_t file[8] = {};
    OPENFILENAMEW info{};
    info.lStructSize = sizeof info;
    info.lpstrFile = file;
    info.nMaxFile = 8;
    info.lpstrInitialDir = videos.c_str();
    ScriptText(u"a.mpg");
    ScriptKey(VK_RETURN);
    EXPECT_FALSE(GetOpenFileNameW(&info));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    // The first character is used as a number here, not as text. A folder path of 20 characters
    // gives 27.
    EXPECT_EQ(file[0], videos.size() + 7); // "/a.mpg" and its NUL
    // A wrong structure size is refused before a dialog opens, so no input is queued for this
    // call.
    info.lStructSize = 4;
    EXPECT_FALSE(GetOpenFileNameW(&info));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
}

namespace {

constexpr UINT kEndAll = WM_APP + 9;
std::vector<std::string>* g_endings = nullptr;
// Kept so that the outer's script step can check, after the inner call has returned, that the
// window is really gone.
HWND g_innerDialog = nullptr;

// Serves both dialogs, told apart by lParam as 1 for the outer and 2 for the inner. kEndAll goes
// to the outer dialog, though it is first taken by the inner one's loop.
INT_PTR EndingProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    std::vector<std::string>& events = *g_endings;
    switch (message) {
    case WM_INITDIALOG:
        if (lParam == 1) {
            // From inside the outer's loop: an inner dialog, which asks the
            // outer to end everything as soon as it is up.
            ScriptCall([dialog] {
                DialogBoxIndirectParamW(nullptr, OkCancel(u"Inner"), dialog, EndingProc, 2);
                g_endings->push_back("inner returned" + std::string(IsWindow(g_innerDialog) ? ", still a window" : ""));
            });
        } else {
            g_innerDialog = dialog;
            // Posted, so that it is handled once the inner loop is running. A sent message would
            // arrive during WM_INITDIALOG, before that loop had started.
            PostMessageW(GetWindow(dialog, GW_OWNER), kEndAll, 0, 0);
        }
        return TRUE;
    case kEndAll:
        // False means that this is not the outermost loop: the inner loops are being ended and the
        // same message will come again. The handler must return without doing its work, or it
        // would end the outer dialog from under the inner one.
        if (!AtOutermostLoop(dialog, kEndAll)) {
            events.push_back("posted again from depth " + std::to_string(LoopDepth()));
            return TRUE;
        }
        events.push_back("run at depth " + std::to_string(LoopDepth()));
        // 77 is no button's id here, so the outer result proves that this handler ended the
        // dialog.
        EndDialog(dialog, 77);
        return TRUE;
    default: return FALSE;
    }
}

} // namespace

// A handler that must run from the outermost loop, taken inside a dialog's
// loop, ends the loops inside the outermost one and runs again from there.
TEST_F(UiDialog, AnEndForTheOutermostLoopEndsTheLoopsInsideItFirst)
{
    std::vector<std::string> events;
    g_endings = &events;
    HWND top = MakeTop(0, 0, 400, 300);
    const INT_PTR outer = DialogBoxIndirectParamW(nullptr, OkCancel(u"Outer"), top, EndingProc, 1);
    // The first try is taken in the inner loop, at depth 2. The inner call then returns with its
    // window destroyed, and only after that does the second try run, at depth 1.
    const std::vector<std::string> expected = {"posted again from depth 2", "inner returned", "run at depth 1"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(outer, 77);
    // The ending state must be cleared, or the next dialog's loop would end as soon as it began.
    EXPECT_FALSE(ModalLoopEnding());
    // A dialog after the ending runs as any other.
    ScriptKey(VK_ESCAPE);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, OkCancel(), top, CALLBACK_Ending, 0), IDCANCEL);
    EXPECT_TRUE(IsWindowEnabled(top));
    DestroyWindow(top);
    g_endings = nullptr;
}
