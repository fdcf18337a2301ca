/*
 * Supplies the message numbers, notification codes and item records used when a parent window
 * passes its controls' messages back to them. The values are those of the Win32 interface, so they
 * must agree with whatever the control layer sends.
 */
#pragma once
// Messages and records of the control layer that the class layer reflects
// and routes. Every name is guarded: the control layer's own definitions,
// when seen first, stand.
#include "User/User.h"

#ifndef WM_CTLCOLORMSGBOX
// The guard tests just the first name and then defines all seven. The numbers run without a gap
// from 0x0132 to 0x0138, which range tests on these messages depend on.
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#endif
#ifndef WM_DRAWITEM
#define WM_DRAWITEM 0x002B
#endif
#ifndef WM_MEASUREITEM
#define WM_MEASUREITEM 0x002C
#endif
#ifndef WM_DELETEITEM
#define WM_DELETEITEM 0x002D
#endif
#ifndef WM_COMPAREITEM
#define WM_COMPAREITEM 0x0039
#endif
#ifndef WM_INITDIALOG
#define WM_INITDIALOG 0x0110
#endif
#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif
#ifndef WM_GETFONT
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#endif
#ifndef BN_CLICKED
#define BN_CLICKED 0
#endif
#ifndef BN_DOUBLECLICKED
#define BN_DOUBLECLICKED 5
#endif
#ifndef EN_CHANGE
#define EN_CHANGE 0x0300
#endif
#ifndef EN_KILLFOCUS
#define EN_KILLFOCUS 0x0200
#endif
#ifndef CBN_SELCHANGE
#define CBN_SELCHANGE 1
#endif
#ifndef LBN_SELCHANGE
#define LBN_SELCHANGE 1
#endif
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif
#ifndef ODT_BUTTON
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#endif

#ifndef DISCARO_WIN_NMHDR_DEFINED
#define DISCARO_WIN_NMHDR_DEFINED
// First member of the larger notification records, so a pointer to one of those can be read as
// this header.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
#endif

#ifndef DISCARO_WIN_DRAWITEM_DEFINED
#define DISCARO_WIN_DRAWITEM_DEFINED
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
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
#endif
