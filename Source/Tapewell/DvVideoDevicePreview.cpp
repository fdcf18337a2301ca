/*
 * Holds the plug-in's IBasicPreview for the life of the object and passes window, rectangle and
 * volume on to it. Offered lets a caller ask for the interface beforehand and so avoid the
 * constructor's exception.
 */
#include "DvVideoDevicePreview.h"

#include "Com/Com.h"
#include "Com/Object.h"
#include "Utility/Exceptions.h"

DvVideoDevicePreview::DvVideoDevicePreview(IBasicDevice* plugin, bool wanted) : m_preview(nullptr)
{
    const char* const name = "DvVideoDevicePreview::DvVideoDevicePreview";
    if (!plugin || FAILED(plugin->QueryInterface(IID_IBasicPreview, reinterpret_cast<void**>(&m_preview))) ||
        !m_preview)
        throw Varnis::InstantiationException(name);
    // Without a preview window the capture graphs are built without the
    // preview branch.
    if (!wanted && FAILED(m_preview->SetVisible(3))) {
        // The destructor does not run after a throw here, so the reference is released by hand.
        m_preview->Release();
        throw Varnis::InstantiationException(name);
    }
}

bool DvVideoDevicePreview::Offered(IBasicDevice* plugin)
{
    Discaro::Com::Ptr<IBasicPreview> preview;
    return plugin && SUCCEEDED(plugin->QueryInterface(IID_IBasicPreview, preview.OutVoid())) && preview;
}

DvVideoDevicePreview::~DvVideoDevicePreview()
{
    m_preview->Release();
}

// Stops at the first step that fails: the picture is made visible only once it has an owner and a
// place.
bool DvVideoDevicePreview::Show(const Varnis::LWindow& owner, const Varnis::LRect& rect)
{
    RECT r = rect.GetRect();
    return SUCCEEDED(m_preview->SetOwner(owner.GetHwnd())) && SUCCEEDED(m_preview->SetRect(&r)) &&
           SUCCEEDED(m_preview->SetVisible(2));
}

bool DvVideoDevicePreview::SetVolume(std::uint32_t volume)
{
    return SUCCEEDED(m_preview->SetVolume(volume));
}
