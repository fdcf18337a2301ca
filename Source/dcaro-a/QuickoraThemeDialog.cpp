/*
 * Lets the user pick the source, minutes and theme, and hands the choices on. The source, start
 * and settings handlers post registered messages to the parent window, while help, About and exit
 * go through the main window. Theme and mute are handled here: RefreshTheme loads the stored mute
 * flag into its box, fills the preview and ends in ApplyPreviewMute, which saves the flag and
 * starts or stops the sample music. SetCaptureSources receives what the parent found out about the
 * inputs and answers with the same messages a click would post. Controls are attached by
 * DoDataExchange during OnInitDialog, so code that may run earlier tests m_hWnd first.
 */
#include "QuickoraThemeDialog.h"

#include "Mfc/AfxData.h"
#include "QuickoraBoxes.h"
#include "QuickoraFacade.h"
#include "QuickoraMessages.h"
#include "QuickoraRectBuilder.h"
#include "QuickoraThemeSelectDialog.h"
#include "QuickoraVisitor.h"
#include "Stylestead/ILThemeCategory.h"
#include "VarnisAPI.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/OffscreenDC.h"
#include "VarnisShell/ThemeChoice.h"

namespace Varnis {

namespace {

// A COLORREF holds its bytes as 0x00BBGGRR, so kTextColour is red 0x27, green 0x2B and blue 0x40.
constexpr COLORREF kPanelColour = 0xF7F5F5;
constexpr COLORREF kBarColour = 0xE5E5E5;
constexpr COLORREF kBandColour = 0xE5E4E4;
constexpr COLORREF kTextColour = 0x402B27;
constexpr UINT kThemeNameText = 10033;
constexpr UINT kThemeNameFormat = 20000;
constexpr UINT kAboutCommand = 57664;

const char16_t kTapewellKey[] = u"Tervane\\Discaro\\1.3\\Tapewell";

// A failed load returns the caller's default, so anything a failed call may have left in value is
// not used.
DWORD ReadDword(const char16_t* key, const char16_t* name, DWORD absent)
{
    DWORD value = absent;
    if (!LoadRegistryDword(LString(key), LString(name), value)) return absent;
    return value;
}

// Fills consecutive slots and does no bounds check: the array must have at least as many elements
// as the list has ids.
void Fetch(CBitmap** parts, std::initializer_list<UINT> ids)
{
    for (UINT id : ids) *parts++ = BitmapFactory::GetBitmap(id);
}

} // namespace

BEGIN_MESSAGE_MAP(QuickoraThemeDialog, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_CLOSE()
ON_BN_CLICKED(10051, OnCamcorder)
ON_BN_CLICKED(10050, OnCamcorder)
ON_BN_CLICKED(10052, OnAnalog)
ON_BN_CLICKED(10049, OnAnalog)
ON_BN_CLICKED(10054, OnInput1)
ON_BN_CLICKED(10055, OnInput2)
ON_BN_CLICKED(10003, OnStart)
ON_BN_CLICKED(10004, OnSettings)
ON_BN_CLICKED(10005, OnHelp)
ON_BN_CLICKED(10006, OnAbout)
ON_BN_CLICKED(10007, OnExit)
ON_BN_CLICKED(10001, OnTheme)
ON_BN_CLICKED(10032, OnMute)
ON_BN_CLICKED(10059, OnIncrement)
ON_BN_CLICKED(10060, OnDecrement)
END_MESSAGE_MAP()

QuickoraThemeDialog::QuickoraThemeDialog(QuickoraFacade* facade)
    : CDialog(kTemplate),
      m_decrement(1324, 1325, 1327, 1326),
      m_increment(1328, 1329, 1331, 1330),
      m_inputGroup(kTextColour, 0xE3CC8F, kPanelColour),
      m_minutesGroup(kTextColour, 0xE3CC8F, kPanelColour),
      m_mute(false, kBandColour),
      m_about(1026, 1023, 1024, 1025, kBarColour),
      m_help(1022, 1019, 1020, 1021, kBarColour),
      m_settings(1018, 1015, 1016, 1017, kBarColour),
      m_exit(1014, 1011, 1012, 1013, kBarColour),
      m_iconButtons{&m_settings, &m_help, &m_about, &m_exit},
      m_facade(facade),
      m_panelBrush(kPanelColour),
      m_barBrush(kBarColour)
{
    // The list order is the slot order that DrawNinePartBitmap receives. Bitmap 1009 fills slots 3
    // to 5, so one picture serves three parts. The panel keeps plain pointers here and does not
    // delete them.
    Fetch(m_background, {1007, 1006, 1003, 1009, 1009, 1009, 1004, 1008, 1005});
    Fetch(m_frameTop, {1105, 1104, 1106});
    Fetch(m_frameBody, {1102, 1111, 1103});
    m_bandLeft = BitmapFactory::GetBitmap(1108);
    m_bandRight = BitmapFactory::GetBitmap(1109);
    m_bandTop = BitmapFactory::GetBitmap(1110);
    m_bandBottom = BitmapFactory::GetBitmap(1107);
    m_separator = BitmapFactory::GetBitmap(1010);
}

QuickoraThemeDialog::~QuickoraThemeDialog() = default;

void QuickoraThemeDialog::Accept(AbstractQuickoraVisitor& visitor)
{
    visitor.VisitControlPanel(*this);
}

CWnd* QuickoraThemeDialog::Control(UINT id)
{
    if (!m_hWnd) return nullptr;
    HWND control = ::GetDlgItem(m_hWnd, static_cast<int>(id));
    return control ? CWnd::FromHandle(control) : nullptr;
}

void QuickoraThemeDialog::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 10058, m_minutesEdit);
    DDX_Control(dx, 10060, m_decrement);
    DDX_Control(dx, 10059, m_increment);
    DDX_Control(dx, 10054, m_input1);
    DDX_Control(dx, 10055, m_input2);
    DDX_Control(dx, 10052, m_analogRadio);
    DDX_Control(dx, 10051, m_camcorderRadio);
    DDX_Control(dx, 10053, m_inputGroup);
    DDX_Control(dx, 10056, m_minutesGroup);
    DDX_Control(dx, 10000, m_title);
    DDX_Control(dx, 10032, m_mute);
    DDX_Control(dx, 10002, m_check);
    DDX_Control(dx, 10003, m_start);
    DDX_Control(dx, 10001, m_themeButton);
    DDX_Control(dx, 10006, m_about);
    DDX_Control(dx, 10005, m_help);
    DDX_Control(dx, 10004, m_settings);
    DDX_Control(dx, 10007, m_exit);
    DDX_Control(dx, 10009, m_preview);
    // A value that is no number or too large for one is not taken; one out
    // of range is taken and then refused.
    DDX_Text(dx, 10058, m_minutes);
    // The range check has to follow its own DDX_Text directly. On a refused value UpdateData
    // returns FALSE but m_minutes already holds the number, for example 150, and StepMinutes
    // relies on that to pull it back into range.
    DDV_MinMaxUInt(dx, m_minutes, kMinMinutes, kMaxMinutes);
}

BOOL QuickoraThemeDialog::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches the control members; m_check cannot be set
    // before that.
    CDialog::OnInitDialog();
    RestoreStoredThemeChoice(*m_facade);
    m_check.SetCheck(BST_CHECKED);
    return TRUE;
}

// Null when there is no active category or it has no themes. An index beyond the list falls back
// to the first theme: with 5 themes, index 7 gives theme 0.
const ILDvdTheme* QuickoraThemeDialog::ActiveTheme()
{
    ILThemeCategory* category = m_facade->GetThemeCategoryObservable(m_facade->GetActiveThemeCategoryIndex());
    if (!category || category->GetThemeCount() == 0) return nullptr;
    const unsigned index = category->GetActiveThemeIndex();
    return category->GetTheme(index < category->GetThemeCount() ? index : 0);
}

// The stored mute flag goes into the box before ApplyPreviewMute runs, because that method reads
// the box and writes it back to the registry. In the other order an old box state would overwrite
// the setting. Without an active theme the preview and the name keep what they showed.
void QuickoraThemeDialog::RefreshTheme()
{
    if (m_mute.m_hWnd)
        m_mute.SetCheck(ReadDword(kGeneralKey, u"ThemePreviewMute", 0) == 1 ? BST_CHECKED : BST_UNCHECKED);
    const ILDvdTheme* theme = ActiveTheme();
    if (theme) {
        Quickora::ShowThemeInPreview(m_preview, *theme);
        CString name;
        name.Format(Quickora::LoadQuickoraString(kThemeNameFormat).GetString(), theme->GetName().GetString());
        if (CWnd* text = Control(kThemeNameText)) text->SetWindowText(name);
    }
    ApplyPreviewMute();
}

// Takes the box as the truth, not the registry. The music is stopped in both cases, so an unmuted
// call replaces a running sample instead of starting a second one.
void QuickoraThemeDialog::ApplyPreviewMute()
{
    const bool muted = m_mute.m_hWnd && m_mute.GetCheck() == BST_CHECKED;
    StopThemeMusic();
    SaveRegistryDword(LString(kGeneralKey), LString(u"ThemePreviewMute"), muted ? 1 : 0);
    if (muted) return;
    if (const ILDvdTheme* theme = ActiveTheme()) PlayThemeSampleMusic(*theme);
}

void QuickoraThemeDialog::CloseThemeSelection()
{
    // The pointer is set while OnTheme runs its modal dialog; the window test covers the moments
    // when the object exists without a window. EndDialog just ends the modal loop, and OnTheme
    // then clears the pointer and refreshes the panel.
    if (m_themeSelection && m_themeSelection->m_hWnd) m_themeSelection->EndDialog(IDCANCEL);
}

// Posts instead of sending, so the parent reacts after the current handler has returned, and
// several posts are handled in the order they were made. Without a parent the message is dropped.
void QuickoraThemeDialog::Post(UINT message, WPARAM first)
{
    if (CWnd* parent = GetParent()) parent->PostMessage(message, first, 0);
}

void QuickoraThemeDialog::OnCamcorder() { Post(WM_VARNISQUICKORA_LANEX_RADIO, 0); }
void QuickoraThemeDialog::OnAnalog() { Post(WM_VARNISQUICKORA_ANALOG_RADIO, 0); }
void QuickoraThemeDialog::OnInput1() { Post(WM_VARNISQUICKORA_VIDEO1_RADIO, 0); }
void QuickoraThemeDialog::OnInput2() { Post(WM_VARNISQUICKORA_VIDEO2_RADIO, 0); }
void QuickoraThemeDialog::OnSettings() { Post(WM_VARNISQUICKORA_DETAIL_SETTING, 0); }

// The message's first parameter carries the source: 1 for analog, 0 for camcorder. Minutes are
// checked for an analog run alone, so a bad number left in the edit, say 121, does not block a
// camcorder run.
void QuickoraThemeDialog::OnStart()
{
    if (m_sources.analogPossible && m_analogRadio.m_hWnd && m_analogRadio.GetCheck() == BST_CHECKED) {
        // A timed analog run needs a length in range.
        if (!UpdateData(TRUE)) return;
        Post(WM_VARNISQUICKORA_START, 1);
        return;
    }
    Post(WM_VARNISQUICKORA_START, 0);
}

void QuickoraThemeDialog::OnHelp()
{
    if (CWnd* main = AfxGetMainWnd()) VarnisAPI::ShowHtmlHelp(main->m_hWnd, 0, 0);
}

void QuickoraThemeDialog::OnAbout()
{
    if (CWnd* main = AfxGetMainWnd()) main->SendMessage(WM_COMMAND, kAboutCommand, 0);
}

void QuickoraThemeDialog::OnExit()
{
    // Posted, so this handler returns before the main window begins to close and takes the panel
    // with it.
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void QuickoraThemeDialog::OnClose() { OnExit(); }

void QuickoraThemeDialog::OnTheme()
{
    // The panel's preview is closed while the dialog shows its own. RefreshTheme fills it again
    // from the theme that is active afterwards, however the dialog ended.
    m_preview.Close();
    Quickora::ThemeSelectDialog selection(m_facade, this);
    // Points to a local object, so it must be cleared before this method returns.
    m_themeSelection = &selection;
    selection.DoModal();
    m_themeSelection = nullptr;
    RefreshTheme();
}

// Moves the minutes by one and stops at the limits: 120 plus one stays 120. When the edit is
// refused, 150 becomes 120 and 0 becomes 1 without a further step. Text that is no number leaves
// m_minutes at its last value, which the final UpdateData(FALSE) puts back into the edit.
void QuickoraThemeDialog::StepMinutes(int step)
{
    if (UpdateData(TRUE)) {
        const std::uint32_t limit = step > 0 ? kMaxMinutes : kMinMinutes;
        if (m_minutes != limit) m_minutes = static_cast<std::uint32_t>(static_cast<int>(m_minutes) + step);
    } else if (m_minutes > kMaxMinutes) {
        m_minutes = kMaxMinutes;
    } else if (m_minutes == 0) {
        m_minutes = kMinMinutes;
    }
    UpdateData(FALSE);
}

void QuickoraThemeDialog::SetCaptureSources(const QuickoraSourceFlags& flags)
{
    m_sources = flags;
    // Without analog capture the parent is just asked for the camcorder look, which hides the
    // analog controls; the stored input and device are not read.
    if (!flags.analogPossible) {
        Post(WM_VARNISQUICKORA_LANEX_RADIO, 0);
        return;
    }
    if (!m_hWnd) return;
    // Inputs A and C share the first radio button. The parent decides which of the two to select
    // when the VIDEO1 message arrives.
    const bool inputOne = flags.inputA || flags.inputC;
    m_input1.EnableWindow(inputOne);
    m_input2.EnableWindow(flags.inputB);
    for (UINT id : {10054u, 10055u, 10052u, 10051u, 10050u, 10049u})
        if (CWnd* control = Control(id)) control->ShowWindow(SW_SHOW);

    auto chooseOne = [&] {
        m_input1.SetCheck(BST_CHECKED);
        Post(WM_VARNISQUICKORA_VIDEO1_RADIO, 0);
    };
    auto chooseTwo = [&] {
        m_input2.SetCheck(BST_CHECKED);
        Post(WM_VARNISQUICKORA_VIDEO2_RADIO, 0);
    };
    if (flags.inputA || flags.inputB || flags.inputC) {
        // The stored input is a preference: 2, also the default, tries the second input first and
        // 1 the first, each falling back to the other. With 2 stored and just inputA present, the
        // first radio is chosen. Other values choose nothing.
        const DWORD input = ReadDword(kTapewellKey, u"CurrentAnalogVideoInput", 2);
        if (input == 2) {
            if (flags.inputB)
                chooseTwo();
            else if (inputOne)
                chooseOne();
        } else if (input == 1) {
            if (inputOne)
                chooseOne();
            else if (flags.inputB)
                chooseTwo();
        }
    }
    // Posted after the input message, so the parent sets the input first and then the look of the
    // chosen source. That look hides the analog controls shown above if the camcorder is the
    // stored device.
    switch (ReadDword(kTapewellKey, u"CurrentDevice", 0)) {
    case 0:
        Post(WM_VARNISQUICKORA_LANEX_RADIO, 0);
        m_camcorderRadio.SetCheck(BST_CHECKED);
        break;
    case 1:
        Post(WM_VARNISQUICKORA_ANALOG_RADIO, 0);
        m_analogRadio.SetCheck(BST_CHECKED);
        break;
    default: break;
    }
}

// Draws into memory and copies once; together with OnEraseBkgnd, which erases nothing, this avoids
// flicker. Until SetRectBuilder has been called just the nine-part background appears.
void QuickoraThemeDialog::OnPaint()
{
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC memory(&dc, client.Width(), client.Height());
    if (!memory.Ready()) return;
    CDC* m = memory.dc();
    DrawNinePartBitmap(m, client, m_background);
    if (m_builder) {
        QuickoraPanelPaintRects areas;
        m_builder->GetPanelPaintRects(areas);
        const RECT& frame = areas.previewFrame;
        // The top strip is 12 pixels high and the body takes the rest: a frame from 40 to 200 is
        // split into 40 to 52 and 52 to 200.
        DrawHorizontalThreePartBitmap(m, RECT{frame.left, frame.top, frame.right, frame.top + 12}, m_frameTop[0],
                                      m_frameTop[1], m_frameTop[2]);
        DrawHorizontalThreePartBitmap(m, RECT{frame.left, frame.top + 12, frame.right, frame.bottom}, m_frameBody[0],
                                      m_frameBody[1], m_frameBody[2]);
        const RECT& band = areas.titleBand;
        CBrush bandBrush(kBandColour);
        ::FillRect(m->m_hDC, &band, bandBrush);
        // The left edge is 10 pixels wide and the right one 4, with the 2-pixel top and bottom
        // strips fitted between them. For a band from 100 to 300 those strips run from 110 to 296.
        DrawStretchedBitmap(m, RECT{band.left, band.top, band.left + 10, band.bottom}, m_bandLeft);
        DrawStretchedBitmap(m, RECT{band.right - 4, band.top, band.right, band.bottom}, m_bandRight);
        DrawStretchedBitmap(m, RECT{band.left + 10, band.top, band.right - 4, band.top + 2}, m_bandTop);
        DrawStretchedBitmap(m, RECT{band.left + 10, band.bottom - 2, band.right - 4, band.bottom}, m_bandBottom);
        DrawStretchedBitmap(m, areas.separator, m_separator);
        ::FillRect(m->m_hDC, &areas.bottomBar, m_barBrush);
    }
    memory.CopyTo(&dc, 0, 0);
}

HBRUSH QuickoraThemeDialog::OnCtlColor(CDC* dc, CWnd* control, UINT kind)
{
    // The kind is the message's distance from WM_CTLCOLORMSGBOX: 0x138 minus 0x132 gives 6 for
    // static controls. The background colour set below must match the returned brush, or text
    // would stand in a differently coloured box. The brushes are members because the system still
    // uses them after the return.
    if (kind != WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX) return reinterpret_cast<HBRUSH>(Default());
    if (control && control->GetDlgCtrlID() == static_cast<int>(kThemeNameText)) {
        ::SetBkColor(dc->m_hDC, kBarColour);
        return m_barBrush;
    }
    ::SetBkColor(dc->m_hDC, kPanelColour);
    return m_panelBrush;
}

} // namespace Varnis
