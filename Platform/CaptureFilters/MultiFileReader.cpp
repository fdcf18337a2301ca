// multasync.ax: a list of transport-stream files read as one stream on one
// output pin, for sending back to a camcorder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/WinError.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/Uuids.h"
#include "TransmitFilters.h"

namespace {

// Plays the listed files one after another as a single transport stream of whole packets. A caller
// fills the list with AddFile; the source thread then calls FillBuffer, which fetches the current
// entry with File, reads from it and reports the bytes with Delivered. The list and the two byte
// counts are used from both sides and stay under m_listLock, while the position and the open
// descriptor belong to the stream alone. Each start of play goes back to the first entry and a
// delivered count of zero.
constexpr LONG kPacketBytes = 188;
// A few hundred packets a sample: the device takes them in frame periods.
constexpr LONG kSampleBytes = 256 * kPacketBytes;

struct ListedFile {
    std::string path;
    LONGLONG bytes; // whole packets
    // Marks the first sample taken from this file as a break in the stream.
    bool discontinuity;
};

class MultiFileReader;

class ReaderStream final : public CSourceStream {
public:
    ReaderStream(HRESULT* phr, MultiFileReader* filter);
    ~ReaderStream() override { CloseFile(); }

    HRESULT GetMediaType(CMediaType* mt) override
    {
        mt->InitMediaType();
        mt->SetType(&MEDIATYPE_Stream);
        mt->SetSubtype(&MEDIASUBTYPE_MPEG2_TRANSPORT);
        mt->SetVariableSize();
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = std::max<LONG>(props->cBuffers, 4);
        // 256 packets of 188 bytes make 48128 bytes.
        props->cbBuffer = std::max<LONG>(props->cbBuffer, kSampleBytes);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // A buffer below one packet would leave FillBuffer no room, and it would end the stream at
        // once.
        return actual.cbBuffer < kPacketBytes ? E_FAIL : S_OK;
    }

    HRESULT OnThreadStartPlay() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

private:
    void CloseFile()
    {
        if (m_fd >= 0) ::close(m_fd);
        // The value -1 is what makes FillBuffer open the current entry.
        m_fd = -1;
    }

    MultiFileReader* m_reader;
    std::size_t m_file = 0; // the list entry being read
    LONGLONG m_offset = 0; // into it
    int m_fd = -1;
};

class MultiFileReader final : public CSource, public IMultiFileList {
public:
    explicit MultiFileReader(IUnknown* outer, HRESULT* phr)
        : CSource("MultiFileReader", outer, CLSID_MultiFileReader, phr)
    {
        // The pointer is not kept: the stream's base class adds the pin to the filter, which owns
        // it from then on.
        auto* stream = new (std::nothrow) ReaderStream(phr, this);
        if (!stream && phr) *phr = E_OUTOFMEMORY;
    }

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr)
    {
        auto* filter = new (std::nothrow) MultiFileReader(outer, phr);
        if (!filter && phr) *phr = E_OUTOFMEMORY;
        return filter;
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IMultiFileList) return GetInterface(static_cast<IMultiFileList*>(this), out);
        return CSource::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT AddFile(LPCWSTR name, DWORD flag) override
    {
        if (!name) return E_POINTER;
        // Malformed UTF-16 in the name becomes the replacement character U+FFFD. Only a flag of
        // exactly 1 asks for a discontinuity.
        ListedFile file{Discaro::Text::Utf16ToUtf8(name, 0xFFFD), 0, flag == 1};
        // Opened only to prove that it can be read and to get its size; FillBuffer opens it again
        // by path when its turn comes.
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        struct stat st {};
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular) return E_INVALIDARG;
        // A partial packet at the end is left out: 1000 bytes count as 5 packets, 940 bytes. A
        // file shorter than one packet counts as 0 and is skipped in play.
        file.bytes = st.st_size / kPacketBytes * kPacketBytes;
        // Taken only after the file work, so that a slow disk does not hold up the streaming
        // thread.
        std::lock_guard hold(m_listLock);
        m_files.push_back(std::move(file));
        // Read from the list's entry, since `file` has just been moved from.
        m_listed += m_files.back().bytes;
        return S_OK;
    }
    HRESULT ClearFiles() override
    {
        std::lock_guard hold(m_listLock);
        m_files.clear();
        // The delivered count is left alone; it goes back to zero when play next starts.
        m_listed = 0;
        return S_OK;
    }
    HRESULT GetFileCount(DWORD* count) override
    {
        if (!count) return E_POINTER;
        std::lock_guard hold(m_listLock);
        *count = static_cast<DWORD>(m_files.size());
        return S_OK;
    }
    HRESULT GetProgress(LONGLONG* delivered, LONGLONG* listed) override
    {
        if (!delivered || !listed) return E_POINTER;
        // One lock for both numbers, so they belong to the same moment.
        std::lock_guard hold(m_listLock);
        *delivered = m_delivered;
        *listed = m_listed;
        return S_OK;
    }

    // For the stream: entry i of the list, false past its end.
    bool File(std::size_t i, ListedFile& out)
    {
        std::lock_guard hold(m_listLock);
        if (i >= m_files.size()) return false;
        // A copy, so the stream can go on using the entry without the lock while the list changes.
        out = m_files[i];
        return true;
    }
    void Delivered(LONGLONG bytes, bool restart)
    {
        std::lock_guard hold(m_listLock);
        m_delivered = restart ? 0 : m_delivered + bytes;
    }

private:
    std::mutex m_listLock;
    std::vector<ListedFile> m_files;
    LONGLONG m_listed = 0;
    LONGLONG m_delivered = 0;
};

ReaderStream::ReaderStream(HRESULT* phr, MultiFileReader* filter)
    : CSourceStream("MultiFileReaderStream", phr, filter, u"Output"), m_reader(filter)
{ }

HRESULT ReaderStream::OnThreadStartPlay()
{
    // A run that was stopped midway leaves its file open, so it is closed before starting over.
    CloseFile();
    m_file = 0;
    m_offset = 0;
    m_reader->Delivered(0, true);
    return S_OK;
}

// The next packets of the list; a file that cannot be read to its listed
// length ends the stream early, which the progress shows.
HRESULT ReaderStream::FillBuffer(IMediaSample* sample)
{
    ListedFile file;
    for (;;) {
        // Past the last entry S_FALSE tells the source thread to end the stream.
        if (!m_reader->File(m_file, file)) return S_FALSE;
        // Entries read to their end and entries of 0 bytes both fail this test, so the loop moves
        // past them to one with data.
        if (m_offset < file.bytes) break;
        CloseFile();
        ++m_file;
        m_offset = 0;
    }
    // Noted before the offset moves on, for the discontinuity mark below.
    const bool first = m_offset == 0;
    if (m_fd < 0 && (m_fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG room = sample->GetSize() / kPacketBytes * kPacketBytes;
    // Bounded by the listed length, so a file that has grown since is read only that far. A listed
    // length of 99828 bytes goes out as 48128, 48128 and 3572, with full-size buffers of 48128.
    const auto want = static_cast<std::size_t>(std::min<LONGLONG>(room, file.bytes - m_offset));
    std::size_t got = 0;
    // pread may return less than was asked for, so it is repeated until the sample is full or a
    // read brings nothing.
    while (got < want) {
        const ssize_t n = ::pread(m_fd, data + got, want - got, static_cast<off_t>(m_offset + got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // After a short read only whole packets are sent, and the offset moves by the same amount, so
    // the next call starts on a packet border.
    got = got / kPacketBytes * kPacketBytes;
    if (got == 0) return S_FALSE;
    m_offset += static_cast<LONGLONG>(got);
    sample->SetActualDataLength(static_cast<LONG>(got));
    // No time stamps are given, so the pace comes from whoever takes the samples.
    sample->SetTime(nullptr, nullptr);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(first && file.discontinuity);
    m_reader->Delivered(static_cast<LONGLONG>(got), false);
    return S_OK;
}

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT}};
const AMOVIESETUP_PIN kPins[] = {{u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes}};
const AMOVIESETUP_FILTER kSetup = {&CLSID_MultiFileReader, u"Multi File Reader", MERIT_DO_NOT_USE, 1, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"Multi File Reader", &CLSID_MultiFileReader, MultiFileReader::CreateInstance, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
