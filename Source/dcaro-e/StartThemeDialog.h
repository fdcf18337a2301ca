#pragma once
// The start screen's left column: the content title, the theme category
// box, the strip of theme samples, the theme's preview and the box that
// mutes the preview music. Choices go to the start view as registered
// messages; the view makes them current and calls ShowTheme back.
#include <vector>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxDialog.h"
#include "Mfc/AfxFrame.h"
#include "Mfc/AfxGdi.h"
#include "ThemePreview.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/VarnisComboBox.h"
#include "WidgetKit/VarnisEdit.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

class AbstractStartRectBuilder;
class ILThemeCategory;
class StartFacade;

// Cells of 68 x 56 at a pitch of 104 pixels, each theme's thumbnail and
// name under it; a press on another cell posts its index to the view.
class StartThemeSamples : public CScrollView {
    DECLARE_MESSAGE_MAP()
public:
    StartThemeSamples();
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                void* context = nullptr) override;
    void OnInitialUpdate() override;
    void OnDraw(CDC* dc) override;
    void SetCategory(ILThemeCategory* category);
    ILThemeCategory* GetCategory() const { return m_category; }
    const std::vector<BYTE>& GetSelection() const { return m_selection; }
    // The cell of theme i, in scrolled coordinates.
    static RECT CellRect(unsigned index);

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    BOOL OnEraseBkgnd(CDC* dc);

private:
    CDocument m_document;
    CCreateContext m_context;
    ILThemeCategory* m_category = nullptr;
    std::vector<BYTE> m_selection;
    VarnisScrollBarPainter m_bars;
    CBitmap* m_selected = nullptr;
    CBitmap* m_other = nullptr;
};

class StartThemeDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit StartThemeDialog(StartFacade* facade);
    ~StartThemeDialog() override;

    void SetRectBuilder(AbstractStartRectBuilder* builder) { m_builder = builder; }
    AbstractStartRectBuilder* GetRectBuilder() const { return m_builder; }
    void ShowTheme(const ILDvdTheme& theme);
    void ShowActiveTheme();
    void PlayThemeMusic();
    void Refresh();
    LString GetContentTitle() const;
    void ActivateStep(bool active);
    // Null once its window has gone.
    StartThemeSamples* GetSamples() const { return m_samples; }
    // The samples' window in the dialog, with its initial update; once.
    void CreateSamples(const RECT& rect);
    ThemePreviewMonitor& GetPreview() { return m_preview; }
    VarnisCheckBox& GetMuteBox() { return m_mute; }
    VarnisEdit& GetTitleBox() { return m_title; }
    VarnisComboBox& GetCategoryBox() { return m_categories; }
    CToolTip& GetToolTipCtrl() { return m_toolTip; }
    template <class Visitor>
    void Accept(Visitor& visitor)
    {
        visitor.VisitThemeDialog(*this);
    }

    BOOL OnInitDialog() override;

protected:
    void OnOK() override { }
    void OnCancel() override { }
    void OnPaint();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnCategoryChanged();
    void OnMutePressed() { PlayThemeMusic(); }
    // After the children: the samples have freed themselves.
    void OnNcDestroy();

private:
    VarnisCheckBox m_mute;
    ThemePreviewMonitor m_preview;
    VarnisEdit m_title;
    VarnisComboBox m_categories;
    StartThemeSamples* m_samples;
    // Made or not, a view handed to its window frees itself.
    bool m_samplesHandedOver = false;
    AbstractStartRectBuilder* m_builder = nullptr;
    CToolTip m_toolTip;
    StartFacade* m_facade;
    CBitmap* m_background[9];
    CBitmap* m_previewFrame[9];
    CBitmap* m_samplesFrame[9];
    CBrush m_brush;
};

} // namespace Varnis
