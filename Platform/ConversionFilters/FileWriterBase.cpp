#include "FileWriterBase.h"

#include "Base/Utf8.h"
#include "Base/WinError.h"
#include "Com/Com.h"
#include "MediaGraph/Uuids.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

namespace Discaro::ConversionFilters {

namespace {

// The size of the writes, as the VOB writer's: a page per call costs the
// system five times what 128 to 256 KiB do, and so, with the page cache's
// large folios, does a megabyte (a gigabyte written through dd: 1.2 s of
// system time in 4 KiB writes, 0.2 s in 128 or 256 KiB ones, 1.5 to 3 s in
// 512 KiB or 1 MiB ones).
constexpr std::size_t kWriteBuffer = 128 << 10;

// fopen(path, "wbe"), but an empty file (as the caller's own file objects
// make them) is not truncated: on ext4 a truncation to nothing marks the
// file for a flush of everything written when it is closed, which made
// closing a large output cost the conversion tens of milliseconds of
// handing its pages to the disk. The bytes are the same either way.
std::FILE* OpenForWriting(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) ::close(fd);
    return file;
}

} // namespace

FileWriterInput::FileWriterInput(FileWriterFilter* filter, CCritSec* lock, HRESULT* phr)
    : CRenderedInputPin("FileWriterInput", filter, lock, phr, u"Input"), m_writer(filter)
{ }

HRESULT FileWriterInput::CheckMediaType(const CMediaType* mt)
{
    return m_writer->CheckInputType(mt);
}

HRESULT FileWriterInput::Receive(IMediaSample* sample)
{
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    // After a failed write the graph is being aborted: upstream may stop.
    return m_writer->Received(sample) ? S_OK : S_FALSE;
}

HRESULT FileWriterInput::EndOfStream()
{
    // A stream whose file failed is not complete: the abort stands alone.
    if (CheckStreaming() == S_OK && !m_writer->Ended()) return S_OK;
    return CRenderedInputPin::EndOfStream();
}

FileWriterFilter::FileWriterFilter(const char* name, IUnknown* outer, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(name, outer, &m_lock, clsid, phr), m_input(this, &m_lock, phr)
{
    m_position = new (std::nothrow) CRendererPosPassThru("WriterPosition", CBaseFilter::GetOwner(), phr, &m_input);
    if (m_position)
        m_position->NonDelegatingAddRef();
    else if (phr)
        *phr = E_OUTOFMEMORY;
}

FileWriterFilter::~FileWriterFilter()
{
    CloseFile(true);
    if (m_position) m_position->NonDelegatingRelease();
}

HRESULT FileWriterFilter::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IFileSinkFilter) return GetInterface(static_cast<IFileSinkFilter*>(this), out);
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
    if (iid == IID_IFileSinkWriteWatch) return GetInterface(static_cast<IFileSinkWriteWatch*>(this), out);
    if (iid == IID_IMediaPosition) return m_position->NonDelegatingQueryInterface(iid, out);
    return CBaseFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT FileWriterFilter::SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE*)
{
    if (!file) return E_POINTER;
    const std::u16string name(file);
    if (name.size() > 260) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    CAutoLock lock(&m_lock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    m_fileName = name;
    return S_OK;
}

HRESULT FileWriterFilter::SetWriteWatch(FileWriteWatch watch, void* context)
{
    CAutoLock lock(&m_lock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    CAutoLock receiving(&m_receiveLock);
    m_watch = watch;
    m_watchContext = watch ? context : nullptr;
    return S_OK;
}

HRESULT FileWriterFilter::GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt)
{
    if (!file) return E_POINTER;
    CAutoLock lock(&m_lock);
    *file = nullptr;
    if (!m_fileName.empty()) {
        const std::size_t bytes = (m_fileName.size() + 1) * sizeof(OLECHAR);
        *file = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        if (!*file) return E_OUTOFMEMORY;
        std::memcpy(*file, m_fileName.c_str(), bytes);
    }
    if (mt) std::memset(mt, 0, sizeof *mt);
    return S_OK;
}

HRESULT FileWriterFilter::Pause()
{
    CAutoLock lock(&m_lock);
    if (IsStopped()) {
        if (m_fileName.empty()) return E_FAIL;
        m_path = Text::Utf16ToUtf8(m_fileName, U'\uFFFD');
        m_file = OpenForWriting(m_path);
        if (!m_file) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        // Samples are a picture or a sound frame each: gathered into large
        // writes, a stream costs the system a call per 128 KiB rather than
        // per sample. A failing write still shows, at the latest when the
        // end flushes. The buffer is the filter's own: given none, the C
        // library keeps the mode but not the size (a page, a call per 4 KiB).
        if (!m_buffer) m_buffer = std::make_unique_for_overwrite<char[]>(kWriteBuffer);
        std::setvbuf(m_file, m_buffer.get(), _IOFBF, kWriteBuffer);
        m_failed = m_finished = false;
        m_written = 0;
        m_position->ResetMediaTime();
        if (m_input.IsConnected() && !Begin(m_input.CurrentMediaType())) {
            CloseFile(false);
            return E_FAIL;
        }
    }
    return CBaseFilter::Pause();
}

HRESULT FileWriterFilter::Stop()
{
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock lock(&m_receiveLock);
    if (m_file && !m_finished && !m_failed && !Finish()) Fail();
    CloseFile(!m_failed);
    return hr;
}

bool FileWriterFilter::Received(IMediaSample* sample)
{
    CAutoLock lock(&m_receiveLock);
    if (m_failed) return false;
    if (!m_file || m_finished) return true;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return true;
    if (!Consume(data, sample->GetActualDataLength())) {
        Fail();
        return false;
    }
    m_position->RegisterMediaTime(sample);
    return true;
}

bool FileWriterFilter::Ended()
{
    CAutoLock lock(&m_receiveLock);
    if (m_failed) return false;
    if (!m_file || m_finished) return true;
    m_finished = true;
    if (!Finish() || std::fflush(m_file) != 0) {
        Fail();
        return false;
    }
    return true;
}

bool FileWriterFilter::WriteBytes(const void* data, std::size_t length)
{
    if (length == 0) return true;
    if (!m_file || std::fwrite(data, 1, length, m_file) != length) return false;
    if (m_watch) m_watch(m_watchContext, m_written, static_cast<const BYTE*>(data), static_cast<LONG>(length));
    m_written += static_cast<std::int64_t>(length);
    return true;
}

void FileWriterFilter::Fail()
{
    if (m_failed) return;
    m_failed = true;
    NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), 0);
}

void FileWriterFilter::CloseFile(bool keep)
{
    if (!m_file) return;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    // Only a file of our own goes: the name may be a device.
    struct stat st { };
    if ((!keep || !closed) && ::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(m_path.c_str());
}

// ---------------------------------------------------------------- work line

bool WorkLine::Push(const BYTE* data, LONG length)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_failed) return false;
    if (!m_thread.joinable()) {
        m_closing = false;
        try {
            m_thread = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: the work runs here, as it would there.
            lock.unlock();
            return m_work(data, length);
        }
    }
    if (m_blocks.size() >= kDepth && !m_failed) {
        // Woken once half the queue is done, not at every block.
        m_pushWaits = true;
        m_room.wait(lock, [this] { return m_blocks.size() <= kDepth / 2 || m_failed; });
        m_pushWaits = false;
    }
    if (m_failed) return false;
    std::vector<BYTE> block;
    if (!m_spare.empty()) {
        block = std::move(m_spare.back());
        m_spare.pop_back();
    }
    block.assign(data, data + std::max<LONG>(length, 0));
    m_blocks.push_back(std::move(block));
    // A wake-up costs a system call and, on another core, an interrupt: a
    // thread that sleeps gets one once a batch waits (Close wakes it for the
    // rest), not at every block it would finish before the next comes.
    if (m_runWaits && m_blocks.size() >= kWakeAt) m_wake.notify_one();
    return true;
}

bool WorkLine::Close()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_thread.joinable()) {
        m_closing = true;
        m_wake.notify_one();
        lock.unlock();
        m_thread.join();
        lock.lock();
    }
    const bool ok = !m_failed;
    m_failed = false;
    m_closing = false;
    m_blocks.clear();
    return ok;
}

void WorkLine::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (m_blocks.empty() && !m_closing) {
            m_runWaits = true;
            m_wake.wait(lock, [this] { return !m_blocks.empty() || m_closing; });
            m_runWaits = false;
        }
        if (m_blocks.empty()) return;
        std::vector<BYTE> block = std::move(m_blocks.front());
        m_blocks.pop_front();
        lock.unlock();
        const bool ok = m_work(block.data(), static_cast<LONG>(block.size()));
        lock.lock();
        if (!ok) {
            m_failed = true;
            m_blocks.clear();
        }
        m_spare.push_back(std::move(block));
        if (m_pushWaits && (m_blocks.size() <= kDepth / 2 || m_failed)) m_room.notify_one();
    }
}

// ---------------------------------------------------------------- seeking

HRESULT FileWriterFilter::GetCapabilities(DWORD* caps)
{
    return m_position->GetCapabilities(caps);
}
HRESULT FileWriterFilter::CheckCapabilities(DWORD* caps)
{
    return m_position->CheckCapabilities(caps);
}
HRESULT FileWriterFilter::IsFormatSupported(const GUID* f)
{
    return m_position->IsFormatSupported(f);
}
HRESULT FileWriterFilter::QueryPreferredFormat(GUID* f)
{
    return m_position->QueryPreferredFormat(f);
}
HRESULT FileWriterFilter::GetTimeFormat(GUID* f)
{
    return m_position->GetTimeFormat(f);
}
HRESULT FileWriterFilter::IsUsingTimeFormat(const GUID* f)
{
    return m_position->IsUsingTimeFormat(f);
}
HRESULT FileWriterFilter::SetTimeFormat(const GUID* f)
{
    return m_position->SetTimeFormat(f);
}
HRESULT FileWriterFilter::GetDuration(LONGLONG* d)
{
    return m_position->GetDuration(d);
}
HRESULT FileWriterFilter::GetStopPosition(LONGLONG* s)
{
    return m_position->GetStopPosition(s);
}
HRESULT FileWriterFilter::GetCurrentPosition(LONGLONG* c)
{
    return m_position->GetCurrentPosition(c);
}
HRESULT FileWriterFilter::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf)
{
    return m_position->ConvertTimeFormat(t, tf, s, sf);
}
HRESULT FileWriterFilter::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf)
{
    return m_position->SetPositions(c, cf, s, sf);
}
HRESULT FileWriterFilter::GetPositions(LONGLONG* c, LONGLONG* s)
{
    return m_position->GetPositions(c, s);
}
HRESULT FileWriterFilter::GetAvailable(LONGLONG* e, LONGLONG* l)
{
    return m_position->GetAvailable(e, l);
}
HRESULT FileWriterFilter::SetRate(double r)
{
    return m_position->SetRate(r);
}
HRESULT FileWriterFilter::GetRate(double* r)
{
    return m_position->GetRate(r);
}
HRESULT FileWriterFilter::GetPreroll(LONGLONG* p)
{
    return m_position->GetPreroll(p);
}

} // namespace Discaro::ConversionFilters
