/*
 * Turns typed method calls into messages to common controls, and the replies back into typed
 * results. The control classes keep no state of their own: the window handle inherited from CWnd
 * must be valid, and items, text and colours live in the control. Structures and text buffers are
 * passed by address and can be locals, since SendMessage returns after the message has been
 * handled. Image lists are different: CImageList owns its handle, and a control is merely given
 * that handle.
 */
#pragma once
// Wrappers of the header, report list and tree controls and of image lists:
// each call is the control's own message, sent by number.
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"

#ifndef LVM_GETBKCOLOR
// The group is tested by its first name alone, so headers are expected to define either all of
// these or none.
#define LVM_GETBKCOLOR 0x1000
#define LVM_GETTEXTCOLOR 0x1023
#define LVM_GETTEXTBKCOLOR 0x1025
#define LVM_UPDATE 0x102A
#define LVM_GETTOPINDEX 0x1027
#define LVM_GETCOUNTPERPAGE 0x1028
#endif
#ifndef LVIS_DROPHILITED
#define LVIS_DROPHILITED 0x0008
#endif
#ifndef LVSIL_NORMAL
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#endif
#ifndef TVM_GETBKCOLOR
#define TVM_GETBKCOLOR 0x111F
#define TVM_GETTEXTCOLOR 0x1120
#endif
#ifndef TVSIL_NORMAL
#define TVSIL_NORMAL 0
#endif

// Sole owner of an image list handle, hence not copyable. It must outlive its use by a control
// that was given the handle.
class CImageList {
public:
    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow)
    {
        // The old list goes first, so after a failed creation the object is empty and does not
        // fall back to its earlier images.
        DeleteImageList();
        m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
        return m_hImageList != nullptr;
    }
    BOOL DeleteImageList()
    {
        if (!m_hImageList) return FALSE;
        ImageList_Destroy(m_hImageList);
        m_hImageList = nullptr;
        return TRUE;
    }
    // Pixels of the mask colour become transparent. One bitmap can add several images, counted by
    // its width: 64 pixels in a list of 16-pixel images adds four. Returns the index of the first,
    // or -1 on failure.
    int Add(CBitmap* bitmap, COLORREF mask)
    {
        return ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(bitmap->m_hObject), mask);
    }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL DrawIndirect(CDC* dc, int image, POINT at, SIZE size, UINT style)
    {
        // CLR_NONE leaves the background showing through the transparent parts. A size of 0 by 0
        // draws the image at its full size.
        return ImageList_DrawEx(m_hImageList, image, *dc, at.x, at.y, size.cx, size.cy, CLR_NONE, CLR_DEFAULT, style);
    }
};

// Expects m_hWnd in the surrounding class. The casts are static, so a pointer must first be turned
// into LPARAM with reinterpret_cast. A signed -1 becomes all ones, which the controls read back as
// -1.
#define AFX_LSEND(m, w, l) ::SendMessageW(m_hWnd, (m), static_cast<WPARAM>(w), static_cast<LPARAM>(l))

class CHeaderCtrl : public CWnd {
public:
    int GetItemCount() const { return static_cast<int>(AFX_LSEND(HDM_GETITEMCOUNT, 0, 0)); }
    BOOL GetItemRect(int index, RECT* rect) const
    {
        return static_cast<BOOL>(AFX_LSEND(HDM_GETITEMRECT, index, reinterpret_cast<LPARAM>(rect)));
    }
    // The caller sets the mask to name the wanted fields, and supplies a buffer and its size if
    // text is among them.
    BOOL GetItem(int index, HDITEMW* item) const
    {
        return static_cast<BOOL>(AFX_LSEND(HDM_GETITEMW, index, reinterpret_cast<LPARAM>(item)));
    }
    // Returns the index the item received, or -1 on failure.
    int InsertItem(int index, HDITEMW* item)
    {
        return static_cast<int>(AFX_LSEND(HDM_INSERTITEMW, index, reinterpret_cast<LPARAM>(item)));
    }
};

class CListCtrl : public CWnd {
public:
    int GetItemCount() const { return static_cast<int>(AFX_LSEND(LVM_GETITEMCOUNT, 0, 0)); }
    CHeaderCtrl* GetHeaderCtrl() const
    {
        return static_cast<CHeaderCtrl*>(CWnd::FromHandle(reinterpret_cast<HWND>(AFX_LSEND(LVM_GETHEADER, 0, 0))));
    }
    // The same header as a bare handle, with no wrapper object looked up.
    HWND GetHeaderWindow() const { return reinterpret_cast<HWND>(AFX_LSEND(LVM_GETHEADER, 0, 0)); }
    int InsertColumn(int index, const LVCOLUMNW* column)
    {
        return static_cast<int>(AFX_LSEND(LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(column)));
    }
    // The position is read from the item's iItem, so the message's own index is zero. Use the
    // returned index afterwards, since a sorted list may place the row elsewhere; -1 means
    // failure.
    int InsertItem(const LVITEMW* item)
    {
        return static_cast<int>(AFX_LSEND(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(const LVITEMW* item)
    {
        return static_cast<BOOL>(AFX_LSEND(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL GetItem(LVITEMW* item) const
    {
        return static_cast<BOOL>(AFX_LSEND(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItemText(int index, int column, const char16_t* text)
    {
        // No mask is needed: this message reads just the column and the text. The const_cast is
        // there because the structure also serves for reading; the text is not written to.
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = const_cast<char16_t*>(text);
        return static_cast<BOOL>(AFX_LSEND(LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item)));
    }
    CString GetItemText(int index, int column) const
    {
        // Holds 511 characters and the terminator; longer text comes back cut. As the buffer
        // starts zeroed, a request that writes nothing gives an empty string.
        char16_t buffer[512] = {};
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = buffer;
        item.cchTextMax = 512;
        AFX_LSEND(LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item));
        return CString(buffer);
    }
    // Zero means either that the stored value is zero or that the item could not be read, so store
    // non-zero values where the two must be told apart.
    LPARAM GetItemData(int index) const
    {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        return GetItem(&item) ? item.lParam : 0;
    }
    BOOL SetItemData(int index, LPARAM data)
    {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        item.lParam = data;
        return SetItem(&item);
    }
    UINT GetItemState(int index, UINT mask) const
    {
        return static_cast<UINT>(AFX_LSEND(LVM_GETITEMSTATE, index, mask));
    }
    // Changes just the bits named in the mask. State 0 with mask LVIS_SELECTED deselects the row
    // and leaves its focus alone. Index -1 applies the change to every row.
    BOOL SetItemState(int index, UINT state, UINT mask)
    {
        LVITEMW item{};
        item.state = state;
        item.stateMask = mask;
        return static_cast<BOOL>(AFX_LSEND(LVM_SETITEMSTATE, index, reinterpret_cast<LPARAM>(&item)));
    }
    BOOL GetItemRect(int index, RECT* rect, UINT code) const
    {
        // The rectangle is input as well as output: the control reads the wanted part from left,
        // then overwrites the structure with the answer.
        rect->left = static_cast<LONG>(code);
        return static_cast<BOOL>(AFX_LSEND(LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(rect)));
    }
    // Two inputs travel in the rectangle, the column in top and the wanted part in left, so they
    // must be set before sending. Column 0 with LVIR_BOUNDS gives the whole row.
    BOOL GetSubItemRect(int index, int column, UINT code, RECT* rect) const
    {
        rect->top = column;
        rect->left = static_cast<LONG>(code);
        return static_cast<BOOL>(AFX_LSEND(LVM_GETSUBITEMRECT, index, reinterpret_cast<LPARAM>(rect)));
    }
    // The search begins after the start row, and -1 begins at the top. With rows 2 and 5 selected,
    // LVNI_SELECTED gives 2 from -1, 5 from 2, and -1 from 5.
    int GetNextItem(int start, UINT flags) const { return static_cast<int>(AFX_LSEND(LVM_GETNEXTITEM, start, flags)); }
    int GetColumnWidth(int column) const { return static_cast<int>(AFX_LSEND(LVM_GETCOLUMNWIDTH, column, 0)); }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(AFX_LSEND(LVM_GETBKCOLOR, 0, 0)); }
    COLORREF GetTextColor() const { return static_cast<COLORREF>(AFX_LSEND(LVM_GETTEXTCOLOR, 0, 0)); }
    BOOL SetBkColor(COLORREF colour) { return static_cast<BOOL>(AFX_LSEND(LVM_SETBKCOLOR, 0, colour)); }
    BOOL SetTextColor(COLORREF colour) { return static_cast<BOOL>(AFX_LSEND(LVM_SETTEXTCOLOR, 0, colour)); }
    BOOL SetTextBkColor(COLORREF colour) { return static_cast<BOOL>(AFX_LSEND(LVM_SETTEXTBKCOLOR, 0, colour)); }
    // The zero mask makes the control replace its whole set of extended styles. To add one style,
    // pass it together with those already in use.
    DWORD SetExtendedStyle(DWORD style)
    {
        return static_cast<DWORD>(AFX_LSEND(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style));
    }
    // Returns the list used before. The CImageList keeps its handle and destroys it in its own
    // destructor.
    HIMAGELIST SetImageList(CImageList* list, int kind)
    {
        return reinterpret_cast<HIMAGELIST>(
            AFX_LSEND(LVM_SETIMAGELIST, kind, reinterpret_cast<LPARAM>(list->m_hImageList)));
    }
    BOOL Update(int index) { return static_cast<BOOL>(AFX_LSEND(LVM_UPDATE, index, 0)); }
    // The comparison receives the two rows' item data, not their indexes, so SetItemData must have
    // given the rows useful values first. The extra value goes in the first message parameter and
    // the function in the second.
    BOOL SortItems(PFNLVCOMPARE compare, LPARAM data)
    {
        return static_cast<BOOL>(AFX_LSEND(LVM_SORTITEMS, data, reinterpret_cast<LPARAM>(compare)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(AFX_LSEND(LVM_DELETEALLITEMS, 0, 0)); }
};

class CTreeCtrl : public CWnd {
public:
    HTREEITEM InsertItem(const TVINSERTSTRUCTW* insert)
    {
        return reinterpret_cast<HTREEITEM>(AFX_LSEND(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(insert)));
    }
    // Fills in a structure for the overload above. By default the item becomes the last one at the
    // top level. Item data is not set here, and null is returned on failure.
    HTREEITEM InsertItem(const char16_t* text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT,
                         HTREEITEM after = TVI_LAST)
    {
        TVINSERTSTRUCTW insert{};
        insert.hParent = parent;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = const_cast<char16_t*>(text);
        insert.item.iImage = image;
        insert.item.iSelectedImage = selectedImage;
        return InsertItem(&insert);
    }
    // The relation goes in the first message parameter and the item in the second. Null is right
    // for relations that need no start item, such as the first visible one, and a null result ends
    // a walk.
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const
    {
        return reinterpret_cast<HTREEITEM>(AFX_LSEND(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
    // Counts the rows that fit fully in the window, not the items in the tree.
    UINT GetVisibleCount() const { return static_cast<UINT>(AFX_LSEND(TVM_GETVISIBLECOUNT, 0, 0)); }
    UINT GetItemState(HTREEITEM item, UINT mask) const
    {
        TVITEMW tv{};
        tv.mask = TVIF_STATE | TVIF_HANDLE;
        tv.hItem = item;
        tv.stateMask = mask;
        AFX_LSEND(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        // The control may report bits that were not asked for, so they are masked off. State 0x22
        // with mask 0x20 gives 0x20. If nothing is filled in, the zeroed structure gives 0.
        return tv.state & mask;
    }
    // Bits outside the mask keep their value, so state 0 with one mask bit clears that bit alone.
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask)
    {
        TVITEMW tv{};
        tv.mask = TVIF_STATE | TVIF_HANDLE;
        tv.hItem = item;
        tv.state = state;
        tv.stateMask = mask;
        return static_cast<BOOL>(AFX_LSEND(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv)));
    }
    CString GetItemText(HTREEITEM item) const
    {
        char16_t buffer[512] = {};
        TVITEMW tv{};
        tv.mask = TVIF_TEXT | TVIF_HANDLE;
        tv.hItem = item;
        tv.pszText = buffer;
        tv.cchTextMax = 512;
        AFX_LSEND(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
        return CString(buffer);
    }
    // The label only when `textOnly`.
    BOOL GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const
    {
        *reinterpret_cast<HTREEITEM*>(rect) = item;
        // The message takes the item from the start of the rectangle's own memory and then writes
        // the result over it. It returns false for an item that is not visible, and the rectangle
        // then holds no usable answer.
        return static_cast<BOOL>(AFX_LSEND(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
    }
    // Moves the real selection, with the usual selection notifications. Null leaves nothing
    // selected.
    BOOL SelectItem(HTREEITEM item)
    {
        return static_cast<BOOL>(AFX_LSEND(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)));
    }
    // Marks the item under a drag without moving the selection. Pass null when the drag ends to
    // remove the mark.
    BOOL SelectDropTarget(HTREEITEM item)
    {
        return static_cast<BOOL>(AFX_LSEND(TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(item)));
    }
    // A result of -1, seen here as 0xFFFFFFFF, means the control uses the system colour, so test
    // for it before drawing with the value.
    COLORREF GetBkColor() const { return static_cast<COLORREF>(AFX_LSEND(TVM_GETBKCOLOR, 0, 0)); }
    COLORREF GetTextColor() const { return static_cast<COLORREF>(AFX_LSEND(TVM_GETTEXTCOLOR, 0, 0)); }
    COLORREF SetBkColor(COLORREF colour) { return static_cast<COLORREF>(AFX_LSEND(TVM_SETBKCOLOR, 0, colour)); }
    COLORREF SetTextColor(COLORREF colour) { return static_cast<COLORREF>(AFX_LSEND(TVM_SETTEXTCOLOR, 0, colour)); }
    HIMAGELIST SetImageList(CImageList* list, int kind)
    {
        return reinterpret_cast<HIMAGELIST>(
            AFX_LSEND(TVM_SETIMAGELIST, kind, reinterpret_cast<LPARAM>(list->m_hImageList)));
    }
};

#undef AFX_LSEND
