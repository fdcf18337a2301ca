/*
 * Lets the user browse servers on the network, pick recordings there and download them as video
 * sources. RunImport drives it: it runs the browse dialog on a client, takes the server whose open
 * flag is set, downloads from it behind a progress box and gathers the files. Client events reach
 * the dialogs as posted window messages, and after a change in the contents a visitor redraws tree
 * and list from the client's objects. Tree items and list rows lead back to those objects through
 * the pointer KeyOf gives, and the flags set on the objects carry the user's choice from the
 * dialog to the download.
 */
#include "NetworkImport.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "Com/Object.h"
#include "VarnisShell/AppHelpers.h"
#include "ShellBoxes.h"
#include "Utility/LMpegState.h"
#include "Utility/LUnique.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"

namespace Varnis {

namespace {

constexpr int kTree = 1001;
constexpr int kList = 1039;
constexpr int kSizeField = 1006;
constexpr int kRefresh = 1002;
constexpr int kSort = 1003;
constexpr int kSplitter = 1007;
constexpr int kText = 1431;
constexpr int kHelp = 1119;
constexpr UINT kCheckSelection = WM_USER + 500;
constexpr int kSearchTimeout = 10000;
constexpr int kSplitterMargin = 120;
constexpr int kHelpTopic = 1050;
constexpr UINT kHelpContextCommand = 15;
// The static text's font: stroke precision, draft quality, a Swiss face of
// variable pitch.
constexpr BYTE kOutStrokePrecision = 3;
constexpr BYTE kClipStrokePrecision = 2;
constexpr BYTE kDraftQuality = 1;
constexpr BYTE kSwissVariablePitch = 0x20 | 2;

// Reads the leading digits and stops at the first other character: "12pt" gives 12, "pt" and ""
// give 0. The cap of 100000 at each step keeps the next product small enough for an int, at most
// 1000009.
int DecimalOf(const std::u16string& text)
{
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        value = std::min(value * 10 + (c - u'0'), 100000);
    }
    return value;
}

// Maps an object to the original behind it, or to itself when it has none. Different handles of
// one object thus share one tree item and one set of flags. Compare or store objects by this key
// and not by the handle at hand.
ILLumoraObject* KeyOf(ILLumoraObject* object)
{
    if (!object) return nullptr;
    ILLumoraObject* original = object->GetOriginal();
    return original ? original : object;
}

std::u16string TitleOf(ILLumoraObject* object)
{
    const char16_t* title = object ? object->GetTitle().GetString() : nullptr;
    return title ? title : u"";
}

// Returns what InsertTreeItem stored as lParam, the object's key. No item gives 0, which the
// callers cast to a null key and test for.
LPARAM TreeData(const CTreeCtrl& tree, HTREEITEM item)
{
    if (!item) return 0;
    TVITEMW data{};
    data.mask = TVIF_PARAM | TVIF_HANDLE;
    data.hItem = item;
    ::SendMessageW(tree.m_hWnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
    return data.lParam;
}

// The tree draws iSelectedImage for the selected item and iImage otherwise, so both are set. With
// one alone the icon would change back as the selection moves.
void SetTreeImage(CTreeCtrl& tree, HTREEITEM item, int image)
{
    TVITEMW data{};
    data.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    data.hItem = item;
    data.iImage = image;
    data.iSelectedImage = image;
    ::SendMessageW(tree.m_hWnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&data));
}

// The key goes into lParam as a bare pointer, without a reference being taken. The objects must
// therefore outlive the tree items that name them.
HTREEITEM InsertTreeItem(CTreeCtrl& tree, ILLumoraObject* key, const std::u16string& title, int image,
                         int selectedImage, HTREEITEM parent, HTREEITEM after)
{
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    insert.item.pszText = const_cast<char16_t*>(title.c_str());
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    insert.item.lParam = reinterpret_cast<LPARAM>(key);
    return tree.InsertItem(&insert);
}

// The caret item is the tree view's selected item. A tree without a window counts as having no
// selection.
HTREEITEM SelectedTreeItem(const CTreeCtrl& tree)
{
    return tree.m_hWnd ? tree.GetNextItem(nullptr, TVGN_CARET) : nullptr;
}

int Information(HWND owner, UINT id, const std::u16string& text)
{
    Shell::BoxRequest request;
    request.kind = Shell::BoxKind::Information;
    request.stringId = id;
    request.text = text;
    request.owner = owner;
    return Shell::ShowBox(request);
}

// The search starts at -1 so that row 0 is included, and the rows come out in ascending order.
// They are row numbers of the moment and go stale once the list is sorted or emptied.
std::vector<int> SelectedRows(const CListCtrl& list)
{
    std::vector<int> rows;
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = list.GetNextItem(row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

} // namespace

// ---- tree-item table and eligibility ----------------------------------------

HTREEITEM NetworkTreeItemTable::Find(ILLumoraObject* key) const
{
    const auto it = m_items.find(key);
    return it == m_items.end() ? nullptr : it->second;
}

// Gathers what an item is judged by, for its icon, its enabled state and the selection check
// alike. The suitability answer depends on videoSystem, so facts taken for one system must not be
// used for the other. The item must not be null.
NetworkImport::VideoFacts FactsOf(ILLumoraVideoItem* item, int videoSystem)
{
    NetworkImport::VideoFacts facts;
    facts.downloadable = item->IsDownloadable();
    facts.status = item->GetStatus();
    facts.suitability = item->GetDvdSuitability(NetworkImport::SuitabilityQuestion(videoSystem));
    facts.frameRateClass = item->GetFrameRate();
    facts.aspectClass = item->GetAspectRatio();
    facts.kind = item->GetCodec();
    return facts;
}

// ---- the drawing visitor ------------------------------------------------------

NetworkTreeViewDrawVisitor::NetworkTreeViewDrawVisitor(CTreeCtrl& tree, CVarnisCustomListCtrl& list,
                                                       std::vector<NetworkListRow>& rows, NetworkTreeItemTable& table,
                                                       int videoSystem, int aspect)
    : m_tree(tree), m_list(list), m_rows(rows), m_table(table), m_videoSystem(videoSystem), m_aspect(aspect)
{
}

// Null counts as not selected even when the tree has no selection. Without the first test null
// would equal null, and objects with no drawn parent would get into the list.
bool NetworkTreeViewDrawVisitor::IsSelected(HTREEITEM item) const
{
    return item && item == SelectedTreeItem(m_tree);
}

// For a server S with root container R and folder F, the parent of F is R, which is swapped for S,
// so F hangs directly under the server. The result is null for an object without a parent or with
// a parent that has no tree item, and the callers then leave the object out.
HTREEITEM NetworkTreeViewDrawVisitor::ParentItem(ILLumoraObject* object) const
{
    ILLumoraObject* parent = object->GetParent();
    if (!parent) return nullptr;
    // The root container is not drawn: what it holds stands under its server.
    if (auto* container = dynamic_cast<ILLumoraContainer*>(parent); container && container->IsRootContainer())
        parent = parent->GetParent();
    return parent ? m_table.Find(KeyOf(parent)) : nullptr;
}

// Server items survive a redraw: a known server keeps its place and title and has just its image
// renewed. The local machine is put at the top, other servers at the end.
void NetworkTreeViewDrawVisitor::VisitServer(ILLumoraServer* server)
{
    ILLumoraObject* key = KeyOf(server);
    const int image = NetworkImport::ServerImage(server->GetServerKind(), server->GetProtocolVersion());
    HTREEITEM item = m_table.Find(key);
    if (!item) {
        item = InsertTreeItem(m_tree, key, TitleOf(server), image, image, TVI_ROOT,
                              server->IsLocalMachine() ? TVI_FIRST : TVI_LAST);
        if (item) m_table.Add(key, item);
    } else {
        SetTreeImage(m_tree, item, image);
    }
}

// A container gets a tree item wherever its parent is drawn, but a list row just when that parent
// is the selected item. Parents have to be visited before their children, since a container whose
// parent is not in the table yet is skipped.
void NetworkTreeViewDrawVisitor::VisitContainer(ILLumoraContainer* container)
{
    if (!container->GetParent()) return;
    // A skipped tuner container gets no table entry, so ParentItem finds nothing for its direct
    // children and they are left out as well.
    if (container->IsRootContainer() || container->IsTunerContainer()) return;
    HTREEITEM parent = ParentItem(container);
    if (!parent) return;
    ILLumoraObject* key = KeyOf(container);
    // A redraw leaves existing items alone, which keeps the tree's selection and its expanded
    // branches.
    if (!m_table.Contains(key)) {
        if (HTREEITEM item = InsertTreeItem(m_tree, key, TitleOf(container), 5, 6, parent, TVI_LAST))
            m_table.Add(key, item);
    }
    if (!IsSelected(parent)) return;
    NetworkListRow row;
    row.key = key;
    row.sort.container = true;
    row.sort.title = TitleOf(container);
    // Container rows go before every video row (these are inserted at the
    // count of container rows).
    const int at = m_list.AddItem(m_rowCount, 0, row.sort.title.c_str());
    if (at < 0) return;
    // The item value, not the row number, leads to the data in m_rows, because rows shift while
    // m_rows does not. If container A, video V and container B are visited in that order, the rows
    // read A, B, V with the values 0, 2, 1.
    m_list.SetItemValue(at, static_cast<int>(m_rows.size()));
    m_rows.push_back(std::move(row));
    ++m_rowCount;
}

// Videos appear in the list alone, and just those directly under the selected tree item. They go
// in at m_rowCount without advancing it, as it counts container rows.
void NetworkTreeViewDrawVisitor::VisitVideoItem(ILLumoraVideoItem* item)
{
    const int record = item->GetRecordStatus();
    if (record == 1 || record == 2) return;
    HTREEITEM parent = ParentItem(item);
    if (!IsSelected(parent)) return;
    const NetworkImport::VideoFacts facts = FactsOf(item, m_videoSystem);
    NetworkListRow row;
    row.key = KeyOf(item);
    row.sort.title = TitleOf(item);
    row.sort.date = item->GetRecordingTime();
    row.sort.duration = item->GetDuration();
    row.sort.size = item->GetSize();
    // The list shows whole kilobytes, so 1536 bytes become 1. A negative size or duration is shown
    // as 0, and the cap at UINT32_MAX keeps the cast below from wrapping. Sorting uses the exact
    // byte size kept in row.sort.
    const std::int64_t kilobytes = std::max<std::int64_t>(row.sort.size, 0) / 1024;
    const int at = m_list.AddDetailedItem(
        m_rowCount, NetworkImport::RowImage(facts, m_videoSystem, m_aspect), row.sort.title.c_str(), row.sort.date,
        static_cast<unsigned>(std::max(row.sort.duration, 0)),
        static_cast<unsigned>(std::min<std::int64_t>(kilobytes, UINT32_MAX)));
    if (at < 0) return;
    // size() is read before the push_back, so it is the index the row is about to get. A row the
    // list refused has already left the method, so m_rows gains no entry for it.
    m_list.SetItemValue(at, static_cast<int>(m_rows.size()));
    m_list.SetItemEnabled(at, NetworkImport::RowEnabled(facts, m_videoSystem, m_aspect));
    m_rows.push_back(std::move(row));
}

// ---- the list ------------------------------------------------------------------

BEGIN_MESSAGE_MAP(NetworkImportList, CVarnisCustomListCtrl)
    ON_NOTIFY_REFLECT(LVN_COLUMNCLICK, OnColumnClick)
END_MESSAGE_MAP()

void NetworkImportList::NoteValues()
{
    // Copies the value of each row as it stands before a sort. The comparison gets row numbers and
    // looks them up in this copy, so its answers do not depend on how far the list has already
    // been rearranged.
    const int count = GetItemCount();
    m_values.assign(static_cast<std::size_t>(std::max(count, 0)), -1);
    for (int row = 0; row < count; ++row) m_values[static_cast<std::size_t>(row)] = GetItemValue(row);
}

// -1 stands for a row outside the copy; CompareListRows then treats the pair as equal.
int NetworkImportList::ValueBeforeSort(int row) const
{
    return row >= 0 && row < static_cast<int>(m_values.size()) ? m_values[static_cast<std::size_t>(row)] : -1;
}

// NoteValues has to come first, or the comparison would work with the arrangement noted for an
// earlier sort.
void NetworkImportList::SortBy(int column, bool ascending)
{
    NoteValues();
    Sort(column, ascending);
}

// A click on a column header sorts through the base class and does not pass SortBy, so the values
// are noted here too.
void NetworkImportList::OnColumnClick(NMHDR* notify, LRESULT* result)
{
    NoteValues();
    OnColumnHeaderHit(notify, result);
}

// ---- the dialog ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(NetworkImportDialog, VarnisDialog)
    ON_MESSAGE(WM_USER + NetworkImport::kListChanged, OnListChanged)
    ON_MESSAGE(WM_USER + NetworkImport::kSearchFailed, OnSearchFailed)
    ON_MESSAGE(WM_USER + NetworkImport::kContentFailed, OnContentFailed)
    ON_MESSAGE(kCheckSelection, OnCheckSelection)
    ON_NOTIFY(TVN_SELCHANGEDW, kTree, OnTreeSelection)
    ON_NOTIFY(LVN_ITEMCHANGED, kList, OnListItemChanged)
    ON_NOTIFY(NM_DBLCLK, kList, OnListDoubleClick)
    ON_NOTIFY(SPN_SIZED, kSplitter, OnSplitterMoved)
    ON_BN_CLICKED(kRefresh, OnRefresh)
    ON_BN_CLICKED(kSort, OnSort)
    ON_BN_CLICKED(kHelp, OnHelp)
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_PAINT()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

NetworkImportDialog::NetworkImportDialog(ILLumoraClientManager* client, int requiredKind, CWnd* parent)
    : VarnisDialog(937, parent), m_client(client), m_requiredKind(requiredKind)
{
}

NetworkImportDialog::~NetworkImportDialog() = default;

BOOL NetworkImportDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    // PostFromClient posts to this copy of the handle. Client events that come before it is set
    // are dropped.
    m_window = m_hWnd;
    m_refresh.SubclassDlgItem(kRefresh, this);
    m_sort.SubclassDlgItem(kSort, this);
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    m_help.SubclassDlgItem(kHelp, this);
    m_size.SubclassDlgItem(kSizeField, this);
    m_text.SubclassDlgItem(kText, this);
    if (m_tree.SubclassDlgItem(kTree, this)) m_tree.Initialize();
    if (m_list.SubclassDlgItem(kList, this)) m_list.Initialize();

    CRect window;
    GetWindowRect(&window);
    // The size from the dialog template, taken before RestoreLayout applies the saved one, becomes
    // the smallest size the user can drag the window to.
    m_minimum = SIZE{window.Width(), window.Height()};
    CRect client;
    GetClientRect(&client);
    m_initialClient = SIZE{client.Width(), client.Height()};

    // The splitter stands in the gap between tree and list.
    CRect tree, list;
    if (m_tree.m_hWnd && m_list.m_hWnd) {
        m_tree.GetWindowRect(&tree);
        ScreenToClient(&tree);
        m_list.GetWindowRect(&list);
        ScreenToClient(&list);
        // The bar is at least 2 wide even where tree and list touch: with both edges at 200 it
        // spans 200 to 202.
        const RECT bar{tree.right, tree.top, std::max(list.left, tree.right + 2), tree.bottom};
        if (m_splitter.Create(WS_CHILD | WS_VISIBLE, bar, this, kSplitter))
            m_splitter.SetRange(tree.left + kSplitterMargin, list.right - kSplitterMargin);
    }

    const std::u16string face = Shell::LoadShellString(9022);
    if (!face.empty() && m_text.m_hWnd) {
        LOGFONTW description{};
        // A positive lfHeight is a cell height. The lower bound of 1 matters because 0 would make
        // Windows choose a default size, which is what an empty or non-numeric string would
        // otherwise lead to.
        description.lfHeight = std::max(1, DecimalOf(Shell::LoadShellString(9023)));
        description.lfWeight = FW_NORMAL;
        description.lfCharSet = DEFAULT_CHARSET;
        description.lfOutPrecision = kOutStrokePrecision;
        description.lfClipPrecision = kClipStrokePrecision;
        description.lfQuality = kDraftQuality;
        description.lfPitchAndFamily = kSwissVariablePitch;
        // copy writes no terminator. One place is held back, and the zeroed structure supplies the
        // final null for a long name.
        face.copy(description.lfFaceName, std::size(description.lfFaceName) - 1);
        if (m_textFont.CreateFontIndirect(&description))
            m_text.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_textFont.m_hObject), TRUE);
    }

    RestoreLayout();
    m_initialised = true;

    // OK stays disabled until OnCheckSelection has accepted a selection.
    if (m_ok.m_hWnd) m_ok.EnableWindow(FALSE);
    m_list.SetCompareFunction(&NetworkImportDialog::CompareListRows, this);
    ShowSize(0);
    LUnique* project = LUnique::GetInstance();
    // The project's video system and aspect are read once, before the search starts, since the
    // rows that follow are judged by them.
    m_videoSystem = project->IsVideoSystemNTSC() ? NetworkImport::kNtsc : NetworkImport::kPal;
    m_aspect = project->IsVideoAspectRatioNormal() ? NetworkImport::kNormal : NetworkImport::kWide;
    SearchServers();
    return TRUE;
}

void NetworkImportDialog::SearchServers()
{
    if (m_client) m_client->SearchServers(kSearchTimeout);
}

// Goes from row to item value to m_rows. A row or value out of range gives null, which callers can
// pass to dynamic_cast unchecked.
ILLumoraObject* NetworkImportDialog::RowKey(int row) const
{
    if (row < 0 || row >= m_list.GetItemCount()) return nullptr;
    const int value = m_list.GetItemValue(row);
    if (value < 0 || value >= static_cast<int>(m_rows.size())) return nullptr;
    return m_rows[static_cast<std::size_t>(value)].key;
}

// List and m_rows must be emptied together: the item values are indexes into m_rows, and rows left
// behind would lead to the wrong objects or to none.
void NetworkImportDialog::EmptyList()
{
    if (m_list.m_hWnd) m_list.DeleteAllItems();
    m_rows.clear();
}

void NetworkImportDialog::ShowSize(std::uint64_t kilobytes)
{
    if (!m_size.m_hWnd) return;
    CString text;
    text.Format(Shell::LoadShellString(9001).c_str(), NetworkImport::Megabytes(kilobytes));
    m_size.SetWindowText(text);
}

// Brings the tree in line with the object's open flag. The flag is the state that counts, as
// RunImport reads it after the dialog is gone.
void NetworkImportDialog::ExpandByOpenFlag(HTREEITEM item, ILLumoraObject* key)
{
    if (!item || !key || !m_tree.m_hWnd) return;
    m_tree.SendMessage(TVM_EXPAND, key->IsExpanded() ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
}

// Handles the posted notice that the client's contents changed. The list is rebuilt from nothing,
// while the tree keeps its items and gains the new ones. Which rows appear depends on the tree
// item selected now, not on the one selected when the contents were requested.
LRESULT NetworkImportDialog::OnListChanged(WPARAM, LPARAM)
{
    if (!m_client || !m_tree.m_hWnd) return 0;
    EmptyList();
    ShowSize(0);
    NetworkTreeViewDrawVisitor visitor(m_tree, m_list, m_rows, m_table, m_videoSystem, m_aspect);
    const int count = m_client->GetNumberOfServers();
    for (int i = 0; i < count; ++i) {
        const Discaro::Com::Ptr<ILLumoraServer> server(m_client->GetServerByIndex(i));
        if (!server) continue;
        // The flags are cleared on the original because OnOK marks items through their keys.
        if (auto* kept = dynamic_cast<ILLumoraServer*>(KeyOf(server.Get()))) kept->ClearSelectFlags();
        server->Accept(&visitor);
    }
    HTREEITEM selected = SelectedTreeItem(m_tree);
    // OnTreeSelection may have tried to expand the item before its folders had arrived, which does
    // nothing for an item without children. With the children inserted it is tried again.
    ExpandByOpenFlag(selected, reinterpret_cast<ILLumoraObject*>(TreeData(m_tree, selected)));
    return 0;
}

LRESULT NetworkImportDialog::OnSearchFailed(WPARAM, LPARAM)
{
    Shell::Warning(m_hWnd, 9103);
    return 0;
}

LRESULT NetworkImportDialog::OnContentFailed(WPARAM, LPARAM)
{
    Information(m_hWnd, 9124, Shell::LoadShellString(9124));
    return 0;
}

// Clears the open flags of the servers and their folders and collapses the server items.
// OnTreeSelection calls this before it opens another server, so one server at a time is open and
// RunImport can tell which was chosen.
void NetworkImportDialog::CloseAllServers()
{
    if (!m_client) return;
    // Collapsing a server whose folder is selected moves the selection to
    // the server: that is no choice of the user's and must not open it again.
    const bool wasClosing = m_closing;
    m_closing = true;
    LumoraClearOpenFlagVisitor visitor;
    const int count = m_client->GetNumberOfServers();
    for (int i = 0; i < count; ++i) {
        const Discaro::Com::Ptr<ILLumoraServer> server(m_client->GetServerByIndex(i));
        if (!server) continue;
        ILLumoraObject* key = KeyOf(server.Get());
        key->Accept(&visitor);
        if (HTREEITEM item = m_table.Find(key); item && m_tree.m_hWnd)
            m_tree.SendMessage(TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
    }
    // The former value is put back instead of false, so that a nested call does not lift the guard
    // of the outer one.
    m_closing = wasClosing;
}

// Empties the list at once, marks the new item open and asks the client for its contents. The rows
// are filled in by OnListChanged. A null item, as after OnRefresh clears the selection, just
// leaves the list empty.
void NetworkImportDialog::OnTreeSelection(NMHDR* notify, LRESULT* result)
{
    *result = 0;
    if (m_closing) return;
    const auto* change = reinterpret_cast<const NMTREEVIEWW*>(notify);
    HTREEITEM item = change->itemNew.hItem;
    EmptyList();
    ShowSize(0);
    auto* key = reinterpret_cast<ILLumoraObject*>(TreeData(m_tree, item));
    if (!key) return;
    if (auto* server = dynamic_cast<ILLumoraServer*>(key)) {
        // Selecting the server that is already open skips this step, so the open flags of its
        // folders are kept.
        if (!server->IsExpanded()) {
            CloseAllServers();
            server->SetExpanded();
        }
        // The maker's first generation and servers without a protocol
        // version are not browsed.
        const int kind = server->GetServerKind();
        const int version = server->GetProtocolVersion();
        if (kind == 0 && version == 1)
            Information(m_hWnd, 9100, Shell::LoadShellString(9100));
        else if (kind == 2)
            Information(m_hWnd, 9125, Shell::LoadShellString(9125));
        else
            server->GetRootContainerContents();
    } else if (auto* container = dynamic_cast<ILLumoraContainer*>(key)) {
        container->SetExpanded();
        container->GetContents();
    }
    ExpandByOpenFlag(item, key);
}

// One action can change many rows, and each change sends its own notification. The flag folds them
// into one posted check, which runs after the notifications under way and sees the final
// selection. Without it a range of 50 rows could bring up the same refusal many times.
void NetworkImportDialog::OnListItemChanged(NMHDR*, LRESULT* result)
{
    *result = 0;
    if (m_checkPending) return;
    m_checkPending = true;
    PostMessage(kCheckSelection, 0, 0);
}

LRESULT NetworkImportDialog::OnCheckSelection(WPARAM, LPARAM)
{
    // The flag is cleared first, so that changes made from here on, such as by DeselectAll, lead
    // to a new check.
    m_checkPending = false;
    const std::vector<int> selected = SelectedRows(m_list);
    std::vector<NetworkImport::SelectedRow> rows;
    rows.reserve(selected.size());
    for (int row : selected) {
        NetworkImport::SelectedRow entry;
        ILLumoraObject* key = RowKey(row);
        if (auto* video = dynamic_cast<ILLumoraVideoItem*>(key)) {
            entry.facts = FactsOf(video, m_videoSystem);
            entry.sizeBytes = video->GetSize();
        } else {
            // A row that holds no video, a row without an object included, is passed on as a
            // container.
            entry.container = true;
        }
        // The entries keep the order of `selected`, so verdict.refusedRow is an index into both
        // and not a list row. With rows 3, 5 and 8 selected, a refusedRow of 1 names the title of
        // row 5.
        rows.push_back(entry);
    }
    const NetworkImport::SelectionVerdict verdict =
        NetworkImport::CheckSelection(rows, m_requiredKind, m_videoSystem, m_aspect);
    // The list may still hold the mouse capture, so it is released before the modal box opens.
    // Message 9119 is filled with the selection limit, the other refusals with the title of the
    // refused row.
    if (verdict.refusal != 0) {
        ::ReleaseCapture();
        const std::u16string text =
            verdict.refusal == 9119
                ? Shell::FormatShellString(9119, static_cast<long>(NetworkImport::kMaximumSelection))
                : Shell::FormatShellString(
                      verdict.refusal, TitleOf(RowKey(selected[static_cast<std::size_t>(verdict.refusedRow)])));
        Information(m_hWnd, verdict.refusal, text);
        // A refusal drops the whole selection, not just the refused row, so size and OK button go
        // back to their empty state.
        m_list.DeselectAll();
        ShowSize(0);
        if (m_ok.m_hWnd) m_ok.EnableWindow(FALSE);
        return 0;
    }
    ShowSize(verdict.totalKilobytes);
    if (m_ok.m_hWnd) m_ok.EnableWindow(verdict.acceptable);
    return 0;
}

void NetworkImportDialog::SelectTreeItem(HTREEITEM item)
{
    if (item && m_tree.m_hWnd) m_tree.SelectItem(item);
}

// Serves the OK button and a double click alike. Selected items are marked for download and the
// dialog ends; a container row is opened in the tree instead and the dialog stays.
void NetworkImportDialog::OnOK()
{
    const std::vector<int> selected = SelectedRows(m_list);
    if (selected.empty()) return;
    for (int row : selected) {
        ILLumoraObject* key = RowKey(row);
        if (auto* video = dynamic_cast<ILLumoraItem*>(key)) {
            // The mark on the object is how the choice leaves the dialog: DownloadSelected takes
            // no list of items.
            video->Select();
            continue;
        }
        if (key) {
            if (m_ok.m_hWnd) m_ok.EnableWindow(FALSE);
            // Selecting the tree item runs OnTreeSelection, which empties the list. The loop has
            // to end here, as the remaining row numbers no longer mean anything.
            SelectTreeItem(m_table.Find(key));
            return;
        }
    }
    EndDialog(IDOK);
}

void NetworkImportDialog::OnListDoubleClick(NMHDR*, LRESULT* result)
{
    *result = 0;
    OnOK();
}

void NetworkImportDialog::OnCancel()
{
    CloseAllServers();
    EndDialog(IDCANCEL);
}

// The order matters. CloseAllServers needs the table to find the items it collapses, and the
// selection is cleared before the deletion so that the tree has none to pass on to another item.
// The table must then be emptied too, or VisitServer would take the deleted handles for live items
// and insert nothing.
void NetworkImportDialog::OnRefresh()
{
    CloseAllServers();
    EmptyList();
    if (m_tree.m_hWnd) {
        m_tree.SelectItem(nullptr);
        m_tree.SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    }
    m_table.Clear();
    ShowSize(0);
    SearchServers();
}

void NetworkImportDialog::OnSort()
{
    NetworkImportSortDialog box(0, false, this);
    if (box.DoModal() != IDOK) return;
    SortRows(box.GetKey(), !box.IsDescending());
}

// The key from the sort box is used as a column number, so both must keep the same numbering.
void NetworkImportDialog::SortRows(int key, bool ascending)
{
    if (m_list.m_hWnd) m_list.SortBy(key, ascending);
}

// Called by the list during a sort with two row numbers, which are traced to m_rows through the
// noted values. A descending sort negates the result, so equal rows stay equal. The context must
// be the dialog, as given to SetCompareFunction.
std::int32_t NetworkImportDialog::CompareListRows(CWnd* context, int first, int second, int column, bool ascending)
{
    auto* self = static_cast<NetworkImportDialog*>(context);
    const auto rowOf = [self](int row) -> const NetworkListRow* {
        const int value = self->m_list.ValueBeforeSort(row);
        if (value < 0 || value >= static_cast<int>(self->m_rows.size())) return nullptr;
        return &self->m_rows[static_cast<std::size_t>(value)];
    };
    const NetworkListRow* a = rowOf(first);
    const NetworkListRow* b = rowOf(second);
    if (!a || !b) return 0;
    const int order = NetworkImport::CompareRows(a->sort, b->sort, column);
    return ascending ? order : -order;
}

void NetworkImportDialog::OnHelp()
{
    ShowHtmlHelp(m_hWnd, kHelpContextCommand, kHelpTopic);
}

// F1 is caught before the control with the focus sees it, and TRUE keeps it from being dispatched
// further.
BOOL NetworkImportDialog::PreTranslateMessage(MSG* message)
{
    if (message->message == WM_KEYDOWN && message->wParam == VK_F1) {
        OnHelp();
        return TRUE;
    }
    return VarnisDialog::PreTranslateMessage(message);
}

void NetworkImportDialog::RestoreLayout()
{
    const LString key(kLayoutKey);
    DWORD splitter = 0, width = 0, height = 0;
    const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    // A saved position of 0, or one within 160 of the screen's width or past it, is ignored. On a
    // screen 1920 wide, 1759 is the last value accepted. The comparison uses a wider signed type
    // so that a large stored DWORD does not turn negative.
    if (m_splitter.m_hWnd && LoadRegistryDword(key, LString(u"SplitterX"), splitter) && splitter != 0 &&
        static_cast<long long>(splitter) < static_cast<long long>(screenWidth) - 160) {
        CRect bar;
        m_splitter.GetWindowRect(&bar);
        ScreenToClient(&bar);
        // The neighbours follow by the same distance: with the bar at 200 and 260 saved, the tree
        // gains 60 on its right edge and the list loses 60 on its left.
        const int delta = static_cast<int>(splitter) - bar.left;
        m_splitter.SetWindowPos(nullptr, bar.left + delta, bar.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        CSplitterControl::ChangeWidth(&m_tree, delta, CSplitterControl::kRightEdge);
        CSplitterControl::ChangeWidth(&m_list, -delta, CSplitterControl::kLeftEdge);
    }
    if (LoadRegistryDword(key, LString(u"WindowWidth"), width) &&
        LoadRegistryDword(key, LString(u"WindowHeight"), height)) {
        // The size is capped at the present screen, so 2560 saved on a larger one comes back as
        // 1920 on a screen of that width. It is applied only when both values can be loaded.
        const int w = static_cast<int>(std::min<DWORD>(width, static_cast<DWORD>(std::max(screenWidth, 0))));
        const int h = static_cast<int>(std::min<DWORD>(height, static_cast<DWORD>(std::max(screenHeight, 0))));
        SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
    }
}

// The splitter is stored by its left edge in client coordinates and the window by its outer size,
// the same terms RestoreLayout reads them in.
void NetworkImportDialog::SaveLayout()
{
    const LString key(kLayoutKey);
    if (m_splitter.m_hWnd) {
        CRect bar;
        m_splitter.GetWindowRect(&bar);
        ScreenToClient(&bar);
        SaveRegistryDword(key, LString(u"SplitterX"), static_cast<DWORD>(std::max<LONG>(bar.left, 0)));
    }
    CRect window;
    GetWindowRect(&window);
    SaveRegistryDword(key, LString(u"WindowWidth"), static_cast<DWORD>(window.Width()));
    SaveRegistryDword(key, LString(u"WindowHeight"), static_cast<DWORD>(window.Height()));
}

// Posts instead of sending, so the client's notification does not wait for the dialog to handle
// it. The handle is read once, so the value tested is the value used. Before OnInitDialog and
// after OnDestroy there is none, and the message is dropped.
void NetworkImportDialog::PostFromClient(UINT message)
{
    if (HWND window = m_window.load()) ::PostMessageW(window, message, 0, 0);
}

void NetworkImportDialog::OnDestroy()
{
    // Cleared first, so that client events stop being posted to a window on its way out. The
    // layout is saved next, while the splitter still exists: child windows are destroyed after
    // their parent's WM_DESTROY.
    m_window = nullptr;
    SaveLayout();
    VarnisDialog::OnDestroy();
}

void NetworkImportDialog::OnGetMinMaxInfo(MINMAXINFO* info)
{
    // Windows can ask for the limits while the window is still being created, before m_minimum has
    // been measured.
    if (m_initialised) info->ptMinTrackSize = POINT{m_minimum.cx, m_minimum.cy};
}

void NetworkImportDialog::OnSize(UINT, int cx, int cy)
{
    if (!m_initialised || !m_tree.m_hWnd) {
        m_initialClient = SIZE{cx, cy};
        return;
    }
    // m_initialClient holds the client size last seen, so these are the steps since the previous
    // call. Going from 800 by 600 to 850 by 580 gives dx 50 and dy -20: the OK button moves 50
    // right and 20 up, and the list becomes 50 wider and 20 lower.
    const int dx = cx - m_initialClient.cx;
    const int dy = cy - m_initialClient.cy;
    m_initialClient = SIZE{cx, cy};
    if (dx == 0 && dy == 0) return;
    // Each control keeps its distance to the edges it follows.
    struct Follow {
        CWnd* window;
        bool moveX, moveY, growX, growY;
    } const follows[] = {
        {&m_tree, false, false, false, true},   {&m_splitter, false, false, false, true},
        {&m_list, false, false, true, true},    {&m_sort, true, false, false, false},
        {&m_ok, true, true, false, false},      {&m_cancel, true, true, false, false},
        {&m_help, true, true, false, false},    {&m_size, true, true, false, false},
        {&m_refresh, false, true, false, false},
    };
    for (const Follow& f : follows) {
        if (!f.window->m_hWnd) continue;
        CRect r;
        f.window->GetWindowRect(&r);
        ScreenToClient(&r);
        if (f.moveX) r.OffsetRect(dx, 0);
        if (f.moveY) r.OffsetRect(0, dy);
        if (f.growX) r.right += dx;
        if (f.growY) r.bottom += dy;
        // The controls move without repainting. They are invalidated together below, once they all
        // stand in their new places.
        f.window->MoveWindow(r, FALSE);
    }
    Invalidate();
    for (CWnd* window : {static_cast<CWnd*>(&m_refresh), static_cast<CWnd*>(&m_sort), static_cast<CWnd*>(&m_ok),
                         static_cast<CWnd*>(&m_cancel), static_cast<CWnd*>(&m_help), static_cast<CWnd*>(&m_size)})
        if (window->m_hWnd) window->Invalidate();
    // The list's header is a window of its own and is invalidated through its own handle.
    if (HWND header = m_list.m_hWnd ? m_list.GetHeaderWindow() : nullptr) ::InvalidateRect(header, nullptr, TRUE);
}

void NetworkImportDialog::OnSplitterMoved(NMHDR* notify, LRESULT* result)
{
    *result = 0;
    // A positive delta means the bar moved right: the tree widens by it and the list gives up the
    // same width.
    const int delta = reinterpret_cast<const SPC_NMHDR*>(notify)->delta;
    CSplitterControl::ChangeWidth(&m_tree, delta, CSplitterControl::kRightEdge);
    CSplitterControl::ChangeWidth(&m_list, -delta, CSplitterControl::kLeftEdge);
}

void NetworkImportDialog::OnPaint()
{
    CPaintDC dc(this);
    // The kit's dialogs erase nothing and have their face drawn as they
    // paint: the grip goes over it, not over a client never drawn.
    DrawClientBackground(&dc);
    CBitmap* grip = BitmapFactory::GetBitmap(676);
    if (!grip || !grip->m_hObject) return;
    BITMAP info{};
    ::GetObjectW(grip->m_hObject, sizeof(info), &info);
    CRect client;
    GetClientRect(&client);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(grip);
    // The grip is stretched to 10 by 10 in the bottom right corner, whatever size the bitmap has.
    dc.StretchBlt(client.right - 10, client.bottom - 10, 10, 10, &memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The grip is deselected before the memory DC goes, since GDI allows a bitmap in one DC at a
    // time and the next paint selects it again.
    memory.SelectObject(old);
}

// ---- observers and visitors -----------------------------------------------------

void LumoraClientObserver::update(SKObservable*, void* argument)
{
    // Exceptions end here and do not travel into the client that is making the call. An event for
    // which BrowseMessage gives 0 is not passed on.
    try {
        const auto* result = static_cast<const LLumoraClientResult*>(argument);
        if (!result || !m_dialog) return;
        const UINT message = NetworkImport::BrowseMessage(result->eventId);
        if (message != 0) m_dialog->PostFromClient(WM_USER + message);
    } catch (...) {
    }
}

void LumoraClientDownloadObserver::update(SKObservable*, void* argument)
{
    const auto* result = static_cast<const LLumoraClientResult*>(argument);
    if (!result || !m_dialog) return;
    // A report that cannot be posted (no window yet) leaves the object
    // unseen, so that the next event reports it.
    const bool changed = result->current && result->current != m_last;
    // One event can lead to several posts. The current item needs a title and counts and goes as a
    // report, while the others fit into a single WPARAM.
    for (const auto& [message, value] :
         NetworkImport::DownloadPosts(result->eventId, changed, result->progress, result->code)) {
        if (message == NetworkImport::kCurrentItem) {
            NetworkDownloadReport report;
            report.title = TitleOf(result->current);
            report.hasTitle = !report.title.empty();
            report.index = result->index;
            report.count = result->count;
            if (m_dialog->PostReport(report)) m_last = result->current;
        } else {
            m_dialog->Post(WM_USER + message, static_cast<WPARAM>(value));
        }
    }
}

// Folders carry open flags of their own, set when they are selected in the tree, so both kinds are
// cleared.
void LumoraClearOpenFlagVisitor::VisitServer(ILLumoraServer* server) { server->ClearExpanded(); }
void LumoraClearOpenFlagVisitor::VisitContainer(ILLumoraContainer* container) { container->ClearExpanded(); }

// Files hang on items, so servers and containers add nothing to the list.
void LumoraDownloadedFileGatheringVisitor::VisitServer(ILLumoraServer*) { }
void LumoraDownloadedFileGatheringVisitor::VisitContainer(ILLumoraContainer*) { }

namespace {

// The downloaded file of an item, owning its file from now on; null when
// the item was not downloaded.
std::unique_ptr<LFile> TakeDownloadedFile(ILLumoraItem* item)
{
    int resource = 0;
    std::unique_ptr<LFile> file(item->GetDownloadedFile(&resource));
    if (file) file->SetFileRemovedAfterDestroy(true);
    return file;
}

} // namespace

void LumoraDownloadedFileGatheringVisitor::VisitItem(ILLumoraItem* item)
{
    // An item that was not downloaded, for example after a cancel, has no file and adds no source.
    if (const std::unique_ptr<LFile> file = TakeDownloadedFile(item)) m_list.AddVideoSource(LVideoSource(*file, false));
}

void LumoraDownloadedFileGatheringVisitor::VisitVideoItem(ILLumoraVideoItem* item)
{
    const std::unique_ptr<LFile> file = TakeDownloadedFile(item);
    if (!file) return;
    LVideoSource source(*file, false);
    source.SetState(LMpegState(static_cast<LMpegState::Flag>(1)));
    // The count is asked for only when the item says it has an index. With a count of 0 or less
    // the source is added without in points and its bilingual setting is left as it was.
    const int count = item->HasFilmRollIndex() ? item->GetNumberOfFilmRollIndex() : 0;
    if (count > 0) {
        std::vector<NetworkImport::FilmRollEntry> entries;
        // Index entries that come back null are left out, so the vector may end up shorter than
        // count.
        entries.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            if (const ILLumoraFilmRollInfo* entry = item->GetFilmRollIndex(i))
                entries.push_back({entry->GetFirstValue(), entry->GetTime()});
        const NetworkImport::FilmRollOutcome outcome =
            NetworkImport::WalkFilmRoll(entries, item->GetDuration(), NetworkImport::BilingualThreshold());
        for (int point : outcome.inPoints) source.SetInPoint(static_cast<std::uint32_t>(point));
        source.SetBilingual(outcome.bilingual);
    }
    // The source is added last, after its state, in points and bilingual setting are in place.
    m_list.AddVideoSource(source);
}

// ---- the procedure ------------------------------------------------------------------

namespace NetworkImport {

namespace {

// Guards the three replaceable functions below. An empty one means that RunImport uses the real
// client or dialog.
std::mutex g_seamLock;
ClientFactory g_factory;
DialogRunner g_runner;
ProgressRunner g_progressRunner;
std::atomic<bool> g_busy{false};

// The progress box that starts the download once it has a window, so that
// no event of a quick download reaches it before it can take messages.
class DownloadProgressDialog final : public LumoraNetworkImportProgressDialog {
public:
    // The server is held as a plain pointer. RunImport keeps its own handle on it until the box is
    // gone.
    DownloadProgressDialog(ILLumoraServer* server, CWnd* parent)
        : LumoraNetworkImportProgressDialog(parent), m_server(server)
    {
    }
    BOOL OnInitDialog() override
    {
        const BOOL result = LumoraNetworkImportProgressDialog::OnInitDialog();
        // The base class has set up the box by now, so it can take the first event. A nonzero
        // result means the download did not start; the box then ends with kDownloadFailed and
        // RunImport shows the warning for it.
        if (m_server->DownloadSelected() != 0) EndDialog(kDownloadFailed);
        return result;
    }

private:
    ILLumoraServer* m_server;
};

} // namespace

// Takes effect with the next import, as a running one works on its own copy. An empty function
// brings back the default; the two setters below work the same way.
void SetClientFactory(ClientFactory factory)
{
    std::lock_guard<std::mutex> hold(g_seamLock);
    g_factory = std::move(factory);
}

void SetDialogRunner(DialogRunner runner)
{
    std::lock_guard<std::mutex> hold(g_seamLock);
    g_runner = std::move(runner);
}

void SetProgressRunner(ProgressRunner runner)
{
    std::lock_guard<std::mutex> hold(g_seamLock);
    g_progressRunner = std::move(runner);
}

// mpeg1Mode outweighs the state of the project: with both arguments true the result is 1, not 0.
// The browse dialog hands the value on to CheckSelection.
int RequiredKind(bool mpeg1Mode, bool emptyProject)
{
    if (mpeg1Mode) return 1;
    return emptyProject ? 0 : 2;
}

// Runs one import from start to end and reports it in the outcome. `ran` is set once a client
// exists, so a call that was turned away can be told from one the user cancelled.
Outcome RunImport(CWnd* owner, int requiredKind)
{
    Outcome outcome;
    // exchange tests and sets in one step, so of two calls at once just one goes on. The object
    // that resets the flag is created after this test; otherwise a call turned away would clear
    // the flag of the import still running.
    if (g_busy.exchange(true)) return outcome;
    struct Clear {
        ~Clear() { g_busy = false; }
    } clear;
    ClientFactory factory;
    DialogRunner runner;
    ProgressRunner progressRunner;
    {
        // The functions are copied under the lock and called after it is released, so the lock is
        // not held for as long as a modal dialog stays open.
        std::lock_guard<std::mutex> hold(g_seamLock);
        factory = g_factory;
        runner = g_runner;
        progressRunner = g_progressRunner;
    }
    Discaro::Com::Ptr<ILLumoraClientManager> client(factory ? factory() : CreateLumoraClientManager());
    if (!client) return outcome;
    outcome.ran = true;

    INT_PTR chosen = IDCANCEL;
    {
        NetworkImportDialog dialog(client.Get(), requiredKind, owner);
        LumoraClientObserver observer(&dialog);
        // Registered before the dialog runs, because its OnInitDialog already starts the search.
        // It is removed before observer and dialog go out of scope, so the client is not left with
        // a pointer to either.
        client->AddObserver(&observer);
        chosen = runner ? runner(dialog) : dialog.DoModal();
        client->RemoveObserver(&observer);
    }
    if (chosen != IDOK) {
        outcome.result = IDCANCEL;
        return outcome;
    }

    Discaro::Com::Ptr<ILLumoraServer> server;
    const int count = client->GetNumberOfServers();
    for (int i = 0; i < count && !server; ++i) {
        Discaro::Com::Ptr<ILLumoraServer> candidate(client->GetServerByIndex(i));
        // The flag is read from the original, where the dialog set it, but the handle is what is
        // kept, and the search stops at the first match.
        if (candidate && KeyOf(candidate.Get())->IsExpanded()) server = std::move(candidate);
    }
    // Without an open server there is nothing to download from, and the import ends like a
    // cancelled one.
    if (!server) {
        outcome.result = IDCANCEL;
        return outcome;
    }

    outcome.result = kDownloadFailed;
    {
        DownloadProgressDialog progress(server.Get(), owner);
        LumoraClientDownloadObserver observer(&progress);
        // Added before the box runs, since the box starts the download while it is being
        // initialised.
        client->AddObserver(&observer);
        outcome.result = progressRunner ? progressRunner(progress) : progress.DoModal();
        // Cancel closes the box at once: the item under way is stopped
        // here, so that only finished items are gathered.
        if (outcome.result == IDCANCEL) server->Cancel();
        client->RemoveObserver(&observer);
    }

    // The download fills the items of the server handle it was started on.
    LumoraDownloadedFileGatheringVisitor gatherer(outcome.sources);
    // The files are gathered whatever the result was, also after a cancel or a failure. The
    // visitor writes straight into outcome.sources.
    server->Accept(&gatherer);
    // The server handle is released before the client it came from, and both before a warning box
    // that may stay open for long.
    server.Reset();
    client.Reset();

    HWND window = owner ? owner->m_hWnd : nullptr;
    // Failure and refusal show a warning and leave addSources unset. Any other result sets it, a
    // cancel included, so items finished before the cancel are still handed to the caller.
    if (outcome.result == kDownloadFailed)
        Shell::Warning(window, 9106);
    else if (outcome.result == kDownloadRefused)
        Shell::Warning(window, 9117);
    else
        outcome.addSources = true;
    return outcome;
}

} // namespace NetworkImport

} // namespace Varnis
