/*
 * Puts a tape driver into a filter graph as one filter with a capture pin and a record pin, and
 * hands transport, status and AV/C calls on to the driver. For playback, leaving the stopped state
 * registers the capture pin as the driver's frame sink; the driver then pushes frames into it, and
 * each is timed by counting frame durations and delivered downstream until Stop removes the sink.
 * For recording, samples reaching the record pin are written to the driver, and the end of the
 * stream closes the writes before completion is signalled. Both pins offer the single media type
 * that follows from the device identity, read once at construction.
 */
#include "TapeCaptureFilter.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "Com/Com.h"
#include "Com/Object.h"
#include "Events/Clock.h"
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Uuids.h"

namespace Discaro::TapeDriver {

namespace {

// Transport-stream tapes cut their periods at their own rate: room for
// four times the nominal one.
std::uint32_t BufferBytesOf(StreamKind kind, std::uint32_t opcr0Rate)
{
    const std::uint32_t nominal = StreamFrameBytes(kind, opcr0Rate);
    return IsDv(kind) ? nominal : 4 * nominal;
}

void MakeMediaType(StreamKind kind, std::uint32_t frameBytes, CMediaType* mt)
{
    mt->InitMediaType();
    if (IsDv(kind)) {
        mt->SetType(&MEDIATYPE_Interleaved);
        mt->SetSubtype(&MEDIASUBTYPE_dvsd);
        mt->SetFormatType(&FORMAT_DvInfo);
        // The format block stays all zero; CheckTapeType compares only the major type and subtype,
        // so its contents play no part in accepting a connection.
        DVINFO info{};
        mt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    } else {
        mt->SetType(&MEDIATYPE_Stream);
        mt->SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
        // Returns before SetSampleSize below, which would turn the type back into one with
        // fixed-size samples.
        mt->SetVariableSize();
        return;
    }
    mt->SetSampleSize(frameBytes);
}

class TapeFilter;

class CapturePin final : public CBaseOutputPin, public IAMDroppedFrames, public FrameSink {
public:
    CapturePin(TapeFilter* filter, CCritSec* lock, HRESULT* phr);
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IAMDroppedFrames) return GetInterface(static_cast<IAMDroppedFrames*>(this), out);
        return CBaseOutputPin::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;

    HRESULT GetNumDropped(LONG* dropped) override
    {
        if (!dropped) return E_POINTER;
        *dropped = m_dropped.load();
        return S_OK;
    }
    HRESULT GetNumNotDropped(LONG* delivered) override
    {
        if (!delivered) return E_POINTER;
        *delivered = m_delivered.load();
        return S_OK;
    }

    void OnFrame(const BYTE* data, std::size_t size, std::uint32_t atn, bool discontinuity) override;
    void OnFramesMissed(std::uint32_t count) override;
    // Must run before the pin becomes the driver's sink. Times start again from 0, and the gap
    // flag makes the first delivered sample a discontinuity.
    void StartStreaming()
    {
        m_dropped = 0;
        m_delivered = 0;
        m_next = 0;
        m_gap = true;
    }

private:
    TapeFilter* m_tape;
    // Both counters are atomic because an application can read them through IAMDroppedFrames while
    // frames are being delivered. They cover the time since the filter last left the stopped
    // state.
    std::atomic<LONG> m_dropped{0};
    std::atomic<LONG> m_delivered{0};
    // Start time of the next frame in 100 ns units. It moves on for lost frames as well, so a loss
    // shows as a hole in the times and later frames are not shifted.
    REFERENCE_TIME m_next = 0;
    // Set when a frame was lost; the next sample sent carries the discontinuity flag and clears
    // it.
    bool m_gap = true;
};

// What it receives goes onto the tape; its end of stream is the graph's
// completion once the last of it was recorded.
class RecordPin final : public CRenderedInputPin {
public:
    RecordPin(TapeFilter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

private:
    TapeFilter* m_tape;
};

class TapeFilter final : public CBaseFilter, public IAMExtTransport, public IAMTimecodeReader, public IAMExtDevice {
public:
    TapeFilter(std::shared_ptr<TapeDriver> driver, HRESULT* phr)
        : CBaseFilter("TapeCaptureFilter", nullptr, &m_lock, CLSID_TapeCaptureFilter, phr),
          m_driver(std::move(driver)),
          m_identity(m_driver->Identity()),
          m_frameBytes(BufferBytesOf(m_identity.system, m_identity.opcr0Rate)),
          m_capture(this, &m_lock, phr),
          m_record(this, &m_lock, phr)
    { }
    // Covers a filter released without a Stop: the driver must lose its pointer to the pin before
    // the pin is destroyed.
    ~TapeFilter() override { m_driver->RemoveFrameSink(&m_capture); }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IAMExtTransport) return GetInterface(static_cast<IAMExtTransport*>(this), out);
        if (iid == IID_IAMTimecodeReader) return GetInterface(static_cast<IAMTimecodeReader*>(this), out);
        if (iid == IID_IAMExtDevice) return GetInterface(static_cast<IAMExtDevice*>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override
    {
        if (n == 0) return &m_capture;
        if (n == 1) return &m_record;
        return nullptr;
    }

    HRESULT Pause() override
    {
        CAutoLock hold(&m_lock);
        // Read before the base call changes the state. Pausing a running filter is not a start, so
        // it keeps the counters, the times and the sink.
        const bool starting = State() == State_Stopped;
        const HRESULT hr = CBaseFilter::Pause();
        if (SUCCEEDED(hr) && starting) {
            // The base Pause has activated the pins by now, and the pin's state is reset before
            // the sink is set, since frames may come in as soon as the driver knows the sink.
            m_capture.StartStreaming();
            m_driver->SetFrameSink(&m_capture);
        }
        return hr;
    }

    HRESULT Stop() override
    {
        CAutoLock hold(&m_lock);
        // Decommitting first frees a delivery that waits for a buffer.
        const HRESULT hr = CBaseFilter::Stop();
        // Done whatever the base Stop returned, so no sink stays behind after a failed stop.
        m_driver->RemoveFrameSink(&m_capture);
        return hr;
    }

    // IAMExtTransport and IAMExtDevice
    HRESULT GetCapability(LONG capability, LONG* value, double* doubleValue) override
    {
        if (doubleValue) *doubleValue = 0;
        return m_driver->GetCapability(capability, value);
    }
    HRESULT GetStatus(LONG item, LONG* value) override { return m_driver->GetStatus(item, value); }
    HRESULT GetTransportBasicParameters(LONG parameter, LONG* value, LPOLESTR* data) override
    {
        // For a raw command the string parameter is really a pointer to the caller's byte buffer,
        // and value points to its length. Both go to the driver in place, so neither may be null.
        if (parameter == ED_RAW_EXT_DEV_CMD) {
            if (!data || !*data || !value) return E_POINTER;
            return m_driver->AvcCommand(reinterpret_cast<BYTE*>(*data), value);
        }
        return m_driver->GetBasicParameter(parameter, value);
    }
    HRESULT SetTransportBasicParameters(LONG, LONG, LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT put_Mode(LONG mode) override { return m_driver->SetMode(mode); }
    HRESULT get_Mode(LONG* mode) override { return m_driver->GetMode(mode); }
    HRESULT put_Rate(double) override { return E_NOTIMPL; }
    HRESULT get_Rate(double*) override { return E_NOTIMPL; }

    HRESULT get_ExternalDeviceID(LPOLESTR* id) override
    {
        if (!id) return E_POINTER;
        static const char hex[] = "0123456789ABCDEF";
        *id = static_cast<LPOLESTR>(CoTaskMemAlloc(17 * sizeof(OLECHAR)));
        if (!*id) return E_OUTOFMEMORY;
        // Sixteen digits, most significant first, with leading zeros kept: an identifier of 0x1F
        // gives fourteen zeros and then 1F. The caller frees the string with CoTaskMemFree.
        for (int i = 0; i < 16; ++i) (*id)[i] = static_cast<OLECHAR>(hex[(m_identity.eui64 >> (60 - 4 * i)) & 0xF]);
        (*id)[16] = 0;
        return S_OK;
    }
    HRESULT get_ExternalDeviceVersion(LPOLESTR*) override { return E_NOTIMPL; }
    HRESULT put_DevicePower(LONG) override { return E_NOTIMPL; }
    HRESULT get_DevicePower(LONG*) override { return E_NOTIMPL; }

    // IAMTimecodeReader
    HRESULT GetTCRMode(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT SetTCRMode(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetTimecode(PTIMECODE_SAMPLE sample) override { return m_driver->ReadTimecode(sample); }

    TapeDriver& Driver() { return *m_driver; }
    StreamKind Kind() const { return m_identity.system; }
    std::uint32_t FrameBytes() const { return m_frameBytes; }

private:
    // The order of these members matters, as they are initialised in it: the identity is read from
    // m_driver, because the constructor's argument has been moved from by then, and the buffer
    // size is computed from the identity.
    CCritSec m_lock;
    std::shared_ptr<TapeDriver> m_driver;
    DeviceIdentity m_identity;
    std::uint32_t m_frameBytes;
    CapturePin m_capture;
    RecordPin m_record;
};

CapturePin::CapturePin(TapeFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("TapeCapturePin", filter, lock, phr, u"Capture"), m_tape(filter)
{ }

// Both pins take the one type of the device's stream.
HRESULT CheckTapeType(TapeFilter* tape, const CMediaType* mt)
{
    CMediaType mine;
    MakeMediaType(tape->Kind(), tape->FrameBytes(), &mine);
    // A null type is refused like a foreign one. Sample size and format block are not compared.
    return mt && mt->majortype == mine.majortype && mt->subtype == mine.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GetTapeType(TapeFilter* tape, int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    MakeMediaType(tape->Kind(), tape->FrameBytes(), mt);
    return S_OK;
}

HRESULT CapturePin::CheckMediaType(const CMediaType* mt)
{
    return CheckTapeType(m_tape, mt);
}

HRESULT CapturePin::GetMediaType(int position, CMediaType* mt)
{
    return GetTapeType(m_tape, position, mt);
}

HRESULT CapturePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    // Four buffers and one whole frame are the least; larger wishes of the downstream pin are
    // kept.
    props->cBuffers = std::max<LONG>(props->cBuffers, 4);
    props->cbBuffer = std::max<LONG>(props->cbBuffer, static_cast<LONG>(m_tape->FrameBytes()));
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than it was asked for, and a buffer too small for a frame would
    // cut every full one, so the connection fails instead.
    return actual.cbBuffer < static_cast<LONG>(m_tape->FrameBytes()) ? E_FAIL : S_OK;
}

void CapturePin::OnFramesMissed(std::uint32_t count)
{
    // Frames missed while paused or stopped neither count as dropped nor move the time.
    if (m_tape->State() != State_Running) return;
    m_dropped += static_cast<LONG>(count);
    // With frames of 40 ms, three missed ones move the next start time on by 120 ms.
    m_next += static_cast<REFERENCE_TIME>(count) * FrameDuration(m_tape->Kind());
    m_gap = true;
}

void CapturePin::OnFrame(const BYTE* data, std::size_t size, std::uint32_t, bool discontinuity)
{
    // Frames that come while the filter is paused or the pin is unconnected are discarded
    // uncounted, and m_next stays where it is.
    if (m_tape->State() != State_Running || !IsConnected()) return;
    const LONGLONG duration = FrameDuration(m_tape->Kind());
    // A live device does not wait: a frame with no free buffer is lost.
    const DWORD flags = Events::Clock::IsVirtual() ? 0 : AM_GBF_NOWAIT;
    Discaro::Com::Ptr<IMediaSample> sample;
    // Under the virtual clock this waits until downstream gives a buffer back, which holds up the
    // calling driver rather than losing the frame. When Stop decommits the allocator the wait ends
    // in a failure and the frame counts as dropped.
    if (FAILED(GetDeliveryBuffer(sample.Out(), nullptr, nullptr, flags)) || !sample) {
        ++m_dropped;
        m_next += duration;
        m_gap = true;
        return;
    }
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    const LONG bufferSize = sample->GetSize();
    // A frame longer than the buffer is cut to the buffer's size, on the lending path as well as
    // the copying one.
    const LONG length = std::min<LONG>(static_cast<LONG>(size), bufferSize);
    // A transport stream's period is lent, not copied: every filter that
    // takes the stream (the TS writer into its buffer, the splitter into
    // its packets' samples) has what it keeps of it before Receive returns,
    // and none of them writes into it. The sample still comes from the
    // allocator, so a period with no free buffer is lost as before.
    auto* lent = IsDv(m_tape->Kind()) ? nullptr : dynamic_cast<CMediaSample*>(sample.Get());
    // DV frames are copied, and so are periods whose sample comes from an allocator with a sample
    // class of its own, where the cast gives null. SetPointer also sets the sample's size, so the
    // receiver sees a buffer exactly as long as the period.
    if (lent)
        lent->SetPointer(const_cast<BYTE*>(data), length);
    else
        std::memcpy(buffer, data, static_cast<std::size_t>(length));
    sample->SetActualDataLength(length);
    REFERENCE_TIME start = m_next, end = m_next + duration;
    sample->SetTime(&start, &end);
    sample->SetSyncPoint(TRUE);
    // True for a break the driver reports as well as for one this pin noted through a lost frame
    // or the start of streaming.
    sample->SetDiscontinuity(discontinuity || m_gap);
    m_next = end;
    m_gap = false;
    const HRESULT hr = Deliver(sample.Get());
    // The allocator will hand this sample out again, so its own memory and full size must be back
    // before the last reference goes.
    if (lent) lent->SetPointer(buffer, bufferSize);
    sample.Reset();
    // S_FALSE from downstream counts as delivered too. A failed delivery leaves m_gap alone, and
    // m_next has already moved on.
    if (SUCCEEDED(hr))
        ++m_delivered;
    else
        ++m_dropped;
}

RecordPin::RecordPin(TapeFilter* filter, CCritSec* lock, HRESULT* phr)
    : CRenderedInputPin("TapeRecordPin", filter, lock, phr, u"Record"), m_tape(filter)
{ }

HRESULT RecordPin::CheckMediaType(const CMediaType* mt)
{
    return CheckTapeType(m_tape, mt);
}

HRESULT RecordPin::GetMediaType(int position, CMediaType* mt)
{
    return GetTapeType(m_tape, position, mt);
}

HRESULT RecordPin::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE, which the base class returns during a flush, also ends here: the sample is not
    // written and the sender gets the code unchanged.
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    hr = m_tape->Driver().WriteFrame(data, static_cast<std::size_t>(sample->GetActualDataLength()));
    // Other success codes become S_OK, because S_FALSE from Receive would tell the sender to stop
    // sending.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RecordPin::Active()
{
    // Takes back the refusal that the last Inactive left in the driver; without this a second run
    // could not record.
    m_tape->Driver().RefuseWrites(false);
    return CRenderedInputPin::Active();
}

// A stop ends a write that waits for the tape: the thread delivering it
// holds the locks the stop needs next upstream.
HRESULT RecordPin::Inactive()
{
    m_tape->Driver().RefuseWrites(true);
    return CRenderedInputPin::Inactive();
}

HRESULT RecordPin::EndOfStream()
{
    // A pin that is stopped, flushing or in error skips closing the writes. The base call comes
    // last because it can signal completion to the graph, and the tape has to be finished by then.
    if (CheckStreaming() == S_OK) m_tape->Driver().EndWrites();
    return CRenderedInputPin::EndOfStream();
}

} // namespace

HRESULT CreateTapeCaptureFilter(std::shared_ptr<TapeDriver> driver, IBaseFilter** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!driver) return E_INVALIDARG;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) TapeFilter(std::move(driver), &hr);
    if (!filter) return E_OUTOFMEMORY;
    // A new object starts with a count of zero, so this reference is the one the caller receives.
    // If a constructor reported a failure through hr, releasing it destroys the filter.
    filter->NonDelegatingAddRef();
    if (FAILED(hr)) {
        filter->NonDelegatingRelease();
        return hr;
    }
    *out = filter;
    return S_OK;
}

// Each step runs only if those before it succeeded. The caller gets the graph on full success;
// otherwise *out stays null and the local pointers release what was built.
HRESULT BuildCaptureGraph(std::shared_ptr<TapeDriver> driver, IBaseFilter* sink, IGraphBuilder** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!sink) return E_INVALIDARG;
    Com::Ptr<IBaseFilter> filter;
    Com::Ptr<IGraphBuilder> graph;
    HRESULT hr = CreateTapeCaptureFilter(std::move(driver), filter.Out());
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
    if (SUCCEEDED(hr)) hr = graph->AddFilter(filter.Get(), u"Tape");
    if (SUCCEEDED(hr)) hr = graph->AddFilter(sink, u"Sink");
    Com::Ptr<IPin> capture, input;
    // The name has to match the one given to the pin in CapturePin's constructor; the sink in turn
    // must have a pin that answers to "Input".
    if (SUCCEEDED(hr)) hr = filter->FindPin(u"Capture", capture.Out());
    if (SUCCEEDED(hr)) hr = sink->FindPin(u"Input", input.Out());
    // A direct connection puts no converter between the pins, so the sink must accept the tape's
    // own type. The null type leaves the choice to the pins.
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(capture.Get(), input.Get(), nullptr);
    if (FAILED(hr)) return hr;
    *out = graph.Detach();
    return S_OK;
}

} // namespace Discaro::TapeDriver
