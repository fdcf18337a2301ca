/*
 * Shows the folder chooser on a worker thread and waits for it while the calling thread pumps
 * messages. Browse packs its inputs into a heap request that the worker owns and deletes.
 * RunDialog stores the folder in a result record that both sides hold by shared_ptr, and the
 * thread's exit code tells whether one was chosen. While the dialog is open, FolderCallback
 * enables OK through IsAcceptableFolder or IsImportableFolder, depending on the mode. GetFolder
 * reads the record under its lock.
 */
#include "WidgetKit/BrowseFolder.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "Events/WinThread.h"
#include "Mfc/Afx.h"
#include "Shell/MountTable.h"
#include "Shell/ShellFolders.h"
#include "User/Devices.h"
#include "Utility/LFileList.h"
#include "Utility/LFolder.h"
#include "WidgetKit/KitHost.h"

using Varnis::LFolder;
using Varnis::LString;

struct BrowseFolder::Result {
    // Guards folder, which the worker writes and the UI thread reads, possibly while the worker
    // still runs after a quit.
    std::mutex lock;
    LString folder;
};

namespace {

constexpr std::uint32_t kMaxPathBytes = 163;
constexpr std::uint64_t kWorkFolderMegabytes = 5120;
constexpr UINT kWorkFolderFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS; // 0x41
constexpr UINT kImportFlags = kWorkFolderFlags | BIF_NONEWFOLDERBUTTON; // 0x241

std::mutex gChooserLock;
BrowseFolder::Chooser gChooser;

ITEMIDLIST* RunChooser(const BROWSEINFOW* info)
{
    // The function is copied under the lock and called outside it, so an open chooser does not
    // block SetChooserForTesting.
    BrowseFolder::Chooser chooser;
    {
        std::lock_guard held(gChooserLock);
        chooser = gChooser;
    }
    return chooser ? chooser(info) : SHBrowseForFolderW(info);
}

// Everything the worker needs, owned by it from its start.
struct BrowseFolderRequest {
    std::shared_ptr<BrowseFolder::Result> result;
    HWND owner = nullptr;
    int importMode = 0;
    LString title;
    LFolder* initialFolder = nullptr;
};

UINT DriveType(const CString& path)
{
    return GetDriveTypeW(path.GetString());
}

template <bool (*Test)(const LFolder&)>
int FolderCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data)
{
    if (message == BFFM_INITIALIZED) {
        // data is BROWSEINFOW::lParam, here the initial folder's path; TRUE tells the dialog that
        // it is a string and not an item list.
        if (data) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    } else if (message == BFFM_SELCHANGED && lParam) {
        // Stays false for items without a file-system path, so OK is disabled for them.
        bool acceptable = false;
        char16_t path[260] = {};
        if (SHGetPathFromIDListW(reinterpret_cast<const ITEMIDLIST*>(lParam), path)) acceptable = Test(LFolder(path));
        SendMessageW(dialog, BFFM_ENABLEOK, 0, acceptable);
    }
    return 0;
}

// Runs the chooser; true when a file-system folder was chosen. The result
// is the chosen folder, else the initial one.
bool RunDialog(const BrowseFolderRequest& request)
{
    BROWSEINFOW info{};
    info.hwndOwner = request.owner;
    info.lpszTitle = request.title.GetString();
    info.ulFlags = request.importMode ? kImportFlags : kWorkFolderFlags;
    info.lpfn = request.importMode ? &FolderCallback<&BrowseFolder::IsImportableFolder>
                                   : &FolderCallback<&BrowseFolder::IsAcceptableFolder>;
    info.lParam = reinterpret_cast<LPARAM>(request.initialFolder->GetPath().GetString());
    bool chosen = false;
    // Kept when the chooser is cancelled or its item has no path, so GetFolder then gives the
    // initial folder.
    LString folder = request.initialFolder->GetPath();
    if (ITEMIDLIST* list = RunChooser(&info)) {
        char16_t path[260] = {};
        if (SHGetPathFromIDListW(list, path)) {
            folder = LString(path);
            chosen = true;
        }
        CoTaskMemFree(list);
    }
    std::lock_guard held(request.result->lock);
    request.result->folder = folder;
    return chosen;
}

DWORD BrowseThread(void* parameter)
{
    auto* request = static_cast<BrowseFolderRequest*>(parameter);
    // Only a successful CoInitialize may be balanced by CoUninitialize, and the balance comes
    // last, after RunDialog has freed its item list.
    const bool initialised = SUCCEEDED(CoInitialize(nullptr));
    const bool chosen = RunDialog(*request);
    delete request->initialFolder;
    delete request;
    if (initialised) CoUninitialize();
    return chosen ? 0 : 1;
}

std::u16string Lower(std::u16string text)
{
    // Folds A to Z alone; accented letters keep their case and so must match exactly.
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

bool HasStillFiles(const LFolder& folder, const Varnis::LStringArray& extensions)
{
    Varnis::LFileList files;
    return folder.GetFileExtensionList(extensions, files) > 0;
}

} // namespace

BrowseFolder::BrowseFolder(HWND owner, int importMode)
    : m_result(std::make_shared<Result>()), m_owner(owner), m_importMode(importMode)
{ }

BrowseFolder::~BrowseFolder() = default;

void BrowseFolder::SetChooserForTesting(Chooser chooser)
{
    std::lock_guard held(gChooserLock);
    gChooser = std::move(chooser);
}

bool BrowseFolder::Browse(const LString& title, const LFolder& initialFolder)
{
    // Ownership passes to the worker with CreateThread; the deletes below run only when no thread
    // was started.
    auto* request = new BrowseFolderRequest{m_result, m_owner, m_importMode, title, new LFolder(initialFolder)};
    HANDLE thread = CreateThread(nullptr, 0, &BrowseThread, request, 0, nullptr);
    if (!thread) {
        delete request->initialFolder;
        delete request;
        std::lock_guard held(m_result->lock);
        m_result->folder = initialFolder.GetPath();
        return false;
    }
    // The UI thread keeps dispatching its own messages, so the program's
    // windows paint behind the chooser.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG peek;
        // The wait wakes for newly arrived input only, so the queue is drained before waiting
        // again. Peeking without removal leaves the message for AfxPumpMessage.
        while (PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!AfxPumpMessage()) {
                // The program is ending: the worker may still run its
                // chooser; it reports into the shared result and ends with
                // the process.
                PostQuitMessage(0);
                // Closing the handle does not stop the thread.
                CloseHandle(thread);
                return false;
            }
        }
    }
    // BrowseThread ends with 0 for a chosen folder; starting at 1 makes a failed query read as
    // nothing chosen.
    DWORD exitCode = 1;
    GetExitCodeThread(thread, &exitCode);
    CloseHandle(thread);
    return exitCode == 0;
}

LString BrowseFolder::GetFolder() const
{
    std::lock_guard held(m_result->lock);
    return m_result->folder;
}

bool BrowseFolder::IsFixedDrive(const CString& path)
{
    return DriveType(path) == DRIVE_FIXED;
}

bool BrowseFolder::IsRemovableDrive(const CString& path)
{
    return DriveType(path) == DRIVE_REMOVABLE;
}

bool BrowseFolder::IsCdromDrive(const CString& path)
{
    return DriveType(path) == DRIVE_CDROM;
}

bool BrowseFolder::IsOutsideNetHood(const CString& path)
{
    const std::string netHood = Discaro::Shell::FolderPath(Discaro::Shell::Folder::NetHood);
    // With no neighbourhood folder an empty prefix would match every path.
    if (netHood.empty()) return true;
    const std::u16string hood = Lower(Discaro::Text::Utf8ToUtf16(netHood));
    const std::u16string text = Lower(std::u16string(path.GetString()));
    // Whatever begins with the neighbourhood's characters counts as inside.
    return text.size() < hood.size() || text.compare(0, hood.size(), hood) != 0;
}

bool BrowseFolder::IsPathTooLong(const CString& path)
{
    // Exactly 163 bytes still passes. Bytes count, not characters: 82 letters of two bytes each
    // make 164 and are too long.
    return LString(path.GetString()).GetMBCSByteSize() > kMaxPathBytes;
}

bool IsDriveRootPath(const CString& path)
{
    const std::string native = Discaro::Text::Utf16ToUtf8(std::u16string_view(path.GetString()), 0xFFFD);
    return Discaro::Shell::IsMountPoint(native);
}

bool BrowseFolder::ContainsStillFiles(const LFolder& folder)
{
    static const Varnis::LStringArray none;
    const KitHost* host = TheKitHost();
    const Varnis::LStringArray& extensions = host ? host->GetStillExtensionList() : none;
    // The folder itself comes first, so its sub-folders are listed only when it holds no stills.
    if (HasStillFiles(folder, extensions)) return true;
    Varnis::LFolderList folders;
    folder.GetFolderList(folders);
    for (std::uint32_t i = 0; i < folders.GetCount(); ++i)
        if (HasStillFiles(folders.GetFolder(i), extensions)) return true;
    return false;
}

bool BrowseFolder::IsAcceptableFolder(const LFolder& folder)
{
    const CString path(folder.GetPath().GetString());
    if (!IsOutsideNetHood(path) || !IsFixedDrive(path) || IsPathTooLong(path) || !folder.IsWritable() ||
        IsDriveRootPath(path))
        return false;
    try {
        // Megabytes: 5120 is accepted, 5119 is not, and a query that throws counts as too little
        // space.
        return folder.GetFreeDiskSpace() >= kWorkFolderMegabytes;
    } catch (const std::exception&) {
        return false;
    }
}

bool BrowseFolder::IsImportableFolder(const LFolder& folder)
{
    const CString path(folder.GetPath().GetString());
    // The search for stills comes last because it reads directories; short-circuiting spares it
    // for paths the cheaper tests reject.
    return IsOutsideNetHood(path) && (IsFixedDrive(path) || IsRemovableDrive(path) || IsCdromDrive(path)) &&
           !IsPathTooLong(path) && ContainsStillFiles(folder);
}
