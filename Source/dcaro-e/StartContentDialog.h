#pragma once
// The start screen's middle column: movie content with its quality, still
// content as an album, a slide show or both. Every press becomes a
// registered message to the start view at once; every activation reads the
// project's flags back from the producer.
#include <functional>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxDialog.h"
#include "Mfc/AfxGdi.h"
#include "WidgetKit/VarnisRadioCheck.h"

namespace Varnis {

class AbstractStartRectBuilder;
class StartFacade;

class StartContentDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    explicit StartContentDialog(StartFacade* facade);

    void SetRectBuilder(AbstractStartRectBuilder* builder) { m_builder = builder; }
    void ActivateStep(bool active);
    void Refresh();
    template <class Visitor>
    void Accept(Visitor& visitor)
    {
        visitor.VisitContentDialog(*this);
    }
    VarnisCheckBox& GetMovieBox() { return m_movie; }
    VarnisCheckBox& GetStillBox() { return m_still; }
    // 0 high, 1 normal, 2 long-time.
    VarnisRadioButton& GetQualityButton(int quality) { return m_quality[quality]; }
    // 0 album, 1 slide show, 2 both.
    VarnisRadioButton& GetStillButton(int kind) { return m_stillKind[kind]; }

    // The two questions the dialog asks (string 12001, a Yes/No box; string
    // 20092, a warning); tests answer them here. Null shows the boxes.
    using BoxHook = std::function<INT_PTR(UINT stringId)>;
    static void SetBoxHook(BoxHook hook);

    BOOL OnInitDialog() override;

protected:
    void OnOK() override { }
    void OnCancel() override { }
    void OnPaint();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnMoviePressed();
    void OnStillPressed();
    void OnAlbumPressed();
    void OnSlideShowPressed();
    void OnBothPressed();
    void OnHighPressed() { OnQualityPressed(0); }
    void OnNormalPressed() { OnQualityPressed(1); }
    void OnLongTimePressed() { OnQualityPressed(2); }

private:
    void OnQualityPressed(int quality);
    void EnableQualityButtons(bool on);
    void EnableStillButtons(bool on);
    void Post(UINT message, WPARAM wParam);
    bool Ticked(const CButton& button) const;

    VarnisCheckBox m_movie;
    VarnisRadioButton m_quality[3];
    VarnisCheckBox m_still;
    VarnisRadioButton m_stillKind[3];
    StartFacade* m_facade;
    AbstractStartRectBuilder* m_builder = nullptr;
    CBitmap* m_frame[9];
    CBitmap* m_moviePicture;
    CBitmap* m_stillPicture;
    CBrush m_brush;
};

} // namespace Varnis
