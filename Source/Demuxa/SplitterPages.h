#pragma once
// The splitter's three property pages as headless models: each keeps the
// state of its dialog's controls by id (texts, check marks, list items and
// selections) and is driven by WM_INITDIALOG and WM_COMMAND as the dialog
// procedure would drive it. Pages talk to the filter only through
// IMPEG2SplitterSettings, read at connection and written at apply.
#include "SplitterSettings.h"

#include "MediaGraph/PropertyPage.h"

#include <map>
#include <string>
#include <vector>

#ifndef BN_CLICKED
#define BN_CLICKED 0
#define CBN_SELCHANGE 1
#define EN_CHANGE 0x0300
#endif
#ifndef MAKEWPARAM
#define MAKEWPARAM(low, high) (static_cast<WPARAM>((static_cast<std::uint32_t>(high) << 16) | ((low)&0xFFFF)))
#endif

// What a dialog's control holds.
struct PageControl {
    std::string text;
    bool checked = false;
    std::vector<std::string> items;
    int selection = -1;
};

class CSplitterPageBase : public CBasePropertyPage {
public:
    const PageControl& Control(int id) { return m_controls[id]; }
    // What a user does: types into an edit (EN_CHANGE follows), picks a list
    // item (CBN_SELCHANGE follows), clicks a check box (BN_CLICKED follows).
    void TypeText(int id, const std::string& text);
    void Select(int id, int item);
    void Click(int id);

protected:
    CSplitterPageBase(const char* name, IUnknown* outer, int dialogId, int titleId);
    HRESULT OnDisconnect() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void OnInitDialog() = 0;
    virtual void OnCommand(int id, int code) = 0;

    // The page's own writes to its controls; an edit's text change is
    // reported to the page as EN_CHANGE, except while the dialog is set up.
    void SetText(int id, const std::string& text);
    void SetCheck(int id, bool checked) { m_controls[id].checked = checked; }
    void Fill(int id, const std::vector<std::string>& items);
    void SetSelection(int id, int item) { m_controls[id].selection = item; }

    IMPEG2SplitterSettings* m_settings = nullptr;
    std::map<int, PageControl> m_controls;
    bool m_initializing = false;
};

class CSplitterFlagsPage final : public CSplitterPageBase {
public:
    explicit CSplitterFlagsPage(IUnknown* outer);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnApplyChanges() override;
    void OnInitDialog() override;
    void OnCommand(int id, int code) override;

private:
    std::uint32_t m_flags = 0;
    SplitterStreamInfo m_info{};
};

class CSplitterVideoPage final : public CSplitterPageBase {
public:
    explicit CSplitterVideoPage(IUnknown* outer);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnApplyChanges() override;
    void OnInitDialog() override;
    void OnCommand(int id, int code) override;

private:
    void ShowMatrix(int edit, bool loaded, const std::uint8_t* matrix);
    // Aligned so the editors can bind references to its 16- and 32-bit fields.
    alignas(4) SplitterVideoInfo m_info{};
};

class CSplitterAudioPage final : public CSplitterPageBase {
public:
    explicit CSplitterAudioPage(IUnknown* outer);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnApplyChanges() override;
    void OnInitDialog() override;
    void OnCommand(int id, int code) override;

private:
    void FillLayerLists();
    std::uint8_t m_header[4] = {};
};

// The page's module (its titles: 1 "Property", 2 "Video Info", 3 "Audio Info").
HMODULE DemuxaResourceModule();
