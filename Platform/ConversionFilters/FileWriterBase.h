#pragma once
// The shape the three writer filters share: one rendered input "Input",
// IFileSinkFilter, IMediaSeeking and IMediaPosition reporting the end of the
// last sample written. The file is made when the filter leaves the stopped
// state and completed at the end of the stream (or at the stop). A write
// that fails ends the graph with EC_ERRORABORT and removes the partial file.
#include "ConversionFilterIds.h"
#include "MediaGraph/BaseClasses.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Discaro::ConversionFilters {

class FileWriterFilter;

// A thread of its own that runs one piece of work on each block handed to
// it, in the order handed, so that a writer's costly work (an encoding)
// runs beside the filters upstream. Push copies the block and waits only
// while the queue (kDepth) is full. Once a work has failed, the
// blocks still waiting are dropped and Push answers false. Close waits for
// the blocks handed over to be done and ends the thread (a later Push
// starts another); it answers whether every work succeeded, and forgets it.
class WorkLine {
public:
    using Work = std::function<bool(const BYTE* data, LONG length)>;
    explicit WorkLine(Work work) : m_work(std::move(work)) { }
    ~WorkLine() { Close(); }
    WorkLine(const WorkLine&) = delete;
    WorkLine& operator=(const WorkLine&) = delete;

    bool Push(const BYTE* data, LONG length);
    bool Close();

private:
    void Run();

    // Blocks that may wait (for the AC-3 writer, a sound frame each: about
    // two seconds). A pusher that finds them all waiting sleeps until half
    // are done, so that the two threads wake each other seldom.
    static constexpr std::size_t kDepth = 64;
    // The blocks that wake the thread when it sleeps for work.
    static constexpr std::size_t kWakeAt = kDepth / 4;
    Work m_work;
    std::mutex m_lock;
    std::condition_variable m_wake; // the thread: a block or the close
    std::condition_variable m_room; // Push: room in the queue, or a failure
    std::deque<std::vector<BYTE>> m_blocks;
    std::vector<std::vector<BYTE>> m_spare;
    bool m_closing = false;
    bool m_failed = false;
    bool m_runWaits = false; // the thread sleeps for a block
    bool m_pushWaits = false; // Push sleeps for room
    std::thread m_thread;
};

class FileWriterInput final : public CRenderedInputPin {
public:
    FileWriterInput(FileWriterFilter* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

private:
    FileWriterFilter* m_writer;
};

class FileWriterFilter : public CBaseFilter, public IFileSinkFilter, public IMediaSeeking, public IFileSinkWriteWatch {
public:
    FileWriterFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr);
    ~FileWriterFilter() override;

    HRESULT QueryInterface(REFIID iid, void** out) override { return CBaseFilter::QueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }
    HRESULT Pause() override;
    HRESULT Stop() override;

    // IFileSinkFilter
    HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override;

    // IFileSinkWriteWatch
    HRESULT SetWriteWatch(FileWriteWatch watch, void* context) override;

    // IMediaSeeking: the position is the end of the last sample written.
    HRESULT GetCapabilities(DWORD* caps) override;
    HRESULT CheckCapabilities(DWORD* caps) override;
    HRESULT IsFormatSupported(const GUID* format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT IsUsingTimeFormat(const GUID* format) override;
    HRESULT SetTimeFormat(const GUID* format) override;
    HRESULT GetDuration(LONGLONG* duration) override;
    HRESULT GetStopPosition(LONGLONG* stop) override;
    HRESULT GetCurrentPosition(LONGLONG* current) override;
    HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                              const GUID* sourceFormat) override;
    HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
    HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;
    HRESULT GetPreroll(LONGLONG* preroll) override;

    // What the subclass does with the stream.
    virtual HRESULT CheckInputType(const CMediaType* mt) = 0;
    virtual bool Begin(const CMediaType& mt) = 0; // file open; false fails the pause
    virtual bool Consume(const BYTE* data, LONG length) = 0; // false: a write failed
    virtual bool Finish() = 0; // end of stream: drain; false: a write failed

    bool Received(IMediaSample* sample); // false once a write has failed
    bool Ended();

protected:
    bool WriteBytes(const void* data, std::size_t length);

private:
    void CloseFile(bool keep);
    void Fail();

    CCritSec m_lock;
    CCritSec m_receiveLock;
    FileWriterInput m_input;
    CRendererPosPassThru* m_position = nullptr;
    std::u16string m_fileName;
    std::string m_path;
    std::FILE* m_file = nullptr;
    std::unique_ptr<char[]> m_buffer; // m_file's, kept for the next run; outlives it
    FileWriteWatch m_watch = nullptr; // changed only while stopped
    void* m_watchContext = nullptr;
    std::int64_t m_written = 0; // bytes written to m_file
    bool m_failed = false;
    bool m_finished = false;
};

} // namespace Discaro::ConversionFilters
