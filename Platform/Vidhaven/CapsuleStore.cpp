/*
 * Serves numbered capsules from one folder through two COM classes. The access class opens a
 * capsule, hands out a handle and answers reads and questions on that handle until it is closed;
 * the catalogue answers by capsule number and reads the info file anew for each question. Both
 * take their folder once, when constructed, from the test override or else from the registry.
 * Methods keep two answers apart: the HRESULT reports bad pointers, bad handles or failed calls,
 * while the result argument says 1 or 0 for the capsule itself.
 */
#include "CapsuleStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "Base/UniqueFd.h"
#include "Base/Utf8.h"
#include "Com/Object.h"
#include "Com/Registration.h"
#include "Registry/Registry.h"

namespace Discaro::Vidhaven {

namespace {

std::mutex g_folderLock;
std::string g_testFolder;

// The override is copied under the lock, which is released before the registry is read.
std::string folderNow()
{
    {
        std::lock_guard<std::mutex> hold(g_folderLock);
        if (!g_testFolder.empty()) return g_testFolder;
    }
    return StoreFolder();
}

// The initial values are what a capsule reports for keys its info file leaves out. The two
// has-flags tell an absent duration or date from one given as 0.
struct Info {
    std::string title;
    int mpeg = 0;
    bool local = false;
    bool hasDuration = false;
    std::uint32_t durationMs = 0;
    bool hasDate = false;
    std::uint32_t recordingDate = 0;
    bool isRestricted = false, catalogRestricted = false, isReserved = false;
    bool isRecording = false, isNotMovie = false, isErrorState = false;
};

// Fails only when the file cannot be opened; an empty file leaves the defaults. Lines without '='
// and unknown keys are skipped, and of a repeated key the last one counts.
bool readInfo(const std::string& path, Info& info)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Accepts files with CR LF line ends; the CR would otherwise become part of the title.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Splits at the first '=', so a title may contain more of them: title=A=B gives "A=B".
        // Spaces are not trimmed, so "mpeg =2" matches no key.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Text that does not start with a number gives 0, so a flag written as "yes" counts as
        // off.
        const unsigned long number = std::strtoul(value.c_str(), nullptr, 10);
        const bool flag = number != 0;
        if (key == "title") info.title = value;
        else if (key == "mpeg") info.mpeg = static_cast<int>(number);
        else if (key == "local") info.local = flag;
        else if (key == "durationMs") info.hasDuration = true, info.durationMs = static_cast<std::uint32_t>(number);
        else if (key == "recordingDate") info.hasDate = true, info.recordingDate = static_cast<std::uint32_t>(number);
        else if (key == "isRestricted") info.isRestricted = flag;
        else if (key == "catalogRestricted") info.catalogRestricted = flag;
        else if (key == "isReserved") info.isReserved = flag;
        else if (key == "isRecording") info.isRecording = flag;
        else if (key == "isNotMovie") info.isNotMovie = flag;
        else if (key == "isErrorState") info.isErrorState = flag;
    }
    return true;
}

// Folder "/data", number 7 and ".mpg" give "/data/7.mpg".
std::string capsulePath(const std::string& folder, ULONG number, const char* extension)
{
    return folder + "/" + std::to_string(number) + extension;
}

// Reads as much of count as the file gives (a short read only at its end).
ULONG readFully(int fd, BYTE* buffer, ULONG count)
{
    ULONG done = 0;
    while (done < count) {
        // One read may deliver less than asked, so the rest is requested until the count is
        // reached. A call interrupted by a signal is repeated; end of file or another error stops
        // the loop with the bytes read so far.
        const ssize_t n = ::read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<ULONG>(n);
    }
    return done;
}

// What both classes share: the folder they serve, and an IDispatch that
// knows no names (calls between processes go through the tables of
// VhRemote.cpp, in process straight through the interface).
template <class I>
class StoreObject : public I, public Com::ObjectRoot {
public:
    // The folder stays fixed for the object's life; a later change of the setting or the override
    // reaches new objects only.
    StoreObject() : m_folder(folderNow()) { }

    HRESULT GetTypeInfoCount(UINT* count) override { return Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override
    {
        // Each requested name gets the unknown id, also when the caller asks for several; a null
        // array is skipped.
        for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return DISP_E_MEMBERNOTFOUND;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        // The cast matters with two base classes: the void pointer must hold the address of the
        // interface part, which may differ from that of the object.
        return iid == Iid() || iid == IID_IDispatch ? static_cast<I*>(this) : nullptr;
    }
    virtual const IID& Iid() const = 0;

    std::string m_folder;
};

class CapsuleAccess : public StoreObject<IVhCapsuleAccess> {
public:

    // A capsule that cannot be opened is no error: the call returns S_OK with result 0 and handle
    // 0. Only null pointers give a failure code.
    HRESULT Open(ULONG capsuleNo, ULONG* handle, LONG* result) override
    {
        if (!handle || !result) return E_POINTER;
        *handle = 0;
        *result = 0;
        Capsule capsule;
        capsule.number = capsuleNo;
        if (m_folder.empty() || capsuleNo == 0) return S_OK;
        if (!readInfo(capsulePath(m_folder, capsuleNo, ".info"), capsule.info)) return S_OK;
        capsule.stream = UniqueFd(::open(capsulePath(m_folder, capsuleNo, ".mpg").c_str(), O_RDONLY | O_CLOEXEC));
        if (!capsule.stream) return S_OK;
        // The index is optional. Without it the capsule still opens, ReadIndex delivers 0 bytes
        // and SeekIndex gives result 0.
        capsule.index = UniqueFd(::open(capsulePath(m_folder, capsuleNo, ".ssx").c_str(), O_RDONLY | O_CLOEXEC));
        // Handles count up from 1, which leaves 0 to mean none, and closing one does not free its
        // number for the next Open.
        const ULONG h = ++m_lastHandle;
        m_open.emplace(h, std::move(capsule));
        *handle = h;
        *result = 1;
        return S_OK;
    }
    // Unlike the other methods, an unknown handle gives S_OK with result 0 here, so a second Close
    // of the same handle is harmless.
    HRESULT Close(ULONG handle, LONG* result) override
    {
        if (!result) return E_POINTER;
        *result = m_open.erase(handle) ? 1 : 0;
        return S_OK;
    }
    // Reads on from where the last call stopped; count is the buffer's size on entry and the bytes
    // delivered on return.
    HRESULT ReadStream(ULONG handle, BYTE* buffer, ULONG* count, LONG* result) override
    {
        return read(handle, buffer, count, result, &Capsule::stream);
    }
    // Call with a null buffer to learn the size, then again with a buffer. The size is in bytes
    // and includes the closing zero: "Evening news" needs 13.
    HRESULT GetTitle(ULONG handle, BYTE* buffer, ULONG* size, LONG* result) override
    {
        Capsule* c = find(handle);
        if (!c) return E_HANDLE;
        if (!size || !result) return E_POINTER;
        const std::string& title = c->info.title;
        const ULONG needed = static_cast<ULONG>(title.size() + 1);
        if (buffer) {
            // A short buffer is refused before anything is written, size and result included.
            if (*size < needed) return E_INVALIDARG;
            std::memcpy(buffer, title.c_str(), needed);
        }
        *size = needed;
        *result = 1;
        return S_OK;
    }
    HRESULT GetStreamSize(ULONG handle, ULONG* low, ULONG* high, LONG* result) override
    {
        Capsule* c = find(handle);
        if (!c) return E_HANDLE;
        if (!low || !high || !result) return E_POINTER;
        struct stat st{};
        // Asks the file each time, so a stream that is still growing shows its present size. 5 GiB
        // comes back as high 1 and low 1073741824.
        if (::fstat(c->stream.get(), &st) != 0) return E_FAIL;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        *low = static_cast<ULONG>(size);
        *high = static_cast<ULONG>(size >> 32);
        *result = 1;
        return S_OK;
    }
    HRESULT IsMpeg2(ULONG h, LONG* r) override { return flag(h, r, [](const Info& i) { return i.mpeg == 2; }); }
    HRESULT IsMpeg1(ULONG h, LONG* r) override { return flag(h, r, [](const Info& i) { return i.mpeg == 1; }); }
    // Result 0 with S_OK means that the info file names no duration; the value is then 0.
    HRESULT GetDuration(ULONG handle, ULONG* ms, LONG* result) override
    {
        Capsule* c = find(handle);
        if (!c) return E_HANDLE;
        if (!ms || !result) return E_POINTER;
        *ms = c->info.durationMs;
        *result = c->info.hasDuration ? 1 : 0;
        return S_OK;
    }
    HRESULT IsRestricted(ULONG h, LONG* r) override { return flag(h, r, [](const Info& i) { return i.isRestricted; }); }
    HRESULT IsRecording(ULONG h, LONG* r) override { return flag(h, r, [](const Info& i) { return i.isRecording; }); }
    HRESULT ReadIndex(ULONG handle, BYTE* buffer, ULONG* count, LONG* result) override
    {
        return read(handle, buffer, count, result, &Capsule::index);
    }
    HRESULT SeekIndex(ULONG handle, ULONG low, LONG high, LONG* result) override
    {
        Capsule* c = find(handle);
        if (!c) return E_HANDLE;
        if (!result) return E_POINTER;
        *result = 0;
        // The cast to ULONG keeps a negative high part from spreading its sign. High 1 and low 16
        // give 4294967312; a negative high part lands above LLONG_MAX and is refused below.
        const std::uint64_t target = std::uint64_t(static_cast<ULONG>(high)) << 32 | low;
        if (c->index && target <= static_cast<std::uint64_t>(LLONG_MAX) &&
            ::lseek(c->index.get(), static_cast<off_t>(target), SEEK_SET) >= 0)
            *result = 1;
        return S_OK;
    }
    HRESULT IsNotMovie(ULONG h, LONG* r) override { return flag(h, r, [](const Info& i) { return i.isNotMovie; }); }
    HRESULT IsErrorState(ULONG h, LONG* r) override { return flag(h, r, [](const Info& i) { return i.isErrorState; }); }
    HRESULT GetRecordingDate(ULONG handle, ULONG* value, LONG* result) override
    {
        Capsule* c = find(handle);
        if (!c) return E_HANDLE;
        if (!value || !result) return E_POINTER;
        *value = c->info.recordingDate;
        *result = c->info.hasDate ? 1 : 0;
        return S_OK;
    }

protected:
    const IID& Iid() const override { return IID_IVhCapsuleAccess; }

private:
    // The info is read once in Open, so edits to the file show only after the capsule is opened
    // again.
    struct Capsule {
        ULONG number = 0;
        Info info;
        UniqueFd stream;
        UniqueFd index;
    };

    // The pointer leads into the map and holds until that handle is closed; opening other capsules
    // does not move it.
    Capsule* find(ULONG handle)
    {
        auto it = m_open.find(handle);
        return it == m_open.end() ? nullptr : &it->second;
    }
    template <class Test>
    HRESULT flag(ULONG handle, LONG* result, Test test)
    {
        Capsule* c = find(handle);
        if (!c) return E_HANDLE;
        if (!result) return E_POINTER;
        *result = test(c->info) ? 1 : 0;
        return S_OK;
    }
    // Shared by ReadStream and ReadIndex, which pick the descriptor through the member pointer.
    // Result is 1 even when nothing was read: a count of 0 stands for the end of the file as well
    // as for a capsule without index.
    HRESULT read(ULONG handle, BYTE* buffer, ULONG* count, LONG* result, UniqueFd Capsule::*which)
    {
        Capsule* c = find(handle);
        if (!c) return E_HANDLE;
        if (!buffer || !count || !result) return E_POINTER;
        const UniqueFd& fd = c->*which;
        *count = fd ? readFully(fd.get(), buffer, *count) : 0;
        *result = 1;
        return S_OK;
    }

    // No lock guards the map, so calls on one object must not overlap; the classes are registered
    // with the Apartment model.
    std::map<ULONG, Capsule> m_open;
    ULONG m_lastHandle = 0;
};

class CapsuleCatalog : public StoreObject<IVhCapsuleCatalog> {
public:

    HRESULT GetLocalFilePath(ULONG capsuleNo, BYTE* buffer, LONG* result) override
    {
        if (!buffer || !result) return E_POINTER;
        // There is no size argument: the caller must supply PATH_BUFFER bytes, all of which are
        // cleared. On result 0 the buffer thus holds an empty string.
        std::memset(buffer, 0, PATH_BUFFER);
        *result = 0;
        Info info;
        if (!load(capsuleNo, info) || !info.local) return S_OK;
        const std::string path = capsulePath(m_folder, capsuleNo, ".mpg");
        // The comparison leaves room for the closing zero, so the longest path that fits has
        // PATH_BUFFER - 1 bytes. A longer one gives result 0, not a cut path.
        if (path.size() >= PATH_BUFFER) return S_OK;
        std::memcpy(buffer, path.c_str(), path.size() + 1);
        *result = 1;
        return S_OK;
    }
    // Reads a key of its own, so the catalogue and the access class can give different answers for
    // one capsule.
    HRESULT IsRestricted(ULONG n, LONG* r) override { return flag(n, r, [](const Info& i) { return i.catalogRestricted; }); }
    HRESULT IsLocal(ULONG n, LONG* r) override { return flag(n, r, [](const Info& i) { return i.local; }); }
    HRESULT IsReserved(ULONG n, LONG* r) override { return flag(n, r, [](const Info& i) { return i.isReserved; }); }

protected:
    const IID& Iid() const override { return IID_IVhCapsuleCatalog; }

private:
    bool load(ULONG capsuleNo, Info& info) const
    {
        return !m_folder.empty() && capsuleNo != 0 && readInfo(capsulePath(m_folder, capsuleNo, ".info"), info);
    }
    template <class Test>
    HRESULT flag(ULONG capsuleNo, LONG* result, Test test)
    {
        if (!result) return E_POINTER;
        // A capsule that cannot be loaded answers 0 to each question, without an error code.
        Info info;
        *result = load(capsuleNo, info) && test(info) ? 1 : 0;
        return S_OK;
    }
};

// Registering and unregistering pass the length of this table as a literal 2, which has to change
// with it.
const Com::ClassInfo kClasses[] = {
    {CLSID_VhCapsuleAccess, u"Capsule server", nullptr, nullptr, u"Apartment", false, nullptr, nullptr, 0},
    {CLSID_VhCapsuleCatalog, u"Capsule catalogue", nullptr, nullptr, u"Apartment", false, nullptr, nullptr, 0},
};

} // namespace

std::string StoreFolder()
{
    // The user's hive wins. A value that is missing, of another type or empty falls through to the
    // machine hive.
    for (Registry::Hive hive : {Registry::Hive::CurrentUser, Registry::Hive::LocalMachine}) {
        const std::optional<Registry::Value> value = Registry::Store(hive).GetValue(STORE_KEY, STORE_FOLDER_VALUE);
        if (!value || value->type != Registry::REG_SZ) continue;
        // The registry data is bytes of UTF-16, two to a unit; an odd last byte is dropped, so 7
        // bytes give 3 units. Stored closing zeros are then stripped, as they would end up inside
        // the paths built from the folder.
        std::u16string text(value->data.size() / 2, u'\0');
        std::memcpy(text.data(), value->data.data(), text.size() * 2);
        while (!text.empty() && text.back() == u'\0') text.pop_back();
        if (!text.empty()) return Text::Utf16ToUtf8(text, u'?');
    }
    return std::string();
}

HRESULT CreateCapsuleAccess(IUnknown* outer, REFIID iid, void** out)
{
    return Com::CreateObject<CapsuleAccess>(outer, iid, out);
}

HRESULT CreateCapsuleCatalog(IUnknown* outer, REFIID iid, void** out)
{
    return Com::CreateObject<CapsuleCatalog>(outer, iid, out);
}

void SetStoreFolderForTesting(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(g_folderLock);
    g_testFolder = folder;
}

HRESULT RegisterCapsuleStore(const std::string& program)
{
    return Com::RegisterLocalServerClasses(program, kClasses, 2);
}

HRESULT UnregisterCapsuleStore()
{
    return Com::UnregisterClasses(kClasses, 2);
}

} // namespace Discaro::Vidhaven
