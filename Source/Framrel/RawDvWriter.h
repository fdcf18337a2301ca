#pragma once
// RawDvWriter: the raw DV file writer of Framrel.ax. The streaming thread
// checks every frame (system, identity, copy flags, dates, ATN range, speed)
// and decides where files split; accepted frames go into a 4,464,000-byte
// buffer that one writer thread empties into numbered files: raw DV written
// past the page cache in whole sectors (the last write cut back to the
// frames), or MPEG-2 through tervanedvm2's stream calls.
//
// Locks: the filter lock (state changes), a name lock, the receive lock (the
// streaming path and WouldSplit) and the queue lock (buffer fill, requests,
// the recording flag as the output side sees it, the dates of the files).
// File writes run outside the queue lock on bytes only the writer removes.
#include "IRawDvWriter.h"

#include "CaptureKit/CaptureFiles.h"
#include "DvCodec/DvCodecLoader.h"
#include "MediaGraph/BaseClasses.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawDvWriterFilter;
class RawDvWriterInputPin;

class RawDvWriter final : public CUnknown, public IFileSinkFilter, public IRawDvWriter {
public:
    static constexpr std::uint32_t kBufferSize = 4464000;
    static constexpr std::uint32_t kBufferLimit = 4320000; // 36 frames of 525/60, 30 of 625/50
    // Buffers the streaming thread fills in turn while the writer thread
    // empties the oldest: a write the disk holds up for a while (another
    // program writing) costs no frames until all of them are full.
    static constexpr std::size_t kPoolBuffers = 8;
    // The largest direct-I/O granule written unbuffered; a file on a volume
    // that wants more goes through the page cache.
    static constexpr std::uint32_t kMaxSector = 65536;
    // Raw files are allocated this far ahead of their bytes, and cut back
    // at close: writes then rarely wait for the file system's allocation.
    static constexpr std::uint64_t kAllocateAhead = 32u << 20;
    static constexpr std::uint32_t kPcmBytes = 233280;
    static constexpr std::size_t kMaxName = 260;
    static constexpr std::uint32_t kNoAtn = 0x7FFFFF;

    RawDvWriter(IUnknown* outer, HRESULT* phr);
    ~RawDvWriter() override;
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    // IFileSinkFilter
    HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* mt) override;
    HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt) override;

    // IRawDvWriter
    HRESULT StartRecording() override;
    HRESULT StopRecording() override;
    HRESULT SetFileIndex(DWORD index) override;
    HRESULT SetSplitConditions(DWORD flags) override;
    HRESULT GetLastFrameTime(DWORD* time) override;
    HRESULT SetFolder(LPCWSTR folder) override;
    HRESULT SetMaxFileSize(DWORD low, DWORD high) override;
    HRESULT SetFreeSpaceReserve(DWORD low, DWORD high) override;
    HRESULT SetAcceptFlags(DWORD flags) override;
    HRESULT SetAtnRange(DWORD start, DWORD end) override;
    HRESULT GetAtn(DWORD* atn, BOOL boundary) override;
    HRESULT WouldSplit(BOOL* result) override;
    HRESULT SetNotifyFlags(DWORD flags) override;
    HRESULT ResetAtn() override;
    HRESULT SetOutputFormat(DWORD format, DWORD mode, DWORD videoBitRate, DWORD audioBitRate) override;

    // The input pin's path, under the receive lock.
    HRESULT Receive(IMediaSample* sample);
    void ProcessFrame(BYTE* frame, LONG length);
    CCritSec* ReceiveLock() { return &m_receiveLock; }

    // Seams for tests: events go to sink instead of the graph; a held
    // writer thread takes no request until released.
    void SetEventSinkForTesting(Discaro::Capture::EventSink sink) { m_testSink = std::move(sink); }
    void HoldWriterForTesting(bool hold);
    // Returns when the writer has handled every request queued so far: a
    // test feeding frames faster than a tape plays keeps the buffer from
    // filling.
    void WaitWriterIdleForTesting();
    // As when the writer thread cannot be started: the streaming thread
    // writes the buffer itself. Only before the first recording.
    void StopWriterThreadForTesting();

private:
    struct Slot {
        Discaro::DvCodec::DvSystemData data;
        Discaro::DvCodec::DvWaveInfo wave;
        int system = 0;
        int trackFormat = 1;
        int aspect = 0;
    };
    struct WriteRequest {
        std::uint32_t Bytes = 0;
        std::uint32_t Frames = 0;
        std::int32_t FileIndex = 0;
        std::uint32_t Close = 0;
        std::uint32_t Delete = 0;
        std::uint32_t Reach = 0; // writer thread: buffer bytes of the current file when taken
    };
    HRESULT Notify(LONG code, LONG_PTR p1, LONG_PTR p2);
    void CheckRecordingFrame(BYTE* frame, LONG length);
    bool IsFrameAccepted(const Slot& cur);
    bool IsSplitPoint(const Slot& cur, const Slot& prev) const;
    bool FreeSpace(std::uint64_t* bytes);
    void StopPath();
    void EncodeSilence(BYTE* frame, const Slot& cur, const Slot& prev);
    void StoreDate(const Slot& cur);

    // Output side.
    void QueueOpen();
    void QueueCloseAndWait();
    void AppendFrame(const BYTE* frame, LONG length);
    // A frame whose time has not come by the graph's clock comes from a
    // source that is not paced by one (a file replayed at full speed): it
    // may wait for the writer to free a buffer, as a file source waits on
    // its downstream. A frame that is due is dropped as the buffer's rule
    // says: a live source would lose what came behind it.
    bool MayWaitForRoom(IMediaSample* sample);
    // Under the queue lock (held by lock): true when a buffer took the
    // frame's room, false when the frame is dropped.
    bool WaitForRoomLocked(std::unique_lock<std::mutex>& lock, std::uint32_t length);
    bool StreamingEnds() const; // the graph stops or flushes
    void SplitFile();
    // Files of captures that died in the pattern's folder, cut to their
    // whole frames and named, before a recording starts there.
    void RepairLeftovers();
    void Queue(const WriteRequest& r); // under the queue lock
    // Under the queue lock: drops the oldest bytes buffered; moves what is
    // left of a full buffer (less than a sector) in front of the next one's
    // bytes, so that the next write starts on a sector; forgets everything.
    void ConsumeLocked(std::uint32_t bytes);
    void CarryLocked(std::uint32_t sector);
    // The first buffer's bytes moved onto the sector grid, where a file
    // ended in the middle of a sector.
    void AlignFrontLocked(std::uint32_t sector);
    void ResetBuffersLocked();
    void AllocateAhead(std::uint64_t bytes);
    void WriterThread();
    // Whether the writer thread holds virtual time while it writes.
    void HoldClock(bool hold);
    void WriterPass(); // the requests queued now; inline when there is no thread
    bool HandleRequest(const WriteRequest& r);
    HRESULT OpenFile(std::int32_t index);
    void CloseFile(std::int32_t index, bool remove);
    bool WriteBuffer(const BYTE* data, std::uint32_t* length);
    void EndRecordingFromWriter();
    std::uint32_t EncodeMpeg(const WriteRequest& r);
    int DecodeFrameAudio(const BYTE* frame, int system, std::int16_t* pcm, int* rate, int* channels);

    CCritSec m_filterLock;
    CCritSec m_receiveLock;
    RawDvWriterFilter* m_filter = nullptr;
    RawDvWriterInputPin* m_pin = nullptr;
    CPosPassThru* m_position = nullptr;
    Discaro::Capture::EventSink m_testSink;

    Discaro::DvCodec::Brimlet m_brimlet;
    Discaro::DvCodec::DvAudio m_dvau;
    Discaro::DvCodec::DvMpeg2 m_mpeg2;
    bool m_brimletLoaded = false, m_dvauLoaded = false, m_mpeg2Loaded = false;

    // Names, under their own lock: the writer thread must never wait for
    // the filter lock, which a stopping graph holds while it waits for the
    // streaming thread, which may wait for the writer.
    std::mutex m_nameLock;
    std::u16string m_pattern, m_folder;
    bool m_hasPattern = false;
    std::atomic<std::uint32_t> m_sector{4096};

    std::atomic<bool> m_recording{false};
    std::atomic<std::int32_t> m_fileIndex{0};
    Slot m_slots[3];
    int m_current = 0, m_previous = 1, m_boundary = 2;
    std::atomic<DWORD> m_lastFrameTime{0};
    std::atomic<DWORD> m_splitConditions{0x1F}, m_acceptFlags{0x3F}, m_notifyFlags{0};
    std::atomic<std::uint64_t> m_bytesInFile{0};
    std::atomic<std::uint64_t> m_maxFileSize{0x100000000ULL}, m_reserve{0x3200000};
    bool m_firstAnalysed = true, m_anyFrameSeen = false;
    std::atomic<bool> m_firstAfterStart{false}, m_newFile{false};
    std::atomic<DWORD> m_atnStart{0xFFFFFFFF}, m_atnEnd{0xFFFFFFFF};
    bool m_pastEnd = false;
    std::atomic<int> m_outputFormat{RAWDV_OUTPUT_RAW};
    std::atomic<DWORD> m_encodeMode{0}, m_videoBitRate{0}, m_audioBitRate{0};
    std::int16_t m_silence[1944 * 2] = {};
    bool m_suppressStartEvent = false;

    // Output side (queue lock unless noted).
    std::mutex m_queueLock;
    // The buffers in use, oldest first: the writer empties the first, the
    // streaming thread fills the last. A buffer's bytes run from start; a
    // new buffer starts kMaxSector plus where its predecessor's bytes end,
    // modulo kMaxSector, so that a buffer sits on the same sector grid as
    // the file: the less than a sector a full buffer leaves is copied in
    // front of the next one's bytes instead of moving them all.
    struct Chunk {
        BYTE* data = nullptr;
        std::uint32_t fill = 0;
        std::uint32_t start = kMaxSector;
        BYTE* begin() const { return data + start; }
    };
    static constexpr std::size_t kChunkBytes =
        (kBufferSize + kMaxSector - 1) / kMaxSector * kMaxSector + 2 * kMaxSector;
    std::deque<Chunk> m_chunks;
    std::vector<BYTE*> m_spare; // free buffers
    BYTE* m_tail = nullptr; // kMaxSector bytes: the last sector of a file
    // m_fill counts every byte buffered, across the buffers in use.
    std::uint32_t m_fill = 0, m_frames = 0, m_framesSinceRequest = 0;
    std::deque<WriteRequest> m_requests;
    bool m_headHandled = false; // writer thread only
    bool m_waiting = false;
    HANDLE m_work = nullptr, m_quit = nullptr, m_done = nullptr;
    std::thread m_thread;
    bool m_holdingClock = false; // the writer thread takes part in the clock (its own)
    bool m_threadRunning = false;
    std::map<std::int32_t, struct tm*> m_dates;
    std::atomic<int> m_system{0}; // of the frames being written
    std::condition_variable m_holdCv;
    std::condition_variable m_roomCv; // a buffer went back to the spares, or the recording ended
    bool m_mayWait = false; // streaming thread: the frame in hand may wait for room
    bool m_hold = false;
    bool m_writerBusy = false;
    std::uint32_t m_discard = 0; // buffered bytes, from the start, of a recording the writer ended

    // Writer thread only.
    int m_fd = -1;
    bool m_direct = false;
    std::uint32_t m_fileSector = 4096;
    bool m_closeAfterRequest = false;
    std::string m_fileName;
    std::uint64_t m_fileBytes = 0;
    std::uint64_t m_allocated = 0; // the file's length allocated ahead
    bool m_allocateAhead = false;
    std::int16_t* m_pcm = nullptr;
    std::uint64_t m_mpegFrames = 0, m_mpegSamples = 0;
};
