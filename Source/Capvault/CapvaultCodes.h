#pragma once
// Codes of the camcorder plug-in family: transport commands, state items and
// their values, device events, device errors and the registered messages.
#include <cstdint>
#include <ctime>

#include "Base/WinTypes.h"

namespace Capvault {

// DoCommand codes (the DV plug-in puts the IAMExtTransport mode of each; the
// Tapex plug-in has no code 14). Any other code: DoCommand answers 50.
enum Command : std::uint32_t {
    kCommandPlay = 1,
    kCommandPause = 2,
    kCommandStop = 3,
    kCommandRecord = 4,
    kCommandRecordPause = 5,
    kCommandRewind = 6,
    kCommandFastForward = 7,
    kCommandPlayFastestForward = 8,
    kCommandPlaySlowestForward = 9,
    kCommandPlayFastestReverse = 10,
    kCommandPlaySlowestReverse = 11,
    kCommandStepForward = 12,
    kCommandStepReverse = 13,
    kCommandReversePlay = 14,
};
inline constexpr std::uint32_t kUnknownCommandResult = 50;
// Set in a Tapex DoCommand code: seek to the ATN in the other bits.
inline constexpr std::uint32_t kCommandSeekBit = 0x10000000;

// GetState items.
enum StateItem : std::uint32_t {
    kItemTransport = 1,
    kItemMedium = 2,
    kItemDeviceKind = 3,
    kItemAtn = 4,
};

// Item 1 values.
enum TransportValue : std::uint32_t {
    kTransportNotKnown = 0,
    kTransportNoMedium = 1,
    kTransportOther = 2,
    kTransportPlay = 3,
    kTransportPause = 4,
    kTransportStop = 5,
    kTransportRecord = 6,
    kTransportRecordPause = 7,
    kTransportRewind = 8,
    kTransportFastForward = 9,
    kTransportPlayFastestForward = 10,
    kTransportPlaySlowestForward = 11,
    kTransportPlayFastestReverse = 12,
    kTransportPlaySlowestReverse = 13,
    kTransportStepForward = 14,
    kTransportStepReverse = 15,
    kTransportReversePlay = 16,
};

// Item 2 values.
enum MediumValue : std::uint32_t {
    kMediumNotKnown = 0,
    kMediumNoAnswer = 1,
    kMediumNone = 2,
    kMediumProtected = 3,
    kMediumRecordable = 4,
};

// Item 3 values.
enum DeviceKindValue : std::uint32_t {
    kKindNotKnown = 0,
    kKindNoAnswer = 1,
    kKindCamera = 2,
    kKindDeck = 3, // tape scan and batch capture allowed
    kKindUnit3838 = 4,
};

// Device events: the second word of the message's wParam.
enum DeviceEvent : std::uint32_t {
    kEventOpenedAgain = 1,
    kEventClosed = 2,
    kEventFirstFrameWritten = 3, // lParam: tick count
    kEventFileCompleted = 4, // lParam: {path, writer value, 36-byte date or null}
    kEventCaptureError = 5, // lParam: device error code
    kEventFrameCount = 6, // lParam: two words, the second the frames dropped
    kEventWriteBackStarted = 7,
    kEventWriteBackError = 8,
    kEventWriteBackCompleted = 9,
    kEventStreamSystem = 10, // 0 525-line, 1 625-line
    kEventStreamFlag = 11, // 0 or 1
    kEventCaptureGraphFailed = 12,
    kEventWriteBackGraphFailed = 13,
    kEventGraphAborted = 14,
    kEventMemoryIdentified = 15,
    kEventMemoryNewRecording = 16,
    kEventMemoryChecked = 17,
    kEventMemoryRead = 18,
    kEventScanThumbnail = 19,
    kEventScanFailed = 20,
    kEventScanCompleted = 21,
    kEventOperationFailed = 22,
    kEventBatchFinished = 23,
    kEventMemoryReadFailed = 24,
    kEventBatchItemCaptured = 25,
    kEventBatchItemSkipped = 26,
    kEventBatchItemStarted = 27,
    kEventBatchItemPositioned = 28,
    kEventTransportChanged = 29,
    kEventDeviceKindChanged = 30,
    kEventMediumChanged = 31,
    kEventStreamRunning = 32,
    kEventSecondFrameCount = 33,
};

// Device error codes, carried as event parameters.
enum DeviceError : std::uint32_t {
    kErrorGeneral = 0x20000000,
    kErrorFileExists = 0x20000001,
    kErrorDiskFull = 0x20000002,
    kErrorRemoved = 0x20000003,
    kErrorCopyProtected = 0x20000004,
    kErrorSuspending = 0x20000005,
    kErrorLeftMode = 0x20000006,
    kErrorDateWentBack = 0x20000007,
};

// The error of a capture whose writer would not start: a full disk when it
// refused for want of room (ERROR_DISK_FULL, 112), else a failure of no kind.
inline DeviceError WriterStartError(HRESULT hr)
{
    return hr == HRESULT_FROM_WIN32(112) ? kErrorDiskFull : kErrorGeneral;
}

// The recording date of event 4: the nine int fields of C's tm, in this
// order, 36 bytes (the system's tm may be larger).
struct RecordingDate36 {
    std::int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
static_assert(sizeof(RecordingDate36) == 36);

// Field by field, as the layouts differ.
inline RecordingDate36 ToRecordingDate(const std::tm& t)
{
    return RecordingDate36{t.tm_sec,  t.tm_min,  t.tm_hour, t.tm_mday, t.tm_mon,
                           t.tm_year, t.tm_wday, t.tm_yday, t.tm_isdst};
}
inline std::tm FromRecordingDate(const RecordingDate36& d)
{
    std::tm t{};
    t.tm_sec = d.tm_sec;
    t.tm_min = d.tm_min;
    t.tm_hour = d.tm_hour;
    t.tm_mday = d.tm_mday;
    t.tm_mon = d.tm_mon;
    t.tm_year = d.tm_year;
    t.tm_wday = d.tm_wday;
    t.tm_yday = d.tm_yday;
    t.tm_isdst = d.tm_isdst;
    return t;
}

// Event 4's parameter: three words, each wide enough for a pointer.
struct FileCompletedEvent {
    LPWSTR path;
    ULONG_PTR writerValue;
    RecordingDate36* date; // or null
};

// Event 19's parameter: the scene picture (a 24-bit bottom-up DIB, its
// header first), the scene number and the decoder's word of the take.
struct ScenePictureEvent {
    BYTE* picture;
    ULONG_PTR scene;
    ULONG_PTR word;
};

// Events 6 and 33: two 32-bit words, the second the frames dropped.
struct FrameCountEvent {
    std::uint32_t frames;
    std::uint32_t dropped;
};

// The registered messages: device events to the windows of
// RegisterNotifyWindow, and plug-in arrival and removal from the outside
// device-event manager.
inline constexpr char16_t kDeviceEventMessage[] = u"TERVANEZIRDDEVICEEVENTMESSAGEID";
inline constexpr char16_t kPluginEventMessage[] = u"TERVANEZIRDPLUGINEVENTMESSAGEID";

} // namespace Capvault
