/*
 * Gives access to one capsule at a time in the capsule store, reached over COM. The constructor
 * connects, Open checks the capsule and obtains a handle, and the queries and reads after it pass
 * that handle on until Close gives it back. A refusal to open comes back as a code, while a failed
 * COM call is thrown as OrvelleComError. The catalog is optional: without it Open skips its checks
 * and locality is judged by number.
 */
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "Com/Com.h"
#include "Com/Object.h"
#include "LOrvelleAsyncProperty.h"
#include "OrvelleInternal.h"
#include "Utility/LFile.h"
#include "Vidhaven/VhCapsule.h"

namespace Varnis {

namespace {

// In-process server, in-process handler, local server and remote server.
constexpr DWORD kContext = 23;

// Created for IUnknown first (a local server may be in the context), run,
// then asked for the interface.
template <class I>
HRESULT createObject(REFCLSID clsid, REFIID iid, I** out)
{
    *out = nullptr;
    // This reference is given up on return; the one placed in *out belongs to the caller, who has
    // to release it.
    Discaro::Com::Ptr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(clsid, nullptr, kContext, IID_IUnknown, unknown.OutVoid());
    if (SUCCEEDED(hr)) {
        hr = OleRun(unknown.Get());
        if (SUCCEEDED(hr)) hr = unknown->QueryInterface(iid, reinterpret_cast<void**>(out));
    }
    return hr;
}

// Success codes other than S_OK, such as S_FALSE, pass without an exception.
void check(HRESULT hr)
{
    if (FAILED(hr)) throw OrvelleComError(hr);
}

// Text the store wrote into a buffer of size bytes; false when it holds no
// terminator.
bool terminatedText(const std::vector<char>& buffer, LString& text)
{
    const void* end = std::memchr(buffer.data(), '\0', buffer.size());
    if (!end) return false;
    text.SetMBCSString(buffer.data());
    return true;
}

} // namespace

OrvelleComError::OrvelleComError(HRESULT hr) : std::runtime_error("OrvelleReader"), m_hr(hr) { }

OrvelleReader::OrvelleReader()
{
    Discaro::Vidhaven::DeclareVidhavenRemote();
    const HRESULT hr = createObject(CLSID_VhCapsuleAccess, IID_IVhCapsuleAccess, &m_access);
    // E_NOINTERFACE is let through with m_access null: the reader then exists, but its first call
    // through access() throws E_POINTER. Other failures end the construction here.
    if (FAILED(hr) && hr != E_NOINTERFACE) throw OrvelleComError(hr);
    if (FAILED(createObject(CLSID_VhCapsuleCatalog, IID_IVhCapsuleCatalog, &m_catalog))) m_catalog = nullptr;
}

OrvelleReader::~OrvelleReader()
{
    try {
        // Needs m_access, so it comes before the releases. An exception must not leave a
        // destructor, hence the catch.
        Close();
    } catch (const OrvelleComError&) {
        // The store has gone; the handle went with it.
    }
    if (m_catalog) m_catalog->Release();
    if (m_access) m_access->Release();
}

IVhCapsuleAccess& OrvelleReader::access()
{
    if (!m_access) throw OrvelleComError(E_POINTER);
    return *m_access;
}

bool OrvelleReader::flag(HRESULT (IVhCapsuleAccess::*ask)(ULONG, LONG*))
{
    LONG result = 0;
    check((access().*ask)(m_handle, &result));
    return result != 0;
}

unsigned long OrvelleReader::Open(unsigned long capsuleNo)
{
    Close();
    if (capsuleNo == 0) return LOrvelleAsyncProperty::VCR_ERROR_OPEN_FAILED;
    const ULONG number = static_cast<ULONG>(capsuleNo);
    if (m_catalog) {
        LONG result = 0;
        // Both questions are put before the store is asked to open, and a capsule that is
        // restricted as well as reserved is reported as restricted.
        check(m_catalog->IsRestricted(number, &result));
        if (result) return LOrvelleAsyncProperty::VCR_ERROR_RESTRICTED;
        check(m_catalog->IsReserved(number, &result));
        if (result) return LOrvelleAsyncProperty::VCR_ERROR_RESERVED;
    }
    ULONG handle = 0;
    LONG opened = 0;
    check(access().Open(number, &handle, &opened));
    if (!opened) return LOrvelleAsyncProperty::VCR_ERROR_OPEN_FAILED;
    // Set once the store has agreed, so a refused or failed Open leaves the handle 0, which Close
    // takes as nothing open.
    m_number = number;
    m_handle = handle;
    return LOrvelleAsyncProperty::VCR_ERROR_SUCCESS;
}

void OrvelleReader::Close()
{
    if (!m_handle) return;
    const ULONG handle = m_handle;
    // Cleared before the call: if that throws, the destructor's Close finds no handle and does not
    // try again.
    m_handle = 0;
    m_number = 0;
    LONG result = 0;
    check(access().Close(handle, &result));
}

LString OrvelleReader::GetTitle()
{
    ULONG size = 0;
    LONG result = 0;
    // The first call has no buffer and fetches the size needed; the second fills a buffer of that
    // size. Size 0 means an empty title.
    check(access().GetTitle(m_handle, nullptr, &size, &result));
    LString title;
    if (size == 0) return title;
    std::vector<char> buffer(size, '\0');
    check(access().GetTitle(m_handle, reinterpret_cast<BYTE*>(buffer.data()), &size, &result));
    // Text without its terminator inside the buffer is not taken.
    if (!terminatedText(buffer, title)) title.Erase();
    return title;
}

std::uint64_t OrvelleReader::GetSize()
{
    ULONG low = 0, high = 0;
    LONG result = 0;
    check(access().GetStreamSize(m_handle, &low, &high, &result));
    // Widened before the shift, which a 32-bit value could not take: high 1 and low 5 give
    // 0x100000005.
    return std::uint64_t(high) << 32 | low;
}

unsigned long OrvelleReader::read(HRESULT (IVhCapsuleAccess::*method)(ULONG, BYTE*, ULONG*, LONG*), void* buffer,
                                  unsigned long count, std::uint64_t& position)
{
    ULONG bytes = static_cast<ULONG>(count);
    LONG result = 0;
    check((access().*method)(m_handle, static_cast<BYTE*>(buffer), &bytes, &result));
    // On input bytes is the room in the buffer, on output the amount delivered. The position moves
    // by the latter, so a short read of 100 out of 4096 adds 100.
    if (bytes > count) throw OrvelleComError(E_UNEXPECTED); // more than the buffer holds
    position += bytes;
    return bytes;
}

unsigned long OrvelleReader::ReadStream(void* buffer, unsigned long count)
{
    return read(&IVhCapsuleAccess::ReadStream, buffer, count, m_streamPosition);
}

unsigned long OrvelleReader::ReadIndex(void* buffer, unsigned long count)
{
    return read(&IVhCapsuleAccess::ReadIndex, buffer, count, m_indexPosition);
}

void OrvelleReader::SeekIndex(unsigned long low, long high, int origin)
{
    // A backward move works by unsigned wrap-around: low 0xFFFFFFF0 with high -1 is -16, and added
    // to position 100 it gives 84. Origin 1 is relative; other values are taken as absolute.
    std::uint64_t target = std::uint64_t(static_cast<std::uint32_t>(high)) << 32 | static_cast<std::uint32_t>(low);
    if (origin == 1) target += m_indexPosition;
    if (target == m_indexPosition) return;
    LONG result = 0;
    check(access().SeekIndex(m_handle, static_cast<ULONG>(target), static_cast<LONG>(target >> 32), &result));
    // A seek the store turns down leaves the recorded position as it was.
    if (result) m_indexPosition = target;
}

unsigned long OrvelleReader::GetDuration()
{
    ULONG ms = 0;
    LONG result = 0;
    check(access().GetDuration(m_handle, &ms, &result));
    return result ? ms : 0;
}

unsigned long OrvelleReader::GetRecordingDate()
{
    ULONG value = 0;
    LONG result = 0;
    check(access().GetRecordingDate(m_handle, &value, &result));
    // The same value a new Orvelle carries until a date is set.
    return result ? value : 0xFFFFFFFFul;
}

bool OrvelleReader::IsMpeg1() { return flag(&IVhCapsuleAccess::IsMpeg1); }
bool OrvelleReader::IsMpeg2() { return flag(&IVhCapsuleAccess::IsMpeg2); }
bool OrvelleReader::IsRecording() { return flag(&IVhCapsuleAccess::IsRecording); }
bool OrvelleReader::IsNotMovie() { return flag(&IVhCapsuleAccess::IsNotMovie); }
bool OrvelleReader::IsRestricted() { return flag(&IVhCapsuleAccess::IsRestricted); }
bool OrvelleReader::IsIllegalState() { return flag(&IVhCapsuleAccess::IsErrorState); }

bool OrvelleReader::IsLocal()
{
    // Without a catalog 65535 counts as local and 65536 does not.
    if (!m_catalog) return m_number < 0x10000;
    LONG result = 0;
    check(m_catalog->IsLocal(m_number, &result));
    return result != 0;
}

bool OrvelleReader::GetLocalFile(LFile& file)
{
    if (!m_catalog || !IsLocal()) return false;
    std::vector<char> buffer(Discaro::Vidhaven::PATH_BUFFER, '\0');
    LONG result = 0;
    check(m_catalog->GetLocalFilePath(m_number, reinterpret_cast<BYTE*>(buffer.data()), &result));
    LString path;
    if (!result || !terminatedText(buffer, path) || path.IsEmpty()) return false;
    // Only a regular file is the capsule's own: a file value of any other
    // path would create what it names.
    struct stat st{};
    if (::stat(buffer.data(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        // The file may disappear between the check above and this line, so a failed open also
        // counts as having no local file.
        file = LFile::Existing(path);
    } catch (const FileOpenErrorException&) {
        return false;
    }
    return true;
}

} // namespace Varnis
