#pragma once
// Property pages as a headless model, until the windowing layer exists: a
// page has its objects, site, dirty flag and title, and receives its dialog
// messages through OnReceiveMessage (Activate sends WM_INITDIALOG; a host or
// a test sends the rest with Dispatch). No window is made.
#include "BaseClasses.h"
#include "MediaGraphExport.h"

#include "Resource/Resource.h"


#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif
#ifndef WM_COMMAND
#define WM_COMMAND 0x0111
#endif
#define PROPPAGESTATUS_DIRTY 0x01
#define PROPPAGESTATUS_VALIDATE 0x02

inline constexpr IID IID_IPropertyPage = Discaro::Com::MakeGuid("B196B28D-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_IPropertyPageSite = Discaro::Com::MakeGuid("B196B28C-BAB4-101A-B69C-00AA00341D07");
inline constexpr IID IID_ISpecifyPropertyPages = Discaro::Com::MakeGuid("B196B28B-BAB4-101A-B69C-00AA00341D07");

struct PROPPAGEINFO {
    ULONG cb;
    LPOLESTR pszTitle; // CoTaskMem
    SIZE size;
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
};

struct CAUUID {
    ULONG cElems;
    GUID* pElems; // CoTaskMem
};

struct DISCARO_COM_INTERFACE IPropertyPageSite : IUnknown {
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(LCID* locale) = 0;
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

struct DISCARO_COM_INTERFACE IPropertyPage : IUnknown {
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT cmdShow) = 0;
    virtual HRESULT Move(const RECT* rect) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(LPCOLESTR helpDir) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};

struct DISCARO_COM_INTERFACE ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};

class MEDIAGRAPH_API CBasePropertyPage : public CUnknown, public IPropertyPage {
public:
    // module: where the title string (titleId) lives; dialogId names the
    // page's dialog for the windowing layer to come.
    CBasePropertyPage(const char* name, IUnknown* outer, HMODULE module, int dialogId, int titleId);
    ~CBasePropertyPage() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT cmdShow) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

    // A dialog message to the page, as the dialog procedure would pass it.
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    bool IsActive() const { return m_hwnd != nullptr; }
    bool IsShown() const { return m_bShown; }

protected:
    virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    virtual INT_PTR OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
    // Marks the page changed and tells the site.
    void SetDirty();

    HWND m_hwnd = nullptr; // a token while active: no window exists
    HWND m_Dlg = nullptr;
    IPropertyPageSite* m_pPageSite = nullptr;
    bool m_bDirty = false;
    bool m_bObjectSet = false;
    bool m_bShown = false;
    HMODULE m_module;
    int m_DialogId;
    int m_TitleId;
    RECT m_rect{};
};
