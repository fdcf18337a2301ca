/*
 * Tells each listed window of a device event through a registered message, sending one after
 * another with a shared block of cookie and event behind WPARAM.
 */
#include "Capvault/CapvaultCodes.h"
#include "Com/Com.h"
#include "DovettaInternal.h"
#include "User/User.h"

namespace Dovetta {

void SendDeviceEvent(const std::vector<std::pair<HWND, DWORD>>& windows, DWORD event, LPARAM parameter)
{
    if (windows.empty()) return;
    const UINT message = RegisterWindowMessageW(Capvault::kDeviceEventMessage);
    // The receivers copy what they need inside their window procedures.
    auto* words = static_cast<DWORD*>(CoTaskMemAlloc(2 * sizeof(DWORD)));
    if (!words) return;
    for (const auto& [window, cookie] : windows) {
        words[0] = cookie;
        words[1] = event;
        DWORD_PTR result = 0;
        // A window that hangs costs ten seconds, then the next one gets its turn.
        SendMessageTimeoutW(window, message, reinterpret_cast<WPARAM>(words), parameter, SMTO_NORMAL, 10000, &result);
    }
    CoTaskMemFree(words);
}

} // namespace Dovetta
