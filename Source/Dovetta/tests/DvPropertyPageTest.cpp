// The device's property page over a stand-in device: what it shows of the
// decode size, the interlaced preview and the bit rates, how its controls
// depend on the maker's decoder, and what Apply hands the device.
#include <gtest/gtest.h>

#include <string>

#include "Capvault/CapvaultInterfaces.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Dovetta/DvPropertyPage.h"
#include "MediaGraph/PropertyPage.h"

using Discaro::Com::Ptr;
using Dovetta::DvDevicePropertyPage;

// Runs the property page without a real device or host: one fake holds the settings as plain
// fields, the other counts the page's change notices. The fixture creates the page with this
// test's resource module, then hands it the site and the device before activating it, since
// activation without objects is refused. Opening copies the device's values into the controls,
// clicks and typed text change only the controls, and Apply writes them back. The tests compare
// the controls, the fields and the notice count at each stage.
HMODULE DiscaroResourceModule_DvPropertyPageTests();

namespace {

// The fields are public so that a test can set what the page will read and later check what it
// wrote. Its methods always succeed.
class FakeDevice : public IDVPluginOriginal, public IDVPluginMpegCapture, public Discaro::Com::ObjectRoot {
public:
    // Sizes 1000 to 1003 belong to radio buttons 201 to 204, so the default of 1001 shows as 202.
    LONG makers = 0, size = 1001, interlace = 0, videoRate = 8000000, audioRate = 256000;
    // Counts the calls, so a test can tell that Apply passed size and interlace together in one
    // call.
    int decodeSets = 0;

    HRESULT IsTervaneDVDecoder(LONG* out) override
    {
        *out = makers;
        return S_OK;
    }
    HRESULT GetVideoDecodeSize(LONG* s, LONG* i) override
    {
        *s = size;
        *i = interlace;
        return S_OK;
    }
    HRESULT SetVideoDecodeSize(LONG s, LONG i) override
    {
        size = s;
        interlace = i;
        ++decodeSets;
        return S_OK;
    }
    HRESULT GetMpegVideoBitRate(LONG* r) override
    {
        *r = videoRate;
        return S_OK;
    }
    HRESULT SetMpegVideoBitRate(LONG r) override
    {
        videoRate = r;
        return S_OK;
    }
    HRESULT GetMpegAudioBitRate(LONG* r) override
    {
        *r = audioRate;
        return S_OK;
    }
    HRESULT SetMpegAudioBitRate(LONG r) override
    {
        audioRate = r;
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        // Each interface is a separate base with its own part of the object, so the pointer must
        // be cast to the one asked for before it becomes void*.
        if (iid == IID_IDVPluginOriginal) return static_cast<IDVPluginOriginal*>(this);
        if (iid == IID_IDVPluginMpegCapture) return static_cast<IDVPluginMpegCapture*>(this);
        return nullptr;
    }
};

class FakeSite : public IPropertyPageSite, public Discaro::Com::ObjectRoot {
public:
    int dirty = 0;
    HRESULT OnStatusChange(DWORD flags) override
    {
        // Adds 1 for a notice with the dirty flag and 0 for others, so the count is that of
        // changes reported by the page.
        dirty += (flags & PROPPAGESTATUS_DIRTY) != 0;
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

class DvPropertyPageTest : public ::testing::Test {
protected:
    // Besides the framework's call before each test, the interlace test calls this itself for
    // every case, to start with a new page, device and site.
    void SetUp() override
    {
        ASSERT_EQ(DvDevicePropertyPage::Create(DiscaroResourceModule_DvPropertyPageTests(), nullptr, IID_IPropertyPage,
                                               m_page.OutVoid()),
                  S_OK);
        ASSERT_EQ(Discaro::Com::CreateObject<FakeDevice>(nullptr, IID_IDVPluginOriginal, m_device.OutVoid()), S_OK);
        ASSERT_EQ(Discaro::Com::CreateObject<FakeSite>(nullptr, IID_IPropertyPageSite, m_site.OutVoid()), S_OK);
    }
    // The downcasts hold because SetUp created exactly these classes and asked for the interface
    // each pointer has.
    DvDevicePropertyPage& Page() { return *static_cast<DvDevicePropertyPage*>(m_page.Get()); }
    FakeDevice& Device() { return *static_cast<FakeDevice*>(m_device.Get()); }
    FakeSite& Site() { return *static_cast<FakeSite*>(m_site.Get()); }
    void Open()
    {
        IUnknown* object = m_device.Get();
        // The site comes first so that the page has someone to notify, and the objects come before
        // Activate, which fails without them.
        ASSERT_EQ(m_page->SetPageSite(m_site.Get()), S_OK);
        ASSERT_EQ(m_page->SetObjects(1, &object), S_OK);
        RECT place{0, 0, 562, 123};
        ASSERT_EQ(m_page->Activate(nullptr, &place, FALSE), S_OK);
    }

    Ptr<IPropertyPage> m_page;
    Ptr<IDVPluginOriginal> m_device;
    Ptr<IPropertyPageSite> m_site;
};

TEST_F(DvPropertyPageTest, ObjectsWindowAndInformation)
{
    RECT place{0, 0, 10, 10};
    EXPECT_EQ(m_page->Activate(nullptr, &place, FALSE), E_UNEXPECTED); // no objects yet
    IUnknown* notDevice = m_site.Get();
    // The site is a valid COM object but lacks the device's interfaces, so the page refuses it.
    EXPECT_EQ(m_page->SetObjects(1, &notDevice), E_UNEXPECTED);
    EXPECT_EQ(m_page->SetObjects(1, nullptr), E_POINTER);
    // Only one pointer stands behind this address, so the count has to be refused before a second
    // is read.
    EXPECT_EQ(m_page->SetObjects(2, &notDevice), E_UNEXPECTED);
    IUnknown* device = m_device.Get();
    ASSERT_EQ(m_page->SetObjects(1, &device), S_OK);
    EXPECT_EQ(m_page->Activate(nullptr, nullptr, FALSE), E_POINTER);
    EXPECT_EQ(m_page->Show(5), E_UNEXPECTED); // no window
    ASSERT_EQ(m_page->Activate(nullptr, &place, FALSE), S_OK);
    EXPECT_EQ(m_page->Activate(nullptr, &place, FALSE), E_UNEXPECTED);
    EXPECT_EQ(m_page->Show(5), S_OK);
    EXPECT_EQ(m_page->Show(0), S_OK);
    // Refused even with a window present, unlike 5 and 0 above.
    EXPECT_EQ(m_page->Show(3), E_INVALIDARG);
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);

    PROPPAGEINFO info{};
    EXPECT_EQ(m_page->GetPageInfo(nullptr), E_POINTER);
    ASSERT_EQ(m_page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"映像の設定");
    // The page reports its own size, although it was activated in a 10 by 10 rectangle.
    EXPECT_EQ(info.size.cx, 562);
    EXPECT_EQ(info.size.cy, 123);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(m_page->Deactivate(), S_OK);
    EXPECT_EQ(m_page->Deactivate(), E_UNEXPECTED);
    // No objects with a null array is allowed and lets go of the device; null is an error only
    // when the count says there is something to read.
    EXPECT_EQ(m_page->SetObjects(0, nullptr), S_OK);
}

TEST_F(DvPropertyPageTest, TheMakersDecoderDecidesTheInterlaceBox)
{
    // With the maker's decoder the box shows the device's interlace value but can be changed at
    // size 1000 only, and button 204 is off. Without it the box is off and unchecked even when the
    // device says 1. An unknown size such as 999 checks no button.
    const struct {
        LONG makers, size, interlace;
        int shown; // the radio button checked; 0 none
        bool lowestEnabled, interlaceEnabled, interlaceChecked;
    } cases[] = {
        {1, 1000, 1, 201, false, true, true},
        {1, 1001, 1, 202, false, false, true},
        {0, 1000, 1, 201, true, false, false},
        {0, 1003, 0, 204, true, false, false},
        {0, 999, 0, 0, true, false, false},
    };
    for (const auto& c : cases) {
        SetUp();
        Device().makers = c.makers;
        Device().size = c.size;
        Device().interlace = c.interlace;
        ASSERT_NO_FATAL_FAILURE(Open());
        for (int id = 201; id <= 204; ++id) EXPECT_EQ(Page().Checked(id), id == c.shown) << c.size << " " << id;
        EXPECT_EQ(Page().Enabled(204), c.lowestEnabled) << c.size;
        EXPECT_EQ(Page().Enabled(205), c.interlaceEnabled) << c.size;
        EXPECT_EQ(Page().Checked(205), c.interlaceChecked) << c.size;
        EXPECT_EQ(Page().Text(206), "8000000");
        EXPECT_EQ(Page().Text(207), "256000");
    }
    // With the maker's decoder the box follows the whole-size button.
    SetUp();
    Device().makers = 1;
    Device().size = 1000;
    ASSERT_NO_FATAL_FAILURE(Open());
    Page().Click(202);
    EXPECT_FALSE(Page().Enabled(205));
    Page().Click(201);
    EXPECT_TRUE(Page().Enabled(205));
    // One notice for each click that changed the selection.
    EXPECT_EQ(Site().dirty, 2);
    Page().Click(201); // the same button again: nothing
    EXPECT_EQ(Site().dirty, 2);
}

TEST_F(DvPropertyPageTest, ApplyHandsTheChoicesToTheDeviceAndBadRatesAreIgnored)
{
    Device().makers = 1;
    Device().size = 1000;
    Device().interlace = 1;
    ASSERT_NO_FATAL_FAILURE(Open());
    Page().Click(205); // interlace off
    Page().TypeText(206, "");
    Page().TypeText(206, "0");
    Page().TypeText(206, "12x");
    // Only the click counted: an empty text, zero and digits followed by a letter are not taken as
    // rates and send no notice.
    EXPECT_EQ(Site().dirty, 1);
    Page().TypeText(206, "6000000");
    Page().TypeText(207, "384000");
    EXPECT_EQ(Site().dirty, 3);
    // The page answers S_FALSE even now, with three changes reported; the site learns of changes
    // through its notices.
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);
    ASSERT_EQ(m_page->Apply(), S_OK);
    EXPECT_EQ(Device().decodeSets, 1);
    EXPECT_EQ(Device().size, 1000);
    EXPECT_EQ(Device().interlace, 0);
    EXPECT_EQ(Device().videoRate, 6000000);
    EXPECT_EQ(Device().audioRate, 384000);
    Page().Click(203);
    ASSERT_EQ(m_page->Apply(), S_OK);
    // Button 203 stands for 1002, and a second Apply on the same open page passes it on.
    EXPECT_EQ(Device().size, 1002);
}

} // namespace
