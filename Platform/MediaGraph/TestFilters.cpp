// The test filters.
#include "TestFilters.h"

#include "CodecBackEnds.h"
#include "Base/Utf8.h"

#include "Com/Com.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------- push source

// Bytes read at a position: fewer only at the end of the file or on an error.
std::size_t ReadAt(int fd, void* buffer, std::size_t length, long long position)
{
    // A short read is not taken as the end: with 100 bytes asked for and 60 read, the next turn
    // asks for 40 at position + 60. An error after some bytes looks the same to the caller as the
    // end of the file, a count below length. The descriptor's own offset is neither used nor
    // moved.
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, static_cast<char*>(buffer) + done, length - done, position + static_cast<long long>(done));
        // A signal that interrupts the read before any byte arrives is no failure, so the same
        // range is asked for again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

class PushSource;

// The one output pin. The worker thread of CSourceStream calls FillBuffer for each frame, while
// seeks arrive on other threads through CSourceSeeking; m_seekLock guards what the two share: the
// start and stop times, the next frame and the two pending flags. Frame size, frame count and
// descriptor are settled in the constructor and only read afterwards.
class PushStream final : public CSourceStream, public CSourceSeeking {
public:
    PushStream(HRESULT* phr, PushSource* filter, const PushSourceConfig& config);
    ~PushStream() override
    {
        if (m_fd >= 0) ::close(m_fd);
    }

    // Both bases bring in IUnknown. Sending all three methods to the pin gives the object one
    // identity and one reference count, whichever interface the caller holds.
    HRESULT QueryInterface(REFIID iid, void** out) override { return CSourceStream::QueryInterface(iid, out); }
    ULONG AddRef() override { return CSourceStream::AddRef(); }
    ULONG Release() override { return CSourceStream::Release(); }

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
        return CSourceStream::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT GetMediaType(CMediaType* mt) override
    {
        *mt = m_config.mediaType;
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        // The upstream's or consumer's request is raised to the configured minimum, not lowered.
        props->cBuffers = std::max<LONG>(props->cBuffers, m_config.buffers);
        props->cbBuffer = std::max<LONG>(props->cbBuffer, m_frameBytes);
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // An allocator may grant something other than what was asked. FillBuffer writes
        // m_frameBytes without a further check of the buffer, so a smaller buffer has to be
        // refused here.
        return actual.cbBuffer < m_frameBytes ? E_FAIL : S_OK;
    }

    HRESULT OnThreadStartPlay() override
    {
        // Runs on the worker before its first frame, at the first start and again after each
        // Restart, so this is where a new start time takes effect. The division rounds down: with
        // frames of 400000 units and a start of 1000000, streaming begins at frame 2, whose time
        // of 800000 lies before the segment start.
        CAutoLock lock(&m_seekLock);
        m_next = m_config.frameDuration > 0 ? m_rtStart / m_config.frameDuration : 0;
        m_newSegment = true;
        m_discontinuityPending = true;
        return S_OK;
    }

    HRESULT FillBuffer(IMediaSample* sample) override
    {
        // Called on the worker with no lock held and before the frame number is taken. StopThread
        // cannot finish until this returns, so the hook must not itself wait for a stop or a seek
        // of this pin.
        if (m_config.beforeFrame) m_config.beforeFrame();
        LONGLONG frame;
        REFERENCE_TIME segmentStart, stop;
        bool newSegment, discontinuity;
        {
            // Everything a seek can change is copied in one go, so the frame is timed against one
            // consistent start and stop. The lock is dropped before the calls downstream and the
            // file read, which may take long.
            CAutoLock lock(&m_seekLock);
            frame = m_next++;
            segmentStart = m_rtStart;
            stop = m_rtStop;
            newSegment = m_newSegment;
            discontinuity = m_discontinuityPending;
            m_newSegment = m_discontinuityPending = false;
        }
        // S_FALSE makes the base class end the stream: it comes at the last frame, at the stop
        // time, and when the file yields too little.
        if (frame >= m_frames) return S_FALSE;
        // With frames of 400000 units, a gap of 1000000 and a discontinuity at frame 3, frame 2
        // starts at 800000 and frame 3 at 1200000 + 1000000 = 2200000. The stop time is compared
        // with this value, gaps included.
        REFERENCE_TIME start = frame * m_config.frameDuration;
        // Times count the gaps of the discontinuities before this frame.
        for (LONGLONG d : m_config.discontinuities)
            if (d <= frame) start += m_config.gapAtDiscontinuity;
        if (start >= stop) return S_FALSE;
        // Sent from the worker ahead of the first sample of a run, so that the segment and its
        // samples reach the consumer in order. The rate is fixed at 1.0 because ChangeRate refuses
        // others.
        if (newSegment) DeliverNewSegment(segmentStart, stop, 1.0);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        if (m_fd < 0) {
            // Without a file each byte of a frame holds the low eight bits of its number, so a
            // consumer can tell frames apart: frame 300 is filled with 44. The pattern repeats
            // after 256 frames.
            std::memset(data, static_cast<int>(frame & 0xFF), static_cast<std::size_t>(m_frameBytes));
        }
        LONG length = m_frameBytes;
        if (m_fd >= 0) {
            // One positioned read a frame: no seek, and no stdio buffer the
            // seek would throw away.
            const std::size_t got = ReadAt(m_fd, data, static_cast<std::size_t>(m_frameBytes), frame * m_frameBytes);
            // A partial frame is delivered only when keepShortLastFrame asks for it, and then with
            // its true length. A file of 1000 bytes in frames of 300 gives 100 bytes for frame 3,
            // read at position 900.
            if (got == 0 || (got != static_cast<std::size_t>(m_frameBytes) && !m_config.keepShortLastFrame))
                return S_FALSE;
            length = static_cast<LONG>(got);
        }
        sample->SetActualDataLength(length);
        // Stream time is relative to the segment start, as after a seek.
        REFERENCE_TIME sampleStart = start - segmentStart;
        REFERENCE_TIME sampleEnd = sampleStart + m_config.frameDuration;
        sample->SetTime(&sampleStart, &sampleEnd);
        sample->SetSyncPoint(TRUE);
        // The first sample after a start or seek is marked as well as the configured frames, since
        // it does not follow on from what the consumer had before.
        if (discontinuity || m_config.discontinuities.count(frame)) sample->SetDiscontinuity(TRUE);
        if (m_config.realTime) WaitUntil(sampleStart);
        return S_OK;
    }

    HRESULT ChangeStart() override { return Restart(); }
    HRESULT ChangeStop() override { return Restart(); }
    HRESULT ChangeRate() override
    {
        // The new rate is already stored when this is called. It is put back to 1.0 before the
        // failure is returned, so that a later query does not report a rate that is not in force.
        CAutoLock lock(&m_seekLock);
        if (m_dRateSeeking != 1.0) {
            m_dRateSeeking = 1.0;
            return E_INVALIDARG;
        }
        return S_OK;
    }

    bool Opened() const { return m_frames >= 0; }

private:
    // The standard restart: flush downstream, stop the thread, start again.
    HRESULT Restart()
    {
        // The order matters. The flush frees a worker blocked in a downstream Receive or waiting
        // for a buffer, so that StopThread can return; the flush ends only once the worker has
        // stopped, so no old sample can follow it; PauseThread then starts the loop anew. The
        // caller must not hold m_seekLock, because the worker may need it to finish its frame.
        // With no thread there is nothing to do: the next start reads the new times.
        if (ThreadExists()) {
            DeliverBeginFlush();
            StopThread();
            DeliverEndFlush();
            PauseThread();
        }
        return S_OK;
    }

    // Stream time runs only while the graph runs: a paused live source waits.
    void WaitUntil(REFERENCE_TIME streamTime)
    {
        // The state and clock are read again on each turn, and each sleep is kept short, so that a
        // pause, a stop or a seek in the middle of a wait is noticed. If the stream time cannot be
        // read while running, the sample goes out without waiting.
        for (;;) {
            REFERENCE_TIME now = 0;
            const bool running = m_pFilter->State() == State_Running;
            if (running && (FAILED(m_pFilter->StreamTime(now)) || now >= streamTime)) return;
            Command com;
            // CheckRequest only looks at the command; it stays pending for the worker's own loop
            // to fetch and answer.
            if (CheckRequest(&com)) return; // a stop or seek is waiting: deliver now, the flush drops it
            const REFERENCE_TIME wait =
                running ? std::min<REFERENCE_TIME>(streamTime - now, 10 * MILLISECONDS) : MILLISECONDS;
            // Reference times count units of 100 ns, so dividing by 10 gives microseconds.
            std::this_thread::sleep_for(std::chrono::microseconds(wait / 10));
        }
    }

    PushSourceConfig m_config;
    CCritSec m_seekLock;
    int m_fd = -1;
    LONG m_frameBytes = 0;
    // Stays -1 until the constructor has worked out a count, which is how Opened tells a failed
    // source from one with no frames.
    LONGLONG m_frames = -1;
    LONGLONG m_next = 0;
    bool m_newSegment = true;
    bool m_discontinuityPending = true;
};

class PushSource final : public CSource {
public:
    explicit PushSource(HRESULT* phr) : CSource("PushSource", nullptr, CLSID_TestPushSource, phr) { }
    PushStream* m_stream = nullptr;
};

// The constructor has no result of its own: on a file that cannot be used it returns early with
// m_frames still -1, and CreatePushSource turns that into E_FAIL. CSourceSeeking is given only the
// address of m_seekLock, which is constructed after the bases.
PushStream::PushStream(HRESULT* phr, PushSource* filter, const PushSourceConfig& config)
    : CSourceStream("PushStream", phr, filter, u"Output"),
      CSourceSeeking("PushSeeking", static_cast<IPin*>(this), phr, &m_seekLock),
      m_config(config)
{
    m_frameBytes = config.frameBytes;
    if (config.file.empty()) {
        // Without a file the count is taken as it stands, so zero gives an empty stream. With a
        // file, a count of zero or less means no limit.
        m_frames = config.frameCount;
    } else {
        m_fd = ::open(config.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) return;
        struct stat st { };
        // Only a regular file has a size to divide into frames; a pipe or device gets -1 and is
        // refused below.
        const long long size = ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
        // A frame size of zero asks for DV: the size is worked out from the first four bytes of
        // the file. Fewer bytes are passed on with their real count.
        if (m_frameBytes == 0) {
            std::uint8_t header[4] = {};
            const std::size_t got = ReadAt(m_fd, header, sizeof header, 0);
            m_frameBytes = static_cast<LONG>(Discaro::Media::DvFrameBytes(header, got));
        }
        if (m_frameBytes <= 0 || size < 0) {
            m_frameBytes = 0;
            return;
        }
        // A file of 1000 bytes in frames of 300 has 3 whole frames, or 4 when the short last one
        // is kept. The limit is applied after that, so the short frame counts towards it.
        m_frames = size / m_frameBytes;
        if (config.keepShortLastFrame && size % m_frameBytes) ++m_frames;
        if (config.frameCount > 0) m_frames = std::min(m_frames, config.frameCount);
    }
    // Ten frames of 400000 units and one gap of 1000000 make 5000000. The stop time starts out
    // equal to this, so an unseeked run plays to the end.
    m_rtDuration = m_frames * config.frameDuration +
        static_cast<REFERENCE_TIME>(config.discontinuities.size()) * config.gapAtDiscontinuity;
    m_rtStop = m_rtDuration;
    m_dwSeekingCaps |= AM_SEEKING_CanGetCurrentPos;
}

// ---------------------------------------------------------------- counting sink

class CountingSink;

// The input pin decides whether a sample is acceptable and leaves the counting, dumping and
// holding to the filter. Its flush, segment and stop calls also go to the filter first and then on
// to the base class.
class SinkInput final : public CRenderedInputPin {
public:
    SinkInput(CountingSink* filter, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT Inactive() override;
    // S_FALSE tells the upstream that Receive does not block, so it need not set up a thread of
    // its own for this pin.
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

private:
    CountingSink* m_sink;
};

// A renderer that counts what it gets and can also write the payloads to a file or hold on to the
// samples. Counters, dump and held samples have a lock each, and OnReceive takes them one after
// another, not nested, so reading the counters does not wait for a disk write. Pause takes the
// dump lock inside the filter lock; keep that order.
class CountingSink final : public CBaseFilter, public ICountingSink, public IFileSinkFilter, public IMediaSeeking {
public:
    CountingSink(REFCLSID clsid, HRESULT* phr)
        : CBaseFilter("CountingSink", nullptr, &m_filterLock, clsid, phr), m_input(this, &m_filterLock, phr)
    {
        m_position = new CRendererPosPassThru("SinkPosition", CBaseFilter::GetOwner(), phr, &m_input);
        // The position object is aggregated, so an ordinary AddRef would count on this filter and
        // keep it alive for good. The non-delegating count belongs to the inner object alone and
        // is given back in the destructor.
        m_position->NonDelegatingAddRef();
    }
    ~CountingSink() override
    {
        m_position->NonDelegatingRelease();
        ReleaseHeld();
        if (m_dump) std::fclose(m_dump);
    }

    HRESULT QueryInterface(REFIID iid, void** out) override { return CBaseFilter::QueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_ICountingSink) return GetInterface(static_cast<ICountingSink*>(this), out);
        if (iid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), out);
        if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
        // The non-delegating query is needed: the ordinary one would be sent back to this filter
        // and end up here again.
        if (iid == IID_IMediaPosition) return m_position->NonDelegatingQueryInterface(iid, out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }

    // The dump file is made when the sink leaves the stopped state.
    HRESULT Pause() override
    {
        CAutoLock lock(&m_filterLock);
        if (IsStopped()) {
            // A dump that cannot be opened fails the call before the base class changes state, so
            // the filter stays stopped.
            HRESULT hr = OpenDump();
            if (FAILED(hr)) return hr;
        }
        return CBaseFilter::Pause();
    }

    HRESULT Stop() override
    {
        HRESULT hr = CBaseFilter::Stop();
        // Held samples keep their buffers from the allocator, so they are given back once the base
        // class has stopped the pin.
        ReleaseHeld();
        return hr;
    }

    // ICountingSink
    HRESULT GetCounters(SinkCounters* counters) override
    {
        if (!counters) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_countLock);
        *counters = m_counters;
        return S_OK;
    }
    HRESULT ResetCounters() override
    {
        std::lock_guard<std::mutex> guard(m_countLock);
        m_counters = SinkCounters{};
        return S_OK;
    }
    HRESULT HoldSamples(BOOL hold) override
    {
        // The flag is cleared before the samples are released, so that batches arriving from then
        // on are not held.
        m_hold = hold != FALSE;
        if (!m_hold) ReleaseHeld();
        return S_OK;
    }
    HRESULT AcceptMajorType(const GUID* major) override
    {
        CAutoLock lock(&m_filterLock);
        // Null or the zero GUID lifts the restriction. The value is looked at when a type is
        // checked, so an existing connection is not affected.
        m_major = major ? *major : GUID{};
        return S_OK;
    }

    // IFileSinkFilter
    HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE*) override
    {
        if (!file) return E_POINTER;
        CAutoLock lock(&m_filterLock);
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        m_fileName = file;
        return S_OK;
    }
    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override
    {
        if (!file) return E_POINTER;
        CAutoLock lock(&m_filterLock);
        // The count includes the terminator: a name of two characters takes 6 bytes. With no name
        // set the caller gets an empty string rather than null, and frees it with CoTaskMemFree in
        // either case.
        const std::size_t bytes = (m_fileName.size() + 1) * sizeof(OLECHAR);
        *file = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*file) return E_OUTOFMEMORY;
        std::memcpy(*file, m_fileName.c_str(), bytes);
        if (mt) std::memset(mt, 0, sizeof *mt);
        return S_OK;
    }

    // IMediaSeeking: the renderer's pass-through upstream.
    HRESULT GetCapabilities(DWORD* caps) override { return m_position->GetCapabilities(caps); }
    HRESULT CheckCapabilities(DWORD* caps) override { return m_position->CheckCapabilities(caps); }
    HRESULT IsFormatSupported(const GUID* f) override { return m_position->IsFormatSupported(f); }
    HRESULT QueryPreferredFormat(GUID* f) override { return m_position->QueryPreferredFormat(f); }
    HRESULT GetTimeFormat(GUID* f) override { return m_position->GetTimeFormat(f); }
    HRESULT IsUsingTimeFormat(const GUID* f) override { return m_position->IsUsingTimeFormat(f); }
    HRESULT SetTimeFormat(const GUID* f) override { return m_position->SetTimeFormat(f); }
    HRESULT GetDuration(LONGLONG* d) override { return m_position->GetDuration(d); }
    HRESULT GetStopPosition(LONGLONG* s) override { return m_position->GetStopPosition(s); }
    HRESULT GetCurrentPosition(LONGLONG* c) override { return m_position->GetCurrentPosition(c); }
    HRESULT ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) override
    {
        return m_position->ConvertTimeFormat(t, tf, s, sf);
    }
    HRESULT SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) override
    {
        return m_position->SetPositions(c, cf, s, sf);
    }
    HRESULT GetPositions(LONGLONG* c, LONGLONG* s) override { return m_position->GetPositions(c, s); }
    HRESULT GetAvailable(LONGLONG* e, LONGLONG* l) override { return m_position->GetAvailable(e, l); }
    HRESULT SetRate(double r) override { return m_position->SetRate(r); }
    HRESULT GetRate(double* r) override { return m_position->GetRate(r); }
    HRESULT GetPreroll(LONGLONG* p) override { return m_position->GetPreroll(p); }

    // Called by the pin, for one sample or a batch: the counters, the
    // position and the dump are taken once per batch (a splitter sends one
    // packet a sample).
    HRESULT OnReceive(IMediaSample* const* samples, LONG count)
    {
        IMediaSample* lastTimed = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_countLock);
            SinkCounters& c = m_counters;
            for (LONG i = 0; i < count; ++i) {
                IMediaSample* sample = samples[i];
                ++c.samples;
                c.bytes += sample->GetActualDataLength();
                if (sample->IsDiscontinuity() == S_OK) ++c.discontinuities;
                if (sample->IsSyncPoint() == S_OK) ++c.syncPoints;
                REFERENCE_TIME start, end;
                if (SUCCEEDED(sample->GetTime(&start, &end))) {
                    // A negative time stands for no timed sample yet. Equal starts pass: 0,
                    // 400000, 400000 keeps the flag, and a following 0 clears it until the
                    // counters are reset.
                    if (c.lastStart >= 0 && start < c.lastStart) c.timesIncreasing = false;
                    if (c.firstStart < 0) c.firstStart = start;
                    c.lastStart = start;
                    c.lastEnd = end;
                    lastTimed = sample;
                }
            }
        }
        // The position keeps only the latest time: the batch's last is enough.
        if (lastTimed) m_position->RegisterMediaTime(lastTimed);
        {
            // A stop closes the file: it waits for a write under way. The
            // lock also keeps the stream to this thread, so the stream's own
            // lock need not be taken for every packet.
            std::lock_guard<std::mutex> guard(m_dumpLock);
            for (LONG i = 0; i < count && m_dump; ++i) {
                BYTE* data = nullptr;
                samples[i]->GetPointer(&data);
                const LONG length = samples[i]->GetActualDataLength();
                if (length > 0 &&
                    fwrite_unlocked(data, 1, static_cast<std::size_t>(length), m_dump) !=
                        static_cast<std::size_t>(length)) {
                    // The graph is told as well as the upstream, so the run ends with an error.
                    // The batch has already been counted by then, but it is not held.
                    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
                    return E_FAIL;
                }
            }
        }
        if (m_hold) {
            std::lock_guard<std::mutex> guard(m_holdLock);
            for (LONG i = 0; i < count; ++i) {
                // Each held sample keeps a buffer out of its allocator. With enough of them held,
                // the upstream waits for a free buffer until ReleaseHeld runs.
                samples[i]->AddRef();
                m_held.push_back(samples[i]);
            }
        }
        return S_OK;
    }

    // The counter is chosen by a pointer to member, so the pin can raise any LONG counter under
    // the lock without a method for each.
    void Count(LONG SinkCounters::*field)
    {
        std::lock_guard<std::mutex> guard(m_countLock);
        ++(m_counters.*field);
    }

    HRESULT OpenDump()
    {
        std::lock_guard<std::mutex> guard(m_dumpLock);
        // No name means no dump, which is a success. An open dump is kept; otherwise the mode "w"
        // empties the file, so each new run from the stopped state replaces the last one's dump.
        if (m_fileName.empty() || m_dump) return S_OK;
        const std::string path = Discaro::Text::Utf16ToUtf8(m_fileName, U'?');
        m_dump = std::fopen(path.c_str(), "wbe");
        if (!m_dump) return E_FAIL;
        // Splitters deliver a packet's payload per sample: the stream's own
        // small buffer would cost a system call every couple of dozen.
        constexpr std::size_t kDumpBuffer = 1 << 20;
        if (!m_dumpBuffer) m_dumpBuffer.reset(new char[kDumpBuffer]);
        // setvbuf has to come before the first write to the stream. The buffer is kept for later
        // runs, and may be freed only after the stream is closed.
        std::setvbuf(m_dump, m_dumpBuffer.get(), _IOFBF, kDumpBuffer);
        return S_OK;
    }

    void CloseDump()
    {
        std::lock_guard<std::mutex> guard(m_dumpLock);
        if (m_dump) {
            std::fclose(m_dump);
            m_dump = nullptr;
        }
    }

    void ResetPosition() { m_position->ResetMediaTime(); }

    bool Accepts(const CMediaType* mt) { return m_major == GUID{} || mt->majortype == m_major; }

    void ReleaseHeld()
    {
        // The list is swapped out under the lock and released outside it: the last Release hands a
        // buffer back to its allocator and may wake the upstream, which must not run into
        // m_holdLock.
        std::vector<IMediaSample*> held;
        {
            std::lock_guard<std::mutex> guard(m_holdLock);
            held.swap(m_held);
        }
        for (IMediaSample* s : held) s->Release();
    }

private:
    CCritSec m_filterLock;
    SinkInput m_input;
    CRendererPosPassThru* m_position = nullptr;
    std::mutex m_countLock;
    SinkCounters m_counters;
    // Atomic because the application sets it while the streaming thread reads it without a lock.
    std::atomic<bool> m_hold{false};
    std::mutex m_holdLock;
    std::vector<IMediaSample*> m_held;
    std::u16string m_fileName;
    std::mutex m_dumpLock;
    std::FILE* m_dump = nullptr;
    std::unique_ptr<char[]> m_dumpBuffer; // outlives the stream that uses it
    GUID m_major{};
};

SinkInput::SinkInput(CountingSink* filter, CCritSec* lock, HRESULT* phr)
    : CRenderedInputPin("SinkInput", filter, lock, phr, u"Input"), m_sink(filter)
{ }

HRESULT SinkInput::CheckMediaType(const CMediaType* mt)
{
    return m_sink->Accepts(mt) ? S_OK : S_FALSE;
}

HRESULT SinkInput::Receive(IMediaSample* sample)
{
    // The base class checks the state first; S_FALSE during a flush is returned as it is, so
    // anything but S_OK keeps the sample from the sink.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    if (m_bAtEndOfStream) return VFW_E_SAMPLE_REJECTED_EOS;
    return m_sink->OnReceive(&sample, 1);
}

HRESULT SinkInput::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed)
{
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    // Each sample passes the pin's checks; those that do go to the sink together.
    HRESULT hr = S_OK;
    LONG passed = 0;
    // Stops at the first refusal. If the third of five samples is refused, two go to the sink,
    // processed becomes 2 and the third one's result is returned.
    while (passed < count) {
        hr = CBaseInputPin::Receive(samples[passed]);
        if (hr == S_OK && m_bAtEndOfStream) hr = VFW_E_SAMPLE_REJECTED_EOS;
        if (hr != S_OK) break;
        ++passed;
    }
    if (passed > 0) {
        const HRESULT sunk = m_sink->OnReceive(samples, passed);
        // When the sink fails, processed stays 0, even though the batch has been counted and part
        // of it may be in the dump.
        if (FAILED(sunk)) return sunk;
    }
    *processed = passed;
    return hr;
}

HRESULT SinkInput::EndOfStream()
{
    m_sink->Count(&SinkCounters::endOfStreams);
    return CRenderedInputPin::EndOfStream();
}

HRESULT SinkInput::BeginFlush()
{
    m_sink->Count(&SinkCounters::flushes);
    HRESULT hr = CRenderedInputPin::BeginFlush();
    // Flushing first, then give back what is held: the upstream may take a
    // buffer at once, and what it delivers with it must be refused.
    m_sink->ReleaseHeld();
    return hr;
}

HRESULT SinkInput::EndFlush()
{
    // The position from before the flush is forgotten while the pin still refuses samples, so a
    // new sample's time cannot be wiped by mistake.
    m_sink->ResetPosition();
    return CRenderedInputPin::EndFlush();
}

HRESULT SinkInput::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    m_sink->Count(&SinkCounters::newSegments);
    return CRenderedInputPin::NewSegment(start, stop, rate);
}

HRESULT SinkInput::Inactive()
{
    // Reached when the filter stops. Closing here writes out what is still buffered, so the dump
    // can be read after the stop.
    m_sink->CloseDump();
    return CRenderedInputPin::Inactive();
}

} // namespace

HRESULT CreatePushSource(const PushSourceConfig& config, IBaseFilter** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) PushSource(&hr);
    if (!filter) return E_OUTOFMEMORY;
    // This reference is the one the caller receives. On the failure path below, releasing it
    // destroys the filter.
    filter->NonDelegatingAddRef();
    auto* stream = new (std::nothrow) PushStream(&hr, filter, config);
    if (!stream || FAILED(hr) || !stream->Opened()) {
        filter->NonDelegatingRelease(); // deletes the stream with it
        return stream ? (FAILED(hr) ? hr : E_FAIL) : E_OUTOFMEMORY;
    }
    filter->m_stream = stream;
    *out = filter;
    return S_OK;
}

namespace {

// Both public sinks are the same class and differ only in the class id they report.
HRESULT CreateSink(REFCLSID clsid, IBaseFilter** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto* sink = new (std::nothrow) CountingSink(clsid, &hr);
    if (!sink) return E_OUTOFMEMORY;
    sink->NonDelegatingAddRef();
    if (FAILED(hr)) {
        sink->NonDelegatingRelease();
        return hr;
    }
    *out = sink;
    return S_OK;
}

} // namespace

HRESULT CreateCountingSink(IBaseFilter** out)
{
    return CreateSink(CLSID_CountingSink, out);
}
HRESULT CreateNullRenderer(IBaseFilter** out)
{
    return CreateSink(CLSID_NullRenderer, out);
}

CUnknown* NewNullRendererObject(IUnknown* outer, HRESULT* phr)
{
    // Aggregation is refused because the constructor takes no outer object.
    if (outer) {
        if (phr) *phr = CLASS_E_NOAGGREGATION;
        return nullptr;
    }
    HRESULT hr = S_OK;
    auto* sink = new (std::nothrow) CountingSink(CLSID_NullRenderer, &hr);
    if (phr) *phr = sink ? hr : E_OUTOFMEMORY;
    // Unlike CreateSink, no reference is added here, and a failed construction still returns the
    // object with the error in phr; the caller has to deal with both.
    return sink;
}
