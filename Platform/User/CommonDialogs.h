#pragma once
// Common dialogs of this layer, each a modal loop on the calling thread: the
// folder chooser over the shell layer's item id lists.
#include "Shell/IdList.h"
#include "User/Controls.h"

typedef int (*BFFCALLBACK)(HWND dialog, UINT message, LPARAM lParam, LPARAM data);
#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_NONEWFOLDERBUTTON 0x00000200
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_ENABLEOK (WM_USER + 101)
#define BFFM_SETSELECTIONW (WM_USER + 103)
struct BROWSEINFOW {
    HWND hwndOwner;
    const ITEMIDLIST* pidlRoot; // null: the whole namespace, "/"
    LPWSTR pszDisplayName; // MAX_PATH characters: the chosen folder's name
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
// The chosen folder's list (free it with CoTaskMemFree, the system
// allocator), or null when cancelled.
USER_API ITEMIDLIST* SHBrowseForFolderW(const BROWSEINFOW* info);
// The path of a list, UTF-16, into MAX_PATH (260) characters.
USER_API BOOL SHGetPathFromIDListW(const ITEMIDLIST* list, LPWSTR path);
