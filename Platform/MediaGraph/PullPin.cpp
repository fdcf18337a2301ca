/*
 * Runs a worker thread that pulls a byte range from an asynchronous reader and pushes it to the
 * derived class. Connect obtains the reader, an allocator and the stream length; Active commits
 * the allocator and starts the thread, and Inactive ends it. Positions are kept as bytes times
 * UNITS and turned back into bytes in Process. The control methods share m_AccessLock2 and call
 * one another while holding it, so the lock has to be recursive. The worker reads the range and
 * pointers without that lock, so they change only while no thread runs.
 */
#include "PullPin.h"

#include "Com/Object.h"

using Discaro::Com::Ptr;

CPullPin::CPullPin() = default;

CPullPin::~CPullPin()
{
    Disconnect();
}

HRESULT CPullPin::Connect(IUnknown* pUnk, IMemAllocator* pAlloc, BOOL bSync)
{
    if (!pUnk) return E_POINTER;
    CAutoLock lock(&m_AccessLock2);
    if (m_pReader) return VFW_E_ALREADY_CONNECTED;
    HRESULT hr = pUnk->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_pReader));
    if (FAILED(hr)) return hr;
    hr = DecideAllocator(pAlloc, nullptr);
    if (FAILED(hr)) {
        // Drops the reader again; otherwise the next Connect would be refused as already
        // connected.
        Disconnect();
        return hr;
    }
    LONGLONG total = 0, available = 0;
    hr = m_pReader->Length(&total, &available);
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    // A stream of 65,536 bytes gets a duration of 655,360,000,000.
    m_tDuration = total * UNITS;
    m_tStart = 0;
    m_tStop = m_tDuration;
    m_bSync = bSync != FALSE;
    return S_OK;
}

HRESULT CPullPin::Disconnect()
{
    CAutoLock lock(&m_AccessLock2);
    // The thread goes first because Process still uses the reader and allocator released below.
    if (ThreadExists()) Inactive();
    if (m_pReader) {
        m_pReader->Release();
        m_pReader = nullptr;
    }
    if (m_pAlloc) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    return S_OK;
}

HRESULT CPullPin::DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    ALLOCATOR_PROPERTIES request{};
    if (pProps)
        request = *pProps;
    else {
        request.cBuffers = 3;
        request.cbBuffer = 64 * 1024;
        request.cbAlign = 1;
    }
    IMemAllocator* actual = nullptr;
    HRESULT hr = m_pReader->RequestAllocator(pAlloc, &request, &actual);
    if (FAILED(hr)) return hr;
    // The old allocator is let go only after the reader has supplied a new one, so a failed
    // request leaves it in place.
    if (m_pAlloc) m_pAlloc->Release();
    m_pAlloc = actual;
    return S_OK;
}

HRESULT CPullPin::Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop)
{
    CAutoLock lock(&m_AccessLock2);
    const bool running = ThreadExists();
    // Process reads the range once when it starts, so a running thread is ended and started anew
    // to pick up the new one.
    if (running) Inactive();
    m_tStart = std::max<REFERENCE_TIME>(0, tStart);
    m_tStop = std::min(tStop, m_tDuration);
    if (running) return Active();
    return S_OK;
}

HRESULT CPullPin::Duration(REFERENCE_TIME* ptDuration)
{
    if (!ptDuration) return E_POINTER;
    *ptDuration = m_tDuration;
    return S_OK;
}

HRESULT CPullPin::Active()
{
    CAutoLock lock(&m_AccessLock2);
    if (!m_pReader || !m_pAlloc) return VFW_E_NOT_CONNECTED;
    if (ThreadExists()) return S_FALSE;
    // Committed before the thread exists, since GetBuffer fails on a decommitted allocator.
    HRESULT hr = m_pAlloc->Commit();
    if (FAILED(hr)) return hr;
    if (!Create()) return E_FAIL;
    // ThreadProc replies before it enters Process, so this returns while the reading goes on.
    return static_cast<HRESULT>(CallWorker(TM_Start));
}

HRESULT CPullPin::Inactive()
{
    CAutoLock lock(&m_AccessLock2);
    if (!ThreadExists()) return S_FALSE;
    // Free a reader waiting on I/O and a thread waiting for a buffer, then
    // end the thread.
    if (m_pReader) m_pReader->BeginFlush();
    if (m_pAlloc) m_pAlloc->Decommit();
    CallWorker(TM_Exit);
    Close();
    // Flushing ends only after the thread is gone, so no read can slip in between.
    if (m_pReader) m_pReader->EndFlush();
    return S_OK;
}

DWORD CPullPin::ThreadProc()
{
    for (;;) {
        DWORD request = GetRequest();
        switch (request) {
        case TM_Exit: Reply(S_OK); return 0;
        case TM_Pause: Reply(S_OK); break;
        case TM_Start:
            Reply(S_OK);
            Process();
            break;
        default: Reply(static_cast<DWORD>(E_UNEXPECTED)); break;
        }
    }
}

void CPullPin::Process()
{
    ALLOCATOR_PROPERTIES props{};
    m_pAlloc->GetProperties(&props);
    const LONGLONG blockBytes = std::max<LONG>(props.cbBuffer, 1);
    LONGLONG position = m_tStart / UNITS;
    const LONGLONG end = m_tStop / UNITS;
    bool first = true;
    while (position < end) {
        // The request is only peeked at here and stays pending for GetRequest.
        if (CheckRequest(nullptr)) return; // a pause or exit: ThreadProc answers it
        Ptr<IMediaSample> sample;
        HRESULT hr = m_pAlloc->GetBuffer(sample.Out(), nullptr, nullptr, 0);
        if (FAILED(hr)) return; // decommitted for a stop
        // With 65,536-byte blocks and a range of 100,000 bytes, the reads are 65,536 and then
        // 34,464.
        const LONGLONG length = std::min(blockBytes, end - position);
        REFERENCE_TIME start = position * UNITS;
        REFERENCE_TIME stop = (position + length) * UNITS;
        sample->SetTime(&start, &stop);
        if (m_bSync) {
            hr = m_pReader->SyncReadAligned(sample.Get());
        } else {
            hr = m_pReader->Request(sample.Get(), 0);
            if (SUCCEEDED(hr)) {
                IMediaSample* done = nullptr;
                DWORD_PTR user = 0;
                hr = m_pReader->WaitForNext(INFINITE, &done, &user);
            }
        }
        if (FAILED(hr)) {
            sample.Reset();
            if (hr != VFW_E_WRONG_STATE) OnError(hr);
            return;
        }
        const LONG actual = sample->GetActualDataLength();
        if (first) sample->SetDiscontinuity(TRUE);
        first = false;
        if (actual <= 0) break; // the stream ended early
        if (Receive(sample.Get()) != S_OK) return; // downstream is flushing or stopping
        position += actual;
    }
    // Reached when the range is done, empty or cut short by the stream; a stop, an error or a
    // refusal downstream returns earlier without it.
    EndOfStream();
}
