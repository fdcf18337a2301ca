/*
 * Provides growable memory streams and passes interface pointers between threads through them.
 * Marshalling puts a referenced object in a shared table and writes the entry's id to the stream;
 * unmarshalling reads the id back, finds the entry and queries the object for the wanted
 * interface. The table has one lock, held for table work and an AddRef but not while a stream or
 * Release is called. A stream has to stand at the start of a record when it is read.
 */
#include "Com/Stream.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Com/Object.h"

namespace {

class MemoryStream : public IStream, public Discaro::Com::ObjectRoot {
public:
    HRESULT Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        // Seek and SetSize can leave the position past the end; the test keeps the subtraction
        // from wrapping. With 10 bytes and position 8, a read of 4 copies 2 and returns S_FALSE.
        const std::size_t available = m_position < m_data.size() ? m_data.size() - m_position : 0;
        const std::size_t n = size < available ? size : available;
        if (n) std::memcpy(buffer, m_data.data() + m_position, n);
        m_position += n;
        if (read) *read = static_cast<ULONG>(n);
        return n == size ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (!buffer && size) return STG_E_INVALIDPOINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        // A write past the end fills the gap with zeros: 4 bytes of data, position 6 and a write
        // of 2 give 8 bytes, with bytes 4 and 5 zero. If growing runs out of memory, data and
        // position stay as they were.
        if (m_position + size > m_data.size()) {
            try {
                m_data.resize(m_position + size);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
        if (size) std::memcpy(m_data.data() + m_position, buffer, size);
        m_position += size;
        if (written) *written = size;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::int64_t base;
        switch (origin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<std::int64_t>(m_position); break;
        case STREAM_SEEK_END: base = static_cast<std::int64_t>(m_data.size()); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // Refuses a target before the start: from base 10, -10 gives 0 and -11 fails. Targets past
        // the end are allowed.
        if (move.QuadPart < -base) return STG_E_INVALIDFUNCTION;
        m_position = static_cast<std::size_t>(base + move.QuadPart);
        if (position) position->QuadPart = m_position;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        try {
            m_data.resize(static_cast<std::size_t>(size.QuadPart));
        } catch (const std::exception&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return (iid == IID_IStream || iid == IID_ISequentialStream) ? static_cast<IStream*>(this) : nullptr;
    }

private:
    std::mutex m_lock;
    std::vector<unsigned char> m_data;
    std::size_t m_position = 0;
};

// A record in a stream names an entry of this table, never an address, so a
// damaged or foreign stream cannot make us call through a stray pointer.
constexpr std::uint32_t RECORD_MAGIC = 0x4B524D44; // "DMRK"

struct Record {
    IUnknown* object; // the reference the record holds
    DWORD flags;
};

struct Records {
    std::mutex lock;
    std::map<std::uint64_t, Record> live;
    // Only counts up, so the id of a used-up record is not given to a later one.
    std::uint64_t next = 1;
};

Records& TheRecords()
{
    // Allocated and not deleted, so the table is still there for calls made while static objects
    // are being destroyed.
    static Records* records = new Records;
    return *records;
}

struct RecordBytes {
    std::uint32_t magic;
    std::uint32_t flags;
    std::uint64_t id;
};

HRESULT ReadRecord(IStream* stream, RecordBytes& bytes)
{
    if (!stream) return E_INVALIDARG;
    ULONG read = 0;
    const HRESULT hr = stream->Read(&bytes, sizeof bytes, &read);
    if (FAILED(hr)) return hr;
    // A short read can come back as S_FALSE, which FAILED does not catch, so the byte count is
    // checked too.
    if (read != sizeof bytes || bytes.magic != RECORD_MAGIC) return STG_E_READFAULT;
    return S_OK;
}

} // namespace

HRESULT CreateStreamOnHGlobal(void* block, BOOL, IStream** out)
{
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (block) return E_INVALIDARG; // only fresh memory streams are made here
    return Discaro::Com::CreateObject<MemoryStream>(nullptr, IID_IStream, reinterpret_cast<void**>(out));
}

HRESULT CoMarshalInterface(IStream* stream, REFIID iid, IUnknown* object, DWORD, void*, DWORD flags)
{
    if (!stream || !object) return E_INVALIDARG;
    if (flags != MSHLFLAGS_NORMAL && flags != MSHLFLAGS_TABLESTRONG) return E_INVALIDARG;
    IUnknown* held = nullptr;
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&held));
    if (FAILED(hr)) return hr;
    Records& r = TheRecords();
    RecordBytes bytes{RECORD_MAGIC, flags, 0};
    {
        // The entry goes in before its id is written, so a reader of the stream can find it. The
        // reference taken by QueryInterface now belongs to the record.
        std::lock_guard<std::mutex> guard(r.lock);
        bytes.id = r.next++;
        r.live.emplace(bytes.id, Record{held, flags});
    }
    ULONG written = 0;
    hr = stream->Write(&bytes, sizeof bytes, &written);
    if (FAILED(hr) || written != sizeof bytes) {
        {
            std::lock_guard<std::mutex> guard(r.lock);
            r.live.erase(bytes.id);
        }
        // Done outside the lock: the last Release may run a destructor that comes back into these
        // functions, and one thread cannot lock a std::mutex twice.
        held->Release();
        return FAILED(hr) ? hr : STG_E_READFAULT;
    }
    return S_OK;
}

HRESULT CoUnmarshalInterface(IStream* stream, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    RecordBytes bytes;
    HRESULT hr = ReadRecord(stream, bytes);
    if (FAILED(hr)) return hr;
    Records& r = TheRecords();
    IUnknown* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.live.find(bytes.id);
        if (it == r.live.end()) return CO_E_OBJNOTCONNECTED;
        object = it->second.object;
        // The flags in the table decide, not those read from the stream.
        if (it->second.flags == MSHLFLAGS_NORMAL) {
            r.live.erase(it); // used up: its reference passes to this call
        } else {
            // Taken under the lock, or another thread's CoReleaseMarshalData could drop the last
            // reference first.
            object->AddRef(); // the record keeps its own reference
        }
    }
    hr = object->QueryInterface(iid, out);
    // Drops the reference taken over or added above; the caller's own comes from QueryInterface.
    // If that failed, a normal record is used up all the same.
    object->Release();
    return hr;
}

HRESULT CoReleaseMarshalData(IStream* stream)
{
    RecordBytes bytes;
    HRESULT hr = ReadRecord(stream, bytes);
    if (FAILED(hr)) return hr;
    Records& r = TheRecords();
    IUnknown* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.live.find(bytes.id);
        if (it == r.live.end()) return CO_E_OBJNOTCONNECTED;
        object = it->second.object;
        r.live.erase(it);
    }
    object->Release();
    return S_OK;
}

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID iid, IUnknown* object, IStream** stream)
{
    if (!stream) return E_INVALIDARG;
    *stream = nullptr;
    IStream* s = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &s);
    if (FAILED(hr)) return hr;
    hr = CoMarshalInterface(s, iid, object, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL);
    if (SUCCEEDED(hr)) {
        // Writing left the position after the 16-byte record; unless rewound, the receiver would
        // read nothing and get STG_E_READFAULT.
        LARGE_INTEGER start{};
        hr = s->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    if (FAILED(hr)) {
        s->Release();
        return hr;
    }
    *stream = s;
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* stream, REFIID iid, void** out)
{
    if (!stream) {
        if (out) *out = nullptr;
        return E_INVALIDARG;
    }
    const HRESULT hr = CoUnmarshalInterface(stream, iid, out);
    stream->Release();
    return hr;
}

namespace Discaro::Com::Testing {

long OutstandingMarshalRecords()
{
    Records& r = TheRecords();
    std::lock_guard<std::mutex> guard(r.lock);
    return static_cast<long>(r.live.size());
}

} // namespace Discaro::Com::Testing
