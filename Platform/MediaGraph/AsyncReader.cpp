// The asynchronous-reader family.
#include "AsyncReader.h"

#include <cstring>

// Serves byte ranges of a stream to a pulling pin, either queued for a worker thread or read on
// the caller's own thread. The pin turns sample times into byte positions and passes them to
// CAsyncIo; both routes end in Complete, which clips the range to the stream and reads it. m_mutex
// guards the two lists, the flush and exit flags and the busy count, while m_readLock guards the
// stream, so the lists stay usable while a read runs. A queued sample holds a reference that
// WaitForNext drops, so a client has to keep collecting, also during a flush, until nothing is
// left.
CAsyncStream::~CAsyncStream() = default;

// ---------------------------------------------------------------- I/O worker

CAsyncIo::CAsyncIo(CAsyncStream* stream) : m_stream(stream), m_thread([this] { Worker(); })
{ }

// The join waits for a read in progress, so the stream must still exist here.
CAsyncIo::~CAsyncIo()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        m_exit = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

// Runs on the worker for queued items and on the caller's thread for synchronous ones; the read
// lock keeps the two from using the stream together.
void CAsyncIo::Complete(Item& item)
{
    std::lock_guard<std::mutex> read(m_readLock);
    LONGLONG available = 0;
    const LONGLONG size = m_stream->Size(&available);
    if (item.position < 0 || item.length < 0 || item.position > size) {
        item.hr = E_INVALIDARG;
        item.actual = 0;
        return;
    }
    LONG length = item.length;
    // With size 100, position 90 and length 20, 10 bytes are read. The short-read test compares
    // with the item's own 20, so the result is S_FALSE.
    if (item.position + length > size) length = static_cast<LONG>(size - item.position);
    item.hr = m_stream->Read(item.position, item.buffer, length, &item.actual);
    // A short read at the end of the stream is reported as such.
    if (SUCCEEDED(item.hr) && item.actual < item.length) item.hr = S_FALSE;
}

void CAsyncIo::Worker()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Exit wins over waiting work, and a flush holds the worker back even if the list is not
        // empty.
        m_cv.wait(lock, [this] { return m_exit || (!m_work.empty() && !m_flushing); });
        if (m_exit) return;
        Item item = m_work.front();
        m_work.pop_front();
        // Counted before the lock is released: during the read the item is in neither list, and a
        // flushing WaitForNext must still know that it is coming.
        ++m_busy;
        lock.unlock();
        Complete(item);
        lock.lock();
        --m_busy;
        m_done.push_back(item);
        // Worker and clients sleep on the same condition variable with different conditions, so
        // waking just one could wake the wrong one.
        m_cv.notify_all();
    }
}

HRESULT CAsyncIo::Request(LONGLONG position, LONG length, bool, BYTE* buffer, void* context, DWORD_PTR user)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_flushing) return VFW_E_WRONG_STATE;
    m_work.push_back({position, length, buffer, context, user, S_OK, 0});
    m_cv.notify_all();
    return S_OK;
}

HRESULT CAsyncIo::WaitForNext(DWORD timeoutMs, void** context, DWORD_PTR* user, LONG* actual)
{
    if (!context || !user || !actual) return E_POINTER;
    *context = nullptr;
    *user = 0;
    *actual = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    // During a flush the wait ends empty-handed only when no item is queued or being read;
    // finished items are still handed out first.
    auto ready = [this] { return !m_done.empty() || (m_flushing && m_work.empty() && m_busy == 0); };
    if (timeoutMs == INFINITE)
        m_cv.wait(lock, ready);
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return VFW_E_TIMEOUT;
    if (m_done.empty()) return VFW_E_WRONG_STATE; // flushing and nothing left
    Item item = m_done.front();
    m_done.pop_front();
    *context = item.context;
    *user = item.user;
    *actual = item.actual;
    // The result belongs to the request, so a failure can come with a valid context that the
    // caller must still deal with.
    return item.hr;
}

// Bypasses both lists, so a flush does not stop it and WaitForNext does not report it.
HRESULT CAsyncIo::SyncReadAligned(LONGLONG position, LONG length, BYTE* buffer, LONG* actual, void*)
{
    Item item{position, length, buffer, nullptr, 0, S_OK, 0};
    Complete(item);
    *actual = item.actual;
    return item.hr;
}

HRESULT CAsyncIo::SyncRead(LONGLONG position, LONG length, BYTE* buffer)
{
    if (!buffer && length > 0) return E_POINTER;
    LONG actual = 0;
    return SyncReadAligned(position, length, buffer, &actual, nullptr);
}

// Takes the read lock, so it waits for a read in progress.
HRESULT CAsyncIo::Length(LONGLONG* total, LONGLONG* available)
{
    if (!total || !available) return E_POINTER;
    std::lock_guard<std::mutex> read(m_readLock);
    *total = m_stream->Size(available);
    return S_OK;
}

// The stream must report at least 1, because RequestAllocator divides by this value.
HRESULT CAsyncIo::Alignment(LONG* alignment)
{
    *alignment = static_cast<LONG>(m_stream->Alignment());
    return S_OK;
}

// Does not wait for a read in progress; that item reaches the done list later with its own result.
HRESULT CAsyncIo::BeginFlush()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_flushing = true;
    // Whatever waits fails, and goes to the done list for its owner.
    for (Item& item : m_work) {
        item.hr = VFW_E_WRONG_STATE;
        item.actual = 0;
        m_done.push_back(item);
    }
    m_work.clear();
    m_cv.notify_all();
    return S_OK;
}

HRESULT CAsyncIo::EndFlush()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_flushing = false;
    m_cv.notify_all();
    return S_OK;
}

// ---------------------------------------------------------------- output pin

CAsyncOutputPin::CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, CAsyncIo* io, CCritSec* lock)
    : CBasePin("CAsyncOutputPin", reader, lock, phr, u"Output", PINDIR_OUTPUT), m_pReader(reader), m_pIo(io)
{ }

CAsyncOutputPin::~CAsyncOutputPin() = default;

HRESULT CAsyncOutputPin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IAsyncReader) {
        m_bQueriedForAsyncReader = true;
        return GetInterface(static_cast<IAsyncReader*>(this), out);
    }
    return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CAsyncOutputPin::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    // VFW_S_NO_MORE_ITEMS is a success code, so a caller testing only for failure would take mt as
    // filled.
    if (position > 0 || !m_pReader->LoadType()->IsValid()) return VFW_S_NO_MORE_ITEMS;
    *mt = *m_pReader->LoadType();
    return S_OK;
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* mt)
{
    const CMediaType* own = m_pReader->LoadType();
    if (!own->IsValid()) return E_FAIL;
    const GUID null{};
    // Major type must match; a null subtype on either side matches anything.
    if (mt->majortype != own->majortype) return S_FALSE;
    if (mt->subtype != null && own->subtype != null && mt->subtype != own->subtype) return S_FALSE;
    return S_OK;
}

HRESULT CAsyncOutputPin::CheckConnect(IPin* pin)
{
    // Forgets queries from earlier attempts, so that CompleteConnect sees only one made during
    // this connection.
    m_bQueriedForAsyncReader = false;
    return CBasePin::CheckConnect(pin);
}

// A pin that connects to us without asking for IAsyncReader cannot use us.
HRESULT CAsyncOutputPin::CompleteConnect(IPin* pin)
{
    if (!m_bQueriedForAsyncReader) return VFW_E_NO_TRANSPORT;
    return CBasePin::CompleteConnect(pin);
}

HRESULT CAsyncOutputPin::BreakConnect()
{
    m_bQueriedForAsyncReader = false;
    return CBasePin::BreakConnect();
}

HRESULT CAsyncOutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt)
{
    return CBasePin::Connect(receivePin, mt);
}

HRESULT CAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual)
{
    if (!props || !actual) return E_POINTER;
    *actual = nullptr;
    LONG align = 1;
    m_pIo->Alignment(&align);
    // A zero would pass the remainder test further down and stay zero; as 1, with a stream
    // alignment of 512, it is raised to 512.
    if (props->cbAlign == 0) props->cbAlign = 1;
    ALLOCATOR_PROPERTIES granted{};
    if (preferred) {
        HRESULT hr = preferred->SetProperties(props, &granted);
        // The preferred allocator is taken only if its granted alignment is a multiple of the
        // stream's: for 512, 1024 passes and 16 does not.
        if (SUCCEEDED(hr) && granted.cbAlign % align == 0) {
            preferred->AddRef();
            *actual = preferred;
            return S_OK;
        }
    }
    IMemAllocator* own = nullptr;
    HRESULT hr = CMemAllocator::Create(&own);
    if (FAILED(hr)) return hr;
    if (props->cbAlign % align) props->cbAlign = align;
    hr = own->SetProperties(props, &granted);
    if (FAILED(hr)) {
        own->Release();
        return hr;
    }
    *actual = own;
    return S_OK;
}

// Sample times carry byte positions, in 100-ns units per byte.
HRESULT CAsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user)
{
    if (!sample) return E_POINTER;
    REFERENCE_TIME start, stop;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    const LONGLONG position = start / UNITS;
    LONG length = static_cast<LONG>((stop - start) / UNITS);
    LONGLONG total = 0, available = 0;
    m_pIo->Length(&total, &available);
    // With total 100, a request for bytes 90 to 110 becomes 10 bytes with stop at 100. A start of
    // 200 gives length 0, and Complete then rejects the position.
    if (position + length > total) {
        // The last request reaches past the end: cut it, and its stop time.
        length = static_cast<LONG>(std::max<LONGLONG>(0, total - position));
        stop = (position + length) * UNITS;
        sample->SetTime(&start, &stop);
    }
    // Tested after the cut, so a buffer that holds just the remaining bytes is enough.
    if (length > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    sample->AddRef(); // held by the request until WaitForNext hands it back
    hr = m_pIo->Request(position, length, true, buffer, sample, user);
    // A refused request never reaches WaitForNext, so its reference is dropped here.
    if (FAILED(hr)) sample->Release();
    return hr;
}

HRESULT CAsyncOutputPin::WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user)
{
    if (!sample || !user) return E_POINTER;
    void* context = nullptr;
    LONG actual = 0;
    HRESULT hr = m_pIo->WaitForNext(timeoutMs, &context, user, &actual);
    *sample = static_cast<IMediaSample*>(context);
    // Null after a timeout or an empty flush; a flushed sample does come back, with length 0 and a
    // failure code.
    if (*sample) {
        (*sample)->SetActualDataLength(actual);
        (*sample)->Release(); // the caller's own reference remains
    }
    return hr;
}

HRESULT CAsyncOutputPin::SyncReadAligned(IMediaSample* sample)
{
    if (!sample) return E_POINTER;
    REFERENCE_TIME start, stop;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    const LONGLONG position = start / UNITS;
    LONG length = static_cast<LONG>((stop - start) / UNITS);
    LONGLONG total = 0, available = 0;
    m_pIo->Length(&total, &available);
    if (position + length > total) {
        length = static_cast<LONG>(std::max<LONGLONG>(0, total - position));
        stop = (position + length) * UNITS;
        sample->SetTime(&start, &stop);
    }
    if (length > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    LONG actual = 0;
    hr = m_pIo->SyncReadAligned(position, length, buffer, &actual, nullptr);
    sample->SetActualDataLength(actual);
    return hr;
}

// Position and length are plain bytes here, not times scaled by UNITS.
HRESULT CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer)
{
    return m_pIo->SyncRead(position, length, buffer);
}
HRESULT CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available)
{
    return m_pIo->Length(total, available);
}
HRESULT CAsyncOutputPin::BeginFlush()
{
    return m_pIo->BeginFlush();
}
HRESULT CAsyncOutputPin::EndFlush()
{
    return m_pIo->EndFlush();
}

// ---------------------------------------------------------------- reader filter

CAsyncReader::CAsyncReader(const char* name, IUnknown* outer, CAsyncStream* stream, HRESULT* phr, REFCLSID clsid)
    : CBaseFilter(name, outer, &m_csFilter, clsid, phr), m_Io(stream), m_OutputPin(phr, this, &m_Io, &m_csFilter)
{ }

// The pin is destroyed before m_Io, which it points to.
CAsyncReader::~CAsyncReader() = default;

int CAsyncReader::GetPinCount()
{
    return 1;
}

CBasePin* CAsyncReader::GetPin(int n)
{
    // The pin is a member of the filter, and no reference is added for the caller.
    return n == 0 ? &m_OutputPin : nullptr;
}
