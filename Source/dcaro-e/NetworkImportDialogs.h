#pragma once
// The network import's dialogs that need nothing of the network-media
// client: the download progress box (938) and the sort box (939).
#include <atomic>
#include <memory>
#include <string>

#include "Mfc/AfxDialog.h"
#include "User/Controls.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisProgressCtrl.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

// What WM_USER+1 tells the progress box of the item being downloaded. The
// sender allocates one for each message and the box deletes it: the
// client's thread never writes what the box reads.
struct NetworkDownloadReport {
    bool hasTitle = false;
    std::u16string title;
    int index = 0; // 0-based
    int count = 0;
};

// A progress box's bar: range 0 to 100, no static edge, the completed
// look, at 0. False when the template has no such control.
bool SubclassBoxBar(Varnis3StateProgressCtrl& bar, CWnd& box, int id);

class LumoraNetworkImportProgressDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit LumoraNetworkImportProgressDialog(CWnd* parent);
    BOOL OnInitDialog() override;
    // Posts a report for the box; false (and nothing posted) without a
    // window. Any thread.
    bool PostReport(const NetworkDownloadReport& report);
    // Posts a message to the box while it has a window. Any thread: the
    // window is read from a copy the box keeps for other threads.
    bool Post(UINT message, WPARAM wParam);
    int GetIndex() const { return m_index; }
    int GetCount() const { return m_count; }

protected:
    void OnOK() override { }
    void OnDestroy();
    LRESULT OnCurrentItem(WPARAM, LPARAM report);
    LRESULT OnProgress(WPARAM position, LPARAM);
    LRESULT OnDownloadEnd(WPARAM result, LPARAM);

private:
    CStatic m_item;
    CStatic m_counter;
    Varnis3StateProgressCtrl m_bar;
    RoundButton m_cancel;
    int m_index = 0;
    int m_count = 0;
    std::atomic<HWND> m_window{nullptr};
};

class NetworkImportSortDialog final : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    // The key (0 title, 1 date, 2 duration, 3 size) and the order shown.
    NetworkImportSortDialog(int key, bool descending, CWnd* parent);
    BOOL OnInitDialog() override;
    int GetKey() const { return m_key; }
    bool IsDescending() const { return m_descending; }

protected:
    void OnOK() override;

private:
    VarnisRadioButton m_keys[4];
    VarnisCheckBox m_descendingBox;
    RectButton m_ok;
    RectButton m_cancel;
    int m_key;
    bool m_descending;
};

} // namespace Varnis
