// sph.ax: hands a transport stream on unchanged between the file reader and
// the camcorder's input, keeping the rates the device wants it sent at.
#include <mutex>
#include <new>

#include "FilterModule/FilterModule.h"
#include "MediaGraph/TransInPlace.h"
#include "MediaGraph/Uuids.h"
#include "TransmitFilters.h"

namespace {

// Samples pass through untouched. The settings are a separate store, written and read through
// ISphSettings, that the streaming methods do not consult.
class SphFilter final : public CTransInPlaceFilter, public ISphSettings {
public:
    // The last argument tells the base class that samples are not modified, so it need not ask for
    // writable buffers.
    SphFilter(IUnknown* outer, HRESULT* phr) : CTransInPlaceFilter("SphFilter", outer, CLSID_SphFilter, phr, false) { }

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr)
    {
        auto* filter = new (std::nothrow) SphFilter(outer, phr);
        // The allocation does not throw; a failure is reported through phr and a null return.
        if (!filter && phr) *phr = E_OUTOFMEMORY;
        return filter;
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_ISphSettings) return GetInterface(static_cast<ISphSettings*>(this), out);
        return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
    }

    // Both the major type and the subtype must match; S_FALSE refuses the type.
    HRESULT CheckInputType(const CMediaType* mt) override
    {
        return mt->majortype == MEDIATYPE_Stream && mt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? S_OK : S_FALSE;
    }
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    // S_OK makes the base class deliver the sample; S_FALSE would drop it.
    HRESULT Transform(IMediaSample*) override { return S_OK; }

    HRESULT GetSettings(SphSettings* settings) override
    {
        if (!settings) return E_POINTER;
        // Under the lock the three numbers are copied as one set, so a caller cannot get one rate
        // from before a SetSettings and the other from after it.
        std::lock_guard hold(m_settingsLock);
        *settings = m_settings;
        return S_OK;
    }
    HRESULT SetSettings(const SphSettings* settings) override
    {
        if (!settings) return E_POINTER;
        std::lock_guard hold(m_settingsLock);
        m_settings = *settings;
        return S_OK;
    }

private:
    std::mutex m_settingsLock;
    // All zero until the first SetSettings.
    SphSettings m_settings{0, 0, 0};
};

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_SphFilter, u"SPH Filter", MERIT_DO_NOT_USE, 2, kPins};
const CFactoryTemplate kTemplates[] = {{u"SPH Filter", &CLSID_SphFilter, SphFilter::CreateInstance, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
