/*
 * Runs the modal picture chooser for one folder: a dialog owns a scrolling list, which in turn
 * owns one child dialog per still. The dialog's set-up creates the list and posts it the folder's
 * address; the list then reads the stills, sorts them, creates the tiles and lays them out.
 * Selection is stored in the tiles alone, and a change to it posts a message to the dialog, which
 * counts again and updates its text and buttons. Import copies the files of the selected tiles
 * into the dialog's own list before the dialog ends, because the tiles go away with the windows.
 */
#include "StillImportAllView.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "VarnisShell/AppHelpers.h"
#include "MovieEditRules.h"
#include "StepViewChrome.h"
#include "StillImportRules.h"
#include "Utility/PictureDateOrder.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr UINT kCtlColorStatic = 6; // WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX
constexpr COLORREF kFace = RGB(245, 245, 247);
constexpr COLORREF kText = RGB(39, 43, 64);
constexpr COLORREF kListBackground = RGB(229, 229, 229);
constexpr UINT kAccelerators = 836;
constexpr int kMinimumWidth = 700;
constexpr int kMinimumHeight = 500;

// Used by both the tiles and the dialog. The system frees a table loaded from a resource when the
// process ends, so no caller destroys the handle.
HACCEL LoadChooserAccelerators()
{
    return ::LoadAcceleratorsW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kAccelerators));
}

} // namespace

// ---------------------------------------------------------------------------
// A picture tile.

BEGIN_MESSAGE_MAP(StillImportFileDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

StillImportFileDialog::StillImportFileDialog(const LFile& file) : StillImportTile(170), m_file(file) { }

BOOL StillImportFileDialog::CreateTile(CWnd* list)
{
    return CDialog::Create(170, list);
}

BOOL StillImportFileDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    BitmapFactory::GetBitmap(749);
    BitmapFactory::GetBitmap(750);
    if (CWnd* list = GetParent()) {
        // The tip window belongs to the list, with this tile as its tool. The tool is registered
        // first so that UpdateToolTip can then set the text for it.
        m_toolTip.Create(list, TTS_NOPREFIX);
        if (m_toolTip.m_hWnd) m_toolTip.AddTool(this, u"");
    }
    UpdateToolTip();
    m_accelerators = LoadChooserAccelerators();
    return TRUE;
}

void StillImportFileDialog::OnDestroy()
{
    // The tip was created on the list, not on this tile, so it would outlive the tile if it were
    // not destroyed here.
    if (m_toolTip.m_hWnd) m_toolTip.DestroyWindow();
    CDialog::OnDestroy();
}

// Climbs two levels, tile to list to chooser. It gives null when either parent is missing, so
// callers test the result before posting to it.
CWnd* StillImportFileDialog::Dialog() const
{
    CWnd* list = GetParent();
    return list ? list->GetParent() : nullptr;
}

void StillImportFileDialog::UpdateToolTip()
{
    const std::time_t time = StillImport::ChooserPictureDate(m_file);
    const LString name = m_file.GetFileName();
    // Builds two lines, the file name and then date and time. A null name is replaced first, since
    // building a string from a null pointer is undefined.
    m_toolTipText = std::u16string(name.GetString() ? name.GetString() : u"") + u"\n" + FormatDateText(time).Str() +
                    u" " + FormatTimeText(time).Str();
    SetToolText(m_toolTip, m_hWnd, m_toolTipText);
}

void StillImportFileDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    // Without a usable buffer the drawing goes straight to the window, and the copy at the end is
    // skipped.
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    dc->FillSolidRect(&client, kListBackground);
    DrawStretchedBitmap(dc, client, BitmapFactory::GetBitmap(m_selected ? 750 : 749));
    // Loading waits for the first paint, so a tile that is never painted reads no picture. The
    // flag is set before the load, so a file that can't be read is tried once and then stays a
    // black box.
    if (!m_pictureAsked) {
        m_pictureAsked = true;
        // The small cached picture (a reduced decode): a folder of camera
        // pictures would otherwise keep every full-size picture alive.
        m_picture = TImageFactory::GetImage(m_file.GetPathName());
    }
    // StretchDraw takes a width and height while CRect takes edges, so both branches cover the
    // same area: 5 + 60 = 65 across and 5 + 45 = 50 down.
    if (m_picture && m_picture->IsValid())
        m_picture->StretchDraw(dc->m_hDC, 5, 5, 60, 45, SRCCOPY);
    else
        dc->FillSolidRect(CRect(5, 5, 65, 50), RGB(0, 0, 0));
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

// A click flips this tile alone, so several tiles can be selected together. The state changes
// before the message is posted, and the dialog's recount therefore sees the new value.
void StillImportFileDialog::OnLButtonDown(UINT, CPoint)
{
    m_selected = !m_selected;
    if (CWnd* dialog = Dialog(); dialog && dialog->m_hWnd) dialog->PostMessage(WM_VARNIS_STILLIMPORT_UPDATE_COUNT, 0, 0);
    UpdateToolTip();
    Invalidate(FALSE);
    Default();
}

// Offers the key to the accelerator table first, with the chooser dialog as the target. Select all
// and select none thus work while a tile has the focus, because their commands are mapped in the
// dialog and not in the tile.
BOOL StillImportFileDialog::PreTranslateMessage(MSG* message)
{
    CWnd* dialog = Dialog();
    if (m_accelerators && dialog && dialog->m_hWnd && ::TranslateAcceleratorW(dialog->m_hWnd, m_accelerators, message))
        return TRUE;
    return CDialog::PreTranslateMessage(message);
}

// ---------------------------------------------------------------------------
// The file list.

BEGIN_MESSAGE_MAP(StillImportFileList, StillImportTileList)
    ON_WM_SIZE()
    ON_WM_DESTROY()
    AFX_WM(WM_MOUSEACTIVATE, return AFX_THIS(t)->OnMouseActivate(nullptr, 0, 0);)
    ON_REGISTERED_MESSAGE(WM_VARNIS_MAKE_FILE_LIST, OnMakeFileList)
END_MESSAGE_MAP()

StillImportFileList::StillImportFileList() : StillImportTileList(kListBackground) { }

StillImportFileList::~StillImportFileList()
{
    // OnDestroy has usually run DestroyTiles on this vector already, so that call must leave the
    // vector fit to be passed in again.
    DestroyTiles(m_items);
}

void StillImportFileList::OnDestroy()
{
    // Tiles are destroyed while the list window still exists, ahead of the system's own
    // destruction of child windows.
    DestroyTiles(m_items);
    CScrollView::OnDestroy();
}

void StillImportFileList::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    m_scrollPainter.Install(this);
    // A provisional extent that lets the scroll view work before there are tiles; LayOut sets the
    // real height.
    SetScrollSizes(MM_TEXT, CSize(100, 100));
}

// The message carries a bare address, so the folder must still be alive when the message is
// handled, not just when it is posted. Zero leaves the list as it is.
LRESULT StillImportFileList::OnMakeFileList(WPARAM folder, LPARAM)
{
    if (folder == 0) return 0;
    // The picture-date order, each file's header read once rather than at
    // every comparison; equal dates keep the listing's order.
    const LFileList listed = StillImport::ListStills(*reinterpret_cast<const LFolder*>(folder));
    // The pairs point into the listing above, which must stay alive until the last tile has copied
    // its file. With dates 30, 10, 10 for files A, B, C the order becomes B, C, A.
    std::vector<std::pair<long, const LFile*>> stills;
    stills.reserve(listed.GetCount());
    for (std::uint32_t i = 0; i < listed.GetCount(); ++i)
        stills.emplace_back(GetPictureDateTime(&listed.GetFile(i)), &listed.GetFile(i));
    std::stable_sort(stills.begin(), stills.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [date, file] : stills) {
        // A tile joins m_items only once its window exists. Running out of memory ends the loop
        // with the tiles made so far, while a window that can't be created costs just that one
        // file.
        auto* tile = new (std::nothrow) StillImportFileDialog(*file);
        if (!tile) break;
        if (!tile->CreateTile(this)) {
            delete tile;
            continue;
        }
        m_items.push_back(tile);
    }
    LayOut();
    for (StillImportFileDialog* tile : m_items) tile->ShowWindow(SW_SHOW);
    // Sent for an empty folder too, so that the dialog shows a total of 0 and sets its buttons to
    // match.
    PostUpdateCount();
    return 0;
}

void StillImportFileList::LayOut()
{
    if (!m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    const int columns = StillImport::ChooserColumns(client.Width(), ::GetSystemMetrics(SM_CXVSCROLL));
    // The tiles are child windows placed in client coordinates, so the scroll offset has to go
    // into their position. OnSize can call this while the window is still being created, and an
    // empty list then uses 0 without asking for a scroll position.
    const int y = m_items.empty() ? 0 : GetScrollPosition().y;
    for (int i = 0; i < GetCount(); ++i) {
        const RECT place = StillImport::ChooserTileRect(i, columns, y);
        m_items[static_cast<std::size_t>(i)]->MoveWindow(place.left, place.top, place.right - place.left,
                                                          place.bottom - place.top);
    }
    // The width stays at 100, so only the height follows the number of tiles and columns. Page and
    // line steps are both 107 pixels.
    SetScrollSizes(MM_TEXT, CSize(100, StillImport::ChooserScrollHeight(GetCount(), columns)), CSize(1, 107),
                   CSize(1, 107));
    // A first parameter of 1 means the whole non-client area, so the scroll bar is redrawn at once
    // with its new range.
    SendMessage(WM_NCPAINT, 1, 0);
}

void StillImportFileList::OnSize(UINT kind, int cx, int cy)
{
    CScrollView::OnSize(kind, cx, cy);
    LayOut();
}

void StillImportFileList::PostUpdateCount()
{
    if (CWnd* dialog = GetParent(); dialog && dialog->m_hWnd)
        dialog->PostMessage(WM_VARNIS_STILLIMPORT_UPDATE_COUNT, 0, 0);
}

void StillImportFileList::SelectAll()
{
    for (StillImportFileDialog* tile : m_items) tile->Select();
    // One message after the loop covers all the tiles, where a message from each would make the
    // dialog recount every time.
    PostUpdateCount();
}

void StillImportFileList::DeselectAll()
{
    for (StillImportFileDialog* tile : m_items) tile->Deselect();
    PostUpdateCount();
}

// Walks the tiles in their sorted order, so the result is oldest first. Files are added to what
// the list already holds; it is not cleared.
void StillImportFileList::CollectSelected(LFileList& list) const
{
    for (const StillImportFileDialog* tile : m_items)
        if (tile->IsSelected()) list.AddFile(tile->GetFile());
}

int StillImportFileList::GetSelectedCount() const
{
    int n = 0;
    for (const StillImportFileDialog* tile : m_items) n += tile->IsSelected() ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------
// The dialog.

BEGIN_MESSAGE_MAP(StillImportAllViewDialog, VarnisDialog)
    ON_BN_CLICKED(1057, OnSelectAll)
    ON_BN_CLICKED(1058, OnDeselectAll)
    ON_BN_CLICKED(1059, OnImport)
    ON_COMMAND(32796, OnSelectAll)
    ON_COMMAND(32797, OnDeselectAll)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILLIMPORT_UPDATE_COUNT, OnUpdateCount)
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

StillImportAllViewDialog::StillImportAllViewDialog(const LFolder& folder, CWnd* parent)
    : VarnisDialog(167, parent), m_list(new StillImportFileList), m_folder(folder)
{
    for (UINT id : {234u, 233u, 235u, 231u, 146u, 232u, 229u, 228u, 230u, 676u}) BitmapFactory::GetBitmap(id);
    // Owned by the dialog. OnCtlColor lends this one brush to the static controls each time they
    // paint, so it has to last until the destructor.
    m_brush = CreateSolidBrush(kFace);
}

StillImportAllViewDialog::~StillImportAllViewDialog()
{
    // A window that still exists is destroyed before its C++ object, which handles the window's
    // messages, is deleted.
    if (m_list->m_hWnd) m_list->DestroyWindow();
    delete m_list;
    DeleteObject(m_brush);
}

BOOL StillImportAllViewDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    m_deselect.SubclassDlgItem(1058, this);
    m_select.SubclassDlgItem(1057, this);
    m_import.SubclassDlgItem(1059, this);
    // The sizing border is added before the size is set, and the client area is read after both,
    // since the list's rectangle depends on it.
    ModifyStyle(0, WS_THICKFRAME);
    SetWindowPos(nullptr, 0, 0, kMinimumWidth, kMinimumHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CRect client;
    GetClientRect(&client);
    // Must agree with LayOut. For a client area of 680 by 460 this gives 15, 53, 665, 398, which
    // is 650 by 345, the same as w - 30 by h - 115.
    const CRect list(15, 53, client.right - 15, client.bottom - 62);
    if (m_list->Create(nullptr, u"StillImportFileList", WS_CHILD | WS_VISIBLE | WS_TABSTOP, list, this, 1056))
        m_list->OnInitialUpdate();
    LayOut();
    SetDlgItemText(1060, CString(m_folder.GetPath().str()));
    // Posted rather than sent, so the dialog finishes its set-up before the folder is read and the
    // tiles are made.
    if (m_list->m_hWnd)
        m_list->PostMessage(WM_VARNIS_MAKE_FILE_LIST, reinterpret_cast<WPARAM>(&m_folder), 0);
    m_accelerators = LoadChooserAccelerators();
    return TRUE;
}

BOOL StillImportAllViewDialog::PreTranslateMessage(MSG* message)
{
    if (m_accelerators && m_hWnd && ::TranslateAcceleratorW(m_hWnd, m_accelerators, message)) return TRUE;
    return VarnisDialog::PreTranslateMessage(message);
}

void StillImportAllViewDialog::LayOut()
{
    if (!m_hWnd) return;
    CRect c;
    GetClientRect(&c);
    const int w = c.Width(), h = c.Height();
    // The bottom buttons are 130 wide with gaps of 10, one pair fixed to each side. At w = 680 the
    // right pair spans 395 to 525 and 535 to 665. The pairs would touch at w = 570, which the
    // minimum window width prevents.
    const std::pair<int, RECT> places[] = {{1060, {40, 10, w - 145, 40}},
                                           {1061, {w - 145, 10, w - 15, 40}},
                                           {1057, {15, h - 47, 145, h - 15}},
                                           {1058, {155, h - 47, 285, h - 15}},
                                           {1059, {w - 285, h - 47, w - 155, h - 15}},
                                           {IDCANCEL, {w - 145, h - 47, w - 15, h - 15}}};
    for (const auto& [id, r] : places)
        if (HWND control = ::GetDlgItem(m_hWnd, id))
            ::MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    if (m_list->m_hWnd) m_list->MoveWindow(15, 53, w - 30, h - 115);
    for (int id : {1060, IDCANCEL})
        if (HWND control = ::GetDlgItem(m_hWnd, id)) ::InvalidateRect(control, nullptr, TRUE);
}

void StillImportAllViewDialog::OnSize(UINT, int, int)
{
    Default();
    LayOut();
    Invalidate(FALSE);
}

void StillImportAllViewDialog::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // Limits the outer window size, not the client area. Only the minimum is changed; the other
    // limits stay as the system filled them in.
    info->ptMinTrackSize = POINT{kMinimumWidth, kMinimumHeight};
}

void StillImportAllViewDialog::Enable(int id, bool on)
{
    EnableControl(m_hWnd, id, on);
}

// Counts afresh instead of keeping a running total, so several queued messages do no harm. With 3
// of 12 tiles selected the text reads "3 / 12".
LRESULT StillImportAllViewDialog::OnUpdateCount(WPARAM, LPARAM)
{
    const int selected = m_list->GetSelectedCount(), total = m_list->GetCount();
    SetDlgItemText(1061, CString(MovieEdit::FormatText(u"%d / %d", selected, total)));
    const StillImport::ChooserButtons buttons = StillImport::ChooserButtonsFor(selected, total);
    Enable(1057, buttons.selectAll);
    Enable(1058, buttons.deselectAll);
    Enable(1059, buttons.import);
    return 0;
}

// Reached from the button and from the accelerator. The text and buttons are not touched here; the
// list posts the count message that updates them.
void StillImportAllViewDialog::OnSelectAll()
{
    m_list->SelectAll();
}

void StillImportAllViewDialog::OnDeselectAll()
{
    m_list->DeselectAll();
}

void StillImportAllViewDialog::OnImport()
{
    // The files must be copied before the dialog ends, while the tiles still exist. Leaving the
    // dialog any other way keeps m_chosen empty.
    m_list->CollectSelected(m_chosen);
    EndDialog(IDOK);
}

void StillImportAllViewDialog::OnPaint()
{
    PaintFramedDialog(*this, m_list);
}

HBRUSH StillImportAllViewDialog::OnCtlColor(CDC* dc, CWnd* control, UINT kind)
{
    if (kind != kCtlColorStatic) return reinterpret_cast<HBRUSH>(Default());
    // The base handler is called for its effect on the device context and its brush is dropped.
    // The text colour is set after it, so the base can't override it.
    VarnisDialog::OnCtlColor(dc, control, kind);
    ::SetTextColor(dc->m_hDC, kText);
    return m_brush;
}

} // namespace Varnis
