#pragma once
// The abstract base of the one tape device the capture device manager holds:
// fifty operations in a fixed slot order with silent defaults, the records
// and helpers both devices share (capture file names, the lookup of a plug-in
// device moniker, the Tapex device's two locked records), and the observer
// list through which a device reports notification codes 2 to 10.
#include <cstdint>
#include <vector>

#include "CapturingEventSource.h"
#include "Capvault/CapvaultFramework.h"
#include "LTimecode.h"
#include "Pfsrc/SKObservable.h"
#include "Pfsrc/SKSync.h"
#include "Utility/LFolder.h"
#include "Utility/LRect.h"
#include "Utility/LWindow.h"
#include "VideoCassette.h"

// An observer list of the package (the manager's and each device's);
// observers get a pointer to a 32-bit code. Observers come and go on the
// capture threads while a window thread notifies, so the list is the kit's
// locked one; observers are called outside its lock.
class VideoDeviceObservable : public SKSafeObservable {
public:
    // Sets the changed flag and notifies with a pointer to code, as one
    // step: two threads notifying at once both reach the observers.
    void NotifyCode(std::int32_t code);
};

class VideoDevice {
public:
    virtual ~VideoDevice();
    virtual bool Open(int is625, int wide, bool preview) = 0;
    virtual void Play();
    virtual void Stop();
    virtual void Pause();
    virtual void FastForward();
    virtual void Rewind();
    virtual void StepForward();
    virtual void StepReverse();
    virtual void SetCaptureFolder(const Varnis::LFolder& folder);
    virtual bool SetPreview(const Varnis::LWindow& owner, const Varnis::LRect& rect);
    virtual int GetTransportState();
    virtual int GetMediumState();
    virtual int GetDeviceKind();
    virtual void StartCapture(bool automatic);
    virtual void StopCapture();
    virtual void OnCaptureError(std::int32_t error);
    virtual void OnTransportStateChanged();
    virtual void OnMediumStateChanged();
    virtual void OnDeviceKindChanged();
    virtual void OnStreamRunningChanged(bool running);
    virtual void OnStreamSystemReported(std::int32_t is625);
    virtual void OnStreamFlagReported(std::int32_t flag);
    virtual void OnCaptureStarted();
    virtual void OnFileCaptured(const Varnis::LString& path, const long& recordingDate);
    virtual void NotifyCaptureComplete(Varnis::LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause) = 0;
    virtual void NotifyProgress(std::uint32_t done, std::uint32_t total);
    virtual void AddObserver(SKObserver* observer);
    virtual void RemoveObserver(SKObserver* observer);
    virtual void RemoveAllObservers();
    virtual void AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener, bool internal);
    virtual void RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener, bool internal);
    virtual void GetTimecode(Varnis::LTimecode& timecode);
    virtual bool ScanTape(bool flag);
    virtual void ScanAbort();
    virtual void OnScanCompleted();
    virtual void OnScanFailed();
    virtual void NotifyBatchPieceEnd(bool aborted);
    virtual void OnBatchPieceFinished();
    virtual std::uint32_t GetRecordedDuration();
    virtual bool StartBatchMode();
    virtual bool CaptureBatchPiece(std::uint32_t startAtn, std::uint32_t endAtn, bool forceDividing);
    virtual void AbortBatchPiece();
    virtual bool SetVolume(std::uint32_t volume);
    virtual int GetVideoSystem() = 0;
    // The base has no cassette: Varnis::NullPointerException "GetScanResults".
    virtual std::vector<ScanSegment>& GetScanResults();
    virtual void EndBatchMode();
    virtual void NotifyCaptureError(std::int32_t error);
    virtual int GetDeviceType() = 0;
    virtual void SetCaptureFormat(int mode, std::uint32_t mpegBitRate);
    // Returns once no call still owed to the observer or the public listener
    // (either may be null) by a notification or event on another thread is
    // left. Called holding nothing their updates may wait for.
    virtual void WaitForDeliveries(SKObserver* observer, SKSafeEventListener<Varnis::LCapturingEvent>* listener);
};

// The fields every device class declares first, in this order, and the five
// slots that only touch them (observers and listeners).
struct VideoDeviceCommon {
    IBasicDevice* plugin = nullptr; // one reference
    void* context = nullptr; // transport context (owned by the device class)
    void* preview = nullptr;
    void* receiver = nullptr;
    VideoDeviceObservable observers;
    CapturingEventSource publicEvents;
    CapturingEventSource internalEvents;
    std::int32_t is625 = 0;
    std::int32_t streamFlag = 2;
    std::int32_t wide = 2;

    void AddObserver(SKObserver* observer);
    void RemoveObserver(SKObserver* observer);
    void RemoveAllObservers();
    void AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener, bool internal);
    void RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener, bool internal);
    void WaitForDeliveries(SKObserver* observer, SKSafeEventListener<Varnis::LCapturingEvent>* listener);
    // Binds the moniker to the plug-in's device; throws
    // Varnis::InstantiationException with owner's name when that fails.
    void Bind(IMoniker* moniker, const char* owner);
};

// "Capture" + month, day, hour, minute, second ("%02d" each) and
// milliseconds ("%03d") of the local time, then the literal "-%03d" that the
// plug-in's writer fills with each file's number.
void MakeCaptureFileName(Varnis::LString& out);
// The same for a given local time (the clock's seam).
void MakeCaptureFileName(Varnis::LString& out, int month, int day, int hour, int minute, int second, int ms);

// A list of function GUIDs for one finder query; every slot must be filled
// (the list's count is its capacity).
class PluginFunction {
public:
    // std::bad_alloc "bad allocation" when the task allocator fails.
    explicit PluginFunction(std::uint32_t capacity);
    ~PluginFunction();
    PluginFunction(const PluginFunction&) = delete;
    PluginFunction& operator=(const PluginFunction&) = delete;
    // std::out_of_range "PluginFunction::SetFunction" when full.
    void SetFunction(const GUID& function);
    FUNCTION_LIST List() const;

private:
    std::uint32_t m_used;
    std::uint32_t m_capacity;
    GUID* m_functions;
};

// Finds the first device moniker of the first plug-in class that offers a
// device type's capture formats (0 DV, 1 Tapex).
class VideoDeviceFinder {
public:
    explicit VideoDeviceFinder(int deviceType);
    ~VideoDeviceFinder();
    VideoDeviceFinder(const VideoDeviceFinder&) = delete;
    VideoDeviceFinder& operator=(const VideoDeviceFinder&) = delete;

    // False when no finder, no class or no moniker; a failed finder query
    // throws std::bad_alloc.
    bool Find();
    IMoniker* GetMoniker() const { return m_moniker; }

private:
    IMoniker* m_moniker;
    int m_deviceType;
};

// The Tapex device's capture flags, each access under the monitor.
class CaptureFlags : public virtual SKSyncObject {
public:
    bool IsCapturing();
    bool IsAutomatic();
    void Set(bool capturing, bool automatic);

private:
    bool m_capturing = false;
    bool m_automatic = false;
};

// The Tapex device's scan state: reading and the start position.
class ScanStatePair : public virtual SKSyncObject {
public:
    bool IsReading();
    std::uint32_t GetStartPosition();
    void Set(bool reading, std::uint32_t start);

private:
    bool m_reading = false;
    std::uint32_t m_start = 0;
};
