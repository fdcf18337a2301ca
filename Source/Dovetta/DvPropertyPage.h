#pragma once
// The device's property page ("DVPlugin.DVDevicePropertyPage") as the media
// layer's headless page model: it keeps its dialog's controls by id (radio
// buttons 201 to 204 for the preview decode size, check box 205 for the
// interlaced preview, edits 206 and 207 for the MPEG capture bit rates) and
// is driven by the commands the dialog would send. It reads and writes the
// device through IDVPluginOriginal and IDVPluginMpegCapture only.
#include <map>
#include <string>

#include "Capvault/CapvaultInterfaces.h"
#include "Resource/Resource.h"
#include "Com/Object.h"
#include "MediaGraph/PropertyPage.h"

namespace Dovetta {

class DvDevicePropertyPage final : public CBasePropertyPage {
public:
    // resources: the module whose string table holds the title.
    DvDevicePropertyPage(IUnknown* outer, HMODULE resources);
    ~DvDevicePropertyPage() override;
    static HRESULT Create(HMODULE resources, IUnknown* outer, REFIID iid, void** out);

    HRESULT SetObjects(ULONG count, IUnknown** objects) override;
    HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) override;
    HRESULT GetPageInfo(PROPPAGEINFO* info) override;
    HRESULT Show(UINT command) override;
    HRESULT IsPageDirty() override { return S_FALSE; }
    HRESULT Apply() override;

    // What the dialog shows, and what a user does with it.
    bool Checked(int id) { return m_controls[id].checked; }
    bool Enabled(int id) { return m_controls[id].enabled; }
    const std::string& Text(int id) { return m_controls[id].text; }
    void Click(int id);
    void TypeText(int id, const std::string& text);

protected:
    INT_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Init();
    void OnCommand(int id, UINT code);
    void CheckRadio(int id);

    struct Control {
        bool checked = false;
        bool enabled = true;
        std::string text;
    };
    std::map<int, Control> m_controls;
    Discaro::Com::Ptr<IDVPluginOriginal> m_original;
    Discaro::Com::Ptr<IDVPluginMpegCapture> m_mpeg;
    int m_radio = 0; // the radio button checked
    bool m_makers = false; // the maker's decoder is there
    LONG m_videoRate = 0, m_audioRate = 0;
};

} // namespace Dovetta
