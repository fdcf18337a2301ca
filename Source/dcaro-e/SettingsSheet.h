#pragma once
// A property sheet in the program's own look: a modal dialog with a row of
// skinned tab buttons, a painted frame around the page area, one modeless
// child dialog per page, and OK, Help and Cancel. OK, Cancel, Help and tab
// switches reach the pages and the sheet through virtual operations.
#include <string>
#include <vector>

#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/SkinButton.h"
#include "WidgetKit/VarnisDialog.h"

#ifndef WM_HELP
#define WM_HELP 0x0053
#endif
#ifndef HELPINFO_WINDOW
#define HELPINFO_WINDOW 0x0001
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
};
#endif

namespace Varnis {

class CCustomPropertyPage : public CDialog {
public:
    explicit CCustomPropertyPage(UINT templateId);
    ~CCustomPropertyPage() override;
    // Stores the context, then makes the modeless page from its template.
    BOOL CreatePage(void* context, CWnd* parent);
    void* GetContext() const { return m_context; }

    virtual BOOL OnQueryApply() { return TRUE; }
    virtual void OnApply() { }
    virtual BOOL OnQueryCancelPage() { return TRUE; }
    virtual void OnCancelPage() { }
    virtual void OnPageHelp() { }

    static constexpr COLORREF kPanelColour = 0xF7F5F5;
    static constexpr COLORREF kTextColour = 0x402B27;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The colours of a control (WM_CTLCOLOR...); null: the default.
    virtual HBRUSH ControlColour(UINT message, HDC dc, HWND control);
    void OnOK() override { }
    void OnCancel() override { }

    UINT m_templateId;
    void* m_context = nullptr;
    HBRUSH m_panelBrush = nullptr;
    HBRUSH m_whiteBrush = nullptr;
};

class CCustomPropertySheet : public VarnisDialog {
public:
    explicit CCustomPropertySheet(UINT templateId = 932);
    ~CCustomPropertySheet() override;

    // The index, or -1 (and the tab destroyed) for a null page.
    int AddPage(const CString& caption, int pageId, CWnd* page, CxSkinButton* tab, int deletePage);
    BOOL SetActivePage(int index);
    int GetActiveIndex() const { return m_current; }
    BOOL IsValidPage(int index) const { return index >= 0 && index < static_cast<int>(m_pages.size()); }
    void SetSheetCaption(const CString& caption) { m_caption = caption; }
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CxSkinButton* GetTab(int index) const { return IsValidPage(index) ? m_pages[index].tab : nullptr; }
    CWnd* GetPage(int index) const { return IsValidPage(index) ? m_pages[index].page : nullptr; }

    virtual BOOL OnPageAdded(int, int) { return TRUE; }
    virtual void OnPageEnter(int, int) { }
    virtual void OnPageLeave(int, int) { }
    virtual void OnPageRemoved(int, int) { }
    virtual void OnHelpRequest() { }
    virtual BOOL OnQueryOK() { return TRUE; }
    virtual void OnOKDone() { }
    virtual BOOL OnQueryCancel() { return TRUE; }
    virtual void OnCancelDone() { }

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void DrawClientBackground(CDC* dc) override;

    static constexpr UINT kFirstTab = 10010;
    static constexpr COLORREF kFrameColour = 0xE3CC8F;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The help of the current page, then the sheet's.
    void RunHelp();
    void DrawSheet(HDC dc);

private:
    struct Entry {
        CWnd* page;
        CxSkinButton* tab;
        int deletePage;
    };
    void RemovePages();

    RectButton m_ok;
    RectButton m_help;
    RectButton m_cancel;
    std::vector<Entry> m_pages;
    std::vector<int> m_ids;
    std::vector<CString> m_captions;
    CString m_caption;
    int m_current = -1;
};

} // namespace Varnis
