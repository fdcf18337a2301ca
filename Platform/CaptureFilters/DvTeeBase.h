#pragma once
// What the write-back tees ("dvtee.ax", "rawdvtee.ax") share: one input and
// two outputs, "DV Out" to the camcorder, which waits for a buffer (the
// camcorder sets the pace), and "DV Preview", which takes a frame only when
// a buffer is free at once, so that a slow preview never holds the tape
// back; both give the tee's DV type. And the blank stretches around what
// they send (IDvTeeBlank).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "CaptureFilterIds.h"
#include "Com/Object.h"
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/Uuids.h"

// What the outputs need of their tee.
class DvTeeFormat {
public:
    // 0 while the tee knows no stream.
    virtual LONG FrameBytes() const = 0;
    virtual const CMediaType& Type() const = 0;

protected:
    ~DvTeeFormat() = default;
};

class DvTeeOutput final : public CBaseOutputPin {
public:
    DvTeeOutput(CBaseFilter* filter, const DvTeeFormat* format, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                bool preview)
        : CBaseOutputPin("DvTeeOutput", filter, lock, phr, name), m_format(format), m_preview(preview)
    { }

    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        return m_format->FrameBytes() && mt->majortype == MEDIATYPE_Interleaved && mt->subtype == MEDIASUBTYPE_dvsd
            ? S_OK
            : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        if (!m_format->FrameBytes()) return E_UNEXPECTED;
        *mt = m_format->Type();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        const LONG bytes = m_format->FrameBytes();
        props->cBuffers = std::max<LONG>(props->cBuffers, 4);
        props->cbBuffer = std::max(props->cbBuffer, bytes);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer < bytes ? E_FAIL : S_OK;
    }

    // S_OK when the frame went (or the pin has no one to give it to); the
    // preview never fails.
    HRESULT Send(const BYTE* frame, LONG length, REFERENCE_TIME start, REFERENCE_TIME stop)
    {
        if (!IsConnected()) return S_OK;
        Discaro::Com::Ptr<IMediaSample> sample;
        HRESULT hr = GetDeliveryBuffer(sample.Out(), nullptr, nullptr, m_preview ? AM_GBF_NOWAIT : 0);
        if (FAILED(hr)) return m_preview ? S_OK : hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG n = std::min(length, sample->GetSize());
        std::memcpy(data, frame, static_cast<std::size_t>(n));
        sample->SetActualDataLength(n);
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        hr = Deliver(sample.Get());
        sample.Reset();
        return m_preview ? S_OK : hr;
    }
    HRESULT End() { return IsConnected() ? DeliverEndOfStream() : S_OK; }

private:
    const DvTeeFormat* m_format;
    bool m_preview;
};

class DvTeeBase : public CBaseFilter, public IDvTeeBlank, public DvTeeFormat {
public:
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IDvTeeBlank) return GetInterface(static_cast<IDvTeeBlank*>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }

    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override
    {
        switch (n) {
        case 0: return m_input;
        case 1: return &m_out;
        case 2: return &m_preview;
        default: return nullptr;
        }
    }

    HRESULT SetBlank(DWORD before, DWORD after) override
    {
        m_before = before;
        m_after = after;
        return S_OK;
    }

    // A flush passed on to both outputs.
    void FlushOutputs(bool begin)
    {
        for (DvTeeOutput* o : {&m_out, &m_preview})
            if (o->IsConnected()) begin ? o->DeliverBeginFlush() : o->DeliverEndFlush();
    }

    template <class Tee>
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr)
    {
        auto* tee = new (std::nothrow) Tee(outer, phr);
        if (!tee && phr) *phr = E_OUTOFMEMORY;
        return tee;
    }

protected:
    DvTeeBase(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr)
        : CBaseFilter(name, outer, &m_lock, clsid, phr),
          m_out(this, this, &m_lock, phr, u"DV Out", false),
          m_preview(this, this, &m_lock, phr, u"DV Preview", true)
    { }
    // The input pin, made by the tee after this base.
    void SetInput(CBasePin* input) { m_input = input; }

    CCritSec m_lock;
    DvTeeOutput m_out;
    DvTeeOutput m_preview;
    std::atomic<DWORD> m_before{0}, m_after{0}; // frame periods

private:
    CBasePin* m_input = nullptr;
};
