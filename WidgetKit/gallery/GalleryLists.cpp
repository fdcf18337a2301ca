// The custom header alone, and the network-import list and tree with rows.
#include <memory>

#include "KitGallery.h"
#include "WidgetKit/CustomList.h"
#include "WidgetKit/CustomTree.h"

namespace {

// The import list, keeping its widths out of the settings when it goes.
class GalleryList : public CVarnisCustomListCtrl {
    DECLARE_MESSAGE_MAP()
protected:
    // Default hands the message to the control's own window procedure and passes over the base
    // class's handler, so nothing that handler does at the end happens here.
    void OnDestroy() { Default(); }
};

// This map is searched before that of the base class. Without the WM_DESTROY entry the message
// would go past OnDestroy above to the base class.
BEGIN_MESSAGE_MAP(GalleryList, CVarnisCustomListCtrl)
ON_WM_DESTROY()
END_MESSAGE_MAP()

HWND Child(CWnd& host, const char16_t* className, DWORD style, int width, int height)
{
    // For a child window the menu argument carries the control id, here 1000. The callers make the
    // plain control with this and then attach their C++ object to it with SubclassWindow.
    return ::CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, width, height, host.m_hWnd,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1000)), nullptr, nullptr);
}

} // namespace

KIT_GALLERY_AREA(Lists)
{
    KitGalleryWindow("header-3x100", 400, 20, "lists", [](CWnd& host) -> std::shared_ptr<void> {
        auto header = std::make_shared<CCustomHeaderCtrl>();
        header->SubclassWindow(Child(host, u"SysHeader32", 0, 400, 20));
        // Three items of 100 pixels end at 300, so the last 100 pixels of the 400 wide header show
        // the part behind the items.
        for (int i = 0; i < 3; ++i) {
            HDITEMW item{};
            item.mask = HDI_WIDTH | HDI_TEXT | HDI_FORMAT;
            item.cxy = 100;
            // The structure's text field is not const because it also serves for reading text
            // back; inserting only reads it.
            item.pszText = const_cast<char16_t*>(u"");
            item.fmt = HDF_LEFT | HDF_STRING;
            header->InsertItem(i, &item);
        }
        return header;
    });
    KitGalleryWindow("list-import", 400, 160, "lists", [](CWnd& host) -> std::shared_ptr<void> {
        auto list = std::make_shared<GalleryList>();
        list->SubclassWindow(Child(host, u"SysListView32", LVS_REPORT | LVS_SHOWSELALWAYS, 400, 160));
        list->Initialize();
        // Widths of their own: the settings may hold others.
        const int widths[] = {150, 110, 70, 60};
        // The columns have to exist by now, so this follows Initialize. 150 + 110 + 70 + 60 = 390,
        // which fits in the 400 pixels of the list.
        for (int c = 0; c < 4; ++c) list->SendMessage(LVM_SETCOLUMNWIDTH, c, MAKELPARAM(widths[c], 0));
        const struct {
            int picture;
            const char16_t* title;
            const char16_t* date;
        } rows[] = {{1, u"Summer holiday", u"08/14/26 10:42"},
                    {2, u"Birthday (away)", u"09/02/26 18:05"},
                    {3, u"Garden pictures", u"10/11/26 09:30"},
                    {0, u"Recordings", u""}};
        for (int i = 0; i < 4; ++i) {
            list->AddItem(i, rows[i].picture, rows[i].title);
            list->SetItemText(i, 1, rows[i].date);
            // The factor i + 1 gives each row its own values: durations from 3725000 to 14900000
            // and sizes from 1536 to 6144.
            list->SetItemText(i, 2, CVarnisCustomListCtrl::FormatDuration(u"%H:%M:%S", 3725000u * (i + 1)).c_str());
            list->SetItemText(i, 3, CVarnisCustomListCtrl::FormatSize(u"%.1f MB", 1536u * (i + 1)).c_str());
        }
        // Row 0 is selected and row 1 disabled while rows 2 and 3 stay plain, so one picture has
        // the three looks.
        list->SetItemEnabled(1, false);
        list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        return list;
    });
    KitGalleryWindow("tree-import", 220, 160, "lists", [](CWnd& host) -> std::shared_ptr<void> {
        auto tree = std::make_shared<CVarnisCustomTreeCtrl>();
        tree->SubclassWindow(
            Child(host, u"SysTreeView32", TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 220, 160));
        tree->Initialize();
        HTREEITEM server = tree->InsertItem(u"Media server", 0, 0);
        tree->InsertItem(u"Videos", 3, 3, server);
        // The two numbers are the pictures for the unselected and the selected item. They differ
        // here, and this item is selected below, so the second one shows.
        HTREEITEM films = tree->InsertItem(u"Films", 5, 6, server);
        tree->InsertItem(u"Offline server", 1, 1);
        // Expanding has an effect only on an item that has children, so it waits until both are
        // inserted.
        tree->SendMessage(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(server));
        tree->SelectItem(films);
        return tree;
    });
}
