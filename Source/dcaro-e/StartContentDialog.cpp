/*
 * Turns the ticks of two check boxes and two radio groups into messages for the parent window, and
 * the facade's answers back into ticks. The controls are the dialog's only record of the choice.
 * ActivateStep(true) runs Refresh, which sets the ticks and then calls the two check-box handlers
 * as if they had been pressed, so enabling, warnings and messages follow one path. Painting needs
 * a rect builder for the pictures and outlines; without one just the background is drawn.
 */
#include "StartContentDialog.h"

#include "StartFacade.h"
#include "StartRectBuilder.h"
#include "ThemePreview.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis {

namespace {

constexpr COLORREF kPanel = RGB(245, 245, 247);
constexpr COLORREF kText = RGB(39, 43, 64);
constexpr COLORREF kOutline = RGB(143, 204, 227);
constexpr UINT kMoviesWillGo = 12001;
constexpr UINT kNoStillsInMpeg1 = 20092;
// OnInitDialog counts up from kHigh and kAlbum, so each group of three must stay consecutive and
// in this order: kHigh + 2 is 1020, kLongTime.
constexpr int kMovieBox = 1017, kHigh = 1018, kNormal = 1019, kLongTime = 1020, kStillBox = 1021;
constexpr int kAlbum = 1374, kSlideShow = 1375, kBoth = 1376;

StartContentDialog::BoxHook& Hook()
{
    static StartContentDialog::BoxHook hook;
    return hook;
}

INT_PTR AskYesNo(UINT id)
{
    if (Hook()) return Hook()(id);
    return VarnisMessageBox::YesNo(id, nullptr, false);
}

void Warn(UINT id)
{
    if (Hook()) Hook()(id);
    else VarnisMessageBox::Warning(id, nullptr);
}

// An open outline: top, a cut corner, right, a cut corner, bottom.
void DrawOutline(HDC dc, const RECT& r)
{
    // The left side stays open to meet the picture: movieFrame {152, 66, 360, 198} runs from (152,
    // 66) by (358, 66), (360, 68), (360, 195) and (358, 197) to (151, 197). Polyline leaves out
    // its last point, hence r.left - 1.
    const POINT points[6] = {{r.left, r.top},           {r.right - 2, r.top},        {r.right, r.top + 2},
                             {r.right, r.bottom - 3}, {r.right - 2, r.bottom - 1}, {r.left - 1, r.bottom - 1}};
    HPEN pen = ::CreatePen(PS_SOLID, 1, kOutline);
    // The old pen goes back before the delete, as a pen must not be deleted while it is selected
    // into a DC.
    HGDIOBJ old = ::SelectObject(dc, pen);
    ::Polyline(dc, points, 6);
    ::SelectObject(dc, old);
    ::DeleteObject(pen);
}

} // namespace

void StartContentDialog::SetBoxHook(BoxHook hook) { Hook() = std::move(hook); }

BEGIN_MESSAGE_MAP(StartContentDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(kMovieBox, OnMoviePressed)
    ON_BN_CLICKED(kStillBox, OnStillPressed)
    ON_BN_CLICKED(kAlbum, OnAlbumPressed)
    ON_BN_CLICKED(kSlideShow, OnSlideShowPressed)
    ON_BN_CLICKED(kBoth, OnBothPressed)
    ON_BN_CLICKED(kHigh, OnHighPressed)
    ON_BN_CLICKED(kNormal, OnNormalPressed)
    ON_BN_CLICKED(kLongTime, OnLongTimePressed)
END_MESSAGE_MAP()

StartContentDialog::StartContentDialog(StartFacade* facade)
    : m_movie(true, kPanel), m_quality{VarnisRadioButton(true, kPanel), VarnisRadioButton(true, kPanel),
                                       VarnisRadioButton(true, kPanel)},
      m_still(true, kPanel), m_stillKind{VarnisRadioButton(true, kPanel), VarnisRadioButton(true, kPanel),
                                         VarnisRadioButton(true, kPanel)},
      m_facade(facade), m_brush(kPanel)
{
    const UINT frame[9] = {297, 280, 296, 279, 279, 279, 298, 246, 268};
    for (int i = 0; i < 9; ++i) m_frame[i] = BitmapFactory::GetBitmap(frame[i]);
    m_moviePicture = BitmapFactory::GetBitmap(223);
    m_stillPicture = BitmapFactory::GetBitmap(222);
}

BOOL StartContentDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_movie.SubclassDlgItem(kMovieBox, this);
    m_still.SubclassDlgItem(kStillBox, this);
    for (int i = 0; i < 3; ++i) {
        m_quality[i].SubclassDlgItem(static_cast<UINT>(kHigh + i), this);
        m_stillKind[i].SubclassDlgItem(static_cast<UINT>(kAlbum + i), this);
    }
    return TRUE;
}

bool StartContentDialog::Ticked(const CButton& button) const { return button.GetCheck() == BST_CHECKED; }

void StartContentDialog::Post(UINT message, WPARAM wParam)
{
    // Posting lets the press handler finish before the parent acts; without a parent the message
    // is dropped.
    if (CWnd* parent = GetParent()) parent->PostMessage(message, wParam, 0);
}

void StartContentDialog::EnableQualityButtons(bool on)
{
    for (VarnisRadioButton& button : m_quality) button.EnableWindow(on);
}

void StartContentDialog::EnableStillButtons(bool on)
{
    for (VarnisRadioButton& button : m_stillKind) button.EnableWindow(on);
}

void StartContentDialog::OnMoviePressed()
{
    bool movie = Ticked(m_movie);
    const bool moviesPresent = m_facade->WillCreateMovieTitle();
    // Unticking while movies exist needs a Yes. Any other answer puts the tick back and leaves
    // before anything is posted, so the parent never hears of the press.
    if (moviesPresent && !movie && AskYesNo(kMoviesWillGo) != IDYES) {
        m_movie.SetCheck(BST_CHECKED);
        return;
    }
    // Quality can be chosen only until movies exist: with the box ticked and moviesPresent true
    // the three buttons are disabled.
    EnableQualityButtons(movie && !moviesPresent);
    // wParam tells about movies alone, lParam whether either content is ticked: movies off and
    // stills on post 0 and 1.
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_VARNIS_ENABLE_VIDEO_CAPTURING, movie ? 1 : 0, movie || Ticked(m_still) ? 1 : 0);
}

void StartContentDialog::OnStillPressed()
{
    const bool still = Ticked(m_still);
    // The MPEG-1 test comes before the posts, so a refused tick reaches the parent as no message
    // at all.
    if (still && m_facade->IsMpeg1Mode()) {
        Warn(kNoStillsInMpeg1);
        m_still.SetCheck(BST_UNCHECKED);
        return;
    }
    Post(WM_VARNIS_SET_CREATE_STILL, still ? 1 : 0);
    EnableStillButtons(still);
    if (CWnd* parent = GetParent())
        parent->PostMessage(WM_VARNIS_ENABLE_STILL_IMPORT, still ? 1 : 0, still || Ticked(m_movie) ? 1 : 0);
}

void StartContentDialog::OnAlbumPressed()
{
    const WPARAM state = Ticked(m_stillKind[0]) ? 1 : 0;
    Post(WM_VARNIS_SET_CREATE_ALBUM, state);
    Post(WM_VARNIS_SET_CREATE_SLIDESHOW, 1 - state);
}

void StartContentDialog::OnSlideShowPressed()
{
    const WPARAM state = Ticked(m_stillKind[1]) ? 1 : 0;
    Post(WM_VARNIS_SET_CREATE_SLIDESHOW, state);
    Post(WM_VARNIS_SET_CREATE_ALBUM, 1 - state);
}

void StartContentDialog::OnBothPressed()
{
    const WPARAM state = Ticked(m_stillKind[2]) ? 1 : 0;
    Post(WM_VARNIS_SET_CREATE_ALBUM, state);
    Post(WM_VARNIS_SET_CREATE_SLIDESHOW, state);
}

void StartContentDialog::OnQualityPressed(int quality)
{
    if (Ticked(m_quality[quality])) Post(WM_VARNIS_SET_MOVIE_QUALITY, static_cast<WPARAM>(quality));
}

void StartContentDialog::Refresh()
{
    m_movie.SetCheck(m_facade->ShouldCreateMovieTitle() ? BST_CHECKED : BST_UNCHECKED);
    const int quality = m_facade->GetMovieQuality();
    for (int i = 0; i < 3; ++i) m_quality[i].SetCheck(i == quality ? BST_CHECKED : BST_UNCHECKED);
    const bool album = m_facade->ShouldCreateStillTitle();
    const bool slideShow = m_facade->ShouldCreateSlideShow();
    // Both flags give button 2, album alone 0, slide show alone 1. With neither set the group
    // keeps its last tick.
    if (album || slideShow) {
        const int set = album && slideShow ? 2 : album ? 0 : 1;
        for (int i = 0; i < 3; ++i) m_stillKind[i].SetCheck(i == set ? BST_CHECKED : BST_UNCHECKED);
    }
    m_still.SetCheck(m_facade->ShouldUsePhotoContent() ? BST_CHECKED : BST_UNCHECKED);
    // SetCheck sends no click notification, so the handlers are called by hand; they read the
    // ticks just set and must come last.
    OnMoviePressed();
    OnStillPressed();
}

void StartContentDialog::ActivateStep(bool active)
{
    if (!active) return;
    // Needed where OnMoviePressed returns early after a refused question, because that path does
    // not touch the quality buttons.
    if (m_facade->WillCreateMovieTitle()) EnableQualityButtons(false);
    Refresh();
}

void StartContentDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC memory(&dc, client.Width(), client.Height());
    if (!memory.Ready()) return;
    DrawNinePartBitmap(memory.dc(), client, m_frame);
    if (m_builder) {
        StartContentFrameRects frames;
        m_builder->GetContentDialogFrameRects(frames);
        DrawStretchedBitmap(memory.dc(), frames.moviePicture, m_moviePicture);
        DrawStretchedBitmap(memory.dc(), frames.stillPicture, m_stillPicture);
        DrawOutline(memory.dc()->m_hDC, frames.movieFrame);
        DrawOutline(memory.dc()->m_hDC, frames.stillFrame);
    }
    memory.CopyTo(&dc, 0, 0);
}

HBRUSH StartContentDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    if (kind != kColorStatic) return reinterpret_cast<HBRUSH>(Default());
    ::SetTextColor(dc->m_hDC, kText);
    ::SetBkColor(dc->m_hDC, kPanel);
    // The brush is a member because Windows uses it after the handler has returned.
    return m_brush;
}

} // namespace Varnis
