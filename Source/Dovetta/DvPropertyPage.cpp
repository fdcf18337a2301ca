/*
 * Lets a user choose a DV device's preview decode size, interlaced preview and MPEG capture bit
 * rates through a page that runs on messages alone. SetObjects takes the device's two interfaces
 * and must come before the dialog's init message, which copies the device's settings into the
 * controls and members. Click and TypeText change a control and then dispatch the command a dialog
 * would send; OnCommand turns that into pending values and marks the page dirty. Nothing is
 * written to the device until Apply.
 */
#include "DvPropertyPage.h"

#include <charconv>
#include <cstring>
#include <new>

#include "DecodeSize.h"

namespace Dovetta {

namespace {

constexpr UINT kClicked = 0, kEditChanged = 0x0300;
constexpr UINT kHide = 0, kShowNormal = 1, kShow = 5;
constexpr int kDialog = 105, kTitle = 101;
constexpr int kFull = 201, kMiddle = 202, kLow = 203, kLowest = 204, kInterlace = 205, kVideoRate = 206,
              kAudioRate = 207;

int RadioOfSize(LONG size)
{
    switch (size) {
    case kDecodeFull: return kFull;
    case kDecodeHalf: return kMiddle;
    case kDecodeQuarter: return kLow;
    case kDecodeEighth: return kLowest;
    default: return 0;
    }
}

// kMiddle needs no case of its own: it shares the default with 0, the value RadioOfSize gives for
// an unknown size, so Apply then sends kDecodeHalf.
LONG SizeOfRadio(int radio)
{
    switch (radio) {
    case kFull: return kDecodeFull;
    case kLow: return kDecodeQuarter;
    case kLowest: return kDecodeEighth;
    default: return kDecodeHalf;
    }
}

// A decimal number of at most 32 characters; 0 for anything else.
LONG ReadRate(const std::string& text)
{
    const std::string digits = text.substr(0, 32);
    LONG value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed: "12a" stops at the a and gives 0, as do an empty text and a
    // number too large for LONG. A minus sign is accepted, so OnCommand also tests for a positive
    // rate.
    return error == std::errc() && end == digits.data() + digits.size() ? value : 0;
}

} // namespace

DvDevicePropertyPage::DvDevicePropertyPage(IUnknown* outer, HMODULE resources)
    : CBasePropertyPage("DVDevicePropertyPage", outer, resources, kDialog, kTitle)
{ }

DvDevicePropertyPage::~DvDevicePropertyPage() = default;

HRESULT DvDevicePropertyPage::Create(HMODULE resources, IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* page = new (std::nothrow) DvDevicePropertyPage(outer, resources);
    if (!page) return E_OUTOFMEMORY;
    // Holds the page during the query. If the interface is refused, the release below drops the
    // last reference and destroys the page; otherwise the caller's reference keeps it.
    page->NonDelegatingAddRef();
    const HRESULT hr = page->NonDelegatingQueryInterface(iid, out);
    page->NonDelegatingRelease();
    return hr;
}

HRESULT DvDevicePropertyPage::SetObjects(ULONG count, IUnknown** objects)
{
    if (count == 1) {
        if (!objects || !objects[0]) return E_POINTER;
        Discaro::Com::Ptr<IDVPluginOriginal> original;
        Discaro::Com::Ptr<IDVPluginMpegCapture> mpeg;
        // Both queries go to local pointers, so an object lacking either interface leaves the
        // page's current pair unchanged.
        if (FAILED(objects[0]->QueryInterface(IID_IDVPluginOriginal, original.OutVoid())) ||
            FAILED(objects[0]->QueryInterface(IID_IDVPluginMpegCapture, mpeg.OutVoid())))
            return E_UNEXPECTED;
        m_original = original;
        m_mpeg = mpeg;
        m_bObjectSet = true;
        return S_OK;
    }
    if (count == 0) {
        m_original.Reset();
        m_mpeg.Reset();
        m_bObjectSet = false;
        return S_OK;
    }
    return E_UNEXPECTED;
}

HRESULT DvDevicePropertyPage::Activate(HWND parent, const RECT* rect, BOOL modal)
{
    if (!rect) return E_POINTER;
    return CBasePropertyPage::Activate(parent, rect, modal);
}

HRESULT DvDevicePropertyPage::GetPageInfo(PROPPAGEINFO* info)
{
    if (!info) return E_POINTER;
    const HRESULT hr = CBasePropertyPage::GetPageInfo(info);
    if (FAILED(hr)) return hr;
    info->size = {562, 123};
    return S_OK;
}

HRESULT DvDevicePropertyPage::Show(UINT command)
{
    if (!m_hwnd) return E_UNEXPECTED;
    if (command != kHide && command != kShowNormal && command != kShow) return E_INVALIDARG;
    return CBasePropertyPage::Show(command);
}

HRESULT DvDevicePropertyPage::Apply()
{
    if (!m_original || !m_mpeg) return E_UNEXPECTED;
    m_original->SetVideoDecodeSize(SizeOfRadio(m_radio), m_controls[kInterlace].checked ? 1 : 0);
    m_mpeg->SetMpegVideoBitRate(m_videoRate);
    m_mpeg->SetMpegAudioBitRate(m_audioRate);
    return S_OK;
}

void DvDevicePropertyPage::Click(int id)
{
    // The control changes before the command goes out, as OnCommand does not set check marks
    // itself.
    if (id == kInterlace) m_controls[id].checked = !m_controls[id].checked;
    if (id >= kFull && id <= kLowest) CheckRadio(id);
    Dispatch(WM_COMMAND, static_cast<WPARAM>(id), 0);
}

void DvDevicePropertyPage::TypeText(int id, const std::string& text)
{
    m_controls[id].text = text;
    // The notification code goes in the high word and the id in the low one: for control 206 the
    // value is 0x030000CE, which OnReceiveMessage splits again.
    Dispatch(WM_COMMAND, static_cast<WPARAM>((std::uint32_t(kEditChanged) << 16) | std::uint32_t(id)), 0);
}

void DvDevicePropertyPage::CheckRadio(int id)
{
    for (int radio = kFull; radio <= kLowest; ++radio) m_controls[radio].checked = radio == id;
}

INT_PTR DvDevicePropertyPage::OnReceiveMessage(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) Init();
    if (message == WM_COMMAND) OnCommand(static_cast<int>(wParam & 0xFFFF), static_cast<UINT>(wParam >> 16));
    return 0;
}

void DvDevicePropertyPage::Init()
{
    LONG size = 0, interlace = 0, makers = 0;
    if (m_original) {
        m_original->GetVideoDecodeSize(&size, &interlace);
        m_original->IsTervaneDVDecoder(&makers);
    }
    // Without a device, size is still 0 here, so RadioOfSize gives 0 and CheckRadio leaves all
    // four buttons clear.
    m_radio = RadioOfSize(size);
    CheckRadio(m_radio);
    m_makers = makers != 0;
    if (m_makers) {
        m_controls[kLowest].enabled = false;
        m_controls[kInterlace].enabled = size == kDecodeFull;
        m_controls[kInterlace].checked = interlace != 0;
    } else {
        m_controls[kInterlace].enabled = false;
    }
    if (m_mpeg) {
        m_mpeg->GetMpegVideoBitRate(&m_videoRate);
        m_mpeg->GetMpegAudioBitRate(&m_audioRate);
    }
    m_controls[kVideoRate].text = std::to_string(m_videoRate);
    m_controls[kAudioRate].text = std::to_string(m_audioRate);
}

void DvDevicePropertyPage::OnCommand(int id, UINT code)
{
    if (id >= kFull && id <= kLowest && code == kClicked) {
        if (id == m_radio) return;
        m_radio = id;
        // Interlaced preview is offered only at full size with the maker's decoder, the same
        // condition Init applies.
        m_controls[kInterlace].enabled = m_makers && id == kFull;
        SetDirty();
    } else if (id == kInterlace && code == kClicked) {
        SetDirty();
    } else if ((id == kVideoRate || id == kAudioRate) && code == kEditChanged) {
        LONG& shown = id == kVideoRate ? m_videoRate : m_audioRate;
        const LONG rate = ReadRate(m_controls[id].text);
        // Zero, negative and unchanged rates are ignored: clearing an edit that showed 6000 leaves
        // 6000 for Apply to send.
        if (rate > 0 && rate != shown) {
            shown = rate;
            SetDirty();
        }
    }
}

} // namespace Dovetta
