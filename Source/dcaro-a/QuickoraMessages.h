#pragma once
// The automatic-mode program's registered messages, by name; every window
// of the program registers the same names, so all agree on the numbers.
// The private messages of its windows follow.
#include "User/User.h"

#define VARNIS_QUICKORA_MESSAGES(X) \
    X(WM_VARNISQUICKORA_START) \
    X(WM_VARNISQUICKORA_DETAIL_SETTING) \
    X(WM_VARNISQUICKORA_AUTHORINGDIALOG_CLOSE) \
    X(WM_VARNISQUICKORA_EJECTMEDIA) \
    X(WM_VARNISQUICKORA_MUTE) \
    X(WM_VARNISQUICKORA_LANEX_RADIO) \
    X(WM_VARNISQUICKORA_ANALOG_RADIO) \
    X(WM_VARNISQUICKORA_VIDEO1_RADIO) \
    X(WM_VARNISQUICKORA_VIDEO2_RADIO) \
    X(WM_VARNISQUICKORA_USER_STOP_ANALOG_CAPTURING) \
    X(WM_VARNISQUICKORA_USER_CANCEL_ANALOG_CAPTURING)

#define VARNIS_DECLARE_QUICKORA_MESSAGE(name) extern UINT name;
VARNIS_QUICKORA_MESSAGES(VARNIS_DECLARE_QUICKORA_MESSAGE)
#undef VARNIS_DECLARE_QUICKORA_MESSAGE

namespace Varnis {

// Registers the eleven (once; later calls return at once).
void RegisterQuickoraMessages();

// The screen's private messages.
inline constexpr UINT kRequestStatusMessage = WM_USER + 1;
inline constexpr UINT kRefreshPanelsMessage = WM_USER + 2;
inline constexpr UINT kCommandResultMessage = WM_USER + 3;
inline constexpr UINT kRecordedFileMessage = WM_USER + 4;
inline constexpr UINT kCheckTvInputsMessage = WM_USER + 5;
inline constexpr UINT kConnectLiveLinkMessage = WM_USER + 6;
// The dialogs' own: a queued result (progress), a camcorder's choice
// (work-finish).
inline constexpr UINT kDialogResultMessage = WM_USER + 1;

} // namespace Varnis
