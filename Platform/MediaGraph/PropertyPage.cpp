/*
 * Keeps the state of a property page and hands the real work to the On... hooks that a derived
 * class overrides. A host connects one object with SetObjects before Activate, and Show, Move and
 * Dispatch are refused or ignored until the page is active. Edits travel from SetDirty to the
 * site, and Apply, which needs both an object and a site, clears the dirty flag once
 * OnApplyChanges succeeds.
 */
#include "PropertyPage.h"

#include "Com/Com.h"

#include <cstring>

namespace {
// The value standing for the page's dialog while it is active.
char g_headlessWindow;
} // namespace

CBasePropertyPage::CBasePropertyPage(const char* name, IUnknown* outer, HMODULE module, int dialogId, int titleId)
    : CUnknown(name, outer), m_module(module), m_DialogId(dialogId), m_TitleId(titleId)
{ }

CBasePropertyPage::~CBasePropertyPage()
{
    if (m_pPageSite) m_pPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// A site must be cleared with null before another can be set, so the reference taken here is
// paired with one Release, here or in the destructor.
HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site)
{
    if (site) {
        if (m_pPageSite) return E_UNEXPECTED;
        site->AddRef();
        m_pPageSite = site;
    } else {
        if (!m_pPageSite) return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (count == 1) {
        if (!objects || !objects[0]) return E_POINTER;
        // Set ahead of OnConnect so the hook already sees the page as connected, and taken back if
        // it fails.
        m_bObjectSet = true;
        HRESULT hr = OnConnect(objects[0]);
        if (FAILED(hr)) m_bObjectSet = false;
        return hr;
    }
    if (count == 0) {
        if (!m_bObjectSet) return S_OK;
        m_bObjectSet = false;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Activate(HWND, const RECT* rect, BOOL)
{
    if (!m_bObjectSet) return E_UNEXPECTED;
    if (m_hwnd) return E_UNEXPECTED;
    // The address serves only as a non-null token. Active pages share it, so it can't tell one
    // page from another.
    m_hwnd = reinterpret_cast<HWND>(&g_headlessWindow);
    m_Dlg = m_hwnd;
    if (rect) m_rect = *rect;
    OnReceiveMessage(m_hwnd, WM_INITDIALOG, 0, 0);
    HRESULT hr = OnActivate();
    if (FAILED(hr)) {
        m_hwnd = m_Dlg = nullptr;
        return hr;
    }
    return S_OK;
}

HRESULT CBasePropertyPage::Deactivate()
{
    if (!m_hwnd) return E_UNEXPECTED;
    // The hook runs while the handle is still set; the page then becomes inactive whatever it
    // returns.
    HRESULT hr = OnDeactivate();
    m_hwnd = m_Dlg = nullptr;
    m_bShown = false;
    return hr;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info) return E_POINTER;
    char16_t title[256] = {};
    LoadStringW(m_module, static_cast<UINT>(m_TitleId), title, 256);
    const std::size_t length = std::char_traits<char16_t>::length(title);
    std::memset(info, 0, sizeof *info);
    info->cb = sizeof(PROPPAGEINFO);
    // The caller frees the title with CoTaskMemFree. A five-letter title takes six units, the
    // terminator included.
    info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(OLECHAR)));
    if (!info->pszTitle) return E_OUTOFMEMORY;
    std::memcpy(info->pszTitle, title, (length + 1) * sizeof(OLECHAR));
    // A page's size comes with its dialog, which the windowing layer lays out.
    info->size = {0, 0};
    return S_OK;
}

HRESULT CBasePropertyPage::Show(UINT cmdShow)
{
    if (!m_hwnd) return E_UNEXPECTED;
    m_bShown = cmdShow != 0;
    return S_OK;
}

HRESULT CBasePropertyPage::Move(const RECT* rect)
{
    if (!rect) return E_POINTER;
    if (!m_hwnd) return E_UNEXPECTED;
    m_rect = *rect;
    return S_OK;
}

HRESULT CBasePropertyPage::Apply()
{
    if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    HRESULT hr = OnApplyChanges();
    // After a failure the page stays dirty, so a later Apply tries again.
    if (SUCCEEDED(hr)) m_bDirty = false;
    return hr;
}

INT_PTR CBasePropertyPage::Dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_hwnd) return 0;
    return OnReceiveMessage(m_hwnd, message, wParam, lParam);
}

void CBasePropertyPage::SetDirty()
{
    // Set before the site is told, so a site that asks IsPageDirty from the callback gets S_OK.
    m_bDirty = true;
    if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
