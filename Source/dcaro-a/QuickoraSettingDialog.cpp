/*
 * Runs the settings sheet with its four pages. Each page loads its controls in OnInitDialog and
 * writes them back in OnApply, so the choices made in between live only in the controls. The DVD
 * and general pages keep their settings through the facade, the folder and capture pages through
 * LUnique. RunQuickoraSettings ties them together: it creates the pages with the facade, adds them
 * to the sheet in caption order and shows it modally.
 */
#include "QuickoraSettingDialog.h"

#include "QuickoraBoxes.h"
#include "QuickoraFacade.h"
#include "Utility/LUnique.h"
#include "VarnisAPI.h"

namespace Varnis {

namespace {

constexpr UINT kHelpContext = 0x000F; // HH_HELP_CONTEXT
constexpr UINT kFirstTabCaption = 40002;
// First of six consecutive ids, 10038 to 10043, one per interval radio.
constexpr int kFirstInterval = 10038;
constexpr int kTopMenu = 1410, kFirstTitle = 1411;
constexpr int kCaptureEdit = 10013, kWorkEdit = 10014, kBrowseCapture = 10015, kBrowseWork = 10016;
constexpr UINT kWorkPrompt = 20001, kCapturePrompt = 20002;
constexpr int kMpeg = 1423, kNoMpeg = 1424;
constexpr UINT kMpegQuestion = 12030;
constexpr int kRegulate = 1426, kStrong = 10067, kStrongLabel = 10070;
constexpr COLORREF kGreyText = 0xC0C0C0;

// The resource text is a pattern that takes one number, so it cannot be shown unformatted.
LString FolderPrompt(UINT id)
{
    CString prompt;
    prompt.Format(Quickora::LoadQuickoraString(id).GetString(), 5);
    return LString(std::u16string(prompt.GetString()));
}

// A missing edit leaves the text empty, and the folder is then built from an empty path.
LFolder FolderOf(CWnd& page, int edit)
{
    CString text;
    if (CWnd* field = page.GetDlgItem(edit)) field->GetWindowText(text);
    return LFolder(LString(std::u16string(text.GetString())));
}

} // namespace

// ---- Sheet and page base -------------------------------------------------------------------

CQuickoraSettingDialog::CQuickoraSettingDialog() = default;
CQuickoraSettingDialog::~CQuickoraSettingDialog() = default;

void CQuickoraCustomPropertyPage::ShowTopic(DWORD topic)
{
    VarnisAPI::ShowHtmlHelp(m_hWnd, kHelpContext, topic);
}

// ---- DVD -----------------------------------------------------------------------------------

CQuickoraCustomPropertyPageDVD::CQuickoraCustomPropertyPageDVD() : CQuickoraCustomPropertyPage(kTemplate) { }

// The controls are attached first, then given their stored state. CheckRadioButton clears the
// whole range from 1410 to 1411 before checking one, so exactly one of the two start choices is
// on.
BOOL CQuickoraCustomPropertyPageDVD::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_intervals.SubclassDlgItem(10037, this);
    for (int i = 0; i < 6; ++i) m_intervalRadios[i].SubclassDlgItem(static_cast<UINT>(kFirstInterval + i), this);
    m_start.SubclassDlgItem(1416, this);
    m_topMenu.SubclassDlgItem(kTopMenu, this);
    m_firstTitle.SubclassDlgItem(kFirstTitle, this);
    ShowChapterInterval(kFirstInterval);
    CheckRadioButton(m_hWnd, kTopMenu, kFirstTitle, Facade().IsTopMenuStart() ? kTopMenu : kFirstTitle);
    return TRUE;
}

void CQuickoraCustomPropertyPageDVD::OnApply()
{
    StoreChapterInterval(kFirstInterval);
    // With neither radio checked the stored choice is left alone.
    if (Checked(kTopMenu))
        Facade().EnableTopMenuStart();
    else if (Checked(kFirstTitle))
        Facade().DisableTopMenuStart();
}

// ---- Folders -------------------------------------------------------------------------------

CQuickoraCustomPropertyPageFileFolder::CQuickoraCustomPropertyPageFileFolder() : CQuickoraCustomPropertyPage(kTemplate)
{
}

// The edits start with the folders LUnique currently holds.
BOOL CQuickoraCustomPropertyPageFileFolder::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_work.SubclassDlgItem(kWorkEdit, this);
    m_capture.SubclassDlgItem(kCaptureEdit, this);
    m_browseCapture.SubclassDlgItem(kBrowseCapture, this);
    m_browseWork.SubclassDlgItem(kBrowseWork, this);
    // A button's type is a value in the low four bits, not a set of flags, so the old type must be
    // cleared before the owner-drawn one goes in. Buttons that did not attach are skipped.
    for (CWnd* button : {static_cast<CWnd*>(&m_browseCapture), static_cast<CWnd*>(&m_browseWork)})
        if (button->m_hWnd) button->ModifyStyle(0x0F, BS_OWNERDRAW);
    SetDlgItemText(kCaptureEdit, LUnique::GetInstance()->GetCaptureFolder().GetPath().str().c_str());
    SetDlgItemText(kWorkEdit, LUnique::GetInstance()->GetWorkFolder().GetPath().str().c_str());
    return TRUE;
}

// Browsing works on the edit fields; OnApply later stores whatever they hold, whether browsed or
// typed.
BOOL CQuickoraCustomPropertyPageFileFolder::OnCommand(WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case kBrowseCapture: BrowseFolderInto(kCaptureEdit, FolderPrompt(kCapturePrompt)); return TRUE;
    case kBrowseWork: BrowseFolderInto(kWorkEdit, FolderPrompt(kWorkPrompt)); return TRUE;
    default: return CQuickoraCustomPropertyPage::OnCommand(wParam, lParam);
    }
}

void CQuickoraCustomPropertyPageFileFolder::OnApply()
{
    // Both folders are stored on every apply, changed or not.
    LUnique::GetInstance()->SetCaptureFolder(FolderOf(*this, kCaptureEdit));
    LUnique::GetInstance()->SetWorkFolder(FolderOf(*this, kWorkEdit));
}

// ---- Capture -------------------------------------------------------------------------------

CQuickoraCustomPropertyPageCapture::CQuickoraCustomPropertyPageCapture() : CQuickoraCustomPropertyPage(kTemplate) { }

BOOL CQuickoraCustomPropertyPageCapture::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_group.SubclassDlgItem(1422, this);
    m_mpeg.SubclassDlgItem(kMpeg, this);
    m_noMpeg.SubclassDlgItem(kNoMpeg, this);
    // The ids are neighbours, 1423 and 1424, so the range covers just this pair.
    CheckRadioButton(m_hWnd, kMpeg, kNoMpeg,
                     LUnique::GetInstance()->ShouldUseMpegCaptureWhenAutomaticMode() ? kMpeg : kNoMpeg);
    return TRUE;
}

// Handles only real clicks on the two radios; other notifications and controls go to the base
// class.
BOOL CQuickoraCustomPropertyPageCapture::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) != BN_CLICKED || (id != kMpeg && id != kNoMpeg))
        return CQuickoraCustomPropertyPage::OnCommand(wParam, lParam);
    CheckRadioButton(m_hWnd, kMpeg, kNoMpeg, id);
    // The left-to-right test means the question appears only when the MPEG choice is clicked and
    // its alert is still wanted. Answering No moves both the check and the focus to the other
    // radio.
    if (id == kMpeg && LUnique::GetInstance()->ShouldShowAlertAboutMpegCapturingWhenQuickora() &&
        Quickora::YesNo(kMpegQuestion, nullptr, false) == IDNO) {
        Check(kNoMpeg, true);
        if (HWND other = ::GetDlgItem(m_hWnd, kNoMpeg)) ::SetFocus(other);
        Check(kMpeg, false);
    }
    return TRUE;
}

// Stores the choice without asking again, since the question belongs to the click.
void CQuickoraCustomPropertyPageCapture::OnApply()
{
    if (Checked(kMpeg))
        LUnique::GetInstance()->UseMpegCaptureWhenAutomaticMode(true);
    else if (Checked(kNoMpeg))
        LUnique::GetInstance()->UseMpegCaptureWhenAutomaticMode(false);
}

// ---- General -------------------------------------------------------------------------------

CQuickoraCustomPropertyPageGeneral::CQuickoraCustomPropertyPageGeneral() : CQuickoraCustomPropertyPage(kTemplate) { }

BOOL CQuickoraCustomPropertyPageGeneral::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_group.SubclassDlgItem(1425, this);
    m_regulate.SubclassDlgItem(kRegulate, this);
    m_strong.SubclassDlgItem(kStrong, this);
    // The strong option depends on the regulate box: it shows its stored state either way but can
    // be changed only while regulate is on.
    const bool regulate = Facade().IsForciblyRegulate();
    Check(kRegulate, regulate);
    Enable(kStrong, regulate);
    Check(kStrong, Facade().IsRepairModeStrong());
    return TRUE;
}

BOOL CQuickoraCustomPropertyPageGeneral::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) != BN_CLICKED || (id != kRegulate && id != kStrong))
        return CQuickoraCustomPropertyPage::OnCommand(wParam, lParam);
    // The click is turned into a toggle here, so the boxes must not be of a type that toggles
    // itself, or the two changes would cancel out.
    Check(id, !Checked(id));
    if (id == kRegulate) {
        // Only the enabled state follows; the strong box keeps its check while disabled.
        Enable(kStrong, Checked(kRegulate));
        // The label's colour depends on the regulate box through ControlColour, so it must be
        // painted again after a toggle.
        if (HWND label = ::GetDlgItem(m_hWnd, kStrongLabel)) {
            RECT area{};
            ::GetWindowRect(label, &area);
            // GetWindowRect gives screen coordinates, while InvalidateRect expects those of the
            // page.
            ScreenToClient(&area);
            ::InvalidateRect(m_hWnd, &area, TRUE);
        }
    }
    return TRUE;
}

HBRUSH CQuickoraCustomPropertyPageGeneral::ControlColour(UINT message, HDC dc, HWND control)
{
    // The base class goes first, so the text colour chosen below is the last one set.
    HBRUSH brush = CQuickoraCustomPropertyPage::ControlColour(message, dc, control);
    if (message == WM_CTLCOLORSTATIC && ::GetDlgCtrlID(control) == kStrongLabel)
        SetTextColor(dc, Checked(kRegulate) ? kTextColour : kGreyText);
    return brush;
}

void CQuickoraCustomPropertyPageGeneral::OnApply()
{
    // Both values are stored independently, so a strong choice survives while regulate is off.
    Facade().SetForciblyRegulate(Checked(kRegulate));
    Facade().SetRepairModeStrong(Checked(kStrong));
}

// ---- The command ---------------------------------------------------------------------------

void RunQuickoraSettings(QuickoraFacade& facade)
{
    // The pages outlive the sheet that holds them.
    CQuickoraCustomPropertyPageDVD dvd;
    CQuickoraCustomPropertyPageFileFolder folders;
    CQuickoraCustomPropertyPageCapture capture;
    CQuickoraCustomPropertyPageGeneral general;
    // Declared last and so destroyed first, while the pages it refers to still exist.
    CQuickoraSettingDialog sheet;
    sheet.SetSheetCaption(Quickora::LoadQuickoraString(CQuickoraSettingDialog::kCaption));
    CString captions[4];
    // Captions 40002 to 40005 go by index and must stay in the order of the pages array below.
    for (int i = 0; i < 4; ++i) captions[i] = Quickora::LoadQuickoraString(kFirstTabCaption + static_cast<UINT>(i));
    CQuickoraCustomPropertyPage* pages[] = {&dvd, &folders, &capture, &general};
    // The pages read the facade when they load and when they apply, so it has to be handed over
    // before the sheet runs.
    for (CQuickoraCustomPropertyPage* page : pages) page->CreatePage(&facade);
    for (int i = 0; i < 4; ++i) sheet.AddPage(captions[i], i, pages[i], new CxSkinButton(), 0);
    sheet.DoModal();
}

} // namespace Varnis
