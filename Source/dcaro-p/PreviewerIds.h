#pragma once
// The numbers the previewer shares with its resource module (qdpRes-p) and
// with the preview control: string, dialog, icon and control ids, and the
// control's dispatch ids.
#include "Base/WinTypes.h"

// Keys the windowing layer does not name.
#ifndef VK_APPS
#define VK_APPS 0x5D
#endif
#ifndef VK_F11
#define VK_F11 0x7A
#endif

namespace Previewer {

// Resource module and the lock that keeps one previewer running.
inline constexpr const char16_t* kResourceModule = u"qdpRes-p";
inline constexpr const char* kInstanceName = "Tervane_Pylo_PreviewDVD";

// Settings.
inline constexpr const char16_t* kSettingsKey = u"SOFTWARE\\Tervane\\Discaro\\1.3\\DvdImagePreviewer";
inline constexpr const char16_t* kAudioButtonValue = u"UseAudioButtonInsteadOfReturn";

// Resources.
enum : UINT {
    kDialog = 102,
    kIcon = 128,
    kStrTitleMenu = 1,
    kStrRootMenu = 2,
    kStrFullScreen = 3,
    kStrReturn = 4,
    kStrEnter = 5,
    kStrClose = 6,
    kStrFullScreenRemote = 7,
    kStrEnterRemote = 8,
    kStrAudioFormat = 9, // one %d: the audio number + 1
    kStrCaption = 14,
    kStrCaptionRemote = 15,
    kStrCannotClose = 16,
    kTipPlay = 17,
    kTipPause = 18,
    kTipStop = 19,
    kTipNextChapter = 20,
    kTipPreviousChapter = 21,
    kTipFastForward = 22,
    kTipFastBackward = 23,
    kTipTitleMenu = 24,
    kTipRootMenu = 25,
    kTipFullScreen = 26,
    kTipReturn = 27,
    kTipLeaveFullScreen = 28,
    kTipAudio = 29,
    kStrCannotPlay = 89,
};

// Controls of dialog 102.
enum : int {
    kBtnClose = 1, // IDOK
    kBtnStop = 1003,
    kBtnPrevious = 1004,
    kBtnPlay = 1007,
    kBtnPause = 1008,
    kBtnNext = 1009,
    kBtnBackward = 1010,
    kBtnForward = 1011,
    kBtnDown = 1013,
    kBtnLeft = 1014,
    kBtnRight = 1015,
    kBtnUp = 1016,
    kBtnEnter = 1017,
    kBtnTitleMenu = 1018,
    kBtnFullScreen = 1019,
    kBtnReturn = 1020,
    kBtnRootMenu = 1021,
    kPreviewControl = 1000,
    kEdgeLeft = 1012,
    kEdgeRight = 1022,
    kEdgeTop = 1023,
    kEdgeBottom = 1024,
    kFrameLarge = 1028,
    kFrameSmall = 1029,
    kFrameRemote = 1032,
};

// The seventeen image buttons, in the order their images are loaded.
inline constexpr int kImageButtons[] = {kBtnClose, kBtnStop, kBtnPrevious, kBtnPlay, kBtnPause, kBtnNext,
                                        kBtnBackward, kBtnForward, kBtnDown, kBtnLeft, kBtnRight, kBtnUp,
                                        kBtnEnter, kBtnTitleMenu, kBtnFullScreen, kBtnReturn, kBtnRootMenu};

// Button bitmaps: the base name of the audio mode's 1020, and the suffix of
// the large and remote layouts.
inline constexpr const char16_t* kAudioButtonBitmap = u"IDB_MENU_BT";
inline constexpr const char16_t* kLargeSuffix = u"_M1024";

// Dispatch ids of the preview control's methods and events.
enum PreviewDispId : int {
    kDispOpen = 1,
    kDispClose = 2,
    kDispStop = 4,
    kDispUpperButtonSelect = 7,
    kDispLowerButtonSelect = 8,
    kDispLeftButtonSelect = 9,
    kDispRightButtonSelect = 10,
    kDispButtonActivate = 11,
    kDispMenuCall = 12,
    kDispForwardScan = 13,
    kDispBackwardScan = 14,
    kDispNextChapter = 15,
    kDispPreviousChapter = 16,
    kDispDvdPlayState = 18,
    kDispSetFullScreen = 25,
    kDispGetNumberOfAudios = 31,
    kDispGetCurrentAudio = 32,
    kDispSetCurrentAudio = 33,
    kDispSetCurrentSubpicture = 36,
    kDispSetCurrentSubpictureDisplay = 38,
    kDispFirstPlay = 42,
    kDispPause = 43,
    kDispGetCurrentDomain = 44,
    kDispReturnFromSubmenu = 46,
    kDispCloseRemoconDialog = 47,
    kDispCancelFullScreen = 48,
};

enum PreviewEventDispId : int {
    kEventPlayComplete = 1,
    kEventDvdError = 12,
    kEventCallRemoconDialog = 16,
    kEventCancelFullScreen = 17,
};

// DvdPlayState values and the title-set menu domain.
enum : long { kStateNotOpen = 0, kStateStopped = 1, kStatePaused = 2, kStatePlaying = 3 };
inline constexpr long kDomainTitleSetMenu = 3;

} // namespace Previewer
