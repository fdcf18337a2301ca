/*
 * Drives the theme column: a title box, a category list, a preview with music, and a scrolling row
 * of theme samples. Choices are not applied here; a click on a sample or a new category is posted
 * to the start view, while Refresh and ShowActiveTheme read the active category and theme back
 * from the facade. The samples window is made separately, by CreateSamples, which also ends the
 * dialog's duty to delete it. The edited title leaves when ActivateStep(false) posts it to the
 * parent.
 */
#include "StartThemeDialog.h"

#include <algorithm>

#include "StartFacade.h"
#include "StartRectBuilder.h"
#include "VarnisShell/ThemeChoice.h"
#include "Stylestead/ILThemeCategory.h"
#include "Utility/Exceptions.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr COLORREF kPanel = RGB(245, 245, 247);
constexpr COLORREF kText = RGB(39, 43, 64);
constexpr COLORREF kSamplesBack = RGB(229, 229, 229);
constexpr int kCellPitch = 104;
constexpr int kCellLeft = 36;

void LoadNine(CBitmap* parts[9], std::initializer_list<UINT> ids)
{
    int i = 0;
    for (UINT id : ids) parts[i++] = BitmapFactory::GetBitmap(id);
}

} // namespace

// ---------------------------------------------------------------- samples

BEGIN_MESSAGE_MAP(StartThemeSamples, CScrollView)
    ON_WM_LBUTTONDOWN()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

StartThemeSamples::StartThemeSamples() { m_context.m_pCurrentDoc = &m_document; }

BOOL StartThemeSamples::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                               UINT id, void* context)
{
    return CScrollView::Create(className, windowName, style, rect, parent, id, context ? context : &m_context);
}

void StartThemeSamples::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    m_selected = BitmapFactory::GetBitmap(250);
    m_other = BitmapFactory::GetBitmap(249);
    m_bars.Install(this);
}

RECT StartThemeSamples::CellRect(unsigned index)
{
    // Index 2 gives left 104 * 2 + 36 = 244, thus the cell {244, 6, 312, 62} in content
    // coordinates.
    const LONG left = static_cast<LONG>(kCellPitch * index + kCellLeft);
    return RECT{left, 6, left + 68, 62};
}

void StartThemeSamples::SetCategory(ILThemeCategory* category)
{
    m_category = category;
    const unsigned count = category ? category->GetThemeCount() : 0;
    // One byte per theme, 1 for the active one; an active index out of range leaves no cell
    // marked.
    m_selection.assign(count, 0);
    if (category && category->GetActiveThemeIndex() < count) m_selection[category->GetActiveThemeIndex()] = 1;
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    // Room for the horizontal bar and 2 pixels is taken off so that the content fits without
    // vertical scrolling. Five themes make a width of 5 * 104 + 36 = 556.
    const int height = client.Height() - ::GetSystemMetrics(SM_CYHSCROLL) - 2;
    SetScrollSizes(MM_TEXT, CSize(static_cast<int>(count) * kCellPitch + kCellLeft, height));
    SendMessage(WM_NCPAINT, 1, 0);
    InvalidateRect(nullptr, TRUE);
}

void StartThemeSamples::OnDraw(CDC* dc)
{
    const CSize total = GetTotalSize();
    if (total.cx <= 0 || total.cy <= 0) return;
    OffscreenDC memory(dc, total.cx, total.cy);
    if (!memory.Ready()) return;
    CDC* m = memory.dc();
    CBrush back(kSamplesBack);
    const RECT all{0, 0, total.cx, total.cy};
    ::FillRect(m->m_hDC, &all, back);
    CWnd* parent = GetParent();
    HGDIOBJ oldFont = nullptr;
    if (parent) {
        if (HGDIOBJ font = reinterpret_cast<HGDIOBJ>(parent->SendMessage(WM_GETFONT, 0, 0)))
            oldFont = ::SelectObject(m->m_hDC, font);
    }
    ::SetBkMode(m->m_hDC, TRANSPARENT);
    ::SetTextColor(m->m_hDC, kText);
    CRect client;
    GetClientRect(&client);
    const int textBottom = client.Height() - ::GetSystemMetrics(SM_CYHSCROLL);
    for (unsigned i = 0; m_category && i < m_selection.size(); ++i) {
        const RECT cell = CellRect(i);
        DrawStretchedBitmap(m, cell, m_selection[i] ? m_selected : m_other);
        const ILDvdTheme* theme = m_category->GetTheme(i);
        if (TImageFactory::Picture picture = LoadThemePicture(theme->GetThemeSamplePicture()))
            picture->StretchDraw(m->m_hDC, cell.left + 6, cell.top + 6, 48, 36, SRCCOPY);
        // Cell 0 spans 36 to 104 and its caption 18 to 122, where the caption of cell 1 begins, so
        // captions wrap without running into each other.
        RECT text{cell.left - 18, cell.bottom, cell.right + 18, textBottom};
        ::DrawTextW(m->m_hDC, theme->GetName().GetString(), -1, &text, DT_CENTER | DT_WORDBREAK);
    }
    if (oldFont) ::SelectObject(m->m_hDC, oldFont);
    memory.CopyTo(dc, 0, 0);
}

BOOL StartThemeSamples::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    const CSize total = GetTotalSize();
    // The two bands right of and below the drawn surface.
    CBrush back(kSamplesBack);
    // Just what OnDraw's surface does not cover is erased, which avoids flicker. Two themes are
    // 244 wide, so in a client area 320 wide the right band runs from 244 to 320.
    const RECT right{total.cx, client.top, client.right, client.bottom};
    const RECT below{client.left, total.cy, std::min<LONG>(total.cx, client.right), client.bottom};
    if (right.left < right.right) ::FillRect(dc->m_hDC, &right, back);
    if (below.top < below.bottom) ::FillRect(dc->m_hDC, &below, back);
    return FALSE;
}

void StartThemeSamples::OnLButtonDown(UINT flags, CPoint point)
{
    // Cells are in content coordinates, so the scroll offset is added: a click at x 100 scrolled
    // by 200 is at 300, in cell 2 (244 to 312).
    const CPoint scrolled = GetScrollPosition();
    const POINT at{point.x + scrolled.x, point.y + scrolled.y};
    for (unsigned i = 0; i < m_selection.size(); ++i) {
        const RECT cell = CellRect(i);
        if (at.x < cell.left || at.x >= cell.right || at.y < cell.top || at.y >= cell.bottom) continue;
        // A click on the chosen cell posts nothing. At most one byte is 1, so the search may stop
        // at the first.
        if (m_selection[i] == 0) {
            for (BYTE& byte : m_selection) {
                if (byte == 1) {
                    byte = 0;
                    break;
                }
            }
            m_selection[i] = 1;
            CWnd* parent = GetParent();
            if (CWnd* view = parent ? parent->GetParent() : nullptr) view->PostMessage(WM_VARNIS_THEME_SELECT, i, 0);
            InvalidateRect(nullptr, TRUE);
        }
        break;
    }
    CScrollView::DefWindowProc(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

// ----------------------------------------------------------------- dialog

BEGIN_MESSAGE_MAP(StartThemeDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_CBN_SELCHANGE(1025, OnCategoryChanged)
    ON_BN_CLICKED(1085, OnMutePressed)
    ON_WM_NCDESTROY()
END_MESSAGE_MAP()

StartThemeDialog::StartThemeDialog(StartFacade* facade)
    : m_mute(false, kPanel), m_samples(new StartThemeSamples), m_facade(facade), m_brush(kPanel)
{
    LoadNine(m_background, {294, 280, 291, 279, 279, 293, 295, 246, 292});
    LoadNine(m_previewFrame, {242, 241, 243, 239, 248, 240, 237, 236, 238});
    LoadNine(m_samplesFrame, {234, 233, 235, 231, 279, 232, 229, 228, 230});
}

StartThemeDialog::~StartThemeDialog()
{
    // Until CreateSamples runs the dialog owns the samples; afterwards the view deletes itself
    // with its window, as MFC views do.
    if (!m_samplesHandedOver) delete m_samples;
}

void StartThemeDialog::CreateSamples(const RECT& rect)
{
    if (m_samplesHandedOver) return;
    // Set before Create, because a failed Create also ends in the view deleting itself; the
    // pointer is then just dropped.
    m_samplesHandedOver = true;
    if (m_samples->Create(nullptr, u"StartThemeSamples", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect, this, 0)) {
        m_samples->OnInitialUpdate();
    } else {
        m_samples = nullptr;
    }
}

BOOL StartThemeDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_mute.SubclassDlgItem(1085, this);
    m_preview.SubclassDlgItem(1028, this);
    m_title.SubclassDlgItem(1024, this);
    m_categories.SubclassDlgItem(1025, this);

    const LStringArray& names = m_facade->GetThemeCategoryNameList();
    for (std::uint32_t i = 0; i < names.GetCount(); ++i) m_categories.AddString(names.GetString(i).GetString());
    // Where the category box has an edit control as its child, read-only lets the user pick a
    // category but not type one.
    if (HWND edit = ::GetWindow(m_categories.m_hWnd, GW_CHILD)) ::SendMessageW(edit, EM_SETREADONLY, TRUE, 0);

    RestoreStoredThemeChoice(*m_facade);
    // Comes after the restore, so that restoring the stored choice does not leave the themes
    // marked as modified.
    m_facade->ClearModified();
    return TRUE;
}

void StartThemeDialog::OnNcDestroy()
{
    // Child windows are gone before their parent's WM_NCDESTROY, so a handed-over pointer is stale
    // here; one not handed over stays for the destructor.
    if (m_samplesHandedOver) m_samples = nullptr;
    CDialog::OnNcDestroy();
}

void StartThemeDialog::ShowTheme(const ILDvdTheme& theme)
{
    ShowThemeInPreview(m_preview, theme);
    // The music comes from the active theme and not from `theme`, so the theme must be made active
    // first for picture and sound to agree.
    PlayThemeMusic();
}

void StartThemeDialog::ShowActiveTheme()
{
    ILThemeCategory* category = m_facade->GetThemeCategoryObservable(m_facade->GetActiveThemeCategoryIndex());
    if (!category || category->GetThemeCount() == 0) return;
    ShowTheme(*category->GetTheme(category->GetActiveThemeIndex()));
}

void StartThemeDialog::PlayThemeMusic()
{
    // Stopping comes before the mute test, so a call with the box ticked silences what plays.
    StopThemeMusic();
    const bool muted = m_mute.m_hWnd && m_mute.GetCheck() == BST_CHECKED;
    SaveThemeDword(kGeneralKey, kPreviewMuteValue, muted ? 1 : 0);
    ILThemeCategory* category = m_facade->GetThemeCategoryObservable(m_facade->GetActiveThemeCategoryIndex());
    if (muted || !category || category->GetThemeCount() == 0) return;
    PlayThemeSampleMusic(*category->GetTheme(category->GetActiveThemeIndex()));
}

void StartThemeDialog::Refresh()
{
    if (m_title.m_hWnd) m_title.SetWindowText(m_facade->GetContentTitle().GetString());
    ILThemeCategory* category = m_facade->GetThemeCategoryObservable(m_facade->GetActiveThemeCategoryIndex());
    if (m_samples) m_samples->SetCategory(category);
    // SetCurSel sends no CBN_SELCHANGE, so this does not post a category change back to the view.
    if (m_categories.m_hWnd) m_categories.SetCurSel(static_cast<int>(m_facade->GetActiveThemeCategoryIndex()));
}

LString StartThemeDialog::GetContentTitle() const
{
    if (!m_title.m_hWnd) return LString();
    return LString(GetWindowTextString(m_title.m_hWnd).c_str());
}

void StartThemeDialog::ActivateStep(bool active)
{
    if (active) {
        Refresh();
        if (m_mute.m_hWnd)
            m_mute.SetCheck(LoadThemeDword(kGeneralKey, kPreviewMuteValue) == 1 ? BST_CHECKED : BST_UNCHECKED);
        return;
    }
    CWnd* parent = GetParent();
    if (!parent) return;
    // The message is handled after this returns, so the title travels as a heap copy. The receiver
    // owns it once posted; if posting fails it is deleted here.
    auto* title = new LString(GetContentTitle());
    if (!parent->PostMessage(WM_VARNIS_SET_CONTENT_TITLE, reinterpret_cast<WPARAM>(title), 0)) delete title;
}

void StartThemeDialog::OnCategoryChanged()
{
    const int selected = m_categories.GetCurSel();
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_VARNIS_THEME_CATEGORY_CHANGE, static_cast<WPARAM>(selected < 0 ? 0 : selected), 0);
}

void StartThemeDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC memory(&dc, client.Width(), client.Height());
    // CPaintDC has already validated the window, so leaving here brings no endless stream of
    // WM_PAINT.
    if (!memory.Ready()) return;
    DrawNinePartBitmap(memory.dc(), client, m_background);
    if (m_builder) {
        StartThemeFrameRects frames;
        m_builder->GetThemeDialogFrameRects(frames);
        DrawNinePartBitmap(memory.dc(), frames.preview, m_previewFrame);
        DrawNinePartBitmap(memory.dc(), frames.samples, m_samplesFrame);
    }
    memory.CopyTo(&dc, 0, 0);
}

HBRUSH StartThemeDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    if (kind == kColorEdit || kind == kColorListBox) {
        // Default comes first since it sets the DC's colours itself and would undo the text
        // colour.
        HBRUSH brush = reinterpret_cast<HBRUSH>(Default());
        ::SetTextColor(dc->m_hDC, kText);
        return brush;
    }
    if (kind == kColorStatic) {
        ::SetTextColor(dc->m_hDC, kText);
        ::SetBkColor(dc->m_hDC, kPanel);
        return m_brush;
    }
    return reinterpret_cast<HBRUSH>(Default());
}

} // namespace Varnis
