/*
 * Turns typed calls on control objects into window messages and casts the replies back to the
 * caller's types. The wrappers add no fields of their own: text, selection, range and position
 * live in the control, so a method needs m_hWnd to name a live window of the matching class.
 * CButton also takes part in the opposite direction, through OnChildNotify, when its parent passes
 * a message back to it. The pointer map at the end is separate from this and keeps its entries in
 * memory.
 */
#pragma once
// Wrappers of the standard controls: each call is the control's own message,
// sent by number, so a wrapper works on any window of the control's class.
#include <unordered_map>

#include "Mfc/Afx.h"

#ifndef BM_GETCHECK
// Each group is guarded by one of its names, so if that name is already defined the whole group is
// skipped and the rest must come from the same place.
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#endif
#ifndef STM_SETIMAGE
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#endif
#ifndef EM_GETSEL
#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_LIMITTEXT 0x00C5
#define EM_SETREADONLY 0x00CF
#endif
#ifndef CB_ADDSTRING
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#endif
#ifndef LB_ADDSTRING
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL 0x0186
#define LB_GETCURSEL 0x0188
#define LB_GETCOUNT 0x018B
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#endif
#ifndef PBM_SETPOS
#define PBM_SETRANGE 0x0401
#define PBM_SETPOS 0x0402
#define PBM_SETRANGE32 0x0406
#define PBM_GETPOS 0x0408
#endif
#ifndef TBM_GETPOS
// These numbers start at WM_USER and have a meaning only within one control class: 0x0402 reads
// the maximum of a slider but sets the position of a progress bar.
#define TBM_GETPOS 0x0400
#define TBM_GETRANGEMIN 0x0401
#define TBM_GETRANGEMAX 0x0402
#define TBM_SETPOS 0x0405
#define TBM_SETRANGE 0x0406
#define TBM_SETRANGEMIN 0x0407
#define TBM_SETRANGEMAX 0x0408
#endif
#ifndef UDM_SETRANGE32
#define UDM_SETBUDDY 0x0469
#define UDM_SETRANGE32 0x046F
#define UDM_SETPOS32 0x0471
#define UDM_GETPOS32 0x0472
#endif

// Uses the m_hWnd of the enclosing object, so it works only inside members of a CWnd class.
// Pointers must be converted with reinterpret_cast before they are passed, as static_cast does not
// turn a pointer into an integer. A negative int is sign-extended, so -1 arrives as -1.
#define AFX_SEND(m, w, l) ::SendMessageW(m_hWnd, (m), static_cast<WPARAM>(w), static_cast<LPARAM>(l))

// A button; an owner-drawn one draws in DrawItem, which the parent's
// WM_DRAWITEM reaches by reflection.
class AFX_API CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
public:
    int GetCheck() const { return static_cast<int>(AFX_SEND(BM_GETCHECK, 0, 0)); }
    void SetCheck(int check) { AFX_SEND(BM_SETCHECK, check, 0); }
    UINT GetState() const { return static_cast<UINT>(AFX_SEND(BM_GETSTATE, 0, 0)); }
    void SetState(BOOL highlight) { AFX_SEND(BM_SETSTATE, highlight, 0); }
    void SetButtonStyle(UINT style, BOOL redraw = TRUE) { AFX_SEND(BM_SETSTYLE, style, redraw); }
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class AFX_API CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
public:
    // Returns the bitmap the control held before, or null, so that the caller can restore or
    // delete it.
    HBITMAP SetBitmap(HBITMAP bitmap)
    {
        return reinterpret_cast<HBITMAP>(AFX_SEND(STM_SETIMAGE, 0 /* IMAGE_BITMAP */, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() const { return reinterpret_cast<HBITMAP>(AFX_SEND(STM_GETIMAGE, 0, 0)); }
};

class AFX_API CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
public:
    // Passing 0 and -1 selects all the text; a start of -1 removes the selection.
    void SetSel(int start, int end) { AFX_SEND(EM_SETSEL, start, end); }
    void GetSel(int& start, int& end) const
    {
        // The control writes both ends through these pointers, as its return value has only 16
        // bits for each. They start at zero so that a send that reaches no control yields 0 and 0.
        DWORD s = 0, e = 0;
        AFX_SEND(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        start = static_cast<int>(s);
        end = static_cast<int>(e);
    }
    void SetLimitText(UINT count) { AFX_SEND(EM_LIMITTEXT, count, 0); }
    BOOL SetReadOnly(BOOL on = TRUE) { return static_cast<BOOL>(AFX_SEND(EM_SETREADONLY, on, 0)); }
};

class AFX_API CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    // Returns the new item's index or a negative error. In a sorted box the item need not be last,
    // so use this index for SetItemData.
    int AddString(LPCWSTR text) { return static_cast<int>(AFX_SEND(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    // Does not sort, even in a sorted box; index -1 appends.
    int InsertString(int index, LPCWSTR text)
    {
        return static_cast<int>(AFX_SEND(CB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return static_cast<int>(AFX_SEND(CB_DELETESTRING, index, 0)); }
    void ResetContent() { AFX_SEND(CB_RESETCONTENT, 0, 0); }
    int GetCount() const { return static_cast<int>(AFX_SEND(CB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(AFX_SEND(CB_GETCURSEL, 0, 0)); }
    // Index -1 clears the selection and also returns -1, so that return value is not a sign of
    // failure in this case.
    int SetCurSel(int index) { return static_cast<int>(AFX_SEND(CB_SETCURSEL, index, 0)); }
    // An error comes back as -1 converted to DWORD_PTR, the same as a stored value with all bits
    // set.
    DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(AFX_SEND(CB_GETITEMDATA, index, 0)); }
    int SetItemData(int index, DWORD_PTR data) { return static_cast<int>(AFX_SEND(CB_SETITEMDATA, index, data)); }
};

class AFX_API CListBox : public CWnd {
    DECLARE_DYNAMIC(CListBox)
public:
    int AddString(LPCWSTR text) { return static_cast<int>(AFX_SEND(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    int InsertString(int index, LPCWSTR text)
    {
        return static_cast<int>(AFX_SEND(LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(text)));
    }
    int DeleteString(UINT index) { return static_cast<int>(AFX_SEND(LB_DELETESTRING, index, 0)); }
    void ResetContent() { AFX_SEND(LB_RESETCONTENT, 0, 0); }
    int GetCount() const { return static_cast<int>(AFX_SEND(LB_GETCOUNT, 0, 0)); }
    // Gives -1 when nothing is selected in a single-selection list.
    int GetCurSel() const { return static_cast<int>(AFX_SEND(LB_GETCURSEL, 0, 0)); }
    int SetCurSel(int index) { return static_cast<int>(AFX_SEND(LB_SETCURSEL, index, 0)); }
    DWORD_PTR GetItemData(int index) const { return static_cast<DWORD_PTR>(AFX_SEND(LB_GETITEMDATA, index, 0)); }
    int SetItemData(int index, DWORD_PTR data) { return static_cast<int>(AFX_SEND(LB_SETITEMDATA, index, data)); }
};

class AFX_API CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)
public:
    void SetRange32(int lower, int upper) { AFX_SEND(PBM_SETRANGE32, lower, upper); }
    // Returns the position before the change, not the new one.
    int SetPos(int position) { return static_cast<int>(AFX_SEND(PBM_SETPOS, position, 0)); }
    int GetPos() const { return static_cast<int>(AFX_SEND(PBM_GETPOS, 0, 0)); }
};

class AFX_API CSliderCtrl : public CWnd {
    DECLARE_DYNAMIC(CSliderCtrl)
public:
    void SetRange(int minimum, int maximum, BOOL redraw = FALSE)
    {
        // The ends go in two messages because TBM_SETRANGE packs both into 16-bit halves, where a
        // maximum of 100000 would not fit. Only the second may redraw, once both ends are in
        // place.
        AFX_SEND(TBM_SETRANGEMIN, FALSE, minimum);
        AFX_SEND(TBM_SETRANGEMAX, redraw, maximum);
    }
    int GetRangeMin() const { return static_cast<int>(AFX_SEND(TBM_GETRANGEMIN, 0, 0)); }
    int GetRangeMax() const { return static_cast<int>(AFX_SEND(TBM_GETRANGEMAX, 0, 0)); }
    // The slider takes its position in the last argument, with TRUE asking for a redraw; the
    // progress bar takes it in the first.
    void SetPos(int position) { AFX_SEND(TBM_SETPOS, TRUE, position); }
    int GetPos() const { return static_cast<int>(AFX_SEND(TBM_GETPOS, 0, 0)); }
};

class AFX_API CSpinButtonCtrl : public CWnd {
    DECLARE_DYNAMIC(CSpinButtonCtrl)
public:
    void SetRange32(int lower, int upper) { AFX_SEND(UDM_SETRANGE32, lower, upper); }
    int SetPos32(int position) { return static_cast<int>(AFX_SEND(UDM_SETPOS32, 0, position)); }
    // The last argument could point to an error flag; with 0 a failed read cannot be told from a
    // position.
    int GetPos32() const { return static_cast<int>(AFX_SEND(UDM_GETPOS32, 0, 0)); }
    CWnd* SetBuddy(CWnd* buddy)
    {
        // A null buddy sends a null handle. The reply is the previous buddy's handle, returned as
        // a window object.
        return CWnd::FromHandle(reinterpret_cast<HWND>(AFX_SEND(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr), 0)));
    }
};

#undef AFX_SEND

// Pointer-to-pointer map.
class AFX_API CMapPtrToPtr : public CObject {
    DECLARE_DYNAMIC(CMapPtrToPtr)
public:
    // On a miss value is left as it was and nothing is inserted, unlike operator[].
    BOOL Lookup(void* key, void*& value) const
    {
        auto it = m_map.find(key);
        if (it == m_map.end()) return FALSE;
        value = it->second;
        return TRUE;
    }
    void SetAt(void* key, void* value) { m_map[key] = value; }
    // Inserts a null value for an absent key, so even reading through it raises GetCount. The
    // reference stays valid while other keys are added, until its own key is removed.
    void*& operator[](void* key) { return m_map[key]; }
    BOOL RemoveKey(void* key) { return m_map.erase(key) ? TRUE : FALSE; }
    void RemoveAll() { m_map.clear(); }
    int GetCount() const { return static_cast<int>(m_map.size()); }
    bool IsEmpty() const { return m_map.empty(); }

private:
    // Keys match by address, and removing an entry does not free what its key or value points to.
    std::unordered_map<void*, void*> m_map;
};
