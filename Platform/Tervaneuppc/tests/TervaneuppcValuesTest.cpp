// The control-point layer's readers and values, without a network: status
// table, DIDL-Lite, descriptions, SOAP answers, header and password limits.
#include "Tervaneuppc/HncAVServices.h"
#include "Tervaneuppc/HncContentDirectory.h"
#include "Tervaneuppc/HncHeaders.h"
#include "Tervaneuppc/HncInternal.h"

#include "Base/testing/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Hnc::ParseDidl;

// The prefixes d, u and t stand where lookups say dc, upnp and av, so a test built on this tag
// passes only if names are resolved by namespace URI. q is bound to a namespace outside that set.
// The tag is left open: each document appends its own content and the closing DIDL-Lite tag.
constexpr char kDidlOpen[] = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                             "xmlns:d=\"http://purl.org/dc/elements/1.1/\" "
                             "xmlns:u=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                             "xmlns:t=\"urn:schemas-tervane-com:av\" xmlns:q=\"urn:example:other\">";

std::u16string Value(const HncCDSBaseObject& object, const char16_t* name, unsigned index = 0)
{
    HncString value;
    if (object.GetPropertyValue(name, index, &value) != HNC_OK) return u"<none>";
    return value.str();
}

TEST(TervaneuppcStatus, UpnpAndHttpFailuresMapToOneStatusEach)
{
    // The UPnP and HTTP number ranges overlap, so a code has to go to the function of its own
    // layer: 401 is HNC_ERR_UNSUPPORTED as a UPnP error, but HNC_ERR_AUTHENTICATION as an HTTP
    // status in the second table.
    struct Case {
        int upnp;
        hncStatus status;
    };
    // Several codes share a status, so the mapping cannot be reversed: 401 and 708 both give
    // HNC_ERR_UNSUPPORTED, 402 and 709 both give HNC_ERR_INVALID_ARGUMENT. 720 and 0 both end as
    // HNC_ERR_PEER.
    for (const Case& c : {Case{401, HNC_ERR_UNSUPPORTED}, Case{402, HNC_ERR_INVALID_ARGUMENT}, Case{501, HNC_ERR_BUSY},
                          Case{606, HNC_ERR_AUTHENTICATION}, Case{701, HNC_ERR_NO_SUCH_OBJECT},
                          Case{708, HNC_ERR_UNSUPPORTED}, Case{709, HNC_ERR_INVALID_ARGUMENT},
                          Case{710, HNC_ERR_NO_SUCH_CONTAINER}, Case{711, HNC_ERR_RESTRICTED},
                          Case{720, HNC_ERR_PEER}, Case{0, HNC_ERR_PEER}})
        EXPECT_EQ(HncStatusFromUpnpError(c.upnp), c.status) << c.upnp;
    struct HttpCase {
        unsigned http;
        hncStatus status;
    };
    // A redirect such as 302 is reported as HNC_ERR_PEER, the same as a plain 500, while 503 gives
    // the same HNC_ERR_BUSY as UPnP error 501.
    for (const HttpCase& c : {HttpCase{400, HNC_ERR_INVALID_ARGUMENT}, HttpCase{401, HNC_ERR_AUTHENTICATION},
                              HttpCase{403, HNC_ERR_AUTHENTICATION}, HttpCase{404, HNC_ERR_NO_SUCH_OBJECT},
                              HttpCase{408, HNC_ERR_TIMEOUT}, HttpCase{413, HNC_ERR_TOO_LARGE},
                              HttpCase{500, HNC_ERR_PEER}, HttpCase{503, HNC_ERR_BUSY}, HttpCase{302, HNC_ERR_PEER}})
        EXPECT_EQ(HncStatusFromHttpStatus(c.http), c.status) << c.http;
}

TEST(TervaneuppcDidl, NamesResolveByNamespaceWhateverThePrefix)
{
    std::vector<HncCDSBaseObject> objects;
    // The attribute t:NCUID carries a prefix while id and parentID do not, so both forms of
    // attribute are covered, and the title holds an entity that must come back decoded as "T & U".
    const std::string xml = std::string(kDidlOpen) +
                            "<item id=\"5\" parentID=\"0\" t:NCUID=\"n1\"><d:title>T &amp; U</d:title>"
                            "<u:class>object.item</u:class><t:dateTime>2001</t:dateTime><q:odd>o</q:odd></item>"
                            "</DIDL-Lite>";
    ASSERT_EQ(ParseDidl(xml, objects), HNC_OK);
    ASSERT_EQ(objects.size(), 1u);
    const HncCDSBaseObject& item = objects[0];
    EXPECT_EQ(item.GetHolderType(), HncCDSBaseObject::Item);
    struct Case {
        const char16_t* name;
        const char16_t* value;
    };
    // Lookups use fixed prefixes whatever the document wrote: t:NCUID is asked for as @av:NCUID
    // and d:title as dc:title, while the document's own spellings d:title and t:dateTime find
    // nothing. q:odd keeps its prefix because its namespace has no fixed one. The names are plain
    // ASCII, which lets the failure message narrow them character by character.
    for (const Case& c : {Case{u"@id", u"5"}, Case{u"@parentID", u"0"}, Case{u"@av:NCUID", u"n1"},
                          Case{u"dc:title", u"T & U"}, Case{u"upnp:class", u"object.item"},
                          Case{u"av:dateTime", u"2001"}, Case{u"q:odd", u"o"}, Case{u"d:title", u"<none>"},
                          Case{u"t:dateTime", u"<none>"}})
        EXPECT_EQ(Value(item, c.name), c.value) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
}

TEST(TervaneuppcDidl, AnAttributeCarriesTheIndexOfItsElement)
{
    // Two indexes are in play. The value index counts only the elements that carry the attribute;
    // the element index counts the res elements themselves. With a, b (size 2) and c (size 3), the
    // first size value has value index 0 but element index 1.
    std::vector<HncCDSBaseObject> objects;
    const std::string xml = std::string(kDidlOpen) +
                            "<container id=\"c\"><res>a</res><res size=\"2\">b</res><res size=\"3\" "
                            "protocolInfo=\"p\">c</res></container></DIDL-Lite>";
    ASSERT_EQ(ParseDidl(xml, objects), HNC_OK);
    // at() throws when the list is empty, so a parse that yields no object fails the test instead
    // of reading past the end.
    const HncCDSBaseObject& container = objects.at(0);
    EXPECT_EQ(container.GetHolderType(), HncCDSBaseObject::Container);
    unsigned count = 0, element = 0;
    ASSERT_EQ(container.GetNumberOfProperty(u"res", &count), HNC_OK);
    EXPECT_EQ(count, 3u);
    // There are three res elements, but the first has no size attribute, so this count is 2 and
    // must not be used as the number of res elements.
    ASSERT_EQ(container.GetNumberOfProperty(u"res@size", &count), HNC_OK);
    EXPECT_EQ(count, 2u);
    // (value index, element index, value)
    struct Case {
        const char16_t* name;
        unsigned valueIndex, elementIndex;
        const char16_t* value;
    };
    // protocolInfo occurs only on the third res, so its value index 0 leads to element 2. For the
    // plain element name res the two indexes coincide, as the last case shows with 1 and 1.
    for (const Case& c : {Case{u"res@size", 0, 1, u"2"}, Case{u"res@size", 1, 2, u"3"},
                          Case{u"res@protocolInfo", 0, 2, u"p"}, Case{u"res", 1, 1, u"b"}}) {
        ASSERT_EQ(container.GetElementIndexByPropertyName(c.name, c.valueIndex, &element), HNC_OK);
        EXPECT_EQ(element, c.elementIndex);
        EXPECT_EQ(Value(container, c.name, c.valueIndex), c.value);
    }
    // Only value indexes 0 and 1 exist for res@size. The test fixes that index 2 fails, not which
    // status it fails with.
    EXPECT_NE(container.GetElementIndexByPropertyName(u"res@size", 2, &element), HNC_OK);
}

TEST(TervaneuppcDidl, HostileOrBrokenDocumentsFailWhole)
{
    // The two declarations differ in where the entity's text would come from: a literal inside the
    // document, or a file named by a SYSTEM identifier. Both have to make the parse fail, whether
    // the entity is used in an attribute or in element text.
    const std::string entity = "<!DOCTYPE DIDL-Lite [<!ENTITY x \"boom\">]>";
    const std::string external = "<!DOCTYPE DIDL-Lite [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
    struct Case {
        const char* what;
        std::string xml;
    };
    // The cut document already holds a complete title when it ends, so a reader that kept what it
    // had seen so far would hand back an object. The second one is well-formed XML and fails only
    // because its root is not DIDL-Lite.
    const Case cases[] = {
        {"cut", std::string(kDidlOpen) + "<item id=\"1\"><d:title>x</d:title>"},
        {"not DIDL-Lite", "<root xmlns=\"urn:x\"><item id=\"1\"/></root>"},
        {"internal entity", "<?xml version=\"1.0\"?>" + entity + kDidlOpen + "<item id=\"&x;\"/></DIDL-Lite>"},
        {"external entity", "<?xml version=\"1.0\"?>" + external + kDidlOpen + "<item id=\"1\">&x;</item></DIDL-Lite>"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        // The vector starts with one object in it, so the check for emptiness shows that a failed
        // parse clears the caller's old content and does not merely add nothing.
        std::vector<HncCDSBaseObject> objects(1);
        EXPECT_EQ(ParseDidl(c.xml, objects), HNC_ERR_MALFORMED) << c.what;
        EXPECT_TRUE(objects.empty()) << c.what;
    }
}

TEST(TervaneuppcDidl, AWrittenObjectReadsBackWithItsElementIndexes)
{
    HncCDSBaseObject object;
    object.SetHolderType(HncCDSBaseObject::Container);
    // An empty id is set on purpose to be legal input: the written document still has to parse and
    // give back one object.
    object.SetNewPropertyAndValue(u"@id", u"");
    object.SetNewPropertyAndValue(u"@parentID", u"10");
    // Angle brackets, the ampersand and the quotes survive only if WriteDidl escapes them and
    // ParseDidl decodes them exactly once.
    object.SetNewPropertyAndValue(u"dc:title", u"A <b> & \"c\"");
    object.SetNewPropertyAndValue(u"upnp:class", u"object.container");
    object.SetNewPropertyAndValue(u"res@importUri", u"http://x/1", 1);
    object.SetNewPropertyAndValue(u"av:keyword", u"k");
    std::vector<HncCDSBaseObject> back;
    ASSERT_EQ(ParseDidl(Hnc::WriteDidl(object), back), HNC_OK);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].GetHolderType(), HncCDSBaseObject::Container);
    EXPECT_EQ(Value(back[0], u"dc:title"), u"A <b> & \"c\"");
    EXPECT_EQ(Value(back[0], u"@parentID"), u"10");
    EXPECT_EQ(Value(back[0], u"av:keyword"), u"k");
    EXPECT_EQ(Value(back[0], u"res@importUri"), u"http://x/1");
    unsigned count = 0;
    // The status is not looked at here, but count starts at 0, so a failed call that left it alone
    // would still miss the expected 1.
    back[0].GetNumberOfProperty(u"res", &count);
    EXPECT_EQ(count, 1u); // the attribute's element is written, empty
}

TEST(TervaneuppcSchema, PropertiesWithLimitsValuesAndRanges)
{
    const std::string xml = "<schema xmlns=\"urn:schemas-tervane-com:av-schema\" class=\"c\">"
                            "<property name=\"a\" minOccurs=\"0\" operations=\"rw\"><allowedValue>x</allowedValue>"
                            "<allowedValue>y</allowedValue></property>"
                            "<property name=\"b\"><allowedValueRange minimum=\"1\" maximum=\"9\"/></property></schema>";
    std::vector<Hnc::SchemaProperty> properties;
    ASSERT_EQ(Hnc::ParseSchema(xml, properties), HNC_OK);
    HncCDSTervaneGetSchemaResponse response;
    // ParseSchema only fills a plain list; the response object takes it over through Assign and
    // then answers by property index, here 0 for "a" and 1 for "b".
    response.Assign(properties);
    unsigned count = 0;
    ASSERT_EQ(response.GetNumberOfPropertyInfo(&count), HNC_OK);
    EXPECT_EQ(count, 2u);
    // Starting at -1 makes sure that the 0 expected below was written by the call and was not
    // there before.
    int occurs = -1;
    EXPECT_EQ(response.GetMinOccurredByIndex(0, &occurs), HNC_OK);
    EXPECT_EQ(occurs, 0);
    // A missing maxOccurs is reported as a failure and not replaced by a default, so callers have
    // to choose their own default.
    EXPECT_EQ(response.GetMaxOccurredByIndex(0, &occurs), HNC_ERR_FAILED); // absent
    // With a null array the call only reports how many values exist, here 2 for x and y, so that a
    // caller can size its array first.
    ASSERT_EQ(response.GetAllowdValueListByIndex(0, nullptr, &count), HNC_OK);
    EXPECT_EQ(count, 2u);
    HncString values[1];
    // count works in both directions: it goes in as the room in the array and comes back as the
    // number of values written. With room for 1 of the 2 values the call still succeeds and gives
    // x alone, so a short array is not signalled as an error.
    count = 1;
    ASSERT_EQ(response.GetAllowdValueListByIndex(0, values, &count), HNC_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(values[0].str(), u"x");
    HncString minimum, maximum, step;
    // Property "a" lists single values and has no range, which is a failure here and not three
    // empty strings.
    EXPECT_EQ(response.GetAllowedValueRangeByIndex(0, &minimum, &maximum, &step), HNC_ERR_FAILED);
    // Property "b" has a minimum and a maximum but no step. The range as a whole still counts as
    // present, and the absent step comes back as an empty string.
    ASSERT_EQ(response.GetAllowedValueRangeByIndex(1, &minimum, &maximum, &step), HNC_OK);
    EXPECT_EQ(maximum.str(), u"9");
    EXPECT_EQ(step.str(), u"");
    HncString name;
    EXPECT_EQ(response.GetPropertyNameByIndex(2, &name), HNC_ERR_FAILED);
    // The root has the right local name but a foreign namespace, and that alone is enough for
    // HNC_ERR_MALFORMED.
    EXPECT_EQ(Hnc::ParseSchema("<schema xmlns=\"urn:other\"/>", properties), HNC_ERR_MALFORMED);
    EXPECT_EQ(Hnc::ParseSchema("<schema xmlns=\"urn:schemas-tervane-com:av-schema\"><property/></schema>", properties),
              HNC_ERR_MALFORMED); // a property without a name
}

TEST(TervaneuppcLastChange, VariablesByInstanceAndAttribute)
{
    HncLastChangeStateVariable change;
    // The two instances hold different variables, which lets the table below show that a lookup
    // stays inside the instance it names.
    ASSERT_EQ(change.Parse(u"<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
                           u"<TransportState val=\"PLAYING\"/><AVTransportURI val=\"http://x/a?b&amp;c\"/></InstanceID>"
                           u"<InstanceID val=\"3\"><X_CurrentChannelNr val=\"12\" extra=\"e\"/></InstanceID></Event>"),
              HNC_OK);
    struct Case {
        const char16_t* instance;
        const char16_t* name;
        hncStatus status;
        const char16_t* value;
    };
    // A name is written as element@attribute, and the instance is matched by the val of its
    // InstanceID, not by position: "3" is the second one. TransportState exists only under "0", so
    // asking "3" for it fails, as does asking for instance "1", which does not occur.
    for (const Case& c : {Case{u"0", u"TransportState@val", HNC_OK, u"PLAYING"},
                          Case{u"0", u"AVTransportURI@val", HNC_OK, u"http://x/a?b&c"},
                          Case{u"3", u"X_CurrentChannelNr@val", HNC_OK, u"12"},
                          Case{u"3", u"X_CurrentChannelNr@extra", HNC_OK, u"e"},
                          Case{u"3", u"TransportState@val", HNC_ERR_FAILED, u""},
                          Case{u"1", u"TransportState@val", HNC_ERR_FAILED, u""}}) {
        // A fresh string for each case means that the empty value expected after a failure cannot
        // be left over from an earlier success.
        HncString value;
        EXPECT_EQ(change.GetStateVariableByInstanceIDVal(c.instance, c.name, &value), c.status);
        EXPECT_EQ(value.str(), c.value);
    }
    // The same object is parsed again with a document that breaks off. The lookup after it fails
    // although "PLAYING" was found before, so a failed parse drops the earlier variables and does
    // not keep stale ones.
    EXPECT_EQ(change.Parse(u"<Event><InstanceID val=\"0\">"), HNC_ERR_MALFORMED);
    HncString value;
    EXPECT_EQ(change.GetStateVariableByInstanceIDVal(u"0", u"TransportState@val", &value), HNC_ERR_FAILED);
}

TEST(TervaneuppcDescription, ServicesResolveAgainstTheBaseAndMakerFieldsAreRead)
{
    // URLBase has a path of its own, /base/, while the description lies at the root of the same
    // host. The two would give different results for relative addresses, so the test can tell
    // which one was used.
    const std::string xml =
        "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:x=\"urn:schemas-tervane-com:av\">"
        "<URLBase>http://127.0.0.1:9000/base/</URLBase><device><deviceType>urn:schemas-upnp-org:device:MediaServer:1"
        "</deviceType><friendlyName>Den</friendlyName><modelDescription>av:1.0:4:x</modelDescription>"
        "<UDN>uuid:1</UDN><x:X_TervaneAVVersion>2.0</x:X_TervaneAVVersion><serviceList><service><serviceType>"
        "urn:schemas-upnp-org:service:ContentDirectory:1</serviceType><serviceId>urn:upnp-org:serviceId:CDS</serviceId>"
        "<SCPDURL>scpd.xml</SCPDURL><controlURL>/ctl</controlURL><eventSubURL>evt</eventSubURL></service></serviceList>"
        "<deviceList><device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><UDN>uuid:2</UDN>"
        "</device></deviceList></device></root>";
    Hnc::DeviceModel device;
    ASSERT_EQ(Hnc::ParseDescription(xml, "http://127.0.0.1:9000/desc.xml", device), HNC_OK);
    EXPECT_EQ(device.udn, "uuid:1");
    EXPECT_EQ(device.friendlyName, "Den");
    // The maker's fields are keyed by local name; the prefix x from the document is not part of
    // the key.
    EXPECT_EQ(device.makerFields.at("X_TervaneAVVersion"), "2.0");
    ASSERT_EQ(device.services.size(), 1u);
    EXPECT_EQ(device.services[0].scpdUrl, "http://127.0.0.1:9000/base/scpd.xml");
    EXPECT_EQ(device.services[0].controlUrl, "http://127.0.0.1:9000/ctl");
    EXPECT_EQ(device.services[0].eventSubUrl, "http://127.0.0.1:9000/base/evt");
    // A nested device goes into the embedded list of its parent and keeps its own UDN, apart from
    // the parent's single service.
    ASSERT_EQ(device.embedded.size(), 1u);
    EXPECT_EQ(device.embedded[0].udn, "uuid:2");

    Hnc::DeviceModel none;
    EXPECT_EQ(Hnc::ParseDescription("<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device/></root>", "http://h/", none),
              HNC_ERR_MALFORMED); // no UDN
}

// A device's description names services on its own host only: an address
// elsewhere (this machine's loopback, through URLBase or an absolute URL)
// is left empty, so that no request follows it.
TEST(TervaneuppcDescription, ServicesOnAnotherHostThanTheDescriptionsAreLeftOut)
{
    // Builds descriptions that differ only in the URLBase element and the control address, so a
    // difference in the results comes from one of these two.
    const auto services = [](const std::string& base, const std::string& control) {
        return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">" + base +
               "<device><UDN>uuid:1</UDN><serviceList><service><serviceType>urn:schemas-upnp-org:service:"
               "ContentDirectory:1</serviceType><SCPDURL>scpd.xml</SCPDURL><controlURL>" + control +
               "</controlURL><eventSubURL>evt</eventSubURL></service></serviceList></device></root>";
    };
    // A foreign base spoils every relative address, so control and scpd are both empty in the
    // second case. A foreign absolute control address empties only itself: the scpd address of the
    // same service still resolves to 10.0.0.5.
    struct Case {
        const char* what;
        std::string xml;
        std::string control, scpd;
    } cases[] = {
        {"the host itself", services("", "ctl"), "http://10.0.0.5:8200/ctl", "http://10.0.0.5:8200/scpd.xml"},
        {"a base on loopback", services("<URLBase>http://127.0.0.1:7777/</URLBase>", "ctl"), "", ""},
        {"a control address on loopback", services("", "http://127.0.0.1:7777/admin"), "", "http://10.0.0.5:8200/scpd.xml"},
        {"a control address on another host", services("", "http://10.0.0.6/ctl"), "", "http://10.0.0.5:8200/scpd.xml"},
    };
    for (const Case& c : cases) {
        Hnc::DeviceModel device;
        // An address left out is not a parse error, and the service stays in the list. Code that
        // uses a service therefore has to check for an empty address before it makes a request.
        ASSERT_EQ(Hnc::ParseDescription(c.xml, "http://10.0.0.5:8200/desc.xml", device), HNC_OK) << c.what;
        ASSERT_EQ(device.services.size(), 1u) << c.what;
        EXPECT_EQ(device.services[0].controlUrl, c.control) << c.what;
        EXPECT_EQ(device.services[0].scpdUrl, c.scpd) << c.what;
    }
}

TEST(TervaneuppcSoap, AnswersFaultsAndStrangersReadAsStatuses)
{
    const std::string envelope = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>";
    const std::string fault = envelope +
                              "<s:Fault><faultcode>s:Client</faultcode><detail><UPnPError "
                              "xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>710</errorCode></UPnPError>"
                              "</detail></s:Fault></s:Body></s:Envelope>";
    // Result carries XML as escaped text. It has to be unescaped exactly once, so that &lt;a/&gt;
    // is handed on as <a/> ready for the next parser.
    const std::string good = envelope + "<u:BrowseResponse xmlns:u=\"urn:x\"><Result>&lt;a/&gt;</Result>"
                                        "<NumberReturned>1</NumberReturned></u:BrowseResponse></s:Body></s:Envelope>";
    const std::string other = envelope + "<u:SearchResponse xmlns:u=\"urn:x\"/></s:Body></s:Envelope>";
    struct Case {
        const char* what;
        unsigned http;
        std::string body;
        hncStatus status;
    };
    // The HTTP status decides first whether the body counts. With 503 a perfectly good answer is
    // still HNC_ERR_BUSY. With 500 the body is searched for a UPnP error code, so 710 gives
    // HNC_ERR_NO_SUCH_CONTAINER, and without a code the result is HNC_ERR_PEER. With 200 the body
    // must hold the response element of the action that was asked for.
    const Case cases[] = {
        {"answer", 200, good, HNC_OK},
        {"fault", 500, fault, HNC_ERR_NO_SUCH_CONTAINER},
        {"fault without detail", 500, envelope + "<s:Fault/></s:Body></s:Envelope>", HNC_ERR_PEER},
        {"another action's answer", 200, other, HNC_ERR_MALFORMED},
        {"not SOAP", 200, "<html/>", HNC_ERR_MALFORMED},
        {"empty 200", 200, "", HNC_ERR_MALFORMED},
        {"unauthorised", 401, "", HNC_ERR_AUTHENTICATION},
        {"busy", 503, good, HNC_ERR_BUSY},
        {"500 that is not a fault", 500, good, HNC_ERR_PEER},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> out;
        EXPECT_EQ(Hnc::ReadSoapAnswer(c.http, c.body, "Browse", out), c.status) << c.what;
        // The output map is only examined after success; what it holds after a failure is not
        // fixed by this test.
        if (c.status == HNC_OK) {
            EXPECT_EQ(out.at("Result"), "<a/>");
        }
    }
}

TEST(TervaneuppcHeaders, ALineOver128CharactersIsRefusedAndTheOldValueStays)
{
    // "X-AV-Client-Info: " (18) + value + "\r\n" (2)
    const std::u16string fits(108, u'a');
    // 18 + 109 + 2 makes 129, one over the limit, while the 108 characters above make exactly 128.
    const std::u16string tooLong(109, u'a');
    ASSERT_EQ(HncAVVersion::GetInstance()->SetHeaderValue(fits.c_str()), HNC_OK);
    EXPECT_EQ(HncAVVersion::GetInstance()->SetHeaderValue(tooLong.c_str()), HNC_ERR_HEADER_TOO_LONG);
    // A line break inside the value would start a header line of its own. It is refused with
    // HNC_ERR_FAILED, a different status from the one for length.
    EXPECT_EQ(HncAVVersion::GetInstance()->SetHeaderValue(u"a\r\nX-Evil: 1"), HNC_ERR_FAILED);
    // The headers are read after both refusals, so finding the 108 letters in the first one shows
    // that neither refused value replaced the accepted one.
    const auto headers = Hnc::CommonHeaders();
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers[0].second, std::string(108, 'a'));
    EXPECT_EQ(HncAVPhysicalUnitInfo::GetInstance()->SetHeaderValue(u"Pylo", u"\u00e9t\u00e9"), HNC_OK);
    EXPECT_EQ(Hnc::CommonHeaders().back().second, "pa=\"Pylo\";pl=\"\xc3\xa9t\xc3\xa9\"");
}

TEST(TervaneuppcPasswords, TwentyBytesAtMostAndEachKindAnswersItsRealm)
{
    HncPasswordSetting setting;
    // The first argument is the kind: 0 and 1 are accepted and 2 is refused below. The length
    // limit lies between the 20 bytes here and the 21 in the next call.
    EXPECT_EQ(setting.AddPassword(0, "obj-1", std::string(20, 'p').c_str()), HNC_OK);
    EXPECT_EQ(setting.AddPassword(0, "obj-2", std::string(21, 'p').c_str()), HNC_ERR_FAILED);
    EXPECT_EQ(setting.AddPassword(2, "obj-3", "x"), HNC_ERR_FAILED);
    EXPECT_EQ(setting.AddPassword(1, "obj-4", "w"), HNC_OK);
    // The pointer is null when no password matches, so it is asserted before it is followed. A
    // password of kind 0 is found under its own object id as the realm.
    ASSERT_NE(setting.FindForRealm("obj-1"), nullptr);
    EXPECT_EQ(setting.FindForRealm("obj-1")->password, std::string(20, 'p'));
    // A refused password leaves no entry behind, not even a shortened one.
    EXPECT_EQ(setting.FindForRealm("obj-2"), nullptr);
    // Kind 1 answers to the fixed realm "write", and the id it was added with becomes the user
    // name.
    ASSERT_NE(setting.FindForRealm("write"), nullptr);
    EXPECT_EQ(setting.FindForRealm("write")->user, "obj-4");
    EXPECT_EQ(setting.FindForRealm("obj-4"), nullptr); // a write password is not a read password
}

TEST(TervaneuppcAddresses, ALocationIsTakenOnlyWhenItNamesItsSender)
{
    struct Case {
        const char* location;
        const char* sender;
        bool taken;
    } cases[] = {
        {"http://192.168.1.7:8200/rootDesc.xml", "192.168.1.7", true},
        {"http://127.0.0.1:8200/rootDesc.xml", "127.0.0.1", true},
        {"http://127.0.0.1:7777/only-local-admin?action=delete", "10.77.0.2", false},
        {"http://127.0.0.2:8200/", "127.0.0.1", false},
        {"http://192.168.1.8:8200/", "192.168.1.7", false},
        {"http://localhost:8200/", "127.0.0.1", false}, // a name, not the sender's address
        {"http://192.168.001.7:8200/", "192.168.1.7", false},
        {"file:///etc/passwd", "192.168.1.7", false},
        {"https://192.168.1.7/", "192.168.1.7", false},
        {"http://192.168.1.7:8200/", "", false},
        {"not a url", "192.168.1.7", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Hnc::LocationOfSender(c.location, c.sender), c.taken) << c.location << " from " << c.sender;
}

TEST(TervaneuppcAddresses, Ipv4FromTheUrlAndHardwareAddressFromTheNeighbourTable)
{
    EXPECT_EQ(Hnc::Ipv4OfUrl("http://192.168.1.7:8200/rootDesc.xml"), "192.168.1.7");
    // A host name is not looked up, and an IPv6 literal is not converted; both give an empty
    // string, so callers must be ready for a URL without an IPv4 address.
    EXPECT_EQ(Hnc::Ipv4OfUrl("http://media.local:8200/"), "");
    EXPECT_EQ(Hnc::Ipv4OfUrl("http://[::1]:8200/"), "");
    TestSupport::TempDir dir;
    const std::string table = dir.path() + "/arp";
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before HardwareAddressOf reads it. The first line is a heading and must not
    // be taken for an entry.
    std::ofstream(table) << "IP address       HW type     Flags       HW address            Mask     Device\n"
                            "192.168.1.7      0x1         0x2         00:1a:2b:3c:4d:5e     *        eth0\n"
                            "192.168.1.8      0x1         0x0         00:00:00:00:00:00     *        eth0\n";
    EXPECT_EQ(Hnc::HardwareAddressOf("192.168.1.7", table),
              (std::vector<unsigned char>{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
    EXPECT_TRUE(Hnc::HardwareAddressOf("192.168.1.8", table).empty());
    EXPECT_TRUE(Hnc::HardwareAddressOf("192.168.1.9", table).empty());
}

} // namespace
