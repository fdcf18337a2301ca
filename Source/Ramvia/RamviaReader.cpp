// Ramvia.ax: the memory source filter. One writer (the application) and one
// reader (the asynchronous reader's I/O) share a ring of 2^20 bytes; the
// stream has a length far beyond any live transmission and never ends.
#include "IRamviaFeed.h"

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/AsyncReader.h"
#include "MediaGraph/Uuids.h"
#include "Registry/Registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr std::uint32_t RING_BYTES = 1u << 20;
constexpr std::uint32_t RING_MASK = RING_BYTES - 1;
// 16 bytes short of 2^35. From position 34,359,734,256 on (4096 before this end), synchronous
// aligned reads go to the test movie instead of the ring.
constexpr LONGLONG REPORTED_LENGTH = (7LL << 32) | 0xFFFFFFF0LL; // 34,359,738,352
constexpr LONGLONG TEST_MOVIE_SPAN = 4096;
// The size test is strict, so the longest accepted value has 259 bytes of UTF-8.
constexpr std::size_t VALUE_BUFFER = 260;

// Reads string values of a key of the machine hive under "Software\" + base.
class RegistryValueReader {
public:
    explicit RegistryValueReader(std::string base) : m_base(std::move(base)) { SetSubKey(nullptr); }

    // Builds the key from the base again instead of extending the last one: "1.3\General" gives
    // Software\Tervane\Discaro\1.3\General, and null returns to the base key.
    void SetSubKey(const char* path)
    {
        m_subKey = "Software\\" + m_base;
        if (path) m_subKey += std::string("\\") + path;
    }

    // Names compare without regard to case (the store folds them). A value
    // that does not fit the caller's 260 bytes is not there: cutting a path
    // would name another file.
    bool GetString(const char* name, std::string& out) const
    {
        const Discaro::Registry::Store store(Discaro::Registry::Hive::LocalMachine);
        const auto value = store.GetValue(Discaro::Text::Utf8ToUtf16(m_subKey), Discaro::Text::Utf8ToUtf16(name));
        if (!value || value->type != Discaro::Registry::REG_SZ) return false;
        std::u16string text;
        // The data is little-endian UTF-16 and may lack a terminator: the loop ends at the first
        // zero unit or at the last whole pair, and an odd last byte is ignored.
        for (std::size_t i = 0; i + 1 < value->data.size(); i += 2) {
            const auto c = static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        // The text is stored before its length is tested, so after false the caller must not use
        // out.
        out = Discaro::Text::Utf16ToUtf8(text, U'\uFFFD');
        return out.size() < VALUE_BUFFER;
    }

private:
    std::string m_base;
    std::string m_subKey;
};

// Maps stream positions to ring indexes. Both m_write and m_written start at 0 and advance by the
// same accepted count, so stream byte p lies at p & RING_MASK. Position 1,048,580, for example,
// lies at index 4.
class RamviaStream final : public CAsyncStream {
public:
    ~RamviaStream() override { delete[] m_ring.load(); }

    HRESULT Open()
    {
        // Allocated before anything is changed, so a failure leaves the earlier ring and its
        // counters as they were.
        auto* ring = new (std::nothrow) BYTE[RING_BYTES];
        if (!ring) return E_FAIL;
        std::lock_guard<std::mutex> guard(m_lock);
        delete[] m_ring.exchange(ring);
        m_write.store(0, std::memory_order_release);
        m_read.store(0);
        m_written.store(0, std::memory_order_release);
        return S_OK;
    }

    void Close()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        delete[] m_ring.exchange(nullptr);
    }

    // The writer's side: no lock, the write index published after the bytes.
    void Write(const BYTE* data, ULONG length)
    {
        BYTE* ring = m_ring.load(std::memory_order_acquire);
        if (!ring || !data) return;
        const std::uint32_t write = m_write.load(std::memory_order_relaxed);
        // Unsigned subtraction and the mask give the right count across the wrap: write 10 and
        // read 1,048,570 give 16 bytes held.
        const std::uint32_t held = (write - m_read.load(std::memory_order_acquire)) & RING_MASK;
        // One byte stays free because equal indexes mean an empty ring; a full ring would look the
        // same.
        const std::uint32_t room = RING_BYTES - 1 - held;
        const std::uint32_t n = std::min<std::uint32_t>(room, length);
        // Splits the copy at the ring's end: 10 bytes at index 1,048,570 become 6 there and 4 at
        // the start.
        const std::uint32_t first = std::min(n, RING_BYTES - write);
        std::memcpy(ring + write, data, first);
        std::memcpy(ring, data + first, n - first);
        m_write.store((write + n) & RING_MASK, std::memory_order_release);
        // Counts accepted bytes only and never wraps. Read waits on this counter, so it must be
        // raised after the bytes are in place; the release makes them visible to the reader that
        // sees the new count.
        m_written.fetch_add(n, std::memory_order_release);
    }

    // A read of bytes the writer has not supplied yet waits in 10-ms steps,
    // at most 100 ms, and then fills what is missing with zeros: the reader
    // never blocks a stop and the stream never ends.
    HRESULT Read(LONGLONG position, BYTE* buffer, LONG length, LONG* read) override
    {
        // Held through the wait and the copy, so Open and Close cannot free the ring while it is
        // being read. They may have to wait for a read to time out unless Interrupt is set.
        std::lock_guard<std::mutex> guard(m_lock);
        const std::uint32_t index = static_cast<std::uint32_t>(position) & RING_MASK;
        // Publishes the start of the request, not its end: the bytes about to be copied still
        // count as held, so Write does not overwrite them. With 1,048,575 bytes held from 0, a
        // read at 500,000 gives the writer 500,000 bytes of room.
        m_read.store(index, std::memory_order_release);
        const BYTE* ring = m_ring.load(std::memory_order_acquire);
        const LONGLONG end = position + length;
        for (int step = 0; step < 10 && m_written.load(std::memory_order_acquire) < end && !m_interrupted.load();
             ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const LONGLONG written = m_written.load(std::memory_order_acquire);
        // The clamp covers positions past the written end (a negative difference) as well as short
        // supply: with 300 of 4096 bytes there, 300 are copied and 3796 become zeros. Without a
        // ring all are zeros.
        const LONG have = ring ? static_cast<LONG>(std::clamp<LONGLONG>(written - position, 0, length)) : 0;
        const std::uint32_t first = std::min<std::uint32_t>(static_cast<std::uint32_t>(have), RING_BYTES - index);
        if (have > 0) {
            std::memcpy(buffer, ring + index, first);
            std::memcpy(buffer + first, ring, static_cast<std::size_t>(have) - first);
        }
        std::memset(buffer + have, 0, static_cast<std::size_t>(length - have));
        // The full length is reported even when zeros were filled in, so a caller cannot tell
        // padding from data by the count.
        if (read) *read = length;
        return S_OK;
    }

    LONGLONG Size(LONGLONG* available) override
    {
        if (available) *available = REPORTED_LENGTH;
        return REPORTED_LENGTH;
    }

    // A flush or a stop ends a wait for data at once.
    void Interrupt(bool on) { m_interrupted.store(on); }

private:
    std::mutex m_lock;
    // Owned; null before Open and after Close.
    std::atomic<BYTE*> m_ring{nullptr};
    std::atomic<std::uint32_t> m_write{0};
    std::atomic<std::uint32_t> m_read{0};
    std::atomic<LONGLONG> m_written{0}; // bytes accepted since Open
    // While set, Read skips the wait but still copies what is there.
    std::atomic<bool> m_interrupted{false};
};

// Adds two things to the base pin: reads near the reported end are served from the test movie, and
// a flush wakes a read that waits for data.
class RamviaOutputPin final : public CAsyncOutputPin {
public:
    RamviaOutputPin(HRESULT* phr, CAsyncReader* reader, CAsyncIo* io, CCritSec* lock, RamviaStream* stream)
        : CAsyncOutputPin(phr, reader, io, lock), m_stream(stream)
    { }

    HRESULT SyncReadAligned(IMediaSample* sample) override;
    HRESULT BeginFlush() override
    {
        // Set before the base starts its flush, so that a read in its wait loop gives up first;
        // EndFlush clears it only after the base has finished.
        m_stream->Interrupt(true);
        return CAsyncOutputPin::BeginFlush();
    }
    HRESULT EndFlush() override
    {
        const HRESULT hr = CAsyncOutputPin::EndFlush();
        m_stream->Interrupt(false);
        return hr;
    }

private:
    // Not owned; the stream is a member of the filter that also holds this pin.
    RamviaStream* m_stream;
};

// One object is both the filter and the application's feed: Write, Open and Close act on the same
// m_stream that the pin's reads draw from.
class RamviaReader final : public CAsyncReader, public IRamviaFeed {
public:
    // The base receives the address of m_stream before that member is constructed, so it may keep
    // the pointer but not use it yet.
    RamviaReader(IUnknown* outer, HRESULT* phr)
        : CAsyncReader("RamviaReader", outer, &m_stream, phr, CLSID_RamviaReader),
          m_pin(phr, this, &m_Io, &m_csFilter, &m_stream)
    { }
    // The I/O worker (the base's) outlives the stream: no read may be under way.
    ~RamviaReader() override
    {
        // The order matters: the flag ends a wait for data, the flush then deals with the queued
        // requests, and Close takes the stream's lock, so it frees the ring only after a running
        // read has left.
        m_stream.Interrupt(true);
        m_Io.BeginFlush();
        m_stream.Close();
    }

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr)
    {
        HRESULT hr = S_OK;
        auto* reader = new (std::nothrow) RamviaReader(outer, &hr);
        if (!reader) hr = E_OUTOFMEMORY;
        // A constructor reports failure through hr, so a half-made filter is deleted here and the
        // caller gets null with the code.
        if (reader && FAILED(hr)) {
            delete reader;
            reader = nullptr;
        }
        if (phr) *phr = hr;
        return reader;
    }

    // IUnknown is inherited through both bases; these three overrides send either path to the one
    // reference count of CAsyncReader.
    HRESULT QueryInterface(REFIID iid, void** out) override { return CAsyncReader::QueryInterface(iid, out); }
    ULONG AddRef() override { return CAsyncReader::AddRef(); }
    ULONG Release() override { return CAsyncReader::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IRamviaFeed) return GetInterface(static_cast<IRamviaFeed*>(this), out);
        return CAsyncReader::NonDelegatingQueryInterface(iid, out);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    HRESULT Stop() override
    {
        m_stream.Interrupt(true);
        const HRESULT hr = CAsyncReader::Stop();
        // Cleared again, or reads after a restart would no longer wait for the writer and would
        // return zeros too early.
        m_stream.Interrupt(false);
        return hr;
    }

    HRESULT Write(const BYTE* data, ULONG length) override
    {
        // S_OK also covers a closed feed, null data and a full ring; the caller does not learn how
        // much was taken.
        m_stream.Write(data, length);
        return S_OK;
    }
    HRESULT Open() override
    {
        CAutoLock lock(&m_csFilter);
        m_mt.InitMediaType();
        m_mt.SetType(&MEDIATYPE_Stream);
        m_mt.SetSubtype(&MEDIASUBTYPE_MPEG2_PROGRAM);
        m_mt.SetFormatType(&FORMAT_None);
        return m_stream.Open();
    }
    HRESULT Close() override
    {
        m_stream.Close();
        return S_OK;
    }

private:
    RamviaStream m_stream;
    RamviaOutputPin m_pin;
};

// Synchronous reads within 4096 bytes of the reported length come from the
// end of the installed test movie (what a parser probing the end finds).
HRESULT RamviaOutputPin::SyncReadAligned(IMediaSample* sample)
{
    if (!sample) return E_POINTER;
    REFERENCE_TIME start, stop;
    HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr)) return hr;
    // Sample times carry byte offsets multiplied by UNITS (10,000,000), so position 4096 arrives
    // as 40,960,000,000.
    const LONGLONG position = start / UNITS;
    if (position < REPORTED_LENGTH - TEST_MOVIE_SPAN) return CAsyncOutputPin::SyncReadAligned(sample);
    LONG length = static_cast<LONG>((stop - start) / UNITS);
    if (length > sample->GetSize()) return VFW_E_BUFFER_OVERFLOW;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    LONG actual = 0;
    // The registry is asked on each such read, so a changed path takes effect without a new
    // filter.
    RegistryValueReader registry("Tervane\\Discaro");
    std::string version, path;
    if (registry.GetString("CURRENTVERSION", version)) {
        registry.SetSubKey((version + "\\General").c_str());
        if (registry.GetString("TestMoviePath", path)) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
                const off_t size = ::lseek(fd, 0, SEEK_END);
                // Keeps the distance to the end: 4096 bytes before the reported end of a
                // 100,000-byte movie is offset 95,904. A movie shorter than that distance gives a
                // negative offset and nothing is read.
                const LONGLONG from = size - (REPORTED_LENGTH - position);
                if (size >= 0 && from >= 0) {
                    const ssize_t got = ::pread(fd, buffer, static_cast<std::size_t>(length), from);
                    actual = got > 0 ? static_cast<LONG>(got) : 0;
                }
                ::close(fd);
            }
        }
    }
    // A missing value, file or range ends as a successful read of length 0, not as an error.
    sample->SetActualDataLength(actual);
    return S_OK;
}

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM}};
// The flags say: not rendered, an output, not optional in number, and not more than one instance.
const AMOVIESETUP_PIN kPins[] = {{u"Output", FALSE, TRUE, FALSE, FALSE, nullptr, u"Input", 1, kPinTypes}};
const AMOVIESETUP_FILTER kSetup = {&CLSID_RamviaReader, u"TervaneRamvia (Async.)", MERIT_UNLIKELY, 1, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"TervaneRamvia (Async.)", &CLSID_RamviaReader, RamviaReader::CreateInstance, nullptr, &kSetup}};

} // namespace

// The count must match the entries of kTemplates.
DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
