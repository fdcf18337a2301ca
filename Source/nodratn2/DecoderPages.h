#pragma once
// The decoder's two property pages as headless models: each keeps its
// dialog's controls by id (check state 0/1/2, enabled, text) and is driven
// by the commands the dialog would send. They talk to the filter only
// through IDecoderSettings: read at activation, written at apply.
#include "MpegVideoDecoder.h"

#include <map>
#include <string>

namespace Nodratn2 {

class CDecoderPage : public CBasePropertyPage {
public:
    // Check state: 0 unchecked, 1 checked, 2 indeterminate.
    int Check(int id) { return controls_[id].check; }
    bool Enabled(int id) { return controls_[id].enabled; }
    const std::string& Text(int id) { return controls_[id].text; }
    // What a user does: clicks a button, types into an edit.
    void Click(int id);
    void TypeText(int id, const std::string& text);
    // The page's dialog in the module's resources.
    int DialogId() const { return m_DialogId; }

protected:
    CDecoderPage(const char* name, IUnknown* outer, int dialogId, int titleId);
    ~CDecoderPage() override;
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    virtual void OnCommand(int id) = 0;

    LONG Read(LONG id);
    void ShowCheck(int id, LONG value) { controls_[id].check = value == 0 ? 0 : value == 1 ? 1 : 2; }
    void Flip(int id) { controls_[id].check = controls_[id].check ? 0 : 1; }

    struct Control {
        int check = 0;
        bool enabled = true;
        std::string text;
    };
    std::map<int, Control> controls_;
    IDecoderSettings* settings_ = nullptr;
    bool initialised_ = false;
};

class CMpegPropertiesPage final : public CDecoderPage {
public:
    explicit CMpegPropertiesPage(IUnknown* outer);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

protected:
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    void OnCommand(int id) override;

private:
    void Enable();
    LONG disable1_ = 0, disable2_ = 0;
};

class CPostPropertiesPage final : public CDecoderPage {
public:
    explicit CPostPropertiesPage(IUnknown* outer);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

protected:
    HRESULT OnActivate() override;
    HRESULT OnDeactivate() override;
    HRESULT OnApplyChanges() override;
    void OnCommand(int id) override;

private:
    void Enable();
    void Write();
    int ValidatedEdit(int id, int fallback);
    LONG divisions_[3] = {64, 32, 24};
    int mode_ = 3;
    LONG mmx_ = 0;
};

} // namespace Nodratn2
