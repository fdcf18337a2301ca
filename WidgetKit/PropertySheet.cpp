/*
 * Runs a modal tabbed dialog whose pages are dialogs handed over through AddPage before it opens.
 * Opening it moves the pages inside and gives each a radio button as its tab; a tab click passes
 * through OnCommand to SetActivePage, which swaps the visible page and repaints the frame. OK and
 * Cancel need the consent of every page and of the sheet before anything is applied or closed.
 * Entries, ids and captions share one index, and RemovePages empties all three on WM_DESTROY or,
 * failing that, in the destructor.
 */
#include "PropertySheet.h"

#include <algorithm>

#include "Gdi/Gdi.h"
#include "User/Controls.h"
#include "WidgetKit/BrowseFolder.h"
#include "Utility/LUnique.h"
#include "WidgetKit/KitResourceIds.h"

namespace Varnis {

namespace {

constexpr COLORREF kPanel = CCustomPropertyPage::kPanelColour;
constexpr UINT kHelpCommand = 9;
constexpr UINT kClassHelpCommand = 57670;

// The chapter-interval radios' minutes, in radio order.
const std::uint32_t* IntervalOf(int index)
{
    static const std::uint32_t values[] = {
        LSuperChapterTimeInterval::EVERY10MINUTES, LSuperChapterTimeInterval::EVERY20MINUTES,
        LSuperChapterTimeInterval::EVERY30MINUTES, LSuperChapterTimeInterval::EVERY1HOUR,
        LSuperChapterTimeInterval::EVERY2HOUR,     LSuperChapterTimeInterval::EVERY1DAY};
    return index >= 0 && index < 6 ? &values[index] : nullptr;
}
// Position of the 1 hour entry in the table above. ShowChapterInterval falls back to it, so its
// search can skip this index.
constexpr int kHourRadio = 3;

void Line(HDC dc, COLORREF colour, std::initializer_list<POINT> points)
{
    // The pen is deselected before it is deleted, since GDI does not free an object that a DC
    // still holds.
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, points.begin(), static_cast<int>(points.size()));
    SelectObject(dc, old);
    DeleteObject(pen);
}

} // namespace

// ---- Page ------------------------------------------------------------------------------

CCustomPropertyPage::CCustomPropertyPage(UINT templateId) : m_templateId(templateId) { }

CCustomPropertyPage::~CCustomPropertyPage()
{
    // The page owns both brushes. ControlColour hands them to the system without giving them away,
    // so they have to last as long as the controls can still paint.
    if (m_panelBrush) DeleteObject(m_panelBrush);
    if (m_whiteBrush) DeleteObject(m_whiteBrush);
}

BOOL CCustomPropertyPage::CreatePage(void* context, CWnd* parent)
{
    // Set before Create, because WM_INITDIALOG arrives while Create is still running and a derived
    // page may read the context there.
    m_context = context;
    return Create(m_templateId, parent);
}

// The brush fills the control's background and the DC's background colour fills the cells behind
// its text, so the two have to match. A null result sends the message on to the default handling
// in WindowProc.
HBRUSH CCustomPropertyPage::ControlColour(UINT message, HDC dc, HWND)
{
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        SetBkColor(dc, 0xFFFFFF);
        SetTextColor(dc, 0x000000);
        return m_whiteBrush;
    case WM_CTLCOLORSTATIC:
        SetBkColor(dc, kPanelColour);
        SetTextColor(dc, kTextColour);
        return m_panelBrush;
    default: return nullptr;
    }
}

LRESULT CCustomPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
    case WM_INITDIALOG:
        // Both creation messages lead here; the null tests keep a second one from replacing, and
        // so leaking, a brush already made.
        if (!m_panelBrush) m_panelBrush = CreateSolidBrush(kPanelColour);
        if (!m_whiteBrush) m_whiteBrush = CreateSolidBrush(0xFFFFFF);
        break;
    // Reports the background as erased, since WM_PAINT fills the whole client area itself; erasing
    // first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_NCPAINT: return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        // BeginPaint also validates the update region. Without the BeginPaint and EndPaint pair
        // the system would go on sending WM_PAINT.
        HDC dc = BeginPaint(m_hWnd, &paint);
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        HBRUSH brush = CreateSolidBrush(kPanelColour);
        ::FillRect(dc, &client, brush);
        DeleteObject(brush);
        EndPaint(m_hWnd, &paint);
        return 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
        if (HBRUSH brush = ControlColour(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)))
            return reinterpret_cast<LRESULT>(brush);
        break;
    default: break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

bool CCustomPropertyPage::Checked(int id) const
{
    return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED;
}

void CCustomPropertyPage::Check(int id, bool on)
{
    CheckDlgButton(m_hWnd, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void CCustomPropertyPage::Enable(int id, bool on)
{
    // An id with no control on this page is skipped, so pages with different templates can share
    // the helpers.
    if (HWND control = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(control, on);
}

void CCustomPropertyPage::BrowseFolderInto(int edit, const LString& prompt)
{
    CWnd* sheet = GetParent();
    // Has to be matched by the send with 0 at the end, or the sheet would go on ignoring help. A
    // cancelled chooser still reaches that second send, and an early return added in between would
    // break the pair.
    if (sheet) sheet->SendMessage(ProhibitShowHelpMessage(), 1, 0);
    CString current;
    if (CWnd* field = GetDlgItem(edit)) field->GetWindowText(current);
    BrowseFolder browser(m_hWnd, 0);
    if (browser.Browse(prompt, LFolder(LString(std::u16string(current.GetString()))))) {
        const LString chosen = browser.GetFolder();
        // Setting an edit's text raises a change notification even for equal text, so an unchanged
        // folder leaves the field alone.
        if (chosen.str() != current.GetString()) SetDlgItemText(edit, chosen.str().c_str());
    }
    if (sheet) sheet->SendMessage(ProhibitShowHelpMessage(), 0, 0);
}

void CCustomPropertyPage::ShowChapterInterval(int firstRadio)
{
    const std::uint32_t interval = LUnique::GetInstance()->GetSuperChapterTimeInterval();
    // The fallback is put in place first and overwritten by a match. A stored EVERY2HOUR matches
    // index 4 and checks firstRadio + 4; a value not in the table leaves firstRadio + 3.
    int checked = firstRadio + kHourRadio;
    if (interval == LSuperChapterTimeInterval::UNCONDITIONALLY) {
        for (int i = 0; i < 6; ++i) Enable(firstRadio + i, false);
        checked = firstRadio;
    } else {
        for (int i = 0; i < 6; ++i)
            if (i != kHourRadio && *IntervalOf(i) == interval) checked = firstRadio + i;
    }
    // Checks one radio and clears the other five of the range, so nothing needs clearing
    // beforehand.
    CheckRadioButton(m_hWnd, firstRadio, firstRadio + 5, checked);
}

void CCustomPropertyPage::StoreChapterInterval(int firstRadio)
{
    // The sixth radio is not tested: when none of the first five is checked, this starting value
    // is what gets stored.
    std::uint32_t interval = LSuperChapterTimeInterval::EVERY1DAY;
    for (int i = 0; i < 5; ++i)
        if (Checked(firstRadio + i)) {
            interval = *IntervalOf(i);
            break;
        }
    LUnique::GetInstance()->SetSuperChapterTimeInterval(interval);
}

// ---- Sheet -----------------------------------------------------------------------------

CCustomPropertySheet::CCustomPropertySheet() : VarnisDialog(KitIds().sheetTemplate, nullptr) { }

CCustomPropertySheet::~CCustomPropertySheet()
{
    // Does nothing if WM_DESTROY already emptied the lists. If pages are left, OnPageRemoved runs
    // in this class's own version, because the derived part of the object is gone by now.
    RemovePages();
}

// The sheet takes over the tab object in either case and deletes it; the page object is deleted
// only when deletePage is 1. Pages must be CCustomPropertyPage objects although the parameter is a
// plain CWnd, because help, OK and Cancel cast them. Add them before the sheet opens, since
// OnInitDialog is what places pages and creates tab windows.
int CCustomPropertySheet::AddPage(const CString& caption, int pageId, CWnd* page, CxSkinButton* tab, int deletePage)
{
    if (!page) {
        if (tab) {
            if (tab->m_hWnd) tab->DestroyWindow();
            delete tab;
        }
        return -1;
    }
    // The three lists grow together, so one index finds the entry, the id and the caption. A
    // change to one has to be made to all.
    m_pages.push_back(Entry{page, tab, deletePage});
    m_ids.push_back(pageId);
    m_captions.push_back(caption);
    const int index = static_cast<int>(m_pages.size()) - 1;
    OnPageAdded(index, pageId);
    return index;
}

BOOL CCustomPropertySheet::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    m_ok.SubclassDlgItem(IDOK, this);
    m_help.SubclassDlgItem(kHelpCommand, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    // A button's type is a value in the low four style bits, not a set of flags, so the old type
    // is cleared before BS_OWNERDRAW goes in.
    for (CWnd* button : {static_cast<CWnd*>(&m_ok), static_cast<CWnd*>(&m_help), static_cast<CWnd*>(&m_cancel)})
        if (button->m_hWnd) button->ModifyStyle(0x0F, BS_OWNERDRAW);

    RECT client{};
    GetClientRect(&client);
    const HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0));
    int x = 10;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        Entry& entry = m_pages[i];
        ::SetParent(entry.page->m_hWnd, m_hWnd);
        // SetParent does not touch these styles, so a page that was a popup has to be turned into
        // a child by hand.
        entry.page->ModifyStyle(WS_POPUP | WS_CAPTION, WS_CHILD);
        // Keeps the page inside the frame that DrawSheet paints. With a 400 by 300 client area the
        // page covers x 12 to 388 and y 32 to 258, while the frame is laid out from 10 to 390 and
        // from 30 to 260.
        entry.page->SetWindowPos(nullptr, 12, 32, client.right - 24, client.bottom - 74, SWP_NOZORDER | SWP_NOACTIVATE);
        DWORD style = WS_CHILD | WS_TABSTOP | BS_AUTORADIOBUTTON;
        // Only the first tab starts a group, so the tabs form one set of automatic radio buttons
        // and clicking one unchecks the others.
        if (i == 0) style |= WS_GROUP;
        // OnCommand turns the id back into an index by subtracting kFirstTab and accepts ten ids,
        // so at most ten tabs can switch pages.
        const UINT id = kFirstTab + static_cast<UINT>(i);
        HWND tab = CreateWindowExW(0, u"BUTTON", m_captions[i].GetString(), style, x, 10, 60, 20, m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
        // The button was created without WS_VISIBLE, so for an entry without a tab object it stays
        // hidden, and x does not advance.
        if (!tab || !entry.tab) continue;
        entry.tab->SubclassWindow(tab);
        ::SendMessageW(tab, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        const auto& skin = KitIds().sheetTab;
        entry.tab->SetSkin(skin[0], skin[1], skin[2], 0, 0, 0, 3, 0, 2);
        SIZE extent{};
        if (HDC dc = GetWindowDC(tab)) {
            // A window DC starts with the system font. Without selecting the dialog's font the
            // text would be measured in the wrong one.
            HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
            GetTextExtentPoint32W(dc, m_captions[i].GetString(), m_captions[i].GetLength(), &extent);
            if (old) SelectObject(dc, old);
            ReleaseDC(tab, dc);
        }
        // Text 80 wide gives a tab of 90; text 45 wide gives 55, which is raised to 60. If no DC
        // was available the extent is 0 and the tab also gets 60.
        const int width = std::max<int>(extent.cx + 10, 60);
        ::SetWindowPos(tab, nullptr, x, 10, width, 20, SWP_NOZORDER | SWP_NOACTIVATE);
        x += width;
        ::ShowWindow(tab, SW_SHOW);
    }
    SetWindowText(m_caption.GetString());
    if (!m_pages.empty()) SetActivePage(0);
    return TRUE;
}

BOOL CCustomPropertySheet::SetActivePage(int index)
{
    if (index >= static_cast<int>(m_pages.size()) || index < 0) return FALSE;
    // Before the first activation m_current is -1, so opening the sheet with page 0 does not stop
    // here.
    if (index == m_current) return TRUE;
    if (IsValidPage(m_current)) m_pages[m_current].page->ShowWindow(SW_HIDE);
    m_pages[index].page->ShowWindow(SW_SHOW);
    m_current = index;
    if (CxSkinButton* tab = m_pages[index].tab; tab && tab->m_hWnd) tab->SetCheck(1);
    if (m_hWnd) {
        // Painted at once because the gap in the frame's top line has to move to the new tab.
        if (HDC dc = ::GetDC(m_hWnd)) {
            DrawSheet(dc);
            ::ReleaseDC(m_hWnd, dc);
        }
    }
    return TRUE;
}

BOOL CCustomPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id >= kFirstTab && id < kFirstTab + 10 && HIWORD(wParam) == BN_CLICKED) {
        // The old page is told before the switch and the new one after it. A click on the current
        // tab still sends both calls, although SetActivePage then changes nothing.
        if (IsValidPage(m_current)) OnPageLeave(m_current, m_ids[m_current]);
        const int index = static_cast<int>(id - kFirstTab);
        SetActivePage(index);
        if (IsValidPage(index)) OnPageEnter(index, m_ids[index]);
        return TRUE;
    }
    if (id == kHelpCommand) {
        RunHelp();
        return TRUE;
    }
    // Swallowed here so that this command does not reach the base class.
    if (id == kClassHelpCommand) return TRUE;
    return VarnisDialog::OnCommand(wParam, lParam);
}

void CCustomPropertySheet::RunHelp()
{
    if (IsValidPage(m_current)) static_cast<CCustomPropertyPage*>(m_pages[m_current].page)->OnPageHelp();
    OnHelpRequest();
}

void CCustomPropertySheet::OnOK()
{
    // Asking and applying are separate passes: if any page or the sheet refuses, no page has
    // applied anything yet and the dialog stays open.
    for (const Entry& entry : m_pages)
        if (!static_cast<CCustomPropertyPage*>(entry.page)->OnQueryApply()) return;
    if (!OnQueryOK()) return;
    for (const Entry& entry : m_pages) static_cast<CCustomPropertyPage*>(entry.page)->OnApply();
    OnOKDone();
    EndDialog(IDOK);
}

void CCustomPropertySheet::OnCancel()
{
    // The same two passes as OnOK: one refusal keeps the dialog open before any page has been told
    // of the cancel.
    for (const Entry& entry : m_pages)
        if (!static_cast<CCustomPropertyPage*>(entry.page)->OnQueryCancelPage()) return;
    if (!OnQueryCancel()) return;
    for (const Entry& entry : m_pages) static_cast<CCustomPropertyPage*>(entry.page)->OnCancelPage();
    OnCancelDone();
    EndDialog(IDCANCEL);
}

LRESULT CCustomPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HELP) {
        const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
        // Help asked for a window or control ends here; other kinds of help request go on to the
        // base class.
        if (info && info->iContextType == HELPINFO_WINDOW) {
            RunHelp();
            return 0;
        }
    }
    // Child windows still exist when WM_DESTROY arrives, so pages and tabs can be taken down in
    // order, while overrides of OnPageRemoved can still be reached.
    if (message == WM_DESTROY) RemovePages();
    return VarnisDialog::WindowProc(message, wParam, lParam);
}

void CCustomPropertySheet::RemovePages()
{
    for (int i = static_cast<int>(m_pages.size()) - 1; i >= 0; --i) {
        Entry& entry = m_pages[i];
        // Called while the page's window and object still exist, so an override can read from
        // them.
        OnPageRemoved(i, m_ids[i]);
        if (entry.page->m_hWnd) entry.page->DestroyWindow();
        if (entry.deletePage == 1) delete entry.page;
        if (entry.tab) {
            if (entry.tab->m_hWnd) entry.tab->DestroyWindow();
            delete entry.tab;
        }
    }
    m_pages.clear();
    m_ids.clear();
    m_captions.clear();
    m_current = -1;
}

void CCustomPropertySheet::DrawClientBackground(CDC* dc)
{
    if (dc) DrawSheet(*dc);
}

void CCustomPropertySheet::DrawSheet(HDC dc)
{
    RECT client{};
    GetClientRect(&client);
    HBRUSH panel = CreateSolidBrush(kPanel);
    ::FillRect(dc, &client, panel);
    if (!m_pages.empty() && m_pages.front().page->m_hWnd) {
        // OnInitDialog gives all pages the same rectangle, so the first one stands for whichever
        // is visible.
        RECT page{};
        m_pages.front().page->GetWindowRect(&page);
        ScreenToClient(&page);
        page.left -= 1;
        page.top -= 1;
        page.right += 1;
        page.bottom += 1;
        ::FillRect(dc, &page, panel);
    }
    DeleteObject(panel);
    if (!IsValidPage(m_current)) return;
    const int left = 10, top = 30, right = client.right - 10, bottom = client.bottom - 40;
    HPEN pen = CreatePen(PS_SOLID, 1, kFrameColour);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // With the null brush Polygon draws only the outline and leaves the panel colour inside it.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // A rectangle with each corner cut by two pixels. For a 400 by 300 client area it starts (12,
    // 30), (387, 30), (389, 32), (389, 257).
    const POINT outline[] = {{left + 2, top},        {right - 3, top},        {right - 1, top + 2}, {right - 1, bottom - 3},
                             {right - 3, bottom - 1}, {left + 2, bottom - 1}, {left, bottom - 3},   {left, top + 2}};
    Polygon(dc, outline, 8);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    // Tabs end at y 30 (10 + 20), just where the frame's top line runs. Painting that stretch in
    // the panel colour makes the current tab open into the page.
    if (CxSkinButton* tab = m_pages[m_current].tab; tab && tab->m_hWnd) {
        RECT r{};
        tab->GetWindowRect(&r);
        ScreenToClient(&r);
        Line(dc, kPanel, {{r.left, top}, {r.right, top}});
    }
    // The first tab starts at x 10, the frame's own left edge, so the cut corner is painted over
    // and the left line carried straight up to the tab.
    if (m_current == 0) {
        Line(dc, kPanel, {{left + 1, top + 1}, {left, top + 1}});
        Line(dc, kFrameColour, {{left, top + 1}, {left, top - 1}});
    }
    // Two shadow lines just outside the outline, whose last row and column are bottom - 1 and
    // right - 1.
    Line(dc, 0xCCC2C0, {{left + 2, bottom}, {right - 3, bottom}, {right, bottom - 3}, {right, top + 1}});
    Line(dc, 0xD7CFCD, {{left + 3, bottom + 1}, {right - 3, bottom + 1}, {right + 1, bottom - 3}, {right + 1, top + 2}});
}

// ---- Help-guarded sheet ------------------------------------------------------------------

UINT ProhibitShowHelpMessage()
{
    // The system returns the same number for the same string, so the page that sends and the sheet
    // that receives agree without sharing a constant.
    static const UINT message = RegisterWindowMessageW(u"ProhibitShowHelp");
    return message;
}

LRESULT HelpGuardedPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == ProhibitShowHelpMessage()) {
        m_helpProhibited = wParam != 0;
        return 1;
    }
    if (message == WM_HELP && m_helpProhibited) return 0;
    return CCustomPropertySheet::WindowProc(message, wParam, lParam);
}

} // namespace Varnis
