#pragma once
// Common dialogs of this layer, each a modal loop on the calling thread: the
// folder chooser over the shell layer's item id lists and the file chooser.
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

// The file chooser. lpstrFilter: name and ";"-separated patterns in pairs,
// "|"-separated ("Video|*.mpg;*.vob|All files|*.*||") or the system's
// NUL-separated form; nFilterIndex counts from 1. The result in lpstrFile:
// one file's path, or with OFN_ALLOWMULTISELECT and several chosen the
// folder, each name and an empty one, NUL-separated; nFileOffset is where
// the (first) name starts. Hooks and custom templates are not taken. The
// save chooser takes names of files not there yet and, with
// OFN_OVERWRITEPROMPT, asks before it gives the name of one that is.
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000
#define CDERR_INITIALIZATION 0x0002
#define FNERR_BUFFERTOOSMALL 0x3003
struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    void* lpfnHook;
    LPCWSTR lpTemplateName;
};
// FALSE when cancelled or on an error (CommDlgExtendedError tells which;
// with FNERR_BUFFERTOOSMALL the buffer's first unit holds the size needed).
USER_API BOOL GetOpenFileNameW(OPENFILENAMEW* info);
USER_API BOOL GetSaveFileNameW(OPENFILENAMEW* info);
USER_API DWORD CommDlgExtendedError();
