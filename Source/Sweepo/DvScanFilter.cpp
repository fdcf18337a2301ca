// Sweepo.ax: the DV scan filter. An in-place transform that passes every DV
// frame on unchanged while it reads the frame's system data through brimlet
// and builds the scene list of the tape.
#include "DvScanAnalyser.h"
#include "IDvScan.h"

#include "CaptureKit/CaptureFiles.h"
#include "Com/Com.h"
#include "DvCodec/DvCodecLoader.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/TransInPlace.h"
#include "MediaGraph/Uuids.h"

#include <atomic>
#include <new>

using namespace Discaro::DvCodec;

namespace {

// Hands the frame-sized samples of a DV stream to a DvScanAnalyser and returns its scene list to
// the host. Construction loads brimlet, and if that fails the input pin refuses every type.
// StartStreaming and StopStreaming bracket a scan, and Transform feeds it in between. These three
// and GetScenes take the receive lock, while the last-frame time and the earlier-date switch are
// atomics that a host thread can use without waiting for a frame.
const void* ModuleAddress();

class DvScanFilter final : public CTransInPlaceFilter, public IDvScan {
public:
    DvScanFilter(IUnknown* outer, HRESULT* phr)
        : CTransInPlaceFilter(nullptr, outer, CLSID_DvScanFilter, phr, false),
          m_analyser(m_brimlet, [this] { NotifyEvent(EC_DVSCAN_EARLIER_DATE, 0, 0); })
    {
        // A failed load does not fail the construction: the status is kept, and CheckInputType
        // then turns down each type offered.
        m_libraryStatus = m_brimlet.Load(ModuleAddress());
    }
    ~DvScanFilter() override
    {
        if (m_libraryStatus == LOAD_OK) m_brimlet.Release();
    }

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr)
    {
        auto* filter = new (std::nothrow) DvScanFilter(outer, phr);
        if (!filter && phr) *phr = E_OUTOFMEMORY;
        return filter;
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        // Only the scan interface is answered here; the filter interfaces come from the base
        // class.
        if (iid == IID_IDvScan) return GetInterface(static_cast<IDvScan*>(this), out);
        return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT CheckInputType(const CMediaType* mt) override
    {
        CAutoLock lock(&m_csFilter);
        if (m_libraryStatus != LOAD_OK) return S_FALSE;
        if (mt->majortype == MEDIATYPE_Interleaved && mt->subtype == MEDIASUBTYPE_dvsd &&
            mt->formattype == FORMAT_DvInfo)
            return S_OK;
        return S_FALSE;
    }
    // The output takes whatever type its peer is connected with: the scan
    // never changes the bytes.
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    // The media layer's in-place output enumerates through this hook: it
    // answers the input's type, and E_UNEXPECTED while the input is open.
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        return CTransInPlaceFilter::GetMediaType(position, mt);
    }

    HRESULT StartStreaming() override
    {
        CAutoLock lock(&m_csReceive);
        m_analyser.Start();
        m_lastFrameTime = 0;
        return S_OK;
    }
    HRESULT StopStreaming() override
    {
        CAutoLock lock(&m_csReceive);
        m_analyser.Stop();
        return S_OK;
    }

    HRESULT Transform(IMediaSample* sample) override
    {
        CAutoLock lock(&m_csReceive);
        // After the earlier-date stop the frames still flow on, but the last-frame time stays
        // where it was.
        if (m_analyser.Stopped()) return S_OK;
        const LONG length = sample->GetActualDataLength();
        // A DV frame is 120000 bytes in 525/60 and 144000 in 625/50; the ranges leave room for
        // padding, so 125000 is taken and 130000 is not.
        const bool frameSized = (length >= 120000 && length <= 129999) || (length >= 144000 && length <= 149999);
        if (!frameSized) return S_OK;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data) return S_FALSE;
        // The time moves only for a sample that the analyser took as a frame, not for each one
        // that arrives.
        if (m_analyser.AnalyseSample(data, length)) m_lastFrameTime = Discaro::Capture::TickCount();
        return S_OK;
    }

    // IDvScan
    HRESULT GetLastFrameTime(DWORD* time) override
    {
        if (!time) return E_POINTER;
        *time = m_lastFrameTime.load();
        return S_OK;
    }
    HRESULT GetScenes(DvSceneList* list) override
    {
        if (!list) return E_POINTER;
        // Keeps Transform from adding a scene while the list is being copied.
        CAutoLock lock(&m_csReceive);
        return m_analyser.GetScenes(list);
    }
    HRESULT SetStopOnEarlierDate(BYTE on) override
    {
        m_analyser.m_stopOnEarlierDate = on != 0;
        return S_OK;
    }

private:
    // Declared before m_analyser, which holds a reference to it: members are constructed in this
    // order and destroyed in reverse.
    Brimlet m_brimlet;
    int m_libraryStatus = LOAD_FAILED;
    DvScanAnalyser m_analyser;
    std::atomic<DWORD> m_lastFrameTime{0};
};

const void* ModuleAddress()
{
    // The address of a function in this module serves to identify the module.
    return reinterpret_cast<const void*>(&DvScanFilter::CreateInstance);
}

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes},
};
// The merit keeps automatic graph building from picking this filter; a host has to add it by its
// class id.
const AMOVIESETUP_FILTER kSetup = {&CLSID_DvScanFilter, u"Tervane Basic DV Scan Filter", MERIT_DO_NOT_USE, 2, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"Basic DV Scan Filter", &CLSID_DvScanFilter, DvScanFilter::CreateInstance, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
