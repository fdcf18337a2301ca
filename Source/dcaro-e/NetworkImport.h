#pragma once
// The home-network import: the dialog that browses the media servers and
// picks video items (937), the visitor that draws the client's tree into it,
// the observers that turn the client's events into posted messages, and the
// procedure the capture and movie edit screens run from their network
// command (browse, download with progress, gather the downloaded files).
//
// The client's objects are reached by their original (GetOriginal): the
// kept object behind every copy, valid while the client lives. Tree items
// and list rows carry that key.
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Fetchley/Lumora.h"
#include "Mfc/AfxDialog.h"
#include "NetworkImportDialogs.h"
#include "NetworkImportRules.h"
#include "Pfsrc/SKObservable.h"
#include "Utility/LVideoSource.h"
#include "WidgetKit/CustomList.h"
#include "WidgetKit/CustomTree.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/SplitterControl.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisEdit.h"

namespace Varnis {

// Object key → tree item.
class NetworkTreeItemTable {
public:
    HTREEITEM Find(ILLumoraObject* key) const;
    bool Contains(ILLumoraObject* key) const { return Find(key) != nullptr; }
    void Add(ILLumoraObject* key, HTREEITEM item) { m_items[key] = item; }
    void Clear() { m_items.clear(); }
    std::size_t Size() const { return m_items.size(); }

private:
    std::unordered_map<ILLumoraObject*, HTREEITEM> m_items;
};

// What a list row stands for (its item value is the row's index here).
struct NetworkListRow {
    ILLumoraObject* key = nullptr;
    NetworkImport::SortRow sort;
};

// The dialog's list: a sort (the sort box's or a column header's) first
// notes each row's value, since the rows move while they are compared.
class NetworkImportList : public CVarnisCustomListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    void SortBy(int column, bool ascending);
    // The value of a row as it stood when the sort began (-1: none).
    int ValueBeforeSort(int row) const;

protected:
    void OnColumnClick(NMHDR* notify, LRESULT* result);

private:
    void NoteValues();
    std::vector<int> m_values;
};

// The eligibility facts of a video item, its suitability asked for the
// project's video system.
NetworkImport::VideoFacts FactsOf(ILLumoraVideoItem* item, int videoSystem);

class NetworkTreeViewDrawVisitor : public ILLumoraObjectVisitor {
public:
    NetworkTreeViewDrawVisitor(CTreeCtrl& tree, CVarnisCustomListCtrl& list, std::vector<NetworkListRow>& rows,
                               NetworkTreeItemTable& table, int videoSystem, int aspect);
    void VisitServer(ILLumoraServer* server) override;
    void VisitContainer(ILLumoraContainer* container) override;
    void VisitItem(ILLumoraItem*) override { }
    void VisitVideoItem(ILLumoraVideoItem* item) override;

private:
    // The tree item under which an object's row or node goes (null: none),
    // a root container standing for its server.
    HTREEITEM ParentItem(ILLumoraObject* object) const;
    bool IsSelected(HTREEITEM item) const;

    CTreeCtrl& m_tree;
    CVarnisCustomListCtrl& m_list;
    std::vector<NetworkListRow>& m_rows;
    NetworkTreeItemTable& m_table;
    int m_videoSystem;
    int m_aspect;
    int m_rowCount = 0;
};

class NetworkImportDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr const char16_t* kLayoutKey = u"Tervane\\Discaro\\1.3\\NetworkImport";

    NetworkImportDialog(ILLumoraClientManager* client, int requiredKind, CWnd* parent);
    ~NetworkImportDialog() override;
    BOOL OnInitDialog() override;

    // Clears every server's open flag and collapses its tree item.
    void CloseAllServers();

    CVarnisCustomTreeCtrl& GetTree() { return m_tree; }
    NetworkImportList& GetList() { return m_list; }
    const NetworkTreeItemTable& GetTable() const { return m_table; }
    // The key of a list row (null when out of range).
    ILLumoraObject* RowKey(int row) const;
    // The tree item of an object key (null when not drawn).
    HTREEITEM TreeItemOf(ILLumoraObject* key) const { return m_table.Find(key); }
    int GetVideoSystem() const { return m_videoSystem; }
    int GetAspect() const { return m_aspect; }
    // Sorts the rows as the sort box would.
    void SortRows(int key, bool ascending);
    // Posts a message to the dialog while it has a window. Any thread.
    void PostFromClient(UINT message);

protected:
    void OnOK() override;
    void OnCancel() override;
    BOOL PreTranslateMessage(MSG* message) override;
    LRESULT OnListChanged(WPARAM, LPARAM);
    LRESULT OnSearchFailed(WPARAM, LPARAM);
    LRESULT OnContentFailed(WPARAM, LPARAM);
    LRESULT OnCheckSelection(WPARAM, LPARAM);
    void OnTreeSelection(NMHDR* notify, LRESULT* result);
    void OnListItemChanged(NMHDR* notify, LRESULT* result);
    void OnListDoubleClick(NMHDR* notify, LRESULT* result);
    void OnSplitterMoved(NMHDR* notify, LRESULT* result);
    void OnRefresh();
    void OnSort();
    void OnHelp();
    void OnSize(UINT type, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnPaint();
    void OnDestroy();

private:
    void EmptyList();
    void ShowSize(std::uint64_t kilobytes);
    void SelectTreeItem(HTREEITEM item);
    void ExpandByOpenFlag(HTREEITEM item, ILLumoraObject* key);
    void RestoreLayout();
    void SaveLayout();
    void SearchServers();
    static std::int32_t CompareListRows(CWnd* context, int first, int second, int column, bool ascending);

    ILLumoraClientManager* m_client;
    int m_requiredKind;
    int m_videoSystem = NetworkImport::kNtsc;
    int m_aspect = NetworkImport::kNormal;
    CVarnisCustomTreeCtrl m_tree;
    NetworkImportList m_list;
    VarnisEdit m_size;
    CStatic m_text;
    CFont m_textFont;
    RectButton m_refresh, m_sort, m_ok, m_cancel, m_help;
    CSplitterControl m_splitter;
    NetworkTreeItemTable m_table;
    std::vector<NetworkListRow> m_rows;
    SIZE m_minimum{0, 0};
    bool m_initialised = false;
    bool m_checkPending = false;
    bool m_closing = false; // closing every server
    std::atomic<HWND> m_window{nullptr}; // for the client's threads
    SIZE m_initialClient{0, 0}; // the client size the controls stand for
};

// Relays the client's browsing events to the import dialog.
class LumoraClientObserver : public SKObserver {
public:
    explicit LumoraClientObserver(NetworkImportDialog* dialog) : m_dialog(dialog) { }
    void update(SKObservable*, void* argument) override;

private:
    NetworkImportDialog* m_dialog;
};

// Relays the download's events to the progress box: a report when the
// current item changes, the progress, the end.
class LumoraClientDownloadObserver : public SKObserver {
public:
    explicit LumoraClientDownloadObserver(LumoraNetworkImportProgressDialog* dialog) : m_dialog(dialog) { }
    void update(SKObservable*, void* argument) override;

private:
    LumoraNetworkImportProgressDialog* m_dialog;
    ILLumoraObject* m_last = nullptr;
};

class LumoraClearOpenFlagVisitor : public ILLumoraObjectVisitor {
public:
    void VisitServer(ILLumoraServer* server) override;
    void VisitContainer(ILLumoraContainer* container) override;
};

class LumoraDownloadedFileGatheringVisitor : public ILLumoraObjectVisitor {
public:
    explicit LumoraDownloadedFileGatheringVisitor(LVideoSourceList& list) : m_list(list) { }
    void VisitServer(ILLumoraServer* server) override;
    void VisitContainer(ILLumoraContainer* container) override;
    void VisitItem(ILLumoraItem* item) override;
    void VisitVideoItem(ILLumoraVideoItem* item) override;

private:
    LVideoSourceList& m_list;
};

namespace NetworkImport {

// Where the procedure gets its client (the real one unless a test gives
// another) and how it runs its two dialogs (DoModal unless a test drives
// them). Null restores the default.
using ClientFactory = std::function<ILLumoraClientManager*()>;
void SetClientFactory(ClientFactory factory);
using DialogRunner = std::function<INT_PTR(NetworkImportDialog&)>;
void SetDialogRunner(DialogRunner runner);
using ProgressRunner = std::function<INT_PTR(LumoraNetworkImportProgressDialog&)>;
void SetProgressRunner(ProgressRunner runner);

struct Outcome {
    bool ran = false; // false: another import was running, or no client
    INT_PTR result = kDownloadFailed; // IDCANCEL when nothing was downloaded
    bool addSources = false; // the caller adds the gathered sources
    LVideoSourceList sources;
};

// One import: the dialog, the download of the chosen server's flagged
// items, the gathered files. Refusals of the download are shown here; the
// caller adds the sources when the result is neither -100 nor -101.
// `requiredKind`: 0 none, 1 or 2 (the project's kind).
Outcome RunImport(CWnd* owner, int requiredKind);

// The kind the screen's project asks of network items.
int RequiredKind(bool mpeg1Mode, bool emptyProject);

} // namespace NetworkImport

} // namespace Varnis
