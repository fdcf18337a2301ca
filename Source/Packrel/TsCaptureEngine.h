#pragma once
// The writing engine behind the TS file writer: a 6,000,000-byte buffer the
// streaming thread fills, a list of write records, and one writer thread
// that empties the list into capture files (564-byte header of three null
// packets, then the packets as received). Files are created exclusively;
// files under 300,000 bytes are deleted and their index used again; a
// split series carries link types 1, 2, 3 and the names of its neighbours.
//
// The buffer lock covers appends, records, the dropping of written bytes
// and the counters; file writes run outside it on bytes that only the
// writer thread removes. The writer thread empties the list before it
// ends, so an engine ended right after a stop still finishes its file.
//
// A live source does not wait: what finds the buffer full is dropped. On a
// virtual clock the source's periods come as fast as they are taken while
// the writer thread keeps real time, so there an append waits for the room
// the writer frees; the source holds time meanwhile, as a live one would
// have let the writer catch up.
//
// Capture files are written once and read later, so where the volume allows
// they bypass the page cache: at a full-rate capture its copy costs more CPU
// than everything else the capture does. Unbuffered writes take whole
// granules from aligned memory, so the bytes pass through a staging block;
// the part short of the next granule boundary waits there until more come
// or the file closes (then it goes through the cache, as does the header).
#include "TsWriterControl.h"

#include "MediaGraph/BaseClasses.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class TsCaptureEngine {
public:
    static constexpr std::uint32_t kBufferSize = 6000000;
    static constexpr std::uint32_t kRecordEvery = 1500000;
    static constexpr std::uint64_t kKeepSize = 300000;
    static constexpr std::uint32_t kHeaderSize = 564;
    static constexpr std::uint32_t kStageSize = 2 << 20;

    // Where the engine's graph events go (the filter's event sink).
    using EventSink = std::function<HRESULT(LONG code, LONG_PTR param1, LONG_PTR param2)>;
    explicit TsCaptureEngine(EventSink sink);
    ~TsCaptureEngine();
    TsCaptureEngine(const TsCaptureEngine&) = delete;
    TsCaptureEngine& operator=(const TsCaptureEngine&) = delete;

    // 1 when stored, 0 when dropped for want of room (EC_TSWRITER_OVERFLOW).
    int Append(const BYTE* data, std::uint32_t length);
    int EndFile(bool split);
    // After EndFile(true): the bytes from the split point on go again at the
    // start of the new file.
    void QueueOverlap();
    HRESULT StartWriting();
    // wait: up to 10 s for the writer thread to finish the last file.
    HRESULT StopWriting(bool wait = true);
    HRESULT FreeSpace(std::uint64_t* bytes) const;
    // The check before each sample while writing: false (and writing
    // stopped, EC_TSWRITER_ERROR with TSWRITER_E_DISK_FULL) when the disk
    // cannot take the buffer, the reserve and the sample. The volume is
    // asked again only when the bytes given to files since its last answer
    // could have brought it within kSpaceSlack of that, or when the answer
    // is kSpaceAge old (others may fill the volume too): a full-rate
    // capture would otherwise walk the folder's path thirty times a second.
    bool CheckFreeSpace(std::uint32_t sampleLength);
    static constexpr std::uint64_t kSpaceSlack = 1 << 20; // for the file system's own blocks
    static constexpr std::uint32_t kSpaceAge = 1000; // ms

    // The split point: where a packet now at offset in the caller's sample
    // will lie in the buffer once the bytes before it are appended.
    void SetSplitPoint(std::uint32_t unappendedBefore);
    bool SplitPending();
    bool SplitPointSet();

    // Settings. The template is a path with at most one integer conversion
    // ("%03d"); "%%" is a percent sign.
    HRESULT SetTemplate(const char16_t* name);
    std::u16string Template();
    // Files of captures that died in the template's folder, cut to their
    // whole packets and named, before a capture starts there.
    void RepairLeftovers();
    HRESULT SetFreeSpaceFolder(const char16_t* folder);
    void SetFileIndex(std::uint32_t index);
    std::uint32_t FileIndex();
    HRESULT SetSplitSize(std::uint64_t size);
    std::uint64_t SplitSize();
    HRESULT SetReserve(std::uint64_t reserve);
    void SetHeaderValue(std::uint32_t value);

    bool Writing() const { return m_writing.load(); }
    bool StartingUp() const { return m_startup.load(); }
    std::uint64_t Written();
    // The first recording date of a file index (taken over; freed by the engine).
    bool HasDate(std::uint32_t index);
    void PutDate(std::uint32_t index, struct tm* date);

    // The template check on its own: S_OK, or E_INVALIDARG for more than one
    // conversion or a conversion that does not print an integer.
    static HRESULT CheckTemplate(const std::string& utf8);
    // The 564-byte header of a kept file.
    static void BuildHeader(BYTE out[kHeaderSize], const std::string& templateFilePart, std::uint32_t index,
                            int linkType, std::uint32_t overlapLength, std::uint32_t headerValue);
    // Ticks: 32-bit wrapping monotonic milliseconds.
    static std::uint32_t TickCount();

private:
    struct Record {
        std::uint32_t offset = 0; // into the buffer
        std::uint32_t length = 0;
        std::uint32_t fileIndex = 0;
        bool overlap = false;
        bool close = false;
        std::uint32_t headerValue = 0;
        int linkType = 0;
        std::uint32_t overlapLength = 0;
    };
    void Queue(const Record& record); // under the lock
    void QueueOpen(); // a new file's record and its header's bytes, under the lock
    // On a virtual clock, until the buffer takes length more bytes or the
    // writer thread has nothing left that would free some.
    void WaitForRoomLocked(std::unique_lock<std::mutex>& lock, std::uint32_t length);
    void WriterThread();
    void WritePass();
    bool Open(std::uint32_t index);
    void Close(const Record& record);
    void DropFront(std::uint32_t bytes); // under the lock
    void FailFile(DWORD error); // a file that cannot be made or written
    // The open file's bytes in order; false with errno.
    bool WriteFile(const BYTE* data, std::uint32_t length);
    bool WriteStaged(); // the staging block's whole granules
    bool FlushFile(); // everything staged, and the file buffered from here on
    HRESULT Event(LONG code, LONG_PTR p1, LONG_PTR p2) { return m_sink ? m_sink(code, p1, p2) : E_NOTIMPL; }

    struct FreeAligned {
        void operator()(BYTE* p) const { std::free(p); }
    };
    using Block = std::unique_ptr<BYTE, FreeAligned>;
    // Whole huge pages where the system gives them: every byte captured is
    // copied into the buffer and out of the staging block, and unbuffered
    // writes pin the pages they read.
    static Block AllocateBlock(std::size_t bytes);

    EventSink m_sink;
    std::mutex m_lock;
    Block m_buffer;
    // Where the buffered bytes start: the writer thread puts the bytes it
    // keeps where their file offsets fall on the buffer's granule grid, so
    // whole granules of them go to the file straight from the buffer.
    std::uint32_t m_base = 0;
    BYTE* Data() const { return m_buffer.get() + m_base; }
    std::uint32_t m_buffered = 0, m_unqueued = 0;
    std::deque<Record> m_records;
    std::condition_variable m_room; // bytes dropped, a record done or writing stopped
    CAMEvent m_dataReady{false}, m_quit{true}, m_finished{false};
    std::thread m_thread;

    // Writer thread only.
    int m_fd = -1;
    std::uint64_t m_fileSize = 0; // bytes given to the open file, staged ones too
    bool m_direct = false;
    std::uint32_t m_granule = 1;
    Block m_stage; // kStageSize bytes
    std::uint32_t m_staged = 0; // from file offset m_fileSize - m_staged
    std::string m_fileName; // of the open file
    std::u16string m_template;

    std::atomic<bool> m_writing{false}, m_startup{false};
    std::uint32_t m_fileIndex = 0;
    std::uint64_t m_written = 0;
    bool m_firstData = false, m_previousSplit = false, m_stopRequested = false;
    std::uint64_t m_splitSize = 0x100000000ULL, m_reserve = 52428800;
    std::int64_t m_splitPoint = -1;
    bool m_splitPending = false;
    std::uint32_t m_overlapLength = 0, m_headerValue = 0;
    std::string m_folderUtf8; // the free-space folder
    // Bytes given to files (headers and overlaps too) since the engine was
    // made, and the volume's last answer to the check with their count and
    // tick then.
    std::uint64_t m_given = 0;
    bool m_spaceKnown = false;
    std::uint64_t m_spaceFree = 0, m_spaceGiven = 0;
    std::uint32_t m_spaceTick = 0;
    std::map<std::uint32_t, struct tm*> m_dates;
};
