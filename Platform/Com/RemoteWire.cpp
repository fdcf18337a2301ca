/*
 * Turns a Message into the bytes of one frame, and the body of a frame back into a Message. Encode
 * appends fields through a Writer and fills in the length last; Decode takes them out in the same
 * order through a Reader, which remembers a short read so that several fields can be read before
 * one test. The two directions are written separately, so a change of order or width in one needs
 * the same change in the other. Limits on size, value count, mode and kind are enforced while
 * decoding.
 */
#include "RemoteWire.h"

#include <cstring>

namespace Discaro::Com::Wire {

namespace {

// Integers are split by shifts, low byte first, so the host's byte order does not matter:
// U16(0x1234) appends 34 12.
class Writer {
public:
    std::vector<std::uint8_t> bytes;
    void U8(std::uint8_t v) { bytes.push_back(v); }
    void U16(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Guid(const GUID& g)
    {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        for (std::uint8_t b : g.Data4) U8(b);
    }
    void Units(const std::u16string& text)
    {
        // Grows the buffer once, then fills it by index from the old end.
        std::size_t at = bytes.size();
        bytes.resize(at + 2 * text.size());
        for (char16_t c : text) {
            bytes[at++] = static_cast<std::uint8_t>(c);
            bytes[at++] = static_cast<std::uint8_t>(c >> 8);
        }
    }
    void Val(const Value& v)
    {
        U16(v.vt);
        switch (v.vt) {
        case VT_I2:
        // Keeps the low 16 bits; -1 goes out as FF FF and Reader::Val restores the sign.
        case VT_BOOL: U16(static_cast<std::uint16_t>(v.number)); break;
        case VT_I4:
        case VT_ERROR: U32(static_cast<std::uint32_t>(v.number)); break;
        case VT_R8: {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v.real, sizeof bits);
            U32(static_cast<std::uint32_t>(bits));
            U32(static_cast<std::uint32_t>(bits >> 32));
            break;
        }
        case VT_BSTR:
            // The marker tells a null text from an empty one, whose length is 0. The reader stops
            // at the marker, so text must be empty when nullText is set.
            U32(v.nullText ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v.text.size()));
            Units(v.text);
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            U32(v.object);
            Guid(v.iid);
            break;
        default: break;
        }
    }
};

// After a short read ok stays false and nothing is left, so later integer reads yield 0 without
// touching the buffer.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) { }
    bool ok = true;
    std::size_t Left() const { return m_n - m_at; }
    std::uint8_t U8()
    {
        if (Left() < 1) return Fail();
        return m_p[m_at++];
    }
    std::uint16_t U16()
    {
        if (Left() < 2) return Fail();
        const std::uint16_t v = static_cast<std::uint16_t>(m_p[m_at] | (m_p[m_at + 1] << 8));
        m_at += 2;
        return v;
    }
    std::uint32_t U32()
    {
        // Two statements fix the order of the reads; the operands of one expression could be
        // evaluated in either order.
        const std::uint32_t lo = U16();
        const std::uint32_t hi = U16();
        return lo | (hi << 16);
    }
    // Fills text (its length already checked against what is left).
    void Units(std::u16string& text)
    {
        const std::uint8_t* p = m_p + m_at;
        for (char16_t& c : text) {
            c = static_cast<char16_t>(p[0] | (p[1] << 8));
            p += 2;
        }
        m_at += 2 * text.size();
    }
    GUID Guid()
    {
        GUID g{};
        g.Data1 = U32();
        g.Data2 = U16();
        g.Data3 = U16();
        for (std::uint8_t& b : g.Data4) b = U8();
        return g;
    }
    bool Val(Value& v)
    {
        v.vt = U16();
        switch (v.vt) {
        case VT_EMPTY:
        case VT_NULL: break;
        case VT_I2:
        case VT_BOOL: v.number = static_cast<std::int16_t>(U16()); break;
        case VT_I4:
        case VT_ERROR: v.number = static_cast<std::int32_t>(U32()); break;
        case VT_R8: {
            // The low half is read in its own statement for the same reason as in U32.
            const std::uint64_t low = U32();
            const std::uint64_t bits = low | std::uint64_t(U32()) << 32;
            std::memcpy(&v.real, &bits, sizeof bits);
            break;
        }
        case VT_BSTR: {
            // The marker is tested first, as it would otherwise fail as a length. The limit
            // divides what is left because doubling a length of 0x80000000 would wrap to 0; with 7
            // bytes left, 3 units are accepted and 4 refused.
            const std::uint32_t length = U32();
            if (length == 0xFFFFFFFFu) {
                v.nullText = true;
                break;
            }
            // Checked against what is left before anything is reserved.
            if (!ok || length > Left() / 2) {
                Fail();
                return false;
            }
            v.text.resize(length);
            Units(v.text);
            break;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH:
            v.object = U32();
            v.iid = Guid();
            break;
        // The size of an unknown kind is not known, so nothing after it could be located.
        default: Fail(); return false;
        }
        return ok;
    }

private:
    std::uint8_t Fail()
    {
        ok = false;
        // Using up the input makes the failure last, even for a narrower read that would still
        // have fitted.
        m_at = m_n;
        return 0;
    }
    // Borrowed: the buffer must outlive the Reader.
    const std::uint8_t* m_p;
    std::size_t m_n;
    std::size_t m_at = 0;
};

} // namespace

std::vector<std::uint8_t> Encode(const Message& m)
{
    Writer w;
    // Enough to avoid regrowing: a Call's fixed part takes 40 bytes, and a value at most 22
    // besides its text.
    std::size_t estimate = 64;
    for (const Value& v : m.values) estimate += 24 + 2 * v.text.size();
    w.bytes.reserve(estimate);
    w.U32(0); // the length, filled below
    w.U8(static_cast<std::uint8_t>(m.type));
    switch (m.type) {
    case Type::Call:
        w.U32(m.request);
        w.U32(m.object);
        w.U8(static_cast<std::uint8_t>(m.mode));
        w.U16(m.flags);
        w.U32(static_cast<std::uint32_t>(m.dispid));
        w.Guid(m.iid);
        w.U32(static_cast<std::uint32_t>(m.values.size()));
        for (const Value& v : m.values) w.Val(v);
        break;
    case Type::Reply:
        w.U32(m.request);
        w.U32(static_cast<std::uint32_t>(m.hr));
        w.U32(static_cast<std::uint32_t>(m.scode));
        // Decode expects exactly one value in a Reply, so a missing result is sent as VT_EMPTY.
        w.Val(m.values.empty() ? Value{} : m.values.front());
        break;
    case Type::Release:
        w.U32(m.object);
        w.U32(m.count);
        break;
    }
    // The length leaves out its own 4 bytes: a Release has a body of 1 + 4 + 4 = 9 and a frame of
    // 13.
    const std::uint32_t body = static_cast<std::uint32_t>(w.bytes.size() - 4);
    for (int i = 0; i < 4; ++i) w.bytes[i] = static_cast<std::uint8_t>(body >> (8 * i));
    // A member is not moved implicitly on return; without the move the whole frame would be
    // copied.
    return std::move(w.bytes);
}

bool Decode(const std::uint8_t* body, std::size_t size, Message& out)
{
    if (size > kMaxBody) return false;
    Reader r(body, size);
    // Clears what an earlier use left behind. After a false return, out may be partly filled.
    out = Message{};
    const std::uint8_t type = r.U8();
    switch (type) {
    case static_cast<std::uint8_t>(Type::Call): {
        out.type = Type::Call;
        out.request = r.U32();
        out.object = r.U32();
        const std::uint8_t mode = r.U8();
        // Relies on GetIDsOfNames being the last Mode and on the values having no gaps.
        if (mode > static_cast<std::uint8_t>(Mode::GetIDsOfNames)) return false;
        out.mode = static_cast<Mode>(mode);
        out.flags = r.U16();
        out.dispid = static_cast<std::int32_t>(r.U32());
        out.iid = r.Guid();
        const std::uint32_t count = r.U32();
        // Tested before the resize, so the count read from the frame cannot ask for more than
        // kMaxValues elements.
        if (!r.ok || count > kMaxValues) return false;
        out.values.resize(count);
        for (Value& v : out.values)
            if (!r.Val(v)) return false;
        break;
    }
    case static_cast<std::uint8_t>(Type::Reply):
        out.type = Type::Reply;
        out.request = r.U32();
        out.hr = static_cast<HRESULT>(r.U32());
        out.scode = static_cast<std::int32_t>(r.U32());
        out.values.resize(1);
        if (!r.Val(out.values[0])) return false;
        break;
    case static_cast<std::uint8_t>(Type::Release):
        out.type = Type::Release;
        // A short read here shows up in r.ok at the final return.
        out.object = r.U32();
        out.count = r.U32();
        break;
    default: return false;
    }
    // Trailing bytes mean the two sides disagree on the format.
    return r.ok && r.Left() == 0;
}

} // namespace Discaro::Com::Wire
