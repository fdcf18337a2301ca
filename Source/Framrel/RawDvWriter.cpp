// The writer object, its filter and pin, its interfaces and the analysis of
// every frame; the buffer, the writer thread and the files are in
// RawDvOutput.cpp.
#include "RawDvWriter.h"

#include "Base/Utf8.h"
#include "Base/WinError.h"
#include "CaptureKit/DvPackFields.h"
#include "Com/Com.h"
#include "Events/WinEvent.h"
#include "FileSystem/VolumeQuery.h"
#include "MediaGraph/Uuids.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace Discaro::DvCodec;
namespace Capture = Discaro::Capture;

namespace {

// Tape numbers from this value up are treated as unusable: the range, end and dropped-frame tests
// in CheckRecordingFrame leave such frames alone, and IsFrameAccepted lets them through the number
// range.
constexpr std::uint32_t ATN_LIMIT = 0x7F0000;

const void* ModuleAddress()
{
    return reinterpret_cast<const void*>(&RawDvWriter::CreateInstance);
}

// Only the low six bits count: a byte of 0xE0 gives 0x20 and so 625/50. Any value other than 0x00
// and 0x20 gives -1, and ProcessFrame then ignores the frame.
int SystemOfPack(const DvSystemData& d) // 0, 1, or -1 for other STYPE
{
    const int bits = PackByte(d.videoSource, 3) & 0x3F;
    return bits == 0x00 ? DV_SYSTEM_525_60 : bits == 0x20 ? DV_SYSTEM_625_50 : -1;
}

// The flag is inverted: a clear top bit marks the start of a recording.
bool IsRecordingStart(const DvSystemData& d)
{
    return (PackByte(d.videoControl, 2) & 0x80) == 0;
}

// The top two bits of the byte: 0xC0 gives 3 and 0x3F gives 0. CheckRecordingFrame ends the
// recording on any value but 0.
int Cgms(std::uint32_t control)
{
    return PackByte(control, 1) >> 6;
}

// The top bit is masked off, so 0xA0 and 0x20 both read as 0x20, the value IsFrameAccepted takes
// for normal speed.
int Speed(std::uint32_t control)
{
    return PackByte(control, 3) & 0x7F;
}

std::uint32_t FrameSize(int system)
{
    return system == DV_SYSTEM_625_50 ? 144000 : 120000;
}

// The track counts of 10 and 5 frames, taken once per process from the
// first frame that asks.
std::once_flag g_trackCountsOnce;
double g_tracks10 = 0, g_tracks5 = 0;

} // namespace

// ---------------------------------------------------------------- filter and pin

class RawDvWriterFilter final : public CBaseFilter {
public:
    RawDvWriterFilter(IUnknown* owner, CCritSec* lock, HRESULT* phr)
        : CBaseFilter("RawDvWriterFilter", owner, lock, CLSID_RawDvWriter, phr)
    { }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    HRESULT Stop() override
    {
        CAutoLock lock(m_pLock);
        return CBaseFilter::Stop();
    }
    HRESULT Pause() override
    {
        CAutoLock lock(m_pLock);
        return CBaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override
    {
        CAutoLock lock(m_pLock);
        return CBaseFilter::Run(start);
    }
    // Not owned: the writer assigns it once the pin exists and deletes the pin itself. Until then
    // GetPin(0) yields null.
    CBasePin* m_pin = nullptr;
};

class RawDvWriterInputPin final : public CRenderedInputPin {
public:
    RawDvWriterInputPin(RawDvWriter* writer, CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
        : CRenderedInputPin("RawDvWriterInputPin", filter, lock, phr, u"Input"), m_writer(writer)
    { }
    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        if (mt->majortype == MEDIATYPE_Video && mt->subtype == MEDIASUBTYPE_dvsd && mt->formattype == FORMAT_VideoInfo)
            return S_OK;
        return E_INVALIDARG;
    }
    // The receive lock is held for the whole frame, so the slots and split state cannot change
    // under the analysis through methods that take the same lock. The base class goes first
    // because it refuses samples while flushing or stopped; its result, S_FALSE included, is
    // passed upstream unchanged.
    HRESULT Receive(IMediaSample* sample) override
    {
        CAutoLock lock(m_writer->ReceiveLock());
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        return m_writer->Receive(sample);
    }
    // A frame ahead of the clock waits for room in the buffers.
    HRESULT ReceiveCanBlock() override { return S_OK; }
    // E_NOTIMPL tells the upstream pin that this one has no buffer demands of its own.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override
    {
        // Taking the receive lock keeps the end of the stream from overtaking a frame still being
        // processed.
        CAutoLock lock(m_writer->ReceiveLock());
        return CRenderedInputPin::EndOfStream();
    }

private:
    RawDvWriter* m_writer;
};

// ---------------------------------------------------------------- object

RawDvWriter::RawDvWriter(IUnknown* outer, HRESULT* phr) : CUnknown("RawDvWriter", outer, phr)
{
    m_brimletLoaded = m_brimlet.Load(ModuleAddress()) == LOAD_OK;
    m_dvauLoaded = m_dvau.Load(ModuleAddress()) == LOAD_OK;
    m_mpeg2Loaded = m_mpeg2.Load(ModuleAddress()) == LOAD_OK;
    // The filter gets this object's owner as its own, so filter and writer answer as one COM
    // object with one reference count. It must exist before the pin, which takes it as an
    // argument.
    m_filter = new (std::nothrow) RawDvWriterFilter(GetOwner(), &m_filterLock, phr);
    if (m_filter) m_pin = new (std::nothrow) RawDvWriterInputPin(this, m_filter, &m_filterLock, phr);
    if (!m_filter || !m_pin) {
        if (phr) *phr = E_OUTOFMEMORY;
        return;
    }
    m_filter->m_pin = m_pin;
    m_dvau.AudioInit(1);
    for (Slot& slot : m_slots) {
        slot.data.atn = kNoAtn;
        std::memset(&slot.wave, 0, sizeof slot.wave);
    }
    // The output side: buffer, events, writer thread. Without the thread
    // the streaming thread writes the buffer itself.
    for (std::size_t k = 0; k < kPoolBuffers; ++k)
        if (BYTE* b = static_cast<BYTE*>(std::aligned_alloc(kMaxSector, kChunkBytes))) m_spare.push_back(b);
    m_pcm = static_cast<std::int16_t*>(std::malloc(kPcmBytes));
    m_tail = static_cast<BYTE*>(std::aligned_alloc(4096, kMaxSector));
    // A shorter pool is tolerated as long as one buffer was obtained, because the first chunk
    // below needs one.
    if (m_spare.empty() || !m_pcm || !m_tail) {
        if (phr) *phr = E_OUTOFMEMORY;
        return;
    }
    // A buffer belongs to either m_chunks or m_spare, never both; the destructor frees both lists,
    // so it must leave one when it enters the other.
    m_chunks.push_back({m_spare.back(), 0, kMaxSector});
    m_spare.pop_back();
    // All three are auto-reset events, initially unset: one SetEvent releases one wait.
    m_work = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_quit = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_work && m_quit && m_done) {
        try {
            // Started last, so the buffers and events exist before WriterThread can run.
            m_thread = std::thread([this] { WriterThread(); });
            m_threadRunning = true;
        } catch (...) {
            m_threadRunning = false;
        }
    }
}

// The order matters. Recording is stopped while the writer thread can still work, the thread is
// joined before the file is closed and the buffers are freed, and the pin goes before the filter
// it refers to.
RawDvWriter::~RawDvWriter()
{
    if (m_recording) StopRecording();
    if (m_threadRunning) {
        SetEvent(m_quit);
        m_thread.join();
    }
    if (m_fd >= 0) CloseFile(m_fileIndex, false);
    for (HANDLE h : {m_work, m_quit, m_done})
        if (h) CloseHandle(h);
    for (const Chunk& c : m_chunks) std::free(c.data);
    for (BYTE* b : m_spare) std::free(b);
    std::free(m_pcm);
    std::free(m_tail);
    // The map owns its dates, which are COM task memory and not C++ objects.
    for (auto& [index, date] : m_dates) CoTaskMemFree(date);
    delete m_pin;
    delete m_filter;
    if (m_position) m_position->NonDelegatingRelease();
    if (m_brimletLoaded) m_brimlet.Release();
    if (m_dvauLoaded) m_dvau.Release();
    if (m_mpeg2Loaded) m_mpeg2.Release();
}

CUnknown* RawDvWriter::CreateInstance(IUnknown* outer, HRESULT* phr)
{
    return CreateCheckedInstance<RawDvWriter>(outer, phr);
}

// Sinks and recording control are answered by this object, filter interfaces by the inner filter,
// and seeking by a helper made on first request and kept in m_position. The lock keeps two first
// requests from creating two helpers.
HRESULT RawDvWriter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    CAutoLock lock(&m_filterLock);
    if (iid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), out);
    // All three interface identifiers lead to the same pointer, so IRawDvWriter has to keep a
    // method order that suits each of them.
    if (iid == IID_IRawDvWriter || iid == IID_IRawDvWriter2 || iid == IID_IRawDvWriter3)
        return GetInterface(static_cast<IRawDvWriter*>(this), out);
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return m_filter->NonDelegatingQueryInterface(iid, out);
    if (iid == IID_IMediaPosition || iid == IID_IMediaSeeking)
        return QueryPositionPassThru(&m_position, "RawDvWriterPosition", GetOwner(), m_pin, iid, out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT RawDvWriter::Notify(LONG code, LONG_PTR p1, LONG_PTR p2)
{
    if (m_testSink) return m_testSink(code, p1, p2);
    return m_filter->NotifyEvent(code, p1, p2);
}

void RawDvWriter::WaitWriterIdleForTesting()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    // A held writer also ends the wait; otherwise a test that holds the thread with work in hand
    // would block here.
    m_holdCv.wait(lock, [this] { return !m_writerBusy || m_hold; });
}

void RawDvWriter::StopWriterThreadForTesting()
{
    if (!m_threadRunning) return;
    SetEvent(m_quit);
    m_thread.join();
    // Cleared after the join so that the destructor does not signal and join the thread a second
    // time.
    m_threadRunning = false;
}

void RawDvWriter::HoldWriterForTesting(bool hold)
{
    {
        // The flag changes under the lock that the waiters' condition is tested under, so no
        // waiter can miss the change between its test and its sleep.
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_hold = hold;
    }
    m_holdCv.notify_all();
}

// ---------------------------------------------------------------- IFileSinkFilter

HRESULT RawDvWriter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*)
{
    if (!name) return E_POINTER;
    const std::u16string pattern(name);
    // 206 alone would read as success to a caller testing FAILED().
    if (pattern.size() > kMaxName) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // The pattern is handed to a printf-style formatter with one argument.
    const HRESULT hr =
        Capture::CheckFileNamePattern(Discaro::Text::Utf16ToUtf8(pattern, U'?'), Capture::IndexConversion::Required);
    if (FAILED(hr)) return hr;
    // Reached only when the pattern has passed every check, so a refused name leaves the former
    // pattern in force.
    std::lock_guard<std::mutex> lock(m_nameLock);
    m_pattern = pattern;
    m_hasPattern = true;
    return S_OK;
}

HRESULT RawDvWriter::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* mt)
{
    if (!name) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_nameLock);
    *name = nullptr;
    if (m_hasPattern) {
        // Room for the terminator is included: 10 characters take (10 + 1) * 2 = 22 bytes. The
        // caller owns the copy and frees it with CoTaskMemFree. With no pattern set the name stays
        // null and the call still succeeds.
        const std::size_t bytes = (m_pattern.size() + 1) * sizeof(OLECHAR);
        *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (*name) std::memcpy(*name, m_pattern.c_str(), bytes);
    }
    if (mt) {
        std::memset(mt, 0, sizeof *mt);
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = MEDIASUBTYPE_dvsd;
    }
    return S_OK;
}

// ---------------------------------------------------------------- IRawDvWriter

HRESULT RawDvWriter::StartRecording()
{
    std::uint64_t free = 0;
    // Refused for want of room, as such: the host tells the user the disk is full.
    if (FreeSpace(&free) && free <= m_reserve.load()) return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    bool recording = false;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        recording = m_recording;
    }
    // Leftovers are an earlier run's: a start while recording would race the
    // writer thread's own new file between its creation and its lock, and
    // take it for an empty leftover.
    if (!recording) RepairLeftovers();
    QueueOpen();
    {
        CAutoLock lock(&m_receiveLock);
        // The past-end mark is set by the streaming thread in IsFrameAccepted, hence the receive
        // lock. Left over from an earlier run, it would let the first split point end the new
        // recording.
        m_pastEnd = false;
    }
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_recording = true;
    }
    // Holds until a frame is accepted. Until then the date check is off, since the previous slot
    // may show a frame from before the start.
    m_firstAfterStart = true;
    // The next accepted frame opens the file, so it is not tested for a split and triggers the
    // file-started notice.
    m_newFile = true;
    return S_OK;
}

void RawDvWriter::RepairLeftovers()
{
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(m_nameLock);
        if (!m_hasPattern) return;
        // Index 0 merely completes the pattern so that a path can be cut from it; "/a/b%d.dv"
        // becomes "/a/b0.dv" and then the folder "/a".
        folder = Capture::FormatFileName(Discaro::Text::Utf16ToUtf8(m_pattern, U'?'), 0);
    }
    const std::size_t slash = folder.rfind('/');
    // A slash at position 0 is kept, so "/x.dv" gives "/" and not an empty name. Without any slash
    // the folder is empty.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash == 0 ? 1 : slash);
    Capture::RepairLeftovers(folder, Capture::WholeDvOrMpegBytes);
}

HRESULT RawDvWriter::StopRecording()
{
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        if (!m_recording) return S_OK;
        // Cleared under the queue lock and before the wake-up below, so whoever wakes on m_roomCv
        // finds recording already off. A second call returns early and does not queue another
        // close.
        m_recording = false;
    }
    m_roomCv.notify_all();
    QueueCloseAndWait();
    return S_OK;
}

HRESULT RawDvWriter::SetFileIndex(DWORD index)
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_fileIndex = static_cast<std::int32_t>(index);
    return S_OK;
}

HRESULT RawDvWriter::SetSplitConditions(DWORD flags)
{
    m_splitConditions = flags;
    return S_OK;
}

HRESULT RawDvWriter::GetLastFrameTime(DWORD* time)
{
    if (!time) return E_POINTER;
    *time = m_lastFrameTime.load();
    return S_OK;
}

HRESULT RawDvWriter::SetFolder(LPCWSTR folder)
{
    if (!folder) return E_POINTER;
    const std::u16string name(folder);
    if (name.size() > kMaxName) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    {
        std::lock_guard<std::mutex> lock(m_nameLock);
        m_folder = name;
    }
    // The volume of the folder stands for the drive of its first three characters.
    m_sector = Capture::DirectIoAlignment(Discaro::Text::Utf16ToUtf8(name, U'?'));
    return S_OK;
}

HRESULT RawDvWriter::SetMaxFileSize(DWORD low, DWORD high)
{
    // Limits stay fixed during a recording, because CheckRecordingFrame and IsSplitPoint read them
    // for each frame.
    if (m_recording) return E_FAIL;
    // The halves form one 64-bit byte count: high 1 and low 0 mean 4294967296 bytes.
    m_maxFileSize = (std::uint64_t(high) << 32) | low;
    return S_OK;
}

HRESULT RawDvWriter::SetFreeSpaceReserve(DWORD low, DWORD high)
{
    if (m_recording) return E_FAIL;
    m_reserve = (std::uint64_t(high) << 32) | low;
    return S_OK;
}

HRESULT RawDvWriter::SetAcceptFlags(DWORD flags)
{
    if (m_recording) return E_FAIL;
    m_acceptFlags = flags;
    return S_OK;
}

// Each bound holds its number in the low 31 bits and may carry RAWDV_ATN_SOFT as a flag. A soft
// start does not stay as given: CheckRecordingFrame moves it to each recording start it meets.
HRESULT RawDvWriter::SetAtnRange(DWORD start, DWORD end)
{
    m_atnStart = start;
    m_atnEnd = end;
    return S_OK;
}

HRESULT RawDvWriter::GetAtn(DWORD* atn, BOOL boundary)
{
    if (!atn) return E_POINTER;
    CAutoLock lock(&m_receiveLock);
    if (boundary) {
        // The boundary slot holds the frame just before the latest change of number. While it has
        // none, the newest analysed frame, kept in the previous slot, answers instead.
        const std::uint32_t b = m_slots[m_boundary].data.atn;
        *atn = b != kNoAtn ? b : m_slots[m_previous].data.atn;
        return S_OK;
    }
    *atn = m_slots[m_current].data.atn;
    return *atn == kNoAtn ? E_FAIL : S_OK;
}

HRESULT RawDvWriter::WouldSplit(BOOL* result)
{
    if (!result) return E_POINTER;
    CAutoLock lock(&m_receiveLock);
    const Slot& boundary = m_slots[m_boundary];
    *result = boundary.data.atn != kNoAtn && IsSplitPoint(boundary, m_slots[m_previous]) ? TRUE : FALSE;
    return S_OK;
}

HRESULT RawDvWriter::SetNotifyFlags(DWORD flags)
{
    m_notifyFlags = flags;
    return S_OK;
}

HRESULT RawDvWriter::ResetAtn()
{
    CAutoLock lock(&m_receiveLock);
    // Only the numbers are cleared; the other slot data stays for the next comparison. WouldSplit
    // answers FALSE until a numbered frame has moved into the boundary slot.
    for (Slot& slot : m_slots) slot.data.atn = kNoAtn;
    return S_OK;
}

HRESULT RawDvWriter::SetOutputFormat(DWORD format, DWORD mode, DWORD videoBitRate, DWORD audioBitRate)
{
    if (m_recording) return E_FAIL;
    if (format != RAWDV_OUTPUT_RAW && format != RAWDV_OUTPUT_MPEG2) return E_INVALIDARG;
    m_outputFormat = static_cast<int>(format);
    // Choosing raw output leaves the earlier encoder settings as they were.
    if (format == RAWDV_OUTPUT_MPEG2) {
        m_encodeMode = mode;
        m_videoBitRate = videoBitRate;
        m_audioBitRate = audioBitRate;
    }
    return S_OK;
}

// ---------------------------------------------------------------- analysis

HRESULT RawDvWriter::Receive(IMediaSample* sample)
{
    const LONG length = sample->GetActualDataLength();
    // Samples that are too short or have no data are dropped with S_OK, because an error would
    // make the source stop delivering.
    if (length < 120000) return S_OK;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    // The permission holds for this one frame and is withdrawn as soon as it has been processed.
    m_mayWait = MayWaitForRoom(sample);
    ProcessFrame(data, length);
    m_mayWait = false;
    return S_OK;
}

// A frame may wait only if it is early, or if the graph is not running. A start of 5000000 against
// a stream time of 3000000 (units of 100 ns) may wait; a start of 2000000 is late and may not.
bool RawDvWriter::MayWaitForRoom(IMediaSample* sample)
{
    REFERENCE_TIME start = 0, end = 0;
    if (FAILED(sample->GetTime(&start, &end))) return false;
    REFERENCE_TIME now = 0;
    // Without a clock nothing tells a live source from a file: the frame
    // is treated as live.
    if (FAILED(m_filter->StreamTime(now))) return false;
    // Paused, stream time stands still and a live source delivers nothing.
    return m_filter->State() != State_Running || start > now;
}

bool RawDvWriter::StreamingEnds() const
{
    return m_pin->IsFlushing() || m_filter->IsStopped();
}

bool RawDvWriter::FreeSpace(std::uint64_t* bytes)
{
    std::u16string folder;
    {
        std::lock_guard<std::mutex> lock(m_nameLock);
        // Copied so that the volume query, which can be slow, runs without the name lock.
        folder = m_folder;
    }
    // Without a folder there is nothing to measure; both callers then skip their disk-full test.
    if (folder.empty()) return false;
    Discaro::FileSystem::VolumeSpace space;
    if (!Discaro::FileSystem::CurrentVolumeQuery().GetSpace(Discaro::Text::Utf16ToUtf8(folder, U'?'), space))
        return false;
    *bytes = space.availableBytes;
    return true;
}

// Analyses the frame in the current slot and compares it with the previous one. Each early return
// leaves before the rotation, so a rejected frame's slot is simply overwritten next time and never
// serves as the previous frame.
void RawDvWriter::ProcessFrame(BYTE* frame, LONG length)
{
    const int lengthSystem = length == 120000 ? DV_SYSTEM_525_60 : DV_SYSTEM_625_50;
    Slot& cur = m_slots[m_current];
    Slot& prev = m_slots[m_previous];
    // Preset so that the value of the older frame that used this slot cannot carry over.
    cur.trackFormat = 1;
    m_brimlet.GetSystemData(frame, lengthSystem, &cur.data, &cur.trackFormat);
    std::memset(&cur.wave, 0, sizeof cur.wave);
    m_brimlet.GetWaveInfo(&cur.data, &cur.wave);
    if (cur.data.videoSource == DV_NO_PACK) return;
    const int packSystem = SystemOfPack(cur.data);
    if (packSystem < 0) return;
    if (m_firstAnalysed || packSystem != prev.system) Notify(EC_RAWDV_VIDEO_SYSTEM, packSystem, 0);
    if (packSystem != lengthSystem) {
        // Remembered although the frame is dropped, so that a run of such frames does not report
        // the same system again once a first frame has been analysed.
        prev.system = packSystem;
        return;
    }
    cur.system = packSystem;
    const int status = m_brimlet.CheckID(frame, cur.system, -1);
    if (status != 0 && status != 8) return;
    if (cur.data.videoControl == DV_NO_PACK || cur.wave.formatCode == DV_WAVE_NO_AUDIO) return;
    m_brimlet.SetSystemData(frame, cur.system, &cur.data, &cur.trackFormat);
    // Any of the low three bits gives aspect 1: 0x02 yields 1, 0x08 yields 0.
    cur.aspect = (PackByte(cur.data.videoControl, 2) & 0x07) != 0 ? 1 : 0;
    if (m_firstAnalysed || cur.aspect != prev.aspect) Notify(EC_RAWDV_ASPECT, cur.aspect, 0);
    // Only frames that pass every check above count for GetLastFrameTime.
    m_lastFrameTime = Capture::TickCount();
    m_firstAnalysed = false;

    if (m_recording) CheckRecordingFrame(frame, length);
    // Set after the recording step, so the very first frame skips EncodeSilence, which would read
    // a previous slot that holds no frame yet.
    m_anyFrameSeen = true;

    // Rotation: the newest frame ends in the previous slot.
    if (m_slots[m_previous].data.atn != m_slots[m_current].data.atn) {
        // Say the previous slot holds number 5 and the current one 6. Frame 5 becomes the
        // boundary, frame 6 becomes the previous, and the old boundary slot is reused next. With
        // equal numbers the boundary stays. The notice reads the current slot, so it must come
        // before the second swap.
        std::swap(m_previous, m_boundary);
        if (m_notifyFlags & RAWDV_NOTIFY_ATN) Notify(EC_RAWDV_ATN, 0, m_slots[m_current].data.atn);
    }
    std::swap(m_current, m_previous);
}

void RawDvWriter::StopPath()
{
    // The recording is ended first, so the host hears of the stop only after StopRecording has
    // returned.
    StopRecording();
    Notify(EC_RAWDV_STOPPED, RAWDV_END_REACHED, 0);
}

// Tests run from the gravest down: conditions that end the recording, then whether the frame is
// wanted, then whether it begins a new file. Only what remains is written. The caller holds the
// receive lock, and the slots are not yet rotated.
void RawDvWriter::CheckRecordingFrame(BYTE* frame, LONG length)
{
    const Slot& cur = m_slots[m_current];
    const Slot& prev = m_slots[m_previous];
    const DWORD accept = m_acceptFlags;
    std::uint64_t free = 0;
    std::uint32_t fill;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        fill = m_fill;
    }
    // Buffered bytes are counted because they still have to reach the disk. With a reserve of
    // 100000000, 1000000 buffered and a frame of 144000, fewer than 101144000 free bytes end the
    // recording.
    if (FreeSpace(&free) && free < fill + m_reserve.load() + static_cast<std::uint64_t>(length)) {
        Notify(EC_RAWDV_STATUS, RAWDV_STATUS_DISK_FULL, 0);
        StopRecording();
        return;
    }
    if (Cgms(cur.data.videoControl) || Cgms(cur.data.audioControl1) || Cgms(cur.data.audioControl2)) {
        Notify(EC_RAWDV_STATUS, RAWDV_STATUS_COPY_RESTRICTED, 0);
        StopRecording();
        return;
    }
    if ((accept & RAWDV_ACCEPT_DATE_CHECK) && !m_firstAfterStart) {
        using Capture::HasRecDate;
        using Capture::HasRecTime;
        // Losing a date or time that the previous frame had counts as an error just like a clock
        // running backwards; gaining one does not.
        const bool dateGone = HasRecDate(prev.data) && !HasRecDate(cur.data);
        const bool timeGone = HasRecTime(prev.data) && !HasRecTime(cur.data);
        const bool earlier = HasRecDate(prev.data) && HasRecTime(prev.data) && HasRecDate(cur.data) &&
            HasRecTime(cur.data) && Capture::CompareRecDateTime(prev.data, cur.data) == 1;
        if (dateGone || timeGone || earlier) {
            Notify(EC_RAWDV_STATUS, RAWDV_STATUS_DATE_ERROR, 0);
            StopRecording();
            return;
        }
    }
    const std::uint32_t atn = cur.data.atn;
    const bool rangeMode = (accept & RAWDV_ACCEPT_ATN_RANGE) != 0;
    const DWORD end = m_atnEnd, start = m_atnStart;
    const bool hardEnd = (end & RAWDV_ATN_SOFT) == 0, softEnd = !hardEnd;
    const std::uint32_t endAtn = end & 0x7FFFFFFF;
    // With a hard end of 1000, a frame numbered 1001 ends the recording before any of it is
    // written; 1000 passes this test.
    if (rangeMode && hardEnd && atn < ATN_LIMIT && atn > endAtn) {
        StopPath();
        return;
    }
    bool suppressStart = false;
    // A soft start follows the tape: each recording start becomes the new lower bound, set before
    // IsFrameAccepted reads it, so this frame meets its own bound. A number lower than the
    // previous one also splits the file, and the file-started notice is withheld if this same
    // frame opens the next one.
    if (rangeMode && (start & RAWDV_ATN_SOFT) && !m_pastEnd && IsRecordingStart(cur.data) && atn < ATN_LIMIT &&
        prev.data.atn < ATN_LIMIT) {
        if (prev.data.atn != kNoAtn && atn < prev.data.atn) {
            SplitFile();
            suppressStart = true;
        }
        m_atnStart = atn | RAWDV_ATN_SOFT;
    }
    if (!IsFrameAccepted(cur)) {
        // A file that has no frame yet is not split again, so a run of unwanted frames closes the
        // running file once.
        if (!m_newFile) SplitFile();
        return;
    }
    m_firstAfterStart = false;
    if (!m_newFile) {
        std::call_once(g_trackCountsOnce, [&] {
            g_tracks10 = 10 * TracksPerFrame(cur.trackFormat, cur.system);
            g_tracks5 = 5 * TracksPerFrame(cur.trackFormat, cur.system);
        });
        if (IsSplitPoint(cur, prev)) {
            // Near a soft end a natural break is taken as the end. With an end of 1000 and 10
            // tracks a frame, a split point at 960 stops, while one at 940 only starts a new file.
            if (m_pastEnd || (softEnd && atn < ATN_LIMIT && double(atn) >= double(endAtn) - g_tracks5)) {
                StopPath();
                return;
            }
            SplitFile();
        } else if (m_pastEnd) {
            // A scan's end may lie up to ten frames before the recording's
            // (a search shows one frame in several): the tail is the
            // recording's, however short the file.
            if (atn < ATN_LIMIT && double(atn) > double(endAtn) + g_tracks10) {
                // With the same figures, number 1100 is still recorded and 1110 ends the recording
                // even without a split point.
                StopPath();
                return;
            }
        }
        if (atn < ATN_LIMIT && prev.data.atn < ATN_LIMIT) {
            const double tracks = TracksPerFrame(cur.trackFormat, cur.system);
            // Numbers 1000 and then 1030 at 10 tracks a frame give a step of 3, reported as 2 lost
            // frames. The timecode must show the same step, so a jump in just one of the two
            // counts is not taken for a loss. A number that stands still or falls gives 0.
            const int byAtn = tracks > 0 && atn > prev.data.atn ? static_cast<int>((atn - prev.data.atn) / tracks) : 0;
            const int byTimecode = Capture::TimecodeFrames(cur.data.timeCode, prev.data.timeCode,
                                                           cur.system == DV_SYSTEM_625_50 ? 25 : 30);
            if (byAtn > 1 && byAtn == byTimecode) Notify(EC_RAWDV_FRAMES_DROPPED, m_fileIndex.load(), byAtn - 1);
        }
    }
    // Changes the frame in place, so it has to precede AppendFrame.
    if (m_anyFrameSeen) EncodeSilence(frame, cur, prev);
    if (m_newFile) {
        if (!suppressStart) Notify(EC_RAWDV_FILE_STARTED, static_cast<LONG_PTR>(Capture::TickCount()), 0);
        StoreDate(cur);
        m_newFile = false;
    }
    m_system = cur.system;
    AppendFrame(frame, length);
    m_bytesInFile += static_cast<std::uint64_t>(length);
    if (rangeMode && hardEnd && endAtn == atn) StopPath();
    return;
}

void RawDvWriter::StoreDate(const Slot& cur)
{
    struct tm* date = Capture::NewRecDateTm(cur.data);
    if (!date) return;
    std::lock_guard<std::mutex> guard(m_queueLock);
    // One date is kept per file index. If the index is used again, the new date replaces the old
    // one, which is freed here because the map owns it. A frame without a date leaves the entry
    // alone.
    auto [it, added] = m_dates.emplace(m_fileIndex.load(), date);
    if (!added) {
        CoTaskMemFree(it->second);
        it->second = date;
    }
}

// Puts m_silence into the frame's audio, but only if the previous frame's audio packs show one
// exact combination; otherwise the frame stays untouched. A second source byte of 0x1F, for
// instance, gives pa2 1 and mode2 15 as required.
void RawDvWriter::EncodeSilence(BYTE* frame, const Slot& cur, const Slot& prev)
{
    const DvSystemData& p = prev.data;
    const int pa1 = (PackByte(p.audioSource1, 2) >> 4) & 1, mode1 = PackByte(p.audioSource1, 2) & 0x0F;
    const int pa2 = (PackByte(p.audioSource2, 2) >> 4) & 1, mode2 = PackByte(p.audioSource2, 2) & 0x0F;
    const int recMode2 = (PackByte(p.audioControl2, 2) >> 3) & 0x07;
    if (!(pa1 == 1 && (mode1 == 0 || mode1 == 2) && pa2 == 1 && mode2 == 15 && recMode2 == 1)) return;
    const int smp = (PackByte(cur.data.audioSource1, 4) >> 3) & 0x07;
    const bool pal = cur.system == DV_SYSTEM_625_50;
    const int minimum = smp == 0 ? (pal ? 1896 : 1580) : smp == 1 ? (pal ? 1742 : 1452) : (pal ? 1264 : 1053);
    AudioCodecParams params{};
    params.system = cur.system;
    params.description = smp;
    params.flag1 = params.flag2 = smp == 2 ? 1 : 0;
    params.nonLinear = smp == 2 ? 0 : 1;
    params.encoding = 1;
    // The pack holds only the excess over the minimum: at rate code 0 in 525/60, low bits of 20
    // give 1580 + 20 = 1600 samples.
    params.samples = minimum + (PackByte(cur.data.audioSource2, 1) & 0x3F);
    m_dvau.EncodeAudio(frame, m_silence, &params);
}

// Not a pure test: the first frame at or beyond a soft end sets m_pastEnd and notifies the host,
// and CheckRecordingFrame relies on that mark for the same frame.
bool RawDvWriter::IsFrameAccepted(const Slot& cur)
{
    const DWORD accept = m_acceptFlags;
    if (cur.system == DV_SYSTEM_525_60 && !(accept & RAWDV_ACCEPT_525)) return false;
    if (cur.system == DV_SYSTEM_625_50 && !(accept & RAWDV_ACCEPT_625)) return false;
    // s1 must be normal speed whatever the flags say.
    const int s1 = Speed(cur.data.audioControl1), s2 = Speed(cur.data.audioControl2);
    if (s1 != 0x20) return false;
    if (s2 == 0x20 && !(accept & RAWDV_ACCEPT_NORMAL_SPEED)) return false;
    if (s2 < 0x20 && !(accept & RAWDV_ACCEPT_SLOW)) return false;
    if (s2 > 0x20 && !(accept & RAWDV_ACCEPT_FAST)) return false;
    if (!(accept & RAWDV_ACCEPT_ATN_RANGE)) return true;
    const std::uint32_t atn = cur.data.atn;
    const DWORD end = m_atnEnd;
    const std::uint32_t startAtn = m_atnStart & 0x7FFFFFFF, endAtn = end & 0x7FFFFFFF;
    // The end is exclusive here. For 100 to 1000 with a soft end, 50 is refused, 999 is accepted
    // here, and 1000 is accepted further down with the past-end mark set.
    if (atn >= ATN_LIMIT || (atn >= startAtn && atn < endAtn)) return true;
    if (!(end & RAWDV_ATN_SOFT) || endAtn > atn) return false;
    if (!m_pastEnd) {
        m_pastEnd = true;
        Notify(EC_RAWDV_ATN, RAWDV_END_REACHED, 0);
    }
    return true;
}

// Compares two slots without changing anything, so WouldSplit can ask at any time. Each condition
// counts only if its flag is set, and one match is enough.
bool RawDvWriter::IsSplitPoint(const Slot& cur, const Slot& prev) const
{
    const DWORD split = m_splitConditions;
    const DvSystemData& a = cur.data;
    const DvSystemData& b = prev.data;
    using Capture::HasRecDate;
    using Capture::HasRecTime;
    if (split & RAWDV_SPLIT_RECORDING) {
        // Only the change to a start counts, so a start mark held over several frames splits once.
        if (IsRecordingStart(a) && !IsRecordingStart(b)) return true;
        if (HasRecDate(a) != HasRecDate(b) || HasRecTime(a) != HasRecTime(b)) return true;
        if (HasRecDate(a) && HasRecTime(a) && HasRecDate(b) && HasRecTime(b) && Capture::CompareRecDateTime(b, a) == 1)
            return true;
    }
    // A track format of 0 in the newer frame never splits.
    if ((split & RAWDV_SPLIT_TRACK_FORMAT) && cur.trackFormat != prev.trackFormat && cur.trackFormat != 0) return true;
    if ((split & RAWDV_SPLIT_SYSTEM) && cur.system != prev.system) return true;
    if ((split & RAWDV_SPLIT_ASPECT) && cur.aspect != prev.aspect) return true;
    if (split & RAWDV_SPLIT_AUDIO) {
        if (cur.wave.blockCount != prev.wave.blockCount || cur.wave.formatCode != prev.wave.formatCode) return true;
        // The block counts are known to be equal here, so one index serves both; at most four
        // blocks are compared.
        for (int i = 0; i < cur.wave.blockCount && i < 4; ++i) {
            const DvWaveBlock &x = cur.wave.blocks[i], &y = prev.wave.blocks[i];
            if (x.audioMode != y.audioMode || x.pairBit != y.pairBit || x.quantization != y.quantization) return true;
        }
    }
    // The frame to come is counted in, so the split happens before the limit is passed. With a
    // limit of 1000000 in 525/60, eight frames make 960000 bytes and the ninth opens a new file.
    if ((split & RAWDV_SPLIT_SIZE) && m_bytesInFile + FrameSize(cur.system) > m_maxFileSize) return true;
    return false;
}
