// File Source (Async.): a file as an IAsyncReader, typed by its first bytes.
// Apart from the codec back ends, so that a graph that reads a file with a
// parser of its own does not load FFmpeg's libraries.
#include "AsyncReader.h"
#include "SystemFilters.h"

#include "Base/Utf8.h"
#include "Com/Com.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Serves byte ranges of one regular file to the async reader above it. FileSourceAsync::Load opens
// it, after which each Read names its own position, so the stream keeps no file offset. An
// optional watcher set through SetWatch sees the bytes of each read that returned some. With no
// file open, m_fd is -1 and m_size is 0.
class FileStream final : public CAsyncStream {
public:
    ~FileStream() override { Close(); }
    HRESULT Open(const std::string& path)
    {
        // Drops the former file first, so a second Open does not leak its descriptor; a failed
        // Open therefore leaves the stream closed.
        Close();
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return HRESULT_FROM_WIN32(2); // file not found
        struct stat st { };
        // A directory can also be opened read-only, and st_size is a byte length only for a
        // regular file, so other kinds are turned away here.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return E_FAIL;
        }
        m_fd = fd;
        m_size = st.st_size;
        return S_OK;
    }
    void Close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
        m_size = 0;
    }
    // Loops because pread may return fewer bytes than asked. End of file is not an error: in a
    // 100-byte file, a read of 64 bytes at position 80 gives S_OK with *read set to 20.
    HRESULT Read(LONGLONG position, BYTE* buffer, LONG length, LONG* read) override
    {
        *read = 0;
        if (m_fd < 0) return E_UNEXPECTED;
        LONG done = 0;
        while (done < length) {
            ssize_t n = ::pread(m_fd, buffer + done, static_cast<std::size_t>(length - done), position + done);
            // A signal cut the call short before it read anything; the same range is asked for
            // again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return E_FAIL;
            if (n == 0) break;
            done += static_cast<LONG>(n);
        }
        *read = done;
        if (done > 0) {
            // SetWatch takes the same lock, so once it returns the former watcher is no longer
            // running. The lock is not recursive: a watcher must not call SetWatch or read this
            // stream from inside its callback.
            std::lock_guard<std::mutex> hold(m_watchLock);
            if (m_watch) m_watch(m_watchContext, position, buffer, done);
        }
        return S_OK;
    }
    void SetWatch(FileReadWatch watch, void* context)
    {
        std::lock_guard<std::mutex> hold(m_watchLock);
        m_watch = watch;
        m_watchContext = context;
    }
    LONGLONG Size(LONGLONG* available) override
    {
        // A local file is there in full, so the available length equals the total.
        if (available) *available = m_size;
        return m_size;
    }

private:
    int m_fd = -1;
    LONGLONG m_size = 0;
    // Held while the watcher sees a read: it sees them one at a time.
    std::mutex m_watchLock;
    FileReadWatch m_watch = nullptr;
    void* m_watchContext = nullptr;
};

// The subtype of a file, told by its first bytes: a table, walked in order.
struct CheckBytes {
    std::size_t offset;
    const char* bytes;
    std::size_t length;
    unsigned char mask0; // mask for the first compared byte (0xFF = exact)
    const GUID* subtype;
};

// Order matters: the five-byte pack header row must come before the four-byte one, which would
// also match an MPEG-2 pack.
const CheckBytes kCheckBytes[] = {
    {8, "AVI ", 4, 0xFF, &MEDIASUBTYPE_Avi},
    {8, "WAVE", 4, 0xFF, &MEDIASUBTYPE_WAVE},
    {0, "\x00\x00\x01\xBA\x40", 5, 0xFF, nullptr}, // handled below: MPEG-2 pack header
    {0, "\x00\x00\x01\xBA", 4, 0xFF, &MEDIASUBTYPE_MPEG1System},
    {0, "\x00\x00\x01\xB3", 4, 0xFF, &MEDIASUBTYPE_MPEG1Video},
    {0, "ID3", 3, 0xFF, &MEDIASUBTYPE_MPEG1Audio},
    {0, "\xFF\xE0", 2, 0xFF, &MEDIASUBTYPE_MPEG1Audio},
};

// Returns the first row that matches. After 00 00 01 BA, a byte of 0x44 gives 0x44 & 0xC0 = 0x40
// and so MPEG-2, while 0x21 gives 0 and falls through to MPEG-1 system. A head of FF FB passes as
// audio, since 0xFB & 0xE0 = 0xE0.
GUID SubtypeOf(const BYTE* head, std::size_t size)
{
    for (const CheckBytes& c : kCheckBytes) {
        // A file shorter than the pattern cannot match it, and the bytes past size are not looked
        // at.
        if (c.offset + c.length > size) continue;
        bool match = true;
        for (std::size_t i = 0; i < c.length && match; ++i) {
            unsigned char want = static_cast<unsigned char>(c.bytes[i]);
            unsigned char have = head[c.offset + i];
            // MPEG-2 packs start '01' in the byte after the code; frame syncs
            // are 11 set bits.
            if (i == c.length - 1 && c.length == 5)
                match = (have & 0xC0) == 0x40;
            else if (c.length == 2 && i == 1)
                match = (have & 0xE0) == 0xE0;
            else
                match = want == have;
        }
        if (!match) continue;
        if (!c.subtype) return MEDIASUBTYPE_MPEG2_PROGRAM;
        // "AVI " or "WAVE" at offset 8 counts only inside a RIFF container.
        if (c.offset == 8 && std::memcmp(head, "RIFF", 4) != 0) continue;
        return *c.subtype;
    }
    return GUID{};
}

class FileSourceAsync final : public CAsyncReader, public IFileSourceFilter, public IFileSourceReadWatch {
public:
    FileSourceAsync(IUnknown* outer, HRESULT* phr)
        : CAsyncReader("File Source (Async.)", outer, &m_stream, phr, CLSID_AsyncReader)
    { }

    HRESULT QueryInterface(REFIID iid, void** out) override { return CAsyncReader::QueryInterface(iid, out); }
    ULONG AddRef() override { return CAsyncReader::AddRef(); }
    ULONG Release() override { return CAsyncReader::Release(); }

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), out);
        if (iid == IID_IFileSourceReadWatch) return GetInterface(static_cast<IFileSourceReadWatch*>(this), out);
        return CAsyncReader::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT SetReadWatch(FileReadWatch watch, void* context) override
    {
        m_stream.SetWatch(watch, context);
        return S_OK;
    }

    HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE* mt) override
    {
        if (!file) return E_POINTER;
        CAutoLock lock(&m_csFilter);
        // A connected peer has agreed on the type and reads from the open stream, so the file
        // cannot be changed under it.
        if (m_OutputPin.IsConnected()) return VFW_E_ALREADY_CONNECTED;
        HRESULT hr = m_stream.Open(Discaro::Text::Utf16ToUtf8(file, U'?'));
        if (FAILED(hr)) return hr;
        m_file = file;
        if (mt) {
            m_mt = *mt;
        } else {
            BYTE head[16] = {};
            LONG got = 0;
            // A failed or empty read leaves got at 0, which matches no row and gives the null
            // subtype. A watcher already set sees this probe as well.
            m_stream.Read(0, head, sizeof head, &got);
            m_mt.InitMediaType();
            m_mt.SetType(&MEDIATYPE_Stream);
            GUID sub = SubtypeOf(head, static_cast<std::size_t>(got));
            m_mt.SetSubtype(&sub);
        }
        return S_OK;
    }

    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* mt) override
    {
        if (!file) return E_POINTER;
        CAutoLock lock(&m_csFilter);
        *file = nullptr;
        // With no file loaded the name stays null and the call still succeeds.
        if (!m_file.empty()) {
            const std::size_t bytes = (m_file.size() + 1) * sizeof(OLECHAR);
            *file = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (!*file) return E_OUTOFMEMORY;
            std::memcpy(*file, m_file.c_str(), bytes);
        }
        if (mt) return CopyMediaType(mt, &m_mt);
        return S_OK;
    }

private:
    FileStream m_stream;
    std::u16string m_file;
};

} // namespace

HRESULT CreateFileSourceAsync(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    auto* filter = new (std::nothrow) FileSourceAsync(outer, &hr);
    if (!filter) return E_OUTOFMEMORY;
    // Holds the object during the query; the release below then destroys it if no interface was
    // handed out.
    filter->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(iid, out);
    filter->NonDelegatingRelease();
    return hr;
}
