#include "SettingsPages.h"

#include "VarnisShell/AppHelpers.h"
#include "MainFrmFacade.h"
#include "ShellBoxes.h"
#include "Utility/LUnique.h"
#include "VarnisApp.h"
#include "WidgetKit/BrowseFolder.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis {

namespace {

constexpr UINT kHelpContext = 0x000F; // HH_HELP_CONTEXT
const char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";
const char16_t kAnimationValue[] = u"ActivateAnimation";

// The sheet's help lock while a folder chooser is open.
UINT ProhibitShowHelpMessage()
{
    static const UINT message = RegisterWindowMessageW(u"ProhibitShowHelp");
    return message;
}

// Interval radios 1038-1043 and their minutes.
constexpr int kFirstInterval = 1038;
const std::uint32_t* IntervalOf(int index)
{
    static const std::uint32_t values[] = {
        LSuperChapterTimeInterval::EVERY10MINUTES, LSuperChapterTimeInterval::EVERY20MINUTES,
        LSuperChapterTimeInterval::EVERY30MINUTES, LSuperChapterTimeInterval::EVERY1HOUR,
        LSuperChapterTimeInterval::EVERY2HOUR,     LSuperChapterTimeInterval::EVERY1DAY};
    return index >= 0 && index < 6 ? &values[index] : nullptr;
}

} // namespace

// ---- Sheet -------------------------------------------------------------------------------

CVarnisSettingDialog::CVarnisSettingDialog() : CCustomPropertySheet(932) { }
CVarnisSettingDialog::~CVarnisSettingDialog() = default;

int CVarnisSettingDialog::AddPage(const CString& caption, int pageId, CWnd* page)
{
    return CCustomPropertySheet::AddPage(caption, pageId, page, new CxSkinButton(), 0);
}

LRESULT CVarnisSettingDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == ProhibitShowHelpMessage()) {
        m_helpProhibited = static_cast<int>(wParam);
        return 1;
    }
    if (message == WM_HELP && m_helpProhibited) return 0;
    return CCustomPropertySheet::WindowProc(message, wParam, lParam);
}

// ---- Page base ---------------------------------------------------------------------------

bool CVarnisCustomPropertyPage::Checked(int id) const
{
    return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED;
}

void CVarnisCustomPropertyPage::Check(int id, bool on)
{
    CheckDlgButton(m_hWnd, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void CVarnisCustomPropertyPage::Enable(int id, bool on)
{
    if (HWND control = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(control, on);
}

// ---- DVD -------------------------------------------------------------------------------------

CVarnisCustomPropertyPageDVD::CVarnisCustomPropertyPageDVD() : CVarnisCustomPropertyPage(933) { }

BOOL CVarnisCustomPropertyPageDVD::OnInitDialog()
{
    CDialog::OnInitDialog();
    const int groups[] = {1037, 1416, 1203, 1158};
    for (int i = 0; i < 4; ++i) m_groups[i].SubclassDlgItem(groups[i], this);
    const int radios[] = {1038, 1039, 1040, 1041, 1042, 1043, 1410, 1411, 1153, 1154, 1204, 1205};
    for (int i = 0; i < 12; ++i) m_radios[i].SubclassDlgItem(radios[i], this);

    const std::uint32_t interval = LUnique::GetInstance()->GetSuperChapterTimeInterval();
    int checked = 1041;
    if (interval == LSuperChapterTimeInterval::UNCONDITIONALLY) {
        for (int id = 1038; id <= 1043; ++id) Enable(id, false);
        checked = 1038;
    } else {
        for (int i = 0; i < 6; ++i)
            if (i != 3 && *IntervalOf(i) == interval) checked = kFirstInterval + i;
    }
    CheckRadioButton(m_hWnd, 1038, 1043, checked);
    CheckRadioButton(m_hWnd, 1410, 1411, Facade().IsTopMenuStart() ? 1410 : 1411);
    CheckRadioButton(m_hWnd, 1153, 1154, Facade().SyncVideoSystemWithSetting() == 1 ? 1154 : 1153);
    CheckRadioButton(m_hWnd, 1204, 1205, Facade().SyncVideoAspectRatioWithSetting() == 1 ? 1205 : 1204);
    if (!Facade().IsEmpty())
        for (int id : {1153, 1154, 1204, 1205}) Enable(id, false);
    return TRUE;
}

void CVarnisCustomPropertyPageDVD::OnApply()
{
    std::uint32_t interval = LSuperChapterTimeInterval::EVERY1DAY;
    for (int i = 0; i < 5; ++i)
        if (Checked(kFirstInterval + i)) {
            interval = *IntervalOf(i);
            break;
        }
    LUnique::GetInstance()->SetSuperChapterTimeInterval(interval);
    if (Checked(1410)) Facade().EnableTopMenuStart();
    if (Checked(1411)) Facade().DisableTopMenuStart();
    if (Checked(1153)) Facade().SetVideoSystemToNTSC();
    if (Checked(1154)) Facade().SetVideoSystemToPAL();
    if (Checked(1204)) Facade().SetVideoAspectRatioToNormal();
    if (Checked(1205)) Facade().SetVideoAspectRatioToWide();
}

void CVarnisCustomPropertyPageDVD::OnPageHelp()
{
    ShowHtmlHelp(m_hWnd, kHelpContext, 2001);
}

// ---- File and folder ---------------------------------------------------------------------

CVarnisCustomPropertyPageFileFolder::CVarnisCustomPropertyPageFileFolder() : CVarnisCustomPropertyPage(934) { }

BOOL CVarnisCustomPropertyPageFileFolder::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_capture.SubclassDlgItem(1013, this);
    m_work.SubclassDlgItem(1014, this);
    m_browseCapture.SubclassDlgItem(1015, this);
    m_browseWork.SubclassDlgItem(1016, this);
    SetDlgItemText(1013, LUnique::GetInstance()->GetCaptureFolder().GetPath().str().c_str());
    SetDlgItemText(1014, LUnique::GetInstance()->GetWorkFolder().GetPath().str().c_str());
    return TRUE;
}

void CVarnisCustomPropertyPageFileFolder::BrowseInto(int edit, UINT titleId)
{
    CWnd* sheet = GetParent();
    if (sheet) sheet->SendMessage(ProhibitShowHelpMessage(), 1, 0);
    CString current;
    if (CWnd* field = GetDlgItem(edit)) field->GetWindowText(current);
    BrowseFolder browser(m_hWnd, 0);
    const LString start(std::u16string(current.GetString()));
    if (browser.Browse(LString(Shell::FormatShellString(titleId, 5L)), LFolder(start))) {
        const LString chosen = browser.GetFolder();
        if (chosen.str() != current.GetString()) SetDlgItemText(edit, chosen.str().c_str());
    }
    if (sheet) sheet->SendMessage(ProhibitShowHelpMessage(), 0, 0);
}

BOOL CVarnisCustomPropertyPageFileFolder::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case 1015: BrowseInto(1013, 10002); return TRUE;
    case 1016: BrowseInto(1014, 10001); return TRUE;
    default: return CVarnisCustomPropertyPage::OnCommand(wParam, lParam);
    }
}

void CVarnisCustomPropertyPageFileFolder::OnApply()
{
    CString capture, work;
    if (CWnd* field = GetDlgItem(1013)) field->GetWindowText(capture);
    if (CWnd* field = GetDlgItem(1014)) field->GetWindowText(work);
    LUnique::GetInstance()->SetCaptureFolder(LFolder(LString(std::u16string(capture.GetString()))));
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(std::u16string(work.GetString()))));
}

void CVarnisCustomPropertyPageFileFolder::OnPageHelp()
{
    ShowHtmlHelp(m_hWnd, kHelpContext, 2002);
}

// ---- Capture -------------------------------------------------------------------------------

CVarnisCustomPropertyPageCapture::CVarnisCustomPropertyPageCapture() : CVarnisCustomPropertyPage(935) { }

BOOL CVarnisCustomPropertyPageCapture::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_group.SubclassDlgItem(1422, this);
    m_use.SubclassDlgItem(1423, this);
    m_dontUse.SubclassDlgItem(1424, this);
    CheckRadioButton(m_hWnd, 1423, 1424, LUnique::GetInstance()->ShouldUseMpegCaptureWhenEditMode() ? 1423 : 1424);
    return TRUE;
}

BOOL CVarnisCustomPropertyPageCapture::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == 1423 && HIWORD(wParam) == BN_CLICKED) {
        CheckRadioButton(m_hWnd, 1423, 1424, 1423);
        if (LUnique::GetInstance()->ShouldShowAlertAboutMpegCapturingWhenEdit() &&
            Shell::YesNo(nullptr, 12030) != IDYES) {
            CheckRadioButton(m_hWnd, 1423, 1424, 1424);
            if (HWND other = ::GetDlgItem(m_hWnd, 1424)) ::SetFocus(other);
        }
        return TRUE;
    }
    if (LOWORD(wParam) == 1424 && HIWORD(wParam) == BN_CLICKED) {
        CheckRadioButton(m_hWnd, 1423, 1424, 1424);
        return TRUE;
    }
    return CVarnisCustomPropertyPage::OnCommand(wParam, lParam);
}

void CVarnisCustomPropertyPageCapture::OnApply()
{
    if (Checked(1423)) LUnique::GetInstance()->UseMpegCaptureWhenEditMode(true);
    if (Checked(1424)) LUnique::GetInstance()->UseMpegCaptureWhenEditMode(false);
}

void CVarnisCustomPropertyPageCapture::OnPageHelp()
{
    ShowHtmlHelp(m_hWnd, kHelpContext, 2003);
}

// ---- General -------------------------------------------------------------------------------

CVarnisCustomPropertyPageGeneral::CVarnisCustomPropertyPageGeneral() : CVarnisCustomPropertyPage(936) { }

BOOL CVarnisCustomPropertyPageGeneral::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_groups[0].SubclassDlgItem(1425, this);
    m_groups[1].SubclassDlgItem(1427, this);
    m_regulate.SubclassDlgItem(1426, this);
    m_strong.SubclassDlgItem(1429, this);
    m_animation.SubclassDlgItem(1161, this);
    const bool regulate = Facade().IsForciblyRegulate();
    Check(1426, regulate);
    Enable(1429, regulate);
    Check(1429, Facade().IsRepairModeStrong());
    DWORD animation = 1;
    if (!LoadRegistryDword(LString(kGeneralKey), LString(kAnimationValue), animation)) animation = 1;
    Check(1161, animation == 1);
    return TRUE;
}

BOOL CVarnisCustomPropertyPageGeneral::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_CLICKED && (id == 1426 || id == 1429 || id == 1161)) {
        Check(id, !Checked(id));
        if (id == 1426) {
            Enable(1429, Checked(1426));
            if (HWND text = ::GetDlgItem(m_hWnd, 1433)) {
                RECT r{};
                ::GetWindowRect(text, &r);
                ScreenToClient(&r);
                ::InvalidateRect(m_hWnd, &r, TRUE);
            }
        }
        return TRUE;
    }
    return CVarnisCustomPropertyPage::OnCommand(wParam, lParam);
}

HBRUSH CVarnisCustomPropertyPageGeneral::ControlColour(UINT message, HDC dc, HWND control)
{
    HBRUSH brush = CVarnisCustomPropertyPage::ControlColour(message, dc, control);
    if (message == WM_CTLCOLORSTATIC && ::GetDlgCtrlID(control) == 1433)
        SetTextColor(dc, Checked(1426) ? kTextColour : 0xC0C0C0);
    return brush;
}

void CVarnisCustomPropertyPageGeneral::OnApply()
{
    Facade().SetForciblyRegulate(Checked(1426));
    Facade().SetRepairModeStrong(Checked(1429));
    SaveRegistryDword(LString(kGeneralKey), LString(kAnimationValue), Checked(1161) ? 1 : 0);
}

void CVarnisCustomPropertyPageGeneral::OnPageHelp()
{
    ShowHtmlHelp(m_hWnd, kHelpContext, 2004);
}

// ---- The command ---------------------------------------------------------------------------

INT_PTR RunSettingsSheet(MainFrmFacade& facade, CWnd* frame)
{
    CVarnisSettingDialog sheet;
    sheet.SetSheetCaption(CString(Shell::LoadShellString(10012).c_str()));
    CVarnisCustomPropertyPageDVD dvd;
    CVarnisCustomPropertyPageFileFolder folders;
    CVarnisCustomPropertyPageCapture capture;
    CVarnisCustomPropertyPageGeneral general;
    CVarnisCustomPropertyPage* pages[] = {&dvd, &folders, &capture, &general};
    for (CVarnisCustomPropertyPage* page : pages) page->CreatePage(&facade, frame);
    for (int i = 0; i < 4; ++i)
        sheet.AddPage(CString(Shell::LoadShellString(10013 + static_cast<UINT>(i)).c_str()), i, pages[i]);
    return sheet.DoModal();
}

} // namespace Varnis
