// The Tapex property page's model over a device that keeps its decode
// property: the choice shown for each value, what a click changes and tells
// the site, what Apply sends, and the calls refused out of order; and the
// preview's volume rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Com/Com.h"
#include "Tessaro/TpxPreview.h"
#include "Tessaro/TpxPropertyPage.h"

using Discaro::Com::Ptr;
using Tessaro::TpxPropertyPage;

namespace {

// Reads answer with `value` and writes are only logged in `sets`, so a write never alters what is
// read next and a test can tell what Apply sent from what the page was opened with.
class FakeDevice : public IM2TSPluginOriginal, public Discaro::Com::ObjectRoot {
public:
    DWORD value = 7;
    std::vector<DWORD> sets;
    HRESULT GetVideoDecodeProperty(DWORD* out) override
    {
        *out = value;
        return S_OK;
    }
    HRESULT SetVideoDecodeProperty(DWORD v) override
    {
        sets.push_back(v);
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IM2TSPluginOriginal ? static_cast<IM2TSPluginOriginal*>(this) : nullptr;
    }
};

// Keeps the flags of each status change in order. It also serves as an object that is not a device
// when SetObjects is tested.
class FakeSite : public IPropertyPageSite, public Discaro::Com::ObjectRoot {
public:
    std::vector<DWORD> changes;
    HRESULT OnStatusChange(DWORD flags) override
    {
        changes.push_back(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(LCID*) override { return E_NOTIMPL; }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IPropertyPageSite ? static_cast<IPropertyPageSite*>(this) : nullptr;
    }
};

// The object behind a new reference: the tests drive it directly.
template <class T, class I>
T* Make(Ptr<I>& holder, REFIID iid)
{
    EXPECT_EQ(Discaro::Com::CreateObject<T>(nullptr, iid, holder.OutVoid()), S_OK);
    // The cast goes from the interface down to the class, so T must derive from I. The pointer
    // adds no reference and is good only while the holder keeps the object.
    return static_cast<T*>(holder.Get());
}

// The two holders own the objects; `page` and `device` only borrow them, for calls outside the COM
// interfaces and for the recorded data.
struct Page {
    Ptr<IPropertyPage> pageHolder;
    Ptr<IM2TSPluginOriginal> deviceHolder;
    TpxPropertyPage* page = nullptr;
    FakeDevice* device = nullptr;
    Page()
    {
        page = Make<TpxPropertyPage>(pageHolder, IID_IPropertyPage);
        device = Make<FakeDevice>(deviceHolder, IID_IM2TSPluginOriginal);
    }
    // Brings the page to its active state. The value is stored before SetObjects, so the page
    // finds it whenever it first asks. The rectangle is 562 by 123 (572 - 10 and 143 - 20), the
    // size GetPageInfo reports. The first failure is returned, and a failed SetObjects skips
    // Activate.
    HRESULT Open(DWORD value)
    {
        device->value = value;
        IUnknown* objects[] = {deviceHolder.Get()};
        HRESULT hr = page->SetObjects(1, objects);
        const RECT where{10, 20, 572, 143};
        return SUCCEEDED(hr) ? page->Activate(nullptr, &where, FALSE) : hr;
    }
};

constexpr int kRadios[] = {Tessaro::kPageLow, Tessaro::kPageMiddle, Tessaro::kPageHigh};

TEST(TessaroPage, OpensOnTheDevicesValueAndAppliesTheChoice)
{
    struct Case {
        DWORD value;
        int checked; // 0: none
    } cases[] = {{1, Tessaro::kPageLow}, {3, Tessaro::kPageMiddle}, {7, Tessaro::kPageHigh}, {5, 0}, {0, 0}};
    for (const Case& c : cases) {
        Page p;
        ASSERT_EQ(p.Open(c.value), S_OK) << c.value;
        // Comparing both ways proves that the expected radio is set and the others are not; with 0
        // no radio may be set.
        for (int id : kRadios) EXPECT_EQ(p.page->Checked(id), id == c.checked) << c.value << " " << id;
        EXPECT_TRUE(p.page->Checked(Tessaro::kPageDeinterlace));
        // The box counts as checked although it is hidden.
        EXPECT_FALSE(p.page->Visible(Tessaro::kPageDeinterlace));
        EXPECT_EQ(p.page->IsPageDirty(), S_FALSE);
        // Apply succeeds for 5 and 0 too, although nothing is sent then.
        EXPECT_EQ(p.page->Apply(), S_OK);
        // The value shown goes back; a value without a choice sends nothing.
        EXPECT_EQ(p.device->sets, c.checked ? std::vector<DWORD>{c.value} : std::vector<DWORD>{}) << c.value;
    }
}

TEST(TessaroPage, AClickOnAnotherChoiceTellsTheSiteAndIsApplied)
{
    Page p;
    ASSERT_EQ(p.Open(7), S_OK);
    // Without a site a click changes nothing.
    p.page->Dispatch(Tessaro::kCommand, Tessaro::kPageLow, 0);
    EXPECT_TRUE(p.page->Checked(Tessaro::kPageHigh));

    Ptr<IPropertyPageSite> siteHolder;
    FakeSite* site = Make<FakeSite>(siteHolder, IID_IPropertyPageSite);
    ASSERT_EQ(p.page->SetPageSite(siteHolder.Get()), S_OK);
    p.page->Dispatch(Tessaro::kCommand, Tessaro::kPageHigh, 0); // already the choice
    // Clicking the current choice tells the site nothing, so the single entry expected below comes
    // from the click on the middle one.
    EXPECT_TRUE(site->changes.empty());
    p.page->Dispatch(Tessaro::kCommand, Tessaro::kPageMiddle, 0);
    EXPECT_EQ(site->changes, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
    for (int id : kRadios) EXPECT_EQ(p.page->Checked(id), id == Tessaro::kPageMiddle) << id;
    // The change is told through the site only: IsPageDirty still answers S_FALSE while the new
    // choice waits for Apply.
    EXPECT_EQ(p.page->IsPageDirty(), S_FALSE);
    ASSERT_EQ(p.page->Apply(), S_OK);
    EXPECT_EQ(p.device->sets, std::vector<DWORD>{3});
    // siteHolder is declared after `p` and so is destroyed first; the page lets go of the site
    // before that.
    ASSERT_EQ(p.page->SetPageSite(nullptr), S_OK);
}

TEST(TessaroPage, CallsOutOfOrderAreRefused)
{
    Page p;
    const RECT where{0, 0, 562, 123};
    EXPECT_EQ(p.page->Activate(nullptr, &where, FALSE), E_UNEXPECTED); // no object
    EXPECT_EQ(p.page->Apply(), E_UNEXPECTED);
    IUnknown* none[] = {nullptr};
    EXPECT_EQ(p.page->SetObjects(1, nullptr), E_POINTER);
    // With a count of 1, a null array and a null element both give E_POINTER, while a live object
    // of the wrong kind gives E_UNEXPECTED below.
    EXPECT_EQ(p.page->SetObjects(1, none), E_POINTER);
    Ptr<IPropertyPageSite> siteHolder;
    Make<FakeSite>(siteHolder, IID_IPropertyPageSite);
    IUnknown* notADevice[] = {siteHolder.Get()};
    EXPECT_EQ(p.page->SetObjects(1, notADevice), E_UNEXPECTED);
    // Both entries are the valid device, so only the count can be the reason for the refusal.
    IUnknown* two[] = {p.deviceHolder.Get(), p.deviceHolder.Get()};
    EXPECT_EQ(p.page->SetObjects(2, two), E_UNEXPECTED);
    EXPECT_EQ(p.page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(p.page->Move(&where), E_UNEXPECTED);

    // The refused calls leave nothing behind that stops a regular opening.
    ASSERT_EQ(p.Open(7), S_OK);
    EXPECT_EQ(p.page->Activate(nullptr, &where, FALSE), E_UNEXPECTED); // already active
    // The rectangle is checked before the state: null gives E_POINTER even though the page is
    // already active.
    EXPECT_EQ(p.page->Activate(nullptr, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(p.page->ShowState(), Tessaro::kShow);
    // Still the 10 from Open, not the 0 of `where`: a refused Activate does not move the page.
    EXPECT_EQ(p.page->Placement().left, 10);
    constexpr DWORD kControlParent = 0x00010000;
    EXPECT_TRUE(p.page->ExtendedStyle() & kControlParent);
    // Laid out like a STYLESTRUCT, which the message passes by pointer. The new style asks for the
    // bit to be dropped, and the page writes it back before the change takes effect.
    DWORD style[2] = {kControlParent, 0}; // old, new
    p.page->Dispatch(Tessaro::kStyleChanging, static_cast<WPARAM>(Tessaro::kExtendedStyle),
                     reinterpret_cast<LPARAM>(style));
    EXPECT_EQ(style[1], kControlParent);
    struct {
        UINT show;
        HRESULT expected;
    } shows[] = {{Tessaro::kHide, S_OK}, {Tessaro::kShowNormal, S_OK}, {Tessaro::kShow, S_OK}, {3, E_INVALIDARG}};
    for (const auto& s : shows) EXPECT_EQ(p.page->Show(s.show), s.expected) << s.show;
    EXPECT_EQ(p.page->Move(nullptr), E_POINTER);
    ASSERT_EQ(p.page->Move(&where), S_OK);
    EXPECT_EQ(p.page->Placement().right, 562);
    EXPECT_EQ(p.page->Help(nullptr), E_NOTIMPL);
    EXPECT_EQ(p.page->TranslateAccelerator(nullptr), E_NOTIMPL);
    ASSERT_EQ(p.page->Deactivate(), S_OK);
    // The bit belongs to the active page only and goes with Deactivate.
    EXPECT_FALSE(p.page->ExtendedStyle() & kControlParent);
    EXPECT_EQ(p.page->Deactivate(), E_UNEXPECTED);
    // A count of 0 permits the null array and takes the device away, so Apply is refused as it was
    // at the start.
    ASSERT_EQ(p.page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(p.page->Apply(), E_UNEXPECTED);
}

TEST(TessaroPage, PageInfo)
{
    Page p;
    EXPECT_EQ(p.page->GetPageInfo(nullptr), E_POINTER);
    PROPPAGEINFO info{};
    ASSERT_EQ(p.page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Video Settings");
    EXPECT_EQ(info.size.cx, 562);
    EXPECT_EQ(info.size.cy, 123);
    EXPECT_EQ(info.pszHelpFile, nullptr);
    EXPECT_EQ(info.dwHelpContext, 0u);
    // The title is allocated for the caller, who has to free it.
    CoTaskMemFree(info.pszTitle);
}

TEST(TessaroPreview, VolumeInHundredthsOfADecibel)
{
    struct Case {
        DWORD volume;
        LONG level;
    } cases[] = {{0, -10000}, {1, -4000}, {10, -2000}, {50, -602}, {99, -8}, {100, 0}};
    for (const Case& c : cases) EXPECT_EQ(Tessaro::AttenuationOf(c.volume), c.level) << c.volume;
    // A renderer's level read back as a volume, truncated.
    struct Back {
        LONG level;
        DWORD volume;
    } backs[] = {{0, 100}, {-602, 50}, {-2000, 10}, {-10000, 0}};
    for (const Back& b : backs) EXPECT_EQ(Tessaro::VolumeOf(b.level), b.volume) << b.level;
}

} // namespace
