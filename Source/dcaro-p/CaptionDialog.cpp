/*
 * Supplies the previewer's shared dialog parts: a dialog base, a message box, a picture button and
 * tool tips. Button captions and tips can be given as string ids, which LoadText turns into text.
 * Open message boxes are kept in a list, so that EndMessageBoxes can close nested ones and refuse
 * later ones. A picture button needs LoadImages first, which ties it to its control and fills the
 * image list; mouse messages then set the hover flag that DrawItem uses to pick a picture.
 */
#include "CaptionDialog.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Mfc/AfxWinDefs.h"
#include "Resource/Resource.h"
#include "Utility/LDebug.h"
#include "WidgetKit/KitResourceIds.h"

namespace Previewer {

namespace {

constexpr BYTE kShiftJisCharset = 128;
constexpr BYTE kTrueTypePrecision = 4;
constexpr COLORREF kDisabledText = 0x808080;
// Black pixels in the button pictures are the transparent ones, so black in the artwork shows the
// dialog's face colour instead.
constexpr COLORREF kMask = 0x000000;

} // namespace

void InstallPreviewerKitIds()
{
    KitResourceIds ids;
    // Caption button i gets id 1332 + i, so the resources must be numbered without gaps in the
    // kit's order.
    for (UINT i = 0; i < ids.captionButtons.size(); ++i) ids.captionButtons[i] = 1332 + i;
    ids.captionActive = 10001;
    InstallKitResourceIds(ids);
}

std::u16string LoadText(UINT id)
{
    char16_t buffer[1024] = {};
    const int length = LoadStringW(reinterpret_cast<HMODULE>(AfxGetResourceHandle()), id, buffer, 1024);
    // A missing string gives length 0 and so an empty result. Text that does not fit the buffer is
    // cut to 1023 characters plus the terminator.
    return std::u16string(buffer, static_cast<std::size_t>(std::max(length, 0)));
}

// ---- The dialog base --------------------------------------------------------

IMPLEMENT_DYNAMIC(CCaptionDialog, VarnisDialog)

BEGIN_MESSAGE_MAP(CCaptionDialog, VarnisDialog)
AFX_WM(WM_ACTIVATEAPP, AFX_THIS(t)->OnActivateApp(static_cast<BOOL>(c.wParam), static_cast<DWORD>(c.lParam));
       return 0;)
END_MESSAGE_MAP()

CCaptionDialog::CCaptionDialog(UINT templateId, CWnd* parent) : VarnisDialog(templateId, parent) { }

void CCaptionDialog::OnActivateApp(BOOL active, DWORD otherThread)
{
    // The default handling runs first, for activation as well as deactivation; the redrawing below
    // is for deactivation only.
    Default();
    if (active) return;
    // The program that becomes active may leave stale pixels of this dialog
    // under its windows: redraw them where they overlap it.
    RECT mine{};
    GetWindowRect(&mine);
    for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
        if (window == m_hWnd || !::IsWindowVisible(window)) continue;
        // On deactivation the message carries the thread of the window being activated, so windows
        // of other threads are left alone.
        if (GetWindowThreadProcessId(window, nullptr) != otherThread) continue;
        RECT theirs{};
        ::GetWindowRect(window, &theirs);
        CRect overlap;
        if (!overlap.IntersectRect(mine, theirs)) continue;
        // The overlap is in screen coordinates and RedrawWindow expects client ones. Two points
        // convert the whole rectangle: with the client area starting at x 100, a left edge of 150
        // becomes 50.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&overlap), 2);
        // This only invalidates the area; the other program paints it when it handles its own
        // paint message.
        RedrawWindow(window, &overlap, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
    }
}

// ---- The message box ---------------------------------------------------------

namespace {

class CMessageBoxDialog : public CCaptionDialog {
public:
    static constexpr UINT kTemplate = 120;
    static constexpr int kText = 1160;
    // The strings are kept as members because the controls that show them do not exist until
    // DoModal creates the window.
    CMessageBoxDialog(CWnd* owner, std::u16string text, std::u16string caption)
        : CCaptionDialog(kTemplate, owner), m_text(std::move(text)), m_caption(std::move(caption))
    {
    }
    BOOL OnInitDialog() override
    {
        CCaptionDialog::OnInitDialog();
        SetWindowText(m_caption.c_str());
        SetDlgItemText(kText, m_text.c_str());
        return TRUE;
    }

private:
    std::u16string m_text;
    std::u16string m_caption;
};


// The boxes up, innermost last, and whether the previewer is ending; the
// boxes' (the dialog's) thread only.
std::vector<CMessageBoxDialog*> g_boxesUp;
// Once set it is not cleared here, so later calls to PreviewerMessageBox return at once.
bool g_boxesEnded = false;

} // namespace

INT_PTR PreviewerMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption)
{
    // Logged before the check below, so a message that is no longer shown still reaches the log.
    Varnis::LFILE_LOG(u"PreviewerMessageBox %s\n", text.c_str());
    if (g_boxesEnded) return IDOK;
    CMessageBoxDialog box(owner, text, caption);
    // The box lives on this stack frame. Nested calls push and pop in strict order, so the list
    // holds a pointer only while its box exists.
    g_boxesUp.push_back(&box);
    box.DoModal();
    g_boxesUp.pop_back();
    return IDOK;
}

void EndMessageBoxes()
{
    // Set before the boxes close, so code that resumes after one of them cannot open another.
    g_boxesEnded = true;
    // Entries are not removed here: each PreviewerMessageBox call takes out its own when its
    // DoModal returns.
    for (CMessageBoxDialog* box : g_boxesUp)
        if (box->m_hWnd) box->EndDialog(IDOK);
}

// ---- The image button -------------------------------------------------------

IMPLEMENT_DYNAMIC(CImageButton, CButton)

BEGIN_MESSAGE_MAP(CImageButton, CButton)
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

CImageButton::CImageButton()
{
    LOGFONTW font{};
    // A negative height asks for a character height of 12 pixels rather than a cell height.
    font.lfHeight = -12;
    font.lfCharSet = kShiftJisCharset;
    font.lfOutPrecision = kTrueTypePrecision;
    const char16_t face[] = u"MS UI Gothic";
    std::copy(std::begin(face), std::end(face), font.lfFaceName);
    m_font.CreateFontIndirect(&font);
}

CImageButton::~CImageButton() = default;

// Returns TRUE only when all four pictures were loaded. Later calls skip the subclassing and just
// exchange the pictures, for example with another suffix.
BOOL CImageButton::LoadImages(UINT id, CWnd* parent, const char16_t* suffix, const char16_t* baseName)
{
    if (!m_loaded) {
        if (!parent || !SubclassDlgItem(id, parent)) return FALSE;
        m_loaded = true;
    }
    std::u16string base;
    if (baseName) {
        base = baseName;
    } else {
        // Without a base name the control's window text names the pictures: text "PLAY" and suffix
        // "2" load PLAYU2, PLAYD2, PLAYF2 and PLAYX2.
        CString text;
        GetWindowText(text);
        base = text.GetString();
    }
    const std::u16string tail = suffix ? suffix : u"";
    m_images.DeleteImageList();
    HINSTANCE module = AfxGetResourceHandle();
    bool first = true;
    // The order fixes the image numbers DrawItem relies on: 0 normal, 1 pressed, 2 under the
    // mouse, 3 disabled.
    for (const char16_t* state : {u"U", u"D", u"F", u"X"}) {
        const std::u16string name = base + state + tail;
        CBitmap bitmap;
        if (!bitmap.Attach(LoadBitmapW(module, name.c_str()))) continue;
        // The first picture found sets the size of the image list and of the control, so the
        // others should have the same size.
        if (first) {
            BITMAP size{};
            GetObjectW(bitmap.m_hObject, sizeof size, &size);
            m_images.Create(size.bmWidth, size.bmHeight, ILC_COLOR24 | ILC_MASK, 4, 4);
            SetWindowPos(nullptr, 0, 0, size.bmWidth, size.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            first = false;
        }
        m_images.Add(&bitmap, kMask);
    }
    Invalidate(FALSE);
    return ImageCount() == 4;
}

void CImageButton::SetText(const std::u16string& text)
{
    m_text = text;
    // Text may be set before the control is attached; it is then drawn with the first paint.
    if (m_hWnd) Invalidate(FALSE);
}

void CImageButton::SetText(UINT stringId)
{
    SetText(LoadText(stringId));
}

void CImageButton::DrawItem(DRAWITEMSTRUCT* item)
{
    CDC* dc = CDC::FromHandle(item->hDC);
    const bool disabled = (item->itemState & ODS_DISABLED) != 0;
    const bool pressed = (item->itemState & ODS_SELECTED) != 0;
    // Disabled wins over pressed, and pressed over hover, so a pressed button under the mouse
    // shows image 1.
    const int image = disabled ? 3 : pressed ? 1 : m_hover ? 2 : 0;
    // What the images leave transparent shows the dialog's face.
    dc->FillSolidRect(&item->rcItem, VarnisDialog::kFaceColour);
    if (m_images.m_hImageList && image < ImageCount()) {
        m_images.DrawIndirect(dc, image, POINT{0, 0}, SIZE{0, 0}, ILD_TRANSPARENT);
    }
    if (m_text.empty()) return;
    CRect r(item->rcItem);
    // The caption moves with the pressed look, 2 pixels right and down.
    if (pressed) r.OffsetRect(2, 2);
    HGDIOBJ oldFont = dc->SelectObject(&m_font);
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(disabled ? kDisabledText : 0x000000);
    DrawTextW(*dc, m_text.c_str(), static_cast<int>(m_text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    // The font is a member and the device context is not ours, so the old font goes back before
    // returning.
    dc->SelectObject(oldFont);
}

void CImageButton::OnMouseMove(UINT, CPoint)
{
    Default();
    // One tracking request brings one leave message, so it is made on entry only. OnMouseLeave
    // clears the flag, which lets the next entry ask again.
    if (m_hover) return;
    m_hover = true;
    Invalidate(FALSE);
    TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
    TrackMouseEvent(&track);
}

void CImageButton::OnMouseLeave()
{
    Default();
    m_hover = false;
    Invalidate(FALSE);
}

// ---- Tool tips ----------------------------------------------------------------

bool PreviewerToolTips::Create(CWnd* dialog)
{
    if (!m_tips.Create(dialog)) return false;
    m_tips.SetDelayTime(TTDT_AUTOPOP, 30000);
    m_tips.SetDelayTime(TTDT_INITIAL, 0);
    m_tips.SetDelayTime(TTDT_RESHOW, 0);
    // Setting a maximum width also lets a tip wrap and show line breaks instead of staying on one
    // line.
    m_tips.SetMaxTipWidth(500);
    m_tips.SetTipBkColor(VarnisDialog::kFaceColour);
    m_tips.SetTipTextColor(VarnisDialog::kTextColour);
    return true;
}

void PreviewerToolTips::Add(CWnd* control, UINT stringId)
{
    if (!m_tips.m_hWnd || !control || !control->m_hWnd) return;
    std::u16string text = LoadText(stringId);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // The tool is identified by the control's window handle, and the tip control watches that
    // window's mouse messages itself, so the dialog need not relay them.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = ::GetParent(control->m_hWnd);
    tool.uId = reinterpret_cast<UINT_PTR>(control->m_hWnd);
    tool.lpszText = text.data();
    m_tips.SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void PreviewerToolTips::Update(CWnd* control, UINT stringId)
{
    if (!m_tips.m_hWnd || !control || !control->m_hWnd) return;
    std::u16string text = LoadText(stringId);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND;
    // Parent and control handle must be the same pair that Add registered, because they are how
    // the tip control finds the tool whose text changes.
    tool.hwnd = ::GetParent(control->m_hWnd);
    tool.uId = reinterpret_cast<UINT_PTR>(control->m_hWnd);
    tool.lpszText = text.data();
    m_tips.SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

} // namespace Previewer
