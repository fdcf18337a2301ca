#pragma once
// Four small dialogs: the base of the task-list panels' modeless balloon
// host (BalloonDialog, a plain CDialog outside the dialog stack), the
// question about importing a file already in the project, a one-line text
// input, and the dialog shown when a disc has been written.
#include "WidgetKit/VarnisEdit.h"
#include "WidgetKit/VarnisMessageBox.h"

class BalloonDialog : public CDialog {
    DECLARE_DYNAMIC(BalloonDialog)
    DECLARE_MESSAGE_MAP()
public:
    // The anchor is in screen coordinates; null for none, (0, 0).
    BalloonDialog(UINT templateId, CWnd* parent, int style, const POINT* anchor);
    BOOL OnInitDialog() override;
    // A derived class chooses and loads its nine frame bitmaps.
    virtual void LoadFrameBitmaps() { }
    // The tail's rectangle on the edge facing the anchor; sets the tail
    // side (1 top, 2 bottom, 3 left, 4 right). Returns out.
    virtual RECT* GetTailRect(RECT* out);

    enum TailSide { kNoTail = 0, kTailTop = 1, kTailBottom = 2, kTailLeft = 3, kTailRight = 4 };
    int TailSide() const { return m_tailSide; }

protected:
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();

    // Both in the order bottom centre, bottom left, bottom right, middle
    // centre, middle left, middle right, top centre, top left, top right.
    CBitmap* m_frameBitmaps[9] = {};
    UINT m_frameBitmapIds[9] = {};
    POINT m_anchor{0, 0};
    int m_tailSide = kNoTail;
    int m_style;
};

// Answers: IDYES import it anyway, 11 import it and every remaining
// duplicate, IDNO skip it, IDCANCEL stop. Enter answers IDYES.
class ImportDuplicateDialog : public FittedMessageBox {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr INT_PTR kImportAll = 11;
    ImportDuplicateDialog(const CString& message, CWnd* parent);
    void OnOK() override { EndDialog(IDYES); }

protected:
    std::vector<int> ButtonIds() const override { return {kYes, kAll, kNo, kStop}; }
    void OnImportAll() { EndDialog(kImportAll); }
    void OnStop() { EndDialog(IDCANCEL); }
    enum { kAll = 1381, kStop = 1383 };
};

class TextInputDialog : public VarnisDialog {
public:
    // Caption string id 0 keeps the template's caption.
    TextInputDialog(const CString& initialText, UINT captionStringId, CWnd* parent);
    BOOL OnInitDialog() override;
    void OnOK() override;
    // After OK the entered text, otherwise the initial one.
    const CString& GetText() const { return m_text; }

    static constexpr int kEdit = 1188;

private:
    RoundButton m_ok;
    RoundButton m_cancel;
    VarnisEdit m_edit;
    CString m_text;
    UINT m_captionStringId;
};

// Both buttons post WM_VARNIS_EJECTMEDIA to the notify window before the
// dialog ends: 1162 with IDOK, 1163 (and Escape, and the close button) with
// IDCANCEL. Enter does nothing.
class WorkFinishDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit WorkFinishDialog(CWnd* parent);
    void SetNotifyWindow(CWnd* window) { m_notify = window; }
    BOOL OnInitDialog() override;
    void OnOK() override { }
    void OnCancel() override { Finish(IDCANCEL); }

    enum { kAnother = 1162, kFinish = 1163 };

private:
    void Finish(int result);
    void OnAnother() { Finish(IDOK); }
    void OnFinish() { Finish(IDCANCEL); }
    RoundButton m_buttons[2];
    CWnd* m_notify = nullptr;
};
