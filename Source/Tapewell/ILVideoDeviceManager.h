#pragma once
// The capture package's device manager, the one object through which the
// rest of the suite drives a camcorder: connect to the first DV or Tapex
// device the plug-ins offer, transport buttons, preview, manual, automatic
// whole-tape and batch capture, tape scan, state and time code.
//
// Observers receive a pointer to a 32-bit notification code: 0 a camcorder
// arrived, 1 the connected one was removed, 2 transport state changed, 3
// cassette state changed, 4 device kind changed, 5 and 6 the stream started
// and stopped arriving, 7 and 8 it is of the 525- or 625-line system, 9 and
// 10 its picture flag is 0 or 1. Capture-event listeners receive
// LCapturingEvent values on the package's threads. Neither may block long.
#include <cstdint>

#include "LCapturingEvent.h"
#include "LTimecode.h"
#include "Pfsrc/SKEvent.h"
#include "TapewellExport.h"
#include "Utility/LFolder.h"
#include "Utility/LRect.h"
#include "Utility/LWindow.h"

class SKObserver;

namespace Varnis {

class TAPEWELL_API ILVideoDeviceManager {
public:
    ILVideoDeviceManager();
    ILVideoDeviceManager(const ILVideoDeviceManager& other);
    ILVideoDeviceManager& operator=(const ILVideoDeviceManager& other);

    // Deletes the manager. Automatic and batch capture still running are
    // stopped first.
    virtual void Release() = 0;
    // Device type 0 DV, 1 Tapex. The observer joins the manager's list on
    // the first Connect and the device's list on every successful one. False
    // when no such device is offered or it cannot be opened (a DV camcorder
    // of the other video system included); the previous device is gone.
    virtual bool Connect(const LFolder& folder, const LWindow* previewWindow, const LRect* previewRect,
                         int deviceType, bool is625, bool wide, SKObserver* observer) = 0;
    virtual void Disconnect() = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void FastForward() = 0;
    virtual void Rewind() = 0;
    virtual void StepForward() = 0;
    virtual void StepReverse() = 0;
    virtual void SetCaptureFolder(const LFolder& folder) = 0;
    virtual bool SetPreview(const LWindow& owner, const LRect& rect) = 0;
    // 0 not known, 1 play, 2 pause, 3 stop, 4 record, 5 record pause, 6
    // rewind, 7 fast forward, 8 to 11 fastest/slowest forward/reverse play,
    // 15 reverse play.
    virtual int GetTransportState() = 0;
    // 0 not known, 1 a cassette is in, 2 none.
    virtual int GetMediumState() = 0;
    // 0 camcorder or not known, 1 tape deck, 2 the special unit answer.
    virtual int GetDeviceKind() = 0;
    // True when the start was passed to the device; its outcome arrives as
    // capture events.
    virtual bool StartCapture() = 0;
    virtual void StopCapture() = 0;
    virtual bool StartAutoCapturing(bool rewindFirst) = 0;
    virtual void StopAutoCapturing() = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    // The two removals return once no call to the removed one from another
    // thread is still on its way, so its owner may delete it; the caller
    // holds nothing the observer's or listener's update may wait for.
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void AddCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener) = 0;
    virtual void RemoveCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener) = 0;
    // Left as it was when not connected.
    virtual void GetTimecode(LTimecode& timecode) = 0;
    virtual void ScanTape(bool wholeTape) = 0;
    virtual void ScanAbort() = 0;
    virtual bool IsConnected() = 0;
    virtual bool StartBatchCapturing(unsigned long pieceSeconds) = 0;
    // 0 a piece started, 1 nothing done (a piece still running stops the
    // batch), 2 the batch is finished.
    virtual int CaptureNextBatchItem() = 0;
    virtual void StopBatchCapturing() = 0;
    // Capture mode 1 captures to MPEG at the bit rate; others the native
    // stream. Applies from the next capture start.
    virtual void SetCaptureMode(int mode, unsigned long mpegBitRate) = 0;
    virtual ~ILVideoDeviceManager();
};

// A new manager, or null; the caller ends it with Release.
TAPEWELL_API ILVideoDeviceManager* CreateVideoDeviceManager();

} // namespace Varnis
