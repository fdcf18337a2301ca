// Pins: the connection protocol, allocator agreement, streaming checks, and
// the enumerators of pins and media types.
#include "BaseClasses.h"

#include "Com/Com.h"
#include "Com/Object.h"

#include <cstring>
#include <new>

namespace {

using Discaro::Com::Ptr;

// Snapshot enumerators: what a pin or filter offered when asked, each item
// with its own reference or copy.
class TypeEnumerator final : public IEnumMediaTypes {
public:
    // The count starts at zero, so whoever creates the object must call AddRef before handing it
    // out. `at` lets Clone start a copy at the position this one has reached.
    explicit TypeEnumerator(std::vector<CMediaType> types, std::size_t at = 0) : m_types(std::move(types)), m_at(at) { }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) return GetInterface(this, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        // The count is kept in a local because the object may be gone after the delete, and m_ref
        // with it.
        ULONG left = --m_ref;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override
    {
        // fetched may be null only when at most one item is asked for: the return code alone then
        // says whether it came.
        if (!types || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        // Stops at whichever ends first, the request or the list. With three types and m_at at 2,
        // a request for two yields one, sets fetched to 1, leaves m_at at 3 and returns S_FALSE.
        while (n < count && m_at < m_types.size()) {
            types[n] = CreateMediaType(&m_types[m_at]);
            // A type that could not be copied ends the run before m_at moves, so the next call
            // offers it again.
            if (!types[n]) break;
            ++n;
            ++m_at;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        m_at += count;
        // Landing exactly on the end still succeeds. With five types and m_at at 3, skipping two
        // gives 5 and S_OK; skipping three gives 6, which is pulled back to 5 and reported as
        // S_FALSE.
        if (m_at > m_types.size()) {
            m_at = m_types.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMediaTypes** out) override
    {
        if (!out) return E_POINTER;
        *out = new (std::nothrow) TypeEnumerator(m_types, m_at);
        if (!*out) return E_OUTOFMEMORY;
        (*out)->AddRef();
        return S_OK;
    }

private:
    // Private, so that an enumerator can only be made on the heap and ends through Release.
    ~TypeEnumerator() = default;
    std::vector<CMediaType> m_types;
    std::size_t m_at;
    std::atomic<ULONG> m_ref{0};
};

} // namespace

// An enumerator over any counted interfaces, shared by pins and filters.
template <class Enum, class Item, const IID& Iid>
class ListEnumerator final : public Enum {
public:
    // Takes a reference of its own on each item and leaves the caller's alone. The pointers must
    // not be null, since each is used at once and again in the destructor.
    explicit ListEnumerator(std::vector<Item*> items, std::size_t at = 0) : m_items(std::move(items)), m_at(at)
    {
        for (Item* i : m_items) i->AddRef();
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == Iid) return GetInterface(this, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        ULONG left = --m_ref;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Next(ULONG count, Item** items, ULONG* fetched) override
    {
        if (!items || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_at < m_items.size()) {
            items[n] = m_items[m_at++];
            // The caller gets a reference of its own to release; the list keeps the one it took
            // when constructed, so Reset can offer the same item again.
            items[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        m_at += count;
        if (m_at > m_items.size()) {
            m_at = m_items.size();
            return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    HRESULT Clone(Enum** out) override
    {
        if (!out) return E_POINTER;
        // The constructor takes fresh references for the copy, so either enumerator may be
        // released first.
        auto* copy = new (std::nothrow) ListEnumerator(m_items, m_at);
        if (!copy) return E_OUTOFMEMORY;
        copy->AddRef();
        *out = copy;
        return S_OK;
    }

private:
    ~ListEnumerator()
    {
        for (Item* i : m_items) i->Release();
    }
    std::vector<Item*> m_items;
    std::size_t m_at;
    std::atomic<ULONG> m_ref{0};
};

using PinEnumerator = ListEnumerator<IEnumPins, IPin, IID_IPin>;
using FilterEnumerator = ListEnumerator<IEnumFilters, IBaseFilter, IID_IBaseFilter>;

// The pointers in the vector are borrowed: they must stay alive until this returns, and references
// the caller holds on them remain the caller's to release. When memory runs out, out is not
// written.
HRESULT MakePinEnumerator(std::vector<IPin*> pins, IEnumPins** out)
{
    auto* e = new (std::nothrow) PinEnumerator(std::move(pins));
    if (!e) return E_OUTOFMEMORY;
    e->AddRef();
    *out = e;
    return S_OK;
}

HRESULT MakeFilterEnumerator(std::vector<IBaseFilter*> filters, IEnumFilters** out)
{
    auto* e = new (std::nothrow) FilterEnumerator(std::move(filters));
    if (!e) return E_OUTOFMEMORY;
    e->AddRef();
    *out = e;
    return S_OK;
}

// ---------------------------------------------------------------- base pin

CBasePin::CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                   PIN_DIRECTION dir)
    : CUnknown(objectName, nullptr, phr), m_pName(name ? name : u""), m_dir(dir), m_pLock(lock), m_pFilter(filter)
{ }

CBasePin::~CBasePin()
{
    // Gives back the reference taken when the connection was recorded, in AttemptConnection or
    // ReceiveConnection.
    if (m_Connected) m_Connected->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), out);
    if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// A pin has no lifetime of its own here: references on it are counted on its filter, so holding a
// pin keeps the whole filter alive.
ULONG CBasePin::NonDelegatingAddRef()
{
    return m_pFilter->AddRef();
}
ULONG CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

bool CBasePin::IsStopped() const
{
    return m_pFilter->State() == State_Stopped;
}

// The receiving pin is asked (for its types, to take the connection, to
// drop it again) with this pin's lock given up: the graph tries an output on
// inputs upstream of it too (Render takes the filters in the order they were
// added), and such an attempt made holding this filter's lock would take the
// upstream filter's lock after it, against the order in which their own
// connection took them. This pin's checks and state change under its lock,
// CompleteConnect included (an output's allocator is agreed with an input
// that took the connection, so in the graph's own order); connections as a
// whole are ordered by the graph's lock.
HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt)
{
    if (!receivePin) return E_POINTER;
    {
        CAutoLock lock(m_pLock);
        // An early refusal only. The lock is given up after this block, so AttemptConnection tests
        // m_Connected again before it records a peer.
        if (m_Connected) return VFW_E_ALREADY_CONNECTED;
        if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    }
    CMediaType partial;
    if (mt) partial = *mt;
    // A null type is passed on as null, which leaves the choice wholly to the two pins.
    HRESULT hr = AgreeMediaType(receivePin, mt ? &partial : nullptr);
    if (FAILED(hr)) return hr;
    return S_OK;
}

// Tries one type: check the peer and the type, record both, let the peer accept, then complete
// this side. A failure at any step undoes what came before, so that AgreeMediaType can go on to
// the next candidate.
HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* mt)
{
    HRESULT hr;
    {
        CAutoLock lock(m_pLock);
        if (m_Connected) return VFW_E_ALREADY_CONNECTED;
        hr = CheckConnect(receivePin);
        if (FAILED(hr)) {
            BreakConnect();
            return hr;
        }
        hr = CheckMediaType(mt);
        // S_FALSE is a refusal too, so the test is against S_OK and not SUCCEEDED.
        if (hr != S_OK) {
            // CheckConnect may already have taken something from the peer, as an output pin does
            // with its IMemInputPin. It has to be given back before the next type is tried,
            // because CheckConnect will fetch it again.
            BreakConnect();
            // A refusal that says nothing more means the type was not accepted.
            return SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : hr;
        }
        // Recorded before the lock is released, so that another attempt on this pin in the
        // meantime finds it already connected.
        m_Connected = receivePin;
        m_Connected->AddRef();
        hr = SetMediaType(mt);
    }
    if (SUCCEEDED(hr)) {
        hr = receivePin->ReceiveConnection(static_cast<IPin*>(this), mt);
        if (SUCCEEDED(hr)) {
            {
                CAutoLock lock(m_pLock);
                hr = CompleteConnect(receivePin);
            }
            if (SUCCEEDED(hr)) return hr;
            // The peer has recorded the connection by now, so it must be told to drop it;
            // otherwise it would refuse the next candidate as already connected.
            receivePin->Disconnect();
        }
    }
    CAutoLock lock(m_pLock);
    // Failures of SetMediaType, of the peer and of CompleteConnect all meet here. BreakConnect
    // runs while m_Connected still names the peer.
    BreakConnect();
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    return hr;
}

// Offers each type of the enumerator that fits mt, in order, until one connects. A null mt fits
// every type.
HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* mt, IEnumMediaTypes* types)
{
    HRESULT hr = types->Reset();
    if (FAILED(hr)) return hr;
    // Returned as it stands only when no type was even tried; after an attempt, the last attempt's
    // failure replaces it.
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* candidate = nullptr;
        ULONG got = 0;
        if (types->Next(1, &candidate, &got) != S_OK || got != 1) break;
        // Next hands over ownership of the candidate, so it is copied and freed before the
        // attempt, which may return from the loop.
        CMediaType type(*candidate);
        DeleteMediaType(candidate);
        if (!mt || type.MatchesPartial(mt)) {
            hr = AttemptConnection(receivePin, &type);
            if (SUCCEEDED(hr)) return hr;
            last = hr;
        }
    }
    return last;
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* mt)
{
    // A complete type leaves nothing to negotiate: it gets one attempt and neither pin's list is
    // read.
    if (mt && !mt->IsPartiallySpecified()) return AttemptConnection(receivePin, mt);
    // The receiving pin's types first, then our own, unless we prefer ours.
    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int round = 0; round < 2; ++round) {
        // With m_bTryMyTypesFirst false, round 0 gives true (theirs) and round 1 false (ours);
        // with it true, the two rounds swap.
        const bool theirs = (round == 0) != m_bTryMyTypesFirst;
        Ptr<IEnumMediaTypes> types;
        HRESULT hr = theirs ? receivePin->EnumMediaTypes(types.Out()) : EnumMediaTypes(types.Out());
        if (SUCCEEDED(hr) && types) {
            hr = TryMediaTypes(receivePin, mt, types.Get());
            if (SUCCEEDED(hr)) return hr;
            // Having no type to try says less than a real refusal, so it does not overwrite one.
            // If round 0 ends in VFW_E_TYPE_NOT_ACCEPTED and round 1 finds nothing, the caller
            // sees the former.
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES) last = hr;
        }
    }
    return last;
}

// The accepting half of AttemptConnection, called by the connector on its peer. The lock is held
// from the first check to CompleteConnect, so no other connection can come in between.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt)
{
    if (!connector || !mt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType type(*mt);
    hr = CheckMediaType(&type);
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = connector;
    m_Connected->AddRef();
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(connector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    // Here the peer is dropped before BreakConnect is called, unlike in AttemptConnection, so an
    // override of BreakConnect cannot count on m_Connected being set.
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

// Takes no lock; Disconnect calls it with the pin's lock held. A pin that is not connected gives
// S_FALSE, a success code. If BreakConnect fails, the peer is kept and the pin still counts as
// connected.
HRESULT CBasePin::DisconnectInternal()
{
    if (!m_Connected) return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::ConnectedTo(IPin** pin)
{
    if (!pin) return E_POINTER;
    IPin* peer = m_Connected;
    if (!peer) {
        *pin = nullptr;
        return VFW_E_NOT_CONNECTED;
    }
    *pin = peer;
    peer->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt)
{
    if (!mt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        // Zeroed so that a caller who frees the type without looking at the result finds no stray
        // format pointer.
        std::memset(mt, 0, sizeof *mt);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(mt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info)
{
    if (!info) return E_POINTER;
    info->pFilter = m_pFilter;
    // The filter goes out with a reference that the caller must release.
    if (m_pFilter) m_pFilter->AddRef();
    // Longer names are cut to leave room for the terminator written below. QueryId returns the
    // name in full.
    const std::size_t n = std::min<std::size_t>(m_pName.size(), MAX_PIN_NAME - 1);
    std::memcpy(info->achName, m_pName.data(), n * sizeof(WCHAR));
    info->achName[n] = 0;
    info->dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir)
{
    if (!dir) return E_POINTER;
    *dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id)
{
    if (!id) return E_POINTER;
    // Counts the terminator: a three-letter name takes (3 + 1) * 2 = 8 bytes. The caller frees the
    // block with CoTaskMemFree.
    const std::size_t bytes = (m_pName.size() + 1) * sizeof(WCHAR);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, m_pName.c_str(), bytes);
    return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* mt)
{
    if (!mt) return E_POINTER;
    CMediaType type(*mt);
    HRESULT hr = CheckMediaType(&type);
    // Every refusal, an error included, comes out as S_FALSE, so the caller sees a plain yes or
    // no.
    return SUCCEEDED(hr) && hr != S_FALSE ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** out)
{
    if (!out) return E_POINTER;
    std::vector<CMediaType> types;
    {
        CAutoLock lock(m_pLock);
        // GetMediaType ends the list by returning anything but S_OK. The bound stops the loop for
        // a pin whose GetMediaType accepts every index.
        for (int i = 0; i < 4096; ++i) {
            CMediaType mt;
            if (GetMediaType(i, &mt) != S_OK) break;
            types.push_back(mt);
        }
    }
    auto* e = new (std::nothrow) TypeEnumerator(std::move(types));
    if (!e) return E_OUTOFMEMORY;
    e->AddRef();
    *out = e;
    return S_OK;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    // By the platform's convention this answer means that each input pin of the filter leads to
    // all of its outputs.
    return E_NOTIMPL;
}
HRESULT CBasePin::EndOfStream()
{
    return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Only recorded. Sending the segment on downstream is a separate step, DeliverNewSegment on
    // the output pin.
    m_tStart = start;
    m_tStop = stop;
    m_dRate = rate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

HRESULT CBasePin::SetSink(IQualityControl* sink)
{
    // Kept without a reference, so the sink must outlive its use here or be replaced first.
    m_pQSink = sink;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* mt)
{
    m_mt = *mt;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION dir;
    HRESULT hr = pin->QueryDirection(&dir);
    if (FAILED(hr)) return hr;
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// Overrides must cope with having nothing to undo: this is also called after a failed
// CheckConnect, before any peer is recorded.
HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}
HRESULT CBasePin::CompleteConnect(IPin*)
{
    return S_OK;
}
HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    // The base pin offers no types, so EnumMediaTypes then gives an empty enumerator rather than
    // an error.
    return E_UNEXPECTED;
}

// ---------------------------------------------------------------- output pin

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_OUTPUT)
{ }

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pInputPin) m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    // Relies on CheckConnect having filled m_pInputPin earlier in the same attempt, which is why
    // the argument is not needed.
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    // The reference obtained here is held for the life of the connection, for Deliver, and given
    // back in BreakConnect.
    hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        // Decommit comes before the release so that a thread waiting in GetBuffer is let go. If it
        // fails, both the allocator and the input pin stay held.
        HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr)) return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator)
{
    return CMemAllocator::Create(allocator);
}

// Tries the input's allocator first and then one of our own. Either must pass DecideBufferSize and
// be accepted by the input through NotifyAllocator. On success the caller owns the reference left
// in allocator; on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator)
{
    *allocator = nullptr;
    ALLOCATOR_PROPERTIES props{};
    // The result is ignored because an input need not have requirements: CBaseInputPin answers
    // E_NOTIMPL, and the zeroed properties then stand for no preference.
    pin->GetAllocatorRequirements(&props);
    // An alignment of zero makes no sense to an allocator; one means any address will do.
    if (props.cbAlign == 0) props.cbAlign = 1;
    HRESULT hr = pin->GetAllocator(allocator);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*allocator, &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    // The input's allocator would not do: our own.
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    hr = InitAllocator(allocator);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*allocator, &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*allocator, FALSE);
            if (SUCCEEDED(hr)) return S_OK;
        }
    }
    if (*allocator) {
        (*allocator)->Release();
        *allocator = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::Active()
{
    // A pin that agreed no allocator, such as one never connected, fails here, so whoever
    // activates pins must expect this code.
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    m_bRunTimeError = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags)
{
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(sample, start, end, flags);
}

// Samples travel through the peer's IMemInputPin; end of stream, flushes and segments go through
// its IPin. The sample's reference stays with the caller, unlike in COutputQueue::Receive.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample)
{
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------- input pin

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBasePin(objectName, filter, lock, phr, name, PINDIR_INPUT)
{ }

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator) m_pAllocator->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), out);
    return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (!allocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Made on first request and kept, so asking again returns the same allocator until
    // NotifyAllocator replaces it or BreakConnect drops it.
    if (!m_pAllocator) {
        HRESULT hr = CMemAllocator::Create(&m_pAllocator);
        if (FAILED(hr)) return hr;
    }
    *allocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (!allocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    // The new allocator is referenced before the old one is released, because the two are often
    // the same: the output commonly hands back what GetAllocator gave it. The other order could
    // destroy it in between.
    allocator->AddRef();
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = allocator;
    m_bReadOnly = readOnly != FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

// The order matters: stopped outranks flushing, and flushing outranks an earlier error, so a pin
// that failed and is now being flushed answers S_FALSE. That is a success code, so callers must
// compare with S_OK.
HRESULT CBaseInputPin::CheckStreaming()
{
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample)
{
    if (!sample) return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    AM_MEDIA_TYPE* changed = nullptr;
    // A sample carries a type only when the format changes from that sample on; otherwise
    // GetMediaType gives S_FALSE and nothing is allocated.
    if (sample->GetMediaType(&changed) == S_OK && changed) {
        // A type change in the stream must be one this pin takes.
        CMediaType type(*changed);
        DeleteMediaType(changed);
        hr = CheckMediaType(&type);
        if (hr != S_OK) {
            // From here on CheckStreaming refuses samples until EndFlush or Inactive clears the
            // flag. CRenderedInputPin::EndOfStream sees it too and sends no EC_COMPLETE, so the
            // graph hears of the abort instead.
            m_bRunTimeError = true;
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            return VFW_E_INVALIDMEDIATYPE;
        }
        // Set before returning, so that an override which calls this first reads the sample by its
        // new type.
        SetMediaType(&type);
    }
    return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed)
{
    if (!samples || !processed) return E_POINTER;
    HRESULT hr = S_OK;
    *processed = 0;
    // Any result but S_OK ends the run, S_FALSE included, and processed counts only the samples
    // taken before it. If the third of five gives S_FALSE, processed is 2 and S_FALSE is returned.
    while (count-- > 0) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock()
{
    // Blocks when any output pin of the filter delivers to a pin that blocks.
    const int pins = m_pFilter->GetPinCount();
    int outputs = 0;
    for (int i = 0; i < pins; ++i) {
        CBasePin* pin = m_pFilter->GetPin(i);
        PIN_DIRECTION dir;
        if (!pin || FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        ++outputs;
        IPin* peer = pin->GetConnected();
        // An output with no peer cannot block, but it has been counted, so a filter whose only
        // output is unconnected answers S_FALSE.
        if (!peer) continue;
        IMemInputPin* input = nullptr;
        if (SUCCEEDED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)))) {
            HRESULT blocks = input->ReceiveCanBlock();
            input->Release();
            // Only a clear S_FALSE counts as not blocking; an error is treated like a yes.
            if (blocks != S_FALSE) return S_OK;
        } else {
            // A peer without IMemInputPin cannot be asked, so it is assumed to block.
            return S_OK;
        }
    }
    // A filter with no outputs consumes the samples itself and may wait while doing so, hence
    // S_OK.
    return outputs == 0 ? S_OK : S_FALSE;
}

HRESULT CBaseInputPin::BeginFlush()
{
    m_bFlushing = true;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    m_bFlushing = false;
    // A flush also ends the error state, so streaming can resume without stopping the filter.
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::CheckConnect(IPin* pin)
{
    return CBasePin::CheckConnect(pin);
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        // Only the reference goes; the decommit on disconnecting is done in the output pin's
        // BreakConnect.
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // Both flags are cleared before the allocator test, so a pin without an allocator is reset
    // too.
    m_bRunTimeError = false;
    m_bFlushing = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

// ---------------------------------------------------------------- rendered input

CRenderedInputPin::CRenderedInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                                     LPCWSTR name)
    : CBaseInputPin(objectName, filter, lock, phr, name)
{ }

HRESULT CRenderedInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) {
        CAutoLock lock(m_pLock);
        m_bAtEndOfStream = true;
        // When paused, the end is only remembered and Run reports it later, so completion is not
        // announced before the filter runs.
        if (m_pFilter->State() == State_Running) DoCompleteHandling();
    }
    return hr;
}

HRESULT CRenderedInputPin::EndFlush()
{
    {
        CAutoLock lock(m_pLock);
        // New data may follow a flush, for example after a seek, so the old end is forgotten and
        // the next one can be reported afresh.
        m_bAtEndOfStream = false;
        m_bCompleteNotified = false;
    }
    return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active()
{
    m_bAtEndOfStream = false;
    m_bCompleteNotified = false;
    return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME start)
{
    (void)start;
    // Cleared on each Run, so a pin still at its end reports completion again: play to the end,
    // pause and run, and a second EC_COMPLETE is sent.
    m_bCompleteNotified = false;
    if (m_bAtEndOfStream) DoCompleteHandling();
    return S_OK;
}

HRESULT CRenderedInputPin::QueryInternalConnections(IPin**, ULONG* count)
{
    if (!count) return E_POINTER;
    *count = 0; // renders: connected to no output
    return S_OK;
}

void CRenderedInputPin::DoCompleteHandling()
{
    if (!m_bCompleteNotified) {
        // Set before the event goes out, so that a further call during or after the notification
        // sends nothing more until Run, Active or EndFlush clears it.
        m_bCompleteNotified = true;
        m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pFilter)));
    }
}
