/*
 * Streams the frames of a raw DV file to a downstream DirectShow filter. Load opens the file
 * through the pin, whose worker thread then asks FillBuffer for one frame at a time; RawDvReadCore
 * sits between and turns the reader's exceptions into result codes. Seeks and rate changes update
 * the frame cursor or the rate and restart the worker. The cursor, rate and reader are guarded by
 * the pin's m_lock, which is taken after the filter's state lock where both are needed and
 * released before the worker is stopped.
 */
#include "RawDvSource.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/Uuids.h"

#include <cstring>
#include <new>
#include <stdexcept>

using namespace Discaro::DvCodec;

namespace Framvo {

// ---------------------------------------------------------------- RawDvReadCore

RawDvReadCore::RawDvReadCore(const std::string& path, HRESULT* result)
{
    // No exception may leave here, as the callers speak HRESULT. After a failure m_reader is null,
    // and the accessors below then answer 0, false, a zeroed DVINFO or -1.
    try {
        m_reader.reset(new ImproveRawDvReader(path));
        *result = S_OK;
    } catch (const std::bad_alloc&) {
        *result = E_OUTOFMEMORY;
    } catch (...) {
        *result = E_FAIL;
    }
}

RawDvReadCore::~RawDvReadCore() = default;

std::int64_t RawDvReadCore::FrameCount() const
{
    return m_reader ? m_reader->FrameCount() : 0;
}
bool RawDvReadCore::Is525() const
{
    return m_reader && m_reader->Is525();
}
DVINFO RawDvReadCore::DvInfo() const
{
    return m_reader ? m_reader->DvInfo() : DVINFO{};
}
int RawDvReadCore::ReadFrame(std::uint8_t* buffer, std::int64_t index)
{
    return m_reader && m_reader->ReadFrame(buffer, index) ? 0 : -1;
}

// ---------------------------------------------------------------- pin

RawDvSrcPin::RawDvSrcPin(HRESULT* phr, RawDvSrcFilter* filter)
    : CSourceStream("RawDvSrcPin", phr, filter, u"Output"),
      CSourceSeeking("RawDvSrcSeeking", static_cast<IPin*>(this), phr, &m_lock),
      m_filter(filter)
{
    m_dwSeekingCaps |= AM_SEEKING_CanGetCurrentPos;
}

RawDvSrcPin::~RawDvSrcPin() = default;

HRESULT RawDvSrcPin::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
    return CSourceStream::NonDelegatingQueryInterface(iid, out);
}

HRESULT RawDvSrcPin::OpenFile(const std::string& path)
{
    CAutoLock lock(&m_lock);
    // Dropped first, so a failed open leaves the pin without a reader and CheckMediaType refuses
    // to connect.
    m_core.reset();
    HRESULT hr = E_OUTOFMEMORY;
    auto* core = new (std::nothrow) RawDvReadCore(path, &hr);
    if (!core) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete core;
        return hr;
    }
    m_core.reset(core);
    const bool is525 = m_core->Is525();
    // In units of 100 ns: 10,000,000 * 1001 / 30000 is 333666.7, rounded; 10,000,000 / 25 is
    // 400000.
    m_frameDuration = is525 ? 333667 : 400000;
    m_frameSize = is525 ? 120000 : 144000;
    m_rtDuration = m_core->FrameCount() * m_frameDuration;
    // The stop time is the start of the last frame, not its end: ten 625/50 frames give a duration
    // of 4,000,000, a stop of 3,600,000 and m_last 9, which is still played.
    m_rtStop = m_rtDuration - m_frameDuration;
    m_last = m_rtStop / m_frameDuration;
    return m_rtDuration == 0 ? E_OUTOFMEMORY : S_OK;
}

HRESULT RawDvSrcPin::GetMediaType(int position, CMediaType* mt)
{
    CAutoLock lock(m_filter->pStateLock());
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    DVINFO info{};
    {
        CAutoLock pinLock(&m_lock);
        if (m_core) info = m_core->DvInfo();
    }
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Interleaved);
    mt->SetSubtype(&MEDIASUBTYPE_dvsd);
    mt->SetFormatType(&FORMAT_DvInfo);
    if (!mt->SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(static_cast<ULONG>(m_frameSize));
    return S_OK;
}

HRESULT RawDvSrcPin::CheckMediaType(const CMediaType* mt)
{
    CAutoLock lock(m_filter->pStateLock());
    {
        CAutoLock pinLock(&m_lock);
        if (!m_core) return E_FAIL;
    }
    return mt->majortype == MEDIATYPE_Interleaved && mt->subtype == MEDIASUBTYPE_dvsd ? S_OK : E_INVALIDARG;
}

HRESULT RawDvSrcPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    CAutoLock lock(m_filter->pStateLock());
    props->cBuffers = 10;
    props->cbBuffer = m_frameSize;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(props, &actual);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT RawDvSrcPin::OnThreadCreate()
{
    CAutoLock lock(&m_lock);
    m_sampleTime = m_rtStart;
    // The division rounds down to the frame that holds the start time: 10,000,000 / 333667 gives
    // frame 29.
    m_next = m_rtStart / m_frameDuration;
    return S_OK;
}

HRESULT RawDvSrcPin::OnThreadStartPlay()
{
    REFERENCE_TIME start, stop;
    double rate;
    {
        // Copied under the lock but delivered without it, since DeliverNewSegment calls into the
        // downstream filter.
        CAutoLock lock(&m_lock);
        m_discontinuity = true;
        start = m_rtStart;
        stop = m_rtStop;
        rate = m_dRateSeeking;
    }
    DeliverNewSegment(start, stop, rate);
    return S_OK;
}

HRESULT RawDvSrcPin::FillBuffer(IMediaSample* sample)
{
    bool discontinuity;
    {
        CAutoLock lock(&m_lock);
        // S_FALSE makes the base class end the stream. m_last is inclusive, and a failed read
        // below ends the stream the same way.
        if (m_next > m_last) return S_FALSE;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data))) return S_FALSE;
        std::memset(data, 0, static_cast<std::size_t>(sample->GetSize()));
        if (m_core && m_core->ReadFrame(data, m_next) != 0) return S_FALSE;
        sample->SetActualDataLength(m_frameSize);
        // Stamps count from the start position, so the first frame after a seek begins at 0. At
        // rate 2.0 a frame of 333667 lasts 166833. m_sampleTime itself stays in unscaled file
        // time.
        REFERENCE_TIME start = static_cast<REFERENCE_TIME>((m_sampleTime - m_rtStart) / m_dRateSeeking);
        REFERENCE_TIME end = start + static_cast<REFERENCE_TIME>(m_frameDuration / m_dRateSeeking);
        sample->SetTime(&start, &end);
        m_sampleTime += m_frameDuration;
        ++m_next;
        discontinuity = m_discontinuity;
        m_discontinuity = false;
    }
    sample->SetSyncPoint(TRUE);
    if (discontinuity) sample->SetDiscontinuity(TRUE);
    return S_OK;
}

void RawDvSrcPin::RestartStreaming()
{
    if (!ThreadExists()) return;
    // The flush frees a worker blocked in a downstream call, so it must begin before StopThread
    // waits for it and end before new frames are sent. The caller must not hold m_lock, which
    // FillBuffer needs to finish.
    DeliverBeginFlush();
    StopThread();
    DeliverEndFlush();
    RunThread();
}

HRESULT RawDvSrcPin::ChangeStart()
{
    {
        CAutoLock lock(&m_lock);
        m_sampleTime = m_rtStart;
        m_next = m_rtStart / m_frameDuration;
    }
    RestartStreaming();
    return S_OK;
}

HRESULT RawDvSrcPin::ChangeStop()
{
    {
        CAutoLock lock(&m_lock);
        if (m_rtStop >= m_rtDuration) return S_FALSE;
        // The frame holding the stop time is played too: a stop of 1,000,000 at 400000 a frame
        // gives m_last 2.
        m_last = m_rtStop / m_frameDuration;
    }
    RestartStreaming();
    return S_OK;
}

HRESULT RawDvSrcPin::ChangeRate()
{
    return S_OK;
}

HRESULT RawDvSrcPin::SetRate(double rate)
{
    // Written as a negation so that NaN is refused as well.
    if (!(rate > 1.0)) return E_INVALIDARG;
    {
        CAutoLock lock(&m_lock);
        m_dRateSeeking = rate;
    }
    RestartStreaming();
    return S_OK;
}

HRESULT RawDvSrcPin::GetCurrentPosition(LONGLONG* current)
{
    if (!current) return E_POINTER;
    // The file time that goes with the next frame to be read, which runs ahead of playback by the
    // frames queued downstream.
    CAutoLock lock(&m_lock);
    *current = m_sampleTime;
    return S_OK;
}

// ---------------------------------------------------------------- filter

RawDvSrcFilter::RawDvSrcFilter(IUnknown* outer, HRESULT* phr)
    : CSource("RawDvSrcFilter", outer, CLSID_RawDvSrcFilter, phr)
{
    CAutoLock lock(pStateLock());
    m_pin = new (std::nothrow) RawDvSrcPin(phr, this);
    if (!m_pin && phr) *phr = E_OUTOFMEMORY;
}

RawDvSrcFilter::~RawDvSrcFilter()
{
    delete m_pin;
}

CUnknown* RawDvSrcFilter::CreateInstance(IUnknown* outer, HRESULT* phr)
{
    auto* filter = new (std::nothrow) RawDvSrcFilter(outer, phr);
    if (!filter) {
        if (phr) *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    // The constructor can only report failure through phr, so a filter that was built may still
    // have to be discarded.
    if (phr && FAILED(*phr)) {
        delete filter;
        return nullptr;
    }
    return filter;
}

HRESULT RawDvSrcFilter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), out);
    return CSource::NonDelegatingQueryInterface(iid, out);
}

HRESULT RawDvSrcFilter::Load(LPCOLESTR file, const AM_MEDIA_TYPE*)
{
    if (!file) return E_POINTER;
    CAutoLock lock(pStateLock());
    if (m_named) return E_FAIL; // once per filter, also after a failed load
    // Kept before the open, so GetCurFile names the file even when opening it fails.
    m_fileName = file;
    m_named = true;
    return m_pin->OpenFile(Discaro::Text::Utf16ToUtf8(m_fileName, U'\uFFFD'));
}

HRESULT RawDvSrcFilter::GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE*)
{
    if (!file) return E_POINTER;
    CAutoLock lock(pStateLock());
    *file = nullptr;
    if (!m_named) return S_OK;
    const std::size_t bytes = (m_fileName.size() + 1) * sizeof(OLECHAR);
    *file = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*file) return E_OUTOFMEMORY;
    std::memcpy(*file, m_fileName.c_str(), bytes);
    return S_OK;
}

} // namespace Framvo

namespace {

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd}};
const AMOVIESETUP_PIN kPins[] = {{u"Output", FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kPinTypes}};
// MERIT_DO_NOT_USE keeps the filter out of automatic graph building; an application has to add it
// explicitly.
const AMOVIESETUP_FILTER kSetup = {&CLSID_RawDvSrcFilter, u"Tervane Raw DV File Reader", MERIT_DO_NOT_USE, 1, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"Tervane Raw DV File Reader", &CLSID_RawDvSrcFilter, Framvo::RawDvSrcFilter::CreateInstance, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
