#pragma once
// The date-time picker's wrapper, the open-file dialog over the windowing
// layer's file chooser, and the rectangle tracker's drawing.
#include <vector>

#include "User/CommonDialogs.h"
#include "User/Controls.h"
#include "Mfc/AfxGdi.h"

class AFX_API CDateTimeCtrl : public CWnd {
    DECLARE_DYNAMIC(CDateTimeCtrl)
public:
    virtual BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // GDT_VALID with the value, GDT_ERROR without a window.
    DWORD GetTime(SYSTEMTIME* time) const
    {
        return static_cast<DWORD>(SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(time)));
    }
    BOOL SetTime(const SYSTEMTIME* time)
    {
        return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(time)));
    }
    // GDTR_MIN and GDTR_MAX for the ends that are set; null ends are unset.
    DWORD GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const;
    BOOL SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum);
    // The open month popup, null while closed.
    CWnd* GetMonthCalCtrl() const
    {
        return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(DTM_GETMONTHCAL, 0, 0)));
    }
};

#ifndef DISCARO_AFX_POSITION_DEFINED
#define DISCARO_AFX_POSITION_DEFINED
struct __POSITION;
typedef __POSITION* POSITION;
#endif

// The file chooser as a dialog object. The filter is written with "|"
// ("Video|*.mpg;*.vob|All files|*.*||"). A save dialog (openFileDialog
// FALSE) is the same chooser titled "Save As" that takes names of files not
// yet there and, with OFN_OVERWRITEPROMPT (in the default flags), asks
// before it takes the name of one that is.
class AFX_API CFileDialog : public CCmdTarget {
    DECLARE_DYNAMIC(CFileDialog)
public:
    explicit CFileDialog(BOOL openFileDialog, const char16_t* defaultExtension = nullptr,
                         const char16_t* fileName = nullptr, DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         const char16_t* filter = nullptr, CWnd* parent = nullptr);
    // IDOK or IDCANCEL.
    virtual INT_PTR DoModal();
    // The (first) chosen file's path, name and extension (without the dot).
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFolderPath() const;
    // The chosen paths one by one (several with OFN_ALLOWMULTISELECT).
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& position) const;
    OPENFILENAMEW m_ofn{};

private:
    std::vector<CString> m_paths;
    CString m_filter, m_defaultExtension, m_title;
    std::u16string m_buffer;
    CWnd* m_parent;
    bool m_open = true;
};

// Drawing of a rectangle's tracker frame. Styles add up; the handle size is
// in pixels.
class AFX_API CRectTracker {
public:
    enum StyleFlags {
        solidLine = 1,
        dottedLine = 2,
        hatchedBorder = 4,
        resizeInside = 8,
        resizeOutside = 16,
        hatchInside = 32,
    };
    CRectTracker() = default;
    CRectTracker(const RECT* rect, UINT style) : m_rect(*rect), m_nStyle(style) { }
    virtual ~CRectTracker() = default;
    // Lines one pixel outside the rectangle, a hatched band of the handle
    // size outside it, hatching over it, and eight handles inside or
    // outside its corners and sides; all in black.
    void Draw(CDC* dc) const;
    CRect m_rect;
    UINT m_nStyle = 0;
    int m_nHandleSize = 6;
};
