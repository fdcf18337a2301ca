#pragma once
// The choice of the chapters shown on the movie and still menus: one row
// per cut or still with its chapter mark, thumbnail and super-chapter
// number; for movies also the thumbnail time of the selected cut.
#include "User/Controls.h"
#include "MenuChapterLists.h"
#include "WidgetKit/HoverButtons.h"
#include "WidgetKit/ScrollBarPainter.h"
#include "WidgetKit/TImageFactory.h"
#include "WidgetKit/VarnisDialog.h"
#include "WidgetKit/VarnisSliderSpin.h"

namespace Varnis {

class ILCutInformationSet;
class MenuDialogFacade;

// The rows of a set: three untitled columns (90, 70, 100), the chapters per
// super chapter, one row per information numbered by its super chapter.
template <class Set>
void FillSuperChapterList(SuperChapterListCtrl& list, Set& set, int chaptersPerGroup);

class SettingMovieSuperChapterDialog : public VarnisDialog {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr UINT kTemplate = 828;
    enum Control : UINT { kMonitor = 1126, kSlider = 1206, kList = 1039 };

    explicit SettingMovieSuperChapterDialog(MenuDialogFacade* facade, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;

    MovieChapterListCtrl& GetList() { return m_list; }
    VarnisSliderCtrl& GetSlider() { return m_slider; }
    TImageMonitor& GetMonitor() { return m_monitor; }
    int GetCurrentRow() const { return m_row; }
    // The thumbnail cell of a row (column 1) whose repaint follows a new in-point.
    RECT ThumbnailCellRect(int row);

protected:
    void OnItemChanged(NMHDR* header, LRESULT* result);
    void OnHScroll(UINT code, int position, CWnd* source);
    void DrawClientBackground(CDC* dc) override;

private:
    void RefreshRow();

    MenuDialogFacade* m_facade;
    ILCutInformationSet* m_set;
    TImageMonitor m_monitor;
    RoundButton m_ok;
    RoundButton m_cancel;
    VarnisSliderCtrl m_slider;
    MovieChapterListCtrl m_list;
    VarnisScrollBarPainter m_listBars;
    int m_row = -1;
};

class SettingStillSuperChapterDialog : public VarnisDialog {
public:
    static constexpr UINT kTemplate = 829;
    enum Control : UINT { kList = 1039 };

    SettingStillSuperChapterDialog(MenuDialogFacade* facade, int stillGroup, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    StillChapterListCtrl& GetList() { return m_list; }

protected:
    void DrawClientBackground(CDC* dc) override;

private:
    MenuDialogFacade* m_facade;
    int m_group;
    StillChapterListCtrl m_list;
    VarnisScrollBarPainter m_listBars;
    RoundButton m_ok;
    RoundButton m_cancel;
};

} // namespace Varnis
