/*
 * Models a property page that lets the user pick which picture types are decoded. SetObjects
 * supplies the device and must precede Activate, which reads the device's present value through
 * Dispatch and checks the matching choice. A command message then moves the check and tells the
 * site that the page is dirty; the device hears of it in Apply. ValueOf ties the steps together,
 * turning a control into its value and telling choices from other controls.
 */
#include "TpxPropertyPage.h"

#include <cstring>

#include "Com/Com.h"
#include "Resource/Resource.h"
#include "TessaroInternal.h"

namespace Tessaro {

namespace {

constexpr UINT kTitleString = 101;
constexpr int kDialog = 105;
constexpr SIZE kPageSize = {562, 123};
constexpr DWORD kControlParent = 0x00010000; // WS_EX_CONTROLPARENT
constexpr UINT kInitDialog = 0x0110; // WM_INITDIALOG

HMODULE Module()
{
    return GetModuleHandleA("tessaro");
}

// The decode property of each choice.
DWORD ValueOf(int choice)
{
    switch (choice) {
    case kPageLow: return 1;
    case kPageMiddle: return 3;
    case kPageHigh: return 7;
    // 0 doubles as the mark of a control that is no choice: Check, Dispatch and Apply all test for
    // it.
    default: return 0;
    }
}

} // namespace

TpxPropertyPage::~TpxPropertyPage() = default;

void* TpxPropertyPage::GetInterface(REFIID iid)
{
    return iid == IID_IPropertyPage ? static_cast<IPropertyPage*>(this) : nullptr;
}

HRESULT TpxPropertyPage::SetPageSite(IPropertyPageSite* site)
{
    m_site = Discaro::Com::Ptr<IPropertyPageSite>(site, true);
    return S_OK;
}

HRESULT TpxPropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (count == 0) {
        // A count of 0 lets the device go, and objects is not looked at. Activate and Apply then
        // fail until another device is set.
        m_device.Reset();
        return S_OK;
    }
    if (count != 1) return E_UNEXPECTED;
    if (!objects || !objects[0]) return E_POINTER;
    // Queried into a local first, so an object of the wrong kind leaves the former device in
    // place.
    Discaro::Com::Ptr<IM2TSPluginOriginal> device;
    if (FAILED(objects[0]->QueryInterface(IID_IM2TSPluginOriginal, device.OutVoid())) || !device) return E_UNEXPECTED;
    m_device = device;
    return S_OK;
}

HRESULT TpxPropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info) return E_POINTER;
    char16_t title[256] = {};
    LoadStringW(Module(), kTitleString, title, 256);
    // Room for the terminator is included: 14 characters take (14 + 1) * 2 = 30 bytes. A string
    // that fails to load leaves the title empty, which still gives a valid 2-byte copy.
    const std::size_t bytes = (std::char_traits<char16_t>::length(title) + 1) * sizeof(char16_t);
    // Clears the help and description pointers too, which a caller would otherwise take for
    // strings to free.
    std::memset(info, 0, sizeof *info);
    info->cb = sizeof *info;
    // The caller frees the title with CoTaskMemFree, so it has to come from this allocator.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!info->pszTitle) return E_OUTOFMEMORY;
    std::memcpy(info->pszTitle, title, bytes);
    info->size = kPageSize;
    return S_OK;
}

HRESULT TpxPropertyPage::Activate(HWND, const RECT* rect, BOOL)
{
    if (!rect) return E_POINTER;
    if (!m_device || m_active) return E_UNEXPECTED;
    // The dialog is made from the module's resource; without it there is
    // no page to show.
    if (!FindResourceA(Module(), MAKEINTRESOURCEA(kDialog), RT_DIALOG)) return E_OUTOFMEMORY;
    // Must be set before the Dispatch below, which ignores messages while the page is inactive.
    m_active = true;
    // Drops what an earlier activation left, so no old choice stays checked when the device's
    // value cannot be read.
    m_choice = 0;
    m_deinterlace = false;
    m_exStyle = 0;
    Dispatch(kInitDialog, 0, 0);
    m_exStyle |= kControlParent;
    m_rect = *rect;
    m_show = kShow;
    return S_OK;
}

HRESULT TpxPropertyPage::Deactivate()
{
    if (!m_active) return E_UNEXPECTED;
    // The choice is kept: Apply asks for a device, not for an active page.
    m_exStyle &= ~kControlParent;
    m_active = false;
    m_show = kHide;
    return S_OK;
}

HRESULT TpxPropertyPage::Show(UINT cmdShow)
{
    // The argument is judged before the state, so an unknown show command gives E_INVALIDARG on an
    // inactive page too.
    if (cmdShow != kHide && cmdShow != kShowNormal && cmdShow != kShow) return E_INVALIDARG;
    if (!m_active) return E_UNEXPECTED;
    m_show = cmdShow;
    return S_OK;
}

HRESULT TpxPropertyPage::Move(const RECT* rect)
{
    if (!rect) return E_POINTER;
    if (!m_active) return E_UNEXPECTED;
    m_rect = *rect;
    return S_OK;
}

// The checked choice's value goes to the device. A page opened on a value
// no choice stands for sends nothing until one is chosen.
HRESULT TpxPropertyPage::Apply()
{
    if (!m_device) return E_UNEXPECTED;
    const DWORD value = ValueOf(m_choice);
    return value ? m_device->SetVideoDecodeProperty(value) : S_OK;
}

bool TpxPropertyPage::Checked(int id) const
{
    return id == kPageDeinterlace ? m_deinterlace : id == m_choice;
}

void TpxPropertyPage::Check(int id)
{
    // Control 207 is stored as it is, while 205 or an unknown id becomes 0, which leaves no choice
    // checked.
    m_choice = ValueOf(id) ? id : 0;
}

INT_PTR TpxPropertyPage::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_active) return 0;
    switch (message) {
    case kInitDialog: {
        DWORD value = 0;
        if (m_device && SUCCEEDED(m_device->GetVideoDecodeProperty(&value)))
            Check(value == 1 ? kPageLow : value == 3 ? kPageMiddle : value == 7 ? kPageHigh : 0);
        m_deinterlace = true;
        return TRUE;
    }
    case kCommand: {
        const int id = static_cast<int>(wParam & 0xFFFF);
        // Choosing the checked button again changes nothing and must not mark the page dirty.
        // Without a site the check does not move either.
        if (!ValueOf(id) || id == m_choice || !m_site) return 0;
        Check(id);
        // Told after the check has moved, so a site that calls Apply from within this call sends
        // the new value.
        m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
        return TRUE;
    }
    // Windows sends this before a style change and takes the new style back from the structure, so
    // setting the bit here keeps it through the change.
    case kStyleChanging:
        // lParam: the old style and the new, as two words.
        if (static_cast<int>(wParam) == kExtendedStyle && lParam) reinterpret_cast<DWORD*>(lParam)[1] |= kControlParent;
        return 0;
    default: return 0;
    }
}

HRESULT CreatePropertyPage(IUnknown* outer, REFIID iid, void** out)
{
    if (outer) return CLASS_E_NOAGGREGATION;
    return Discaro::Com::CreateObject<TpxPropertyPage>(nullptr, iid, out);
}

} // namespace Tessaro
