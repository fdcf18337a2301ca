// dvstamp.ax: the DV stamper, an in-place filter between the camcorder's
// capture filter and the DV splitter that hands every frame on unchanged.
#include <new>

#include "CaptureFilterIds.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/TransInPlace.h"
#include "MediaGraph/Uuids.h"

namespace {

// Passes interleaved DV through untouched: the in-place base class carries each sample from input
// to output, and Transform just reports success. The tables below describe the two pins and their
// one media type to the module's entry points, which make the filter through CreateInstance.
class DvStamper final : public CTransInPlaceFilter {
public:
    DvStamper(IUnknown* outer, HRESULT* phr) : CTransInPlaceFilter(nullptr, outer, CLSID_DvStamper, phr, false) { }

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr)
    {
        auto* filter = new (std::nothrow) DvStamper(outer, phr);
        if (!filter && phr) *phr = E_OUTOFMEMORY;
        return filter;
    }

    HRESULT CheckInputType(const CMediaType* mt) override
    {
        return mt->majortype == MEDIATYPE_Interleaved && mt->subtype == MEDIASUBTYPE_dvsd ? S_OK : S_FALSE;
    }
    // No pair is refused here; the only type test of this class is CheckInputType.
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    HRESULT Transform(IMediaSample*) override { return S_OK; }
};

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
};
// This merit keeps automatic graph building from picking the filter, so a graph has to add it
// explicitly.
const AMOVIESETUP_FILTER kSetup = {&CLSID_DvStamper, u"DV Stamper", MERIT_DO_NOT_USE, 2, kPins};
const CFactoryTemplate kTemplates[] = {{u"DV Stamper", &CLSID_DvStamper, DvStamper::CreateInstance, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
