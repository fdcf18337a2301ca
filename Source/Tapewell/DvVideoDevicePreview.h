#pragma once
// The DV device's preview, apart from the device (DvVideoDevice.h) so that
// the plug-in device base answers the preview's calls without the DV
// device that derives from it.
#include <cstdint>

#include "Capvault/CapvaultInterfaces.h"
#include "Utility/LRect.h"
#include "Utility/LWindow.h"

// The preview over the plug-in's IBasicPreview.
class DvVideoDevicePreview {
public:
    // Varnis::InstantiationException "DvVideoDevicePreview::DvVideoDevicePreview"
    // without IBasicPreview or when turning the preview off fails.
    DvVideoDevicePreview(IBasicDevice* plugin, bool wanted);
    // Whether the plug-in's device offers IBasicPreview at all.
    static bool Offered(IBasicDevice* plugin);
    ~DvVideoDevicePreview();
    DvVideoDevicePreview(const DvVideoDevicePreview&) = delete;
    DvVideoDevicePreview& operator=(const DvVideoDevicePreview&) = delete;

    bool Show(const Varnis::LWindow& owner, const Varnis::LRect& rect);
    bool SetVolume(std::uint32_t volume);

private:
    IBasicPreview* m_preview;
};
