// MIME types and protocolInfo texts.
#include "Nestora/HmMIMEType.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Runs one text getter chosen by member pointer. The output starts as "<unchanged>", so a getter
// that refuses without writing shows that text instead of an empty one. rc may be null when the
// caller reads just the text.
std::u16string Get(int (CHmMIMEType::*get)(HmWString*) const, const CHmMIMEType& type, int* rc = nullptr)
{
    HmWString out(u"<unchanged>");
    const int result = (type.*get)(&out);
    if (rc) *rc = result;
    return out.c_str();
}

// Reads the parameters in steps: the count, the names into a buffer of that size, then a value per
// name. The map sorts by name, so a comparison with it says nothing about the order in which the
// type hands the names out.
std::map<std::u16string, std::u16string> Parameters(const CHmMIMEType& type)
{
    unsigned count = 0;
    type.GetNumberOfParameter(&count);
    std::vector<HmWString> names(count);
    std::map<std::u16string, std::u16string> out;
    // With no parameters the vector's data may be null, so the name call is skipped. An empty map
    // stands both for "no parameters" and for a refused name call.
    if (count == 0 || type.GetParameterName(&count, names.data()) != 0) return out;
    for (const HmWString& name : names) {
        HmWString value;
        type.GetParameterValueByParameterName(name.c_str(), &value);
        out[name.c_str()] = value.c_str();
    }
    return out;
}

TEST(NestoraMimeType, ParseCases)
{
    using P = std::map<std::u16string, std::u16string>;
    struct Case {
        const char16_t* text;
        int result;
        const char16_t* typeAndSubtype; // after the call, failed or not
        P parameters;
    };
    // A space after the semicolon fails the parse, while a last name without "=" is dropped with
    // result 0. A quoted value may hold ";" and keeps its backslash, so q\"r is stored as four
    // characters. When a name repeats the last value wins: x=1;x=2 gives 2.
    const Case cases[] = {
        {u"video/mpeg", 0, u"video/mpeg", P{}},
        {u"video/mpeg; a=b", 1, u"video/mpeg", P{}},
        {u"text/plain;charset=\"utf-8\"", 0, u"text/plain", P{{u"charset", u"utf-8"}}},
        {u"text/plain;b=2;a=1", 0, u"text/plain", P{{u"a", u"1"}, {u"b", u"2"}}},
        {u"text/plain;a=1;b", 0, u"text/plain", P{{u"a", u"1"}}},
        {u"text/plain;a=\"x", 1, u"text/plain", P{}},
        {u"text/plain;a=x\"y", 1, u"text/plain", P{}},
        {u"text/plain;a=1/2", 1, u"text/plain", P{}},
        {u"text/plain;n(=1", 1, u"text/plain", P{}},
        {u"a/b;x=\"q\\\"r\";y=2", 0, u"a/b", P{{u"x", u"q\\\"r"}, {u"y", u"2"}}},
        {u"a/b;x=\"q;r\"", 0, u"a/b", P{{u"x", u"q;r"}}},
        {u"a/b;x=", 0, u"a/b", P{{u"x", u""}}},
        {u"a/b;x=1;x=2", 0, u"a/b", P{{u"x", u"2"}}},
    };
    for (const Case& c : cases) {
        CHmMIMEType type;
        // The message narrows the text one unit at a time, which stays readable because the rows
        // are plain ASCII.
        EXPECT_EQ(type.SetMIMEType(c.text), c.result) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        int rc = 0;
        const std::u16string part = Get(&CHmMIMEType::GetTopLevelAndSubType, type, &rc);
        if (c.result == 0) {
            EXPECT_EQ(part, c.typeAndSubtype);
            EXPECT_EQ(Get(&CHmMIMEType::GetMIMEType, type), c.text);
            EXPECT_EQ(Parameters(type), c.parameters);
        } else {
            EXPECT_EQ(rc, 1); // never set: every getter refuses
        }
    }
}

TEST(NestoraMimeType, AFailedParseKeepsItsPartialWritesButNotTheWholeText)
{
    CHmMIMEType type;
    ASSERT_EQ(type.SetMIMEType(u"text/plain;z=9"), 0);
    // The type and a=1 are written before "b c" fails on its space. Parameters are merged, not
    // replaced, so z=9 of the first parse survives beside a=1. The getters still answer because
    // that first parse had succeeded.
    EXPECT_EQ(type.SetMIMEType(u"video/mp4;a=1;b c"), 1);
    EXPECT_EQ(Get(&CHmMIMEType::GetMIMEType, type), u"text/plain;z=9");
    EXPECT_EQ(Get(&CHmMIMEType::GetTopLevelAndSubType, type), u"video/mp4");
    EXPECT_EQ(Parameters(type), (std::map<std::u16string, std::u16string>{{u"a", u"1"}, {u"z", u"9"}}));
}

TEST(NestoraMimeType, PartsCapacityAndComparison)
{
    CHmMIMEType type;
    ASSERT_EQ(type.SetMIMEType(u"video/mpeg;b=2;a=1"), 0);
    EXPECT_EQ(Get(&CHmMIMEType::GetTopLevelType, type), u"video");
    EXPECT_EQ(Get(&CHmMIMEType::GetSubType, type), u"mpeg");
    // A buffer that is too small is refused with 1 and the needed number comes back, here 2. A
    // larger buffer is accepted and its capacity stays 3, so a caller cannot take the number of
    // names from it.
    unsigned capacity = 0;
    EXPECT_EQ(type.GetParameterName(&capacity, nullptr), 1);
    EXPECT_EQ(capacity, 2u);
    HmWString names[3];
    capacity = 3;
    EXPECT_EQ(type.GetParameterName(&capacity, names), 0);
    EXPECT_EQ(capacity, 3u);
    // The text lists b before a; the names come out sorted.
    EXPECT_EQ(std::u16string(names[0].c_str()), u"a");
    HmWString value;
    EXPECT_EQ(type.GetParameterValueByParameterName(u"A", &value), 1);

    struct Case {
        const char16_t* text;
        bool equal;
    };
    // The stored type must be a prefix of the given text, ignoring case: "video/mpeg2" equals
    // "video/mpeg", but "video/mp" is too short. Parameter names, in contrast, are matched with
    // their case, as "A" above shows.
    for (const Case& c : {Case{u"VIDEO/MPEG", true}, Case{u"video/mpeg2", true}, Case{u"video/mp", false},
                          Case{u"audio/mpeg", false}}) {
        // Starts at the opposite of the expected answer, so a call that returns 0 without writing
        // fails the row.
        bool equal = !c.equal;
        EXPECT_EQ(type.CompareTopLevelAndSubType(c.text, &equal), 0);
        EXPECT_EQ(equal, c.equal);
    }

    CHmMIMEType bare;
    // A text without a slash parses with result 0, yet neither half can be read from it
    // afterwards.
    ASSERT_EQ(bare.SetMIMEType(u"video"), 0);
    int rc = 0;
    Get(&CHmMIMEType::GetTopLevelType, bare, &rc);
    EXPECT_EQ(rc, 1);
    Get(&CHmMIMEType::GetSubType, bare, &rc);
    EXPECT_EQ(rc, 1);
}

// The four parts as one value, so that a row can be compared whole with the defaulted operator.
struct Fields {
    std::u16string protocol, network, format, info;
    bool operator==(const Fields&) const = default;
};

Fields Read(const CHmProtocolInfo& info)
{
    HmWString a, b, c, d;
    info.GetProtocolValue(&a);
    info.GetNetworkValue(&b);
    info.GetContentFormatValue(&c);
    info.GetAdditionalInfoValue(&d);
    return {a.c_str(), b.c_str(), c.c_str(), d.c_str()};
}

TEST(NestoraProtocolInfo, SplitCases)
{
    struct Case {
        const char16_t* text;
        int result;
        Fields fields; // over an earlier "p:n:f:i"
    };
    // The first two colons and the last one split the text, so "rtsp:net:a:b:c" has the format
    // a:b. With just two colons the rest serves as both format and info. Parts are written as they
    // are found: "x:y" replaces the protocol before it fails, "nocolon" replaces nothing.
    const Case cases[] = {
        {u"http-get:*:video/mpeg:*", 0, {u"http-get", u"*", u"video/mpeg", u"*"}},
        {u"http-get:*:video/mpeg", 0, {u"http-get", u"*", u"video/mpeg", u"video/mpeg"}},
        {u"rtsp:net:a:b:c", 0, {u"rtsp", u"net", u"a:b", u"c"}},
        {u"http-get:*::", 0, {u"http-get", u"*", u"", u""}},
        {u"nocolon", 1, {u"p", u"n", u"f", u"i"}},
        {u"x:y", 1, {u"x", u"n", u"f", u"i"}},
    };
    for (const Case& c : cases) {
        CHmProtocolInfo info;
        ASSERT_EQ(info.SetProtocolInfo(u"p:n:f:i"), 0);
        EXPECT_EQ(info.SetProtocolInfo(c.text), c.result);
        EXPECT_EQ(Read(info), c.fields);
    }
}

TEST(NestoraProtocolInfo, MimeTypeOnlyForHttpGet)
{
    CHmProtocolInfo info;
    HmWString out;
    EXPECT_EQ(info.GetProtocolValue(&out), 1); // never set
    EXPECT_EQ(info.GetMIMETypeValue(&out), 1);
    EXPECT_EQ(info.SetProtocolInfo(u"nocolon"), 1);
    EXPECT_EQ(info.GetProtocolValue(&out), 0); // the flag is set even by a failed parse

    struct Case {
        const char16_t* text;
        int result;
        const char16_t* mime;
    };
    // The protocol is compared with its case, so "HTTP-GET" is refused like a foreign protocol.
    // The parameters of the format travel on into the MIME type.
    for (const Case& c : {Case{u"http-get:*:video/mpeg;a=1:*", 0, u"video/mpeg;a=1"},
                          Case{u"HTTP-GET:*:video/mpeg:*", 1, u""}, Case{u"rtsp-rtp-udp:*:video/mpeg:*", 1, u""}}) {
        CHmProtocolInfo p;
        p.SetProtocolInfo(c.text);
        CHmMIMEType type;
        EXPECT_EQ(p.GetMIMETypeValue(&type), c.result);
        if (c.result == 0) {
            HmWString whole;
            type.GetMIMEType(&whole);
            EXPECT_EQ(std::u16string(whole.c_str()), c.mime);
        }
    }
    CHmProtocolInfo bad;
    bad.SetProtocolInfo(u"http-get:*:video/mpeg; a=1:*");
    CHmMIMEType type;
    EXPECT_EQ(bad.GetMIMETypeValue(&type), 1); // the MIME parse's own failure
}

} // namespace
