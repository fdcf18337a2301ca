#pragma once
// The editing program's settings: the sheet and its four pages (DVD, file
// and folder, capture, general). The pages read the settings object, the
// project's properties through the frame's facade and one value of their
// own; nothing changes before OK but the DVD page's synchronisation of the
// project's video system and aspect ratio with the settings as it opens.
#include "WidgetKit/PropertySheet.h"
#include "WidgetKit/VarnisEdit.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

class MainFrmFacade;

class CVarnisSettingDialog final : public HelpGuardedPropertySheet {
public:
    CVarnisSettingDialog();
    ~CVarnisSettingDialog() override;
    // A new tab button; the sheet does not delete the page.
    int AddPage(const CString& caption, int pageId, CWnd* page);
    BOOL OnPageAdded(int, int) override { return TRUE; }
};

class CVarnisCustomPropertyPage : public CCustomPropertyPage {
public:
    using CCustomPropertyPage::CCustomPropertyPage;

protected:
    MainFrmFacade& Facade() const { return *static_cast<MainFrmFacade*>(m_context); }
};

class CVarnisCustomPropertyPageDVD final : public CVarnisCustomPropertyPage {
public:
    CVarnisCustomPropertyPageDVD();
    BOOL OnInitDialog() override;
    void OnApply() override;
    void OnPageHelp() override;

private:
    GroupBox m_groups[4]{{kTextColour, 0xE3CC8F, kPanelColour},
                         {kTextColour, 0xE3CC8F, kPanelColour},
                         {kTextColour, 0xE3CC8F, kPanelColour},
                         {kTextColour, 0xE3CC8F, kPanelColour}};
    VarnisRadioButton m_radios[12];
};

class CVarnisCustomPropertyPageFileFolder final : public CVarnisCustomPropertyPage {
public:
    CVarnisCustomPropertyPageFileFolder();
    BOOL OnInitDialog() override;
    void OnApply() override;
    void OnPageHelp() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void BrowseImageFile();

    VarnisEdit m_capture;
    VarnisEdit m_work;
    VarnisEdit m_imageFile;
    RectButton m_browseCapture;
    RectButton m_browseWork;
    RectButton m_browseImageFile;
};

class CVarnisCustomPropertyPageCapture final : public CVarnisCustomPropertyPage {
public:
    CVarnisCustomPropertyPageCapture();
    BOOL OnInitDialog() override;
    void OnApply() override;
    void OnPageHelp() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    GroupBox m_group{kTextColour, 0xE3CC8F, kPanelColour};
    VarnisRadioButton m_use;
    VarnisRadioButton m_dontUse;
};

class CVarnisCustomPropertyPageGeneral final : public CVarnisCustomPropertyPage {
public:
    CVarnisCustomPropertyPageGeneral();
    BOOL OnInitDialog() override;
    void OnApply() override;
    void OnPageHelp() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    HBRUSH ControlColour(UINT message, HDC dc, HWND control) override;

private:
    GroupBox m_groups[2]{{kTextColour, 0xE3CC8F, kPanelColour}, {kTextColour, 0xE3CC8F, kPanelColour}};
    VarnisCheckBox m_regulate;
    VarnisCheckBox m_strong;
    VarnisCheckBox m_animation;
};

// The settings command: the sheet with its four pages over the facade;
// IDOK or IDCANCEL.
INT_PTR RunSettingsSheet(MainFrmFacade& facade, CWnd* frame);

} // namespace Varnis
