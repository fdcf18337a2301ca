#pragma once
// The magnifier of the still edit screen (template 221): one still at a
// chosen zoom, turned by its angle, with browsing through all stills or the
// selected ones, turning, deleting and its shooting date.
#include <memory>

#include "ImageToolkit/TImage.h"
#include "Mfc/AfxFrame.h"
#include "Pfsrc/SKObservable.h"
#include "StillEditRules.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/Indicators.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/TImageFactory.h"
#include "WidgetKit/VarnisDateTimeCtrl.h"
#include "WidgetKit/VarnisSliderSpin.h"
#include "WidgetKit/VarnisDialog.h"

namespace Varnis {

class ILGlyphStill;
class StillEditFacade;

// Paints the shown still at the zoom (1/10000 units), centred on black.
class StillEditMagnifyViewArea : public CScrollView {
    DECLARE_MESSAGE_MAP()
public:
    StillEditMagnifyViewArea() = default;
    ~StillEditMagnifyViewArea() override;
    BOOL CreateArea(CWnd* parent, const RECT& rect);
    void OnInitialUpdate() override;
    void OnDraw(CDC* dc) override;
    void OnUpdate(CView*, LPARAM, CObject*) override { Render(); }
    void SetStill(ILGlyphStill* still);
    void ZoomIn();
    void ZoomOut();
    void FitToWindow();
    bool CanZoomIn() const { return m_zoom < StillEdit::kMaxZoom; }
    bool CanZoomOut() const { return m_zoom > StillEdit::kMinZoom; }
    void Render();
    int GetZoom() const { return m_zoom; }
    // The picture as painted (null before the first rendering).
    const TImage* GetRendered() const { return m_rendered.get(); }
    bool HasSource() const { return m_source != nullptr; }

protected:
    void PostNcDestroy() override;
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    LRESULT OnMouseActivate(WPARAM, LPARAM) { return MA_ACTIVATE; }
    void OnSize(UINT kind, int cx, int cy);

private:
    std::unique_ptr<TImage> m_rendered;
    ILGlyphStill* m_still = nullptr;
    TImageFactory::Picture m_source;
    VarnisScrollBarPainter m_scrollPainter;
    int m_zoom = 10000;
};

class StillEditMagnifyDialog final : public VarnisDialog, public SKObserver {
    DECLARE_MESSAGE_MAP()
public:
    StillEditMagnifyDialog(StillEditFacade& facade, CWnd* parent);
    ~StillEditMagnifyDialog() override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    void update(SKObservable* source, void* argument) override;

    int GetBrowseCount();
    ILGlyphStill* GetCurrentStill();
    ILGlyphStill* GetNextStill(bool advance);
    ILGlyphStill* GetPreviousStill(bool advance);
    void UpdateControls();
    // The date of the date picker and the time of the time picker (local
    // time) as the shown still's date: one date change.
    void OnDateTimeChange();

    bool IsSelectedOnly() const { return m_selectedOnly; }
    int GetIndex() const { return m_index; }
    int GetPosition() const { return m_position; }
    StillEditMagnifyViewArea* GetViewArea() const { return m_area; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnNext();
    void OnPrevious();
    void OnTurn(bool positive);
    void OnDelete();
    LRESULT OnStillEditUpdate(WPARAM commandId, LPARAM);
    void OnPaint();
    void OnSize(UINT kind, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);

private:
    void Enable(int id, bool on);
    void PlaceArea();

    StillEditFacade& m_facade;
    ArrowButton m_previous;
    ArrowButton m_next;
    HotIcon m_turnPositive;
    HotIcon m_turnNegative;
    HotIcon m_zoomIn;
    HotIcon m_zoomOut;
    HotIcon m_fit;
    RoundButton m_delete;
    RoundButton m_close;
    VarnisDateTimeCtrl m_date;
    VarnisDateTimeCtrl m_time;
    VarnisSpinButton m_timeSpin;
    CToolTip m_toolTip;
    StillEditMagnifyViewArea* m_area = nullptr;
    HACCEL m_accelerators = nullptr;
    HBRUSH m_brush;
    bool m_compact;
    bool m_selectedOnly = false;
    int m_index = 0;
    int m_position = 0;
};

} // namespace Varnis
