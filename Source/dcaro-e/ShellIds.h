#pragma once
// The resource ids of qdpRes-e the program shell asks for, and the command
// and control ids of its frame. resource-manifest.txt lists the same ids
// with their kinds and placeholders; a test holds the two together.
#include "Base/WinTypes.h"

namespace Varnis::ShellIds {

// Strings.
inline constexpr UINT kFreeSpaceOneDrive = 20001; // %d: gigabytes wanted
inline constexpr UINT kFreeSpaceCapture = 20002; // %d
inline constexpr UINT kFreeSpaceWork = 20003; // %d
inline constexpr UINT kRemoteSession = 20005;
inline constexpr UINT kInstanceAccessDenied = 20006;
inline constexpr UINT kCaptureFolderReplaced = 20033; // %s: the folder used instead
inline constexpr UINT kWorkFolderReplaced = 20048; // %s
inline constexpr UINT kDisplayRefused = 20087;
inline constexpr UINT kAutomaticModeRuns = 20088;
inline constexpr UINT kStillImportInMpeg1 = 20092;
inline constexpr UINT kVideoPlaybackRefused = 20097;
inline constexpr UINT kCleanUpToolRuns = 20098;
inline constexpr UINT kQualityChange = 12000;
inline constexpr UINT kTitleReflect = 12021;
inline constexpr UINT kNoWorkSpaceForConversion = 21011;
// The program's own: a composition root or a step screen that cannot be made.
inline constexpr UINT kPackagesMissing = 20200;
inline constexpr UINT kStepUnavailable = 20201;

// Templates, menus, accelerators, bitmaps.
inline constexpr UINT kAboutTemplate = 100;
inline constexpr UINT kInitialViewTemplate = 101;
inline constexpr UINT kSplashBitmap = 102;
inline constexpr UINT kFrameResource = 128; // icon and accelerator table
inline constexpr UINT kPopupMenu = 723;

// Controls of the about box.
inline constexpr int kAboutVersionText = 1371;

// Frame commands of the accelerator table.
inline constexpr UINT kCommandNew = 32783;
inline constexpr UINT kCommandOpen = 32784;
inline constexpr UINT kCommandSave = 32785;
inline constexpr UINT kCommandHelp = 32786;

// The step-guide bar: control id of the bar and of its buttons (their
// commands are the same numbers).
inline constexpr UINT kStepBar = 100;
inline constexpr UINT kStartButton = 1016;
inline constexpr UINT kCaptureButton = 1000;
inline constexpr UINT kMovieEditButton = 1001;
inline constexpr UINT kStillImportButton = 1002;
inline constexpr UINT kStillEditButton = 1003;
inline constexpr UINT kWriteButton = 1035;
inline constexpr UINT kDvdMenuButton = 1004;
inline constexpr UINT kMenuButton = 1118;
inline constexpr UINT kHelpButton = 1119;

// Step views: dialog template and child-window id of each step's view.
inline constexpr UINT kStartView = 143;
inline constexpr UINT kCaptureView = 130;
inline constexpr UINT kMovieEditView = 131;
inline constexpr UINT kStillImportView = 132;
inline constexpr UINT kStillEditView = 133;
inline constexpr UINT kDvdMenuView = 134;
inline constexpr UINT kWriteView = 159;

} // namespace Varnis::ShellIds
