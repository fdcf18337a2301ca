/*
 * Runs several small dialogs: a balloon that works out where its tail goes, a duplicate prompt, a
 * one-line text input and a work-finished question. Controls are subclassed in OnInitDialog after
 * the base call, and results leave through the dialog's end code or, for text input, through
 * m_text.
 */
#include "WidgetKit/SmallDialogs.h"

#include "User/Controls.h"
#include "WidgetKit/KitResourceIds.h"
#include "WidgetKit/RegisteredMessages.h"

namespace {

void MakeRound(RoundButton& button, UINT id, CWnd* dialog)
{
    // The style changes only if the control was found and subclassed. The button type is replaced
    // as a whole, since type values are numbers and not flags to be combined.
    if (button.SubclassDlgItem(id, dialog)) button.ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
}

} // namespace

// ---- Balloon ---------------------------------------------------------------

IMPLEMENT_DYNAMIC(BalloonDialog, CDialog)

BEGIN_MESSAGE_MAP(BalloonDialog, CDialog)
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

BalloonDialog::BalloonDialog(UINT templateId, CWnd* parent, int style, const POINT* anchor)
    : CDialog(templateId, parent), m_style(style)
{
    // The point is copied, so the caller's need not outlive the constructor.
    if (anchor) m_anchor = *anchor;
}

BOOL BalloonDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

BOOL BalloonDialog::OnEraseBkgnd(CDC* dc)
{
    RECT client{};
    GetClientRect(&client);
    // Colours are stored as blue, green, red: 0xCCC2C0 is red C0, green C2, blue CC. Styles other
    // than 0 and 3 paint nothing here.
    if (m_style == 0) dc->FillSolidRect(&client, 0xCCC2C0);
    else if (m_style == 3) dc->FillSolidRect(&client, 0xE5E5E5);
    return 0;
}

void BalloonDialog::OnPaint()
{
    CPaintDC dc(this);
    Default();
}

// Picks the window edge facing the anchor, records it in m_tailSide and returns `out` with a
// rectangle just inside that edge. The anchor is in screen coordinates, like the window rectangle.
// Left and right are tested first, so an anchor off a corner gets a side tail, and one inside or
// below the window gets the bottom. For a window from (100, 100) to (300, 200) and anchor (80,
// 150), the result is (100, 145) to (110, 160).
RECT* BalloonDialog::GetTailRect(RECT* out)
{
    RECT w{};
    GetWindowRect(&w);
    const int x = m_anchor.x;
    const int y = m_anchor.y;
    if (x < w.left) {
        m_tailSide = kTailLeft;
        *out = RECT{w.left, y - 5, w.left + 10, y + 10};
    } else if (x >= w.right) {
        m_tailSide = kTailRight;
        *out = RECT{w.right - 10, y - 5, w.right, y + 10};
    } else if (y < w.top) {
        m_tailSide = kTailTop;
        *out = RECT{x - 5, w.top, x + 10, w.top + 10};
    } else {
        m_tailSide = kTailBottom;
        *out = RECT{x - 5, w.bottom - 10, x + 10, w.bottom};
    }
    return out;
}

// ---- Import duplicate --------------------------------------------------------

BEGIN_MESSAGE_MAP(ImportDuplicateDialog, FittedMessageBox)
ON_COMMAND(ImportDuplicateDialog::kAll, OnImportAll)
ON_COMMAND(ImportDuplicateDialog::kStop, OnStop)
END_MESSAGE_MAP()

ImportDuplicateDialog::ImportDuplicateDialog(const CString& message, CWnd* parent)
    : FittedMessageBox(KitIds().importDuplicateTemplate, 1, message, parent, 1384, 1385)
{ }

// ---- Text input --------------------------------------------------------------

TextInputDialog::TextInputDialog(const CString& initialText, UINT captionStringId, CWnd* parent)
    : VarnisDialog(KitIds().textInputTemplate, parent), m_text(initialText), m_captionStringId(captionStringId)
{ }

BOOL TextInputDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    // An id of 0 keeps the title from the dialog template.
    if (m_captionStringId != 0) {
        CString caption;
        caption.LoadString(m_captionStringId);
        SetWindowText(caption.GetString());
    }
    MakeRound(m_ok, IDOK, this);
    MakeRound(m_cancel, IDCANCEL, this);
    m_edit.SubclassDlgItem(kEdit, this);
    SetDlgItemText(kEdit, m_text.GetString());
    return TRUE;
}

void TextInputDialog::OnOK()
{
    // Read before the base call ends the dialog, while the edit still holds the text. If the edit
    // is not found, m_text keeps its earlier value.
    if (CWnd* edit = GetDlgItem(kEdit)) edit->GetWindowText(m_text);
    VarnisDialog::OnOK();
}

// ---- Work finished -----------------------------------------------------------

BEGIN_MESSAGE_MAP(WorkFinishDialog, VarnisDialog)
ON_COMMAND(WorkFinishDialog::kAnother, OnAnother)
ON_COMMAND(WorkFinishDialog::kFinish, OnFinish)
END_MESSAGE_MAP()

WorkFinishDialog::WorkFinishDialog(CWnd* parent) : VarnisDialog(KitIds().workFinishTemplate, parent) { }

BOOL WorkFinishDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    MakeRound(m_buttons[0], kAnother, this);
    MakeRound(m_buttons[1], kFinish, this);
    return TRUE;
}

void WorkFinishDialog::Finish(int result)
{
    // Posted rather than sent, so the dialog closes without waiting for the receiver to handle it.
    // A missing or windowless receiver is skipped, and the dialog still ends with `result`.
    if (m_notify && m_notify->m_hWnd) ::PostMessageW(m_notify->m_hWnd, WM_VARNIS_EJECTMEDIA, 0, 0);
    EndDialog(result);
}
