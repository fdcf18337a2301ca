#pragma once
// The capture package's device manager, the one object through which the
// rest of the suite drives a camcorder: connect to the first DV or Tapex
// device, transport commands, preview, manual and automatic capture, states
// and time code. A call that finds the manager not connected does nothing
// and answers false or 0. Observers receive a pointer to a 32-bit
// notification code (0 a camcorder arrived, 1 it was removed, 2 transport
// state, 3 medium state, 4 device kind changed, 5 and 6 the stream started
// and stopped arriving, 7 to 10 stream facts); capture-event listeners
// receive LCapturingEvent values on the package's threads.
#include "LCapturingEvent.h"
#include "LTimecode.h"
#include "Pfsrc/SKEvent.h"
#include "TapewellExport.h"

class SKObserver;

namespace Varnis {

class LFolder;
class LWindow;
class LRect;

class TAPEWELL_API ILVideoDeviceManager {
public:
    ILVideoDeviceManager();
    ILVideoDeviceManager(const ILVideoDeviceManager& other);
    ILVideoDeviceManager& operator=(const ILVideoDeviceManager& other);
    virtual ~ILVideoDeviceManager();

    // Deletes the manager.
    virtual void Release() = 0;
    // deviceType 0 DV, 1 Tapex; `pal` asks for the 625-line system. The
    // observer joins the device's notifications.
    virtual bool Connect(const LFolder& captureFolder, const LWindow* preview, const LRect* previewRect,
                         int deviceType, bool pal, bool wide, SKObserver* observer) = 0;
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
    // 1 play, 2 pause, 3 stop, 4 record, 5 record-pause, 6 rewind, 7 fast
    // forward, 8 to 11 fastest/slowest forward/reverse, 15 reverse play.
    virtual int GetTransportState() = 0;
    // 0 unknown, 1 a cassette is in, 2 no cassette.
    virtual int GetMediumState() = 0;
    // 0 camcorder or not known, 1 tape deck, 2 the special unit answer.
    virtual int GetDeviceKind() = 0;
    virtual bool StartCapture() = 0;
    virtual void StopCapture() = 0;
    virtual bool StartAutoCapturing(bool rewindFirst) = 0;
    virtual void StopAutoCapturing() = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    virtual void AddCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener) = 0;
    virtual void RemoveCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener) = 0;
    // Left untouched when not connected.
    virtual void GetTimecode(LTimecode& timecode) = 0;
    virtual void ScanTape(bool flag) = 0;
    virtual void ScanAbort() = 0;
    virtual bool IsConnected() = 0;
    virtual bool StartBatchCapturing(unsigned long pieceSeconds) = 0;
    // 0 a piece started, 1 nothing done, 2 the batch is finished.
    virtual int CaptureNextBatchItem() = 0;
    virtual void StopBatchCapturing() = 0;
    // Mode 1 captures to MPEG at `bitRate` bit/s from the next start.
    virtual void SetCaptureMode(int mode, unsigned long bitRate) = 0;
};

} // namespace Varnis
