#pragma once
// A property sheet in the program's own look: a modal dialog with a row of
// skinned tab buttons, a painted frame around the page area, one modeless
// child dialog per page, and OK, Help and Cancel. OK, Cancel, Help and tab
// switches reach the pages and the sheet through virtual operations.
#include <string>
#include <vector>

#include "Utility/LString.h"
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
    bool Checked(int id) const;
    void Check(int id, bool on);
    void Enable(int id, bool on);
    // The kit's folder chooser for the folder in edit `edit`; the sheet's
    // help is prohibited while it is open. A chosen folder other than the
    // edit's text replaces it.
    void BrowseFolderInto(int edit, const LString& prompt);
    // The six chapter-interval radios from `firstRadio` (10, 20, 30 minutes,
    // 1 hour, 2 hours, 1 day) against the stored interval: any other value
    // shows as 1 hour; none stored (0) disables all six and checks the
    // first, so that OK stores 10 minutes.
    void ShowChapterInterval(int firstRadio);
    // The first checked of the first five, else 1 day, stored.
    void StoreChapterInterval(int firstRadio);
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
    CCustomPropertySheet();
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

// The registered "ProhibitShowHelp": a page sends it to its sheet with 1
// before a folder chooser opens and with 0 after it closed.
UINT ProhibitShowHelpMessage();

// A sheet that shows no help while a page's folder chooser is open: it
// answers "ProhibitShowHelp" (1) and ignores WM_HELP meanwhile.
class HelpGuardedPropertySheet : public CCustomPropertySheet {
public:
    bool IsHelpProhibited() const { return m_helpProhibited; }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool m_helpProhibited = false;
};

} // namespace Varnis
