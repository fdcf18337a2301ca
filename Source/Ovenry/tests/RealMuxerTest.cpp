// The IFOML walk against the multiplexer's own field tree: the video
// manager's table and its first-play chain, hex, unresolved and text fields,
// grouped collections and a compiled command, all taken in order.
#include <gtest/gtest.h>

#include <string>

#include "Base/testing/TempDir.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Orbisant/DVDMuxer.h"
#include "Orbisant/PreviewImageMuxer.h"
#include "Xml/XmlSupport.h"

using Discaro::Com::Ptr;

namespace {

// Goes through the class object and its factory, not a constructor. The result of CreateInstance
// is dropped, so a failure at either step shows only as a null pointer, which Feed has to check.
Ptr<Orbisant::IDVDMuxer> NewMuxer()
{
    Ptr<IClassFactory> factory;
    Ptr<Orbisant::IDVDMuxer> muxer;
    if (SUCCEEDED(DllGetClassObject(Orbisant::CLSID_DVDMuxer, IID_IClassFactory, factory.OutVoid())))
        factory->CreateInstance(nullptr, Orbisant::IID_IDVDMuxer, muxer.OutVoid());
    return muxer;
}

std::string Fixture()
{
    return TestSupport::ReadFile(std::string(OVENRY_TESTDATA) + "/first-play.ifoml.xml");
}

HRESULT Feed(const std::string& xml)
{
    Discaro::Xml::Initialize();
    Discaro::Xml::DocumentPtr doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "ifoml.xml", nullptr, Discaro::Xml::kSafeParseOptions));
    // Parsing and creation failures get codes of their own, so a case that expects E_FAIL cannot
    // pass merely because its edited text no longer parses.
    if (!doc) return E_INVALIDARG;
    Ptr<Orbisant::IDVDMuxer> real = NewMuxer();
    if (!real) return E_NOINTERFACE;
    // The walk gets a raw pointer; real is declared first and is therefore destroyed after muxer.
    PreviewImageMuxer muxer(real.Get());
    return muxer.FeedDvd(doc.get());
}

} // namespace

TEST(OvenryRealMuxer, FeedsTheManagerTableAndFirstPlay)
{
    EXPECT_EQ(Feed(Fixture()), S_OK);
}

TEST(OvenryRealMuxer, RefusalsOfTheFieldTree)
{
    struct Case {
        const char* name;
        const char* from;
        const char* to;
    };
    // Each edit stays well-formed XML: '011' has an odd number of digits, '00G1' holds a character
    // outside hex, and the second VERN puts one more value into the sequence.
    const Case cases[] = {
        {"short hex", "<VERN value='0011'/>", "<VERN value='011'/>"},
        {"not hex", "<VERN value='0011'/>", "<VERN value='00G1'/>"},
        {"a field too many", "<VERN value='0011'/>", "<VERN value='0011'/><VERN value='0011'/>"},
        {"a command that does not compile", "<JumpTT TTN='1'/>", "<JumpTT/>"},
    };
    for (const Case& c : cases) {
        std::string xml = Fixture();
        const std::size_t at = xml.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        // Only the first match changes. The check before it matters, since replace at npos would
        // throw instead of naming the case.
        xml.replace(at, std::string(c.from).size(), c.to);
        EXPECT_EQ(Feed(xml), E_FAIL) << c.name;
    }
}
