/*
 * Drives two property pages without real windows: simulated clicks and typing become WM_COMMAND
 * messages, which change a map of control states. Connecting obtains the settings interface,
 * activation copies its values into the controls, and applying writes them back. Commands count
 * only between activation and deactivation, guarded by initialised_. The pages differ on leaving:
 * the MPEG page drops changes that were not applied, while the post page writes its values on
 * deactivation too.
 */
#include "DecoderPages.h"

#include <charconv>
#include <new>

HMODULE DiscaroResourceModule_Nodratn2Filter();

namespace Nodratn2 {

namespace {

constexpr UINT kClicked = 0, kChanged = 0x0300;

// Packs the notification code into the high word and the control id into the low word: id 1007
// with code 0x0300 gives 0x030003EF. OnReceiveMessage uses only the low word.
WPARAM Command(int id, UINT code)
{
    return static_cast<WPARAM>((static_cast<std::uint32_t>(code) << 16) | (static_cast<std::uint32_t>(id) & 0xFFFF));
}

template <class Page>
CUnknown* CreatePage(IUnknown* outer, HRESULT* phr)
{
    // The nothrow form turns a failed allocation into a null page and E_OUTOFMEMORY, so no
    // exception leaves the factory.
    auto* page = new (std::nothrow) Page(outer);
    if (phr) *phr = page ? S_OK : E_OUTOFMEMORY;
    return page;
}

} // namespace

CDecoderPage::CDecoderPage(const char* name, IUnknown* outer, int dialogId, int titleId)
    : CBasePropertyPage(name, outer, DiscaroResourceModule_Nodratn2Filter(), dialogId, titleId)
{}

CDecoderPage::~CDecoderPage()
{
    if (settings_) settings_->Release();
}

void CDecoderPage::Click(int id)
{
    Dispatch(WM_COMMAND, Command(id, kClicked), 0);
}

void CDecoderPage::TypeText(int id, const std::string& text)
{
    // The text is stored before the message goes out, as the edit control would already hold it
    // when its change notification arrives.
    controls_[id].text = text;
    Dispatch(WM_COMMAND, Command(id, kChanged), 0);
}

HRESULT CDecoderPage::OnConnect(IUnknown* object)
{
    IDecoderSettings* settings = nullptr;
    // The reference gained here belongs to the page until disconnect, reconnect or destruction.
    // The old one is released only after this succeeds, so a failed connect keeps the previous
    // settings.
    if (FAILED(object->QueryInterface(IID_IDecoderSettings, reinterpret_cast<void**>(&settings))) || !settings)
        return E_NOINTERFACE;
    if (settings_) settings_->Release();
    settings_ = settings;
    initialised_ = false;
    return S_OK;
}

HRESULT CDecoderPage::OnDisconnect()
{
    if (!settings_) return E_UNEXPECTED;
    settings_->Release();
    settings_ = nullptr;
    return S_OK;
}

INT_PTR CDecoderPage::OnReceiveMessage(HWND, UINT message, WPARAM wParam, LPARAM)
{
    // Messages before activation has finished leave the page clean.
    if (message != WM_COMMAND || !initialised_) return 0;
    OnCommand(static_cast<int>(wParam & 0xFFFF));
    return 1;
}

LONG CDecoderPage::Read(LONG id)
{
    LONG v = 0;
    // Without a connection the value stays 0, so controls show unchecked or "0".
    if (settings_) settings_->GetValue(id, &v);
    return v;
}

// ---------------------------------------------------------------- MPEG page

CMpegPropertiesPage::CMpegPropertiesPage(IUnknown* outer) : CDecoderPage("MPEG Properties", outer, 103, 2) {}

CUnknown* CMpegPropertiesPage::CreateInstance(IUnknown* outer, HRESULT* phr)
{
    return CreatePage<CMpegPropertiesPage>(outer, phr);
}

void CMpegPropertiesPage::Enable()
{
    controls_[1007].enabled = !disable1_;
    controls_[1008].enabled = !disable2_;
    controls_[1025].enabled = !disable2_;
}

HRESULT CMpegPropertiesPage::OnActivate()
{
    ShowCheck(1025, Read(1025));
    ShowCheck(1007, Read(1007));
    ShowCheck(1008, Read(1008));
    disable1_ = Read(1028);
    disable2_ = Read(1029);
    Enable();
    // Set last, so commands are accepted only once the controls and both disable flags are loaded.
    initialised_ = true;
    return S_OK;
}

HRESULT CMpegPropertiesPage::OnDeactivate()
{
    initialised_ = false;
    return S_OK;
}

void CMpegPropertiesPage::OnCommand(int id)
{
    if (id != 1007 && id != 1008 && id != 1025) return;
    SetDirty();
    // Flip maps any nonzero state to 0, so an indeterminate box becomes unchecked on its first
    // click.
    Flip(id);
    Enable();
}

HRESULT CMpegPropertiesPage::OnApplyChanges()
{
    if (!settings_) return E_UNEXPECTED;
    for (int id : {1025, 1007, 1008}) settings_->SetValue(id, controls_[id].check);
    return S_OK;
}

// ---------------------------------------------------------------- post page

CPostPropertiesPage::CPostPropertiesPage(IUnknown* outer) : CDecoderPage("Post Properties", outer, 101, 1) {}

CUnknown* CPostPropertiesPage::CreateInstance(IUnknown* outer, HRESULT* phr)
{
    return CreatePage<CPostPropertiesPage>(outer, phr);
}

void CPostPropertiesPage::Enable()
{
    const bool on = mmx_ != 0;
    // Either deblocking box unlocks the mode buttons and the division edit. With mmx_ nonzero,
    // 1009 checked and mode_ 2, threshold edit 1016 is enabled and 1015 is not.
    const bool deblock = controls_[1009].check || controls_[1010].check;
    for (int id : {1009, 1010, 1011}) controls_[id].enabled = on;
    controls_[1017].enabled = on && controls_[1011].check;
    for (int id : {1019, 1020, 1021, 1022}) controls_[id].enabled = on && deblock;
    controls_[1015].enabled = on && deblock && mode_ == 1;
    controls_[1016].enabled = on && deblock && mode_ == 2;
}

HRESULT CPostPropertiesPage::OnActivate()
{
    Read(1007);
    Read(1008);
    for (int id : {1009, 1010, 1011}) ShowCheck(id, Read(id));
    for (int k = 0; k < 3; ++k) divisions_[k] = Read(1012 + k);
    for (int id : {1015, 1016, 1017}) controls_[id].text = std::to_string(Read(id));
    mode_ = static_cast<int>(Read(1018));
    // Keeps mode_ within 1 to 3, because mode_ - 1 indexes divisions_ just below.
    if (mode_ < 1 || mode_ > 3) mode_ = 3;
    for (int k = 0; k < 3; ++k) controls_[1019 + k].check = mode_ == k + 1;
    controls_[1022].text = std::to_string(divisions_[mode_ - 1]);
    mmx_ = Read(1026);
    Enable();
    initialised_ = true;
    return S_OK;
}

void CPostPropertiesPage::OnCommand(int id)
{
    SetDirty();
    if (id == 1009 || id == 1010 || id == 1011) Flip(id);
    if (id >= 1019 && id <= 1021) {
        // Buttons 1019 to 1021 stand for modes 1 to 3: clicking 1020 gives mode 2, and the shared
        // edit 1022 then shows divisions_[1].
        mode_ = id - 1018;
        for (int k = 0; k < 3; ++k) controls_[1019 + k].check = mode_ == k + 1;
        controls_[1022].text = std::to_string(divisions_[mode_ - 1]);
    }
    Enable();
}

int CPostPropertiesPage::ValidatedEdit(int id, int fallback)
{
    const std::string& text = controls_[id].text;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a decimal number from 0 to 255. Empty text, "12a", "-1" and "256" all
    // give the fallback.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value >= 256) return fallback;
    return static_cast<int>(value);
}

void CPostPropertiesPage::Write()
{
    if (!settings_) return;
    for (int id : {1009, 1010, 1011}) settings_->SetValue(id, controls_[id].check);
    settings_->SetValue(1015, ValidatedEdit(1015, 32));
    settings_->SetValue(1016, ValidatedEdit(1016, 8));
    int iir = ValidatedEdit(1017, 2);
    // Values 0 to 3 pass; a larger one such as 7 is stored as 2, the same value that unreadable
    // text gives.
    settings_->SetValue(1017, iir > 3 ? 2 : iir);
    int mode = 3;
    for (int k = 0; k < 3; ++k)
        if (controls_[1019 + k].check) {
            mode = k + 1;
            break;
        }
    static constexpr int kDefaults[3] = {64, 32, 24};
    settings_->SetValue(1018, mode);
    // Edit 1022 holds the division of the checked mode only, so that entry alone is refreshed
    // before all three are written.
    divisions_[mode - 1] = ValidatedEdit(1022, kDefaults[mode - 1]);
    for (int k = 0; k < 3; ++k) settings_->SetValue(1012 + k, divisions_[k]);
}

HRESULT CPostPropertiesPage::OnDeactivate()
{
    // A page that was never activated still has empty controls, and writing those would replace
    // the filter's settings with zeros and fallbacks.
    if (initialised_) Write();
    initialised_ = false;
    return S_OK;
}

HRESULT CPostPropertiesPage::OnApplyChanges()
{
    if (!settings_) return E_UNEXPECTED;
    Write();
    // Shows the values as the filter now holds them.
    return OnActivate();
}

} // namespace Nodratn2
