// The output side of the raw DV writer: the frame buffer, the write
// requests, the writer thread, the files and the MPEG-2 encoding.
#include "RawDvWriter.h"

#include "Base/Utf8.h"
#include "Base/WinError.h"
#include "CaptureKit/CaptureFiles.h"
#include "Com/Com.h"
#include "Events/Clock.h"
#include "Events/WinEvent.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace Discaro::DvCodec;
namespace Capture = Discaro::Capture;

namespace {

std::uint32_t FrameSize(int system)
{
    return system == DV_SYSTEM_625_50 ? 144000 : 120000;
}

// One MPEG-2 recording at a time per process: the stream object is made on
// first use and destroyed when its file closes.
DvMpeg2Bitstream* g_stream = nullptr;

bool Decodable(std::int32_t code)
{
    static const std::int32_t codes[] = {0x10300, 0x10301, 0x10302, 0x1030F, 0x10310,  0x10311,  0x10312, 0x1031F,
                                         0x10320, 0x10321, 0x10322, 0x1032F, 0x100001, 0x100322, 0x10032F};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// Samples of one group of three frames at most passed to the encoder.
int GroupSamples(int rate, int system)
{
    const bool pal = system == DV_SYSTEM_625_50;
    if (rate == 44100) return pal ? 5292 : 4415;
    if (rate == 32000) return pal ? 3840 : 3204;
    return pal ? 5760 : 4805;
}

// Samples that frames 0..frames-1 of a recording last at rate.
std::uint64_t NominalSamples(std::uint64_t frames, int rate, int system)
{
    if (system == DV_SYSTEM_625_50) return (frames * static_cast<std::uint64_t>(rate) + 12) / 25;
    return (frames * static_cast<std::uint64_t>(rate) * 1001 + 15000) / 30000;
}

} // namespace

void RawDvWriter::Queue(const WriteRequest& r)
{
    m_requests.push_back(r);
    m_writerBusy = true;
    if (m_work) SetEvent(m_work);
}

void RawDvWriter::QueueOpen()
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        WriteRequest r;
        r.FileIndex = m_fileIndex;
        Queue(r);
    }
    if (!m_threadRunning) WriterPass();
}

void RawDvWriter::QueueCloseAndWait()
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_waiting = true;
        WriteRequest r;
        r.Bytes = m_fill;
        r.Frames = m_frames;
        r.FileIndex = m_fileIndex;
        r.Close = 1;
        Queue(r);
        if (!m_newFile) ++m_fileIndex;
        m_framesSinceRequest = 0;
    }
    // The closed file's size no longer counts against the next recording.
    m_bytesInFile = 0;
    if (m_threadRunning) {
        // Time stands still until the file is closed: a virtual clock must
        // not run on while the writer empties the buffers behind the close.
        Discaro::Events::Clock::JoinThread();
        {
            const Discaro::Events::Clock::Hold still;
            WaitForSingleObject(m_done, INFINITE);
        }
        Discaro::Events::Clock::LeaveThread();
    } else {
        WriterPass();
    }
}

void RawDvWriter::AppendFrame(const BYTE* frame, LONG length)
{
    const auto n = static_cast<std::uint32_t>(length);
    bool request = false, full = false;
    std::int32_t index = 0;
    {
        std::unique_lock<std::mutex> lock(m_queueLock);
        if (!m_recording) return;
        if (m_chunks.back().fill + n > (m_threadRunning ? kBufferLimit : kBufferSize) && !WaitForRoomLocked(lock, n)) {
            if (!m_recording) return;
            full = true;
            index = m_fileIndex;
        }
        if (!full) {
            Chunk& back = m_chunks.back();
            std::memcpy(back.begin() + back.fill, frame, n);
            back.fill += n;
            m_fill += n;
            ++m_frames;
            ++m_framesSinceRequest;
            if (m_framesSinceRequest >= (m_outputFormat == RAWDV_OUTPUT_MPEG2 ? 3u : 15u)) {
                WriteRequest r;
                r.Bytes = m_fill;
                r.Frames = m_frames;
                r.FileIndex = m_fileIndex;
                Queue(r);
                m_framesSinceRequest = 0;
                request = true;
            }
        }
    }
    if (full) {
        Notify(EC_RAWDV_BUFFER_FULL, index, 1);
        return;
    }
    if (!request) return;
    if (m_threadRunning)
        sched_yield();
    else
        WriterPass();
}

bool RawDvWriter::WaitForRoomLocked(std::unique_lock<std::mutex>& lock, std::uint32_t length)
{
    // MPEG-2 is encoded from one buffer: the encoder, not the disk, sets its pace.
    if (!m_threadRunning || m_outputFormat == RAWDV_OUTPUT_MPEG2) return false;
    for (;;) {
        if (!m_recording) return false;
        if (m_chunks.back().fill + length <= kBufferLimit) return true;
        // A full buffer goes to the writer as it is and a free one takes the frame.
        if (!m_spare.empty() && m_chunks.back().fill > 0) {
            const Chunk& last = m_chunks.back();
            m_chunks.push_back({m_spare.back(), 0, kMaxSector + (last.start + last.fill) % kMaxSector});
            m_spare.pop_back();
            return true;
        }
        // On a virtual clock time stands still while this thread waits, so
        // a live frame loses nothing by waiting for the writer: the source
        // runs no faster than the disk takes its frames, and the writer
        // need not hold time while it writes (reading and writing overlap).
        if (!m_mayWait && !Discaro::Events::Clock::IsVirtual()) return false;
        // A stopping or flushing graph must not wait on a writer held up for long.
        if (StreamingEnds()) return false;
        m_roomCv.wait_for(lock, std::chrono::milliseconds(50));
    }
}

void RawDvWriter::ConsumeLocked(std::uint32_t bytes)
{
    bytes = std::min(bytes, m_fill);
    m_fill -= bytes;
    m_discard -= std::min(m_discard, bytes);
    // Requests queued behind the one in hand count from the new start,
    // also those the streaming thread queues while this one is written.
    for (std::size_t i = 1; i < m_requests.size(); ++i) {
        WriteRequest& later = m_requests[i];
        later.Bytes -= std::min(later.Bytes, bytes);
    }
    while (bytes > 0) {
        Chunk& front = m_chunks.front();
        if (bytes >= front.fill && m_chunks.size() > 1) {
            bytes -= front.fill;
            m_spare.push_back(front.data);
            m_chunks.pop_front();
            m_roomCv.notify_one();
            continue;
        }
        const std::uint32_t n = std::min(bytes, front.fill);
        front.start += n;
        front.fill -= n;
        bytes -= n;
        // The buffer the streaming thread fills keeps its room: what is
        // left moves back, on the same grid.
        if (m_chunks.size() == 1 && front.start >= 2 * kMaxSector) {
            const std::uint32_t to = kMaxSector + front.start % kMaxSector;
            std::memmove(front.data + to, front.begin(), front.fill);
            front.start = to;
        }
    }
}

void RawDvWriter::CarryLocked(std::uint32_t sector)
{
    const Chunk front = m_chunks.front();
    m_chunks.pop_front();
    Chunk& next = m_chunks.front();
    if (next.start < front.fill || (next.start - front.fill) % sector != 0) {
        // Off the grid (a file ended in between, or the sector changed):
        // the next buffer's bytes move behind the carry.
        std::memmove(next.data + kMaxSector + front.fill, next.begin(), next.fill);
        next.start = kMaxSector + front.fill;
    }
    next.start -= front.fill;
    std::memcpy(next.begin(), front.begin(), front.fill);
    next.fill += front.fill;
    m_spare.push_back(front.data);
    m_roomCv.notify_one();
}

void RawDvWriter::AlignFrontLocked(std::uint32_t sector)
{
    Chunk& front = m_chunks.front();
    if (front.start % sector == 0) return;
    std::memmove(front.data + kMaxSector, front.begin(), front.fill);
    front.start = kMaxSector;
}

void RawDvWriter::ResetBuffersLocked()
{
    while (m_chunks.size() > 1) {
        m_spare.push_back(m_chunks.front().data);
        m_chunks.pop_front();
    }
    m_chunks.front().fill = 0;
    m_chunks.front().start = kMaxSector;
    m_fill = m_frames = m_framesSinceRequest = 0;
    m_roomCv.notify_all();
}

void RawDvWriter::AllocateAhead(std::uint64_t bytes)
{
    if (!m_allocateAhead || bytes <= m_allocated) return;
    const std::uint64_t length = bytes + kAllocateAhead;
    // A volume that cannot (or has no room to) allocate ahead is written as it
    // comes. The size stays at the bytes written: a file cut short by a
    // killed capture holds no zeros posing as frames.
    if (::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) != 0) {
        m_allocateAhead = false;
        // A failed allocation may still have lengthened the file: the close cuts it back.
        struct stat st { };
        if (::fstat(m_fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > m_allocated)
            m_allocated = static_cast<std::uint64_t>(st.st_size);
        return;
    }
    m_allocated = length;
}

void RawDvWriter::SplitFile()
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        WriteRequest close;
        close.Bytes = m_fill;
        close.Frames = m_frames;
        close.FileIndex = m_fileIndex;
        close.Close = 1;
        Queue(close);
        if (m_bytesInFile > 0) ++m_fileIndex;
        WriteRequest open;
        open.FileIndex = m_fileIndex;
        Queue(open);
        m_framesSinceRequest = 0;
    }
    m_bytesInFile = 0;
    m_newFile = true;
    if (!m_threadRunning) WriterPass();
}

// ---------------------------------------------------------------- writer thread

void RawDvWriter::WriterThread()
{
    for (;;) {
        HANDLE both[2] = {m_work, m_quit};
        if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) break;
        WriterPass();
    }
    HoldClock(false);
}

void RawDvWriter::HoldClock(bool hold)
{
    if (hold == m_holdingClock) return;
    m_holdingClock = hold;
    if (hold)
        Discaro::Events::Clock::JoinThread();
    else
        Discaro::Events::Clock::LeaveThread();
}

void RawDvWriter::WriterPass()
{
    for (;;) {
        WriteRequest r;
        {
            std::unique_lock<std::mutex> lock(m_queueLock);
            m_holdCv.wait(lock, [this] { return !m_hold; });
            if (m_headHandled && !m_requests.empty()) m_requests.pop_front();
            m_headHandled = false;
            if (m_requests.empty()) {
                if (m_waiting) {
                    m_waiting = false;
                    if (m_done) SetEvent(m_done);
                }
                m_writerBusy = false;
                m_holdCv.notify_all();
                return;
            }
            r = m_requests.front();
            r.Bytes = std::min(r.Bytes, m_fill);
            // On a virtual clock time runs on while this thread writes (the
            // streaming thread waits for room if it must), but not while a
            // file is to be closed: whoever waits for the close, with a time
            // limit, must not find the limit passed in no time.
            if (m_threadRunning && std::this_thread::get_id() == m_thread.get_id())
                HoldClock(std::any_of(m_requests.begin(), m_requests.end(),
                                      [](const WriteRequest& q) { return q.Close != 0; }));
            // Raw DV goes out as far as the current file reaches in the
            // buffer, not only up to this request: fewer, larger writes
            // keep the disk busy while the streaming thread fills behind.
            // The file ends at the first queued close; without one every
            // byte in the buffer is the current file's.
            r.Reach = r.Bytes;
            if (!r.Close && m_outputFormat != RAWDV_OUTPUT_MPEG2) {
                r.Reach = m_fill;
                for (const WriteRequest& later : m_requests)
                    if (later.Close) {
                        r.Reach = std::min(later.Bytes, m_fill);
                        break;
                    }
                r.Reach = std::max(r.Reach, r.Bytes);
            }
        }
        if (!HandleRequest(r)) {
            std::lock_guard<std::mutex> guard(m_queueLock);
            if (m_waiting) {
                m_waiting = false;
                if (m_done) SetEvent(m_done);
            }
            m_writerBusy = false;
            m_holdCv.notify_all();
            return;
        }
        m_headHandled = true;
    }
}

bool RawDvWriter::HandleRequest(const WriteRequest& r)
{
    if (m_fd < 0 && FAILED(OpenFile(r.FileIndex))) {
        // The request stays until the next signal; what was queued behind it
        // belonged to the recording that just ended.
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (m_requests.size() > 1) m_requests.erase(m_requests.begin() + 1, m_requests.end());
        m_headHandled = true;
        return false;
    }
    const bool mpeg = m_outputFormat == RAWDV_OUTPUT_MPEG2;
    bool closing = r.Close != 0;
    std::uint32_t consumed = 0;
    if (r.Reach > 0 || mpeg) {
        if (mpeg) {
            consumed = EncodeMpeg(r);
            std::lock_guard<std::mutex> guard(m_queueLock);
            ConsumeLocked(consumed);
        } else {
            const std::uint32_t sector = m_fileSector;
            const std::uint32_t want = closing ? r.Bytes : r.Reach;
            AllocateAhead(m_fileBytes + want);
            bool ok = true;
            // Whole sectors, buffer by buffer; what a full buffer keeps of
            // less than a sector goes in front of the next buffer's bytes.
            while (ok && consumed < want) {
                BYTE* data;
                std::uint32_t avail;
                bool sealed;
                {
                    std::lock_guard<std::mutex> guard(m_queueLock);
                    AlignFrontLocked(sector);
                    data = m_chunks.front().begin();
                    avail = m_chunks.front().fill;
                    sealed = m_chunks.size() > 1;
                }
                const std::uint32_t span = std::min(want - consumed, avail);
                std::uint32_t length = span / sector * sector;
                if (length > 0) {
                    ok = WriteBuffer(data, &length);
                    m_fileBytes += length;
                    consumed += length;
                    std::lock_guard<std::mutex> guard(m_queueLock);
                    ConsumeLocked(length);
                    continue;
                }
                if (!sealed || span < avail) break;
                std::lock_guard<std::mutex> guard(m_queueLock);
                CarryLocked(sector);
            }
            const std::uint32_t tail = closing && ok ? r.Bytes - consumed : 0;
            if (tail > 0) {
                // The last sector goes whole, from a copy: the bytes behind
                // the frames belong to the streaming thread.
                BYTE* data;
                {
                    std::lock_guard<std::mutex> guard(m_queueLock);
                    data = m_chunks.front().begin();
                }
                std::memcpy(m_tail, data, tail);
                std::memset(m_tail + tail, 0, sector - tail);
                std::uint32_t last = sector;
                ok = WriteBuffer(m_tail, &last);
                m_fileBytes += std::min(last, tail);
                consumed += std::min(last, tail);
                {
                    std::lock_guard<std::mutex> guard(m_queueLock);
                    ConsumeLocked(std::min(last, tail));
                }
                if (ok && ::ftruncate(m_fd, static_cast<off_t>(m_fileBytes)) != 0) {
                    // The file ends at the frames, or it is a failed file.
                    Notify(EC_RAWDV_STATUS, RAWDV_STATUS_FILE_ERROR, Discaro::Win32ErrorFromErrno(errno));
                    EndRecordingFromWriter();
                } else if (ok) {
                    m_allocated = m_fileBytes;
                }
            }
        }
    }
    if (m_closeAfterRequest) {
        m_closeAfterRequest = false;
        closing = true;
    }
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // What a failed write left of an ended recording never reaches the next one's file.
        if (m_discard > 0) {
            const std::uint32_t rest = std::min(m_discard, m_fill);
            ConsumeLocked(rest);
            consumed += rest;
        }
        m_discard = 0;
        const std::uint32_t frames = consumed / FrameSize(m_system);
        m_frames -= std::min(m_frames, frames);
        for (std::size_t i = 1; i < m_requests.size(); ++i) {
            WriteRequest& later = m_requests[i];
            later.Frames -= std::min(later.Frames, frames);
        }
    }
    if (closing) CloseFile(r.FileIndex, r.Delete != 0);
    return true;
}

bool RawDvWriter::WriteBuffer(const BYTE* data, std::uint32_t* length)
{
    std::uint32_t done = 0;
    while (done < *length) {
        const ssize_t n = ::write(m_fd, data + done, *length - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EINVAL && m_direct) {
            // The volume wants another granule than it reported: go on through the cache.
            const int flags = ::fcntl(m_fd, F_GETFL);
            if (flags >= 0 && ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT) == 0) {
                m_direct = false;
                continue;
            }
        }
        const int error = n == 0 ? ENOSPC : errno;
        *length = done;
        Notify(EC_RAWDV_STATUS, RAWDV_STATUS_FILE_ERROR, Discaro::Win32ErrorFromErrno(error));
        EndRecordingFromWriter();
        return false;
    }
    return true;
}

void RawDvWriter::EndRecordingFromWriter()
{
    // On the writer thread: the recording ends without waiting on its own
    // queue; the file in hand is closed after this request.
    m_closeAfterRequest = true;
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_recording = false;
    m_roomCv.notify_all();
    m_discard = m_fill;
    if (m_requests.size() > 1) m_requests.erase(m_requests.begin() + 1, m_requests.end());
    if (!m_newFile) ++m_fileIndex;
    m_newFile = true;
    m_bytesInFile = 0;
    m_framesSinceRequest = 0;
}

HRESULT RawDvWriter::OpenFile(std::int32_t index)
{
    if (m_fd >= 0) return S_FALSE;
    std::u16string pattern;
    {
        std::lock_guard<std::mutex> lock(m_nameLock);
        if (!m_hasPattern) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        pattern = m_pattern;
    }
    const std::string name =
        Capture::FormatFileName(Discaro::Text::Utf16ToUtf8(pattern, U'?'), static_cast<std::uint32_t>(index));
    const bool mpeg = m_outputFormat == RAWDV_OUTPUT_MPEG2;
    bool direct = !mpeg;
    int fd = -1;
    int error = ENAMETOOLONG;
    if (!name.empty() && name.size() <= kMaxName) {
        fd = Capture::CreateUnfinished(name, &direct);
        error = errno;
    }
    if (fd < 0) {
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_recording = false;
            ResetBuffersLocked();
        }
        if (error == EEXIST)
            Notify(EC_RAWDV_STATUS, RAWDV_STATUS_FILE_EXISTS, 0);
        else
            Notify(EC_RAWDV_STATUS, RAWDV_STATUS_FILE_ERROR, Discaro::Win32ErrorFromErrno(error));
        return HRESULT_FROM_WIN32(Discaro::Win32ErrorFromErrno(error));
    }
    m_fd = fd;
    m_direct = direct;
    m_fileName = name;
    m_fileBytes = 0;
    // The file's own volume decides the granule; the folder's is the fallback.
    m_fileSector = direct ? Capture::DirectIoAlignment(Capture::UnfinishedName(name)) : 1;
    if (direct && m_fileSector < m_sector && m_sector % m_fileSector == 0) m_fileSector = m_sector;
    if (m_fileSector > kMaxSector) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_DIRECT) == 0) m_direct = false;
        m_fileSector = 1;
    }
    m_allocated = 0;
    m_allocateAhead = !mpeg;
    return S_OK;
}

void RawDvWriter::CloseFile(std::int32_t index, bool remove)
{
    if (m_fd < 0) return;
    // What was allocated ahead of the bytes goes.
    if (m_allocated > m_fileBytes) {
        (void)::fallocate(m_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_fileBytes),
                          static_cast<off_t>(m_allocated - m_fileBytes));
        (void)::ftruncate(m_fd, static_cast<off_t>(m_fileBytes));
    }
    m_allocated = 0;
    struct stat st { };
    const bool empty = ::fstat(m_fd, &st) != 0 || st.st_size == 0;
    ::close(m_fd);
    m_fd = -1;
    if (m_outputFormat == RAWDV_OUTPUT_MPEG2 && g_stream) {
        m_mpeg2.DestroyBitstream(g_stream);
        g_stream = nullptr;
    }
    struct tm* date = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        auto it = m_dates.find(index);
        if (it != m_dates.end()) {
            date = it->second;
            m_dates.erase(it);
        }
    }
    if (remove || empty) {
        ::unlink(Capture::UnfinishedName(m_fileName).c_str());
        // The index is used again: its date must not reach the next file.
        CoTaskMemFree(date);
        return;
    }
    if (!Capture::FinishFile(m_fileName)) {
        // Left unfinished, for the next start's repair.
        CoTaskMemFree(date);
        Notify(EC_RAWDV_STATUS, RAWDV_STATUS_FILE_ERROR, Discaro::Win32ErrorFromErrno(errno));
        return;
    }
    Capture::PostFileDone([this](LONG code, LONG_PTR p1, LONG_PTR p2) { return Notify(code, p1, p2); },
                          EC_RAWDV_FILE_DONE, m_fileName, static_cast<std::uint32_t>(index), date);
}

// ---------------------------------------------------------------- MPEG-2

int RawDvWriter::DecodeFrameAudio(const BYTE* frame, int system, std::int16_t* pcm, int* rate, int* channels)
{
    DvSystemData data;
    int trackFormat = 1;
    m_brimlet.GetSystemData(frame, system, &data, &trackFormat);
    DvWaveInfo wave;
    std::memset(&wave, 0, sizeof wave);
    m_brimlet.GetWaveInfo(&data, &wave);
    if (Decodable(wave.formatCode)) {
        AudioCodecParams params{};
        params.system = system;
        params.description = wave.blocks[0].audioMode;
        params.flag1 = params.flag2 = (wave.formatCode & 0x100000) == 0 ? 1 : 0;
        const std::int32_t code = wave.formatCode;
        params.nonLinear = code == 0x10300 || code == 0x10301 || code == 0x1030F || code == 0x100001 ? 0 : 1;
        params.encoding = 0;
        params.samples = static_cast<std::int32_t>(wave.samples);
        if (m_dvau.DecodeAudio(frame, pcm, &params) == 0 && params.samples > 0) {
            *rate = static_cast<int>(wave.samplesPerSecond);
            *channels = wave.channels > 0 ? wave.channels : 2;
            return params.samples;
        }
        // An undecodable block: the group's padding makes it silence of its length.
        return 0;
    }
    if (wave.blockCount == 0) {
        const int samples = system == DV_SYSTEM_625_50 ? 1920 : 1601;
        std::memset(pcm, 0, static_cast<std::size_t>(samples) * 4);
        *rate = 48000;
        *channels = 2;
        return samples;
    }
    return 0;
}

std::uint32_t RawDvWriter::EncodeMpeg(const WriteRequest& r)
{
    // MPEG-2 recordings fill one buffer only (see AppendFrame).
    BYTE* buffer;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        buffer = m_chunks.front().begin();
    }
    const int system = m_system;
    const std::uint32_t frameSize = FrameSize(system);
    std::uint32_t n = r.Bytes / frameSize;
    if (!r.Close) {
        if (n < 3) return 0;
        n -= n % 3;
    }
    if (n > 0 && m_pcm) {
        // Decode the audio of every frame; groups are made from the counts.
        std::vector<int> counts(n);
        std::size_t offset = 0; // in 16-bit values
        int rate = 0, channels = 2;
        for (std::uint32_t k = 0; k < n; ++k) {
            int frameRate = 48000, frameChannels = 2;
            // Room for the largest frame (1944 samples of four channels).
            if (kPcmBytes / 2 - offset < 1944 * 4) {
                counts[k] = 0;
                continue;
            }
            counts[k] = DecodeFrameAudio(buffer + k * frameSize, system, m_pcm + offset, &frameRate, &frameChannels);
            if (counts[k] > 0 && rate == 0) {
                rate = frameRate;
                channels = frameChannels;
            }
            // A frame of another channel count than the run's is silence here.
            if (frameChannels != channels) counts[k] = 0;
            offset += static_cast<std::size_t>(counts[k]) * static_cast<std::size_t>(channels);
        }
        if (rate == 0) rate = 48000;
        if (!g_stream) {
            DvMpeg2Params params{};
            const DWORD mode = m_encodeMode;
            params.encodeMode = mode == 1 ? 3 : mode == 2 ? 1 : 0;
            params.videoBitRate = static_cast<std::int32_t>(m_videoBitRate.load());
            params.audioMode = DV_MPEG2_AUDIO;
            params.audioBitRate = static_cast<std::int32_t>(m_audioBitRate.load());
            params.rateCode = rate == 44100 ? 0 : rate == 48000 ? 1 : rate == 32000 ? 2 : 0;
            params.option = 2;
            if (m_mpeg2.CreateBitstream(&g_stream) != 0 || !g_stream || m_mpeg2.Init(g_stream, buffer, &params) != 0) {
                if (g_stream) m_mpeg2.DestroyBitstream(g_stream);
                g_stream = nullptr;
                Notify(EC_RAWDV_STATUS, RAWDV_STATUS_FILE_ERROR, ERROR_WRITE_FAULT);
                EndRecordingFromWriter();
                return n * frameSize;
            }
            m_mpegFrames = m_mpegSamples = 0;
        }
        std::vector<std::int16_t> group;
        std::size_t from = 0;
        for (std::uint32_t g = 0; g < n; g += 3) {
            const std::uint32_t frames = std::min<std::uint32_t>(3, n - g);
            std::size_t decoded = 0;
            for (std::uint32_t k = g; k < g + frames; ++k) decoded += static_cast<std::size_t>(counts[k]);
            // Sound and picture stay in step: short audio is padded with
            // silence to the frames' length; a full group is capped.
            const std::uint64_t target = NominalSamples(m_mpegFrames + frames, rate, system);
            const std::size_t want = target > m_mpegSamples ? static_cast<std::size_t>(target - m_mpegSamples) : 0;
            std::size_t give = std::max(decoded, want);
            if (frames == 3) give = std::min<std::size_t>(give, static_cast<std::size_t>(GroupSamples(rate, system)));
            group.assign(give * static_cast<std::size_t>(channels), 0);
            const std::size_t copy = std::min(decoded, give) * static_cast<std::size_t>(channels);
            std::copy(m_pcm + from, m_pcm + from + copy, group.begin());
            from += decoded * static_cast<std::size_t>(channels);
            m_mpeg2.PutWave(g_stream, group.data(), static_cast<int>(give), rate, channels);
            const BYTE* f[3] = {};
            for (std::uint32_t k = 0; k < frames; ++k) f[k] = buffer + (g + k) * frameSize;
            m_mpeg2.PutVideo(g_stream, f[0], f[1], f[2]);
            m_mpegFrames += frames;
            m_mpegSamples += give;
            std::uint32_t bytes = g_stream->count;
            const bool ok = WriteBuffer(g_stream->bytes, &bytes);
            m_fileBytes += bytes;
            m_mpeg2.FlushBitstream(g_stream);
            if (!ok) return n * frameSize;
        }
    }
    if (r.Close && g_stream) {
        m_mpeg2.Exit(g_stream);
        std::uint32_t bytes = g_stream->count;
        WriteBuffer(g_stream->bytes, &bytes);
        m_fileBytes += bytes;
        m_mpeg2.DestroyBitstream(g_stream);
        g_stream = nullptr;
    }
    return n * frameSize;
}
