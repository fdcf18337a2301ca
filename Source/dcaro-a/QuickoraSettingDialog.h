#pragma once
// The automatic-mode program's settings: a modal sheet with four pages
// (DVD, folders, capture, general). Each page fills its controls from the
// stored settings when its window is made and writes them back only when
// the sheet is confirmed with OK; Cancel leaves every stored value alone.
// The producer's and movie package's settings go through the screen's
// facade, the rest through the settings object.
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/PropertySheet.h"
#include "WidgetKit/VarnisEdit.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

class QuickoraFacade;

class CQuickoraSettingDialog final : public HelpGuardedPropertySheet {
public:
    static constexpr UINT kCaption = 40001;
    CQuickoraSettingDialog();
    ~CQuickoraSettingDialog() override;
};

class CQuickoraCustomPropertyPage : public CCustomPropertyPage {
public:
    using CCustomPropertyPage::CCustomPropertyPage;
    // The window from the page's template, no parent; the facade is kept
    // (not owned).
    BOOL CreatePage(QuickoraFacade* facade) { return CCustomPropertyPage::CreatePage(facade, nullptr); }

protected:
    QuickoraFacade& Facade() const { return *static_cast<QuickoraFacade*>(m_context); }
    // The page's help topic in the program's help file.
    void ShowTopic(DWORD topic);
};

class CQuickoraCustomPropertyPageDVD final : public CQuickoraCustomPropertyPage {
public:
    static constexpr UINT kTemplate = 933;
    CQuickoraCustomPropertyPageDVD();
    BOOL OnInitDialog() override;
    void OnApply() override;
    void OnPageHelp() override { ShowTopic(3001); }

private:
    GroupBox m_intervals{kTextColour, 0xE3CC8F, kPanelColour};
    VarnisRadioButton m_intervalRadios[6];
    GroupBox m_start{kTextColour, 0xE3CC8F, kPanelColour};
    VarnisRadioButton m_topMenu;
    VarnisRadioButton m_firstTitle;
};

class CQuickoraCustomPropertyPageFileFolder final : public CQuickoraCustomPropertyPage {
public:
    static constexpr UINT kTemplate = 934;
    CQuickoraCustomPropertyPageFileFolder();
    BOOL OnInitDialog() override;
    void OnApply() override;
    void OnPageHelp() override { ShowTopic(3002); }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    VarnisEdit m_work;
    VarnisEdit m_capture;
    RectButton m_browseCapture;
    RectButton m_browseWork;
};

class CQuickoraCustomPropertyPageCapture final : public CQuickoraCustomPropertyPage {
public:
    static constexpr UINT kTemplate = 935;
    CQuickoraCustomPropertyPageCapture();
    BOOL OnInitDialog() override;
    void OnApply() override;
    void OnPageHelp() override { ShowTopic(3003); }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    GroupBox m_group{kTextColour, 0xE3CC8F, kPanelColour};
    VarnisRadioButton m_mpeg;
    VarnisRadioButton m_noMpeg;
};

class CQuickoraCustomPropertyPageGeneral final : public CQuickoraCustomPropertyPage {
public:
    static constexpr UINT kTemplate = 936;
    CQuickoraCustomPropertyPageGeneral();
    BOOL OnInitDialog() override;
    void OnApply() override;
    void OnPageHelp() override { ShowTopic(3004); }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    HBRUSH ControlColour(UINT message, HDC dc, HWND control) override;

private:
    GroupBox m_group{kTextColour, 0xE3CC8F, kPanelColour};
    VarnisCheckBox m_regulate;
    VarnisCheckBox m_strong;
};

// The screen's settings command: the sheet with its four pages over the
// facade, run modally; its answer is not used.
void RunQuickoraSettings(QuickoraFacade& facade);

} // namespace Varnis
