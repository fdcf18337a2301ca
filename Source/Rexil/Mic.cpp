// The cassette-memory reader: the memory read by raw AV/C commands through
// the device filter's transport, each under the AV/C command lock, and the
// parsed memory handed out in task memory.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "Base/Utf8.h"
#include "Capvault/AvcCommandLock.h"
#include "Com/Com.h"
#include "MediaGraph/ExtDevice.h"
#include "MicParser.h"
#include "RexilInternal.h"

using Discaro::Com::Ptr;

namespace Rexil {

namespace {

// The most one READ command asks for. Read() puts the count in a single byte of the command.
constexpr std::size_t kChunkBytes = 128;
// The READ MIC command: six bytes, with room for the answer behind them.
constexpr std::size_t kReadBufferBytes = 390;

// Copies a text for the caller to release with CoTaskMemFree. An absent text gives null without
// setting failed, so null alone does not mean out of memory.
char* TaskText(const std::optional<std::string>& text, bool& failed)
{
    if (!text) return nullptr;
    auto* out = static_cast<char*>(CoTaskMemAlloc(text->size() + 1));
    if (!out) {
        failed = true;
        return nullptr;
    }
    std::memcpy(out, text->c_str(), text->size() + 1);
    return out;
}

// A copy of the recording with its own task-memory title.
bool CopyOut(const Recording& r, MIC_RECINFO& out)
{
    // Cleared first, so a failed title allocation still leaves pszTitle null and FreeTitles can
    // run over the entry.
    out = {};
    out.wMIC_ID = r.id;
    out.dwRecStartPoint = r.start;
    out.dwRecEndPoint = r.end;
    out.bYear = r.year;
    out.bMonth = r.month;
    out.bDay = r.day;
    out.bWeek = r.week;
    out.bHour = r.hour;
    out.bMinite = r.minute;
    bool failed = false;
    out.pszTitle = TaskText(r.title, failed);
    return !failed;
}

// CoTaskMemFree accepts null titles. The callers zero the whole array first, so no stray pointer
// is freed.
void FreeTitles(MIC_RECINFO* records, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        CoTaskMemFree(records[i].pszTitle);
        records[i].pszTitle = nullptr;
    }
}

// Three locks keep device traffic and queries apart. A method that talks to the device holds
// m_deviceLock throughout and takes m_objectLock or m_dataLock inside it; those two are never held
// together, and neither is held while m_deviceLock is being taken. The Get methods and
// IsCleaningTape take only m_dataLock, so they wait for a parse or a store but not for the
// cassette.
class Mic : public IMic, public Discaro::Com::ObjectRoot, private Counted {
public:
    Mic() { ClearImage(); }

    HRESULT SetDeviceFilter(IBaseFilter* filter) override
    {
        if (!filter) return E_FAIL;
        std::lock_guard hold(m_objectLock);
        m_filter = Ptr<IBaseFilter>(filter, true);
        return filter->QueryInterface(IID_IAMExtTransport, m_transport.OutVoid());
    }

    HRESULT ReadMIC() override
    {
        std::lock_guard device(m_deviceLock);
        // Checked before Clear, so a call without a transport keeps the results of the last read.
        if (!Transport()) return E_FAIL;
        Clear();
        HRESULT hr = Read(80, 16, &m_image[80]);
        if (SUCCEEDED(hr)) hr = Read(160, 32, &m_image[160]);
        if (SUCCEEDED(hr)) hr = Read(kHeaderAt, kHeaderBytes, &m_image[kHeaderAt]);
        // Runs on failure too. A header that was not read still holds the 0xFF fill, which IsValid
        // refuses. When the header is valid and only the event read fails later, IsCleaningTape
        // still answers and the recording list is empty.
        Publish();
        if (FAILED(hr)) return hr;
        Segments plan;
        if (!PlanSegments(&m_image[kHeaderAt], plan)) return E_FAIL;
        // With A = 100, B = 40 and C = 101 the plan is 208 bytes from 448, then 32 bytes from 1600
        // placed at 656 in the image, so Parse sees 15 packs in a row.
        if (plan.firstBytes && FAILED(hr = Read(kEventAt, plan.firstBytes, &m_image[kEventAt]))) return hr;
        if (plan.secondBytes &&
            FAILED(hr = Read(plan.secondAddress, plan.secondBytes, &m_image[kEventAt + plan.firstBytes])))
            return hr;
        Parsed parsed;
        std::lock_guard data(m_dataLock);
        if (!Parse(m_image.data(), plan.Packs(), parsed)) return E_FAIL;
        m_tapeId = parsed.tapeId;
        m_lastId = parsed.lastId;
        m_label = std::move(parsed.label);
        m_recordings = std::move(parsed.recordings);
        return S_OK;
    }

    HRESULT ReadMICTapeIDandLastRecID(ULONGLONG* tapeId, WORD* lastId) override
    {
        if (!tapeId || !lastId) return E_POINTER;
        std::lock_guard device(m_deviceLock);
        std::array<BYTE, 32> packs{};
        // Packs 21 and 22 only: the tape id from address 336 and the last recording at 360, which
        // is byte 24 here. m_valid and the recordings stay as they were.
        const HRESULT hr = Read(336, packs.size(), packs.data());
        if (FAILED(hr)) return hr;
        std::lock_guard data(m_dataLock);
        m_tapeId = TapeIdOf(packs.data());
        m_lastId = static_cast<WORD>(packs[24] | packs[25] << 8);
        *tapeId = m_tapeId;
        *lastId = m_lastId;
        return hr;
    }

    HRESULT CheckMICUpdate(LONG* changed) override
    {
        if (!changed) return E_POINTER;
        *changed = 0;
        std::lock_guard device(m_deviceLock);
        // A pack the answer does not cover keeps type 0xFF and is passed over by the tests below.
        m_header.fill(0xFF);
        const HRESULT hr = Read(kHeaderAt, kHeaderBytes, m_header.data());
        if (FAILED(hr)) return hr;
        const BYTE* h = m_header.data();
        std::lock_guard data(m_dataLock);
        // A field counts only when its pack carries its own type or type 0. The new value is
        // stored at once, so a second call on an unchanged cassette reports nothing. The
        // recordings are not refreshed here.
        if ((h[16] == 5 || h[16] == 0) && TapeIdOf(h + 16) != m_tapeId) {
            m_tapeId = TapeIdOf(h + 16);
            *changed = 1;
        }
        if ((h[32] == 6 || h[32] == 0) && LastRecordingOf(h) != m_lastId) {
            m_lastId = LastRecordingOf(h);
            *changed = 1;
        }
        if (h[64] == 8 || h[64] == 0) {
            auto label = LabelOf(h);
            if (label != m_label) {
                m_label = std::move(label);
                *changed = 1;
            }
        }
        return hr;
    }

    HRESULT GetTapeID(ULONGLONG* out) override
    {
        if (!out) return E_POINTER;
        // There is no m_valid test here or in GetLastRecID: ReadMICTapeIDandLastRecID and
        // CheckMICUpdate set these ids without a full read. Both are 0 before that.
        std::lock_guard data(m_dataLock);
        *out = m_tapeId;
        return S_OK;
    }
    HRESULT GetLastRecID(WORD* out) override
    {
        if (!out) return E_POINTER;
        std::lock_guard data(m_dataLock);
        *out = m_lastId;
        return S_OK;
    }
    HRESULT IsCleaningTape(LONG* out) override
    {
        if (!out) return E_POINTER;
        std::lock_guard data(m_dataLock);
        // m_valid is false until ReadMIC has seen a header that IsValid accepts, and again after
        // InitializeData.
        if (!m_valid) return E_FAIL;
        *out = m_cleaning ? 1 : 0;
        return S_OK;
    }
    HRESULT GetCassetteLabel(LPWSTR* out) override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard data(m_dataLock);
        // No label is a success with a null pointer; a label that is present but empty gives an
        // allocated empty string.
        if (!m_label) return S_OK;
        std::u16string wide;
        if (!Discaro::Text::DecodeUtf8(*m_label, wide)) return E_FAIL;
        *out = static_cast<LPWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
        if (!*out) return E_OUTOFMEMORY;
        std::copy(wide.begin(), wide.end(), *out);
        (*out)[wide.size()] = 0;
        return S_OK;
    }
    HRESULT GetRecInfoCount(WORD* out) override
    {
        if (!out) return E_POINTER;
        std::lock_guard data(m_dataLock);
        // At most 484 event packs fit the image and each gives at most one recording, so the count
        // fits a WORD.
        if (!m_valid) return E_FAIL;
        *out = static_cast<WORD>(m_recordings.size());
        return S_OK;
    }
    HRESULT GetRecInfoOne(DWORD index, MIC_RECINFO* out) override
    {
        if (!out) return E_POINTER;
        std::lock_guard data(m_dataLock);
        if (!m_valid) return E_FAIL;
        if (index >= m_recordings.size()) return E_INVALIDARG;
        return CopyOut(m_recordings[index], *out) ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetRecInfo(DWORD request, MIC_RECINFO* records, DWORD* fetched) override
    {
        if (!records || !fetched) return E_INVALIDARG;
        std::lock_guard data(m_dataLock);
        if (!m_valid) return E_FAIL;
        const DWORD n = std::min<DWORD>(request, static_cast<DWORD>(m_recordings.size()));
        *fetched = n;
        // Overwrites whatever titles the array held, so the caller frees those of an earlier call
        // first.
        std::fill_n(records, n, MIC_RECINFO{});
        for (DWORD i = 0; i < n; ++i) {
            if (!CopyOut(m_recordings[i], records[i])) {
                FreeTitles(records, i + 1);
                *fetched = 0;
                return E_OUTOFMEMORY;
            }
        }
        return S_OK;
    }
    HRESULT GetRecInfoAll(MIC_RECINFO_LIST* list) override
    {
        if (!list) return E_INVALIDARG;
        std::lock_guard data(m_dataLock);
        if (!m_valid) return E_FAIL;
        list->dwCount = 0;
        list->pRecInfo = nullptr;
        const std::size_t n = m_recordings.size();
        if (n == 0) return S_OK;
        auto* records = static_cast<MIC_RECINFO*>(CoTaskMemAlloc(n * sizeof(MIC_RECINFO)));
        if (!records) return E_OUTOFMEMORY;
        std::fill_n(records, n, MIC_RECINFO{});
        for (std::size_t i = 0; i < n; ++i) {
            if (!CopyOut(m_recordings[i], records[i])) {
                FreeTitles(records, i + 1);
                CoTaskMemFree(records);
                return E_OUTOFMEMORY;
            }
        }
        // Filled in last, so a failure above leaves the caller an empty list with nothing to free.
        list->dwCount = static_cast<DWORD>(n);
        list->pRecInfo = records;
        return S_OK;
    }
    HRESULT InitializeData() override
    {
        std::lock_guard device(m_deviceLock);
        Clear();
        return S_OK;
    }
    HRESULT ReadMICAbort() override
    {
        m_abort = true;
        // A read in progress sees the flag after its current command.
        {
            // Taking the device lock waits for the running read to leave; clearing the flag
            // without this wait could hide it from that read. A read that starts while the flag is
            // set fails at once.
            std::lock_guard device(m_deviceLock);
        }
        m_abort = false;
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override { return iid == IID_IMic ? static_cast<IMic*>(this) : nullptr; }

private:
    Ptr<IAMExtTransport> Transport()
    {
        // The caller works on its own pointer, so SetDeviceFilter need not wait for a read to end.
        std::lock_guard hold(m_objectLock);
        return m_transport;
    }

    void ClearImage()
    {
        m_image.fill(0);
        // 0xFF is no valid pack type, while an all-zero header would pass IsValid as an empty
        // memory.
        std::fill_n(&m_image[kHeaderAt], kHeaderBytes, BYTE{0xFF});
        m_header.fill(0xFF);
    }

    // Under the device lock.
    void Clear()
    {
        ClearImage();
        // Taken here, so the caller must not already hold m_dataLock, which is not recursive.
        std::lock_guard data(m_dataLock);
        m_recordings.clear();
        m_label.reset();
        m_tapeId = 0;
        m_lastId = 0;
        m_valid = false;
        m_cleaning = false;
    }

    // What the queries answer from the copy itself (under the device lock).
    void Publish()
    {
        std::lock_guard data(m_dataLock);
        m_valid = IsValid(&m_image[kHeaderAt]);
        // Of bits 2 and 3 only bit 2 may be set: 0x04 counts as cleaning, 0x0C and 0x00 do not.
        m_cleaning = (m_image[160] & 0x0C) == 4;
    }

    HRESULT Send(IAMExtTransport* transport, BYTE* command, LONG length)
    {
        Capvault::AvcCommandScope avc(m_avcLock);
        LONG n = length;
        auto data = reinterpret_cast<LPOLESTR>(command);
        return transport->GetTransportBasicParameters(ED_RAW_EXT_DEV_CMD, &n, &data);
    }

    // `length` bytes of the memory from `address` (under the device lock).
    HRESULT Read(std::size_t address, std::size_t length, BYTE* out)
    {
        const Ptr<IAMExtTransport> transport = Transport();
        if (!transport || m_abort) return E_FAIL;
        if (length == 0) return S_FALSE;
        BYTE open[4] = {0x00, 0x20, 0x60, 0x01};
        if (Send(transport.Get(), open, 4) != S_OK) return E_FAIL;
        HRESULT result = S_OK;
        // 208 bytes from 448 become two commands: 128 bytes at 448 (address bytes 0x01, 0xC0) and
        // 80 bytes at 576 (0x02, 0x40).
        for (std::size_t done = 0; done < length; done += kChunkBytes) {
            const std::size_t asked = std::min(kChunkBytes, length - done);
            const std::size_t at = address + done;
            std::array<BYTE, kReadBufferBytes> buffer{};
            buffer[0] = 0x00;
            buffer[1] = 0x20;
            buffer[2] = 0x61;
            buffer[3] = static_cast<BYTE>(asked);
            buffer[4] = static_cast<BYTE>((at >> 8) & 0xFF);
            buffer[5] = static_cast<BYTE>(at & 0xFF);
            if (Send(transport.Get(), buffer.data(), 6) != S_OK || m_abort) {
                result = E_FAIL;
                break;
            }
            // Byte 3 now holds the count of the answer. More than asked could run past the end of
            // out, so it fails the read; fewer leaves the rest of the chunk as the caller had
            // filled it.
            const std::size_t given = buffer[3];
            if (given > asked) {
                result = E_FAIL;
                break;
            }
            std::memcpy(out + done, &buffer[6], given);
        }
        BYTE close[4] = {0x00, 0x20, 0x60, 0x00};
        // Sent after a failure or an abort too, since the loop only breaks; its own result does
        // not change the outcome.
        Send(transport.Get(), close, 4);
        return result;
    }

    std::mutex m_objectLock; // the filter and its transport
    std::mutex m_dataLock; // what was parsed
    std::mutex m_deviceLock; // one read at a time
    Capvault::AvcCommandLock m_avcLock;
    // Atomic because ReadMICAbort sets it without m_deviceLock while a reader tests it.
    std::atomic<bool> m_abort{false};

    Ptr<IBaseFilter> m_filter;
    Ptr<IAMExtTransport> m_transport;

    // Under the device lock.
    std::array<BYTE, kMemoryBytes> m_image;
    std::array<BYTE, kHeaderBytes> m_header;

    // Under the data lock.
    std::vector<Recording> m_recordings;
    std::optional<std::string> m_label;
    std::uint64_t m_tapeId = 0;
    std::uint16_t m_lastId = 0;
    bool m_valid = false;
    bool m_cleaning = false;
};

} // namespace

HRESULT CreateMic(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<Mic>(outer, iid, out);
}

} // namespace Rexil
