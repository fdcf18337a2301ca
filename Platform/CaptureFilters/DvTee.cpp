// dvtee.ax: the write-back tee of the DV plug-in for DV AVI files. Its input
// takes the DV muxer's interleaved stream; each frame goes on "DV Out" and
// "DV Preview" (DvTeeBase.h) on the streaming thread that brought it, after
// the blank stretch before the first frame; the stream's end follows the
// blank stretch after the last.
#include <atomic>
#include <new>

#include "Com/Object.h"
#include "DvTeeBase.h"
#include "Events/WinEvent.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/FormatStructs.h"

namespace {

using Discaro::Media::DV_FRAME_BYTES_525;
using Discaro::Media::DV_FRAME_BYTES_625;

// Copies each DV frame to the device output and then to the preview, with times counted from the
// frames already sent. The input pin does no work of its own: it checks the state through its base
// class and forwards frames, the stream's end and flushes to the tee. Blank stretches are timed
// waits on the event m_stop. Stop and BeginFlush set it to cut a wait short; EndFlush, and Pause
// when coming from the stopped state, reset it.
class DvTee;

class DvTeeInput final : public CBaseInputPin {
public:
    DvTeeInput(DvTee* tee, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    DvTee* m_tee;
};

// The frame size of an interleaved DV type: its sample size, else its
// DVINFO's system. 0 for another type.
LONG FrameBytesOf(const CMediaType& mt)
{
    if (mt.majortype != MEDIATYPE_Interleaved || mt.subtype != MEDIASUBTYPE_dvsd) return 0;
    if (mt.lSampleSize == DV_FRAME_BYTES_625 || mt.lSampleSize == DV_FRAME_BYTES_525)
        return static_cast<LONG>(mt.lSampleSize);
    // Reached only when the sample size is neither of the two frame sizes; a format block too
    // short for a DVINFO is not read.
    if (mt.formattype == FORMAT_DvInfo && mt.cbFormat >= sizeof(DVINFO) && mt.pbFormat) {
        DVINFO info;
        std::memcpy(&info, mt.pbFormat, sizeof info);
        // Bit 21 of the source pack selects the system: 0x00200000 shifted right by 16 is 0x20 and
        // gives the 625-line size, while 0 gives the 525-line one.
        return static_cast<LONG>(((info.dwDVVAuxSrc >> 16) & 0x20) ? DV_FRAME_BYTES_625 : DV_FRAME_BYTES_525);
    }
    return 0;
}

class DvTee final : public DvTeeBase, public IDvTeeFrameCount {
public:
    DvTee(IUnknown* outer, HRESULT* phr)
        : DvTeeBase("DV Tee", outer, CLSID_DvTee, phr),
          m_input(this, &m_lock, phr),
          m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        SetInput(&m_input);
    }
    ~DvTee() override { CloseHandle(m_stop); }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IDvTeeFrameCount) return GetInterface(static_cast<IDvTeeFrameCount*>(this), out);
        return DvTeeBase::NonDelegatingQueryInterface(iid, out);
    }

    // The number is only kept for GetProgress; streaming neither waits for it nor ends at it.
    HRESULT SetFrameCount(DWORD frames) override
    {
        m_frames = frames;
        return S_OK;
    }
    HRESULT GetProgress(DWORD* sent, DWORD* frames) override
    {
        if (!sent || !frames) return E_POINTER;
        *sent = m_sent;
        *frames = m_frames;
        return S_OK;
    }

    // While the input is unconnected this is 0, which makes both outputs refuse every type, so the
    // input has to be connected first.
    LONG FrameBytes() const override { return m_input.IsConnected() ? FrameBytesOf(m_input.CurrentMediaType()) : 0; }
    const CMediaType& Type() const override { return m_input.CurrentMediaType(); }

    HRESULT Pause() override
    {
        CAutoLock lock(&m_lock);
        // Only a start from the stopped state begins a new run. Pausing a running graph keeps the
        // count, so the time stamps carry on where they were.
        if (IsStopped()) {
            ResetEvent(m_stop);
            m_started = false;
            m_sent = 0;
        }
        return CBaseFilter::Pause();
    }
    HRESULT Stop() override
    {
        // A blank stretch being waited out ends here.
        SetEvent(m_stop);
        return CBaseFilter::Stop();
    }

    HRESULT OnFrame(IMediaSample* sample)
    {
        BYTE* data = nullptr;
        const LONG length = sample->GetActualDataLength();
        // A sample that is unreadable or not exactly one frame long is dropped with S_OK: the
        // stream goes on and the count stays as it was.
        if (FAILED(sample->GetPointer(&data)) || !data || length != FrameBytes()) return S_OK;
        if (!m_started) {
            // Set before the wait, so the leading blank is tried once per run.
            m_started = true;
            if (Blank(m_before)) return S_FALSE;
        }
        const REFERENCE_TIME period = FramePeriod();
        // Times are in units of 100 ns. For the third 625-line frame m_sent is 2, so it runs from
        // 800000 to 1200000.
        const REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_sent) * period, stop = start + period;
        // The device output goes first because it may block and so sets the pace. If it refuses
        // the frame, the frame is not counted, the preview does not get it and the result goes
        // back upstream.
        const HRESULT hr = m_out.Send(data, length, start, stop);
        if (hr != S_OK) return hr;
        ++m_sent;
        m_preview.Send(data, length, start, stop);
        return S_OK;
    }
    HRESULT OnEnd()
    {
        // An interrupted wait means a stop or a flush, and then no end of stream is sent.
        if (Blank(m_after)) return S_OK;
        m_out.End();
        m_preview.End();
        return S_OK;
    }
    void Interrupt(bool on) { on ? SetEvent(m_stop) : ResetEvent(m_stop); }

private:
    REFERENCE_TIME FramePeriod() const { return FrameBytes() == static_cast<LONG>(DV_FRAME_BYTES_625) ? 400000 : 333667; }
    // Waits out `frames` frame periods with nothing sent; true when stopped meanwhile.
    bool Blank(DWORD frames)
    {
        if (!frames) return false;
        // Multiplied in 64 bits before dividing down to milliseconds: 25 frames of 400000 give
        // 1000 ms, 30 frames of 333667 give 1001 ms.
        const auto ms = static_cast<DWORD>(static_cast<REFERENCE_TIME>(frames) * FramePeriod() / 10000);
        return WaitForSingleObject(m_stop, ms) == WAIT_OBJECT_0;
    }

    DvTeeInput m_input;
    HANDLE m_stop;
    bool m_started = false; // streaming thread only
    // Atomic because GetProgress and SetFrameCount take no lock while the streaming thread counts.
    std::atomic<DWORD> m_frames{0}, m_sent{0};
};

DvTeeInput::DvTeeInput(DvTee* tee, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("DvTeeInput", tee, lock, phr, u"Input"), m_tee(tee)
{ }

HRESULT DvTeeInput::CheckMediaType(const CMediaType* mt)
{
    return FrameBytesOf(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvTeeInput::Receive(IMediaSample* sample)
{
    // The base class checks the pin's state first; a sample it does not answer with S_OK never
    // reaches the tee.
    const HRESULT hr = CBaseInputPin::Receive(sample);
    return hr == S_OK ? m_tee->OnFrame(sample) : hr;
}

HRESULT DvTeeInput::EndOfStream()
{
    const HRESULT hr = CheckStreaming();
    return hr == S_OK ? m_tee->OnEnd() : hr;
}

HRESULT DvTeeInput::BeginFlush()
{
    // The base class goes first so that the pin turns new samples away. Then the event ends a
    // blank wait, and the flush of the outputs frees a delivery that is blocked downstream.
    const HRESULT hr = CBaseInputPin::BeginFlush();
    m_tee->Interrupt(true);
    m_tee->FlushOutputs(true);
    return hr;
}

HRESULT DvTeeInput::EndFlush()
{
    // The outputs and the event are made ready before the input takes samples again; otherwise a
    // new frame could meet an output still flushing or a blank that ends at once.
    m_tee->FlushOutputs(false);
    m_tee->Interrupt(false);
    return CBaseInputPin::EndFlush();
}

const AMOVIESETUP_MEDIATYPE kTypes[] = {{&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kTypes},
    {u"DV Out", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kTypes},
    {u"DV Preview", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_DvTee, u"DV Tee", MERIT_DO_NOT_USE, 3, kPins};
const CFactoryTemplate kTemplates[] = {{u"DV Tee", &CLSID_DvTee, DvTeeBase::CreateInstance<DvTee>, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
