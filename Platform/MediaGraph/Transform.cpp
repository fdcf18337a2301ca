/*
 * Moves samples through a filter with one input and one output, filling a separate output buffer
 * for each input sample. The pins leave decisions on connections, types and buffer sizes to the
 * filter, whose methods a derived class can replace. Data go from the input pin's Receive to the
 * filter's Receive, through Transform and out by the output pin; end of stream, flushes and
 * segments go the same way, quality messages the opposite way. The filter lock guards state
 * changes and the receive lock streaming; Stop and Pause take the filter lock first, and that
 * order must be kept to avoid deadlock.
 */
#include "Transform.h"

#include "Com/Object.h"

using Discaro::Com::Ptr;

// ---------------------------------------------------------------- input

CTransformInputPin::CTransformInputPin(const char* objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(objectName, filter, filter->FilterLock(), phr, name), m_pTransformFilter(filter)
{ }

HRESULT CTransformInputPin::CheckConnect(IPin* pin)
{
    // The filter is asked first, and only a failure code stops the connection; S_FALSE lets it go
    // on.
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, receivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(receivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mt)
{
    // Unlike in CheckConnect, S_FALSE is a refusal here, so the test is against S_OK.
    HRESULT hr = m_pTransformFilter->CheckInputType(mt);
    if (hr != S_OK) return hr;
    // With the output already connected, the new input must still suit it.
    CTransformOutputPin* out = m_pTransformFilter->OutputPin();
    if (out && out->IsConnected()) return m_pTransformFilter->CheckTransform(mt, &out->MediaType());
    return S_OK;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt)
{
    HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CheckStreaming()
{
    CTransformOutputPin* out = m_pTransformFilter->OutputPin();
    // Without a connected output there is nowhere to deliver to, so the input refuses data before
    // the base class makes its own checks.
    if (!out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseInputPin::CheckStreaming();
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample)
{
    // Held through the transform and the delivery, so samples are handled one at a time and Stop
    // can wait for the current one by taking the same lock.
    CAutoLock lock(&m_pTransformFilter->ReceiveLock());
    HRESULT hr = CBaseInputPin::Receive(sample);
    // The base class answers S_FALSE while flushing; that goes back upstream and the filter never
    // sees the sample.
    if (hr != S_OK) return hr;
    return m_pTransformFilter->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream()
{
    // The same lock as in Receive keeps the end of the stream behind a sample still being
    // transformed.
    CAutoLock lock(&m_pTransformFilter->ReceiveLock());
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
    return hr;
}

HRESULT CTransformInputPin::BeginFlush()
{
    // This is the filter lock, not the receive lock: a Receive blocked downstream holds the
    // latter, and the flush passed on below is what frees it. The input is closed first, so that
    // no new sample follows the flush downstream.
    CAutoLock lock(m_pLock);
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    // The reverse order of BeginFlush: downstream leaves its flush before the input takes samples
    // again, so none reaches a peer that is still flushing.
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    CBasePin::NewSegment(start, stop, rate);
    return m_pTransformFilter->NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------- output

CTransformOutputPin::CTransformOutputPin(const char* objectName, CTransformFilter* filter, HRESULT* phr, LPCWSTR name)
    : CBaseOutputPin(objectName, filter, filter->FilterLock(), phr, name), m_pTransformFilter(filter)
{ }

CTransformOutputPin::~CTransformOutputPin()
{
    // Gives back the reference taken when the object was made. The non-delegating form is needed
    // because a plain Release would go to the owner.
    if (m_pPosition) m_pPosition->NonDelegatingRelease();
}

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking) {
        // Seeking is made on first request and passed on upstream through the input pin. The
        // object is then kept for the life of the output pin, so later queries get the same one.
        if (!m_pPosition) {
            HRESULT hr = S_OK;
            m_pPosition =
                new (std::nothrow) CPosPassThru("PosPassThru", GetOwner(), &hr, m_pTransformFilter->InputPin());
            if (!m_pPosition) return E_OUTOFMEMORY;
            m_pPosition->NonDelegatingAddRef();
        }
        return m_pPosition->NonDelegatingQueryInterface(iid, out);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin)
{
    // The input decides the type: it must be connected first.
    if (!m_pTransformFilter->InputPin()->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, receivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(receivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mt)
{
    if (!m_pTransformFilter->InputPin()->IsConnected()) return E_INVALIDARG;
    // An output type is judged only against the input's current type, which is why an unconnected
    // input rules out every type.
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->InputPin()->MediaType(), mt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* mt)
{
    HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mt)
{
    if (!m_pTransformFilter->InputPin()->IsConnected()) return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(position, mt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    return m_pTransformFilter->DecideBufferSize(allocator, props);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter*, Quality q)
{
    // S_FALSE means that the filter did not deal with the message; all other results, failures
    // included, end the matter here.
    HRESULT hr = m_pTransformFilter->AlterQuality(q);
    if (hr != S_FALSE) return hr;
    // Declined here: the message goes on upstream, or to the quality sink.
    if (m_pQSink) return m_pQSink->Notify(m_pTransformFilter, q);
    // GetConnected adds no reference, so there is none to release.
    IPin* upstream = m_pTransformFilter->InputPin()->GetConnected();
    if (!upstream) return VFW_E_NOT_FOUND;
    Ptr<IQualityControl> qc;
    if (FAILED(upstream->QueryInterface(IID_IQualityControl, qc.OutVoid()))) return VFW_E_NOT_FOUND;
    return qc->Notify(m_pTransformFilter, q);
}

// ---------------------------------------------------------------- filter

CTransformFilter::CTransformFilter(const char* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid)
{ }

CTransformFilter::~CTransformFilter()
{
    // The filter owns both pins; if GetPin never ran they are null, and deleting null does
    // nothing.
    delete m_pInput;
    delete m_pOutput;
}

int CTransformFilter::GetPinCount()
{
    // Holds even before the pins exist, since GetPin makes them on demand.
    return 2;
}

CBasePin* CTransformFilter::GetPin(int n)
{
    HRESULT hr = S_OK;
    // The input pin stands for the pair: it is reset when the output cannot be made, so a later
    // call tries both again.
    if (!m_pInput) {
        m_pInput = new (std::nothrow) CTransformInputPin("Transform input pin", this, &hr, u"XForm In");
        if (!m_pInput) return nullptr;
        m_pOutput = new (std::nothrow) CTransformOutputPin("Transform output pin", this, &hr, u"XForm Out");
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

HRESULT CTransformFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (!id || !pin) return E_POINTER;
    GetPin(0); // the pins exist from here on
    if (CBaseFilter::FindPin(id, pin) == S_OK) return S_OK;
    // The short names as well.
    const std::u16string name(id);
    CBasePin* found = nullptr;
    // GetPin is virtual, so these names also reach pins that a derived class made under other
    // names.
    if (name == u"In" || name == u"XForm In")
        found = GetPin(0);
    else if (name == u"Out" || name == u"XForm Out")
        found = GetPin(1);
    *pin = found;
    if (!found) return VFW_E_NOT_FOUND;
    found->AddRef();
    return S_OK;
}

HRESULT CTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Pause calls StartStreaming only with both pins connected, so this path leaves out
    // StopStreaming.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
        return S_OK;
    }
    // Input first, so no new sample starts; then wait for the one under way.
    m_pInput->Inactive();
    // Once this is held no Receive is inside Transform, so StopStreaming may release what
    // Transform uses.
    CAutoLock receive(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    // If StopStreaming fails, the state is left as it was.
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
    }
    return hr;
}

HRESULT CTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) {
        // nothing
    } else if (!m_pInput || !m_pInput->IsConnected()) {
        // Nothing can arrive: the output ends at once.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            // Sent once: the flag blocks a second end until Stop or EndFlush clears it.
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = true;
        }
        m_State = State_Paused;
    } else if (!m_pOutput->IsConnected()) {
        m_State = State_Paused;
    } else {
        // Coming from running, streaming is already under way and must not be started twice. If
        // StartStreaming fails, the base class's Pause is not reached.
        if (m_State == State_Stopped) {
            CAutoLock receive(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    }
    m_bSampleSkipped = false;
    m_bQualityChanged = false;
    return hr;
}

// Fetches an output buffer, which may block until one is free, and copies times and flags from the
// input. The caller owns the sample returned.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* in, IMediaSample** out)
{
    *out = nullptr;
    IMediaSample* sample = nullptr;
    const DWORD flags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, flags);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME start, stop;
    // An input without a start time matches neither case, and no time is set on the output.
    HRESULT times = in->GetTime(&start, &stop);
    if (times == S_OK)
        sample->SetTime(&start, &stop);
    else if (times == VFW_S_NO_STOP_TIME)
        sample->SetTime(&start, nullptr);
    sample->SetSyncPoint(in->IsSyncPoint() == S_OK);
    sample->SetPreroll(in->IsPreroll() == S_OK);
    // A skipped sample leaves a gap downstream: if Transform gives S_FALSE for the second of three
    // samples, the output made from the third is flagged even if its input is not.
    sample->SetDiscontinuity(in->IsDiscontinuity() == S_OK || m_bSampleSkipped);
    LONGLONG ms, me;
    if (in->GetMediaTime(&ms, &me) == S_OK) sample->SetMediaTime(&ms, &me);
    m_bSampleSkipped = false;
    *out = sample;
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample)
{
    Ptr<IMediaSample> out;
    // The buffer is fetched before it is known whether Transform will fill it; if not, Ptr
    // releases it on return.
    HRESULT hr = InitializeOutputSample(sample, out.Out());
    if (FAILED(hr)) return hr;
    hr = Transform(sample, out.Get());
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(out.Get());
        m_bSampleSkipped = false;
    } else if (hr == S_FALSE) {
        // Nothing to deliver for this input (a decoder still filling up).
        m_bSampleSkipped = true;
        // Upstream must see success, or it would stop sending; the flag set above marks the next
        // output as discontinuous.
        hr = S_OK;
    }
    return hr;
}

HRESULT CTransformFilter::EndOfStream()
{
    if (!m_pOutput) return S_OK;
    // Nothing is drained here: a derived filter that holds back data must deliver it before
    // calling this.
    m_bEOSDelivered = true;
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush()
{
    return m_pOutput ? m_pOutput->DeliverBeginFlush() : S_OK;
}

HRESULT CTransformFilter::EndFlush()
{
    // Streaming can start anew after a flush, so a further end of stream may be delivered.
    m_bEOSDelivered = false;
    return m_pOutput ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // The output may still be missing or unconnected; the segment is then dropped with S_OK.
    return m_pOutput && m_pOutput->IsConnected() ? m_pOutput->DeliverNewSegment(start, stop, rate) : S_OK;
}
