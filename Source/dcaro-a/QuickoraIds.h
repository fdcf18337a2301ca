#pragma once
// The resource ids the automatic-mode program loads from qdpRes-a, and the
// control ids of its templates. The texts' placeholders are the program's
// contract with the module: QuickoraResources test checks them.
#include "Base/WinTypes.h"

namespace Varnis::QuickoraIds {

// Templates and the frame's resources (icon, accelerators under 128).
inline constexpr UINT kAboutTemplate = 100;
inline constexpr UINT kFrameResource = 128;
inline constexpr UINT kScreenTemplate = 130;
inline constexpr UINT kProgressTemplate = 133;
inline constexpr UINT kWorkFinishTemplate = 138;

// Pictures.
inline constexpr UINT kSplashBitmap = 1000;
inline constexpr UINT kCaptionInactive = 1001;
inline constexpr UINT kCaptionActive = 1002;
inline constexpr UINT kDividerTop = 1078;
inline constexpr UINT kDividerMiddle = 1079;
inline constexpr UINT kDividerBottom = 1080;
// The working animation: three frames per stage.
inline constexpr UINT kStageConvert[3] = {1233, 1234, 1235};
inline constexpr UINT kStageWrite[3] = {1236, 1237, 1238};
inline constexpr UINT kStageCapture[3] = {1239, 1240, 1241};
inline constexpr UINT kStageAnalogCapture[3] = {1292, 1291, 1290};

// Controls.
inline constexpr UINT kTitleEdit = 10000;
inline constexpr UINT kTapeScanCheck = 10002;
inline constexpr UINT kStartButton = 10003;
inline constexpr UINT kFinishButton = 10007;
inline constexpr UINT kProgressBar = 10021;
inline constexpr UINT kCancelButton = 10022;
inline constexpr UINT kTitleText1 = 10025;
inline constexpr UINT kAnimation = 10044;
inline constexpr UINT kStatusText = 10045;
inline constexpr UINT kAnotherDiscButton = 10046;
inline constexpr UINT kCamcorderRadio = 10051;
inline constexpr UINT kAnalogRadio = 10052;
inline constexpr UINT kAboutVersionText = 10062;
inline constexpr UINT kTitleText2 = 10063;
inline constexpr UINT kStopButton = 10064;

// Strings: the working animation's stage captions.
inline constexpr UINT kStageCaptions[3] = {20005, 20006, 20007};
// Disc and run questions.
inline constexpr UINT kOverwriteDisc = 20011;
inline constexpr UINT kErrorPanelShowing = 20013;
inline constexpr UINT kShortCaptureFile = 20014; // one unsigned 64-bit
inline constexpr UINT kShortWorkFiles = 20015; // one unsigned 64-bit
inline constexpr UINT kShortBoth = 20016; // one unsigned 64-bit
inline constexpr UINT kCancelQuestion = 20017;
inline constexpr UINT kCancelQuestionLate = 20018;
inline constexpr UINT kCapturing = 20020; // number, count
inline constexpr UINT kImporting = 20021; // number, count
inline constexpr UINT kTranslating = 20022; // number, count
inline constexpr UINT kPreparing = 20023; // number, count
inline constexpr UINT kWriting = 20024; // number, count
inline constexpr UINT kFinishing = 20025; // number, count
inline constexpr UINT kStarting = 20026;
inline constexpr UINT kScanning = 20027; // number, count
inline constexpr UINT kEnded = 20028;
inline constexpr UINT kCancelling = 20029;
inline constexpr UINT kClosedDisc = 20030;
inline constexpr UINT kNotRewritable = 20031;
inline constexpr UINT kNoDisc = 20032;
// Capture, import, translate and write errors.
inline constexpr UINT kDiskWriteError = 30002;
inline constexpr UINT kCopyGuard = 30003;
inline constexpr UINT kImportShortWork = 30004;
inline constexpr UINT kStreamChangedContinue = 30005;
inline constexpr UINT kImportStreamChanged = 30006;
inline constexpr UINT kFramesDropped = 30007;
inline constexpr UINT kStreamChanged = 30008;
inline constexpr UINT kFileNotSupported = 30101;
inline constexpr UINT kImportDiskWriteError = 30103;
inline constexpr UINT kMultiplexError = 30104;
inline constexpr UINT kImportShortOther = 30105;
inline constexpr UINT kDriveNotFound = 30202;
inline constexpr UINT kFormatError = 30204;
inline constexpr UINT kWritingError = 30205;
// Start-up.
inline constexpr UINT kCaptureFolderReplaced = 31000; // one string
inline constexpr UINT kWorkFolderReplaced = 31001; // one string
inline constexpr UINT kInstanceAccessDenied = 31002;
inline constexpr UINT kNotOnMains = 31004;
inline constexpr UINT kEditingProgramRuns = 31005;
// This program's own: the packages the screen works with are missing.
inline constexpr UINT kPackagesMissing = 31006;
inline constexpr UINT kAbortQuestion = 32001;
inline constexpr UINT kModeChangedContinue = 32002;
inline constexpr UINT kModeChanged = 32003;
inline constexpr UINT kTapeError = 32004;
inline constexpr UINT kConversionError = 32006;
inline constexpr UINT kDvdmlError = 32007;
inline constexpr UINT kStopQuestion = 32008;
inline constexpr UINT kFinishQuestion = 34000;
inline constexpr UINT kCaptureFailed = 35000;
inline constexpr UINT kTranslateFailed = 35001;
inline constexpr UINT kWriteFailed = 35002;
inline constexpr UINT kDisplayRefused = 35003;
inline constexpr UINT kTooManyCuts = 35004;
inline constexpr UINT kCaptureError11 = 35006;
inline constexpr UINT kTooShort = 35007;
inline constexpr UINT kCleanUpToolRuns = 36002;
inline constexpr UINT kCaptureError10 = 37000;
inline constexpr UINT kCaptureError9 = 37001;
inline constexpr UINT kRetryCaption = 40000;
inline constexpr UINT kApplicationTitle = 57344;

} // namespace Varnis::QuickoraIds
