#pragma once
// The task-list panels of the screens: a scrolling column with a caption
// band over a stack of task buttons (picture and wrapped text), hosted by a
// modeless balloon dialog that paints a nine-piece frame round it.
//
// A screen derives its panel from TaskListArrangementView, creates it with
// `new` (destroying the panel's window deletes it), hands it to a
// TaskListTemplateDialog, registers its buttons with AddControl (top to
// bottom) and calls Arrange after each change of the buttons.
#include <vector>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxFormView.h"
#include "Mfc/AfxGdi.h"
#include "WidgetKit/Colleague.h"

// What a control offers to be stacked: whether Arrange places it, and the
// size of its picture (its width is the text indent).
class TaskListControl {
public:
    explicit TaskListControl(SIZE bitmapSize = SIZE{0, 0}) : m_bitmapSize(bitmapSize) { }
    virtual ~TaskListControl() = default;
    virtual bool IsAvailable() const = 0;
    SIZE GetBitmapSize() const { return m_bitmapSize; }

protected:
    SIZE m_bitmapSize;
};

class TaskListArrangementView : public CFormView {
    DECLARE_DYNCREATE(TaskListArrangementView)
    DECLARE_MESSAGE_MAP()
public:
    // Style 1 or 2 (3: the alternative colour set); a caption id of 0 leaves
    // the caption empty.
    TaskListArrangementView(UINT templateId, int style, UINT captionId);
    ~TaskListArrangementView() override;

    // Without a context the view's own document takes it. True when made.
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    // The arrangement style (not the window style).
    int GetStyle() const { return m_style; }
    void SetCaption(LPCWSTR text) { m_caption = text; }
    const CString& GetCaption() const { return m_caption; }
    void AddControl(TaskListControl* control) { m_controls.push_back(control); }
    // Stacks the available controls under the caption, 6 pixels apart, each
    // as high as its text wrapped in the layout width less twice its
    // indent; with `fitToParent` the view first takes the parent's area
    // less the style's margins.
    void Arrange(bool fitToParent);
    void UpdateColors();

    COLORREF GetBackgroundColor() const { return m_background; }
    COLORREF GetTextColor() const { return m_textColor; }
    COLORREF GetCaptionBandColor() const { return m_bandColor; }
    // The client area, narrowed by a vertical bar's width when none shows,
    // lengthened by a horizontal bar's height when one shows: the width the
    // layout uses is the same with or without the vertical bar.
    const CRect& GetLayoutRect() const { return m_layoutRect; }
    // The style's margins inside the parent (left, top, right, bottom).
    static RECT MarginsOf(int style);

    void OnInitialUpdate() override { }
    void OnDraw(CDC* dc) override;

protected:
    TaskListArrangementView();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    HFONT viewFont() const;
    CRect measureCaption(HDC dc, int width) const;

    CDocument m_document;
    CCreateContext m_context;
    int m_style;
    COLORREF m_background = RGB(192, 194, 204);
    CBrush m_backgroundBrush;
    COLORREF m_textColor = RGB(39, 43, 64);
    COLORREF m_bandColor = RGB(237, 237, 237);
    CRect m_clientRect;
    CRect m_layoutRect;
    CString m_caption;
    std::vector<TaskListControl*> m_controls;
};

// A plain text among a panel's buttons; disabled it leaves the panel, as a
// task button does.
class TaskListStatic : public ColleagueStatic, public TaskListControl {
    DECLARE_MESSAGE_MAP()
public:
    explicit TaskListStatic(SIZE size = SIZE{0, 0}) : TaskListControl(size) { }
    void Enable(bool flag) override;
    bool IsAvailable() const override { return m_hWnd && IsWindowEnabled(); }
    bool IsHovered() const { return m_hovered != 0; }

protected:
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();

private:
    BYTE m_hovered = 0;
};

// The owner-drawn task button: its picture unstretched at the top left and
// its text wrapped to the right of it; the hand cursor and a hover colour
// while pointed at.
class TaskListButton : public ColleagueButton, public TaskListControl {
    DECLARE_DYNAMIC(TaskListButton)
    DECLARE_MESSAGE_MAP()
public:
    TaskListButton(UINT normalId, UINT disabledId, UINT pressedId, UINT hotId, SIZE size = SIZE{0, 0});
    ~TaskListButton() override;

    // Nothing unless all four ids are non-zero; the normal picture's size
    // becomes the control's picture size.
    void SetBitmaps(UINT normalId, UINT disabledId, UINT pressedId, UINT hotId);
    // Shows and enables, or hides and disables: a hidden button leaves a
    // gap that the next Arrange closes.
    void Enable(bool flag) override;
    bool IsAvailable() const override { return m_hWnd && IsWindowEnabled(); }
    bool IsHovered() const { return m_hovered != 0; }

    void DrawItem(DRAWITEMSTRUCT* item) override;
    virtual void FillBackground(HDC dc, const RECT& rect);
    virtual void DrawFace(HDC dc, const RECT& rect, UINT state);
    virtual void DrawCaption(HDC dc, const RECT& rect);
    void DeleteGdiObjects();

protected:
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);

private:
    CFont m_normalFont;
    CFont m_hoverFont;
    BYTE m_hovered = 0;
    HCURSOR m_handCursor;
    CBitmap* m_normal = nullptr;
    CBitmap* m_disabled = nullptr;
    CBitmap* m_pressed = nullptr;
    CBitmap* m_hot = nullptr;
};

class TaskListExecutableButton : public TaskListButton {
public:
    TaskListExecutableButton();
};

class TaskListHelpButton : public TaskListButton {
public:
    TaskListHelpButton();
};
