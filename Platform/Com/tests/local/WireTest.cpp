// The message format of the link: what is written reads back the same, and
// what is malformed is refused whole.
#include <gtest/gtest.h>

#include <cstring>

#include "RemoteWire.h"
#include "Com/Dispatch.h"

using namespace Discaro::Com;

namespace {

// Checks the link's message format by encoding messages, decoding the bytes and comparing fields.
// Body encodes a message, checks that the four-byte little-endian length in front counts only what
// follows it, and strips it, because Decode takes the body alone. Small builders fill one tagged
// value each, and ExpectSame compares two values field by field. The refusal test damages one good
// body in a single way per case and expects Decode to return false.
std::vector<std::uint8_t> Body(const Wire::Message& m)
{
    std::vector<std::uint8_t> frame = Wire::Encode(m);
    const std::uint32_t length = frame[0] | (frame[1] << 8) | (frame[2] << 16) | (frame[3] << 24);
    EXPECT_EQ(length, frame.size() - 4);
    return std::vector<std::uint8_t>(frame.begin() + 4, frame.end());
}

Wire::Value Text(std::u16string text)
{
    Wire::Value v;
    v.vt = VT_BSTR;
    v.text = std::move(text);
    return v;
}

Wire::Value Number(VARTYPE vt, std::int32_t n)
{
    Wire::Value v;
    v.vt = vt;
    v.number = n;
    return v;
}

Wire::Value Real(double real)
{
    Wire::Value v;
    v.vt = VT_R8;
    v.real = real;
    return v;
}

Wire::Value Object(VARTYPE vt, std::uint32_t id, const IID& iid)
{
    Wire::Value v;
    v.vt = vt;
    v.object = id;
    v.iid = iid;
    return v;
}

void ExpectSame(const Wire::Value& a, const Wire::Value& b)
{
    EXPECT_EQ(a.vt, b.vt);
    EXPECT_EQ(a.number, b.number);
    // Compares bits rather than values: == would call 0.0 and -0.0 equal and would fail a NaN that
    // came back intact.
    EXPECT_EQ(std::memcmp(&a.real, &b.real, sizeof a.real), 0) << a.real << " " << b.real;
    EXPECT_EQ(a.text, b.text);
    // A null string and an empty one both have empty text, so only this flag tells them apart.
    EXPECT_EQ(a.nullText, b.nullText);
    EXPECT_EQ(a.object, b.object);
    EXPECT_EQ(a.iid, b.iid);
}

TEST(ComWire, EveryKindOfValueReadsBackAsWritten)
{
    Wire::Value nullText;
    nullText.vt = VT_BSTR;
    nullText.nullText = true;
    Wire::Value empty;
    Wire::Value null;
    null.vt = VT_NULL;
    const IID iid = MakeGuid("3C9E5A71-4D20-4B8E-A1F3-7E6D2C0B9101");
    // The values sit at the edges of their types. The bits of -1.5 are 0xBFF8000000000000, all in
    // the high half, while the smallest subnormal sets only the lowest bit, so losing or swapping
    // a half shows. The second text is three UTF-16 units, one for U+65E5 and a surrogate pair for
    // U+1F600.
    const std::vector<Wire::Value> values = {
        empty,
        null,
        Number(VT_I2, -32768),
        Number(VT_I4, -2147483647 - 1),
        Number(VT_I4, 0x7FFFFFFF),
        Number(VT_BOOL, -1),
        Number(VT_ERROR, static_cast<std::int32_t>(DISP_E_PARAMNOTFOUND)),
        Real(-1.5),
        Real(4.9406564584124654e-324), // every bit of both halves
        Text(u""),
        Text(u"\u65e5\U0001F600"),
        nullText,
        Object(VT_UNKNOWN, 7, iid),
        Object(VT_DISPATCH, 0, IID_IDispatch),
    };
    Wire::Message call;
    call.type = Wire::Type::Call;
    call.request = 0xFFFFFFFEu;
    call.object = 12;
    call.mode = Wire::Mode::Invoke;
    call.flags = DISPATCH_PROPERTYPUT;
    // Negative, so the sign has to survive the trip.
    call.dispid = -3;
    call.iid = iid;
    call.values = values;
    const auto body = Body(call);
    Wire::Message read;
    ASSERT_TRUE(Wire::Decode(body.data(), body.size(), read));
    EXPECT_EQ(read.type, Wire::Type::Call);
    EXPECT_EQ(read.request, call.request);
    EXPECT_EQ(read.object, 12u);
    EXPECT_EQ(read.mode, Wire::Mode::Invoke);
    EXPECT_EQ(read.flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(read.dispid, -3);
    EXPECT_EQ(read.iid, iid);
    // Fatal on a mismatch, because the loop below indexes read.values by the size of values.
    ASSERT_EQ(read.values.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) ExpectSame(read.values[i], values[i]);
}

TEST(ComWire, RepliesAndReleasesReadBack)
{
    Wire::Message reply;
    reply.type = Wire::Type::Reply;
    reply.request = 5;
    // Differs from scode, so a mix-up of the two result fields would show.
    reply.hr = static_cast<HRESULT>(0xC0A00001);
    reply.scode = E_FAIL;
    reply.values = {Text(u"done")};
    auto body = Body(reply);
    Wire::Message read;
    ASSERT_TRUE(Wire::Decode(body.data(), body.size(), read));
    EXPECT_EQ(read.hr, reply.hr);
    EXPECT_EQ(read.scode, E_FAIL);
    ASSERT_EQ(read.values.size(), 1u);
    ExpectSame(read.values[0], reply.values[0]);

    Wire::Message release;
    release.type = Wire::Type::Release;
    release.object = 9;
    release.count = 3;
    body = Body(release);
    // read still holds the reply, so these checks also show that a second decode replaces the old
    // type.
    ASSERT_TRUE(Wire::Decode(body.data(), body.size(), read));
    EXPECT_EQ(read.type, Wire::Type::Release);
    EXPECT_EQ(read.object, 9u);
    EXPECT_EQ(read.count, 3u);
}

TEST(ComWire, MalformedBodiesAreRefused)
{
    Wire::Message call;
    call.type = Wire::Type::Call;
    // The text must stay first: the offsets below count on its kind at 36 and its length at 38.
    call.values = {Text(u"abc"), Number(VT_I4, 1)};
    const auto good = Body(call);
    // Offsets in a call body: type 0, request 1, object 5, mode 9, flags 10,
    // dispid 12, iid 16, count 32, first value 36 (kind, then length at 38).
    struct Case {
        const char* what;
        std::vector<std::uint8_t> body;
    };
    auto with = [&](std::size_t at, std::uint8_t byte) {
        auto b = good;
        b[at] = byte;
        return b;
    };
    auto cut = [&](std::size_t size) { return std::vector<std::uint8_t>(good.begin(), good.begin() + size); };
    auto longer = good;
    longer.push_back(0);
    // Each patch hits one field. Byte 41 is the top byte of the little-endian text length at 38,
    // so 0x40 there claims over a billion, far past the end. A count of 3 promises one value more
    // than the two that follow.
    const Case cases[] = {
        {"empty", {}},
        {"unknown type", with(0, 9)},
        {"unknown mode", with(9, 5)},
        {"cut in the header", cut(20)},
        {"cut in a value", cut(good.size() - 1)},
        {"a trailing byte", longer},
        {"more values than allowed", with(32, 65)},
        {"count beyond the values", with(32, 3)},
        {"unknown kind", with(36, 0x11)},
        {"text longer than the body", with(41, 0x40)},
    };
    for (const Case& c : cases) {
        Wire::Message read;
        EXPECT_FALSE(Wire::Decode(c.body.data(), c.body.size(), read)) << c.what;
    }
    // The undamaged body must still decode, or the refusals above would prove nothing about the
    // damage.
    Wire::Message read;
    EXPECT_TRUE(Wire::Decode(good.data(), good.size(), read));
}

} // namespace
