// The file chooser: a dialog of this layer's dialog manager listing one
// folder at a time, its subfolders first, then the files the chosen filter
// matches; the name field takes typed names or the list's selection.
#include "Resource/DialogTemplate.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Base/Utf8.h"
#include "CommonDialogs.h"

namespace {

// RunChooser checks the caller's structure, sets up a Chooser on its stack, builds the dialog
// template in code and runs it; ChooserProc works on that same Chooser through the dialog's user
// data. Show fills the list and c.entries together, so a list index is also an index into entries,
// and NameSelection copies selected files into the name field. Accept reads that field back and
// either moves to a folder, refuses, or stores the result in chosenFolder and chosen. Only an
// accepted result ends the dialog with IDOK, after which RunChooser packs the names into the
// caller's buffer as UTF-16.
constexpr int kFolderId = 0x443, kUpId = 0x4A0, kListId = 0x460, kNameId = 0x480, kTypeId = 0x470;
// Each number is both the button's control id and the result that ReplaceProc ends its dialog
// with.
constexpr int kYes = 6, kNo = 7;

// One value per thread, reset at the start of RunChooser, so a cancelled chooser leaves 0 and the
// caller can tell a cancel from an error.
thread_local DWORD tLastError = 0;

std::string Narrow(const std::u16string& text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'\uFFFD');
}

std::u16string Wide(const std::string& text)
{
    return Discaro::Text::Utf8ToUtf16(text);
}

std::string Join(const std::string& folder, const std::string& name)
{
    // The root already ends in a slash: "/" and "a.mpg" give "/a.mpg", "/media" and "a.mpg" give
    // "/media/a.mpg". Another folder must come without a trailing slash, which Show sees to for
    // c.folder.
    return folder == "/" ? "/" + name : folder + "/" + name;
}

struct Filter {
    std::u16string name;
    // Left empty, as when the pattern part is blank, the filter lets every file through.
    std::vector<std::string> patterns;
};

// Pairs of name and ";"-separated patterns: "name|patterns|..." ended by
// its terminator, as the class layer's callers write them, or the system's
// form, each part ended by a NUL and the whole by one more.
std::vector<Filter> FiltersOf(LPCWSTR text)
{
    std::vector<std::u16string> parts;
    if (text && *text) {
        const std::u16string first(text);
        // One bar before the first NUL selects the bar form, so a bar inside the first name of the
        // NUL form would be read as a separator.
        if (first.find(u'|') != std::u16string::npos) {
            // With no bar left, `to` is clamped to the size and from = to + 1 ends the loop; the
            // <= still lets a last empty part be taken. "Video|*.mpg||" gives "Video", "*.mpg" and
            // two empty parts.
            for (size_t from = 0; from <= first.size();) {
                const size_t to = std::min(first.find(u'|', from), first.size());
                parts.push_back(first.substr(from, to - from));
                from = to + 1;
            }
        } else {
            // Each step skips the part just read and its NUL. The walk stops at an empty part, so
            // the text has to end in two NULs.
            for (const char16_t* p = text; *p; p += parts.back().size() + 1) parts.emplace_back(p);
        }
    }
    std::vector<Filter> filters;
    // A last name with no pattern part after it is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty()) break; // "||": the end
        Filter f{parts[i], {}};
        std::string all = Narrow(parts[i + 1]);
        for (size_t from = 0; from <= all.size();) {
            const size_t to = std::min(all.find(';', from), all.size());
            std::string pattern = all.substr(from, to - from);
            // For a pattern of spaces alone this finds npos and erases everything; the next search
            // then gives npos too, npos + 1 wraps to 0, nothing more is erased and the empty
            // pattern is skipped.
            pattern.erase(0, pattern.find_first_not_of(' '));
            pattern.erase(pattern.find_last_not_of(' ') + 1);
            if (!pattern.empty()) f.patterns.push_back(pattern);
            from = to + 1;
        }
        filters.push_back(std::move(f));
    }
    return filters;
}

// "*.*" matches every name, dotted or not, as it did on the system.
bool Matches(const std::string& name, const std::vector<std::string>& patterns)
{
    if (patterns.empty()) return true;
    for (const std::string& p : patterns)
        if (p == "*.*" || p == "*" || fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
}

struct Chooser {
    OPENFILENAMEW* info = nullptr;
    std::vector<Filter> filters;
    // Counts from 0, unlike nFilterIndex. It is 0 even when there are no filters, so it must be
    // checked against filters.size() before use.
    int filter = 0;
    std::string folder;
    std::vector<std::pair<std::string, bool>> entries; // name, is a folder
    std::string chosenFolder;
    std::vector<std::string> chosen; // names in chosenFolder
    // Set while Show rebuilds the list, so that the notices this causes are dropped by ChooserProc
    // and don't reach NameSelection.
    bool filling = false;
    bool save = false;
};

bool Multi(const Chooser& c)
{
    return (c.info->Flags & OFN_ALLOWMULTISELECT) != 0;
}

// Moves the chooser to `folder` and lists it afresh from disk. `folder` may be c.folder itself, as
// when the filter changes. One that can't be opened shows as an empty list, without a message.
void Show(HWND dialog, Chooser& c, const std::string& folder)
{
    c.folder = folder;
    while (c.folder.size() > 1 && c.folder.back() == '/') c.folder.pop_back();
    SetDlgItemTextW(dialog, kFolderId, Wide(c.folder).c_str());
    std::vector<std::string> folders, files;
    std::error_code error;
    const std::vector<std::string> none;
    const std::vector<std::string>& patterns =
        c.filter < static_cast<int>(c.filters.size()) ? c.filters[static_cast<size_t>(c.filter)].patterns : none;
    for (std::filesystem::directory_iterator
             it(c.folder, std::filesystem::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        // Names with a leading dot are not listed, folders included, but one that is typed still
        // gets through Accept.
        if (name.empty() || name[0] == '.') continue;
        // Kept apart from `error`, which the loop tests. An entry whose kind can't be read is
        // treated as a file.
        std::error_code kind;
        if (it->is_directory(kind))
            folders.push_back(name);
        else if (Matches(name, patterns))
            files.push_back(name);
    }
    // Plain byte order, so capitals come before small letters.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    c.entries.clear();
    for (const std::string& f : folders) c.entries.emplace_back(f, true);
    for (const std::string& f : files) c.entries.emplace_back(f, false);
    HWND list = GetDlgItem(dialog, kListId);
    c.filling = true;
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < c.entries.size(); ++i) {
        // The slash only marks a folder on screen; entries keeps the bare name, which paths are
        // built from.
        const std::u16string text = Wide(c.entries[i].first + (c.entries[i].second ? "/" : ""));
        LVITEMW item{LVIF_TEXT, static_cast<int>(i), 0, 0, 0, const_cast<LPWSTR>(text.c_str()), 0, 0, 0, 0};
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    c.filling = false;
    // Accept would otherwise take a name left from the old folder as one in the new folder.
    SetDlgItemTextW(dialog, kNameId, u"");
}

std::vector<int> Selected(HWND dialog)
{
    std::vector<int> out;
    HWND list = GetDlgItem(dialog, kListId);
    // The search begins after the index given, so -1 starts it at the first row and each hit
    // starts the next search; a negative answer means no more are selected.
    for (auto i = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); i >= 0;
         i = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))
        out.push_back(static_cast<int>(i));
    return out;
}

// The selected files as the name field shows them: one name plain, several
// each in quotes.
void NameSelection(HWND dialog, Chooser& c)
{
    std::vector<std::string> names;
    for (int i : Selected(dialog))
        if (i < static_cast<int>(c.entries.size()) && !c.entries[static_cast<size_t>(i)].second)
            names.push_back(c.entries[static_cast<size_t>(i)].first);
    // With no file selected the field keeps its text, so a typed name survives a click on a
    // folder.
    if (names.empty()) return;
    std::string text;
    if (names.size() == 1) {
        text = names[0];
    } else {
        for (const std::string& n : names) text += (text.empty() ? "\"" : " \"") + n + "\"";
    }
    SetDlgItemTextW(dialog, kNameId, Wide(text).c_str());
}

// The names typed: quoted names when several may be chosen, else the text.
std::vector<std::string> TypedNames(const Chooser& c, const std::string& text)
{
    std::vector<std::string> names;
    // When only one file may be chosen, quotes stay part of the name.
    if (Multi(c) && text.find('"') != std::string::npos) {
        for (size_t from = text.find('"'); from != std::string::npos;) {
            const size_t to = text.find('"', from + 1);
            // An opening quote without its partner ends the search: "a.mpg" "b gives a.mpg alone.
            // An empty pair adds no name.
            if (to == std::string::npos) break;
            if (to > from + 1) names.push_back(text.substr(from + 1, to - from - 1));
            from = text.find('"', to + 1);
        }
    } else {
        std::string one = text;
        one.erase(0, one.find_first_not_of(' '));
        one.erase(one.find_last_not_of(' ') + 1);
        if (!one.empty()) names.push_back(one);
    }
    return names;
}

INT_PTR ReplaceProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // No is where the keyboard starts: Enter alone replaces nothing.
        SetFocus(GetDlgItem(dialog, kNo));
        // FALSE says the focus has been set; TRUE would let the dialog manager move it to the
        // first control that takes it, which is Yes.
        return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    // IDCANCEL counts as No, so the dialog has just two results.
    if (id == kYes || id == kNo || id == IDCANCEL) EndDialog(dialog, id == kYes ? kYes : kNo);
    return id == kYes || id == kNo || id == IDCANCEL;
}

// Whether the file at `path` may be replaced: the person is asked.
bool MayReplace(HWND chooser, const std::string& path)
{
    Discaro::Resource::DialogTemplate t;
    RECT owner{};
    GetWindowRect(chooser, &owner);
    t.x = owner.left + 40;
    t.y = owner.top + 80;
    t.width = 380;
    t.height = 120;
    t.caption = u"Confirm Save As";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const std::u16string text = Wide(std::filesystem::path(path).filename().string()) +
        u" already exists.\nDo you want to replace it?";
    const auto style = [](DWORD s) { return static_cast<std::uint32_t>(WS_VISIBLE | s); };
    t.controls.push_back({-1, u"STATIC", text, 16, 12, 348, 40, style(SS_LEFT | SS_NOPREFIX), 0});
    t.controls.push_back({kYes, u"BUTTON", u"&Yes", 188, 62, 84, 24, style(WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON), 0});
    t.controls.push_back({kNo, u"BUTTON", u"&No", 280, 62, 84, 24, style(WS_TABSTOP | BS_DEFPUSHBUTTON), 0});
    // Any result but kYes, that of a dialog that failed to open included, keeps the file.
    return DialogBoxIndirectParamW(nullptr, t, chooser, ReplaceProc, 0) == kYes;
}

// OK: enters a folder named or selected, else takes the files named.
bool Accept(HWND dialog, Chooser& c)
{
    char16_t buffer[4096];
    buffer[0] = 0;
    // Holds 4095 units and the NUL; a longer text is cut there.
    GetWindowTextW(GetDlgItem(dialog, kNameId), buffer, 4096);
    const std::vector<std::string> names = TypedNames(c, Narrow(buffer));
    std::error_code error;
    // With the field empty, only a single selected folder has an effect. The result is false
    // either way, which keeps the dialog open.
    if (names.empty()) {
        const std::vector<int> selected = Selected(dialog);
        if (selected.size() == 1 && selected[0] < static_cast<int>(c.entries.size()) &&
            c.entries[static_cast<size_t>(selected[0])].second)
            Show(dialog, c, Join(c.folder, c.entries[static_cast<size_t>(selected[0])].first));
        return false;
    }
    // name[0] can be read because TypedNames leaves out empty names. A typed "/media/a.mpg" is
    // used as it stands, while "a.mpg" is looked for in c.folder.
    const auto full = [&](const std::string& name) { return name[0] == '/' ? name : Join(c.folder, name); };
    // A lone folder name moves the chooser and is not an answer: in "/media/films", ".." shows
    // "/media". weakly_canonical resolves the dots, so that Up later works on a plain path.
    if (names.size() == 1 && std::filesystem::is_directory(full(names[0]), error)) {
        Show(dialog, c, std::filesystem::weakly_canonical(full(names[0]), error).string());
        return false;
    }
    const bool mustExist = (c.info->Flags & OFN_FILEMUSTEXIST) != 0;
    std::vector<std::string> paths;
    // The names are checked before any is stored in c, and one that fails refuses them all.
    for (const std::string& name : names) {
        if (name.find_first_of("*?") != std::string::npos) return false; // a pattern names no file
        const std::string path = full(name);
        if (std::filesystem::is_directory(path, error)) return false;
        const std::filesystem::path parent = std::filesystem::path(path).parent_path();
        if (!std::filesystem::is_directory(parent, error)) return false; // the folder must be there
        // Without OFN_FILEMUSTEXIST a name not yet on disk passes, which saving a new file needs.
        if (mustExist && !std::filesystem::is_regular_file(path, error)) return false;
        paths.push_back(path);
    }
    if (c.save && (c.info->Flags & OFN_OVERWRITEPROMPT) && std::filesystem::exists(paths[0], error) &&
        !MayReplace(dialog, paths[0]))
        return false;
    // Several names share one folder, the first's.
    c.chosenFolder = std::filesystem::path(paths[0]).parent_path().string();
    if (c.chosenFolder.empty()) c.chosenFolder = "/";
    c.chosen.clear();
    for (const std::string& p : paths) {
        std::string folder = std::filesystem::path(p).parent_path().string();
        if (folder.empty()) folder = "/";
        // The result has room for one folder, so "/a/x" together with "/b/y" is refused.
        if (folder != c.chosenFolder) return false;
        c.chosen.push_back(std::filesystem::path(p).filename().string());
    }
    return true;
}

INT_PTR ChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG stores the pointer, hence the null checks on messages that may come
    // before it.
    auto* c = reinterpret_cast<Chooser*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        c = reinterpret_cast<Chooser*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        HWND list = GetDlgItem(dialog, kListId);
        RECT r{};
        GetClientRect(list, &r);
        LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, r.right - 4, const_cast<LPWSTR>(u"Name"), 0, 0, 0, 0};
        SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        HWND types = GetDlgItem(dialog, kTypeId);
        // Added in order to an unsorted box, so the box's index is also the index into filters,
        // which the kTypeId case relies on.
        for (const Filter& f : c->filters) SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
        SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(c->filter), 0);
        Show(dialog, *c, c->folder);
        // Typing goes to the name field.
        SetFocus(GetDlgItem(dialog, kNameId));
        return FALSE;
    }
    case WM_NOTIFY: {
        const auto* n = reinterpret_cast<const NMHDR*>(lParam);
        if (!c || n->idFrom != static_cast<UINT_PTR>(kListId) || c->filling) return FALSE;
        if (n->code == LVN_ITEMCHANGED) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // The notice also comes for other state changes, such as focus; the XOR lets through
            // only those where the selected bit differs.
            if ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) NameSelection(dialog, *c);
        } else if (n->code == NM_DBLCLK) {
            const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            if (activate->iItem >= 0 && activate->iItem < static_cast<int>(c->entries.size())) {
                const auto& entry = c->entries[static_cast<size_t>(activate->iItem)];
                // Join builds its string before Show clears entries, which `entry` refers into.
                // For a file, the click that selected it has already put its name into the field,
                // and that is what Accept reads.
                if (entry.second)
                    Show(dialog, *c, Join(c->folder, entry.first));
                else if (Accept(dialog, *c))
                    EndDialog(dialog, IDOK);
            }
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (!c) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            if (Accept(dialog, *c)) EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case kUpId: {
            const std::string parent = std::filesystem::path(c->folder).parent_path().string();
            // The parent of "/" is "/" itself, so Up does nothing at the root.
            if (!parent.empty() && parent != c->folder) Show(dialog, *c, parent);
            return TRUE;
        }
        case kTypeId:
            if (HIWORD(wParam) == CBN_SELCHANGE) {
                const auto at = SendMessageW(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0);
                // A negative answer means no selection, and the old filter then stands.
                if (at >= 0) c->filter = static_cast<int>(at);
                Show(dialog, *c, c->folder);
            }
            return TRUE;
        default: return FALSE;
        }
    default: return FALSE;
    }
}

// Where the chooser opens: the initial folder, else the folder of a path in
// the file buffer, else the working folder.
std::string StartFolder(const OPENFILENAMEW& info)
{
    std::error_code error;
    // An initial folder that doesn't exist is no error; the next choice is tried.
    if (info.lpstrInitialDir && *info.lpstrInitialDir) {
        const std::string folder = Narrow(info.lpstrInitialDir);
        if (std::filesystem::is_directory(folder, error)) return std::filesystem::weakly_canonical(folder, error).string();
    }
    if (info.lpstrFile && *info.lpstrFile) {
        const std::filesystem::path given(Narrow(info.lpstrFile));
        if (std::filesystem::is_directory(given, error)) return std::filesystem::weakly_canonical(given, error).string();
        // The file itself need not exist: "/media/new.mpg" opens "/media". A bare name has no
        // parent and leads to the working folder.
        if (given.has_parent_path() && std::filesystem::is_directory(given.parent_path(), error))
            return std::filesystem::weakly_canonical(given.parent_path(), error).string();
    }
    return std::filesystem::current_path(error).string();
}

} // namespace

namespace {

BOOL RunChooser(OPENFILENAMEW* info, bool save)
{
    tLastError = 0;
    // The size is tested before the later fields are read, as a shorter structure would not have
    // them.
    if (!info || info->lStructSize < sizeof(OPENFILENAMEW) || !info->lpstrFile || info->nMaxFile < 2) {
        tLastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    Chooser c;
    c.info = info;
    c.save = save;
    c.filters = FiltersOf(info->lpstrFilter);
    // With three filters, nFilterIndex 2 becomes 1; 0 or 4 falls back to the first filter.
    c.filter = info->nFilterIndex >= 1 && info->nFilterIndex <= c.filters.size() ? static_cast<int>(info->nFilterIndex) - 1 : 0;
    c.folder = StartFolder(*info);

    Discaro::Resource::DialogTemplate t;
    t.x = 40;
    t.y = 40;
    t.width = 440;
    t.height = 290;
    t.caption = info->lpstrTitle ? info->lpstrTitle : save ? u"Save As" : u"Open";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const auto style = [](DWORD s) { return static_cast<std::uint32_t>(WS_VISIBLE | s); };
    t.controls.push_back({-1, u"STATIC", u"Look in:", 12, 14, 80, 20, style(SS_LEFT), 0});
    t.controls.push_back({kFolderId, u"STATIC", u"", 96, 14, 250, 20, style(SS_LEFT | SS_NOPREFIX), 0});
    t.controls.push_back({kUpId, u"BUTTON", u"&Up", 352, 10, 76, 24, style(WS_TABSTOP | BS_PUSHBUTTON), 0});
    // Without OFN_ALLOWMULTISELECT the list holds one selected row, so NameSelection doesn't write
    // a quoted list, which TypedNames would then take as a single name.
    t.controls.push_back({kListId, u"SysListView32", u"", 12, 42, 416, 160,
                          style(WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER |
                                ((info->Flags & OFN_ALLOWMULTISELECT) ? 0 : LVS_SINGLESEL)),
                          0});
    t.controls.push_back({-1, u"STATIC", u"File &name:", 12, 216, 84, 20, style(SS_LEFT), 0});
    t.controls.push_back(
        {kNameId, u"EDIT", u"", 96, 212, 240, 24, style(WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL), 0});
    t.controls.push_back({-1, u"STATIC", u"Files of &type:", 12, 250, 84, 20, style(SS_LEFT), 0});
    t.controls.push_back({kTypeId, u"COMBOBOX", u"", 96, 246, 240, 120,
                          style(WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL), 0});
    t.controls.push_back(
        {IDOK, u"BUTTON", save ? u"&Save" : u"&Open", 352, 212, 76, 24, style(WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON), 0});
    t.controls.push_back({IDCANCEL, u"BUTTON", u"Cancel", 352, 246, 76, 24, style(WS_TABSTOP | BS_PUSHBUTTON), 0});
    // The dialog gets the address of c, which outlives the modal loop. On a cancel the caller's
    // buffer and fields stay as they were.
    if (DialogBoxIndirectParamW(nullptr, t, info->hwndOwner, ChooserProc, reinterpret_cast<LPARAM>(&c)) != IDOK ||
        c.chosen.empty())
        return FALSE;

    // One file: its path. Several: the folder, then each name, each ended by
    // a NUL, and one more NUL.
    std::u16string out;
    const std::u16string folder = Wide(c.chosenFolder);
    if (c.chosen.size() == 1) {
        out = Wide(Join(c.chosenFolder, c.chosen[0]));
        out += u'\0';
    } else {
        // Adding the character, not a string literal, puts the NUL into the string. "/media" with
        // a.mpg and b.vob takes 7 + 6 + 6 + 1 = 20 units, and the first name starts at 7.
        out = folder + u'\0';
        for (const std::string& name : c.chosen) out += Wide(name) + u'\0';
        out += u'\0';
    }
    // The size of `out` includes its NULs, so an exact fit passes.
    if (out.size() > info->nMaxFile) {
        tLastError = FNERR_BUFFERTOOSMALL;
        // The first unit holds the size the buffer needs.
        info->lpstrFile[0] = static_cast<char16_t>(std::min<size_t>(out.size(), 0xFFFF));
        return FALSE;
    }
    std::copy(out.begin(), out.end(), info->lpstrFile);
    if (c.chosen.size() == 1) {
        const std::u16string name = Wide(c.chosen[0]);
        // For "/media/a.mpg", `out` has 13 units and the name 5, so the name starts at 13 - 1 - 5
        // = 7. The dot is at 1 in the name, which puts the extension at 7 + 1 + 1 = 9; a name
        // without a dot gives 0.
        info->nFileOffset = static_cast<WORD>(out.size() - 1 - name.size());
        const size_t dot = name.find_last_of(u'.');
        info->nFileExtension =
            dot == std::u16string::npos ? 0 : static_cast<WORD>(info->nFileOffset + dot + 1);
        // A title buffer too small for the name and its NUL is left untouched, and the call still
        // succeeds.
        if (info->lpstrFileTitle && info->nMaxFileTitle > name.size()) {
            std::copy(name.begin(), name.end(), info->lpstrFileTitle);
            info->lpstrFileTitle[name.size()] = 0;
        }
    } else {
        info->nFileOffset = static_cast<WORD>(folder.size() + 1);
        info->nFileExtension = 0;
    }
    // Counted from 1 again, this tells the caller which filter was last chosen; 0 means there were
    // none.
    info->nFilterIndex = c.filters.empty() ? 0 : static_cast<DWORD>(c.filter + 1);
    return TRUE;
}

} // namespace

BOOL GetOpenFileNameW(OPENFILENAMEW* info)
{
    return RunChooser(info, false);
}

BOOL GetSaveFileNameW(OPENFILENAMEW* info)
{
    return RunChooser(info, true);
}

DWORD CommDlgExtendedError()
{
    return tLastError;
}
