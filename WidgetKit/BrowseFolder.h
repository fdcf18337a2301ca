#pragma once
// The folder chooser of the settings sheet's folder pages (work-folder mode:
// a writable folder on a fixed local drive, not a drive root, with at least
// 5120 MB free) and of the still import (import mode: a folder on a fixed,
// removable or CD-ROM drive holding still pictures directly or one level
// down). OK is enabled only for an acceptable folder. The chooser runs on a
// worker thread while the calling (UI) thread keeps dispatching its own
// messages.
//
// Drives are the mounts of the path (a drive root is a mount point); the
// network neighbourhood is the shell's NetHood folder; the multibyte form of
// a path is UTF-8.
#include <functional>
#include <memory>

#include "Mfc/AfxValues.h"
#include "User/CommonDialogs.h"
#include "Utility/LFolder.h"
#include "Utility/LString.h"

class BrowseFolder {
public:
    BrowseFolder(HWND owner, int importMode);
    virtual ~BrowseFolder();
    BrowseFolder(const BrowseFolder&) = delete;
    BrowseFolder& operator=(const BrowseFolder&) = delete;

    // True when the user chose a folder. WM_QUIT while the chooser is open
    // returns false at once and posts the quit again (exit code 0); the
    // worker then reports into a result it shares with this object, so this
    // object may go before the worker ends.
    bool Browse(const Varnis::LString& title, const Varnis::LFolder& initialFolder);
    // The chosen folder, or after a cancelled chooser the initial folder.
    Varnis::LString GetFolder() const;

    static bool IsFixedDrive(const CString& path);
    static bool IsRemovableDrive(const CString& path);
    static bool IsCdromDrive(const CString& path);
    // Neither the neighbourhood folder nor anything whose path begins with
    // its characters (case-blind).
    static bool IsOutsideNetHood(const CString& path);
    // Longer than 163 bytes in its multibyte form.
    static bool IsPathTooLong(const CString& path);
    // Still pictures (the host's still extensions) in the folder or in one
    // of its direct sub-folders.
    static bool ContainsStillFiles(const Varnis::LFolder& folder);
    static bool IsAcceptableFolder(const Varnis::LFolder& folder);
    static bool IsImportableFolder(const Varnis::LFolder& folder);

    // What a chosen folder's result record holds; shared with the worker.
    struct Result;

    // Tests: the chooser itself (SHBrowseForFolderW by default), called on
    // the worker thread. An empty function restores the default.
    using Chooser = std::function<ITEMIDLIST*(const BROWSEINFOW*)>;
    static void SetChooserForTesting(Chooser chooser);

private:
    std::shared_ptr<Result> m_result;
    HWND m_owner;
    int m_importMode;
};

// The path is a drive root: a mount point.
bool IsDriveRootPath(const CString& path);
