/*
 * Carries samples from an input pin to an output pin while a derived filter's Transform works on
 * them where they lie. The input pin hands the downstream peer's allocator to the upstream, and
 * the output pin offers the input's allocator to the downstream, so one buffer can serve both
 * sides. Where the two allocators differ, or a modifying filter is lent read-only buffers, Receive
 * works on a copy held in a buffer from the output. Both sides must carry equal media types, so a
 * new input type that no longer suits the output breaks the output's connection.
 */
#include "TransInPlace.h"

#include "Com/Object.h"

#include <cstring>

namespace {

using Discaro::Com::Ptr;

class InPlaceInput final : public CTransformInputPin {
public:
    InPlaceInput(CTransInPlaceFilter* filter, HRESULT* phr)
        : CTransformInputPin("InPlace input", filter, phr, u"Input"), m_filter(filter)
    { }

    // With the output connected, the downstream allocator is the one to use.
    HRESULT GetAllocator(IMemAllocator** allocator) override
    {
        if (!allocator) return E_POINTER;
        // With no peer, or a peer that yields no allocator, the base class's choice stands.
        IPin* peer = m_filter->OutputPin() ? m_filter->OutputPin()->GetConnected() : nullptr;
        if (peer) {
            Ptr<IMemInputPin> input;
            if (SUCCEEDED(peer->QueryInterface(IID_IMemInputPin, input.OutVoid()))) {
                const HRESULT hr = input->GetAllocator(allocator);
                if (SUCCEEDED(hr)) return hr;
            }
        }
        return CTransformInputPin::GetAllocator(allocator);
    }

    // Types come from upstream: the input offers what the output's peer takes.
    HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }

    // Borrowed: no reference is added, so code that hands the pointer on must AddRef it, as
    // DecideAllocator does.
    IMemAllocator* Allocator() const { return m_pAllocator; }

private:
    CTransInPlaceFilter* m_filter;
};

class InPlaceOutput final : public CTransformOutputPin {
public:
    InPlaceOutput(CTransInPlaceFilter* filter, HRESULT* phr)
        : CTransformOutputPin("InPlace output", filter, phr, u"Output"), m_filter(filter)
    { }

    // The input's allocator first, so that samples pass without a copy.
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override
    {
        auto* input = static_cast<InPlaceInput*>(m_filter->InputPin());
        IMemAllocator* shared = input ? input->Allocator() : nullptr;
        if (shared) {
            ALLOCATOR_PROPERTIES props{};
            shared->GetProperties(&props);
            // The second argument declares the buffers read-only: FALSE when this filter modifies
            // data, TRUE when it does not. If the peer refuses the allocator, the base class
            // negotiates another and Receive then has to copy.
            if (SUCCEEDED(pin->NotifyAllocator(shared, !m_filter->ModifiesData() ? TRUE : FALSE))) {
                // The out parameter carries a reference of its own, which the caller releases.
                shared->AddRef();
                *allocator = shared;
                return S_OK;
            }
        }
        return CTransformOutputPin::DecideAllocator(pin, allocator);
    }

private:
    CTransInPlaceFilter* m_filter;
};

} // namespace

CTransInPlaceFilter::CTransInPlaceFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT*,
                                         bool bModifiesData)
    : CTransformFilter(name, outer, clsid), m_bModifiesData(bModifiesData)
{ }

CBasePin* CTransInPlaceFilter::GetPin(int n)
{
    HRESULT hr = S_OK;
    // Both pins are made on the first call, whatever n is. If the second cannot be allocated the
    // first is deleted, so the next call starts afresh.
    if (!m_pInput) {
        m_pInput = new (std::nothrow) InPlaceInput(this, &hr);
        m_pOutput = m_pInput ? new (std::nothrow) InPlaceOutput(this, &hr) : nullptr;
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    return n == 0 ? static_cast<CBasePin*>(m_pInput) : n == 1 ? static_cast<CBasePin*>(m_pOutput) : nullptr;
}

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    // Each refusal becomes S_FALSE, which is a success code: callers must compare with S_OK and
    // not use SUCCEEDED.
    if (CheckInputType(in) != S_OK) return S_FALSE;
    return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTransInPlaceFilter::GetMediaType(int position, CMediaType* mt)
{
    if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *mt = m_pInput->MediaType();
    return S_OK;
}

// Used only when the output keeps an allocator of its own: the input's sizes.
HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    auto* input = static_cast<InPlaceInput*>(m_pInput);
    ALLOCATOR_PROPERTIES wanted{1, 1, 1, 0};
    if (input && input->Allocator()) input->Allocator()->GetProperties(&wanted);
    // Takes the larger of both wishes: 2 buffers of 2000 bytes asked for and 4 of 1000 at the
    // input give 4 of 2000.
    props->cBuffers = std::max(props->cBuffers, wanted.cBuffers);
    props->cbBuffer = std::max(props->cbBuffer, wanted.cbBuffer);
    props->cbAlign = std::max<LONG>(1, std::max(props->cbAlign, wanted.cbAlign));
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked; buffers smaller than the input's could not hold
    // a full sample in Copy.
    return actual.cbBuffer >= wanted.cbBuffer ? S_OK : E_FAIL;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin* receivePin)
{
    // A new input may need the output to agree again.
    if (dir == PINDIR_INPUT && m_pOutput && m_pOutput->IsConnected()) {
        if (m_pOutput->CheckMediaType(&m_pInput->MediaType()) != S_OK) {
            IPin* peer = m_pOutput->GetConnected();
            // Disconnect acts on one side of a connection only, so both ends are called.
            peer->Disconnect();
            m_pOutput->Disconnect();
        }
    }
    return CTransformFilter::CompleteConnect(dir, receivePin);
}

bool CTransInPlaceFilter::UsingDifferentAllocators() const
{
    auto* input = static_cast<InPlaceInput*>(m_pInput);
    return !input || input->Allocator() != m_pOutput->Allocator();
}

// Returns a sample whose reference the caller must release, or null when no buffer is to be had or
// the data do not fit. Times and flags are set by InitializeOutputSample.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* source)
{
    IMediaSample* dest = nullptr;
    if (FAILED(InitializeOutputSample(source, &dest))) return nullptr;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    source->GetPointer(&from);
    dest->GetPointer(&to);
    const LONG length = source->GetActualDataLength();
    if (length > dest->GetSize()) {
        dest->Release();
        return nullptr;
    }
    std::memcpy(to, from, static_cast<std::size_t>(length));
    dest->SetActualDataLength(length);
    AM_MEDIA_TYPE* mt = nullptr;
    // S_OK means that the sample carries a type of its own; that structure was allocated for this
    // caller and is freed here.
    if (source->GetMediaType(&mt) == S_OK) {
        dest->SetMediaType(mt);
        DeleteMediaType(mt);
    }
    return dest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* sample)
{
    // Buffers lent read-only, or from another allocator, are copied first.
    const bool copy =
        UsingDifferentAllocators() || (m_bModifiesData && static_cast<CBaseInputPin*>(m_pInput)->IsReadOnly());
    IMediaSample* work = sample;
    if (copy) {
        work = Copy(sample);
        if (!work) return E_UNEXPECTED;
    }
    HRESULT hr = Transform(work);
    if (hr == S_OK)
        hr = m_pOutput->Deliver(work);
    else if (hr == S_FALSE)
        hr = S_OK; // dropped on purpose
    // Only the copy is released: no reference was taken on the caller's sample.
    if (copy) work->Release();
    return hr;
}
