// Wavorin.ax: the PCM file puller. Its input pulls a raw PCM file (48 kHz,
// stereo, 16-bit samples most significant byte first) from an asynchronous
// reader one second at a time; its output delivers each block byte-swapped
// to the little-endian PCM audio types carry, stamped one second apart,
// through the reader's own allocator (no copy).
#include "Base/WinTypes.h"
#include "Com/Com.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/OutputQueue.h"
#include "MediaGraph/PullPin.h"
#include "MediaGraph/Uuids.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr CLSID CLSID_PcmFilePuller = Discaro::Com::MakeGuid("9CC0D9A4-DB93-49F8-8B11-7BEC20152BEB");
// Reference times count units of 100 ns.
constexpr REFERENCE_TIME SECOND = 10000000;

class PcmFilePuller;
class PcmPullerInputPin;

// The seeking object of an output: positions are what was delivered last;
// what a caller sets changes nothing in the stream.
class PcmPullerSeeking final : public CSourceSeeking {
public:
    PcmPullerSeeking(IUnknown* owner, HRESULT* phr, CCritSec* lock)
        : CSourceSeeking("PcmPullerSeeking", owner, phr, lock)
    {
        m_dwSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    }
    // The stop position starts as the whole length; SetSpan later replaces it with the end of the
    // block delivered last.
    void SetDuration(REFERENCE_TIME duration)
    {
        CAutoLock lock(m_pLock);
        m_rtDuration = duration;
        m_rtStop = duration;
    }
    void SetSpan(REFERENCE_TIME start, REFERENCE_TIME stop)
    {
        CAutoLock lock(m_pLock);
        m_rtStart = start;
        m_rtStop = stop;
    }

protected:
    HRESULT ChangeStart() override { return S_OK; }
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }
};

class PcmPullerOutputPin final : public CBaseOutputPin {
public:
    PcmPullerOutputPin(PcmFilePuller* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int number);
    ~PcmPullerOutputPin() override;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    void SetDuration(REFERENCE_TIME duration) { m_seeking.SetDuration(duration); }

private:
    PcmFilePuller* m_filter;
    // Made by Active on a connected pin and deleted by Inactive. While it is null the Deliver
    // calls do nothing and succeed.
    COutputQueue* m_queue = nullptr;
    // Separate from the filter's lock because Deliver takes it on the reading thread. Stopping
    // holds the filter's lock while it waits for that thread to end, so sharing one lock could
    // block both.
    CCritSec m_seekLock;
    PcmPullerSeeking m_seeking;
    // Start time of the next block. It runs on through flushes and new segments and goes back to 0
    // in Inactive.
    REFERENCE_TIME m_timeStamp = 0;
    bool m_byteSwap = true;
};

// CPullPin's thread reads the file and calls these overrides, which hand every event to the input
// pin. The object is a member of that pin, so m_input stays valid for its whole life.
class PcmPullPin final : public CPullPin {
public:
    explicit PcmPullPin(PcmPullerInputPin* input) : m_input(input) { }
    HRESULT DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    void OnError(HRESULT hr) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    PcmPullerInputPin* m_input;
};

class PcmPullerInputPin final : public CBaseInputPin {
public:
    PcmPullerInputPin(PcmFilePuller* filter, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    void ReportError();

private:
    PcmFilePuller* m_filter;
    PcmPullPin m_pull;
};

// The input has to be connected first: that yields the allocator and the duration, and the outputs
// can neither set a media type nor agree on an allocator without it. Pausing makes the output
// queues, running starts the reading thread, and each block then goes from the pull pin through
// the input to every output.
class PcmFilePuller final : public CBaseFilter {
public:
    PcmFilePuller(IUnknown* outer, HRESULT* phr);
    ~PcmFilePuller() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

    int GetPinCount() override { return static_cast<int>(m_outputs.size()) + 1; }
    CBasePin* GetPin(int n) override
    {
        if (n < 0 || n > static_cast<int>(m_outputs.size())) return nullptr;
        // The input is pin 0, and the base filter stops its pins in index order. The reading
        // thread has therefore ended before an output deletes the queue that Deliver uses.
        return n == 0 ? static_cast<CBasePin*>(m_input) : m_outputs[static_cast<std::size_t>(n - 1)];
    }
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;

    const WAVEFORMATEX& Format() const { return m_format; }
    IMemAllocator* Allocator() const { return m_allocator; }
    // The new allocator is referenced before the old one is released, so setting the same one
    // again cannot free it. Null just drops the reference.
    void SetAllocator(IMemAllocator* allocator)
    {
        if (allocator) allocator->AddRef();
        if (m_allocator) m_allocator->Release();
        m_allocator = allocator;
    }
    std::vector<PcmPullerOutputPin*>& Outputs() { return m_outputs; }
    PcmPullerInputPin* Input() { return m_input; }
    bool TakePositionObject() // the first output asked makes the pass-through
    {
        if (!m_seekFlag) return false;
        m_seekFlag = false;
        return true;
    }
    void GiveBackPositionObject() { m_seekFlag = true; }
    CPosPassThru* m_position = nullptr;
    // The one output that answers for IMediaPosition; the others refuse it.
    PcmPullerOutputPin* m_positionOwner = nullptr;

private:
    void EndUnconnectedOutputs();

    CCritSec m_lock;
    PcmPullerInputPin* m_input = nullptr;
    std::vector<PcmPullerOutputPin*> m_outputs;
    int m_nextNumber = 1;
    bool m_seekFlag = true;
    IMemAllocator* m_allocator = nullptr;
    // PCM, 2 channels, 48000 samples a second, 16 bits: 2 x 2 bytes make a block of 4, and 48000 x
    // 4 = 192000 bytes a second.
    WAVEFORMATEX m_format{1, 2, 48000, 192000, 4, 16, 0};
};

// ---------------------------------------------------------------- pull pin

HRESULT PcmPullPin::DecideAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    // Works on a copy, so the caller's properties stay as they were. Without any, it asks for one
    // buffer of 192000 bytes, one second of sound, which sets the size of each read.
    ALLOCATOR_PROPERTIES request{};
    if (props) {
        request = *props;
    } else {
        request.cBuffers = 1;
        request.cbBuffer = 192000;
        request.cbAlign = 0;
        request.cbPrefix = 0;
    }
    HRESULT hr = CPullPin::DecideAllocator(allocator, &request);
    if (FAILED(hr)) return hr;
    // The base class has just put its choice in m_pAlloc. Passing it on is what lets the filter
    // offer the same allocator downstream.
    return m_input->NotifyAllocator(m_pAlloc, TRUE);
}
HRESULT PcmPullPin::Receive(IMediaSample* sample)
{
    return m_input->Receive(sample);
}
HRESULT PcmPullPin::EndOfStream()
{
    return m_input->EndOfStream();
}
void PcmPullPin::OnError(HRESULT hr)
{
    // The base input pin answers VFW_E_WRONG_STATE once the filter is stopped, so that code is an
    // ordinary end of reading and must not abort the graph.
    if (hr != VFW_E_WRONG_STATE) m_input->ReportError();
}
HRESULT PcmPullPin::BeginFlush()
{
    return m_input->BeginFlush();
}
HRESULT PcmPullPin::EndFlush()
{
    return m_input->EndFlush();
}

// ---------------------------------------------------------------- input pin

PcmPullerInputPin::PcmPullerInputPin(PcmFilePuller* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("PcmPullerInputPin", filter, lock, phr, u"Input"), m_filter(filter), m_pull(this)
{ }

void PcmPullerInputPin::ReportError()
{
    m_filter->NotifyEvent(EC_ERRORABORT, 0, 0);
}

HRESULT PcmPullerInputPin::CompleteConnect(IPin* receivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    if (FAILED(hr)) return hr;
    // Connecting the pull pin runs its DecideAllocator, so the filter holds the allocator when
    // this returns. TRUE asks for synchronous reads.
    hr = m_pull.Connect(receivePin, nullptr, TRUE);
    if (FAILED(hr)) return hr;
    REFERENCE_TIME length = 0;
    // CPullPin gives the length as bytes times 10,000,000. A file of 1,920,000 bytes divided by
    // 192,000 comes to 100,000,000 units, ten seconds.
    m_pull.Duration(&length);
    // Bytes x 10,000,000 over 192,000 bytes a second: the length in time.
    const REFERENCE_TIME duration = length / m_filter->Format().nAvgBytesPerSec;
    for (auto* output : m_filter->Outputs()) output->SetDuration(duration);
    return S_OK;
}

HRESULT PcmPullerInputPin::BreakConnect()
{
    // Disconnecting ends the reading thread, so it must come before the allocator whose buffers
    // that thread fills is let go.
    m_pull.Disconnect();
    m_filter->SetAllocator(nullptr);
    return CBaseInputPin::BreakConnect();
}

HRESULT PcmPullerInputPin::Inactive()
{
    // The thread has to end before the base class decommits the allocator it takes its buffers
    // from.
    m_pull.Inactive();
    return CBaseInputPin::Inactive();
}

// Data flows when the graph runs, not when it pauses.
HRESULT PcmPullerInputPin::Run(REFERENCE_TIME start)
{
    HRESULT hr = CBaseInputPin::Run(start);
    if (FAILED(hr)) return hr;
    // The output queues exist by now, because the base filter passes through Pause on its way from
    // stopped to running. A thread still running from before a pause is no error: any success code
    // becomes S_OK.
    hr = m_pull.Active();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT PcmPullerInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    HRESULT hr = CBaseInputPin::NotifyAllocator(allocator, readOnly);
    if (FAILED(hr)) return hr;
    m_filter->SetAllocator(allocator);
    return S_OK;
}

HRESULT PcmPullerInputPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // Anything but S_OK, such as S_FALSE during a flush, goes back to the pull pin and ends the
    // reading. The same holds for an answer from an output below, and the outputs after it do not
    // get the block.
    if (hr != S_OK) return hr;
    for (auto* output : m_filter->Outputs()) {
        hr = output->Deliver(sample);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT PcmPullerInputPin::EndOfStream()
{
    // Every output is told even when one fails, and the first failure is the one returned. The
    // flush and segment calls below follow the same rule.
    HRESULT result = S_OK;
    for (auto* output : m_filter->Outputs()) {
        const HRESULT hr = output->DeliverEndOfStream();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT PcmPullerInputPin::BeginFlush()
{
    HRESULT result = S_OK;
    for (auto* output : m_filter->Outputs()) {
        const HRESULT hr = output->DeliverBeginFlush();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    // From here the base pin turns samples away until EndFlush.
    CBaseInputPin::BeginFlush();
    return result;
}

HRESULT PcmPullerInputPin::EndFlush()
{
    HRESULT result = S_OK;
    for (auto* output : m_filter->Outputs()) {
        const HRESULT hr = output->DeliverEndFlush();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    // Comes last, so that no new sample is accepted before every output has finished its flush.
    CBaseInputPin::EndFlush();
    return result;
}

HRESULT PcmPullerInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    HRESULT result = S_OK;
    for (auto* output : m_filter->Outputs()) {
        const HRESULT hr = output->DeliverNewSegment(start, stop, rate);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    CBaseInputPin::NewSegment(start, stop, rate);
    return result;
}

// ---------------------------------------------------------------- output pin

PcmPullerOutputPin::PcmPullerOutputPin(PcmFilePuller* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int)
    : CBaseOutputPin("PcmPullerOutputPin", filter, lock, phr, name),
      m_filter(filter),
      m_seeking(static_cast<IPin*>(this), phr, &m_seekLock)
{ }

PcmPullerOutputPin::~PcmPullerOutputPin()
{
    // Inactive normally deletes the queue first; this covers a pin destroyed without it.
    delete m_queue;
}

HRESULT PcmPullerOutputPin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    // The seeking object was given this pin as its owner, so references to the interface count on
    // the pin.
    if (iid == IID_IMediaSeeking) return m_seeking.NonDelegatingQueryInterface(iid, out);
    if (iid == IID_IMediaPosition) {
        CAutoLock lock(m_pLock);
        // The filter has a single pass-through object, made on first request under the filter's
        // lock and tied to the output that asked. If making it fails, the flag is given back so
        // that a later request can try again.
        if (!m_filter->m_position && m_filter->TakePositionObject()) {
            HRESULT hr = S_OK;
            auto* position =
                new (std::nothrow) CPosPassThru("PcmPullerPosition", m_filter->GetOwner(), &hr, m_filter->Input());
            if (!position || FAILED(hr)) {
                delete position;
                m_filter->GiveBackPositionObject();
                return E_NOINTERFACE;
            }
            // The object starts without references. This one belongs to the filter, whose
            // destructor releases it.
            position->NonDelegatingAddRef();
            m_filter->m_position = position;
            m_filter->m_positionOwner = this;
        }
        if (m_filter->m_positionOwner != this) return E_NOINTERFACE;
        return m_filter->m_position->NonDelegatingQueryInterface(iid, out);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT PcmPullerOutputPin::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const WAVEFORMATEX& wfx = m_filter->Format();
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    GUID subtype = MEDIASUBTYPE_PCM;
    // The audio subtypes share one GUID pattern whose first field is the format tag. Tag 1 gives
    // MEDIASUBTYPE_PCM itself; the line keeps the subtype in step with m_format.
    subtype.Data1 = wfx.wFormatTag;
    mt->SetSubtype(&subtype);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx)) return E_OUTOFMEMORY;
    mt->SetSampleSize(wfx.nBlockAlign);
    mt->SetTemporalCompression(FALSE);
    return S_OK;
}

HRESULT PcmPullerOutputPin::CheckMediaType(const CMediaType* mt)
{
    // The last two bytes, the cbSize field, may be missing, as in the shorter PCM format
    // structure.
    if (mt->majortype != MEDIATYPE_Audio || !mt->pbFormat || mt->cbFormat < sizeof(WAVEFORMATEX) - 2) return E_FAIL;
    WAVEFORMATEX theirs{};
    // Copies no more than theirs can hold, so a longer format block does not overrun it; fields
    // that are not supplied stay zero.
    std::memcpy(&theirs, mt->pbFormat, std::min<std::size_t>(mt->cbFormat, sizeof theirs));
    const WAVEFORMATEX& ours = m_filter->Format();
    // Only the tag, sample size, channels and rate are compared; the byte rate and block size are
    // not.
    if (theirs.wFormatTag != ours.wFormatTag || theirs.wBitsPerSample != ours.wBitsPerSample ||
        theirs.nChannels != ours.nChannels || theirs.nSamplesPerSec != ours.nSamplesPerSec)
        return E_FAIL;
    return S_OK;
}

HRESULT PcmPullerOutputPin::SetMediaType(const CMediaType* mt)
{
    // Refuses an output connection made before the input's, while there is no reader or allocator
    // behind it.
    if (!m_filter->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseOutputPin::SetMediaType(mt);
}

// The reader's allocator travels through: the downstream pin reads the
// input's buffers.
HRESULT PcmPullerOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator)
{
    *allocator = nullptr;
    IMemAllocator* shared = m_filter->Allocator();
    if (!shared) return VFW_E_NO_ALLOCATOR;
    ALLOCATOR_PROPERTIES props{};
    // A check only: the reader has already fixed the buffers, so the output can accept or refuse
    // them but not ask for others.
    HRESULT hr = DecideBufferSize(shared, &props);
    if (FAILED(hr)) return hr;
    hr = pin->NotifyAllocator(shared, TRUE);
    if (FAILED(hr)) return hr;
    // The caller gets a reference of its own, apart from the one the filter holds. On each failure
    // above, the result stays null.
    shared->AddRef();
    *allocator = shared;
    return S_OK;
}

HRESULT PcmPullerOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*)
{
    const WAVEFORMATEX* wfx = reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat);
    // Uses the byte rate of the agreed type, or the filter's own while no format is set. With
    // 192000 wanted, one buffer of 192000 bytes passes and one of 96000 fails.
    const LONG wanted = static_cast<LONG>(wfx ? wfx->nAvgBytesPerSec : m_filter->Format().nAvgBytesPerSec);
    ALLOCATOR_PROPERTIES actual{};
    if (FAILED(allocator->GetProperties(&actual))) return E_FAIL;
    return actual.cbBuffer < wanted || actual.cBuffers < 1 ? E_FAIL : S_OK;
}

HRESULT PcmPullerOutputPin::Active()
{
    CAutoLock lock(m_pLock);
    if (IsConnected() && !m_queue) {
        HRESULT hr = S_OK;
        // The first TRUE lets the queue decide: it starts its own thread if the pin downstream may
        // block, and otherwise calls it directly. Samples go out one at a time, with room for 10
        // in the list.
        m_queue = new (std::nothrow) COutputQueue(GetConnected(), &hr, TRUE, FALSE, 1, FALSE, 10, 0);
        if (!m_queue) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete m_queue;
            m_queue = nullptr;
            return hr;
        }
    }
    return CBaseOutputPin::Active();
}

HRESULT PcmPullerOutputPin::Inactive()
{
    CAutoLock lock(m_pLock);
    // Deleting the queue ends its thread and releases the samples it still holds, before the base
    // class decommits the allocator.
    delete m_queue;
    m_queue = nullptr;
    m_timeStamp = 0;
    return CBaseOutputPin::Inactive();
}

HRESULT PcmPullerOutputPin::Deliver(IMediaSample* sample)
{
    // Success, not an error: an unconnected output must not stop Receive from serving the others.
    if (!m_queue) return S_OK;
    REFERENCE_TIME start = m_timeStamp;
    // The first block runs from 0 to 10,000,000, the second from there to 20,000,000. The times
    // come from counting blocks, not from the reader's own stamps.
    REFERENCE_TIME stop = start + SECOND;
    m_timeStamp = stop;
    sample->SetTime(&start, &stop);
    m_seeking.SetSpan(start, stop);
    if (m_byteSwap) {
        BYTE* data = nullptr;
        if (SUCCEEDED(sample->GetPointer(&data)) && data) {
            const LONG size = sample->GetSize();
            // Swaps in place in the reader's buffer: 12 34 becomes 34 12. With 5 bytes the pairs
            // 0-1 and 2-3 are swapped and the last byte is left alone.
            for (LONG i = 0; i + 1 < size; i += 2) std::swap(data[i], data[i + 1]);
        }
    }
    // The queue releases each sample it is given, while the pull pin keeps and releases its own
    // reference; without this one the sample would be released twice.
    sample->AddRef();
    return m_queue->Receive(sample);
}

HRESULT PcmPullerOutputPin::DeliverEndOfStream()
{
    // Sent through the queue, so it arrives downstream after the blocks still waiting there.
    if (m_queue) m_queue->EOS();
    return S_OK;
}
HRESULT PcmPullerOutputPin::DeliverBeginFlush()
{
    if (m_queue) m_queue->BeginFlush();
    return S_OK;
}
HRESULT PcmPullerOutputPin::DeliverEndFlush()
{
    if (m_queue) m_queue->EndFlush();
    return S_OK;
}
HRESULT PcmPullerOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    m_seeking.SetSpan(start, stop);
    if (m_queue) m_queue->NewSegment(start, stop, rate);
    return S_OK;
}

// ---------------------------------------------------------------- filter

PcmFilePuller::PcmFilePuller(IUnknown* outer, HRESULT* phr)
    : CBaseFilter("PcmFilePuller", outer, &m_lock, CLSID_PcmFilePuller, phr)
{
    m_input = new (std::nothrow) PcmPullerInputPin(this, &m_lock, phr);
    char name[32];
    // Gives "Output 1". The name is plain ASCII, so widening it char by char below yields valid
    // UTF-16.
    std::snprintf(name, sizeof name, "%s %d", "Output", m_nextNumber);
    std::u16string wide(name, name + std::strlen(name));
    auto* output = new (std::nothrow) PcmPullerOutputPin(this, &m_lock, phr, wide.c_str(), m_nextNumber);
    if (!m_input || !output) {
        // The output is not in m_outputs yet, so the destructor would miss it. An input that was
        // made is left for the destructor.
        delete output;
        if (phr) *phr = E_OUTOFMEMORY;
        return;
    }
    ++m_nextNumber;
    m_outputs.push_back(output);
}

PcmFilePuller::~PcmFilePuller()
{
    // The position object works through the input pin, so it is released before the pins are
    // deleted.
    if (m_position) m_position->NonDelegatingRelease();
    for (auto* output : m_outputs) delete output;
    delete m_input;
    if (m_allocator) m_allocator->Release();
}

CUnknown* PcmFilePuller::CreateInstance(IUnknown* outer, HRESULT* phr)
{
    // Starts as success, since the constructors report through it only when something fails; a
    // filter built halfway is then deleted and null returned.
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) PcmFilePuller(outer, &hr);
    if (!filter) hr = E_OUTOFMEMORY;
    if (filter && FAILED(hr)) {
        delete filter;
        filter = nullptr;
    }
    if (phr) *phr = hr;
    return filter;
}

void PcmFilePuller::EndUnconnectedOutputs()
{
    // Tests the input, not the outputs. With no reader connected, no thread would ever bring the
    // end of the stream, so the outputs send it themselves and a renderer downstream does not wait
    // for data.
    if (m_input->IsConnected()) return;
    for (auto* output : m_outputs) output->DeliverEndOfStream();
}

HRESULT PcmFilePuller::Pause()
{
    CAutoLock lock(&m_lock);
    // The base call comes first because it activates the pins and so makes the queues that carry
    // the end of stream. It takes the same lock again, which a critical section allows its own
    // thread.
    HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr)) EndUnconnectedOutputs();
    return hr;
}

HRESULT PcmFilePuller::Run(REFERENCE_TIME start)
{
    CAutoLock lock(&m_lock);
    HRESULT hr = CBaseFilter::Run(start);
    if (SUCCEEDED(hr)) EndUnconnectedOutputs();
    return hr;
}

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
// The second flag marks an output, so the input is described first and the output after it. Each
// entry's count must match its type list.
const AMOVIESETUP_PIN kPins[] = {{u"", FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kInputTypes},
                                 {u"", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kOutputTypes}};
// With this merit the graph builder does not pick the filter by itself; it has to be added by name
// or class. The 2 is the number of entries in kPins.
const AMOVIESETUP_FILTER kSetup = {&CLSID_PcmFilePuller, u"Tervane PCM File Puller", MERIT_DO_NOT_USE, 2, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"Tervane PCM File Puller", &CLSID_PcmFilePuller, PcmFilePuller::CreateInstance, nullptr, &kSetup}};

} // namespace

// The count must equal the number of entries in kTemplates.
DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
