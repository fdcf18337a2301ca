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
    // The windows are served one after another, each for up to 10000 ms, so three silent ones can
    // hold the caller for 30 seconds. A failed send is ignored and the next window still gets its
    // event.
    for (const auto& [window, cookie] : windows) {
        // Both words are set anew for each window, as the block is shared and a receiver could
        // have changed it.
        words[0] = cookie;
        words[1] = event;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(window, message, reinterpret_cast<WPARAM>(words), parameter, flags, 10000, &result);
    }
    CoTaskMemFree(words);
}

void SendFileCompleted(const std::vector<std::pair<HWND, DWORD>>& windows, DWORD event, const FileRecord* given,
                       UINT flags)
{
    if (!given) return;
    auto* record = static_cast<FileCompletedEvent*>(CoTaskMemAlloc(sizeof(FileCompletedEvent)));
    if (!record) return;
    record->path = TaskCopy(given->path);
    record->writerValue = given->value;
    // The date stays null when the record has none, and also when its allocation fails; the event
    // is sent either way.
    record->date = nullptr;
    if (given->hasDate) {
        record->date = static_cast<RecordingDate36*>(CoTaskMemAlloc(sizeof(RecordingDate36)));
        if (record->date) *record->date = given->date;
    }
    SendDeviceEvent(windows, event, reinterpret_cast<LPARAM>(record), flags);
    // The sends are over by now, so the parts can go before the record that points to them;
    // CoTaskMemFree accepts null.
    CoTaskMemFree(record->path);
    CoTaskMemFree(record->date);
    CoTaskMemFree(record);
}

void SendFrameCounts(const std::vector<std::pair<HWND, DWORD>>& windows, DWORD event, const FrameCountEvent* given,
                     UINT flags)
{
    // Unlike a file event, a null input here is still sent, as a value-initialised pair.
    auto* pair = static_cast<FrameCountEvent*>(CoTaskMemAlloc(sizeof(FrameCountEvent)));
    if (!pair) return;
    *pair = given ? *given : FrameCountEvent{};
    SendDeviceEvent(windows, event, reinterpret_cast<LPARAM>(pair), flags);
    CoTaskMemFree(pair);
}

} // namespace Capvault
