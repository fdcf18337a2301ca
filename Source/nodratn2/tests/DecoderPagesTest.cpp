// The two property pages over a real filter: what they show, the enabling
// rules, validation of the edits, and what they write back; their dialogs
// in the module's resources hold every control the pages drive.
#include "nodratn2/DecoderPages.h"
#include "MediaGraph/testing/CountingPageSite.h"

#include "Com/Com.h"
#include "Resource/DialogTemplate.h"
#include "Resource/Resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// Declared outside the namespace so that it links to the module's global function.
HMODULE DiscaroResourceModule_Nodratn2Filter();

namespace Nodratn2 {
namespace {

using Site = MediaGraphTest::CountingPageSite;

// A filter, a page on it with its site, shown at once.
template <class Page>
struct Open {
    HRESULT hr = S_OK;
    CMpegVideoDecoder* filter = new CMpegVideoDecoder(nullptr, &hr);
    IUnknown* unknown = filter->NonDelegatingUnknown();
    Page* page = new Page(nullptr);
    Site site;
    explicit Open(std::initializer_list<std::pair<LONG, LONG>> values = {})
    {
        // The filter and the page are both held through their inner unknowns, one reference each,
        // given back in the destructor.
        unknown->AddRef();
        page->NonDelegatingUnknown()->AddRef();
        // Values go in before the page is attached and activated, so that the page's first display
        // already shows them.
        for (auto [id, v] : values) filter->SetValue(id, v);
        page->SetPageSite(&site);
        EXPECT_EQ(page->SetObjects(1, &unknown), S_OK);
        EXPECT_EQ(page->Activate(nullptr, nullptr, FALSE), S_OK);
    }
    ~Open()
    {
        // The page lets go of the filter and of the site before either goes away; the site is a
        // member of this struct.
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->NonDelegatingUnknown()->Release();
        unknown->Release();
    }
    LONG Value(LONG id)
    {
        // A result of -1 means that GetValue wrote nothing.
        LONG v = -1;
        filter->GetValue(id, &v);
        return v;
    }
};

TEST(Nodratn2FilterPages, PostPageValidatesWhatItWrites)
{
    // Text is typed into edit, then the setting id is read back. Bad input falls back to a fixed
    // value and not to the current one: 1017 starts at 1, but "5" or an empty text writes 2. Edit
    // 1022 writes 1014 here because the mode, 1018, is 3 by default.
    struct Case {
        int edit;
        const char* text;
        LONG id, written;
    } const cases[] = {
        {1015, "300", 1015, 32}, {1015, "x", 1015, 32}, {1015, "17", 1015, 17}, {1016, "256", 1016, 8},
        {1017, "5", 1017, 2},    {1017, "3", 1017, 3},  {1017, "", 1017, 2},    {1022, "999", 1014, 24},
    };
    for (const Case& c : cases) {
        // Each case gets a new filter and page, so no earlier edit carries over.
        Open<CPostPropertiesPage> o;
        o.page->TypeText(c.edit, c.text);
        // Typing marks the page dirty even when the text is invalid; the check comes in Apply.
        EXPECT_EQ(o.page->IsPageDirty(), S_OK);
        EXPECT_EQ(o.page->Apply(), S_OK);
        EXPECT_EQ(o.Value(c.id), c.written) << c.edit << " '" << c.text << "'";
    }
}

TEST(Nodratn2FilterPages, ModeSwitchKeepsTheOtherDivisions)
{
    // Edit 1022 is shared between the modes: it shows 1012, here 64, in mode 1 and 1014, here 24,
    // in mode 3.
    Open<CPostPropertiesPage> o({{1018, 1}, {1009, 1}});
    EXPECT_EQ(o.page->Text(1022), "64");
    EXPECT_TRUE(o.page->Enabled(1015));
    o.page->Click(1021); // weak
    EXPECT_EQ(o.page->Text(1022), "24");
    // 1015 can be edited in mode 1 but not in mode 3.
    EXPECT_FALSE(o.page->Enabled(1015));
    o.page->TypeText(1022, "20");
    o.page->Apply();
    EXPECT_EQ(o.Value(1018), 3);
    EXPECT_EQ(o.Value(1014), 20);
    // The 20 went to 1014 alone. Writing the shared edit to every mode's setting would have lost
    // this 64.
    EXPECT_EQ(o.Value(1012), 64);
}

TEST(Nodratn2FilterPages, IndeterminateStaysAndEnablingFollowsTheBoxes)
{
    // The value 2 is the third state of a check box. It must come back from Apply as 2 and not be
    // folded into 1.
    Open<CPostPropertiesPage> o({{1009, 2}, {1011, 0}});
    EXPECT_EQ(o.page->Check(1009), 2);
    EXPECT_FALSE(o.page->Enabled(1017)); // temporal filter off
    LONG mmx = 0;
    o.filter->GetValue(1026, &mmx);
    // The expectation follows the machine, because the mode buttons are enabled only with MMX.
    EXPECT_EQ(o.page->Enabled(1019), mmx != 0);
    o.page->Click(1011);
    // Edit 1017 needs both the box 1011 ticked and MMX.
    EXPECT_EQ(o.page->Enabled(1017), mmx != 0);
    o.page->Apply();
    EXPECT_EQ(o.Value(1009), 2);
    EXPECT_EQ(o.Value(1011), 1);
    // Only a lower bound is checked, so the page may notify its site more than once.
    EXPECT_GE(o.site.dirty, 1);
}

TEST(Nodratn2FilterPages, MpegPageShowsAndWritesTheSwitches)
{
    Open<CMpegPropertiesPage> o({{1008, 1}});
    EXPECT_EQ(o.page->Check(1008), 1);
    EXPECT_EQ(o.page->Check(1025), 1);
    EXPECT_TRUE(o.page->Enabled(1025));
    // 1007 goes from 0 to 1 and 1025 from 1 to 0, which covers a click in both directions. 1008 is
    // not touched and must keep its 1.
    o.page->Click(1007);
    o.page->Click(1025);
    EXPECT_EQ(o.page->IsPageDirty(), S_OK);
    o.page->Apply();
    EXPECT_EQ(o.Value(1007), 1);
    EXPECT_EQ(o.Value(1025), 0);
    EXPECT_EQ(o.Value(1008), 1);
    PROPPAGEINFO info{};
    ASSERT_EQ(o.page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Preferences");
    // The page allocates the title and the caller frees it.
    CoTaskMemFree(info.pszTitle);
}

// Each page's own dialog has the controls its model drives, of the kind the
// model assumes: three-state check boxes and radio buttons the page sets
// itself, and edits.
TEST(Nodratn2FilterPages, DialogsHoldTheControlsThePagesDrive)
{
    enum Kind { Check, Radio, Edit };
    struct Expected {
        int id;
        Kind kind;
    };
    // The pages are opened only to ask for their dialog ids; the control lists are written out
    // here by hand.
    struct Page {
        int dialog;
        std::vector<Expected> controls;
    } const pages[] = {
        {Open<CMpegPropertiesPage>().page->DialogId(), {{1007, Check}, {1008, Check}, {1025, Check}}},
        {Open<CPostPropertiesPage>().page->DialogId(),
         {{1009, Check}, {1010, Check}, {1011, Check}, {1017, Edit}, {1019, Radio}, {1020, Radio}, {1021, Radio},
          {1022, Edit}, {1015, Edit}, {1016, Edit}}},
    };
    EXPECT_EQ(pages[0].dialog, 103);
    EXPECT_EQ(pages[1].dialog, 101);
    for (const Page& p : pages) {
        Discaro::Resource::DialogTemplate dialog;
        ASSERT_TRUE(LoadDialogTemplate(DiscaroResourceModule_Nodratn2Filter(), MAKEINTRESOURCEA(p.dialog), dialog))
            << p.dialog;
        for (const Expected& e : p.controls) {
            const auto it = std::find_if(dialog.controls.begin(), dialog.controls.end(),
                                         [&](const auto& c) { return c.id == e.id; });
            // Stops here when the control is missing, since the checks below dereference the
            // iterator.
            ASSERT_NE(it, dialog.controls.end()) << p.dialog << " has no control " << e.id;
            if (e.kind == Edit) {
                EXPECT_EQ(it->className, u"EDIT") << e.id;
            } else {
                EXPECT_EQ(it->className, u"BUTTON") << e.id;
                // The low four bits hold the button kind. The automatic forms, 6 and 9, would fail
                // here; they change their own state on a click, which the page already does.
                EXPECT_EQ(it->style & 0xF, e.kind == Check ? 0x5u : 0x4u) << e.id; // BS_3STATE, BS_RADIOBUTTON
            }
            // Inside the dialog.
            EXPECT_LE(it->x + it->width, dialog.width) << e.id;
            EXPECT_LE(it->y + it->height, dialog.height) << e.id;
        }
    }
}

TEST(Nodratn2FilterPages, AnObjectWithoutTheSettingsIsRefused)
{
    Site site;
    auto* page = new CPostPropertiesPage(nullptr);
    page->NonDelegatingUnknown()->AddRef();
    // The page itself serves as the object: a valid IUnknown that does not offer the decoder
    // settings, so the missing interface is what gets it refused.
    IUnknown* other = page->NonDelegatingUnknown();
    EXPECT_EQ(page->SetObjects(1, &other), E_NOINTERFACE);
    page->NonDelegatingUnknown()->Release();
}

} // namespace
} // namespace Nodratn2
