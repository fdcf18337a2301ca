#pragma once
// Free helpers of both GUI programs' shells: registry strings, the extension lists
// of stills and music, help, the disk-usage text of the step dialogs, date
// and time texts, the single-instance guard, the display and session
// checks, the work and capture folders and the first-boot settings. None
// throws to its caller.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "Mfc/Afx.h"
#include "Utility/LString.h"

class TaviCapPainter;
namespace Discaro::Ipc {
class SingleInstance;
} // namespace Discaro::Ipc
class CFont;

namespace Varnis {

class LFolder;

bool LoadRegistryString(const LString& subkey, const LString& name, LString& value);
bool SaveRegistryString(const LString& subkey, const LString& name, const LString& value);

// The optional system entry points, the extension lists and help; once, at
// start-up, before any other thread of the program runs.
void LoadOptionalApis();
const LStringArray& GetStillExtensionList();
const LStringArray& GetAudioExtensionList();
// Themes only controls and web content (flags 6); 0 when the system has no
// such call (this one has none).
int CallSetThemeAppProperties(DWORD flags);

// Help: the file named by the program's value ("HelpFilePath-e" unless set;
// General) opened by the desktop's viewer, a context id as the fragment
// "#id". Nothing before help was initialised or without a file.
void SetHelpValueName(const char16_t* name);
void ShowHtmlHelp(HWND caller, UINT command, DWORD_PTR data);
void CloseHtmlHelp();
bool HelpInitialised();
// The viewer start (xdg-open FILE[#id], no shell); tests record it instead.
void SetHelpLauncher(std::function<bool(const std::string& target)> launcher);

bool IsJapaneseLanguage();
CString FormatDateText(std::time_t seconds);
CString FormatTimeText(std::time_t seconds);

// Refused when (w < 800 and h < 600) or (w < 1024 and h < 480) or depth < 16.
bool DisplayRefused(int width, int height, int bitsPerPixel);
bool CheckDisplayCapability();
// A session reached over the network (SSH_CONNECTION set).
bool IsRemoteSession();

// Free and total megabytes of a folder's volume.
struct DiskUsageFigures {
    double usedGigabytes = 0;
    double totalGigabytes = 0;
    int tenths = 0;
};
// False for a volume that cannot be asked or has no size.
bool ComputeDiskUsage(std::uint64_t freeMegabytes, std::uint64_t totalMegabytes, DiskUsageFigures& figures);
// String `id` formatted with the used and the total gigabytes; tenths of the
// volume in use (0 to 10). False (empty text, 0) when the volume cannot be
// asked or reports no size.
bool FormatDiskUsageText(UINT id, const LFolder* folder, CString& text, int& tenths);

// Free megabytes of the folder's volume / 1024, rounded down; false (0) when
// the volume cannot be asked.
bool GetFreeSpaceGigabytes(const LFolder& folder, std::uint32_t& gigabytes);

// The frames' answer to a power event: a suspend query is refused, every
// other event accepted.
LRESULT AnswerPowerBroadcast(WPARAM event);

// The main frame's window class, shared by both GUI programs so that a
// later start of either finds a running one.
inline constexpr const char16_t* kSharedFrameClass = u"Varnis-TeamUI-B83EBA90-687E-42dd-AD38-894FE70989E9";
// Registers the shared class (once, as a copy of the class the platform
// chose, with the icon of the resource module) and makes the frame use it,
// without a client edge. False when the class cannot be registered.
bool UseSharedFrameClass(CREATESTRUCTW& cs, UINT iconId);
// Whether the program has a display to show its windows on (or the
// headless back end was asked for); the desktop is told the frames' class.
bool DisplayAvailable();

// The first start's answers to later starts of the GUI programs on their
// one lock: a raise request posts `raiseMessage` to the frame, a close
// request WM_CLOSE (as its close box would); nothing while `frame` is null.
void ListenForLaterStarts(Discaro::Ipc::SingleInstance& instance, const std::atomic<HWND>& frame,
                          UINT raiseMessage);
// From now on the display going away (the session's X server ended) posts
// `message` to `frame`, whose handler ends the program as its close would,
// asking nobody, from its outermost loop (User::AtOutermostLoop); a frame
// set afterwards is posted it by its setter when DisplayGone says so.
void EndWhenDisplayGoes(const std::atomic<HWND>& frame, UINT message);
// The frames' message for that.
inline constexpr UINT kDisplayLostMessage = WM_USER + 0x311;
// Asks whoever holds the lock `name` to show its frame (a holder that does
// not listen yet is not waited for long).
bool AskRunningInstanceToRaise(const std::string& name);

// The screen saver switched off for the program's run; the answer says
// whether it was on (to be switched on again at exit).
BOOL SwitchOffScreenSaver();
void RestoreScreenSaver(BOOL wasActive);
// The end of a GUI program's run: the bitmap and picture caches emptied,
// then the resource module freed (null afterwards).
void ReleaseCachesAndResources(HMODULE& resources);

// The frames' caption, as the kit's caption painter asks for it (paint
// message with the active flag and the request; no request: the font is
// dropped): the tile of the state as a pattern, the painter's icon and
// buttons, the title in the system's caption font, 0x402B27, one line
// ending in an ellipsis. `title` gives the text when it is needed.
LRESULT PaintFrameCaption(TaviCapPainter& painter, CFont& font, WPARAM active, LPARAM request, UINT activeTile,
                          UINT inactiveTile, const std::function<CString()>& title);

// The frames' border: RGB(192, 194, 204) with a line of RGB(128, 130, 135)
// along the right and bottom edges; the caption painter draws over it.
void PaintFlatFrameBorder(HWND frame);

bool FolderExists(const LString& path);
bool GetTempFolder(CString& path);
// The configured folder when it exists; otherwise the temporary folder
// becomes the setting and its path is handed out. False when neither works.
bool EnsureWorkFolder(CString& newPath);
bool EnsureCaptureFolder(CString& newPath);
void ApplyFirstBootSettings();

// The paths of two folders lie on one volume (same device, by the volume
// query in use).
bool SameVolume(const LString& first, const LString& second);

} // namespace Varnis
