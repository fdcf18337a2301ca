/*
 * Lets the user pick a folder or scan memory cards, shows a tile for each folder found to hold
 * stills, and hands the chosen files to the parent view. The folder list posts the panel whether
 * it has tiles, which switches the two import buttons. The panel asks the list for its selected
 * folder and either takes all its stills or opens the chooser on it. The files travel in a
 * heap-allocated list that the message's receiver takes over. Initialize must create the folder
 * list before Activate can fill it.
 */
#include "StillImportBrowse.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "VarnisShell/AppHelpers.h"
#include "Base/Utf8.h"
#include "ImageToolkit/TEffectImage.h"
#include "Keelform/LStillPictureCalculator.h"
#include "MovieEditRules.h"
#include "ShellBoxes.h"
#include "Shell/ShellFolders.h"
#include "StillEditBoxes.h"
#include "StillEditView.h"
#include "StillImportAllView.h"
#include "StillImportRectBuilder.h"
#include "StillImportRules.h"
#include "Utility/LFolder.h"
#include "VarnisApp.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/BrowseFolder.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"

namespace Varnis {

namespace {

constexpr COLORREF kText = RGB(39, 43, 64);
constexpr COLORREF kListBackground = RGB(192, 194, 204);
const char16_t* const kGeneralKey = u"Tervane\\Discaro\\1.3\\General";
const char16_t* const kFolderValue = u"StillImportFolder";

// The pictures of these folders that an import passes over, named in one
// box, so that no photo is left behind without a word.
void TellPicturesNotTaken(const std::vector<LFolder>& folders, CWnd* owner)
{
    // Gathers the paths of all the folders, one to a line, so there is at most one box however
    // many folders are passed in. No box appears when nothing was passed over, and a file with a
    // null path is skipped.
    std::u16string names;
    for (const LFolder& folder : folders) {
        const LFileList passed = StillImport::PicturesNotTaken(folder);
        for (std::uint32_t i = 0; i < passed.GetCount(); ++i)
            if (const char16_t* path = passed.GetFile(i).GetPathName().GetString()) names += std::u16string(path) + u"\n";
    }
    if (!names.empty()) StillEditBoxes::Information(12006, Shell::LoadShellString(12006) + u"\n\n" + names, owner);
}

// Asks the running application object when there is one and the kit's global setting otherwise.
// Mode 1 is the compact layout.
bool CompactLayout()
{
    return (ShellApp() ? ShellApp()->GetLayoutMode() : ::KitLayoutMode()) == 1;
}

// The nine ids go on in the order DrawNinePartBitmap expects its parts. An id may appear more than
// once, as it does in both callers.
void DrawNine(CDC* dc, const RECT& rect, const UINT (&ids)[9])
{
    CBitmap* parts[9];
    for (int i = 0; i < 9; ++i) parts[i] = BitmapFactory::GetBitmap(ids[i]);
    DrawNinePartBitmap(dc, rect, parts);
}

CString ResourceText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

void DrawLabel(CDC* dc, CWnd& owner, const std::u16string& text, RECT place, UINT flags)
{
    // Uses the owner window's font. A null answer means the system font, and then the device
    // context keeps the font it has.
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(owner.SendMessage(WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? ::SelectObject(dc->m_hDC, font) : nullptr;
    ::SetBkMode(dc->m_hDC, TRANSPARENT);
    ::SetTextColor(dc->m_hDC, kText);
    ::DrawTextW(dc->m_hDC, text.c_str(), static_cast<int>(text.size()), &place, flags);
    // The old font goes back in before returning, so the owner's font is not left selected in a
    // device context that others go on using.
    if (old) ::SelectObject(dc->m_hDC, old);
}

} // namespace

// ---------------------------------------------------------------------------
// The path area.

BEGIN_MESSAGE_MAP(StillImportPathArea, CStatic)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

StillImportPathArea::StillImportPathArea()
{
    for (UINT id : {242u, 241u, 235u, 239u, 248u, 232u, 469u, 468u, 470u, 474u, 879u}) BitmapFactory::GetBitmap(id);
}

// The window text is the one place the path is stored, and the panel reads it back from there. The
// control must therefore be attached to its window first; without a window only the folder flag is
// kept.
void StillImportPathArea::SetPath(const CString& text, bool folder)
{
    m_folder = folder;
    if (m_hWnd) {
        SetWindowText(text);
        Invalidate(FALSE);
    }
}

void StillImportPathArea::OnPaint()
{
    CPaintDC paint(this);
    CRect r;
    GetClientRect(&r);
    OffscreenDC buffer(&paint, r.Width(), r.Height());
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    const bool compact = CompactLayout();
    DrawStretchedBitmap(dc, r, BitmapFactory::GetBitmap(248));
    // The layers are drawn back to front: background, the box at the left, the icon, the edge
    // strips and last the text. The box is 114 or 125 pixels wide depending on the layout.
    const RECT box{r.left, r.top, r.left + (compact ? 114 : 125), r.bottom};
    static constexpr UINT kBox[9] = {242, 241, 241, 239, 248, 248, 469, 468, 470};
    DrawNine(dc, box, kBox);
    const RECT icon = compact ? RECT{15, 12, 29, 22} : RECT{13, 12, 27, 22};
    DrawStretchedBitmap(dc, icon, BitmapFactory::GetBitmap(m_folder ? 474 : 879));
    // This strip starts where the box ends and stops 2 pixels short of the right side, which
    // leaves room for the vertical edge drawn next.
    DrawStretchedBitmap(dc, RECT{box.right, r.top, r.right - 2, r.top + 12}, BitmapFactory::GetBitmap(241));
    DrawVerticalThreePartBitmap(dc, RECT{r.right - 2, r.top, r.right, r.bottom}, BitmapFactory::GetBitmap(235),
                                BitmapFactory::GetBitmap(232), BitmapFactory::GetBitmap(232));
    RECT text = r;
    // Starts the text at 40 pixels, clear of the icon, which ends at 29 or 27. DT_NOPREFIX keeps
    // an ampersand in a folder name from being drawn as an underline.
    text.left += 40;
    DrawLabel(dc, *this, GetWindowTextString(m_hWnd), text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

// ---------------------------------------------------------------------------
// A folder tile.

BEGIN_MESSAGE_MAP(StillImportFolderDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

StillImportFolderDialog::StillImportFolderDialog(const LFolder& folder, int index, bool compact)
    : StillImportTile(163), m_folder(folder), m_index(index), m_compact(compact)
{
}

BOOL StillImportFolderDialog::CreateTile(CWnd* list)
{
    return CDialog::Create(163, list);
}

BOOL StillImportFolderDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (UINT id : {591u, 590u, 589u, 594u, 593u, 592u, 587u, 588u}) BitmapFactory::GetBitmap(id);
    // Counted once, when the tile is created. The number serves both as the figure in the label
    // and as the limit on files to try, so files added to the folder later do not change it.
    m_count = static_cast<int>(StillImport::ListStills(m_folder).GetCount());
    for (auto& picture : m_pictures) picture.reset();
    return TRUE;
}

// Fills up to four slots with the oldest pictures that load. A file that fails uses up a try but
// no slot: with six stills of which the second fails, files 1, 3, 4 and 5 land in slots 0 to 3
// after five tries.
void StillImportFolderDialog::LoadThumbnails()
{
    m_thumbnailPaths.clear();
    int held = 0, tried = 0;
    for (const LFile& file : StillImport::StillsByDate(m_folder)) {
        if (held >= 4 || tried >= m_count) break;
        ++tried;
        // The small cached picture: four full-size pictures per tile would
        // stay alive as long as the tile.
        if (TImageFactory::Picture picture = TImageFactory::GetImage(file.GetPathName())) {
            m_thumbnailPaths.push_back(file.GetPathName());
            m_pictures[held++] = std::move(picture);
        }
    }
}

void StillImportFolderDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    dc->FillSolidRect(&client, kListBackground);
    DrawVerticalThreePartBitmap(dc, client, BitmapFactory::GetBitmap(m_selected ? 594 : 591),
                                BitmapFactory::GetBitmap(m_selected ? 593 : 590),
                                BitmapFactory::GetBitmap(m_selected ? 592 : 589));
    DrawLabel(dc, *this, m_folder.GetFolderName().str(), RECT{14, 11, 114, 26},
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    // Loading is left to the first paint, which keeps the creation of many tiles quick. Slots fill
    // from 0 upwards, so a picture in slot 0 shows that the load has been done.
    if (!m_pictures[0]) LoadThumbnails();
    for (int i = 0; i < std::min(m_count, 4); ++i) {
        TImage* picture = m_pictures[i].get();
        // A slot may be empty although m_count promises a picture, because a file that failed to
        // load was passed over.
        if (!picture || !picture->IsValid()) continue;
        RECT cell = StillImport::ThumbnailCell(i, m_compact);
        DrawStretchedBitmap(dc, cell, BitmapFactory::GetBitmap(m_selected ? 588 : 587));
        // The frame bitmap fills the whole cell and the picture goes inside it, 2 pixels in on
        // each side: a cell of 10, 10, 60, 50 leaves 12, 12, 58, 48 for the picture.
        cell = RECT{cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2};
        // The shared picture stays as the cache holds it: a copy is turned
        // to 24 bits when it is not.
        TImage converted;
        // Points to the shared picture or to the local copy. The copy is declared in the loop
        // body, so it lasts until this cell is drawn.
        TImage* source = picture;
        if (picture->GetBitCount() != 24) {
            if (!converted.CopyFrom(*picture) || FAILED(TEffectImage::ConvertDepth(converted, 24))) continue;
            source = &converted;
        }
        // The percentage comes from the reduced cell and the original picture, since a change of
        // colour depth leaves the dimensions alone. If scaling fails, the cell shows its frame
        // with no picture.
        const std::int32_t percent = LStillPictureCalculator::CalculateMagnificationPercent(cell, *picture, 0);
        TImage scaled;
        if (!LStillPictureCalculator::Stretch(scaled, percent, *source) || !scaled.IsValid()) continue;
        scaled.StretchDraw(dc->m_hDC, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, SRCCOPY);
    }
    // The label gives the count of all the stills, not of the pictures drawn: a folder of 37 shows
    // four pictures and the number 37.
    DrawLabel(dc, *this, MovieEdit::FormatText(ResourceText(11007).GetString(), m_count),
              RECT{12, client.bottom - 27, client.right - 12, client.bottom - 12}, DT_SINGLELINE | DT_VCENTER);
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

void StillImportFolderDialog::OnLButtonDown(UINT, CPoint)
{
    // The tile does not select itself, because selecting one folder means deselecting the others,
    // and only the list can reach them. It posts its index, and a tile that is already selected
    // posts nothing.
    if (!m_selected)
        if (CWnd* list = GetParent(); list && list->m_hWnd)
            list->PostMessage(WM_VARNIS_STILLIMPORT_FOLDER_SELECT, static_cast<WPARAM>(m_index), 0);
    Default();
}

void StillImportFolderDialog::OnLButtonDblClk(UINT, CPoint)
{
    CWnd* list = GetParent();
    // The first press of the double click has already posted the folder selection. Posted messages
    // are handled in order, so the panel opens the chooser on this folder.
    if (CWnd* panel = list ? list->GetParent() : nullptr; panel && panel->m_hWnd)
        panel->PostMessage(WM_VARNIS_SHOW_STILL_IMPORT_DIALOG, 0, 0);
    Default();
}

// ---------------------------------------------------------------------------
// The folder list.

BEGIN_MESSAGE_MAP(StillImportFolderList, StillImportTileList)
    ON_WM_DESTROY()
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILLIMPORT_FOLDER_SELECT, OnFolderSelect)
END_MESSAGE_MAP()

StillImportFolderList::StillImportFolderList() : StillImportTileList(kListBackground), m_compact(CompactLayout()) { }

StillImportFolderList::~StillImportFolderList()
{
    Clear();
}

void StillImportFolderList::OnInitialUpdate()
{
    CScrollView::OnInitialUpdate();
    // Read again here, since the layout mode may have changed after the constructor stored it and
    // the tiles are placed by this value.
    m_compact = CompactLayout();
    SetScrollSizes(MM_TEXT, CSize(100, 100));
    m_scrollPainter.Install(this);
}

void StillImportFolderList::OnDestroy()
{
    Clear();
    CScrollView::OnDestroy();
}

void StillImportFolderList::Clear()
{
    DestroyTiles(m_items);
}

// Looks at the folder itself and its direct subfolders, no deeper, and makes a tile for each that
// holds stills. With replace false the new tiles follow the existing ones, which lets several
// memory cards share one list.
void StillImportFolderList::AddFolder(const CString& path, bool replace)
{
    if (replace) Clear();
    // Marks where the new tiles begin, so that the loop below creates windows for those and leaves
    // the earlier ones alone.
    const std::size_t first = m_items.size();
    const LFolder folder{LString(path.Str())};
    std::vector<LFolder> found;
    if (StillImport::HoldsStills(folder)) found.push_back(folder);
    LFolderList subFolders;
    folder.GetFolderList(subFolders);
    for (std::uint32_t i = 0; i < subFolders.GetCount(); ++i)
        if (StillImport::HoldsStills(subFolders.GetFolder(i))) found.push_back(subFolders.GetFolder(i));
    for (const LFolder& f : found) {
        // The index is the tile's position in m_items at the moment it is added, and
        // OnFolderSelect relies on the two being equal. A failed allocation adds nothing, so it
        // leaves no gap in the numbering.
        auto* tile = new (std::nothrow) StillImportFolderDialog(f, static_cast<int>(m_items.size()), m_compact);
        if (tile) m_items.push_back(tile);
    }
    const int y = m_hWnd ? GetScrollPosition().y : 0;
    for (std::size_t i = first; i < m_items.size(); ++i) {
        StillImportFolderDialog* tile = m_items[i];
        // A tile without a window stays in m_items, because removing it would shift the tiles
        // behind it away from their indexes.
        if (!m_hWnd || !tile->CreateTile(this)) continue;
        const RECT place = StillImport::FolderTileRect(tile->GetIndex(), m_compact);
        // FolderTileRect works from the top of the content, so the scroll position is taken off: a
        // tile at 300 in a list scrolled by 120 goes to 180.
        tile->MoveWindow(place.left, place.top - y, place.right - place.left, place.bottom - place.top);
        tile->ShowWindow(SW_SHOW);
    }
    if (m_hWnd) {
        const int tiles = static_cast<int>(m_items.size());
        const int step = StillImport::FolderScrollStep(m_compact);
        SetScrollSizes(MM_TEXT, CSize(100, StillImport::FolderScrollHeight(tiles, m_compact)), CSize(1, step),
                       CSize(1, step));
        SendMessage(WM_NCPAINT, 1, 0);
        if (CWnd* panel = GetParent(); panel && panel->m_hWnd)
            panel->PostMessage(WM_VARNIS_STILLIMPORT_SET_FOLDER, tiles != 0 ? 1 : 0, 0);
        // Selects the first tile of the whole list, not the first of those just added. Posting it
        // sends the selection through the same handler as a click.
        if (tiles != 0) PostMessage(WM_VARNIS_STILLIMPORT_FOLDER_SELECT, 0, 0);
    }
}

// The pointer leads into a tile, so it is good only until the list is cleared. It is null when no
// tile is selected.
const LFolder* StillImportFolderList::GetSelectedFolder() const
{
    for (const StillImportFolderDialog* tile : m_items)
        if (tile->IsSelected()) return &tile->GetFolder();
    return nullptr;
}

// Deselects every tile before selecting one, so there is never more than one selected here. The
// range test matters because the message is posted, and the list may have become shorter by the
// time it is handled.
LRESULT StillImportFolderList::OnFolderSelect(WPARAM index, LPARAM)
{
    for (StillImportFolderDialog* tile : m_items) tile->Deselect();
    if (index < m_items.size()) m_items[index]->Select();
    return 0;
}

// ---------------------------------------------------------------------------
// The browse panel.

BEGIN_MESSAGE_MAP(StillImportBrowseDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(1051, ChooseFolder)
    ON_BN_CLICKED(1052, ScanMemoryCards)
    ON_BN_CLICKED(1053, ShowChooser)
    ON_BN_CLICKED(1054, ImportAll)
    ON_REGISTERED_MESSAGE(WM_VARNIS_STILLIMPORT_SET_FOLDER, OnSetFolder)
    ON_REGISTERED_MESSAGE(WM_VARNIS_SHOW_STILL_IMPORT_DIALOG, OnShowChooser)
END_MESSAGE_MAP()

StillImportBrowseDialog::StillImportBrowseDialog(CWnd* parent)
    : CDialog(149, parent), m_folderList(new StillImportFolderList)
{
}

StillImportBrowseDialog::~StillImportBrowseDialog()
{
    if (m_folderList->m_hWnd) m_folderList->DestroyWindow();
    delete m_folderList;
}

BOOL StillImportBrowseDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pathArea.SubclassDlgItem(1055, this);
    m_importAll.SubclassDlgItem(1054, this);
    m_browse.SubclassDlgItem(1051, this);
    m_memoryCards.SubclassDlgItem(1052, this);
    m_allView.SubclassDlgItem(1053, this);
    LString folder;
    LoadRegistryString(LString(kGeneralKey), LString(kFolderValue), folder);
    // With no stored folder the user's Pictures folder is used and stored straight away. Only the
    // path is shown at this point; the tiles come when Activate runs.
    if (folder.str().empty()) {
        folder = LString(Discaro::Text::Utf8ToUtf16(Discaro::Shell::FolderPath(Discaro::Shell::Folder::Pictures)));
        SaveRegistryString(LString(kGeneralKey), LString(kFolderValue), folder);
    }
    m_pathArea.SetPath(CString(folder.str()), true);
    return TRUE;
}

// Places the controls from six rectangles: path area, folder list, browse, memory cards, chooser
// and import-all buttons. The list is created on the first call, with r[1]; a later call moves
// just the other five.
void StillImportBrowseDialog::Initialize(const AbstractStillImportRectBuilder& builder)
{
    RECT r[6];
    builder.GetBrowseRects(r);
    const auto move = [](CWnd& window, const RECT& place) {
        if (window.m_hWnd)
            window.MoveWindow(place.left, place.top, place.right - place.left, place.bottom - place.top);
    };
    move(m_pathArea, r[0]);
    // The list window is created here and not in OnInitDialog because its rectangle comes from the
    // builder. OnInitialUpdate is called by hand, as no frame window is there to do it.
    if (!m_folderList->m_hWnd &&
        m_folderList->Create(nullptr, u"StillImportFolderList", WS_CHILD | WS_VISIBLE | WS_TABSTOP, r[1], this, 1056))
        m_folderList->OnInitialUpdate();
    move(m_browse, r[2]);
    move(m_memoryCards, r[3]);
    move(m_allView, r[4]);
    move(m_importAll, r[5]);
}

// Reads the source again each time the panel becomes active, so changes on disk show up. The flag
// and the text together tell the sources apart: memory cards need both a cleared flag and the
// resource text, and anything else is taken as a folder path.
void StillImportBrowseDialog::Activate(bool active)
{
    if (!active || !m_folderList->m_hWnd) return;
    const std::u16string shown = GetWindowTextString(m_pathArea.m_hWnd);
    if (!m_pathArea.ShowsFolder() && shown == ResourceText(10003).Str())
        ScanMemoryCards();
    else
        m_folderList->AddFolder(CString(shown), true);
}

void StillImportBrowseDialog::ChooseFolder()
{
    const std::u16string current = GetWindowTextString(m_pathArea.m_hWnd);
    BrowseFolder chooser(m_hWnd, 1);
    // Cancelling the chooser, or picking the folder already shown, leaves the tiles, the path and
    // the stored value alone.
    if (!chooser.Browse(LString(ResourceText(11004).Str()), LFolder(LString(current)))) return;
    const LString chosen = chooser.GetFolder();
    if (chosen.str() == current) return;
    // Drawing is switched off while the path changes, so the panel repaints once instead of in
    // steps.
    SendMessage(WM_SETREDRAW, FALSE, 0);
    m_pathArea.SetPath(CString(chosen.str()), true);
    SendMessage(WM_SETREDRAW, TRUE, 0);
    Invalidate(FALSE);
    m_folderList->AddFolder(CString(chosen.str()), true);
    SaveRegistryString(LString(kGeneralKey), LString(kFolderValue), chosen);
    // Folders with stills are told about at their import; the others show
    // no tile, and their pictures would pass unseen.
    std::vector<LFolder> untiled;
    // Goes through the same folders as AddFolder and keeps the ones it turned down. If the chosen
    // folder and subfolder A hold stills but subfolder B does not, there are two tiles and only B
    // is looked at here.
    const LFolder folder{chosen};
    if (!StillImport::HoldsStills(folder)) untiled.push_back(folder);
    LFolderList subFolders;
    folder.GetFolderList(subFolders);
    for (std::uint32_t i = 0; i < subFolders.GetCount(); ++i)
        if (!StillImport::HoldsStills(subFolders.GetFolder(i))) untiled.push_back(subFolders.GetFolder(i));
    TellPicturesNotTaken(untiled, this);
}

// Unlike ChooseFolder, this stores nothing, so the last chosen folder is still the one shown the
// next time the panel is set up.
void StillImportBrowseDialog::ScanMemoryCards()
{
    SendMessage(WM_SETREDRAW, FALSE, 0);
    m_pathArea.SetPath(ResourceText(10003), false);
    SendMessage(WM_SETREDRAW, TRUE, 0);
    Invalidate(FALSE);
    // Cleared once before the loop, and each card is then added with replace false; replacing
    // would leave just the last card's tiles.
    m_folderList->Clear();
    for (const std::u16string& folder : StillImport::MemoryCardFolders()) m_folderList->AddFolder(CString(folder), false);
    // No card: nothing was added, and the buttons follow the empty list.
    if (m_folderList->GetTileCount() == 0) PostMessage(WM_VARNIS_STILLIMPORT_SET_FOLDER, 0, 0);
}

void StillImportBrowseDialog::ShowChooser()
{
    const LFolder* folder = m_folderList->GetSelectedFolder();
    if (!folder) return;
    // The dialog keeps a reference to the folder inside the selected tile, so the folder list must
    // not be cleared while the dialog is open.
    StillImportAllViewDialog dialog(*folder, this);
    // The chosen files are copied to the heap because the dialog, and the list inside it, end with
    // this function while the message is still waiting.
    if (StillEditView::RunModal(dialog) == IDOK && dialog.GetChosenFiles().GetCount() != 0)
        PostToView(new (std::nothrow) LFileList(dialog.GetChosenFiles()));
}

void StillImportBrowseDialog::ImportAll()
{
    const LFolder* folder = m_folderList->GetSelectedFolder();
    if (!folder) return;
    // Comes before the stills are posted and does not depend on there being any, so the user hears
    // about the pictures left out in either case.
    TellPicturesNotTaken({*folder}, this);
    const LFileList stills = StillImport::ListStills(*folder);
    if (stills.GetCount() != 0) PostToView(new (std::nothrow) LFileList(stills));
}

// Takes ownership of the list. A successful post passes it to the receiver, which must delete it;
// with no view, or when the post fails, it is deleted here. Null is accepted, because callers
// allocate with nothrow and pass the result on unchecked.
void StillImportBrowseDialog::PostToView(LFileList* files)
{
    CWnd* view = GetParent();
    if (!files) return;
    if (!view || !view->m_hWnd ||
        !view->PostMessage(WM_VARNIS_STILL_IMPORT_ADD_NEW_STILL, reinterpret_cast<WPARAM>(files), 0))
        delete files;
}

// Switches the import-all and chooser buttons together, since both need a selected folder.
// Browsing and the memory card scan stay available with an empty list.
LRESULT StillImportBrowseDialog::OnSetFolder(WPARAM any, LPARAM)
{
    for (CWnd* button : {static_cast<CWnd*>(&m_importAll), static_cast<CWnd*>(&m_allView)})
        if (button->m_hWnd) button->EnableWindow(any == 1);
    return 0;
}

LRESULT StillImportBrowseDialog::OnShowChooser(WPARAM, LPARAM)
{
    ShowChooser();
    return 0;
}

void StillImportBrowseDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    static constexpr UINT kFrame[9] = {286, 280, 287, 279, 279, 279, 284, 283, 285};
    DrawNine(dc, client, kFrame);
    // The edge strips go on top of the frame, and their places come from the builder; with no
    // builder only the frame is drawn.
    if (m_builder) {
        RECT edges[3];
        m_builder->GetBrowseFrameRects(edges);
        DrawStretchedBitmap(dc, edges[0], BitmapFactory::GetBitmap(239));
        DrawHorizontalThreePartBitmap(dc, edges[1], BitmapFactory::GetBitmap(229), BitmapFactory::GetBitmap(228),
                                      BitmapFactory::GetBitmap(230));
        DrawStretchedBitmap(dc, edges[2], BitmapFactory::GetBitmap(232));
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

} // namespace Varnis
