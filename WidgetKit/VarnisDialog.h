#pragma once
// The base of every dialog of the editing program. It paints the whole
// non-client area itself (frame, patterned caption, caption buttons from the
// bitmap cache, caption text), fixes the colours of its statics, edits and
// list boxes, centres itself on its monitor's work area (never larger than
// it), and runs modally through the process-wide dialog stack, which keeps
// nested modal dialogs in order (only the top one enabled) and tells the main
// window when the first opens and the last closes, so that it stops
// translating accelerator keys meanwhile.
#include <atomic>
#include <deque>

#include "Mfc/AfxDialog.h"
#include "Mfc/AfxGdi.h"
#include "Pfsrc/SKSync.h"
#include "WidgetKit/CaptionPainter.h"

// Draws texts of any length: pieces of 252 characters (251 where the 252nd
// would split a surrogate pair) left to right while more than 256 remain,
// then the rest with the full format. With DT_END_ELLIPSIS the pieces stop
// early once the next one would not leave 32 pixels, so the end still
// shows its ellipsis.
int DrawTextInChunks(HDC dc, const wchar_t* text, int length, RECT* rectangle, UINT format);
int DrawTextInChunks(HDC dc, const char16_t* text, int length, RECT* rectangle, UINT format);

class VarnisDialog : public CDialog {
    DECLARE_DYNAMIC(VarnisDialog)
    DECLARE_MESSAGE_MAP()
public:
    VarnisDialog(UINT templateId, CWnd* parent);
    ~VarnisDialog() override;

    INT_PTR DoModal() override;
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // For observers that packages call on their own threads, which may not
    // read m_hWnd while the dialog's thread destroys the window: posts to
    // the dialog from its initialisation until its WM_DESTROY, and is false
    // (nothing posted) outside that span.
    bool IsUpForOtherThreads() const { return m_upWindow.load() != nullptr; }
    BOOL PostFromOtherThread(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Fills the client rectangle with the face colour (nothing for null).
    virtual void DrawClientBackground(CDC* dc);

    // The dialogs whose modal run is in progress, oldest first.
    // Hidden as its base, the threading kit's monitor, is.
    class __attribute__((visibility("hidden"))) DialogStack : public SKSyncObject {
    public:
        void Push(VarnisDialog* dialog);
        // Removes the back entry, whichever dialog is ending.
        void Pop();
        bool IsEmpty();
        // The back entry; defined only when the stack is not empty.
        VarnisDialog* Top();

    private:
        std::deque<VarnisDialog*> m_dialogs;
    };
    static DialogStack& Stack();

    // Colours of the kit's dialogs (0x00BBGGRR).
    static constexpr COLORREF kFaceColour = 0xF7F5F5;
    static constexpr COLORREF kFrameColour = 0xCCC2C0;
    static constexpr COLORREF kFrameLineColour = 0x878280;
    static constexpr COLORREF kTextColour = 0x402B27;
    // The caption buttons' bitmaps are this size.
    static constexpr int kCaptionBitmapWidth = 20;
    static constexpr int kCaptionBitmapHeight = 16;

protected:
    int OnCreate(CREATESTRUCTW* create);
    void OnNcPaint();
    BOOL OnNcActivate(BOOL active);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnDestroy();
    LRESULT OnKickIdle(WPARAM, LPARAM);

    void DrawCaptionButtons(CDC* dc, const RECT& caption);
    enum CaptionButton { Close, Minimize, Maximize, Restore, Help };
    void DrawCaptionButton(CDC* dc, const RECT& cell, CaptionButton kind);

    CFont m_captionFont;
    TaviDialogCapPaintCallBack m_captionHook;
    CBrush m_whiteBrush;
    CBrush m_faceBrush;
    int m_captionButtonCount = 0;
    std::atomic<HWND> m_upWindow{nullptr};
    int m_captionButtonWidth = 0;
    CBrush m_backgroundBrush;
    // Normal, hover and pressed looks of close, minimize, maximize, restore.
    CBitmap* m_buttonBitmaps[4][3] = {};

private:
    static void RepaintNonClient(CWnd* window);
};
