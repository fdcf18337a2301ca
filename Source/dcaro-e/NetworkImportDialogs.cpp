/*
 * Drives two small boxes, one following a download and one choosing how rows are sorted. Download
 * events reach the progress box as posted messages: PostReport sends an allocated report, Post
 * sends a plain number, and the handlers update the controls or end the box on its own thread.
 * Both senders go through m_window, which is set in OnInitDialog and cleared in OnDestroy, so
 * outside that span they return false. The sort box copies its key and order into its buttons on
 * opening and reads them back in OnOK.
 */
#include "NetworkImportDialogs.h"

#include "MovieEditRules.h"
#include "NetworkImportRules.h"
#include "ShellBoxes.h"

namespace Varnis {

namespace {

constexpr int kItemText = 1229;
constexpr int kCountText = 1373;
constexpr int kBar = 1227;
// Four consecutive ids, 1017 to 1020, belong to the sort keys, so an id minus 1017 is the key
// itself.
constexpr int kFirstKey = 1017;
constexpr int kDescending = 1021;

} // namespace

bool SubclassBoxBar(Varnis3StateProgressCtrl& bar, CWnd& box, int id)
{
    if (!bar.SubclassDlgItem(id, &box)) return false;
    bar.SendMessage(PBM_SETRANGE32, 0, 100);
    ::SetWindowLongPtrW(bar.m_hWnd, GWL_EXSTYLE,
                        ::GetWindowLongPtrW(bar.m_hWnd, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_STATICEDGE));
    bar.SetCompletedState();
    bar.SendMessage(PBM_SETPOS, 0, 0);
    return true;
}

// ---------------------------------------------------------------------------
// The progress box.

BEGIN_MESSAGE_MAP(LumoraNetworkImportProgressDialog, VarnisDialog)
    ON_MESSAGE(WM_USER + NetworkImport::kCurrentItem, OnCurrentItem)
    ON_MESSAGE(WM_USER + NetworkImport::kProgress, OnProgress)
    ON_MESSAGE(WM_USER + NetworkImport::kDownloadEnd, OnDownloadEnd)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

LumoraNetworkImportProgressDialog::LumoraNetworkImportProgressDialog(CWnd* parent) : VarnisDialog(938, parent) { }

BOOL LumoraNetworkImportProgressDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    // From here on other threads can post to the box; until then PostReport and Post refuse.
    m_window = m_hWnd;
    m_item.SubclassDlgItem(kItemText, this);
    m_counter.SubclassDlgItem(kCountText, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    SubclassBoxBar(m_bar, *this, kBar);
    return TRUE;
}

bool LumoraNetworkImportProgressDialog::PostReport(const NetworkDownloadReport& report)
{
    HWND window = m_window.load();
    if (!window) return false;
    auto copy = std::make_unique<NetworkDownloadReport>(report);
    if (!::PostMessageW(window, WM_USER + NetworkImport::kCurrentItem, 0, reinterpret_cast<LPARAM>(copy.get())))
        return false;
    // The box owns the report once the post succeeds and may already have deleted it, so nothing
    // here may read it afterwards. A failed post leaves ownership with the unique_ptr, which frees
    // it.
    copy.release();
    return true;
}

bool LumoraNetworkImportProgressDialog::Post(UINT message, WPARAM wParam)
{
    HWND window = m_window.load();
    return window && ::PostMessageW(window, message, wParam, 0);
}

void LumoraNetworkImportProgressDialog::OnDestroy()
{
    // Cleared before the queue is emptied, so a PostReport that starts after this queues nothing
    // more.
    m_window = nullptr;
    // Reports still queued for the window go with it.
    MSG m;
    while (::PeekMessageW(&m, m_hWnd, WM_USER + NetworkImport::kCurrentItem, WM_USER + NetworkImport::kCurrentItem,
                          PM_REMOVE))
        delete reinterpret_cast<NetworkDownloadReport*>(m.lParam);
    VarnisDialog::OnDestroy();
}

LRESULT LumoraNetworkImportProgressDialog::OnCurrentItem(WPARAM, LPARAM report)
{
    const std::unique_ptr<NetworkDownloadReport> item(reinterpret_cast<NetworkDownloadReport*>(report));
    if (!item) return 0;
    m_index = item->index;
    m_count = item->count;
    // Without a title the previous item's text stays, while the counter below still moves on.
    if (item->hasTitle && m_item.m_hWnd)
        m_item.SetWindowText(Shell::FormatShellString(9020, item->title).c_str());
    if (m_counter.m_hWnd)
        m_counter.SetWindowText(
            MovieEdit::FormatText(Shell::LoadShellString(9021).c_str(), item->index + 1, item->count).c_str());
    return 0;
}

LRESULT LumoraNetworkImportProgressDialog::OnProgress(WPARAM position, LPARAM)
{
    if (m_bar.m_hWnd) m_bar.SendMessage(PBM_SETPOS, position, 0);
    return 0;
}

LRESULT LumoraNetworkImportProgressDialog::OnDownloadEnd(WPARAM result, LPARAM)
{
    // The cast through LPARAM restores the sign, so -100 carried in the unsigned wParam ends the
    // box with -100.
    EndDialog(static_cast<INT_PTR>(static_cast<LPARAM>(result)));
    return 0;
}

// ---------------------------------------------------------------------------
// The sort box.

BEGIN_MESSAGE_MAP(NetworkImportSortDialog, VarnisDialog)
END_MESSAGE_MAP()

NetworkImportSortDialog::NetworkImportSortDialog(int key, bool descending, CWnd* parent)
    : VarnisDialog(939, parent), m_key(key), m_descending(descending)
{
}

BOOL NetworkImportSortDialog::OnInitDialog()
{
    VarnisDialog::OnInitDialog();
    for (int i = 0; i < 4; ++i) m_keys[i].SubclassDlgItem(kFirstKey + i, this);
    m_descendingBox.SubclassDlgItem(kDescending, this);
    m_ok.SubclassDlgItem(IDOK, this);
    m_cancel.SubclassDlgItem(IDCANCEL, this);
    ::CheckRadioButton(m_hWnd, kFirstKey, kFirstKey + 3, kFirstKey + (m_key >= 0 && m_key < 4 ? m_key : 0));
    ::CheckDlgButton(m_hWnd, kDescending, m_descending ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void NetworkImportSortDialog::OnOK()
{
    // With no button checked, m_key keeps its earlier value.
    for (int i = 0; i < 4; ++i)
        if (::IsDlgButtonChecked(m_hWnd, kFirstKey + i) == BST_CHECKED) m_key = i;
    m_descending = ::IsDlgButtonChecked(m_hWnd, kDescending) == BST_CHECKED;
    EndDialog(IDOK);
}

} // namespace Varnis
