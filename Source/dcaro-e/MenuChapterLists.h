#pragma once
// The owner-drawn lists of the super-chapter dialogs: one row per cut of
// the movie or per still, with its chapter mark, its thumbnail and the
// number of the super chapter it falls in. A click on the mark switches the
// row's chapter flag in the information object the dialog handed in.
#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxGdi.h"
#include "Mfc/AfxListCtrl.h"

class TImage;

namespace Varnis {

class ILCutInformation;
class ILStillInformation;

class SuperChapterListCtrl : public CListCtrl {
    DECLARE_MESSAGE_MAP()
public:
    static constexpr int kRowHeight = 64;
    static constexpr COLORREF kBackground = 0xE5E5E5;

    SuperChapterListCtrl();
    ~SuperChapterListCtrl() override;

    void SetChaptersPerGroup(int count) { m_chaptersPerGroup = count; }
    int GetChaptersPerGroup() const { return m_chaptersPerGroup; }
    // Rewrites every row's super-chapter number.
    void Renumber();
    // A click at a point of the client area: only the chapter-mark column
    // of a row counts. True when the row's flag changed.
    bool ClickAt(POINT point);

    void DrawItem(DRAWITEMSTRUCT* item) override;
    void MeasureItem(MEASUREITEMSTRUCT* item) override;
    // Reserves the row height with the windowing layer (an image list of
    // that height) once the control has a window.
    void ReserveRowHeight();

protected:
    virtual bool IsChapterRow(LPARAM data) const = 0;
    virtual void SetChapterRow(LPARAM data, bool chapter) = 0;
    virtual TImage* ThumbnailOf(LPARAM data) = 0;
    // -1: no limit.
    virtual int ChapterLimit() const = 0;
    virtual void InvalidateNumbers() = 0;

    void OnClick(NMHDR* header, LRESULT* result);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();

private:
    CBitmap* m_frame;
    CBitmap* m_frameSelected;
    CBitmap* m_markOn;
    CBitmap* m_markOff;
    CImageList m_rowHeight;
    int m_chaptersPerGroup = 1;
};

class MovieChapterListCtrl : public SuperChapterListCtrl {
protected:
    bool IsChapterRow(LPARAM data) const override;
    void SetChapterRow(LPARAM data, bool chapter) override;
    TImage* ThumbnailOf(LPARAM data) override;
    int ChapterLimit() const override;
    void InvalidateNumbers() override;
};

class StillChapterListCtrl : public SuperChapterListCtrl {
protected:
    bool IsChapterRow(LPARAM data) const override;
    void SetChapterRow(LPARAM data, bool chapter) override;
    TImage* ThumbnailOf(LPARAM data) override;
    int ChapterLimit() const override { return -1; }
    void InvalidateNumbers() override;
};

} // namespace Varnis
