/*
 * Fills the four settings pages from the stored values and writes them back when the sheet applies
 * them. Each page follows the same path: OnInitDialog attaches the control objects and loads the
 * values, the controls hold the user's changes, and OnApply reads the controls and stores the
 * result. RunSettingsSheet ties them together: it creates the pages over the facade, adds them to
 * the sheet and runs it modally.
 */
#include "SettingsPages.h"

#include "VarnisShell/AppHelpers.h"
#include "Burn/BurnEngine.h"
#include "MainFrmFacade.h"
#include "ProjectFileDialog.h"
#include "ShellBoxes.h"
#include "Utility/LRegistry.h"
#include "Utility/LUnique.h"
#include "VarnisApp.h"
#include "WidgetKit/BrowseFolder.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis {

namespace {

constexpr UINT kHelpContext = 0x000F; // HH_HELP_CONTEXT
// ShowBox in ShellBoxes.cpp reads its "show this box" values under the same key, so the two paths
// have to stay equal.
const char16_t kGeneralKey[] = u"Tervane\\Discaro\\1.3\\General";
const char16_t kAnimationValue[] = u"ActivateAnimation";

} // namespace

// ---- Sheet -------------------------------------------------------------------------------

CVarnisSettingDialog::CVarnisSettingDialog() = default;
CVarnisSettingDialog::~CVarnisSettingDialog() = default;

// The last argument is deletePage. It stays 0 because the pages are local objects of
// RunSettingsSheet, which must not be deleted through a pointer.
int CVarnisSettingDialog::AddPage(const CString& caption, int pageId, CWnd* page)
{
    return CCustomPropertySheet::AddPage(caption, pageId, page, new CxSkinButton(), 0);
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

    ShowChapterInterval(1038);
    CheckRadioButton(m_hWnd, 1410, 1411, Facade().IsTopMenuStart() ? 1410 : 1411);
    // A result of 1 selects 1154, which OnApply turns into PAL; any other result selects 1153,
    // NTSC. The aspect ratio below works alike: 1 selects 1205, wide, and the rest 1204, normal.
    CheckRadioButton(m_hWnd, 1153, 1154, Facade().SyncVideoSystemWithSetting() == 1 ? 1154 : 1153);
    CheckRadioButton(m_hWnd, 1204, 1205, Facade().SyncVideoAspectRatioWithSetting() == 1 ? 1205 : 1204);
    // Once the project has content, its video system and aspect ratio can no longer be chosen
    // here. The four radios still show the current choice.
    if (!Facade().IsEmpty())
        for (int id : {1153, 1154, 1204, 1205}) Enable(id, false);
    return TRUE;
}

void CVarnisCustomPropertyPageDVD::OnApply()
{
    StoreChapterInterval(1038);
    // Each radio is tested by itself, so a pair with neither button checked leaves its setting
    // untouched.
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
    m_imageFile.SubclassDlgItem(1020, this);
    m_browseImageFile.SubclassDlgItem(1021, this);
    SetDlgItemText(1013, LUnique::GetInstance()->GetCaptureFolder().GetPath().str().c_str());
    SetDlgItemText(1014, LUnique::GetInstance()->GetWorkFolder().GetPath().str().c_str());
    LString imageFile;
    LRegistry(Discaro::Burn::SETTINGS_KEY).Load(LString(Discaro::Burn::IMAGE_FILE_VALUE), imageFile);
    SetDlgItemText(1020, imageFile.str().c_str());
    return TRUE;
}

// The image file is the writer's "Image file" drive: a new name is taken,
// an existing file is only replaced after a question.
void CVarnisCustomPropertyPageFileFolder::BrowseImageFile()
{
    // Starts from the text in the field, not from the registry, so a path typed but not yet
    // applied is what the file dialog opens with.
    CString current;
    if (CWnd* field = GetDlgItem(1020)) field->GetWindowText(current);
    FileChoice choice;
    choice.save = true;
    choice.flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    choice.defaultExtension = u"iso";
    choice.filter = u"Disc image (*.iso)|*.iso|";
    const std::u16string path(current.GetString());
    // Splits at the last slash: "/data/disc.iso" gives the folder "/data" and the name "disc.iso".
    // For "/disc.iso" the slash is at 0, and the length is raised to 1 so that the folder is "/"
    // and not empty. Text without a slash proposes neither folder nor name.
    const std::size_t slash = path.rfind(u'/');
    if (slash != std::u16string::npos) {
        choice.initialFolder = path.substr(0, slash ? slash : 1);
        choice.proposedName = path.substr(slash + 1);
    }
    // Only the field changes here; OnApply stores the path.
    if (RunFileChoice(choice) == IDOK) SetDlgItemText(1020, choice.chosen.c_str());
}

BOOL CVarnisCustomPropertyPageFileFolder::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case 1015: BrowseFolderInto(1013, LString(Shell::FormatShellString(10002, 5L))); return TRUE;
    case 1016: BrowseFolderInto(1014, LString(Shell::FormatShellString(10001, 5L))); return TRUE;
    case 1021: BrowseImageFile(); return TRUE;
    default: return CVarnisCustomPropertyPage::OnCommand(wParam, lParam);
    }
}

// The three edit fields are the page's only state: typed text and browsed paths both end up there,
// and this reads them back. The folders go to the settings object, the image file straight to the
// registry value that OnInitDialog loads.
void CVarnisCustomPropertyPageFileFolder::OnApply()
{
    CString capture, work;
    if (CWnd* field = GetDlgItem(1013)) field->GetWindowText(capture);
    if (CWnd* field = GetDlgItem(1014)) field->GetWindowText(work);
    LUnique::GetInstance()->SetCaptureFolder(LFolder(LString(std::u16string(capture.GetString()))));
    LUnique::GetInstance()->SetWorkFolder(LFolder(LString(std::u16string(work.GetString()))));
    CString imageFile;
    if (CWnd* field = GetDlgItem(1020)) field->GetWindowText(imageFile);
    LRegistry(Discaro::Burn::SETTINGS_KEY)
        .Save(LString(Discaro::Burn::IMAGE_FILE_VALUE), LString(std::u16string(imageFile.GetString())));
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

// Sets the radio pair itself on a click and returns TRUE, so these clicks do not reach the base
// class. Nothing is stored until OnApply.
BOOL CVarnisCustomPropertyPageCapture::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == 1423 && HIWORD(wParam) == BN_CLICKED) {
        CheckRadioButton(m_hWnd, 1423, 1424, 1423);
        // The question is asked only while its alert is switched on. Any answer but yes moves the
        // check back to 1424, and the focus goes with it so that it does not stay on the refused
        // choice.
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
    // The strong repair box can be used only while 1426 is checked; OnCommand keeps to the same
    // rule after each click.
    Enable(1429, regulate);
    Check(1429, Facade().IsRepairModeStrong());
    DWORD animation = 1;
    // The animation counts as on when no value can be read. The second assignment restores the
    // default in case the failed load changed the variable. A stored 0 or 2 leaves the box
    // unchecked, since only 1 checks it.
    if (!LoadRegistryDword(LString(kGeneralKey), LString(kAnimationValue), animation)) animation = 1;
    Check(1161, animation == 1);
    return TRUE;
}

BOOL CVarnisCustomPropertyPageGeneral::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    // The boxes check and uncheck themselves before they notify.
    if (HIWORD(wParam) == BN_CLICKED && id == 1426) {
        Enable(1429, Checked(1426));
        // ControlColour picks the colour of text 1433 from the state of box 1426, so the text has
        // to be repainted after the click or it would keep its old colour.
        if (HWND text = ::GetDlgItem(m_hWnd, 1433)) {
            RECT r{};
            ::GetWindowRect(text, &r);
            // GetWindowRect answers in screen coordinates, while InvalidateRect expects those of
            // the page's client area.
            ScreenToClient(&r);
            ::InvalidateRect(m_hWnd, &r, TRUE);
        }
        return TRUE;
    }
    return CVarnisCustomPropertyPage::OnCommand(wParam, lParam);
}

HBRUSH CVarnisCustomPropertyPageGeneral::ControlColour(UINT message, HDC dc, HWND control)
{
    // The base class goes first: it supplies the brush, and the text colour set afterwards is the
    // one that holds. Text 1433 turns grey while box 1426 is unchecked.
    HBRUSH brush = CVarnisCustomPropertyPage::ControlColour(message, dc, control);
    if (message == WM_CTLCOLORSTATIC && ::GetDlgCtrlID(control) == 1433)
        SetTextColor(dc, Checked(1426) ? kTextColour : 0xC0C0C0);
    return brush;
}

void CVarnisCustomPropertyPageGeneral::OnApply()
{
    Facade().SetForciblyRegulate(Checked(1426));
    // Written also while the box is disabled, so unchecking 1426 does not by itself clear the
    // strong setting.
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
    // The pages outlive the sheet: its end (also when the display is gone
    // before its loop runs) still reaches them.
    CVarnisCustomPropertyPageDVD dvd;
    CVarnisCustomPropertyPageFileFolder folders;
    CVarnisCustomPropertyPageCapture capture;
    CVarnisCustomPropertyPageGeneral general;
    // Declared after the pages and therefore destroyed before them.
    CVarnisSettingDialog sheet;
    sheet.SetSheetCaption(CString(Shell::LoadShellString(10012).c_str()));
    CVarnisCustomPropertyPage* pages[] = {&dvd, &folders, &capture, &general};
    // CreatePage stores the facade before it makes the window. OnInitDialog relies on that, as its
    // calls to Facade() cast the stored context back. The pointer must be a MainFrmFacade*, since
    // the context travels as void*.
    for (CVarnisCustomPropertyPage* page : pages) page->CreatePage(&facade, frame);
    // Captions go by position: string 10013 belongs to the DVD page at index 0, 10016 to the
    // general page at index 3. Reordering the array means reordering the strings.
    for (int i = 0; i < 4; ++i)
        sheet.AddPage(CString(Shell::LoadShellString(10013 + static_cast<UINT>(i)).c_str()), i, pages[i]);
    return sheet.DoModal();
}

} // namespace Varnis
