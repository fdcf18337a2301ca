/*
 * Stores received packets in one memory buffer and turns them into numbered capture files on a
 * separate thread. Calls on the engine only copy bytes, advance counters and queue records;
 * WritePass takes the records in order, opens a file at the first record that finds none open,
 * writes each record's range and finishes the file at a close record. Counters, records and the
 * split state are shared under m_lock, while the descriptor and staging state belong to the writer
 * thread until it is joined. A split runs SetSplitPoint, EndFile(true), then QueueOverlap.
 * Failures on the writer thread go out as events and end the capture through StopWriting(false).
 */
#include "TsCaptureEngine.h"

#include "Base/Utf8.h"
#include "CaptureKit/CaptureFiles.h"
#include "Base/WinError.h"
#include "Com/Com.h"
#include "Events/Clock.h"
#include "FileSystem/VolumeQuery.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxName = 260;

// Stores the value big-endian, shifted up one bit, with the top and bottom bits of the four bytes
// forced to 1. The low 30 bits of the value survive; 5 becomes 80 00 00 0B.
void PutMarked(BYTE* at, std::uint32_t value)
{
    const std::uint32_t twice = value * 2;
    at[0] = static_cast<BYTE>((twice >> 24) | 0x80);
    at[1] = static_cast<BYTE>(twice >> 16);
    at[2] = static_cast<BYTE>(twice >> 8);
    at[3] = static_cast<BYTE>(twice | 0x01);
}

// The template printed with the index (the template is checked when set).
std::string Print(const std::string& format, std::uint32_t index)
{
    return Discaro::Capture::FormatFileName(format, index);
}

bool WriteAll(int fd, const BYTE* data, std::size_t length)
{
    return Discaro::Capture::WriteAll(fd, data, length);
}

// false with errno (ENOSPC for a write that took nothing).
bool WriteAt(int fd, const BYTE* data, std::size_t length, std::uint64_t at)
{
    // A short write moves on by what was taken, and an interrupted one is tried again. Setting
    // ENOSPC for a write of zero bytes gives callers an errno to report and keeps the loop from
    // spinning.
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, length, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        at += static_cast<std::uint64_t>(n);
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// The two blocks one after the other, in one write.
bool WriteTwoAt(int fd, const BYTE* first, std::size_t firstLength, const BYTE* second, std::size_t secondLength,
                std::uint64_t at)
{
    while (firstLength > 0) {
        iovec io[2] = {{const_cast<BYTE*>(first), firstLength}, {const_cast<BYTE*>(second), secondLength}};
        const ssize_t n = ::pwritev(fd, io, 2, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        // A short write may end in either block. With 4096 and 8192 bytes, a write of 6000 uses up
        // the first block and moves the second on by 1904; the rest then goes through WriteAt.
        const std::size_t fromFirst = std::min(firstLength, static_cast<std::size_t>(n));
        first += fromFirst;
        firstLength -= fromFirst;
        second += static_cast<std::size_t>(n) - fromFirst;
        secondLength -= static_cast<std::size_t>(n) - fromFirst;
        at += static_cast<std::uint64_t>(n);
    }
    return WriteAt(fd, second, secondLength, at);
}

bool SetDirect(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, on ? flags | O_DIRECT : flags & ~O_DIRECT) == 0;
}

} // namespace

TsCaptureEngine::TsCaptureEngine(EventSink sink) : m_sink(std::move(sink)), m_buffer(AllocateBlock(kBufferSize + 4096))
{
    // Started in the body, not in the initializer list: m_thread is declared ahead of the file and
    // counter members, which must be initialized before the thread reads them.
    m_thread = std::thread([this] { WriterThread(); });
}

TsCaptureEngine::Block TsCaptureEngine::AllocateBlock(std::size_t bytes)
{
    constexpr std::size_t kHuge = 2 << 20;
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 6,004,096 bytes become three blocks of 2 MiB, 6,291,456 bytes.
    const std::size_t whole = (bytes + kHuge - 1) / kHuge * kHuge;
    Block block(static_cast<BYTE*>(std::aligned_alloc(kHuge, whole)));
    if (!block) throw std::bad_alloc();
    ::madvise(block.get(), whole, MADV_HUGEPAGE);
    return block;
}

TsCaptureEngine::~TsCaptureEngine()
{
    if (m_writing) StopWriting();
    // Quit is set before data-ready, so that the thread woken by data-ready finds it after its
    // pass.
    m_quit.Set();
    m_dataReady.Set();
    m_thread.join();
    // The thread is joined, so its fields may be used here. A file still open gets its staged
    // bytes but neither its final header nor its finished name.
    if (m_fd >= 0) {
        FlushFile();
        ::close(m_fd);
    }
    for (auto& [index, date] : m_dates) CoTaskMemFree(date);
}

std::uint32_t TsCaptureEngine::TickCount()
{
    return Discaro::Capture::TickCount();
}

void TsCaptureEngine::Queue(const Record& record)
{
    m_records.push_back(record);
    m_dataReady.Set();
}

void TsCaptureEngine::QueueOpen()
{
    // A record with no length and no close flag writes nothing; its index is what makes WritePass
    // open the file.
    Record open;
    open.fileIndex = m_fileIndex;
    Queue(open);
    // The header counts from here, not from when the writer thread makes
    // the file: whether a file reaches the kept size (its first-data event,
    // the next index) must follow from the calls alone, as its size does,
    // however far behind the writer thread is.
    m_written = kHeaderSize;
    m_given += kHeaderSize;
    m_firstData = true;
}

// A sample is stored whole or dropped whole. The lock is released before the events go out, so the
// sink does not run under it, and is taken again to queue a record.
int TsCaptureEngine::Append(const BYTE* data, std::uint32_t n)
{
    if (n == 0) return 1;
    bool firstData = false;
    std::uint32_t overflowIndex = 0;
    bool overflow = false;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (std::uint64_t(m_buffered) + n > kBufferSize) WaitForRoomLocked(guard, n);
        if (std::uint64_t(m_buffered) + n > kBufferSize) {
            overflow = true;
            overflowIndex = m_fileIndex;
        } else {
            std::memcpy(Data() + m_buffered, data, n);
            m_buffered += n;
            m_unqueued += n;
            m_written += n;
            m_given += n;
            // The count includes the 564 header bytes, so the event comes once per file, when
            // 299,436 bytes of packets and overlap have been given to it.
            if (m_firstData && m_written >= kKeepSize) {
                m_firstData = false;
                firstData = true;
            }
        }
    }
    if (overflow) {
        Event(EC_TSWRITER_OVERFLOW, overflowIndex, n / 188);
        return 0;
    }
    if (firstData) {
        m_startup = false;
        Event(EC_TSWRITER_FIRST_DATA, static_cast<LONG_PTR>(TickCount()), 0);
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_unqueued >= kRecordEvery) {
        Record r;
        // Unqueued bytes are the last ones in the buffer, so the offset is counted back from its
        // end: 2,000,000 buffered with 1,500,400 unqueued gives 499,600. It is worked out under
        // this second lock because the writer thread may have dropped bytes from the front in
        // between.
        r.offset = m_buffered - m_unqueued;
        r.length = m_unqueued;
        r.fileIndex = m_fileIndex;
        Queue(r);
        m_unqueued = 0;
    }
    return 1;
}

void TsCaptureEngine::WaitForRoomLocked(std::unique_lock<std::mutex>& lock, std::uint32_t length)
{
    // On a real clock the caller goes on at once and drops the sample if it still does not fit.
    if (!Discaro::Events::Clock::IsVirtual()) return;
    // A stop, a failed file or a list written to its end frees what it will;
    // the timed wait only bounds a missed wake-up.
    while (std::uint64_t(m_buffered) + length > kBufferSize && length <= kBufferSize && m_writing && !m_records.empty())
        m_room.wait_for(lock, std::chrono::milliseconds(50));
}

// Ends the current file and queues the next in one step under the lock, so no appended byte can
// fall between them. The bytes not yet queued go with the close record, and m_writing stays set.
int TsCaptureEngine::EndFile(bool split)
{
    if (!m_writing) return 1;
    std::lock_guard<std::mutex> guard(m_lock);
    Record close;
    close.offset = m_buffered - m_unqueued;
    close.length = m_unqueued;
    close.fileIndex = m_fileIndex;
    close.close = true;
    close.headerValue = m_headerValue;
    // The link type tells which neighbours the file has: 0 none, 1 a next one, 2 both, 3 a
    // previous one. In a capture split twice the files get 1, 2 and 3.
    close.linkType = m_previousSplit ? (split ? 2 : 3) : (split ? 1 : 0);
    // This may be left from an earlier split; BuildHeader uses it for types 2 and 3 and writes
    // zero otherwise.
    close.overlapLength = m_overlapLength;
    m_previousSplit = split;
    // Mirrors the size test in Close: 1000 packets and the header make 188,564 bytes, so that file
    // is deleted and the next one takes the same index. The close record has copied the old index
    // already.
    if (m_written >= kKeepSize) ++m_fileIndex;
    Queue(close);
    QueueOpen();
    m_unqueued = 0;
    return 1;
}

// Must follow EndFile(true), which has moved the index on and restarted m_written for the new
// file. The bytes are not copied: with the split point at 2,000,000 and 2,500,000 buffered, the
// record names the last 500,000 bytes a second time.
void TsCaptureEngine::QueueOverlap()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_splitPoint < 0) return;
    Record r;
    r.offset = static_cast<std::uint32_t>(m_splitPoint);
    r.length = m_buffered - r.offset;
    r.fileIndex = m_fileIndex;
    r.overlap = true;
    Queue(r);
    m_written += r.length;
    m_given += r.length;
    m_overlapLength = r.length;
    m_splitPoint = -1;
}

void TsCaptureEngine::SetSplitPoint(std::uint32_t unappendedBefore)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // With 1,000,000 bytes buffered and the packet 376 bytes into the sample, the point is
    // 1,000,376. The pending flag set with it makes WritePass keep written bytes in the buffer,
    // since the overlap has to read them again.
    m_splitPoint = std::int64_t(m_buffered) + unappendedBefore;
    m_splitPending = true;
}

// True from SetSplitPoint until the writer thread has written the overlap, whereas SplitPointSet
// turns false as soon as QueueOverlap has used the point. A file that cannot be opened clears
// both.
bool TsCaptureEngine::SplitPending()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_splitPending;
}

bool TsCaptureEngine::SplitPointSet()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_splitPoint >= 0;
}

HRESULT TsCaptureEngine::StartWriting()
{
    std::uint64_t free = 0;
    // Refused for want of room, as such: the host tells the user the disk is full.
    if (SUCCEEDED(FreeSpace(&free)) && free <= m_reserve) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    // Leftovers are an earlier run's: while writing, the writer thread's own
    // new file could be taken for one between its creation and its lock.
    if (!m_writing) RepairLeftovers();
    std::lock_guard<std::mutex> guard(m_lock);
    QueueOpen();
    m_previousSplit = false;
    // Makes the first CheckFreeSpace of the capture ask the volume.
    m_spaceKnown = false;
    m_writing = true;
    m_startup = true;
    return S_OK;
}

HRESULT TsCaptureEngine::StopWriting(bool wait)
{
    // The exchange lets one caller through when the streaming thread and a failing writer thread
    // stop at the same time, so one close record is queued.
    if (!m_writing.exchange(false)) return S_OK;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopRequested = true;
        // Reset before the close is queued and under the lock, so the writer thread cannot signal
        // the end first and have it wiped.
        m_finished.Reset();
        Record close;
        close.offset = m_buffered - m_unqueued;
        close.length = m_unqueued;
        close.fileIndex = m_fileIndex;
        close.close = true;
        close.headerValue = m_headerValue;
        close.linkType = m_previousSplit ? 3 : 0;
        close.overlapLength = m_overlapLength;
        m_previousSplit = false;
        Queue(close);
        if (!m_firstData) ++m_fileIndex;
        m_unqueued = 0;
    }
    // An append waiting for room sees m_writing cleared and gives up.
    m_room.notify_all();
    if (wait) m_finished.Wait(10000);
    return S_OK;
}

HRESULT TsCaptureEngine::FreeSpace(std::uint64_t* bytes) const
{
    std::string folder;
    {
        // The folder is copied so that the volume is asked without holding the lock, which would
        // stall appends and the writer thread.
        std::lock_guard<std::mutex> guard(const_cast<std::mutex&>(m_lock));
        folder = m_folderUtf8;
    }
    if (folder.empty()) return E_FAIL;
    Discaro::FileSystem::VolumeSpace space;
    if (!Discaro::FileSystem::CurrentVolumeQuery().GetSpace(folder, space)) return E_FAIL;
    *bytes = space.availableBytes;
    return S_OK;
}

bool TsCaptureEngine::CheckFreeSpace(std::uint32_t sampleLength)
{
    const std::uint32_t now = TickCount();
    std::uint64_t need, given;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Example: 1,000,000 buffered, the default reserve and an 18,800-byte sample need
        // 53,447,600 bytes. With 10,000,000 given since the last answer and the slack of
        // 1,048,576, that answer still serves if it was at least 64,496,176. The age is an
        // unsigned difference, so it holds across a wrap of the tick count.
        need = std::uint64_t(m_buffered) + m_reserve + sampleLength;
        given = m_given;
        // What the files took since the answer came off what it said.
        if (m_spaceKnown && now - m_spaceTick < kSpaceAge &&
            m_spaceFree >= need + (given - m_spaceGiven) + kSpaceSlack)
            return true;
    }
    std::uint64_t free = 0;
    // A missing folder or a volume that does not answer does not end the capture.
    if (FAILED(FreeSpace(&free))) return true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_spaceKnown = true;
        m_spaceFree = free;
        // The count from before the query: bytes given while the volume was asked are charged
        // against its answer, so the next query comes early rather than late.
        m_spaceGiven = given;
        m_spaceTick = now;
    }
    if (free >= need) return true;
    Event(EC_TSWRITER_ERROR, TSWRITER_E_DISK_FULL, 0);
    StopWriting();
    return false;
}

// ---------------------------------------------------------------- settings

HRESULT TsCaptureEngine::CheckTemplate(const std::string& t)
{
    return Discaro::Capture::CheckFileNamePattern(t, Discaro::Capture::IndexConversion::Optional);
}

HRESULT TsCaptureEngine::SetTemplate(const char16_t* name)
{
    if (!name) return E_POINTER;
    const std::u16string wide(name);
    if (wide.size() > kMaxName) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // A refused template leaves the earlier one in force. The length above is counted in UTF-16
    // units; Open measures the printed name again in UTF-8 bytes.
    const HRESULT hr = CheckTemplate(Discaro::Text::Utf16ToUtf8(wide, U'?'));
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_lock);
    m_template = wide;
    return S_OK;
}

void TsCaptureEngine::RepairLeftovers()
{
    // Printing with an index resolves the conversion and any doubled percent signs, so the folder
    // reads as it does in real file names.
    std::string folder = Print(Discaro::Text::Utf16ToUtf8(Template(), U'?'), 0);
    if (folder.empty()) return;
    const std::size_t slash = folder.rfind('/');
    // A slash at position 0 is kept, so "/cap.tpx" gives the root folder; a name without a slash
    // gives an empty folder.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash == 0 ? 1 : slash);
    // Whole packets past the header, whose placeholder stays (it names no
    // neighbours); a file of the header alone holds nothing.
    Discaro::Capture::RepairLeftovers(folder, [](int fd, std::uint64_t size) -> long long {
        BYTE first = 0;
        if (size == 0) return 0;
        if (::pread(fd, &first, 1, 0) != 1 || first != 0x47) return -1;
        // 1000 bytes are cut to five packets, 940 bytes; 700 bytes come down to the 564 of the
        // header and give 0. A file not starting with the transport stream sync byte 0x47 gives
        // -1.
        const std::uint64_t whole = size / 188 * 188;
        return whole > kHeaderSize ? static_cast<long long>(whole) : 0;
    });
}

std::u16string TsCaptureEngine::Template()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_template;
}

HRESULT TsCaptureEngine::SetFreeSpaceFolder(const char16_t* folder)
{
    if (!folder) return E_POINTER;
    const std::u16string wide(folder);
    if (wide.size() > kMaxName) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    std::string utf8 = Discaro::Text::Utf16ToUtf8(wide, U'?');
    std::lock_guard<std::mutex> guard(m_lock);
    m_folderUtf8 = std::move(utf8);
    // The last answer was for the old folder, which may be on another volume.
    m_spaceKnown = false;
    return S_OK;
}

void TsCaptureEngine::SetFileIndex(std::uint32_t index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_fileIndex = index;
}

std::uint32_t TsCaptureEngine::FileIndex()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_fileIndex;
}

HRESULT TsCaptureEngine::SetSplitSize(std::uint64_t size)
{
    if (m_writing) return E_FAIL;
    std::lock_guard<std::mutex> guard(m_lock);
    // The engine keeps the figure but does not act on it; files end where EndFile is called.
    m_splitSize = size;
    return S_OK;
}

std::uint64_t TsCaptureEngine::SplitSize()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_splitSize;
}

HRESULT TsCaptureEngine::SetReserve(std::uint64_t reserve)
{
    if (m_writing) return E_FAIL;
    std::lock_guard<std::mutex> guard(m_lock);
    m_reserve = reserve;
    return S_OK;
}

void TsCaptureEngine::SetHeaderValue(std::uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Copied into the close record by EndFile or StopWriting, so a change applies to the file
    // being filled now and not to those already ended.
    m_headerValue = value;
}

std::uint64_t TsCaptureEngine::Written()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_written;
}

bool TsCaptureEngine::HasDate(std::uint32_t index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dates.count(index) != 0;
}

void TsCaptureEngine::PutDate(std::uint32_t index, struct tm* date)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto [it, added] = m_dates.emplace(index, date);
    // The first date for an index wins and a later one is freed here. Ownership passes in both
    // cases, so the caller must not use the pointer afterwards.
    if (!added) CoTaskMemFree(date);
}

// ---------------------------------------------------------------- writer thread

void TsCaptureEngine::WriterThread()
{
    for (;;) {
        // Quit comes with data-ready set, so one wait serves both. What was
        // queued before the engine began to end is written first: a stop
        // that did not wait for its file, or whose wait ran out (a virtual
        // clock does not wait for this thread), must not cost the file its
        // end.
        m_dataReady.Wait();
        WritePass();
        if (m_quit.Check()) {
            m_quit.Reset();
            return;
        }
    }
}

void TsCaptureEngine::WritePass()
{
    for (;;) {
        for (;;) {
            Record r;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_records.empty()) break;
                // Copied but left in the list until it is done; DropFront and WaitForRoomLocked
                // rely on that. The copy's offset stays right without the lock because buffered
                // bytes are moved on this thread alone.
                r = m_records.front();
            }
            // Open, FailFile and Close run without the lock, because StopWriting and Template take
            // it and the mutex is not recursive.
            if (m_fd < 0 && !Open(r.fileIndex)) {
                // Writing has stopped: what was queued for the file goes.
                std::lock_guard<std::mutex> guard(m_lock);
                std::uint32_t end = 0;
                for (const Record& q : m_records) end = std::max(end, q.offset + q.length);
                m_records.clear();
                DropFront(std::min(end, m_buffered));
                m_splitPending = false;
                m_splitPoint = -1;
                break;
            }
            if (r.length != 0) {
                if (!WriteFile(Data() + r.offset, r.length)) FailFile(Discaro::Win32ErrorFromErrno(errno));
                std::lock_guard<std::mutex> guard(m_lock);
                if (!m_splitPending) {
                    // With no split pending, written bytes go at once. While one is pending they
                    // pile up, and the overlap record then drops everything up to its own end.
                    DropFront(r.length);
                } else if (r.overlap) {
                    DropFront(r.offset + r.length);
                    m_splitPending = false;
                }
            }
            if (r.close) Close(r);
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_records.empty()) m_records.pop_front();
            m_room.notify_all();
        }
        bool stopped = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // A stop queued after the last record was taken closes its file
            // in this pass, before the stop is reported.
            if (!m_records.empty()) continue;
            stopped = m_stopRequested;
            m_stopRequested = false;
        }
        if (stopped) {
            // Reported once the list is empty, and before m_finished, so a StopWriting that waited
            // returns after the event was sent.
            Event(EC_TSWRITER_STOPPED, 0, 0);
            m_finished.Set();
        }
        return;
    }
}

void TsCaptureEngine::DropFront(std::uint32_t bytes)
{
    if (bytes == 0) return;
    // Example for the base: with 1,500,564 bytes in the file and a granule of 4096, the kept bytes
    // start 1428 into the buffer. Their addresses then match their file offsets, which WriteFile
    // needs to send them without staging. The extra 4096 bytes allocated make room for this shift.
    bytes = std::min(bytes, m_buffered);
    // The kept bytes most likely go on in the open file (a granule is at most 4096).
    const std::uint32_t base = m_fd >= 0 && m_direct ? static_cast<std::uint32_t>(m_fileSize % m_granule) : 0;
    if (m_buffered > bytes) std::memmove(m_buffer.get() + base, Data() + bytes, m_buffered - bytes);
    // Set after the move, since Data() above still has to point at the old start.
    m_base = base;
    m_buffered -= bytes;
    // The record being written is still at the front of the list.
    for (std::size_t i = 1; i < m_records.size(); ++i) m_records[i].offset -= std::min(m_records[i].offset, bytes);
    if (m_splitPoint >= 0) m_splitPoint = std::max<std::int64_t>(0, m_splitPoint - bytes);
}

void TsCaptureEngine::FailFile(DWORD error)
{
    Event(EC_TSWRITER_ERROR, TSWRITER_E_FILE, static_cast<LONG_PTR>(error));
    // Must not wait: this runs on the writer thread, which is the one that would signal
    // m_finished.
    StopWriting(false);
}

bool TsCaptureEngine::Open(std::uint32_t index)
{
    if (m_fd >= 0) return true;
    const std::string format = Discaro::Text::Utf16ToUtf8(Template(), U'?');
    if (format.empty()) {
        FailFile(ERROR_INVALID_NAME);
        return false;
    }
    const std::string name = Print(format, index);
    if (name.size() > kMaxName) {
        FailFile(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    const int fd = Discaro::Capture::CreateUnfinished(name, nullptr);
    if (fd < 0) {
        // Saved first, because StopWriting may change errno.
        const int error = errno;
        StopWriting(false);
        if (error == EEXIST)
            Event(EC_TSWRITER_ERROR, TSWRITER_E_EXISTS, 0);
        else
            Event(EC_TSWRITER_ERROR, TSWRITER_E_FILE, static_cast<LONG_PTR>(Discaro::Win32ErrorFromErrno(error)));
        return false;
    }
    BYTE header[kHeaderSize] = {};
    for (int k = 0; k < 3; ++k) {
        // A null packet with an empty payload: PID 0x1FFF, payload only, continuity counter 0 to
        // 2. It holds the place until Close writes the real header over it.
        header[k * 188] = 0x47;
        header[k * 188 + 1] = 0x3F;
        header[k * 188 + 2] = 0xFF;
        header[k * 188 + 3] = static_cast<BYTE>(0x10 + k);
    }
    if (!WriteAll(fd, header, sizeof header)) {
        const int error = errno;
        ::close(fd);
        ::unlink(Discaro::Capture::UnfinishedName(name).c_str());
        FailFile(Discaro::Win32ErrorFromErrno(error));
        return false;
    }
    m_fd = fd;
    m_fileName = name;
    m_fileSize = kHeaderSize;
    m_staged = 0;
    // The header's block is written again, unbuffered, with the first
    // packets; the header itself went through the cache so that a file
    // that cannot be written fails here.
    m_granule = Discaro::Capture::DirectIoAlignment(Discaro::Capture::UnfinishedName(name));
    if (!m_stage) m_stage = AllocateBlock(kStageSize);
    // The stage must be a multiple of the granule, so that a full stage can be written out whole.
    m_direct = kStageSize % m_granule == 0 && SetDirect(fd, true);
    if (m_direct) {
        std::memcpy(m_stage.get(), header, sizeof header);
        m_staged = kHeaderSize;
    }
    return true;
}

bool TsCaptureEngine::WriteFile(const BYTE* data, std::uint32_t length)
{
    if (!m_direct) {
        if (!WriteAt(m_fd, data, length, m_fileSize)) return false;
        m_fileSize += length;
        return true;
    }
    // Bytes whose address falls on the granule grid where their file offset
    // does go out from where they are, but for the parts short of a granule
    // at either end. (The staging block starts on a granule of the file.)
    const std::uint32_t g = m_granule;
    if ((reinterpret_cast<std::uintptr_t>(data) - m_fileSize) % g == 0 && length >= g) {
        // Continuing the example of 1,500,564 bytes, 1428 are staged and a head of 2668 completes
        // the granule at 4096.
        const std::uint32_t head = std::min<std::uint32_t>(length, (g - m_fileSize % g) % g);
        std::memcpy(m_stage.get() + m_staged, data, head);
        m_staged += head;
        m_fileSize += head;
        data += head;
        length -= head;
        // The staged bytes are whole granules now: one write takes them and
        // the granules that follow in the buffer.
        const std::uint32_t whole = length / g * g;
        if (!WriteTwoAt(m_fd, m_stage.get(), m_staged, data, whole, m_fileSize - m_staged)) {
            // EINVAL means the volume refused the unbuffered write. FlushFile switches to the
            // cache and writes the staged bytes, head included; the recursive call then writes the
            // remaining data at m_fileSize.
            if (errno != EINVAL || !FlushFile()) return false;
            return WriteFile(data, length);
        }
        m_staged = 0;
        m_fileSize += whole;
        data += whole;
        length -= whole;
    }
    while (length > 0) {
        const std::uint32_t take = std::min(length, kStageSize - m_staged);
        std::memcpy(m_stage.get() + m_staged, data, take);
        m_staged += take;
        m_fileSize += take;
        data += take;
        length -= take;
        if (m_staged == kStageSize && !WriteStaged()) return false;
        // WriteStaged may have fallen back to the cache, and the stage is then out of use.
        if (!m_direct) return WriteFile(data, length);
    }
    return WriteStaged();
}

bool TsCaptureEngine::WriteStaged()
{
    // 10,000 staged bytes with a granule of 4096 write 8192 and keep 1808, moved to the front of
    // the stage for the next call.
    const std::uint32_t whole = m_staged / m_granule * m_granule;
    if (!m_direct || whole == 0) return true;
    if (!WriteAt(m_fd, m_stage.get(), whole, m_fileSize - m_staged)) {
        // The volume wants another granule than it reported: on through the cache.
        return errno == EINVAL && FlushFile();
    }
    std::memmove(m_stage.get(), m_stage.get() + whole, m_staged - whole);
    m_staged -= whole;
    return true;
}

bool TsCaptureEngine::FlushFile()
{
    if (!m_direct) return true;
    m_direct = false;
    // Unbuffered mode has to end before the write below, whose length need not be a whole number
    // of granules. A second call returns at once.
    if (!SetDirect(m_fd, false)) return false;
    const std::uint32_t staged = m_staged;
    m_staged = 0;
    return WriteAt(m_fd, m_stage.get(), staged, m_fileSize - staged);
}

void TsCaptureEngine::BuildHeader(BYTE out[kHeaderSize], const std::string& filePart, std::uint32_t index, int linkType,
                                  std::uint32_t overlapLength, std::uint32_t headerValue)
{
    // The block is 4 fixed bytes, two 256-byte name fields and two marked values, 524 in all.
    // Names are cut at 255 bytes, so a zero always ends them. For "cap%03d.tpx", index 7 and link
    // type 2 they are cap006.tpx and cap008.tpx.
    BYTE block[524] = {};
    block[0] = 0x84;
    block[1] = 0x09;
    block[2] = 0x82;
    block[3] = 0x08;
    if (linkType == 2 || linkType == 3) {
        const std::string previous = Print(filePart, index - 1);
        std::memcpy(block + 4, previous.data(), std::min<std::size_t>(previous.size(), 255));
    }
    if (linkType == 1 || linkType == 2) {
        const std::string next = Print(filePart, index + 1);
        std::memcpy(block + 260, next.data(), std::min<std::size_t>(next.size(), 255));
    }
    PutMarked(block + 516, linkType == 2 || linkType == 3 ? overlapLength : 0);
    PutMarked(block + 520, headerValue);
    std::memset(out, 0xFF, kHeaderSize);
    // Each packet has 184 bytes after its 4-byte head. The third takes the last 156, and its
    // remaining 28 stay 0xFF.
    const std::size_t pieces[3] = {184, 184, 156};
    std::size_t from = 0;
    for (int k = 0; k < 3; ++k) {
        BYTE* packet = out + k * 188;
        packet[0] = 0x47;
        packet[1] = 0x3F;
        packet[2] = 0xFF;
        packet[3] = static_cast<BYTE>(0x10 + k);
        std::memcpy(packet + 4, block + from, pieces[k]);
        from += pieces[k];
    }
}

void TsCaptureEngine::Close(const Record& r)
{
    if (m_fd < 0) return;
    // Flushed before the size is read, since staged bytes are not in the file yet. If the flush
    // fails the file is not judged by size: it keeps its unfinished name and the error is
    // reported.
    const bool flushed = FlushFile();
    const int flushError = errno;
    struct stat st { };
    const bool small = flushed && (::fstat(m_fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) < kKeepSize);
    if (small) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(Discaro::Capture::UnfinishedName(m_fileName).c_str());
        return;
    }
    const std::string format = Discaro::Text::Utf16ToUtf8(Template(), U'?');
    const std::size_t slash = format.rfind('/');
    const std::string filePart = slash == std::string::npos ? format : format.substr(slash + 1);
    BYTE header[kHeaderSize];
    BuildHeader(header, filePart, r.fileIndex, r.linkType, r.overlapLength, r.headerValue);
    const bool ok = flushed && ::pwrite(m_fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    const int error = flushed ? errno : flushError;
    ::close(m_fd);
    m_fd = -1;
    // Whole now: it takes its name (else it stays unfinished for the next start).
    if (!ok || !Discaro::Capture::FinishFile(m_fileName)) {
        FailFile(Discaro::Win32ErrorFromErrno(ok ? errno : error));
        return;
    }
    struct tm* date = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_dates.find(r.fileIndex);
        if (it != m_dates.end()) {
            date = it->second;
            // Taken out of the map, so the destructor does not free a date that was handed on.
            m_dates.erase(it);
        }
    }
    Discaro::Capture::PostFileDone(m_sink, EC_TSWRITER_FILE_DONE, m_fileName, r.fileIndex, date);
}
