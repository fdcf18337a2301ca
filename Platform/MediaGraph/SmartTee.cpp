// The Smart Tee: one input, a "Capture" output that gets every sample with
// its times, and a "Preview" output that gets copies without times and only
// while a buffer is free, so a slow preview never holds the capture back.
#include <algorithm>
#include <cstring>
#include <new>

#include "BaseClasses.h"
#include "Com/Com.h"
#include "SystemFilters.h"
#include "Uuids.h"

namespace {

// Both pin classes keep a pointer to the filter that contains them, so those of their methods that
// use it are defined after SmartTee.
class SmartTee;

// Takes the single stream in and passes samples, flushes, segments and the end of stream on to the
// outputs through SmartTee.
class TeeInput final : public CBaseInputPin {
public:
    TeeInput(SmartTee* tee, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT BreakConnect() override;

    // What one sample may hold: the allocator's buffers, else the type's size.
    LONG SampleBytes() const
    {
        LONG bytes = static_cast<LONG>(m_mt.lSampleSize);
        ALLOCATOR_PROPERTIES props{};
        // The larger value wins: a type size of 100,000 with buffers of 115,200 gives 115,200.
        if (m_pAllocator && SUCCEEDED(m_pAllocator->GetProperties(&props))) bytes = std::max(bytes, props.cbBuffer);
        // With no size known from either source, 1,048,576 bytes are assumed.
        return bytes > 0 ? bytes : 1 << 20;
    }

private:
    SmartTee* m_tee;
};

// Serves as either output. The preview flag decides whether Send copies or passes the sample on,
// and how many buffers are requested.
class TeeOutput final : public CBaseOutputPin {
public:
    TeeOutput(SmartTee* tee, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool preview);

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;

    // An unconnected output counts as success, so the tee runs with just one output in use.
    HRESULT Send(IMediaSample* in)
    {
        if (!IsConnected()) return S_OK;
        // The capture stream goes on in the sample it came in, uncopied.
        if (!m_preview) return Deliver(in);
        IMediaSample* out = nullptr;
        // The preview takes a frame only when it has room for it.
        if (FAILED(GetDeliveryBuffer(&out, nullptr, nullptr, AM_GBF_NOWAIT))) return S_OK;
        BYTE *from = nullptr, *to = nullptr;
        in->GetPointer(&from);
        out->GetPointer(&to);
        // Limits the copy to the smaller side, so a frame longer than the preview's buffer is cut
        // instead of written past its end.
        const LONG length = std::min(in->GetActualDataLength(), out->GetSize());
        if (length > 0) std::memcpy(to, from, static_cast<std::size_t>(length));
        out->SetActualDataLength(std::max<LONG>(length, 0));
        // Null pointers clear the times, so a preview renderer has no schedule to wait for and can
        // show the frame on arrival.
        out->SetTime(nullptr, nullptr);
        // The flags are written both ways, set or cleared, because a reused buffer may still carry
        // those of an earlier frame.
        out->SetSyncPoint(in->IsSyncPoint() == S_OK);
        out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
        out->SetPreroll(in->IsPreroll() == S_OK);
        Deliver(out);
        // Gives up the reference from GetDeliveryBuffer; without it the buffer wouldn't return to
        // the allocator and the preview would run out.
        out->Release();
        // A preview that fails never stops the capture.
        return S_OK;
    }

private:
    SmartTee* m_tee;
    bool m_preview;
};

class SmartTee final : public CBaseFilter {
public:
    SmartTee(IUnknown* outer, HRESULT* phr)
        : CBaseFilter("Smart Tee", outer, &m_lock, CLSID_SmartTee, phr),
          m_input(this, &m_lock, phr),
          m_capture(this, &m_lock, phr, u"Capture", false),
          m_preview(this, &m_lock, phr, u"Preview", true)
    {
    }

    // Has to agree with the cases in GetPin.
    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override
    {
        switch (n) {
        case 0: return &m_input;
        case 1: return &m_capture;
        case 2: return &m_preview;
        default: return nullptr;
        }
    }

    TeeInput& Input() { return m_input; }
    // Calls f on the connected outputs, capture first. A failure on the capture doesn't keep the
    // preview from being called; a failure on the preview is dropped, and success codes such as
    // S_FALSE come back as S_OK.
    template <class F>
    HRESULT ForOutputs(F f)
    {
        HRESULT hr = S_OK;
        for (TeeOutput* o : {&m_capture, &m_preview})
            if (o->IsConnected()) {
                const HRESULT one = f(o);
                if (FAILED(one) && o == &m_capture) hr = one;
            }
        return hr;
    }
    HRESULT Deliver(IMediaSample* sample)
    {
        // The preview copies the frame before the capture side may see it
        // changed in place.
        m_preview.Send(sample);
        // The capture's result alone goes back upstream, so only that branch can stop the source.
        return m_capture.Send(sample);
    }
    // Outputs follow the input's type: they go when it goes.
    void DropOutputs()
    {
        for (TeeOutput* o : {&m_capture, &m_preview}) {
            if (!o->IsConnected()) continue;
            // Fetched before either side disconnects, while the output still knows its peer. Both
            // pins record the connection, so both have to be told.
            IPin* peer = o->GetConnected();
            peer->Disconnect();
            o->Disconnect();
        }
    }

private:
    // Declared ahead of the pins, which get its address: it is constructed before them and
    // destroyed after them.
    CCritSec m_lock;
    TeeInput m_input;
    TeeOutput m_capture;
    TeeOutput m_preview;
};

TeeInput::TeeInput(SmartTee* tee, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("TeeInput", tee, lock, phr, u"Input"), m_tee(tee)
{
}

// Takes any type that names a major type; the outputs then offer exactly that type.
HRESULT TeeInput::CheckMediaType(const CMediaType* mt)
{
    return mt && mt->majortype != GUID_NULL ? S_OK : S_FALSE;
}

HRESULT TeeInput::Receive(IMediaSample* sample)
{
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // Any result but S_OK, S_FALSE during a flush included, means the sample must not reach the
    // outputs.
    if (hr != S_OK) return hr;
    return m_tee->Deliver(sample);
}

HRESULT TeeInput::EndOfStream()
{
    // An end of stream that arrives while the pin is stopped or flushing isn't passed on.
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_tee->ForOutputs([](TeeOutput* o) { return o->DeliverEndOfStream(); });
}

HRESULT TeeInput::BeginFlush()
{
    // The input is put into flushing first, so it refuses new samples before the outputs begin to
    // flush.
    CBaseInputPin::BeginFlush();
    return m_tee->ForOutputs([](TeeOutput* o) { return o->DeliverBeginFlush(); });
}

HRESULT TeeInput::EndFlush()
{
    // The reverse order of BeginFlush: the outputs leave the flush before the input takes samples
    // again, so the first new sample finds them ready.
    m_tee->ForOutputs([](TeeOutput* o) { return o->DeliverEndFlush(); });
    return CBaseInputPin::EndFlush();
}

HRESULT TeeInput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Stores the segment on the input pin before it is passed on.
    CBasePin::NewSegment(start, stop, rate);
    return m_tee->ForOutputs([&](TeeOutput* o) { return o->DeliverNewSegment(start, stop, rate); });
}

HRESULT TeeInput::BreakConnect()
{
    // Done before the base class breaks the connection, because the outputs' type is only valid
    // while the input has one.
    m_tee->DropOutputs();
    return CBaseInputPin::BreakConnect();
}

TeeOutput::TeeOutput(SmartTee* tee, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool preview)
    : CBaseOutputPin("TeeOutput", tee, lock, phr, name), m_tee(tee), m_preview(preview)
{
}

// Only the input's exact type is accepted, since Send copies or forwards the data without
// converting it. The input therefore has to be connected before the outputs.
HRESULT TeeOutput::CheckMediaType(const CMediaType* mt)
{
    if (!m_tee->Input().IsConnected()) return VFW_E_NOT_CONNECTED;
    return *mt == m_tee->Input().CurrentMediaType() ? S_OK : S_FALSE;
}

HRESULT TeeOutput::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    if (!m_tee->Input().IsConnected()) return VFW_E_NOT_CONNECTED;
    // There is one type to offer, at position 0.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_tee->Input().CurrentMediaType();
    return S_OK;
}

HRESULT TeeOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    const LONG bytes = m_tee->Input().SampleBytes();
    // The downstream request is only ever raised. If it asks for one buffer and a sample holds
    // 115,200 bytes, the preview requests 2 buffers of 115,200 and the capture 4.
    props->cBuffers = std::max<LONG>(props->cBuffers, m_preview ? 2 : 4);
    props->cbBuffer = std::max(props->cbBuffer, bytes);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(props, &actual);
    // An allocator may succeed and still grant less than was asked, so the size actually granted
    // is checked too.
    return FAILED(hr) ? hr : (actual.cbBuffer >= bytes ? S_OK : E_FAIL);
}

// The temporary reference keeps the object alive during the query. Releasing it leaves the
// caller's reference alone, or destroys the filter when construction or the query failed.
HRESULT CreateSmartTee(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto* tee = new (std::nothrow) SmartTee(outer, &hr);
    if (!tee) return E_OUTOFMEMORY;
    tee->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = tee->NonDelegatingQueryInterface(iid, out);
    tee->NonDelegatingRelease();
    return hr;
}

// Ties the class identifier to its creation function when the program's static objects are
// initialised.
const Discaro::Com::ProcessClass g_smartTee(CLSID_SmartTee, &CreateSmartTee);

} // namespace
