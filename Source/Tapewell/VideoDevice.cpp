/*
 * Supplies what the devices share. VideoDevice gives its slots neutral defaults, so a device
 * overrides just what it supports, while VideoDeviceCommon holds the observers, the two listener
 * lists and the bound plug-in. VideoDeviceFinder asks the plug-in finder for classes that handle a
 * device type's formats and keeps the first moniker one of them yields, which is the kind of
 * object Bind turns into a plug-in. The rest builds capture file names and guards small pairs of
 * flags with a lock.
 */
#include "VideoDevice.h"

#include <sys/time.h>

#include <ctime>
#include <new>
#include <stdexcept>

#include "Com/Com.h"
#include "Com/Object.h"
#include "Utility/Exceptions.h"

// ---------------------------------------------------------------- observers

void VideoDeviceObservable::NotifyCode(std::int32_t code)
{
    // Keeps setChanged and notifyObservers together, so two threads cannot mix their
    // notifications. Observers get a pointer to the local code, valid only during the call.
    SKSynchronized hold(this);
    setChanged();
    notifyObservers(&code);
}

// ---------------------------------------------------------------- base slots

VideoDevice::~VideoDevice() = default;
// The defaults from here on do nothing, or answer 0 or false, which callers read as unknown or not
// supported.
void VideoDevice::Play()
{ }
void VideoDevice::Stop()
{ }
void VideoDevice::Pause()
{ }
void VideoDevice::FastForward()
{ }
void VideoDevice::Rewind()
{ }
void VideoDevice::StepForward()
{ }
void VideoDevice::StepReverse()
{ }
void VideoDevice::SetCaptureFolder(const Varnis::LFolder&)
{ }
bool VideoDevice::SetPreview(const Varnis::LWindow&, const Varnis::LRect&)
{
    return false;
}
int VideoDevice::GetTransportState()
{
    return 0;
}
int VideoDevice::GetMediumState()
{
    return 0;
}
int VideoDevice::GetDeviceKind()
{
    return 0;
}
void VideoDevice::StartCapture(bool)
{ }
void VideoDevice::StopCapture()
{ }
void VideoDevice::OnCaptureError(std::int32_t)
{ }
void VideoDevice::OnTransportStateChanged()
{ }
void VideoDevice::OnMediumStateChanged()
{ }
void VideoDevice::OnDeviceKindChanged()
{ }
void VideoDevice::OnStreamRunningChanged(bool)
{ }
void VideoDevice::OnStreamSystemReported(std::int32_t)
{ }
void VideoDevice::OnStreamFlagReported(std::int32_t)
{ }
void VideoDevice::OnCaptureStarted()
{ }
void VideoDevice::OnFileCaptured(const Varnis::LString&, const long&)
{ }
void VideoDevice::NotifyProgress(std::uint32_t, std::uint32_t)
{ }
void VideoDevice::AddObserver(SKObserver*)
{ }
void VideoDevice::RemoveObserver(SKObserver*)
{ }
void VideoDevice::RemoveAllObservers()
{ }
void VideoDevice::AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>*, bool)
{ }
void VideoDevice::RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>*, bool)
{ }
void VideoDevice::GetTimecode(Varnis::LTimecode&)
{ }
bool VideoDevice::ScanTape(bool)
{
    return false;
}
void VideoDevice::ScanAbort()
{ }
void VideoDevice::OnScanCompleted()
{ }
void VideoDevice::OnScanFailed()
{ }
void VideoDevice::NotifyBatchPieceEnd(bool)
{ }
void VideoDevice::OnBatchPieceFinished()
{ }
std::uint32_t VideoDevice::GetRecordedDuration()
{
    return 0;
}
bool VideoDevice::StartBatchMode()
{
    return false;
}
bool VideoDevice::CaptureBatchPiece(std::uint32_t, std::uint32_t, bool)
{
    return false;
}
void VideoDevice::AbortBatchPiece()
{ }
bool VideoDevice::SetVolume(std::uint32_t)
{
    return false;
}
std::vector<ScanSegment>& VideoDevice::GetScanResults()
{
    // A reference has no neutral value to return, so a device without scan results throws instead.
    throw Varnis::NullPointerException("GetScanResults");
}
void VideoDevice::EndBatchMode()
{ }
void VideoDevice::NotifyCaptureError(std::int32_t)
{ }
void VideoDevice::SetCaptureFormat(int, std::uint32_t)
{ }
void VideoDevice::WaitForDeliveries(SKObserver*, SKSafeEventListener<Varnis::LCapturingEvent>*)
{ }

// ---------------------------------------------------------------- common fields

void VideoDeviceCommon::AddObserver(SKObserver* observer)
{
    observers.addObserver(observer);
}

void VideoDeviceCommon::RemoveObserver(SKObserver* observer)
{
    if (observer) observers.deleteObserver(observer);
}

void VideoDeviceCommon::RemoveAllObservers()
{
    observers.deleteObservers();
}

void VideoDeviceCommon::AddCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener, bool internal)
{
    // The internal flag picks the list; removal must pass the same flag, or it looks in the other
    // list.
    Tapewell::AddListener(internal ? internalEvents : publicEvents, listener);
}

void VideoDeviceCommon::RemoveCapturingEventListener(SKSafeEventListener<Varnis::LCapturingEvent>* listener,
                                                     bool internal)
{
    Tapewell::RemoveListener(internal ? internalEvents : publicEvents, listener);
}

void VideoDeviceCommon::WaitForDeliveries(SKObserver* observer,
                                          SKSafeEventListener<Varnis::LCapturingEvent>* listener)
{
    // Either argument may be null and is then skipped. Only the public list is waited on, so an
    // internal listener is not covered.
    if (observer) observers.waitForObserver(observer);
    if (listener) publicEvents.waitForListener(listener);
}

void VideoDeviceCommon::Bind(IMoniker* moniker, const char* owner)
{
    // Also treats a successful bind that yields no object as a failure. The pointer is nulled
    // before the throw, and owner becomes the exception's text.
    if (!moniker ||
        FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBasicDevice, reinterpret_cast<void**>(&plugin))) ||
        !plugin) {
        plugin = nullptr;
        throw Varnis::InstantiationException(owner);
    }
}

// ---------------------------------------------------------------- file names

void MakeCaptureFileName(Varnis::LString& out, int month, int day, int hour, int minute, int second, int ms)
{
    // Month 3, day 5, 14:07:09 and 42 ms give "Capture0305140709042". The "-%03d" is appended
    // after formatting, so that it stays in the name as text and is not taken as a conversion
    // here.
    out.Format(u"Capture%02d%02d%02d%02d%02d%03d", month, day, hour, minute, second, ms);
    out.Append(u"-%03d");
}

void MakeCaptureFileName(Varnis::LString& out)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    const std::time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    // tm_mon counts from 0, hence the 1 added. Microseconds are cut to milliseconds, not rounded:
    // 42999 gives 42.
    MakeCaptureFileName(out, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                        static_cast<int>(now.tv_usec / 1000));
}

// ---------------------------------------------------------------- lookup

namespace {

// The lookup's allocation failures read "bad allocation", as callers log it.
class BadAllocation : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

} // namespace

PluginFunction::PluginFunction(std::uint32_t capacity) : m_used(0), m_capacity(capacity), m_functions(nullptr)
{
    m_functions = static_cast<GUID*>(CoTaskMemAlloc(static_cast<std::size_t>(capacity) * sizeof(GUID)));
    if (!m_functions) throw BadAllocation();
}

PluginFunction::~PluginFunction()
{
    CoTaskMemFree(m_functions);
}

void PluginFunction::SetFunction(const GUID& function)
{
    // The array never grows; one entry more than the capacity throws before anything is written.
    if (m_used >= m_capacity) throw std::out_of_range("PluginFunction::SetFunction");
    m_functions[m_used++] = function;
}

FUNCTION_LIST PluginFunction::List() const
{
    // Reports the capacity, not the number used, so every slot must be filled first, as Find does
    // with two of two. The list borrows the array and must not outlive this object.
    return FUNCTION_LIST{m_capacity, m_functions};
}

VideoDeviceFinder::VideoDeviceFinder(int deviceType) : m_moniker(nullptr), m_deviceType(deviceType)
{ }

VideoDeviceFinder::~VideoDeviceFinder()
{
    if (m_moniker) m_moniker->Release();
}

namespace {

// Releases the finder and frees the class list on every way out.
struct FinderQuery {
    IPluginFinder* finder = nullptr;
    CLASS_LIST classes{0, nullptr};
    ~FinderQuery()
    {
        // The array comes from FindPlugins and is freed with the COM allocator; null is accepted
        // when no list was filled.
        CoTaskMemFree(classes.pClasses);
        if (finder) finder->Release();
    }
};

} // namespace

bool VideoDeviceFinder::Find()
{
    // A moniker once found is kept and ends later calls here; a search that found nothing is run
    // again on the next call.
    if (m_moniker) return true;
    FinderQuery query;
    if (FAILED(CoCreateInstance(CLSID_PluginFinder, nullptr, CLSCTX_INPROC_SERVER, IID_IPluginFinder,
                                reinterpret_cast<void**>(&query.finder))) ||
        !query.finder)
        return false;
    PluginFunction functions(2);
    // Type 0 asks for the two DV formats and type 1 for the two Tpx formats; any other type finds
    // nothing.
    switch (m_deviceType) {
    case 0:
        functions.SetFunction(Capvault::kFormatDv525);
        functions.SetFunction(Capvault::kFormatDv625);
        break;
    case 1:
        functions.SetFunction(Capvault::kFormatTpx1);
        functions.SetFunction(Capvault::kFormatTpx2);
        break;
    default: return false;
    }
    if (FAILED(query.finder->FindPlugins(functions.List(), &query.classes))) {
        // Emptied so that the destructor of query does not free whatever a failed call may have
        // left in the list.
        query.classes = CLASS_LIST{0, nullptr};
        throw BadAllocation(); // the query's only way to say it failed
    }
    // A class that cannot be created, cannot enumerate or has no device is passed over, so one
    // unusable plug-in does not hide the next.
    for (DWORD i = 0; i < query.classes.dwClasses; ++i) {
        Discaro::Com::Ptr<IDeviceEnum> plugin;
        if (FAILED(CoCreateInstance(query.classes.pClasses[i], nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceEnum,
                                    plugin.OutVoid())) ||
            !plugin)
            continue;
        Discaro::Com::Ptr<IEnumMoniker> monikers;
        if (FAILED(plugin->CreateEnumrator(monikers.Out())) || !monikers) continue;
        Discaro::Com::Ptr<IMoniker> moniker;
        ULONG fetched = 0;
        const HRESULT hr = monikers->Next(1, moniker.Out(), &fetched);
        monikers.Reset();
        plugin.Reset();
        if (hr == S_OK && moniker) {
            // Detach moves the reference into m_moniker, which the finder's destructor releases;
            // without it the local pointer would release the moniker on return.
            m_moniker = moniker.Detach();
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- locked records

bool CaptureFlags::IsCapturing()
{
    SKSynchronized hold(this);
    return m_capturing;
}

bool CaptureFlags::IsAutomatic()
{
    SKSynchronized hold(this);
    return m_automatic;
}

void CaptureFlags::Set(bool capturing, bool automatic)
{
    // Both flags change under one lock. The getters lock separately, so a caller that reads one
    // after the other can still see a Set fall between them.
    SKSynchronized hold(this);
    m_capturing = capturing;
    m_automatic = automatic;
}

bool ScanStatePair::IsReading()
{
    SKSynchronized hold(this);
    return m_reading;
}

std::uint32_t ScanStatePair::GetStartPosition()
{
    SKSynchronized hold(this);
    return m_start;
}

void ScanStatePair::Set(bool reading, std::uint32_t start)
{
    // The flag and its start position are written together, so neither getter runs while only one
    // of them has changed.
    SKSynchronized hold(this);
    m_reading = reading;
    m_start = start;
}
