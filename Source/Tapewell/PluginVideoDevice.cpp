/*
 * Implements the part of a plug-in device that needs only the shared m_common fields. Reports
 * about the stream become observer codes, and capture steps become events on two listener lists,
 * internal and public. Of the capture notifications here, only the start goes to both lists;
 * completion and progress go to the public one alone.
 */
#include "PluginVideoDevice.h"

#include "DvVideoDevicePreview.h"

using Varnis::LCapturingEvent;

// Listeners and observers are dropped before the plug-in's device is released, so they are off the
// lists by the time it goes.
PluginVideoDevice::~PluginVideoDevice()
{
    m_common.publicEvents.removeAllListeners();
    m_common.internalEvents.removeAllListeners();
    m_common.RemoveAllObservers();
    if (m_common.plugin) m_common.plugin->Release();
}

bool PluginVideoDevice::SetPreview(const Varnis::LWindow& owner, const Varnis::LRect& rect)
{
    // The cast is unchecked: whatever sets m_common.preview must store a DvVideoDevicePreview
    // there or null, and null makes the call return false.
    auto* preview = static_cast<DvVideoDevicePreview*>(m_common.preview);
    return preview && preview->Show(owner, rect);
}

void PluginVideoDevice::OnStreamSystemReported(std::int32_t is625)
{
    m_common.observers.NotifyCode(is625 == 0 ? 7 : 8);
    // Both sides are reduced to yes or no, so any nonzero value means 625. A report of 0 on a
    // device opened for 625 sends code 7 and then raises the error.
    if ((is625 != 0) != (m_common.is625 != 0)) OnCaptureError(Varnis::TAPEWELL_ERROR_OTHER_VIDEO_SYSTEM);
}

void PluginVideoDevice::OnStreamFlagReported(std::int32_t flag)
{
    // Every value is stored, but only 0 and 1 have a notification code.
    m_common.streamFlag = flag;
    if (flag == 0 || flag == 1) m_common.observers.NotifyCode(flag == 0 ? 9 : 10);
}

void PluginVideoDevice::OnCaptureStarted()
{
    // Internal listeners hear of the start before public ones.
    Tapewell::FireCaptureStarted(m_common.internalEvents);
    Tapewell::FireCaptureStarted(m_common.publicEvents);
}

void PluginVideoDevice::NotifyCaptureComplete(LCapturingEvent::CAPTURING_COMPLETE_CAUSE cause)
{
    Tapewell::FireCaptureComplete(m_common.publicEvents, cause);
}

void PluginVideoDevice::NotifyProgress(std::uint32_t done, std::uint32_t total)
{
    Tapewell::FireProgress(m_common.publicEvents, done, total);
}

void PluginVideoDevice::AddObserver(SKObserver* observer)
{
    m_common.AddObserver(observer);
}
void PluginVideoDevice::RemoveObserver(SKObserver* observer)
{
    m_common.RemoveObserver(observer);
}
void PluginVideoDevice::RemoveAllObservers()
{
    m_common.RemoveAllObservers();
}
void PluginVideoDevice::AddCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener, bool internal)
{
    m_common.AddCapturingEventListener(listener, internal);
}
void PluginVideoDevice::RemoveCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener, bool internal)
{
    m_common.RemoveCapturingEventListener(listener, internal);
}

void PluginVideoDevice::WaitForDeliveries(SKObserver* observer, SKSafeEventListener<LCapturingEvent>* listener)
{
    m_common.WaitForDeliveries(observer, listener);
}

bool PluginVideoDevice::SetVolume(std::uint32_t volume)
{
    auto* preview = static_cast<DvVideoDevicePreview*>(m_common.preview);
    // A volume above 100 is refused, not clamped, and the preview is not touched.
    return volume <= 100 && preview && preview->SetVolume(volume);
}

int PluginVideoDevice::GetVideoSystem()
{
    return m_common.is625;
}
