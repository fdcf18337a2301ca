/*
 * Declares the constants, structures and functions through which callers create and drive
 * controls, dialogs, popup menus and the clipboard. A caller sends a control its numbered
 * messages, often with a pointer to one of the structures, and hears back through WM_COMMAND
 * codes, scroll messages or WM_NOTIFY. Numbers from WM_USER up have a meaning only within one
 * window class: WM_USER + 2 is PBM_SETPOS for a progress bar but TBM_GETRANGEMAX for a track bar.
 * Several blocks are guarded so that another header can define the same names first.
 */
#pragma once
// The standard controls and the dialog manager of the windowing layer, with
// Win32's class names, messages, codes and numbers. The classes are there
// from the first window made (no registration call).
#include <cstddef>

#include "User.h"

namespace Discaro::Resource {
// A forward declaration is enough because the template is only passed by reference below; code
// that builds or reads one needs its full definition.
struct DialogTemplate;
} // namespace Discaro::Resource

#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_DRAWITEM 0x002B
#define WM_NEXTDLGCTL 0x0028
#define WM_INITDIALOG 0x0110
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138

// Colours of the controls (0x00BBGGRR, classic).
#ifndef COLOR_HIGHLIGHT
#define COLOR_HIGHLIGHT 13
// The guard tests COLOR_HIGHLIGHT alone, so a header that defines it earlier has to supply this
// colour and COLOR_GRAYTEXT too.
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_GRAYTEXT 17
#endif

// Buttons.
#define BS_PUSHBUTTON 0x0
#define BS_DEFPUSHBUTTON 0x1
#define BS_CHECKBOX 0x2
#define BS_AUTOCHECKBOX 0x3
#define BS_RADIOBUTTON 0x4
#define BS_3STATE 0x5
#define BS_AUTO3STATE 0x6
#define BS_GROUPBOX 0x7
#define BS_AUTORADIOBUTTON 0x9
#define BS_OWNERDRAW 0xB
// Button types are numbers in the low four bits, not flags, so mask before comparing: 0x2003 & 0xF
// is 3, a BS_AUTOCHECKBOX that also has BS_MULTILINE.
#define BS_TYPEMASK 0xF
#define BS_LEFTTEXT 0x20
#define BS_LEFT 0x100
#define BS_RIGHT 0x200
// This is BS_LEFT and BS_RIGHT together, so testing either bit alone also matches centred text;
// BS_VCENTER combines BS_TOP and BS_BOTTOM likewise.
#define BS_CENTER 0x300
#define BS_TOP 0x400
#define BS_BOTTOM 0x800
#define BS_VCENTER 0xC00
#define BS_MULTILINE 0x2000
#define BS_NOTIFY 0x4000
#define BS_FLAT 0x8000
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0
#define BST_CHECKED 0x1
#define BST_INDETERMINATE 0x2
// From here on the values are flags added to the check state in the low two bits: 0x5 means
// checked and pushed.
#define BST_PUSHED 0x4
#define BST_FOCUS 0x8
// Zero in the high word of WM_COMMAND is also what a menu choice carries; a non-zero lParam, the
// control's handle, tells a button apart.
#define BN_CLICKED 0
#define BN_DBLCLK 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// Owner drawing.
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x1
#define ODA_SELECT 0x2
#define ODA_FOCUS 0x4
#define ODS_SELECTED 0x1
#define ODS_GRAYED 0x2
#define ODS_DISABLED 0x4
#define ODS_CHECKED 0x8
#define ODS_FOCUS 0x10
#ifndef DISCARO_WIN_DRAWITEM_DEFINED
#define DISCARO_WIN_DRAWITEM_DEFINED
// WM_DRAWITEM passes this by pointer in lParam. The device context is lent for the call, so the
// receiver should put back whatever it selects into it.
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
// Shares the guard of DRAWITEMSTRUCT, so a header that sets that macro must define both. The
// receiver of the request fills in the width and height.
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
#endif

// Statics.
#define SS_LEFT 0x0
#define SS_CENTER 0x1
#define SS_RIGHT 0x2
#define SS_ICON 0x3
#define SS_BLACKRECT 0x4
#define SS_GRAYRECT 0x5
#define SS_WHITERECT 0x6
#define SS_SIMPLE 0xB
#define SS_LEFTNOWORDWRAP 0xC
#define SS_OWNERDRAW 0xD
#define SS_BITMAP 0xE
#define SS_ETCHEDHORZ 0x10
#define SS_ETCHEDVERT 0x11
#define SS_ETCHEDFRAME 0x12
// Static types are numbers, not flags, so compare after masking: 0x20E & 0x1F is 0xE, SS_BITMAP
// with SS_CENTERIMAGE added.
#define SS_TYPEMASK 0x1F
#define SS_NOPREFIX 0x80
#define SS_NOTIFY 0x100
#define SS_CENTERIMAGE 0x200
#define SS_SUNKEN 0x1000
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define STN_CLICKED 0
#define STN_DBLCLK 1

// Dialogs.
#define IDOK 1
#define IDCANCEL 2
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// Stands in the high word of the DM_GETDEFID answer to show that the low word holds an id: default
// button 1 gives 0x534B0001, while 0 means there is none.
#define DC_HASDEFID 0x534B
#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define DWLP_MSGRESULT 0
// The slots are eight bytes apart because this one has to hold a 64-bit function pointer.
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// The same bit as DLGC_WANTALLKEYS, so a receiver of the answer cannot tell the two names apart.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#ifndef MAKEINTRESOURCEW
// Keeps only the low 16 bits, so 0x10005 becomes 5. The result is a number in pointer form and
// must not be read as a string.
#define MAKEINTRESOURCEW(i) ((LPCWSTR)((ULONG_PTR)((WORD)(i))))
#endif

// The return value normally says whether the message was handled; a result for the sender goes
// into DWLP_MSGRESULT instead.
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The dialog manager over the bundle's templates (Resource/DialogTemplate.h).
// The dialog's class is "#32770"; its window extra bytes hold DWLP_MSGRESULT,
// DWLP_DLGPROC and DWLP_USER.
USER_API HWND CreateDialogIndirectParamW(HINSTANCE instance, const Discaro::Resource::DialogTemplate& dialog,
                                         HWND owner, DLGPROC procedure, LPARAM initParam);
// Disables the owner, runs the dialog's own loop until EndDialog, re-enables
// the owner before the dialog window goes; -1 when it cannot be made.
USER_API INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const Discaro::Resource::DialogTemplate& dialog,
                                         HWND owner, DLGPROC procedure, LPARAM initParam);
// `result` becomes the return value of DialogBoxIndirectParamW, so avoid -1, which there means
// that the dialog could not be made.
USER_API BOOL EndDialog(HWND dialog, INT_PTR result);
// Called from the message loop of a modeless dialog. When it answers non-zero the message has been
// dealt with and must not be translated or dispatched again.
USER_API BOOL IsDialogMessageW(HWND dialog, MSG* message);
USER_API HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
USER_API HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
USER_API LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
USER_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
USER_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
USER_API UINT IsDlgButtonChecked(HWND dialog, int id);
// Ids `first` to `last` are taken as one group, inclusive at both ends, so the buttons need
// consecutive ids with no unrelated control in between.
USER_API BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
USER_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);

#ifndef VK_F4
#define VK_F4 0x73
#endif

// List boxes.
#define LBS_NOTIFY 0x0001
// With this style the place of an added string depends on its text, so use the index LB_ADDSTRING
// returns rather than assuming the end.
#define LBS_SORT 0x0002
// Also a possible item data value: storing -1 with LB_SETITEMDATA makes a later LB_GETITEMDATA
// look like a failure.
#define LB_ERR (-1)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
// The length leaves out the terminating null, so a buffer for LB_GETTEXT needs one character more.
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Combo boxes (CBS_DROPDOWNLIST; the open list is a "ComboLBox" popup).
#define CBS_SIMPLE 0x0001
#define CBS_DROPDOWN 0x0002
// Has the bits of both CBS_SIMPLE and CBS_DROPDOWN, so compare the low two bits as a number
// instead of testing one of them.
#define CBS_DROPDOWNLIST 0x0003
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
// Code 4 means focus lost here but focus gained for a list box (LBN_SETFOCUS), so check which
// control sent it before acting on the number.
#define CBN_KILLFOCUS 4
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10
// The caller sets cbSize to the size of the structure before calling GetComboBoxInfo, which fills
// in the rest.
struct COMBOBOXINFO {
    DWORD cbSize;
    RECT rcItem;
    RECT rcButton;
    DWORD stateButton;
    HWND hwndCombo;
    HWND hwndItem;
    HWND hwndList;
};
USER_API BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info);

// Edits (one line).
#define ES_LEFT 0x0000
#define ES_CENTER 0x0001
#define ES_RIGHT 0x0002
#define ES_UPPERCASE 0x0008
#define ES_LOWERCASE 0x0010
#define ES_PASSWORD 0x0020
#define ES_AUTOHSCROLL 0x0080
#define ES_READONLY 0x0800
#define ES_NUMBER 0x2000
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
#define EM_SETLIMITTEXT 0x00C5
// Another name for the same number, so a switch with a case for each name does not compile.
#define EM_LIMITTEXT EM_SETLIMITTEXT
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_MAXTEXT 0x0501

// The clipboard of this process (text in CF_UNICODETEXT; formats from
// RegisterClipboardFormatW), over movable memory blocks.
#define CF_TEXT 1
#define CF_UNICODETEXT 13
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
// Adds zero filling to movable memory; with GMEM_MOVEABLE alone the contents of a new block are
// undefined.
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
// A handle, not the address of the bytes: call GlobalLock to get a pointer, and match it with
// GlobalUnlock once done.
typedef void* HGLOBAL;
USER_API HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
USER_API void* GlobalLock(HGLOBAL memory);
USER_API BOOL GlobalUnlock(HGLOBAL memory);
USER_API size_t GlobalSize(HGLOBAL memory);
// Not for a block that SetClipboardData has accepted, since the clipboard owns it from then on.
USER_API HGLOBAL GlobalFree(HGLOBAL memory);
// Each successful open needs a CloseClipboard, including on error paths. Call EmptyClipboard in
// between before placing new data.
USER_API BOOL OpenClipboard(HWND owner);
USER_API BOOL CloseClipboard();
USER_API BOOL EmptyClipboard();
// The clipboard takes the block.
USER_API HANDLE SetClipboardData(UINT format, HANDLE data);
// The block still belongs to the clipboard: copy the contents out before closing it, and do not
// free the handle.
USER_API HANDLE GetClipboardData(UINT format);
USER_API BOOL IsClipboardFormatAvailable(UINT format);
// Registering the same name again gives the same number, so separate pieces of code can agree on a
// format by its name alone.
USER_API UINT RegisterClipboardFormatW(LPCWSTR name);

// Progress bars (screens send PBM_SETPOS and PBM_SETRANGE32 by number).
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
// Packs both limits into one lParam of 16 bits each; ranges beyond that need PBM_SETRANGE32, which
// takes them in wParam and lParam.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETBKCOLOR 0x2001
#ifndef CLR_DEFAULT
// The top byte is zero in a 0x00BBGGRR colour, so this value cannot be mistaken for a real one,
// not even white, 0x00FFFFFF.
#define CLR_DEFAULT 0xFF000000u
#endif
// Receives both limits from PBM_GETRANGE as full ints, whereas the message's return value carries
// only one of them.
struct PBRANGE {
    int iLow;
    int iHigh;
};

// Track bars.
#define TBS_HORZ 0x0000
#define TBS_VERT 0x0002
#define TBS_NOTICKS 0x0010
// WM_USER itself, the same number as DM_GETDEFID, so sending it to a dialog instead of a track bar
// asks a different question.
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)
// These arrive in the low word of WM_HSCROLL or WM_VSCROLL and equal the SB_ codes of scroll bars,
// so a shared handler has to look at lParam for the sender.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// Notifications through WM_NOTIFY.
#ifndef DISCARO_WIN_NMHDR_DEFINED
#define DISCARO_WIN_NMHDR_DEFINED
// Stands first in the larger notification structures below, so a handler can read `code` through
// an NMHDR pointer and only then cast lParam to the full type.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
#endif
#ifndef NM_FIRST
#define NM_FIRST 0u
#endif
// Subtracting from an unsigned zero wraps: this is 0xFFFFFFFE. The result is unsigned like NMHDR's
// `code`, so the two compare without a sign mismatch.
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define CDDS_PREPAINT 0x00000001
#define CDDS_POSTPAINT 0x00000002
#define CDDS_ITEM 0x00010000
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
// Added to an item stage: a subitem about to be painted reports CDDS_ITEMPREPAINT | CDDS_SUBITEM,
// 0x30001, so an equality test for 0x10001 does not match it.
#define CDDS_SUBITEM 0x00020000
#define CDRF_DODEFAULT 0x00000000
#define CDRF_NEWFONT 0x00000002
#define CDRF_SKIPDEFAULT 0x00000004
#define CDRF_NOTIFYITEMDRAW 0x00000020
// The same bit as CDRF_NOTIFYITEMDRAW; the stage being answered decides the meaning: items at
// CDDS_PREPAINT, subitems at CDDS_ITEMPREPAINT.
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020
#define CDIS_SELECTED 0x0001
#define CDIS_FOCUS 0x0010
// The handler's return value steers the drawing, and per-item stages come only if the
// CDDS_PREPAINT answer asked for them.
struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
};

// Headers.
#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
// Alignment is a two-bit number beside the flags, so clear it with this mask before setting
// another: HDF_RIGHT ORed onto HDF_CENTER would give 3, neither of them.
#define HDF_JUSTIFYMASK 0x0003
#define HDF_SORTDOWN 0x0200
#define HDF_SORTUP 0x0400
#define HDF_STRING 0x4000
#define HDI_WIDTH 0x0001
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDM_GETITEMCOUNT 0x1200
#define HDM_DELETEITEM 0x1202
#define HDM_LAYOUT 0x1205
#define HDM_GETITEMRECT 0x1207
#define HDM_INSERTITEMW 0x120A
#define HDM_GETITEMW 0x120B
#define HDM_SETITEMW 0x120C
#define HDN_ITEMCHANGINGW (0u - 320)
#define HDN_ITEMCHANGEDW (0u - 321)
#define HDN_ITEMCLICKW (0u - 322)
#define HDN_BEGINTRACKW (0u - 326)
#define HDN_ENDTRACKW (0u - 327)
#define HDN_TRACKW (0u - 328)
// `mask` names the fields that count, so a caller can change the width alone with HDI_WIDTH and
// leave the rest unset. When text is fetched, cchTextMax gives the size of the caller's buffer.
struct HDITEMW {
    UINT mask;
    int cxy;
    LPWSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
    UINT type;
    void* pvFilter;
    UINT state;
};
// The caller supplies both pointers: `prc` is the area to lay out in and `pwpos` receives the
// place for the header.
struct HDLAYOUT {
    RECT* prc;
    WINDOWPOS* pwpos;
};
struct NMHEADERW {
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEMW* pitem;
};

// List views (report view).
#define LVS_REPORT 0x0001
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOSORTHEADER 0x8000
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_DROPHILITED 0x0008
#define LVSIL_SMALL 1
#define LVNI_ALL 0x0000
#define LVNI_FOCUSED 0x0001
#define LVNI_SELECTED 0x0002
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
// An LVIR code is placed in the RECT's `left` before LVM_GETITEMRECT is sent, and the answer
// overwrites it, so set it again before each request.
#define LVIR_SELECTBOUNDS 3
#define LVHT_NOWHERE 0x0001
#define LVHT_ONITEMLABEL 0x0004
#define LVM_GETBKCOLOR 0x1000
#define LVM_SETBKCOLOR 0x1001
#define LVM_SETIMAGELIST 0x1003
#define LVM_GETITEMCOUNT 0x1004
#define LVM_DELETEITEM 0x1008
#define LVM_DELETEALLITEMS 0x1009
#define LVM_GETNEXTITEM 0x100C
#define LVM_GETITEMRECT 0x100E
#define LVM_HITTEST 0x1012
#define LVM_DELETECOLUMN 0x101C
#define LVM_GETCOLUMNWIDTH 0x101D
#define LVM_SETCOLUMNWIDTH 0x101E
#define LVM_GETHEADER 0x101F
#define LVM_GETTEXTCOLOR 0x1023
#define LVM_SETTEXTCOLOR 0x1024
#define LVM_GETTEXTBKCOLOR 0x1025
#define LVM_SETTEXTBKCOLOR 0x1026
#define LVM_UPDATE 0x102A
#define LVM_SETITEMSTATE 0x102B
#define LVM_GETITEMSTATE 0x102C
#define LVM_SORTITEMS 0x1030
#define LVM_SETEXTENDEDLISTVIEWSTYLE 0x1036
#define LVM_GETEXTENDEDLISTVIEWSTYLE 0x1037
#define LVM_GETSUBITEMRECT 0x1038
#define LVM_SUBITEMHITTEST 0x1039
#define LVM_GETITEMW 0x104B
#define LVM_SETITEMW 0x104C
#define LVM_INSERTITEMW 0x104D
#define LVM_INSERTCOLUMNW 0x1061
#define LVM_GETITEMTEXTW 0x1073
#define LVM_SETITEMTEXTW 0x1074
// Sent before the change, and a non-zero answer refuses it; LVN_ITEMCHANGED comes afterwards and
// can only report.
#define LVN_ITEMCHANGING (0u - 100)
#define LVN_ITEMCHANGED (0u - 101)
#define LVN_COLUMNCLICK (0u - 108)
struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
};
// `state` counts only in the bits set in `stateMask`: to deselect an item without moving the
// focus, use state 0 with mask LVIS_SELECTED.
struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
// Compare both states to find what changed: old 1 (focused) and new 3 (focused and selected) give
// 3 & ~1 = 2, so the item has just been selected.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
// Repeats the fields of NMLISTVIEW in the same order and adds the key flags at the end.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
// Begins with NMCUSTOMDRAW, so the stage is read the same way; the handler writes the two colours
// here before it returns.
struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText;
    COLORREF clrTextBk;
    int iSubItem;
};
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
};
// Receives the lParam values of two items, then the caller's own value from LVM_SORTITEMS, and
// answers negative, zero or positive. Items therefore need an lParam that identifies their data.
typedef int (*PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

// Tree views.
struct TREEITEM__;
// A pointer to a type that is never defined here, so it serves only as a handle, and the compiler
// rejects mixing it with other handle types.
typedef TREEITEM__* HTREEITEM;
// A marker rather than an item: the negative number becomes an address at the very top of the
// range, so it must not be dereferenced.
#define TVI_ROOT ((HTREEITEM)(ULONG_PTR)-0x10000)
#define TVI_FIRST ((HTREEITEM)(ULONG_PTR)-0x0FFFF)
#define TVI_LAST ((HTREEITEM)(ULONG_PTR)-0x0FFFE)
#define TVI_SORT ((HTREEITEM)(ULONG_PTR)-0x0FFFD)
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_SHOWSELALWAYS 0x0020
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIS_SELECTED 0x0002
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// Equals TVE_COLLAPSE | TVE_EXPAND, so check for it by equality before testing either bit.
#define TVE_TOGGLE 0x0003
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
// The caret is the selected item: TVM_GETNEXTITEM with this code fetches it and TVM_SELECTITEM
// with it changes the selection.
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002
#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVM_DELETEITEM 0x1101
#define TVM_EXPAND 0x1102
#define TVM_GETITEMRECT 0x1104
#define TVM_GETCOUNT 0x1105
#define TVM_SETIMAGELIST 0x1109
#define TVM_GETNEXTITEM 0x110A
#define TVM_SELECTITEM 0x110B
#define TVM_GETVISIBLECOUNT 0x1110
#define TVM_HITTEST 0x1111
#define TVM_ENSUREVISIBLE 0x1114
#define TVM_SETITEMHEIGHT 0x111B
#define TVM_GETITEMHEIGHT 0x111C
#define TVM_SETBKCOLOR 0x111D
#define TVM_SETTEXTCOLOR 0x111E
#define TVM_GETBKCOLOR 0x111F
#define TVM_GETTEXTCOLOR 0x1120
#define TVSIL_NORMAL 0
#define TVM_INSERTITEMW 0x1132
#define TVM_GETITEMW 0x113E
#define TVM_SETITEMW 0x113F
// Asks before the selection moves, and a non-zero answer keeps the old one; TVN_SELCHANGEDW only
// reports.
#define TVN_SELCHANGINGW (0u - 450)
#define TVN_SELCHANGEDW (0u - 451)
#define TVN_ITEMEXPANDINGW (0u - 454)
#define TVN_ITEMEXPANDEDW (0u - 455)
// Works by `mask` as in the other item structures, with `hItem` naming the item to read or change.
struct TVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
struct TVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMW item;
};
// `action` depends on the notification: a TVC_ cause for selection changes, a TVE_ code for
// expanding.
struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};
struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};

// Popup menus (no menu bars).
#define MF_STRING 0x0000
// Like the other zero values here this is a default, not a testable bit: `flags & MF_STRING` is 0
// for every menu item.
#define MF_BYCOMMAND 0x0000
#define MF_ENABLED 0x0000
#define MF_UNCHECKED 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
// With this flag the idOrPopup argument of AppendMenuW is a popup's handle instead of a command
// id.
#define MF_POPUP 0x0010
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
#define TPM_LEFTALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008
#define TPM_TOPALIGN 0x0000
#define TPM_VCENTERALIGN 0x0010
#define TPM_BOTTOMALIGN 0x0020
#define TPM_NONOTIFY 0x0080
// A return of 0 then means that nothing was chosen, so give no item the command id 0.
#define TPM_RETURNCMD 0x0100
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_EXITMENULOOP 0x0212
USER_API HMENU CreatePopupMenu();
// A menu whose items are popups (the bundle's top level); without menu bars
// it only holds the popups GetSubMenu hands out.
USER_API HMENU CreateMenu();
// The module's `menu` entry as a menu of popups, or null when it is missing
// or damaged. The caller destroys it (DestroyMenu takes its popups too).
USER_API HMENU LoadMenuW(HINSTANCE module, LPCWSTR name);
USER_API BOOL DestroyMenu(HMENU menu);
USER_API BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
// The popup still belongs to `menu` and goes when that is destroyed, so do not destroy it
// separately or use it afterwards.
USER_API HMENU GetSubMenu(HMENU menu, int position);
// `item` is a command id unless `flags` has MF_BYPOSITION. Removing by position shifts later items
// down, so delete from the end when removing several.
USER_API BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
USER_API int GetMenuItemCount(HMENU menu);
USER_API UINT GetMenuItemID(HMENU menu, int position);
USER_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
USER_API BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
// Runs its own loop until an item is chosen or the menu is dismissed (a
// press outside, Escape, the owner losing activation). With TPM_RETURNCMD
// the command is returned, else WM_COMMAND is posted to the owner.
USER_API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* unused);

// A key press matching one of the table's virtual-key entries (modifiers as
// they are held now) is sent to the window as WM_COMMAND with the entry's
// command and 1 in the high word; answers 1 then, else 0.
USER_API int TranslateAcceleratorW(HWND window, HACCEL table, MSG* message);

// Up-down controls.
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
// The upper limit goes in the low word and the lower one in the high word: MAKELPARAM(100, 0) sets
// a range from 0 to 100. Each limit has 16 signed bits.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
// Returns 16 bits in the low word, so cast that to short if the range has negative values: -1
// comes back as 65535.
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UDN_DELTAPOS (0u - 722)
// `iPos` is the position before the step. The parent may change `iDelta`, for instance from 1 to
// 10 for bigger steps, or return non-zero to refuse.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};

// Date-time pickers: fields of a short date (year/month/day) or, with
// DTS_TIMEFORMAT, a time (hours:minutes:seconds); Up and Down step the
// selected field within the range. The drop button opens a month popup
// ("SysMonthCal32"); with DTS_UPDOWN an up-down control, the picker's first
// child, takes its place.
struct SYSTEMTIME {
    // Months and days count from 1, while wDayOfWeek counts from 0 for Sunday.
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
#define DTS_UPDOWN 0x0001
#define DTS_SHORTDATEFORMAT 0x0000
// Includes the DTS_UPDOWN bit (0x9 & 0x1), so a time picker has the up-down control and not the
// month popup.
#define DTS_TIMEFORMAT 0x0009
#define DTM_GETSYSTEMTIME 0x1001
#define DTM_SETSYSTEMTIME 0x1002
#define DTM_GETRANGE 0x1003
// GDTR_MIN and GDTR_MAX say which entries of a two-element SYSTEMTIME array count, the minimum
// first; a limit without its flag is not set.
#define DTM_SETRANGE 0x1004
#define DTM_GETMONTHCAL 0x1008
#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1
#define GDTR_MIN 0x0001
#define GDTR_MAX 0x0002
#define DTN_CLOSEUP (0u - 753)
#define DTN_DROPDOWN (0u - 754)
#define DTN_DATETIMECHANGE (0u - 759)
#ifndef WM_QUERYUISTATE
#define WM_QUERYUISTATE 0x0129
#endif
// The header member is called `nmhdr` here, not `hdr` as in the other notification structures.
struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    DWORD dwFlags; // GDT_VALID
    SYSTEMTIME st;
};

// Tool tips: a top-most popup shown after a delay on the layer's clock.
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
// Changes the meaning of TTTOOLINFOW's uId from a number chosen by the caller to a window handle;
// the whole window is then the tool and `rect` is not used.
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
// Lets the tip watch the tool's mouse messages itself; without it the owner has to pass them on
// with TTM_RELAYEVENT.
#define TTF_SUBCLASS 0x0010
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_SETTIPBKCOLOR (WM_USER + 19)
#define TTM_SETTIPTEXTCOLOR (WM_USER + 20)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_GETTIPBKCOLOR (WM_USER + 22)
#define TTM_GETTIPTEXTCOLOR (WM_USER + 23)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
#define TTN_SHOW (0u - 521)
#define TTN_POP (0u - 522)
// `hwnd` and `uId` together identify a tool, so TTM_DELTOOLW and TTM_UPDATETIPTEXTW need the same
// pair that was given to TTM_ADDTOOLW. Set cbSize before sending any of them.
struct TTTOOLINFOW {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPWSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
