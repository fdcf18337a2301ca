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

// ---- Project and frame commands ----
inline constexpr UINT kUntitledProject = 11000;
inline constexpr UINT kProjectFilter = 11001;
inline constexpr UINT kSaveQuestion = 12017; // %s: the project's name
inline constexpr UINT kProjectUnreadable = 12018;
inline constexpr UINT kMediaMissing = 12040; // %s: the missing files, each on a line of its own
inline constexpr UINT kWriteDenied = 12020;
inline constexpr UINT kReadDenied = 12024;
inline constexpr UINT kProjectWriteError = 12025;
inline constexpr UINT kLoadFailed = 12026;
inline constexpr UINT kSaveFailed = 12027;
inline constexpr UINT kSaveLocationFull = 12028;
inline constexpr UINT kCaptureRunsAtClose = 20007;
inline constexpr UINT kLoadProgressTemplate = 912;
// The program's own file chooser.
inline constexpr UINT kFileChoiceTemplate = 944;
inline constexpr UINT kOpenChoiceCaption = 20202;
inline constexpr UINT kSaveChoiceCaption = 20203;
inline constexpr UINT kReplaceFile = 20204; // %s: the path
inline constexpr UINT kNoSuchFile = 20205; // %s
// Menu commands.
inline constexpr UINT kMenuNew = 32773;
inline constexpr UINT kMenuOpen = 32774;
inline constexpr UINT kMenuSave = 32775;
inline constexpr UINT kMenuSaveAs = 32776;
inline constexpr UINT kMenuSettings = 32777;
inline constexpr UINT kMenuLaunchEditor = 32778;
inline constexpr UINT kMenuEditorCommand = 32779;
inline constexpr UINT kMenuHelp = 32780;
inline constexpr UINT kMenuAbout = 32781;
inline constexpr UINT kMenuExit = 32782;

} // namespace Varnis::ShellIds
