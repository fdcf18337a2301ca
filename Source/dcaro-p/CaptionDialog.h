#pragma once
// The previewer's window chrome: the caption-painted dialog base, the
// four-state image button and the tool-tip settings. The dialog base is the
// widget kit's dialog (frame, patterned caption, caption buttons through the
// kit's caption hook, control colours, centring on the work area) with the
// previewer's caption pictures and what a main dialog adds: windows of the
// newly active program that overlap it are redrawn when the program loses
// the activation.
#include <string>

// The controls' numbers before the class layer's fallback spellings of them.
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxFormView.h"
#include "Mfc/AfxGdi.h"
#include "Mfc/AfxListCtrl.h"
#include "WidgetKit/VarnisDialog.h"

namespace Previewer {

// Installs the widget kit's id table of the previewer: the caption buttons
// 1332-1363 and the caption pattern 10001 of qdpRes-p.
void InstallPreviewerKitIds();

class CCaptionDialog : public VarnisDialog {
    DECLARE_DYNAMIC(CCaptionDialog)
    DECLARE_MESSAGE_MAP()
public:
    CCaptionDialog(UINT templateId, CWnd* parent);

protected:
    void OnActivateApp(BOOL active, DWORD otherThread);
};

class CImageButton : public CButton {
    DECLARE_DYNAMIC(CImageButton)
    DECLARE_MESSAGE_MAP()
public:
    CImageButton();
    ~CImageButton() override;

    // Takes over the dialog's item `id` (unless images are loaded already),
    // then loads base + "U", "D", "F", "X", each followed by suffix, as the
    // normal, pressed, hover and disabled images (black is transparent);
    // base is baseName when given, else the button's window text. The first
    // image sets the button's size. True when all four were loaded.
    BOOL LoadImages(UINT id, CWnd* parent, const char16_t* suffix = nullptr, const char16_t* baseName = nullptr);
    void SetText(const std::u16string& text);
    void SetText(UINT stringId);

    const std::u16string& Text() const { return m_text; }
    int ImageCount() const { return m_images.m_hImageList ? m_images.GetImageCount() : 0; }
    bool Hover() const { return m_hover; }

    void DrawItem(DRAWITEMSTRUCT* item) override;

protected:
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();

private:
    CImageList m_images;
    bool m_hover = false;
    std::u16string m_text;
    CFont m_font;
    bool m_loaded = false;
};

// The dialog's tool tips: pop after 30 s, shown at once, at most 500 pixels
// wide, in the dialog's colours; one tool per control, its text a string.
class PreviewerToolTips {
public:
    bool Create(CWnd* dialog);
    void Add(CWnd* control, UINT stringId);
    void Update(CWnd* control, UINT stringId);
    CToolTipCtrl& Control() { return m_tips; }

private:
    CToolTipCtrl m_tips;
};

// The previewer's message box (dialog 120: the text and an OK button) over
// owner, or over nothing before the main dialog runs. Returns IDOK.
INT_PTR PreviewerMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption);
// The previewer is ending: the boxes up end as their OK would, and later
// ones are not shown (each returns IDOK at once). The boxes' thread only.
void EndMessageBoxes();

// A string of the resource module ("" when missing).
std::u16string LoadText(UINT id);

} // namespace Previewer
