// Sending device events: in its own file, as the window layer's headers and
// the media graph's do not meet.
#include "Capvault/CapvaultCodes.h"
#include "Com/Com.h"
#include "PluginShared.h"
#include "User/User.h"

namespace Capvault {

static_assert(kSendNormal == SMTO_NORMAL && kSendAbortIfHung == SMTO_ABORTIFHUNG);

void SendDeviceEvent(const std::vector<std::pair<HWND, DWORD>>& windows, DWORD event, LPARAM parameter, UINT flags)
{
    if (windows.empty()) return;
    const UINT message = RegisterWindowMessageW(kDeviceEventMessage);
    // The receivers copy what they need inside their window procedures.
    auto* words = static_cast<DWORD*>(CoTaskMemAlloc(2 * sizeof(DWORD)));
    if (!words) return;
    for (const auto& [window, cookie] : windows) {
        words[0] = cookie;
        words[1] = event;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, message, reinterpret_cast<WPARAM>(words), parameter, flags, 10000, &result);
    }
    CoTaskMemFree(words);
}

} // namespace Capvault
