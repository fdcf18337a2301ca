#pragma once
// Data exchange between a window's controls and its members: DDX_ moves a
// value one way or the other, DDV_ checks it on the way in.
#include "Mfc/Afx.h"

class AFX_API CDataExchange {
public:
    CDataExchange(CWnd* window, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(window) { }
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The control by id (remembered for Fail); null when there is none.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
    // Gives the last prepared control the focus and ends the exchange:
    // UpdateData returns FALSE.
    [[noreturn]] void Fail();
    int m_idLastControl = 0;
};

AFX_API void DDX_Control(CDataExchange* dx, int id, CWnd& control);
AFX_API void DDX_Text(CDataExchange* dx, int id, CString& value);
AFX_API void DDX_Text(CDataExchange* dx, int id, UINT& value);
AFX_API void DDX_Text(CDataExchange* dx, int id, int& value);
AFX_API void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minimum, UINT maximum);
AFX_API void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);
AFX_API void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);
