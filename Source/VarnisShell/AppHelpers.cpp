/*
 * Gathers the start-up, run-time and exit helpers that the GUI shells call around their frames.
 * Settings come from the registry through LRegistry and LUnique, and failures are mostly turned
 * into a false result, a fallback value or no action. Help depends on state set earlier:
 * LoadOptionalApis switches it on, CloseHtmlHelp switches it off, and ShowHtmlHelp looks up the
 * file anew at each call. The window helpers post messages to a frame held in an atomic handle,
 * and the painting helpers draw the caption and border of such a frame.
 */
#include "VarnisShell/AppHelpers.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "Base/Utf8.h"
#include "FileSystem/VolumeQuery.h"
#include "Gdi/Gdi.h"
#include "Ipc/SingleInstance.h"
#include "User/UserBackend.h"
#include "Utility/Exceptions.h"
#include "Utility/LFolder.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "Utility/TempFolder.h"
#include "VarnisKit/LProcessorInformation.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/CaptionPainter.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/TImageFactory.h"

extern char** environ;

namespace Varnis {
namespace {

std::string ToUtf8(const LString& text)
{
    return Discaro::Text::Utf16ToUtf8(text.str(), U'\uFFFD');
}

const char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";
const char16_t kTapewellKey[] = u"Tervane\\Discaro\\1.3\\Tapewell";

LStringArray g_stillExtensions;
LStringArray g_audioExtensions;
bool g_helpInitialised = false;
std::u16string g_helpValueName = u"HelpFilePath-e";

// Guards g_helpLauncher alone; the extension lists and the other help state are read and written
// without a lock.
std::mutex g_launcherLock;
std::function<bool(const std::string&)> g_helpLauncher;

// The desktop's viewer for a file or address, started without a shell and
// left running; its exit status is collected by a detached waiter.
bool LaunchViewer(const std::string& target)
{
    char program[] = "xdg-open";
    std::string argument = target;
    char* argv[] = {program, argument.data(), nullptr};
    pid_t pid = 0;
    // Success means that the process was started, not that it could open the target.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

DWORD LoadDword(const char16_t* key, const char16_t* name, DWORD fallback)
{
    DWORD value = fallback;
    return LoadRegistryDword(LString(key), LString(name), value) ? value : fallback;
}

// A true result with newPath empty means the current folder serves; a true result with a path
// means the setting was replaced by that path.
bool EnsureFolder(const LFolder& current, void (LUnique::*set)(const LFolder&), CString& newPath)
{
    newPath.Empty();
    if (FolderExists(current.GetPath())) return true;
    CString temp;
    if (!GetTempFolder(temp)) return false;
    // Checked before the setting is changed, so a missing temporary folder leaves the old setting
    // in place.
    if (!FolderExists(LString(temp.Str()))) return false;
    (LUnique::GetInstance()->*set)(LFolder(LString(temp.Str())));
    newPath = temp;
    return true;
}

} // namespace

bool LoadRegistryString(const LString& subkey, const LString& name, LString& value)
{
    LRegistry registry(subkey);
    return registry.Load(name, value);
}

bool SaveRegistryString(const LString& subkey, const LString& name, const LString& value)
{
    LRegistry registry(subkey);
    return registry.Save(name, value);
}

// Lists that already have entries are left alone, so a second call adds no duplicates; it does
// switch help on again after CloseHtmlHelp.
void LoadOptionalApis()
{
    // No layered-window or visual-style entry points exist on this system:
    // the callers degrade to doing nothing.
    if (g_stillExtensions.GetCount() == 0)
        for (const char16_t* e : {u"jpg", u"jpeg", u"bmp", u"tiff", u"tif"}) g_stillExtensions.AddString(e);
    if (g_audioExtensions.GetCount() == 0)
        for (const char16_t* e : {u"wav", u"mp3"}) g_audioExtensions.AddString(e);
    g_helpInitialised = true;
}

const LStringArray& GetStillExtensionList()
{
    return g_stillExtensions;
}
const LStringArray& GetAudioExtensionList()
{
    return g_audioExtensions;
}

int CallSetThemeAppProperties(DWORD)
{
    return 0;
}

// An empty function brings back the start of xdg-open.
void SetHelpLauncher(std::function<bool(const std::string&)> launcher)
{
    std::lock_guard<std::mutex> hold(g_launcherLock);
    g_helpLauncher = std::move(launcher);
}

bool HelpInitialised()
{
    return g_helpInitialised;
}

void ShowHtmlHelp(HWND, UINT command, DWORD_PTR data)
{
    if (!g_helpInitialised) return;
    LString path;
    if (!LoadRegistryString(LString(kGeneralKey), LString(g_helpValueName), path) || path.IsEmpty()) return;
    std::string target = ToUtf8(path);
    // HH_HELP_CONTEXT: the topic as a fragment of the file's address.
    if (command == 15) target += "#" + std::to_string(static_cast<unsigned long>(data));
    // The launcher is copied under the lock and called without it, so a launcher that itself calls
    // SetHelpLauncher does not deadlock.
    std::function<bool(const std::string&)> launcher;
    {
        std::lock_guard<std::mutex> hold(g_launcherLock);
        launcher = g_helpLauncher;
    }
    if (launcher)
        launcher(target);
    else
        LaunchViewer(target);
}

void SetHelpValueName(const char16_t* name)
{
    g_helpValueName = name;
}

void CloseHtmlHelp()
{
    g_helpInitialised = false;
}

bool IsJapaneseLanguage()
{
    // A missing value counts as 0, and a value other than 1 also means no.
    return LoadDword(kGeneralKey, u"IsJapanese", 0) == 1;
}

CString FormatDateText(std::time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64] = {};
    // %x follows the C locale in force, while FormatTimeText gives hours and minutes on a 24-hour
    // clock in any locale.
    std::strftime(buffer, sizeof buffer, "%x", &local);
    return CString(Discaro::Text::Utf8ToUtf16(buffer));
}

CString FormatTimeText(std::time_t seconds)
{
    std::tm local{};
    localtime_r(&seconds, &local);
    char buffer[64] = {};
    std::strftime(buffer, sizeof buffer, "%H:%M", &local);
    return CString(Discaro::Text::Utf8ToUtf16(buffer));
}

bool DisplayRefused(int width, int height, int bitsPerPixel)
{
    // Each size test needs both of its dimensions to be too small: 800 x 400 is refused by the
    // second pair, while 1024 x 400 passes both.
    return (width < 800 && height < 600) || (width < 1024 && height < 480) || bitsPerPixel < 16;
}

bool CheckDisplayCapability()
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // Stays 0 when no device context can be had, which DisplayRefused then turns down as too
    // shallow.
    int depth = 0;
    if (HDC dc = GetDC(nullptr)) {
        depth = GetDeviceCaps(dc, BITSPIXEL);
        ReleaseDC(nullptr, dc);
    }
    return !DisplayRefused(width, height, depth);
}

bool IsRemoteSession()
{
    const char* connection = std::getenv("SSH_CONNECTION");
    // A variable that is set but empty counts as a local session.
    return connection && *connection;
}

bool ComputeDiskUsage(std::uint64_t freeMegabytes, std::uint64_t totalMegabytes, DiskUsageFigures& figures)
{
    figures = DiskUsageFigures{};
    // A volume without a size (or reporting more free than total) has no
    // meaningful share in use.
    if (totalMegabytes == 0 || freeMegabytes > totalMegabytes) return false;
    figures.totalGigabytes = static_cast<double>(totalMegabytes) / 1024.0;
    figures.usedGigabytes = figures.totalGigabytes - static_cast<double>(freeMegabytes) / 1024.0;
    // Whole-number division rounds down: 2048 MB in total with 512 MB free gives 1.5 of 2.0 GB and
    // 15360 / 2048 = 7 tenths. The result is 10 only when nothing is free. The check above rules
    // out a division by zero and a wrapped subtraction.
    figures.tenths = static_cast<int>(10 * (totalMegabytes - freeMegabytes) / totalMegabytes);
    return true;
}

bool FormatDiskUsageText(UINT id, const LFolder* folder, CString& text, int& tenths)
{
    text.Empty();
    tenths = 0;
    if (!folder) return false;
    DiskUsageFigures figures;
    try {
        if (!ComputeDiskUsage(folder->GetFreeDiskSpace(), folder->GetTotalDiskSpace(), figures)) return false;
    } catch (const std::exception&) {
        return false;
    }
    CString format;
    format.LoadString(id);
    // The string resource must take two floating-point values, the used figure before the total.
    text.Format(format.GetString(), figures.usedGigabytes, figures.totalGigabytes);
    tenths = figures.tenths;
    return true;
}

bool GetFreeSpaceGigabytes(const LFolder& folder, std::uint32_t& gigabytes)
{
    gigabytes = 0;
    try {
        // 2047 MB gives 1. When the query throws, the 0 set above remains.
        gigabytes = static_cast<std::uint32_t>(folder.GetFreeDiskSpace() / 1024);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

LRESULT AnswerPowerBroadcast(WPARAM event)
{
    constexpr WPARAM kQuerySuspend = 0x0000;
    constexpr LRESULT kQueryDeny = 0x424D5144;
    return event == kQuerySuspend ? kQueryDeny : TRUE;
}

bool UseSharedFrameClass(CREATESTRUCTW& cs, UINT iconId)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // Looked up first because a class name can be registered only once for a module. The icon of
    // the call that registers the class therefore stays, and a later iconId has no effect.
    if (!GetClassInfoExW(AfxGetInstanceHandle(), kSharedFrameClass, &existing)) {
        WNDCLASSEXW proposed{};
        proposed.cbSize = sizeof proposed;
        // cs must name a class that is already registered, since its window procedure and styles
        // are taken over. On failure cs is left unchanged.
        if (!GetClassInfoExW(AfxGetInstanceHandle(), cs.lpszClass, &proposed)) return false;
        proposed.lpszClassName = kSharedFrameClass;
        proposed.hIcon = LoadIconW(reinterpret_cast<HINSTANCE>(AfxGetResourceHandle()), MAKEINTRESOURCEW(iconId));
        if (!RegisterClassExW(&proposed)) return false;
    }
    cs.lpszClass = kSharedFrameClass;
    cs.dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    return true;
}

// The class name is put into the environment before the back end is asked for, and a value set by
// the user is kept. The headless choice returns without asking the back end at all; otherwise
// BackendReady is asked only when a display variable is set.
bool DisplayAvailable()
{
    // The desktop knows the window by the frame's class name.
    setenv("SDL_VIDEO_X11_WMCLASS", "Varnis-TeamUI-B83EBA90-687E-42dd-AD38-894FE70989E9", 0);
    const char* backend = std::getenv("DISCARO_UI_BACKEND");
    if (backend && std::string(backend) == "headless") return true;
    const bool displaySet = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    return displaySet && Discaro::User::BackendReady();
}

void EndWhenDisplayGoes(const std::atomic<HWND>& frame, UINT message)
{
    // The handler keeps a reference to frame, so the atomic must live for as long as the handler
    // may be called.
    Discaro::User::SetDisplayLostHandler([&frame, message] {
        if (HWND target = frame.load()) PostMessageW(target, message, 0, 0);
    });
}

void ListenForLaterStarts(Discaro::Ipc::SingleInstance& instance, const std::atomic<HWND>& frame,
                          UINT raiseMessage)
{
    instance.Listen([&frame, raiseMessage](const Discaro::Ipc::InstanceMessage& message) {
        // Loaded once, so that the null check and the post concern the same window. The reference
        // to frame must stay valid while the instance listens.
        HWND target = frame.load();
        if (!target) return;
        if (message.request == Discaro::Ipc::InstanceRequest::kRaise)
            PostMessageW(target, raiseMessage, 0, 0);
        else if (message.request == Discaro::Ipc::InstanceRequest::kClose)
            PostMessageW(target, WM_CLOSE, 0, 0);
    });
}

bool AskRunningInstanceToRaise(const std::string& name)
{
    Discaro::Ipc::InstanceMessage raise;
    raise.request = Discaro::Ipc::InstanceRequest::kRaise;
    return Discaro::Ipc::SingleInstance::Send(name, raise, 2000);
}

BOOL SwitchOffScreenSaver()
{
    BOOL active = FALSE;
    // Read before it is switched off. If the state cannot be read it counts as off, and
    // RestoreScreenSaver then leaves the screen saver alone.
    if (!SystemParametersInfoW(SPI_GETSCREENSAVEACTIVE, 0, &active, 0)) active = FALSE;
    SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
    return active;
}

void RestoreScreenSaver(BOOL wasActive)
{
    if (wasActive) SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, 0);
}

void ReleaseCachesAndResources(HMODULE& resources)
{
    BitmapFactory::ReleaseAll();
    TImageFactory::ReleaseAll();
    if (!resources) return;
    // The handle is withdrawn before the module is freed, so no later resource lookup goes through
    // a freed module. With resources set to null, a repeated call stops at the check above.
    AfxSetResourceHandle(nullptr);
    FreeLibrary(resources);
    resources = nullptr;
}

LRESULT PaintFrameCaption(TaviCapPainter& painter, CFont& font, WPARAM active, LPARAM lParam, UINT activeTile,
                          UINT inactiveTile, const std::function<CString()>& title)
{
    // The next paint creates the font again and so picks up changed system metrics.
    if (lParam == 0) {
        font.DeleteObject();
        return 0;
    }
    const auto& request = *reinterpret_cast<const CaptionPaintRequest*>(lParam);
    CBitmap* tile = BitmapFactory::GetBitmap(active ? activeTile : inactiveTile);
    if (HBRUSH brush = tile && tile->m_hObject ? CreatePatternBrush(static_cast<HBITMAP>(tile->m_hObject)) : nullptr) {
        // FillRect leaves out the right and bottom edges, so the added 1 covers the column at x =
        // width and the row at y = height. Without a tile the background is not filled here.
        const RECT all{0, 0, request.width + 1, request.height + 1};
        ::FillRect(*request.dc, &all, brush);
        DeleteObject(brush);
    }
    // Icon and buttons come before the text because their results bound it: with 18 and 60 in a
    // caption 400 wide, the title runs from 20 to 340.
    const int icon = painter.DrawIcon(request);
    const int buttons = painter.DrawCaptionButtons(request);
    if (!font.m_hObject) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            font.CreateFontIndirect(&metrics.lfCaptionFont);
    }
    const CString text = title();
    RECT place{icon + 2, 0, request.width - buttons, request.height};
    // If the caption font could not be created, the title is drawn in whatever font the device
    // context holds.
    const HGDIOBJ oldFont = font.m_hObject ? request.dc->SelectObject(&font) : nullptr;
    request.dc->SetBkMode(TRANSPARENT);
    // A COLORREF holds red in its lowest byte, so this is red 0x27, green 0x2B, blue 0x40.
    const COLORREF oldColour = request.dc->SetTextColor(0x402B27);
    DrawTextW(*request.dc, text.GetString(), text.GetLength(), &place,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    request.dc->SetTextColor(oldColour);
    // The font belongs to the caller and may be deleted by a later call, so it must not stay
    // selected.
    if (oldFont) request.dc->SelectObject(oldFont);
    return 0;
}

void PaintFlatFrameBorder(HWND frame)
{
    CRect window, client;
    ::GetWindowRect(frame, &window);
    ::GetClientRect(frame, &client);
    ::ClientToScreen(frame, reinterpret_cast<POINT*>(&client.left));
    ::ClientToScreen(frame, reinterpret_cast<POINT*>(&client.right));
    // A window device context starts at the window's top left corner, so screen positions are
    // shifted: a window at x = 100 with its client area at 104 gives 4. The client area goes first
    // because the next line sets the window's own corner to 0.
    client.OffsetRect(-window.left, -window.top);
    window.OffsetRect(-window.left, -window.top);
    HDC dc = GetWindowDC(frame);
    if (!dc) return;
    // Keeps the fill off the client area, so only the frame around it is painted.
    ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
    HBRUSH fill = CreateSolidBrush(0xCCC2C0);
    ::FillRect(dc, &window, fill);
    DeleteObject(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, 0x878280);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    MoveToEx(dc, window.right - 1, window.top, nullptr);
    LineTo(dc, window.right - 1, window.bottom - 1);
    // LineTo does not draw its end point, so going on to left - 1 is what colours the pixel at the
    // left edge.
    LineTo(dc, window.left - 1, window.bottom - 1);
    // The pen has to be out of the device context before it is deleted.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    ReleaseDC(frame, dc);
}

bool FolderExists(const LString& path)
{
    if (path.IsEmpty()) return false;
    struct stat st { };
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetTempFolder(CString& path)
{
    LString temp;
    if (!GetUserTempFolder(temp)) return false;
    // Trailing slashes are dropped but a lone one is kept: "/tmp//" becomes "/tmp" and "/" stays.
    std::u16string text = temp.str();
    while (text.size() > 1 && text.back() == u'/') text.pop_back();
    path = CString(text);
    return true;
}

bool EnsureWorkFolder(CString& newPath)
{
    LUnique* unique = LUnique::GetInstance();
    return EnsureFolder(unique->GetWorkFolder(), &LUnique::SetWorkFolder, newPath);
}

bool EnsureCaptureFolder(CString& newPath)
{
    LUnique* unique = LUnique::GetInstance();
    return EnsureFolder(unique->GetCaptureFolder(), &LUnique::SetCaptureFolder, newPath);
}

void ApplyFirstBootSettings()
{
    // A missing value counts as 0, so the settings are applied only where FirstBoot is stored as
    // 1.
    if (LoadDword(kGeneralKey, u"FirstBoot", 0) != 1) return;
    LUnique* unique = LUnique::GetInstance();
    const std::uint32_t clock = LProcessorInformation().GetProcessorSpeed();
    // Both comparisons are strict: a clock equal to its threshold turns on neither the capture nor
    // the alert. With missing thresholds, read as 0, a nonzero clock turns capture on and the
    // alerts stay off.
    unique->UseMpegCaptureWhenEditMode(clock > LoadDword(kTapewellKey, u"MpegCaptureThresholdEdit", 0));
    unique->UseMpegCaptureWhenAutomaticMode(clock > LoadDword(kTapewellKey, u"MpegCaptureThresholdAuto", 0));
    const std::uint32_t clockAgain = LProcessorInformation().GetProcessorSpeed();
    unique->SetShowAlertAboutMpegCapturingWhenEdit(clockAgain <
                                                   LoadDword(kTapewellKey, u"ShowAlertMpegCaptureThresholdEdit", 0));
    unique->SetShowAlertAboutMpegCapturingWhenQuickora(
        clockAgain < LoadDword(kTapewellKey, u"ShowAlertMpegCaptureThresholdQuickora", 0));
    // Cleared last, so a run that ends before this point applies the settings again at the next
    // start.
    SaveRegistryDword(LString(kGeneralKey), LString(u"FirstBoot"), 0);
}

bool SameVolume(const LString& first, const LString& second)
{
    return Discaro::FileSystem::CurrentVolumeQuery().IsSameVolume(ToUtf8(first), ToUtf8(second));
}

} // namespace Varnis
