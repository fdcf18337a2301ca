#pragma once
// The clean-up tool's dialogs on the windowing layer: the main dialog (its
// search on a thread of its own, the project check list, deletion), the
// files of the projects to delete, the files no project needs, the paths
// whose deletion failed, and the check list control they share.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EraserCore.h"
#include "User/Controls.h"
#include "User/User.h"

namespace Discaro::Eraser {

// The check list ("EraserCheckList"): lines of text, each with a check box
// and a value. A click on a line or the space bar turns its check; the
// parent hears WM_COMMAND (id, kCheckChanged). Its horizontal extent is the
// widest text plus 15 pixels.
enum : UINT {
    CLM_ADD = WM_USER + 100, // wParam checked, lParam const char16_t*; the index
    CLM_GETCOUNT,
    CLM_GETCHECK, // wParam index
    CLM_SETCHECK, // wParam index, lParam checked
    CLM_SETDATA, // wParam index, lParam value
    CLM_GETDATA, // wParam index
    CLM_RESET,
    CLM_GETEXTENT, // the horizontal extent in pixels
};
inline constexpr WORD kCheckChanged = 1;
void RegisterCheckList();

// Private messages of the main dialog.
inline constexpr UINT kSearchEnded = WM_USER + 1000;
inline constexpr UINT kSearchClicked = WM_USER + 2000;
inline constexpr UINT kRaise = WM_APP + 1;
// The display went away: the dialog ends as its close box ends it, from
// its own loop, after the boxes up.
inline constexpr UINT kDisplayLost = WM_APP + 2;
// The answers of the question dialog.
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;

// Where the main dialog learns its roots and folders, and how it asks.
struct EraserSetup {
    using Search = std::function<std::vector<std::string>(const std::vector<std::string>& roots,
                                                          const std::atomic<bool>* cancel)>;
    HMODULE resources = nullptr;
    std::vector<std::string> roots;
    std::function<Folders()> folders;
    std::vector<std::string> mediaExtensions;
    Search search = FindProjects; // run on the search's thread
};

// The local file systems that hold user files: "/" and the mount points of
// block devices (each once, pseudo and read-only image file systems left out).
std::vector<std::string> MountRoots();

// The media extensions of string 110 (one per line), or the built-in list.
std::vector<std::string> ResourceMediaExtensions(HMODULE resources);

// The suite's current-user settings value that names the running tool's
// main dialog.
void PublishWindow(HWND window);
HWND PublishedWindow();
void WithdrawWindow();

class EraserSession {
public:
    explicit EraserSession(EraserSetup setup);
    ~EraserSession();
    EraserSession(const EraserSession&) = delete;
    EraserSession& operator=(const EraserSession&) = delete;

    // Runs the main dialog modally; its result.
    INT_PTR Run(HWND owner = nullptr);
    // Any thread (a signal's, a second start's request).
    HWND Window() const { return m_window.load(); }
    // Waits until a running search has ended (tests).
    void WaitForSearch();
    // A message of the resources (an OK box) without the main dialog.
    void Tell(UINT text);
    const Listing& Projects() const { return m_listing; }

    // The dialog procedure's state, for the procedure.
    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
    std::atomic<HWND> m_window{nullptr};
    Listing m_listing;
    friend struct Impl;
};

} // namespace Discaro::Eraser
