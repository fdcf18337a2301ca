// The headless property page: objects, activation, dirty flag and apply in
// the order a property frame drives them.
#include "MediaGraph/PropertyPage.h"

#include "Com/Com.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lives on the test's stack, so Release only counts and never deletes. The status flags are kept
// in order of arrival for the test to compare.
class Site final : public IPropertyPageSite {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) return GetInterface(this, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT OnStatusChange(DWORD flags) override
    {
        changes.push_back(flags);
        return S_OK;
    }
    HRESULT GetLocaleID(LCID* locale) override
    {
        *locale = 0;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }
    ULONG refs = 1;
    std::vector<DWORD> changes;
};

// Logs the hooks in the order the base class calls them. Applies are counted apart, so they do not
// appear in the compared list.
class Page final : public CBasePropertyPage {
public:
    Page() : CBasePropertyPage("Page", nullptr, GetModuleHandleA(nullptr), 200, 101) { }
    std::vector<std::string> calls;
    int applied = 0;

protected:
    HRESULT OnConnect(IUnknown* object) override
    {
        // A null object gets its own entry, so a disconnect announced through OnConnect would show
        // up as a difference in the expected list.
        calls.push_back(object ? "connect" : "connect-null");
        return S_OK;
    }
    HRESULT OnDisconnect() override
    {
        calls.push_back("disconnect");
        return S_OK;
    }
    HRESULT OnActivate() override
    {
        calls.push_back("activate");
        return S_OK;
    }
    HRESULT OnDeactivate() override
    {
        calls.push_back("deactivate");
        return S_OK;
    }
    HRESULT OnApplyChanges() override
    {
        ++applied;
        return S_OK;
    }
    INT_PTR OnReceiveMessage(HWND, UINT message, WPARAM wParam, LPARAM) override
    {
        if (message == WM_INITDIALOG) {
            calls.push_back("init");
            // Nonzero marks the message as handled; Dispatch hands the value back to its caller.
            return 1;
        }
        if (message == WM_COMMAND && wParam == 1009) {
            SetDirty(); // a check box changed
            return 1;
        }
        return 0;
    }
};

TEST(PropertyPage, FollowsTheFramesOrderAndAppliesOnlyWhatChanged)
{
    // The page is held by one explicit reference until the closing NonDelegatingRelease, so the
    // test can read its fields through this pointer to the end.
    auto* page = new Page;
    page->NonDelegatingAddRef();
    IPropertyPage* pp = page;
    Site site;
    // Nothing to show before an object is given.
    EXPECT_EQ(pp->Activate(nullptr, nullptr, TRUE), E_UNEXPECTED);
    EXPECT_EQ(pp->SetPageSite(&site), S_OK);
    // The site doubles as the object being edited, since the page here needs no more of it than
    // IUnknown.
    IUnknown* object = &site;
    EXPECT_EQ(pp->SetObjects(1, &object), S_OK);
    RECT where{0, 0, 100, 100};
    EXPECT_EQ(pp->Activate(nullptr, &where, TRUE), S_OK);
    EXPECT_EQ(pp->Show(1), S_OK);
    EXPECT_TRUE(page->IsShown());
    EXPECT_EQ(pp->IsPageDirty(), S_FALSE);
    EXPECT_EQ(pp->Apply(), S_OK);
    EXPECT_EQ(page->applied, 0); // nothing changed, nothing written
    // 1009 is the id OnReceiveMessage looks for, so this runs SetDirty: the page turns dirty and
    // the site hears of it once.
    EXPECT_EQ(page->Dispatch(WM_COMMAND, 1009, 0), 1);
    EXPECT_EQ(pp->IsPageDirty(), S_OK);
    ASSERT_EQ(site.changes.size(), 1u);
    EXPECT_EQ(site.changes[0], static_cast<DWORD>(PROPPAGESTATUS_DIRTY));
    // With the page dirty, Apply reaches OnApplyChanges, so the count goes from 0 to 1, and the
    // flag is cleared again.
    EXPECT_EQ(pp->Apply(), S_OK);
    EXPECT_EQ(page->applied, 1);
    EXPECT_EQ(pp->IsPageDirty(), S_FALSE);
    EXPECT_EQ(pp->Deactivate(), S_OK);
    EXPECT_EQ(pp->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(pp->SetPageSite(nullptr), S_OK);
    // The refused first Activate left no entry, and the dialog is initialised before OnActivate
    // runs.
    const std::vector<std::string> expected{"connect", "init", "activate", "deactivate", "disconnect"};
    EXPECT_EQ(page->calls, expected);
    PROPPAGEINFO info{};
    ASSERT_EQ(pp->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Test Properties");
    // The title was allocated for the caller, who must free it with the COM task allocator.
    CoTaskMemFree(info.pszTitle);
    // The page takes one object at a time, so a count of two is refused.
    EXPECT_EQ(pp->SetObjects(2, &object), E_UNEXPECTED);
    page->NonDelegatingRelease();
}

} // namespace
