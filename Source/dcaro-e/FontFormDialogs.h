/*
 * Declares a parent dialog that owns a tab strip and two pages as members, each page bound by
 * reference to one text-property record. Pages report edits upwards to the parent, and the strip
 * reports tab clicks to it; the pages and the strip do not know each other. The parent alone talks
 * to the facade, after asking a page to store its controls. The records and the facade belong to
 * the caller and must outlive the dialog.
 */
#pragma once
// The menu-text dialog: two pages, one for the menu title and one for the
// button captions, chosen by two tab buttons; each page edits one
// text-property record (faces, size or alignment, style, three colours),
// written back and applied through the screen's facade by Apply or OK.
#include "User/Controls.h"
#include "FontTypeList.h"
#include "Mfc/AfxDialog.h"
#include "WidgetKit/ColorPalette.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/KubomiButtons.h"
#include "WidgetKit/VarnisComboBox.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisRadioCheck.h"
#include "WidgetKit/VarnisSliderSpin.h"

namespace Varnis {

class ILTextPropertyInformation;
class MenuDialogFacade;

// What both pages share; the title page adds the alignment, the button
// page the size.
class FontFormPage : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // Control ids shared by both page templates. One OnCommand switch serves both pages, so the
    // values it handles must stay distinct even where a control is used by one page only. kPalette
    // is the id given to the palette window, which OnInitDialog creates in code.
    enum Control : UINT {
        kJapaneseFace = 1006,
        kFace = 1189,
        kBold = 1009,
        kItalic = 1010,
        kEdge = 1011,
        kShade = 1012,
        kTextTarget = 1219,
        kShadeTarget = 1220,
        kEdgeTarget = 1221,
        kTextColour = 1004,
        kShadeColour = 1005,
        kEdgeColour = 1013,
        kJapaneseLabel = 1033,
        kFaceLabel = 1190,
        kStyleLabel = 1037,
        kPaletteLabel = 1044,
        kSize = 1014,
        kSizeLabel = 1046,
        kSmallA = 1035,
        kLargeA = 1036,
        kAlignLabel = 1047,
        kAlignLeft = 1000,
        kAlignCentre = 1001,
        kAlignRight = 1003,
        kPalette = 5001,
    };
    // One colour serves the page fill, the brush and the text background, so that labels show no
    // box of a different shade.
    static constexpr COLORREF kPageColour = 0xE5E5E5;

    // Expects the tab strip's client coordinates. Painting uses only left and right; an empty
    // rectangle leaves the joint undrawn.
    void SetTabRect(const RECT& rect) { m_tabRect = rect; }
    // Writes the controls into the record; clears the modified flag.
    void Store();
    // True from the first edit until the next Store; setting a control back to its old value does
    // not clear it.
    bool IsModified() const { return m_modified; }
    int GetPaletteTarget() const { return m_target; }
    // The alignment chosen on the page, 0 left, 1 centre, 2 right, which may not be in the record
    // yet. On the button page it stays 0.
    int GetAlignment() const { return m_alignment; }
    BOOL OnInitDialog() override;

protected:
    FontFormPage(UINT templateId, bool titlePage, ILTextPropertyInformation& record, CWnd* parent);
    // The page is a child window, so ending it as a dialog would hide it inside its parent; both
    // handlers are empty to prevent that.
    void OnOK() override { }
    void OnCancel() override { }
    void OnPaint();
    // Reports the background as erased, since OnPaint fills the whole client area itself and a
    // separate erase would flicker.
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnHScroll(UINT code, int position, CWnd* source);
    LRESULT OnPaletteAnswer(WPARAM, LPARAM colour);

private:
    void Changed();
    void SetTarget(int target);
    void OnStyleCheck(UINT check);
    void SelectAlignment(int alignment);
    void SelectFace(CComboBox& combo, const std::u16string& face);
    std::u16string SelectedFace(CComboBox& combo);
    ColorButton& Swatch(int target);

    const bool m_titlePage;
    ILTextPropertyInformation& m_record;
    // The window told about edits; it may be null, and it has no handle yet while the parent is
    // being constructed.
    CWnd* m_control;
    FontTypeList m_faces;
    VarnisComboBox m_japaneseFace;
    VarnisComboBox m_face;
    // In the order bold, italic, edge, shade. The two arrays below use text, shade, edge instead.
    VarnisCheckBox m_style[4];
    VarnisRadioButton m_targets[3];
    ColorButton m_colours[3];
    MColorWndLite m_palette;
    // A member because the palette is given its address and not a copy.
    CFont m_paletteFont;
    VarnisSliderCtrl m_size;
    // Attached to controls on the title page only; on the button page these objects have no
    // window.
    SelectButton m_align[3];
    CToolTip m_toolTip;
    int m_alignment = 0;
    int m_target = 0;
    bool m_modified = false;
    RECT m_tabRect{};
    CBrush m_brush;
    CBitmap* m_frame[9];
    CBitmap* m_joint;
    CBitmap* m_leftCorner;
    CBitmap* m_rightCorner;
};

class FontFormSetDialog final : public FontFormPage {
public:
    static constexpr UINT kTemplate = 625;
    FontFormSetDialog(ILTextPropertyInformation& record, CWnd* parent)
        : FontFormPage(kTemplate, true, record, parent) { }
};

class FontButtonFormSetDialog final : public FontFormPage {
public:
    static constexpr UINT kTemplate = 672;
    FontButtonFormSetDialog(ILTextPropertyInformation& record, CWnd* parent)
        : FontFormPage(kTemplate, false, record, parent) { }
};

// The two tab buttons (template 624).
class FontFormItemDialog final : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 624;
    enum Control : UINT { kTitleTab = 1129, kButtonTab = 1130 };
    FontFormItemDialog();
    BOOL OnInitDialog() override;
    KubomiFontButton& GetTab(bool title) { return title ? m_titleTab : m_buttonTab; }
    // Call after the strip has been sized and before the tab rectangles are read.
    void LayOut();

protected:
    void OnOK() override { }
    void OnCancel() override { }
    void OnTitleTab();
    void OnButtonTab();
    BOOL OnEraseBkgnd(CDC* dc);

private:
    KubomiFontButton m_titleTab;
    KubomiFontButton m_buttonTab;
};

class FontFormControlDialog final : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 623;
    enum Control : UINT { kOk = 1127, kCancel = 1165, kApply = 1128 };

    // titleGroup false replaces the tab captions with the chapter ones; titlePageFirst chooses the
    // page shown at the start.
    FontFormControlDialog(bool titleGroup, bool titlePageFirst, ILTextPropertyInformation& titleProperty,
                          ILTextPropertyInformation& buttonProperty, MenuDialogFacade* facade, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

    FontFormSetDialog& GetTitlePage() { return m_titlePage; }
    FontButtonFormSetDialog& GetButtonPage() { return m_buttonPage; }
    FontFormItemDialog& GetItemDialog() { return m_item; }
    bool IsTitlePageShown() const { return m_titleShown; }

protected:
    // Enter acts as the dialog's own OK: both pages are stored and applied.
    void OnOK() override;
    void OnApply();
    void OnCancelButton();
    LRESULT OnSelectItem(WPARAM page, LPARAM);
    LRESULT OnTextPropertyChanged(WPARAM, LPARAM);

private:
    void ApplyTitlePage();
    void ApplyButtonPage();

    bool m_titleGroup;
    // The page to open with, fixed at construction; m_titleShown starts equal and then follows the
    // tabs.
    bool m_titleFirst;
    bool m_titleShown;
    ILTextPropertyInformation& m_titleProperty;
    ILTextPropertyInformation& m_buttonProperty;
    MenuDialogFacade* m_facade;
    // The child dialogs are constructed with the parent, but their windows exist only once its
    // OnInitDialog has created them.
    FontFormItemDialog m_item;
    FontFormSetDialog m_titlePage;
    FontButtonFormSetDialog m_buttonPage;
    RoundButton m_ok;
    RoundButton m_cancel;
    RoundButton m_apply;
};

// The registered message of the tab buttons (wParam 1 title page, 0 button page).
UINT SelectItemMenuMessage();

} // namespace Varnis
