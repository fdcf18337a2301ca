#pragma once
// The Tapex device's property page ("Video Settings") as a headless model:
// which picture types the preview decodes, as three choices (Low: I
// pictures, Middle: I and P, High: all), read from and written to the
// device through IM2TSPluginOriginal. The page keeps its dialog's state
// (active, shown, placed, the check of each control) and takes the dialog
// messages a window would pass it through Dispatch.
#include "Capvault/CapvaultInterfaces.h"
#include "Com/Object.h"
#include "MediaGraph/PropertyPage.h"

namespace Tessaro {

// The window messages and show states the page takes.
inline constexpr UINT kCommand = 0x0111; // WM_COMMAND: wParam's low word the control
inline constexpr UINT kStyleChanging = 0x007C; // WM_STYLECHANGING
inline constexpr int kExtendedStyle = -20; // GWL_EXSTYLE
inline constexpr UINT kHide = 0, kShowNormal = 1, kShow = 5; // SW_HIDE, SW_SHOWNORMAL, SW_SHOW

// Dialog 105's controls.
enum PageControl : int {
    kPageDeinterlace = 205, // created hidden; checked, never read back
    kPageLow = 206,
    kPageMiddle = 207,
    kPageHigh = 208,
};

class TpxPropertyPage : public IPropertyPage, public Discaro::Com::ObjectRoot {
public:
    TpxPropertyPage() = default;
    ~TpxPropertyPage() override;

    HRESULT SetPageSite(IPropertyPageSite* site) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Show(UINT cmdShow) override;
    HRESULT Move(const RECT* rect) override;
    HRESULT IsPageDirty() override { return S_FALSE; }
    HRESULT Apply() override;
    HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

    // The dialog procedure, while active.
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    bool Active() const { return m_active; }
    UINT ShowState() const { return m_show; }
    RECT Placement() const { return m_rect; }
    DWORD ExtendedStyle() const { return m_exStyle; }
    bool Checked(int id) const;
    bool Visible(int id) const { return id != kPageDeinterlace; }

protected:
    void* GetInterface(REFIID iid) override;

private:
    void Check(int id);

    Discaro::Com::Ptr<IM2TSPluginOriginal> m_device;
    Discaro::Com::Ptr<IPropertyPageSite> m_site;
    bool m_active = false;
    UINT m_show = 0;
    RECT m_rect{};
    DWORD m_exStyle = 0;
    int m_choice = 0; // the checked radio button, 0: none
    bool m_deinterlace = false;
};

} // namespace Tessaro
