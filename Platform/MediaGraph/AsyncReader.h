#pragma once
// The asynchronous-reader family: a stream of bytes, an I/O worker with a
// work list and a done list, the output pin that offers IAsyncReader to a
// pulling input, and the reader filter that holds them.
#include "BaseClasses.h"
#include "MediaGraphExport.h"

#include <list>

// What the reader reads: positions in bytes.
class MEDIAGRAPH_API CAsyncStream {
public:
    virtual ~CAsyncStream();
    // Bytes read into buffer (fewer only at the end).
    virtual HRESULT Read(LONGLONG position, BYTE* buffer, LONG length, LONG* read) = 0;
    virtual LONGLONG Size(LONGLONG* available = nullptr) = 0;
    virtual DWORD Alignment() { return 1; }
};

// Requests go on the work list; the worker thread reads them and moves them
// to the done list, where WaitForNext picks them up. A flush fails what is
// waiting and makes WaitForNext return at once until it ends.
class MEDIAGRAPH_API CAsyncIo {
public:
    explicit CAsyncIo(CAsyncStream* stream);
    ~CAsyncIo();

    HRESULT Request(LONGLONG position, LONG length, bool aligned, BYTE* buffer, void* context, DWORD_PTR user);
    HRESULT WaitForNext(DWORD timeoutMs, void** context, DWORD_PTR* user, LONG* actual);
    HRESULT SyncReadAligned(LONGLONG position, LONG length, BYTE* buffer, LONG* actual, void* context);
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer);
    HRESULT Length(LONGLONG* total, LONGLONG* available);
    HRESULT Alignment(LONG* alignment);
    HRESULT BeginFlush();
    HRESULT EndFlush();

private:
    struct Item {
        LONGLONG position;
        LONG length;
        BYTE* buffer;
        void* context;
        DWORD_PTR user;
        HRESULT hr;
        LONG actual;
    };
    void Worker();
    void Complete(Item& item);

    CAsyncStream* m_stream;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::list<Item> m_work;
    std::list<Item> m_done;
    bool m_flushing = false;
    bool m_exit = false;
    int m_busy = 0; // requests the worker is reading now
    std::mutex m_readLock; // one read of the stream at a time
    std::thread m_thread;
};

class CAsyncReader;

class MEDIAGRAPH_API CAsyncOutputPin : public CBasePin, public IAsyncReader {
public:
    CAsyncOutputPin(HRESULT* phr, CAsyncReader* reader, CAsyncIo* io, CCritSec* lock);
    ~CAsyncOutputPin() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;

    HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override;
    HRESULT Request(IMediaSample* sample, DWORD_PTR user) override;
    HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) override;
    HRESULT SyncReadAligned(IMediaSample* sample) override;
    HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT Length(LONGLONG* total, LONGLONG* available) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    CAsyncReader* m_pReader;
    CAsyncIo* m_pIo;
    bool m_bQueriedForAsyncReader = false;
};

// A filter with one output pin reading a CAsyncStream; subclasses give the
// stream and the media type (the File Source sets both in Load).
class MEDIAGRAPH_API CAsyncReader : public CBaseFilter {
public:
    CAsyncReader(const char* name, IUnknown* outer, CAsyncStream* stream, HRESULT* phr, REFCLSID clsid);
    ~CAsyncReader() override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    const CMediaType* LoadType() const { return &m_mt; }

protected:
    CCritSec m_csFilter;
    CAsyncIo m_Io;
    CAsyncOutputPin m_OutputPin;
    CMediaType m_mt; // the stream's type; empty until known
};

// File Source (Async.), CLSID_AsyncReader: a new object, asked for iid (with
// an outer object only IID_IUnknown). The system filters' class creates it
// through this; a graph that needs no other system filter can call it
// without the codec back ends.
MEDIAGRAPH_API HRESULT CreateFileSourceAsync(IUnknown* outer, REFIID iid, void** out);
