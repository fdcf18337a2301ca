// The folder chooser: a dialog of this layer's dialog manager holding a tree
// of folders filled as they are opened.
#include "Resource/DialogTemplate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "Base/Utf8.h"
#include "CommonDialogs.h"

namespace {

// SHBrowseForFolderW builds the dialog template, runs it with a Chooser on its stack and returns
// the folder that was selected when OK ended the loop. Tree items carry an index into c.paths,
// where their full paths are kept. Expanding an item sends ChooserProc a notice, on which Fill
// reads that folder from disk; selecting one sets c.chosen and tells the caller's callback.
// Selections made by SelectPath take the same way, so c.chosen follows the tree whether the person
// or the callback moves it.
constexpr int kTreeId = 0x3741, kTitleId = 0x3742, kNewFolderId = 0x3746;

struct Chooser {
    const BROWSEINFOW* info = nullptr;
    // Only added to, so an index kept in an item stays valid while the dialog runs. Growth may
    // move the strings, so a reference into it must not be used after AddFolder.
    std::vector<std::string> paths; // by item data
    // Empty until the first selection notice arrives.
    std::string chosen;
    HWND tree = nullptr;
};

std::vector<BYTE> ListOf(const std::string& path)
{
    std::vector<BYTE> list;
    Discaro::Shell::IdListFromPath(path, list);
    return list;
}

HTREEITEM AddFolder(Chooser& c, HTREEITEM parent, const std::string& path, const std::string& name)
{
    // Stored first, so that size() - 1 below is this path's index; the root, added first, gets 0.
    c.paths.push_back(path);
    const std::u16string text = Discaro::Text::Utf8ToUtf16(name);
    // The child count of 1 is a guess that gives the item its expand button before the folder has
    // been read; Fill sets it to 0 when it finds no folders.
    TVINSERTSTRUCTW insert{parent,
                           TVI_SORT,
                           {TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN, nullptr, 0, 0, const_cast<LPWSTR>(text.c_str()), 0,
                            0, 0, 1, static_cast<LPARAM>(c.paths.size() - 1)}};
    return reinterpret_cast<HTREEITEM>(SendMessageW(c.tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

// Fills a folder's children the first time it opens.
void Fill(Chooser& c, HTREEITEM item)
{
    // Items already there are kept, so opening a folder again adds no duplicates and doesn't read
    // the disk.
    if (SendMessageW(c.tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))) return;
    TVITEMW get{TVIF_PARAM, item, 0, 0, nullptr, 0, 0, 0, 0, 0};
    SendMessageW(c.tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get));
    // A copy, because AddFolder below appends to c.paths and may move its strings.
    const std::string folder = c.paths[static_cast<size_t>(get.lParam)];
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator
             it(folder, std::filesystem::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error))
        if (it->is_directory(error)) names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    // The root is blanked so that "/" and "home" give "/home", the form SelectPath compares with.
    for (const std::string& name : names) AddFolder(c, item, (folder == "/" ? "" : folder) + "/" + name, name);
    if (names.empty()) {
        TVITEMW none{TVIF_CHILDREN, item, 0, 0, nullptr, 0, 0, 0, 0, 0};
        SendMessageW(c.tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&none));
    }
}

// Opens the tree down to a path and selects it; false when it is not under the root.
bool SelectPath(Chooser& c, const std::string& wanted)
{
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(c.tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    std::error_code error;
    // The search below compares text, so links and dots have to be resolved first.
    const std::string target = std::filesystem::weakly_canonical(wanted, error).string();
    // For "/home/a" under "/": the root's prefix matches, so it is expanded and its children are
    // tried in turn up to "/home". That one is expanded too, and among its children "/home/a" is
    // equal and gets selected. Running out of siblings gives a null item and ends the search.
    while (item) {
        TVITEMW get{TVIF_PARAM, item, 0, 0, nullptr, 0, 0, 0, 0, 0};
        SendMessageW(c.tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get));
        const std::string& path = c.paths[static_cast<size_t>(get.lParam)];
        if (path == target) return SendMessageW(c.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        // The added slash keeps "/home/ab" from being taken as lying under "/home/a".
        const std::string prefix = path == "/" ? "/" : path + "/";
        if (target.compare(0, prefix.size(), prefix) == 0) {
            // Fill runs on the notice this causes, before SendMessageW returns, so the next call
            // finds the children. It may also grow c.paths, so `path` must not be read after this
            // line.
            SendMessageW(c.tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
            item = reinterpret_cast<HTREEITEM>(
                SendMessageW(c.tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item)));
        } else {
            item = reinterpret_cast<HTREEITEM>(
                SendMessageW(c.tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
        }
    }
    return false;
}

void Tell(HWND dialog, Chooser& c, UINT message, LPARAM lParam)
{
    if (c.info->lpfn) c.info->lpfn(dialog, message, lParam, c.info->lParam);
}

INT_PTR ChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* c = reinterpret_cast<Chooser*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        c = reinterpret_cast<Chooser*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        c->tree = GetDlgItem(dialog, kTreeId);
        const std::string root =
            c->info->pidlRoot ? Discaro::Shell::PathFromIdList(c->info->pidlRoot) : std::string("/");
        const std::string name = root == "/" ? "/" : std::filesystem::path(root).filename().string();
        HTREEITEM top = AddFolder(*c, TVI_ROOT, root.empty() ? "/" : root, name);
        SendMessageW(c->tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(top));
        // Sent once the root item is in the tree, so the callback can answer with
        // BFFM_SETSELECTIONW and SelectPath has something to walk.
        Tell(dialog, *c, BFFM_INITIALIZED, 0);
        // The root is the selection unless the callback chose one.
        if (c->chosen.empty()) SendMessageW(c->tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(top));
        return TRUE;
    }
    case WM_NOTIFY: {
        if (!c) return FALSE;
        const auto* n = reinterpret_cast<const NMTREEVIEWW*>(lParam);
        // The code is tested before the other fields are read, since they have a meaning only in
        // the tree's own notices.
        if (n->hdr.code == TVN_ITEMEXPANDINGW && n->action == TVE_EXPAND) Fill(*c, n->itemNew.hItem);
        if (n->hdr.code == TVN_SELCHANGEDW && n->itemNew.hItem) {
            c->chosen = c->paths[static_cast<size_t>(n->itemNew.lParam)];
            // The callback gets a pointer into this local list, valid only during the call; it
            // must copy what it wants to keep.
            const std::vector<BYTE> list = ListOf(c->chosen);
            Tell(dialog, *c, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(list.data()));
        }
        return FALSE;
    }
    // A nonzero wParam means lParam is a UTF-16 path, zero that it is an item id list. A path
    // outside the root leaves the selection alone, and the answer is TRUE all the same.
    case BFFM_SETSELECTIONW:
        if (c && lParam)
            SelectPath(*c,
                       wParam ? Discaro::Text::Utf16ToUtf8(reinterpret_cast<const char16_t*>(lParam), 0xFFFD)
                              : Discaro::Shell::PathFromIdList(reinterpret_cast<const ITEMIDLIST*>(lParam)));
        return TRUE;
    case BFFM_ENABLEOK: EnableWindow(GetDlgItem(dialog, IDOK), lParam != 0); return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        if (LOWORD(wParam) == kNewFolderId && c && !c->chosen.empty()) {
            std::string made = c->chosen + "/New Folder";
            std::error_code error;
            // Looks for the first free name: with "New Folder" taken it tries "New Folder (2)",
            // then "New Folder (3)".
            for (int n = 2; std::filesystem::exists(made, error); ++n)
                made = c->chosen + "/New Folder (" + std::to_string(n) + ")";
            if (std::filesystem::create_directory(made, error)) {
                HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(c->tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
                AddFolder(*c, item, made, std::filesystem::path(made).filename().string());
                SelectPath(*c, made);
            }
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

} // namespace

ITEMIDLIST* SHBrowseForFolderW(const BROWSEINFOW* info)
{
    if (!info) return nullptr;
    Discaro::Resource::DialogTemplate t;
    t.x = 40;
    t.y = 40;
    t.width = 320;
    t.height = 360;
    t.caption = u"Browse For Folder";
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const auto style = [](DWORD s) { return static_cast<std::uint32_t>(WS_VISIBLE | s); };
    t.controls.push_back({kTitleId, u"STATIC", info->lpszTitle ? info->lpszTitle : u"", 12, 10, 296, 32,
                          style(SS_LEFT | SS_NOPREFIX), 0});
    t.controls.push_back({kTreeId, u"SysTreeView32", u"", 12, 46, 296, 260,
                          style(WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS), 0});
    const bool newFolder = (info->ulFlags & BIF_NEWDIALOGSTYLE) && !(info->ulFlags & BIF_NONEWFOLDERBUTTON);
    if (newFolder)
        t.controls.push_back(
            {kNewFolderId, u"BUTTON", u"&Make New Folder", 12, 322, 120, 26, style(WS_TABSTOP | BS_PUSHBUTTON), 0});
    t.controls.push_back(
        {IDOK, u"BUTTON", u"OK", 150, 322, 75, 26, style(WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON), 0});
    t.controls.push_back({IDCANCEL, u"BUTTON", u"Cancel", 233, 322, 75, 26, style(WS_TABSTOP | BS_PUSHBUTTON), 0});
    Chooser c;
    c.info = info;
    if (DialogBoxIndirectParamW(nullptr, t, info->hwndOwner, ChooserProc, reinterpret_cast<LPARAM>(&c)) != IDOK ||
        c.chosen.empty())
        return nullptr;
    const std::vector<BYTE> list = ListOf(c.chosen);
    if (list.empty()) return nullptr;
    // The result has to outlive the vector, so it is copied into memory that the caller then owns.
    auto* out = static_cast<ITEMIDLIST*>(std::malloc(list.size()));
    if (!out) return nullptr;
    std::memcpy(out, list.data(), list.size());
    if (info->pszDisplayName) {
        const std::u16string name =
            Discaro::Text::Utf8ToUtf16(c.chosen == "/" ? "/" : std::filesystem::path(c.chosen).filename().string());
        // 259 units and the NUL fill the caller's MAX_PATH buffer; a longer name is cut and the
        // call still succeeds.
        const size_t n = std::min<size_t>(name.size(), 259);
        std::copy_n(name.begin(), n, info->pszDisplayName);
        info->pszDisplayName[n] = 0;
    }
    return out;
}

BOOL SHGetPathFromIDListW(const ITEMIDLIST* list, LPWSTR path)
{
    if (!list || !path) return FALSE;
    const std::u16string text = Discaro::Text::Utf8ToUtf16(Discaro::Shell::PathFromIdList(list));
    // A path of 259 units fits with its NUL, one of 260 does not. It is refused and not cut, as a
    // cut path would name something else, and the buffer is left untouched.
    if (text.size() >= 260) return FALSE;
    std::copy(text.begin(), text.end(), path);
    path[text.size()] = 0;
    return TRUE;
}
