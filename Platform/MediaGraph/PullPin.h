#pragma once
// CPullPin: reads an upstream IAsyncReader on a thread of its own, block by
// block (the allocator's buffer size), and hands each block to Receive; the
// end of the range becomes EndOfStream, a read error OnError. Reading starts
// when Active is called (a filter calls it at pause or at run, as it needs).
#include "BaseClasses.h"
#include "MediaGraphExport.h"

class MEDIAGRAPH_API CPullPin : public CAMThread {
public:
    CPullPin();
    ~CPullPin() override;

    // pUnk: the upstream output pin. Without an allocator one is asked of the
    // reader through DecideAllocator.
    HRESULT Connect(IUnknown* pUnk, IMemAllocator* pAlloc, BOOL bSync);
    HRESULT Disconnect();
    virtual HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps);
    // Byte range to read, given as times (bytes x 10,000,000).
    HRESULT Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop);
    // The length of the stream in bytes x 10,000,000.
    HRESULT Duration(REFERENCE_TIME* ptDuration);
    HRESULT Active();
    HRESULT Inactive();
    IAsyncReader* GetReader() { return m_pReader; }

    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual void OnError(HRESULT hr) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;

protected:
    IMemAllocator* m_pAlloc = nullptr;

private:
    enum ThreadMsg { TM_Pause, TM_Start, TM_Exit };
    DWORD ThreadProc() override;
    void Process();

    IAsyncReader* m_pReader = nullptr;
    CCritSec m_AccessLock2;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0;
    REFERENCE_TIME m_tDuration = 0;
    bool m_bSync = true;
};
