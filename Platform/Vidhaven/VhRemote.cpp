// Calls on the capsule store between processes. Arguments travel as 32-bit
// numbers; every answer travels as one byte string: the method's result and
// out-values as little-endian 32-bit words, then the bytes it read (a whole
// block of a read in one piece). The string starts with its own length,
// since the wire carries text in 16-bit units.
#include <cstring>
#include <string>
#include <string_view>

#include "Com/Remote.h"
#include "VhCapsule.h"

namespace Discaro::Vidhaven {

namespace {

using Com::DispatchCall;

// The answer is framed in place: its length first, filled in by Send, so
// that a block read is copied once into the answer and once into the text.
class Reply {
public:
    // The four placeholder bytes keep the place of the length, so everything appended starts at
    // offset 4.
    Reply() : m_bytes(4, '\0') { }
    // Appends the lowest byte first whatever the machine's own byte order: 0x01020304 goes out as
    // 04 03 02 01, which Answer::Word puts together again.
    void Word(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>(v >> (8 * i)));
    }
    void Bytes(const void* data, std::size_t size) { m_bytes.append(static_cast<const char*>(data), size); }
    // Room for size bytes at the end, to be filled and then cut to what
    // was written.
    char* Room(std::size_t size)
    {
        // The returned pointer leads into the string itself and holds only until the string grows
        // again. A caller must therefore append nothing between taking the room and filling it.
        m_bytes.resize(m_bytes.size() + size);
        return m_bytes.data() + m_bytes.size() - size;
    }
    void Cut(std::size_t unused) { m_bytes.resize(m_bytes.size() - unused); }
    // Into the call's result.
    HRESULT Send(DispatchCall& call)
    {
        // The length counts neither its own four bytes nor the padding. Two words and 3 bytes of
        // data make 15 bytes in m_bytes and a length of 11; one zero byte then pads the string to
        // 16, an even number for 16-bit text, and the reader stops after 11.
        const std::uint32_t size = static_cast<std::uint32_t>(m_bytes.size() - 4);
        for (int i = 0; i < 4; ++i) m_bytes[static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
        if (m_bytes.size() % 2) m_bytes.push_back('\0');
        BSTR text = SysAllocStringByteLen(m_bytes.data(), static_cast<UINT>(m_bytes.size()));
        if (!text) return E_OUTOFMEMORY;
        // The result is touched only once the string exists, so a failed allocation leaves it as
        // it was.
        call.result->vt = VT_BSTR;
        call.result->bstrVal = text;
        return S_OK;
    }

private:
    std::string m_bytes;
};

// Reads an answer in place (the VARIANT outlives it); a short or foreign
// one reads as zeros and fails.
class Answer {
public:
    // m_ok stays false unless every check passes, so a rejected answer has an empty m_data and
    // each later Word gives 0.
    explicit Answer(const VARIANT& v)
    {
        if (v.vt != VT_BSTR || !v.bstrVal) return;
        const UINT bytes = SysStringByteLen(v.bstrVal);
        const auto* p = reinterpret_cast<const unsigned char*>(v.bstrVal);
        if (bytes < 4) return;
        // p[3] is widened to unsigned before the shift, since as a plain int a byte of 0x80 or
        // more would be shifted into the sign bit.
        const std::uint32_t size = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
        // The check above keeps bytes - 4 from wrapping. The string may be longer than the length
        // says, because Send can add a padding byte.
        if (size > bytes - 4) return;
        m_data = std::string_view(reinterpret_cast<const char*>(p + 4), size);
        m_ok = true;
    }
    std::uint32_t Word()
    {
        // Reading past the end clears m_ok for good and does not move m_at. A caller can thus read
        // several words in a row and ask Ok once at the end.
        if (m_at + 4 > m_data.size()) {
            m_ok = false;
            return 0;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_data.data() + m_at);
        m_at += 4;
        return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
    }
    // The rest, at most limit bytes of it; more than that fails.
    std::size_t Rest(void* out, std::size_t limit)
    {
        // m_at moves only over bytes that are there, so it never passes the end and this
        // difference cannot wrap.
        const std::size_t left = m_data.size() - m_at;
        // An answer that is too long is refused whole: nothing is copied and m_at stays, rather
        // than the caller getting a cut block.
        if (left > limit) {
            m_ok = false;
            return 0;
        }
        if (left) std::memcpy(out, m_data.data() + m_at, left);
        m_at = m_data.size();
        return left;
    }
    bool Ok() const { return m_ok; }

private:
    std::string_view m_data;
    std::size_t m_at = 0;
    bool m_ok = false;
};

// Reads the argument as VT_I4, the only kind the member tables below declare, and takes its bits
// as unsigned: 0xFFFFFFFF travels as -1 and is 0xFFFFFFFF again here.
ULONG U(const DispatchCall& c, UINT i)
{
    return static_cast<ULONG>(c.args[i].lVal);
}

// A cast from void* adjusts nothing, so o must have been stored as exactly this interface pointer.
IVhCapsuleAccess* Access(void* o)
{
    return static_cast<IVhCapsuleAccess*>(o);
}
IVhCapsuleCatalog* Catalog(void* o)
{
    return static_cast<IVhCapsuleCatalog*>(o);
}

// ---- The store's side: calls arrive through these tables --------------------

// result is read after the call that filled it.
HRESULT SendResult(HRESULT hr, const LONG& result, DispatchCall& c)
{
    // A failure travels as the HRESULT alone, without an answer. A success code other than S_OK
    // does not reach the client, because Send returns its own S_OK.
    if (FAILED(hr)) return hr;
    Reply r;
    r.Word(static_cast<std::uint32_t>(result));
    return r.Send(c);
}

// The order of the words, handle and then result, is the order in which AccessProxy::Open takes
// them out. The same holds for each function here and its proxy method.
HRESULT AOpen(void* o, DispatchCall& c)
{
    ULONG handle = 0;
    LONG result = 0;
    const HRESULT hr = Access(o)->Open(U(c, 0), &handle, &result);
    if (FAILED(hr)) return hr;
    Reply r;
    r.Word(handle);
    r.Word(static_cast<std::uint32_t>(result));
    return r.Send(c);
}
HRESULT AClose(void* o, DispatchCall& c)
{
    LONG result = 0;
    return SendResult(Access(o)->Close(U(c, 0), &result), result, c);
}
// Serves ReadStream and ReadIndex, which differ only in the member called. The store reads
// straight into the reply, behind room for two words, so the block needs no buffer of its own.
template <HRESULT (IVhCapsuleAccess::*Read)(ULONG, BYTE*, ULONG*, LONG*)>
HRESULT ARead(void* o, DispatchCall& c)
{
    ULONG count = U(c, 1);
    // Bounds the memory one call can claim to 4 MiB. A client that asks for more gets a shorter
    // block and learns its size from the count.
    if (count > MAX_READ) count = MAX_READ;
    const ULONG room = count;
    Reply r;
    char* words = r.Room(8 + std::size_t(room));
    BYTE* data = reinterpret_cast<BYTE*>(words + 8);
    LONG result = 0;
    const HRESULT hr = (Access(o)->*Read)(U(c, 0), data, &count, &result);
    if (FAILED(hr)) return hr;
    // A count above the room would make room - count wrap in the Cut below.
    if (count > room) return E_UNEXPECTED;
    // With a room of 4096 and 100 bytes read, 3996 are dropped, which leaves 4 + 8 + 100 = 112
    // bytes in the reply.
    r.Cut(room - count);
    // The two words can be written only now, since the read sets both: count in bytes 0 to 3,
    // result in bytes 4 to 7, as AccessProxy::Read expects them.
    for (int i = 0; i < 4; ++i) {
        words[i] = static_cast<char>(count >> (8 * i));
        words[4 + i] = static_cast<char>(static_cast<std::uint32_t>(result) >> (8 * i));
    }
    return r.Send(c);
}
HRESULT ATitle(void* o, DispatchCall& c)
{
    // Arguments: handle, whether a buffer is given, its size.
    ULONG size = U(c, 2);
    // A null pointer cannot travel as such, so the client sends a flag; without it GetTitle gets a
    // null buffer here too and answers with the size.
    const bool buffered = U(c, 1) != 0;
    if (size > MAX_READ) size = MAX_READ;
    std::string buffer(buffered ? size : 0, '\0');
    LONG result = 0;
    const HRESULT hr =
        Access(o)->GetTitle(U(c, 0), buffered ? reinterpret_cast<BYTE*>(buffer.data()) : nullptr, &size, &result);
    if (FAILED(hr)) return hr;
    Reply r;
    r.Word(size);
    r.Word(static_cast<std::uint32_t>(result));
    // Sends the whole buffer by its own length, not by size, which GetTitle may have changed. The
    // unwritten tail is zeros.
    if (buffered) r.Bytes(buffer.data(), buffer.size());
    return r.Send(c);
}
HRESULT ASize(void* o, DispatchCall& c)
{
    ULONG low = 0, high = 0;
    LONG result = 0;
    const HRESULT hr = Access(o)->GetStreamSize(U(c, 0), &low, &high, &result);
    if (FAILED(hr)) return hr;
    Reply r;
    r.Word(low);
    r.Word(high);
    r.Word(static_cast<std::uint32_t>(result));
    return r.Send(c);
}
// One body for all the questions that take a handle and answer with the result alone; the member
// is fixed at compile time, so each table entry gets its own function.
template <HRESULT (IVhCapsuleAccess::*Ask)(ULONG, LONG*)>
HRESULT AFlag(void* o, DispatchCall& c)
{
    LONG result = 0;
    return SendResult((Access(o)->*Ask)(U(c, 0), &result), result, c);
}
template <HRESULT (IVhCapsuleAccess::*Ask)(ULONG, ULONG*, LONG*)>
HRESULT AValue(void* o, DispatchCall& c)
{
    ULONG value = 0;
    LONG result = 0;
    const HRESULT hr = (Access(o)->*Ask)(U(c, 0), &value, &result);
    if (FAILED(hr)) return hr;
    Reply r;
    r.Word(value);
    r.Word(static_cast<std::uint32_t>(result));
    return r.Send(c);
}
// The last argument is taken as the signed lVal without U, because SeekIndex has a signed high
// part.
HRESULT ASeek(void* o, DispatchCall& c)
{
    LONG result = 0;
    return SendResult(Access(o)->SeekIndex(U(c, 0), U(c, 1), c.args[2].lVal, &result), result, c);
}
// The path travels as the full 260 bytes, whatever its length, since the proxy accepts no other
// size. The buffer starts as zeros, so bytes the catalogue leaves alone go out as zeros.
HRESULT CPath(void* o, DispatchCall& c)
{
    BYTE buffer[PATH_BUFFER] = {};
    LONG result = 0;
    const HRESULT hr = Catalog(o)->GetLocalFilePath(U(c, 0), buffer, &result);
    if (FAILED(hr)) return hr;
    Reply r;
    r.Word(static_cast<std::uint32_t>(result));
    r.Bytes(buffer, sizeof buffer);
    return r.Send(c);
}
template <HRESULT (IVhCapsuleCatalog::*Ask)(ULONG, LONG*)>
HRESULT CFlag(void* o, DispatchCall& c)
{
    LONG result = 0;
    return SendResult((Catalog(o)->*Ask)(U(c, 0), &result), result, c);
}

// Argument kinds shared by all members with the same number of arguments. ArgI4 on the client's
// side sends just this kind.
const VARTYPE kOne[] = {VT_I4};
const VARTYPE kTwo[] = {VT_I4, VT_I4};
const VARTYPE kThree[] = {VT_I4, VT_I4, VT_I4};

// The u prefix makes the name a UTF-16 literal. n goes into two fields and must agree with the
// length of kinds.
#define VH_MEMBER(name, id, kinds, n, fn) {u##name, id, DISPATCH_METHOD, kinds, n, n, fn}
// The ids are the positions noted in VhCapsule.h and must equal the numbers the proxies pass to
// Ask. A new method needs its entry here, its function above and its proxy override together.
const Com::DispatchMember kAccessMembers[] = {
    VH_MEMBER("Open", 7, kOne, 1, &AOpen),
    VH_MEMBER("Close", 8, kOne, 1, &AClose),
    VH_MEMBER("ReadStream", 9, kTwo, 2, &ARead<&IVhCapsuleAccess::ReadStream>),
    VH_MEMBER("GetTitle", 12, kThree, 3, &ATitle),
    VH_MEMBER("GetStreamSize", 13, kOne, 1, &ASize),
    VH_MEMBER("IsMpeg2", 14, kOne, 1, &AFlag<&IVhCapsuleAccess::IsMpeg2>),
    VH_MEMBER("IsMpeg1", 15, kOne, 1, &AFlag<&IVhCapsuleAccess::IsMpeg1>),
    VH_MEMBER("GetDuration", 17, kOne, 1, &AValue<&IVhCapsuleAccess::GetDuration>),
    VH_MEMBER("IsRestricted", 19, kOne, 1, &AFlag<&IVhCapsuleAccess::IsRestricted>),
    VH_MEMBER("IsRecording", 21, kOne, 1, &AFlag<&IVhCapsuleAccess::IsRecording>),
    VH_MEMBER("ReadIndex", 22, kTwo, 2, &ARead<&IVhCapsuleAccess::ReadIndex>),
    VH_MEMBER("SeekIndex", 23, kThree, 3, &ASeek),
    VH_MEMBER("IsNotMovie", 26, kOne, 1, &AFlag<&IVhCapsuleAccess::IsNotMovie>),
    VH_MEMBER("IsErrorState", 35, kOne, 1, &AFlag<&IVhCapsuleAccess::IsErrorState>),
    VH_MEMBER("GetRecordingDate", 36, kOne, 1, &AValue<&IVhCapsuleAccess::GetRecordingDate>),
};
const Com::DispatchMember kCatalogMembers[] = {
    VH_MEMBER("GetLocalFilePath", 53, kOne, 1, &CPath),
    VH_MEMBER("IsRestricted", 54, kOne, 1, &CFlag<&IVhCapsuleCatalog::IsRestricted>),
    VH_MEMBER("IsLocal", 55, kOne, 1, &CFlag<&IVhCapsuleCatalog::IsLocal>),
    VH_MEMBER("IsReserved", 56, kOne, 1, &CFlag<&IVhCapsuleCatalog::IsReserved>),
};
#undef VH_MEMBER
const Com::DispatchTable kAccessTable = {kAccessMembers, sizeof kAccessMembers / sizeof kAccessMembers[0]};
const Com::DispatchTable kCatalogTable = {kCatalogMembers, sizeof kCatalogMembers / sizeof kCatalogMembers[0]};

// ---- The client's side ---------------------------------------------------------

template <class I>
class VhProxy : public Com::ProxyOf<I> {
public:
    using Com::ProxyOf<I>::ProxyOf;
    HRESULT GetTypeInfoCount(UINT* count) override { return Com::NoTypeInfoCount(count); }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { return Com::NoTypeInfo(info); }
    HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        return this->RemoteGetIDsOfNames(iid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT*) override
    {
        return this->RemoteInvoke(id, iid, flags, params, result, exception);
    }

protected:
    // Performs method id with 32-bit arguments; the answer is read by fill,
    // which says whether it was whole.
    template <class Fill>
    HRESULT Ask(DISPID id, std::initializer_list<ULONG> values, Fill fill)
    {
        // Holds at most three arguments, which GetTitle and SeekIndex use up; a method with more
        // needs a larger array, as the loop below does not check.
        VARIANT args[3];
        UINT n = 0;
        for (ULONG v : values) args[n++] = Com::RemoteProxy::ArgI4(static_cast<LONG>(v));
        // Declared outside the answer because Answer only points into this string. fill must copy
        // whatever is to last beyond the call.
        Com::Variant result;
        const HRESULT hr = this->Call(id, DISPATCH_METHOD, args, n, &result.Get());
        if (FAILED(hr)) return hr;
        Answer answer(result.Get());
        // The first check refuses a malformed answer before fill runs; the last catches a read
        // past the end during fill. By then out-parameters may already be written: a one-word
        // answer to Open sets the handle, sets the result to 0 and still returns E_UNEXPECTED.
        if (!answer.Ok() || !fill(answer) || !answer.Ok()) return E_UNEXPECTED;
        return hr;
    }
    // Shared by both proxies for answers of a single word; first is a handle for the one and a
    // capsule number for the other.
    static HRESULT Flag(VhProxy& self, DISPID id, ULONG first, LONG* result)
    {
        if (!result) return E_POINTER;
        return self.Ask(id, {first}, [&](Answer& a) {
            *result = static_cast<LONG>(a.Word());
            return true;
        });
    }
};

// Each method checks its out-pointers before the call, since the lambdas write through them
// unchecked.
class AccessProxy final : public VhProxy<IVhCapsuleAccess> {
public:
    using VhProxy::VhProxy;
    HRESULT Open(ULONG capsuleNo, ULONG* handle, LONG* result) override
    {
        if (!handle || !result) return E_POINTER;
        return Ask(7, {capsuleNo}, [&](Answer& a) {
            *handle = a.Word();
            *result = static_cast<LONG>(a.Word());
            return true;
        });
    }
    HRESULT Close(ULONG handle, LONG* result) override { return Flag(*this, 8, handle, result); }
    HRESULT ReadStream(ULONG handle, BYTE* buffer, ULONG* count, LONG* result) override
    {
        return Read(9, handle, buffer, count, result);
    }
    HRESULT GetTitle(ULONG handle, BYTE* buffer, ULONG* size, LONG* result) override
    {
        if (!size || !result) return E_POINTER;
        // Taken before the call, because the answer overwrites *size. Without a buffer the room is
        // 0 and the store sends no title bytes.
        const ULONG room = buffer ? *size : 0;
        return Ask(12, {handle, buffer ? 1u : 0u, room}, [&](Answer& a) {
            *size = a.Word();
            *result = static_cast<LONG>(a.Word());
            if (!buffer) return true;
            std::string rest(room, '\0');
            // The store caps the size at MAX_READ, so fewer bytes than room can arrive. Only those
            // are copied, and the rest of the caller's buffer stays as it was.
            const std::size_t got = a.Rest(rest.data(), room);
            std::memcpy(buffer, rest.data(), got);
            return true;
        });
    }
    HRESULT GetStreamSize(ULONG handle, ULONG* low, ULONG* high, LONG* result) override
    {
        if (!low || !high || !result) return E_POINTER;
        return Ask(13, {handle}, [&](Answer& a) {
            *low = a.Word();
            *high = a.Word();
            *result = static_cast<LONG>(a.Word());
            return true;
        });
    }
    HRESULT IsMpeg2(ULONG handle, LONG* result) override { return Flag(*this, 14, handle, result); }
    HRESULT IsMpeg1(ULONG handle, LONG* result) override { return Flag(*this, 15, handle, result); }
    HRESULT GetDuration(ULONG handle, ULONG* ms, LONG* result) override { return Value(17, handle, ms, result); }
    HRESULT IsRestricted(ULONG handle, LONG* result) override { return Flag(*this, 19, handle, result); }
    HRESULT IsRecording(ULONG handle, LONG* result) override { return Flag(*this, 21, handle, result); }
    HRESULT ReadIndex(ULONG handle, BYTE* buffer, ULONG* count, LONG* result) override
    {
        return Read(22, handle, buffer, count, result);
    }
    HRESULT SeekIndex(ULONG handle, ULONG low, LONG high, LONG* result) override
    {
        if (!result) return E_POINTER;
        // The cast keeps the bits of a negative high part: -1 goes out as 0xFFFFFFFF and ASeek
        // reads it as -1 again.
        return Ask(23, {handle, low, static_cast<ULONG>(high)}, [&](Answer& a) {
            *result = static_cast<LONG>(a.Word());
            return true;
        });
    }
    HRESULT IsNotMovie(ULONG handle, LONG* result) override { return Flag(*this, 26, handle, result); }
    HRESULT IsErrorState(ULONG handle, LONG* result) override { return Flag(*this, 35, handle, result); }
    HRESULT GetRecordingDate(ULONG handle, ULONG* value, LONG* result) override
    {
        return Value(36, handle, value, result);
    }

private:
    HRESULT Read(DISPID id, ULONG handle, BYTE* buffer, ULONG* count, LONG* result)
    {
        if (!buffer || !count || !result) return E_POINTER;
        // The caller's buffer size must be saved here, as *count later becomes the number of bytes
        // received. It is also the limit that keeps Rest from writing past the buffer.
        const ULONG room = *count;
        return Ask(id, {handle, room}, [&](Answer& a) {
            const ULONG said = a.Word();
            *result = static_cast<LONG>(a.Word());
            const std::size_t got = a.Rest(buffer, room);
            *count = static_cast<ULONG>(got);
            // The count the store named must match the bytes that came. If Rest refuses a block
            // that is too long, got is 0 and a nonzero said fails here as well.
            return said == got;
        });
    }
    HRESULT Value(DISPID id, ULONG handle, ULONG* value, LONG* result)
    {
        if (!value || !result) return E_POINTER;
        return Ask(id, {handle}, [&](Answer& a) {
            *value = a.Word();
            *result = static_cast<LONG>(a.Word());
            return true;
        });
    }
};

class CatalogProxy final : public VhProxy<IVhCapsuleCatalog> {
public:
    using VhProxy::VhProxy;
    HRESULT GetLocalFilePath(ULONG capsuleNo, BYTE* buffer, LONG* result) override
    {
        if (!buffer || !result) return E_POINTER;
        return Ask(53, {capsuleNo}, [&](Answer& a) {
            *result = static_cast<LONG>(a.Word());
            // The interface passes no buffer size, so the caller must provide PATH_BUFFER bytes,
            // and an answer of any other length fails.
            return a.Rest(buffer, PATH_BUFFER) == PATH_BUFFER;
        });
    }
    HRESULT IsRestricted(ULONG capsuleNo, LONG* result) override { return Flag(*this, 54, capsuleNo, result); }
    HRESULT IsLocal(ULONG capsuleNo, LONG* result) override { return Flag(*this, 55, capsuleNo, result); }
    HRESULT IsReserved(ULONG capsuleNo, LONG* result) override { return Flag(*this, 56, capsuleNo, result); }
};

} // namespace

// Ties each interface id to the table the store answers from and to the proxy the client calls
// through, so one function serves both processes.
void DeclareVidhavenRemote()
{
    Com::DeclareRemoteInterface(IID_IVhCapsuleAccess, &kAccessTable, &Com::CreateProxy<AccessProxy>);
    Com::DeclareRemoteInterface(IID_IVhCapsuleCatalog, &kCatalogTable, &Com::CreateProxy<CatalogProxy>);
}

} // namespace Discaro::Vidhaven
