// rawdvtee.ax: the write-back source of the DV plug-in for raw DV files. Its
// input takes a file source's byte stream; from the pause on, a thread of
// its own reads the file frame by frame and sends each frame on "DV Out"
// and "DV Preview" (DvTeeBase.h).
#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "CaptureFilterIds.h"
#include "DvTeeBase.h"
#include "Com/Object.h"
#include "Events/WinEvent.h"
#include "Events/WinThread.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/SystemFilters.h"
#include "MediaGraph/Uuids.h"

namespace {

using Discaro::Com::Ptr;
using Discaro::Media::DV_FRAME_BYTES_625;

class RawDvTee;

// Input pin that pulls rather than receives: connecting opens the file through the tee and
// disconnecting closes it, so the tee has a reader just as long as this pin has a partner.
class TeeInput final : public CBaseInputPin {
public:
    TeeInput(RawDvTee* tee, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        return mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The query's result decides the connection, so an upstream pin without IAsyncReader is
    // refused. The pointer is released on return; Open asks for its own.
    HRESULT CheckConnect(IPin* pin) override
    {
        const HRESULT hr = CBaseInputPin::CheckConnect(pin);
        if (FAILED(hr)) return hr;
        Ptr<IAsyncReader> reader;
        return pin->QueryInterface(IID_IAsyncReader, reader.OutVoid());
    }
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;

private:
    RawDvTee* m_tee;
};

class RawDvTee final : public DvTeeBase {
public:
    // The stop event is manual-reset: once set, each later check on the reader thread sees it,
    // until StartReading resets it.
    RawDvTee(IUnknown* outer, HRESULT* phr)
        : DvTeeBase("Raw DV Tee", outer, CLSID_RawDvTee, phr),
          m_input(this, &m_lock, phr),
          m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        SetInput(&m_input);
    }
    // The reader thread uses this object's members and the event, so it must have ended before
    // either goes away.
    ~RawDvTee() override
    {
        StopReading();
        CloseHandle(m_stop);
    }

    // The file's first frame names its system and the outputs' type.
    HRESULT Open(IPin* upstream)
    {
        Ptr<IAsyncReader> reader;
        HRESULT hr = upstream->QueryInterface(IID_IAsyncReader, reader.OutVoid());
        if (FAILED(hr)) return hr;
        std::vector<BYTE> first(DV_FRAME_BYTES_625);
        LONGLONG total = 0, available = 0;
        if (FAILED(reader->Length(&total, &available)) || total <= 0) return VFW_E_UNSUPPORTED_STREAM;
        // Asks for one 625-line frame, the larger of the two sizes; a shorter file is read as far
        // as it goes, and DvFrameBytes judges what came.
        const LONG n = static_cast<LONG>(std::min<LONGLONG>(total, static_cast<LONGLONG>(first.size())));
        if (FAILED(reader->SyncRead(0, n, first.data()))) return VFW_E_UNSUPPORTED_STREAM;
        const std::size_t frameBytes = Discaro::Media::DvFrameBytes(first.data(), static_cast<std::size_t>(n));
        if (!frameBytes || FAILED(MakeDvMediaType(first.data(), frameBytes, true, &m_type)))
            return VFW_E_UNSUPPORTED_STREAM;
        // The reader and the sizes are stored only once every check has passed.
        m_reader = reader;
        m_length = total;
        m_frameBytes = static_cast<LONG>(frameBytes);
        // In units of 100 ns: 400000 is 40 ms (25 frames a second), 333667 is about 33.37 ms
        // (29.97 frames a second).
        m_frameTime = frameBytes == DV_FRAME_BYTES_625 ? 400000 : 333667;
        return S_OK;
    }
    // The thread reads through m_reader without a lock, so it is ended before the pointer is
    // dropped.
    void Close()
    {
        StopReading();
        m_reader.Reset();
        m_frameBytes = 0;
    }

    const CMediaType& Type() const override { return m_type; }
    LONG FrameBytes() const override { return m_frameBytes; }

    // The state is taken before the base call, which changes it: only the step from stopped to
    // paused starts a thread, while a pause out of running leaves the present one alone. Without a
    // connected "DV Out" nothing is read, even if the preview is connected.
    HRESULT Pause() override
    {
        CAutoLock lock(&m_lock);
        const bool starting = IsStopped();
        const HRESULT hr = CBaseFilter::Pause();
        if (SUCCEEDED(hr) && starting && m_reader && m_out.IsConnected()) StartReading();
        return hr;
    }
    HRESULT Stop() override
    {
        StopReading();
        return CBaseFilter::Stop();
    }

private:
    void StartReading()
    {
        // The event is still set from the last stop; left so, the new thread would leave at its
        // first check.
        ResetEvent(m_stop);
        m_thread = CreateThread(nullptr, 0, &RawDvTee::Reader, this, 0, nullptr);
    }
    // Does nothing without a thread, so Stop, Close and the destructor may each call it. The event
    // must be set before the wait, or a thread between two frames would read on to the end of the
    // file.
    void StopReading()
    {
        if (!m_thread) return;
        SetEvent(m_stop);
        // A send waiting for the camcorder's buffer is released by the
        // outputs' decommit.
        m_out.Inactive();
        m_preview.Inactive();
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    // With 0 this only polls; with a longer time it is a sleep that a stop cuts short.
    bool Stopping(DWORD waitMs) { return WaitForSingleObject(m_stop, waitMs) == WAIT_OBJECT_0; }

    static DWORD Reader(void* self)
    {
        static_cast<RawDvTee*>(self)->Read();
        return 0;
    }

    // Runs on the reader thread. The lead-in and lead-out waits are counted in frames of whole
    // milliseconds: 333667 / 10000 gives 33, so an m_before of 30 waits 990 ms.
    void Read()
    {
        const DWORD framePeriodMs = static_cast<DWORD>(m_frameTime / 10000);
        if (m_before && Stopping(m_before * framePeriodMs)) return;
        std::vector<BYTE> frame(static_cast<std::size_t>(m_frameBytes));
        REFERENCE_TIME start = 0;
        // A partial last frame is left out: with frames of 120000 bytes and a file of 300000, the
        // frames at 0 and 120000 go out, and 240000 + 120000 passes the end.
        for (LONGLONG at = 0; at + m_frameBytes <= m_length; at += m_frameBytes) {
            if (Stopping(0)) return;
            // A failed read aborts the graph by event; no end of stream follows.
            if (FAILED(m_reader->SyncRead(at, m_frameBytes, frame.data()))) {
                NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
                return;
            }
            const REFERENCE_TIME stop = start + m_frameTime;
            // "DV Out" rules the loop: any result but S_OK ends it without an end of stream. The
            // preview's result is ignored, so a failing preview does not end the transfer.
            if (m_out.Send(frame.data(), m_frameBytes, start, stop) != S_OK) return;
            m_preview.Send(frame.data(), m_frameBytes, start, stop);
            start = stop;
        }
        if (m_after && Stopping(m_after * framePeriodMs)) return;
        m_out.End();
        m_preview.End();
    }

    TeeInput m_input;
    CMediaType m_type;
    Ptr<IAsyncReader> m_reader;
    LONGLONG m_length = 0;
    LONG m_frameBytes = 0;
    REFERENCE_TIME m_frameTime = 333667;
    HANDLE m_stop;
    // Null whenever no thread is held; StopReading goes by this.
    HANDLE m_thread = nullptr;
};

TeeInput::TeeInput(RawDvTee* tee, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin("RawDvTeeInput", tee, lock, phr, u"Input"), m_tee(tee)
{ }

// Open comes first, so a file whose start is not recognised as DV fails the connection itself and
// not a later run.
HRESULT TeeInput::CompleteConnect(IPin* pin)
{
    const HRESULT hr = m_tee->Open(pin);
    return FAILED(hr) ? hr : CBaseInputPin::CompleteConnect(pin);
}

HRESULT TeeInput::BreakConnect()
{
    m_tee->Close();
    return CBaseInputPin::BreakConnect();
}

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Interleaved, &MEDIASUBTYPE_dvsd}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kInputTypes},
    {u"DV Out", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
    {u"DV Preview", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_RawDvTee, u"Raw DV Tee", MERIT_DO_NOT_USE, 3, kPins};
const CFactoryTemplate kTemplates[] = {{u"Raw DV Tee", &CLSID_RawDvTee, DvTeeBase::CreateInstance<RawDvTee>, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
