/*
 * Draws the panels of the capture screen and passes their button clicks on as messages, without
 * running any capture or tape command itself. The control panel maps ids to its member controls,
 * posts or sends clicks to its parent, and moves its tabs when SetDevicePage is called. Panel
 * geometry comes from a rectangle builder set from outside; until there is one, only the outer
 * frame is painted. Painting goes through an offscreen buffer when one is available. The captioned
 * preview pictures are made by Make and owned here, while the other pictures are fetched by id
 * from BitmapFactory.
 */
#include "User/Controls.h"
#include "TapewellView.h"

#include "VarnisShell/AppHelpers.h"
#include "Cutlane/LMovieCommandResult.h"
#include "Keelform/ILGlyphCutList.h"
#include "ShellBoxes.h"
#include "ShellIds.h"
#include "Tapewell/LTimecode.h"
#include "Utility/LFile.h"
#include "Utility/LFolder.h"
#include "Utility/LRect.h"
#include "Utility/LUnique.h"
#include "Utility/LWindow.h"
#include "ShellServices.h"
#include "WidgetKit/BitmapFactory.h"
#include "WidgetKit/KitDrawing.h"
#include "WidgetKit/KitHost.h"
#include "WidgetKit/OffscreenDC.h"
#include "WidgetKit/RegisteredMessages.h"
#include "WidgetKit/VarnisMessageBox.h"

namespace Varnis {

namespace {

using namespace Tapewell;

constexpr UINT kAccelerators = 832;
constexpr UINT kCtlColorStatic = 6; // WM_CTLCOLORSTATIC - WM_CTLCOLORMSGBOX
constexpr UINT_PTR kDiskTimer = 1002;
// A COLORREF holds blue, green, red from the high byte down, so this is red D8, green F4, blue F5.
constexpr COLORREF kPanelStatic = 0xF5F4D8;
constexpr COLORREF kText = 0x402B27;
const char16_t* const kGeneralKey = u"Tervane\\Discaro\\1.3\\General";

// The 36 pictures of the capture, stop and file-open buttons.
constexpr UINT kSetA[36] = {10030, 10029, 10031, 186,   185,   187,   10027, 10026, 10028, 10012, 10011, 10013,
                            177,   176,   178,   10009, 10008, 10010, 10018, 10017, 10019, 180,   179,   181,
                            10015, 10014, 10016, 10024, 10023, 10025, 183,   182,   184,   10021, 10020, 10022};
constexpr UINT kSetB[36] = {10067, 10066, 10068, 10069, 10071, 10070, 10064, 10063, 10065, 10036, 10038, 10037,
                            10042, 10044, 10043, 10040, 10041, 10039, 10049, 10048, 10050, 10051, 10053, 10052,
                            10046, 10045, 10047, 10058, 10057, 10059, 10060, 10062, 10061, 10055, 10054, 10056};
constexpr UINT kSetC[36] = {307, 278, 255, 173,   172,   174, 276, 269, 277, 259, 258, 260,
                            10002, 171, 175, 256, 275, 257, 265, 264, 266, 167, 10003, 10004,
                            262, 261, 263, 273, 272, 274, 170, 10005, 164, 270, 267, 271};

int LayoutMode()
{
    return ShellLayoutMode(::KitLayoutMode());
}

// Taking the table as a reference to exactly nine ids makes a table of another length fail to
// compile. The bitmaps stay with the factory and are not freed here.
void DrawNine(CDC* dc, const RECT& rect, const UINT (&ids)[9])
{
    CBitmap* parts[9];
    for (int i = 0; i < 9; ++i) parts[i] = BitmapFactory::GetBitmap(ids[i]);
    DrawNinePartBitmap(dc, rect, parts);
}

// MoveWindow wants a width and height, so {5, 52, 116, 81} becomes 111 by 29. A control without a
// window is skipped, which lets SetDevicePage run before the dialog exists.
void MoveTo(CWnd& window, const RECT& rect)
{
    if (window.m_hWnd) window.MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// found tells a missing value from a stored one that happens to equal the fallback; OnInitDialog
// depends on that difference.
DWORD ReadDword(const char16_t* key, const char16_t* name, DWORD fallback, bool* found = nullptr)
{
    DWORD value = 0;
    const bool read = LoadRegistryDword(LString(key), LString(name), value);
    if (found) *found = read;
    return read ? value : fallback;
}

} // namespace

// ---------------------------------------------------------------------------
// The panel's pictures.

TapewellPanelBitmaps::TapewellPanelBitmaps() = default;

TapewellPanelBitmaps::~TapewellPanelBitmaps()
{
    // Slots are null when Make never ran or a background failed to load.
    for (CBitmap* bitmap : m_own) {
        if (bitmap) bitmap->DeleteObject();
        delete bitmap;
    }
}

// Copies a background from the resources and writes a caption over it. The caller owns the result,
// which is null if the background cannot be loaded.
CBitmap* TapewellPanelBitmaps::Captioned(UINT backgroundId, UINT stringId, bool center)
{
    HBITMAP source = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(backgroundId));
    if (!source) return nullptr;
    BITMAP info{};
    ::GetObjectW(source, sizeof(info), &info);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    // Made from the screen DC, because a new memory DC holds a one-pixel monochrome bitmap and a
    // bitmap compatible with it would lose its colours.
    HBITMAP copy = ::CreateCompatibleBitmap(screen, info.bmWidth, info.bmHeight);
    HDC from = ::CreateCompatibleDC(screen);
    // The previous objects are kept so they can be selected back before the clean-up: a bitmap
    // still selected into a DC cannot be deleted, and the copy has to be free for later use.
    HGDIOBJ oldFrom = ::SelectObject(from, source);
    HGDIOBJ oldTo = ::SelectObject(memory, copy);
    ::BitBlt(memory, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
    // The caption starts 50 pixels down and keeps 10 pixels clear on each side; a picture 300 wide
    // leaves 280 for the words.
    RECT text{10, 50, info.bmWidth - 10, info.bmHeight};
    // The words lie on the picture itself, not on a band of their own.
    ::SetBkMode(memory, TRANSPARENT);
    ::SetTextColor(memory, 0xF7F5F5);
    HGDIOBJ oldFont = ::SelectObject(memory, ::GetStockObject(DEFAULT_GUI_FONT));
    const std::u16string caption = Shell::LoadShellString(stringId);
    ::DrawTextW(memory, caption.c_str(), -1, &text, center ? DT_CENTER | DT_WORDBREAK : DT_WORDBREAK);
    ::SelectObject(memory, oldFont);
    ::SelectObject(memory, oldTo);
    ::SelectObject(from, oldFrom);
    ::DeleteDC(from);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(source);
    // Attach hands the copy to the CBitmap, so unlike the source it is not deleted here.
    auto* bitmap = new CBitmap;
    bitmap->Attach(copy);
    return bitmap;
}

void TapewellPanelBitmaps::Make()
{
    // The flag is set before the work, so a later call does nothing. A picture that failed to load
    // stays null and is not tried again.
    if (m_made) return;
    m_made = true;
    // The TV software's set-up text: no TV software is known to this
    // screen, so the older version's wording.
    const UINT captions[3] = {20028, 20027, 36004};
    // The slot is layout * 3 + i, so the compact layout's third caption lands in slot 5, where
    // GetTvSetupBitmap(false) looks for it. Only the third caption is left-aligned.
    for (int layout = 0; layout < 2; ++layout)
        for (int i = 0; i < 3; ++i)
            m_own[static_cast<std::size_t>(layout * 3 + i)] = Captioned(layout == 0 ? 789 : 790, captions[i], i != 2);
}

CBitmap* TapewellPanelBitmaps::GetConnectionBitmap(bool connected) const
{
    return BitmapFactory::GetBitmap(connected ? 531 : 532);
}
CBitmap* TapewellPanelBitmaps::GetCassetteBitmap(bool cassetteIn) const
{
    return BitmapFactory::GetBitmap(cassetteIn ? 533 : 534);
}
// The lookup has a default, so an unknown state still gets a picture id.
CBitmap* TapewellPanelBitmaps::GetTransportBitmap(int state) const
{
    return BitmapFactory::GetBitmap(TransportPicture(state));
}
// With a device the picture is the plain shared one. Without, it is slot 0 or 3 of the own
// pictures, which is null until Make has run.
CBitmap* TapewellPanelBitmaps::GetPreviewBitmap(bool devicePresent, bool normalLayout) const
{
    if (devicePresent) return BitmapFactory::GetBitmap(normalLayout ? 789 : 790);
    return m_own[normalLayout ? 0 : 3];
}
CBitmap* TapewellPanelBitmaps::GetNoCassetteBitmap(bool normalLayout) const { return m_own[normalLayout ? 1 : 4]; }
CBitmap* TapewellPanelBitmaps::GetTvSetupBitmap(bool normalLayout) const { return m_own[normalLayout ? 2 : 5]; }

// The order matters: a missing connection outranks a missing cassette, and the cassette counts
// only while deviceFlag is off. Connected, no cassette and the flag set therefore gives the plain
// 789.
UINT TapewellPanelBitmaps::PreviewKind(bool connected, bool cassetteIn, bool deviceFlag)
{
    if (!connected) return 20028;
    if (!cassetteIn && !deviceFlag) return 20027;
    return 789;
}

// ---------------------------------------------------------------------------
// The transport control panel.

BEGIN_MESSAGE_MAP(TapewellControlDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TapewellControlDialog::TapewellControlDialog(CWnd* parent)
    : CDialog(135, parent), m_manualStop(kSetB), m_autoStop(kSetB), m_inputGroup(0x402B27, 0xE3CC8F, 0xF7F5F5),
      m_rewindFirst(false, 0xF7F5F5), m_analogTab(false), m_stop(483, 484, 486, 485),
      m_stepReverse(499, 500, 502, 501), m_stepForward(495, 496, 498, 497), m_rewind(491, 492, 494, 493),
      m_play(475, 476, 478, 477), m_pause(479, 480, 482, 481), m_manualCapture(kSetA), m_fileOpen(kSetC),
      m_networkOpen(kSetC), m_fastForward(487, 488, 490, 489), m_lanexTab(true), m_autoCapture(kSetA),
      m_compact(LayoutMode() == 1)
{
    // Created once and returned for every static control. Windows does not free a brush returned
    // for a colour message, so the destructor has to.
    m_brush = CreateSolidBrush(kPanelStatic);
}

TapewellControlDialog::~TapewellControlDialog()
{
    DeleteObject(m_brush);
}

// Links the ids used by the panel rules to the member controls. The result points into this dialog
// and must not be deleted.
CWnd* TapewellControlDialog::Control(int id)
{
    switch (id) {
    case kAutoCaption: return &m_autoCaption;
    case kManualStop: return &m_manualStop;
    case kAutoStop: return &m_autoStop;
    case kVideo1: return &m_video1;
    case kVideo2: return &m_video2;
    case kInputGroup: return &m_inputGroup;
    case kRewindFirst: return &m_rewindFirst;
    case kManualRadio: return &m_manualRadio;
    case kAutoRadio: return &m_autoRadio;
    case kAnalogTab: return &m_analogTab;
    case kCassettePicture: return &m_cassette;
    case kTransportPicture: return &m_transport;
    case kConnectionPicture: return &m_connection;
    case kTimecode: return &m_timecode;
    case kStop: return &m_stop;
    case kStepReverse: return &m_stepReverse;
    case kStepForward: return &m_stepForward;
    case kRewind: return &m_rewind;
    case kPlay: return &m_play;
    case kPause: return &m_pause;
    case kPreview: return &m_preview;
    case kManualCapture: return &m_manualCapture;
    case kFileOpen: return &m_fileOpen;
    case kNetworkOpen: return &m_networkOpen;
    case kFastForward: return &m_fastForward;
    case kLanexTab: return &m_lanexTab;
    case kAutoCapture: return &m_autoCapture;
    default: return nullptr;
    }
}

BOOL TapewellControlDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Attaches the 27 member controls to the template's windows. The result of Control is used
    // unchecked, so an id added to this list needs a case there too.
    for (int id : {kAutoCaption, kManualStop,      kAutoStop,         kVideo1,   kVideo2,      kInputGroup,
                   kRewindFirst, kManualRadio,     kAutoRadio,        kAnalogTab, kCassettePicture, kTransportPicture,
                   kConnectionPicture, kTimecode, kStop,              kStepReverse, kStepForward, kRewind,
                   kPlay,        kPause,           kPreview,          kManualCapture, kFileOpen, kNetworkOpen,
                   kFastForward, kLanexTab,        kAutoCapture})
        Control(id)->SubclassDlgItem(static_cast<UINT>(id), this);
    // With nothing stored yet, 1 is written and the box is checked. A stored 0 counts as found and
    // leaves the box clear, so the user's choice outlives the default.
    bool found = false;
    const DWORD rewind = ReadDword(kGeneralKey, u"FirstRewind", 0, &found);
    if (!found) SaveRegistryDword(LString(kGeneralKey), LString(u"FirstRewind"), 1);
    if (m_rewindFirst.m_hWnd) m_rewindFirst.SetCheck(found ? static_cast<int>(rewind) : BST_CHECKED);
    return TRUE;
}

BOOL TapewellControlDialog::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // The high word is the notification code and the low word the control id; anything but a click
    // goes to the base class.
    if (HIWORD(wParam) != BN_CLICKED) return CDialog::OnCommand(wParam, lParam);
    CWnd* parent = GetParent();
    if (!parent || !parent->m_hWnd) return CDialog::OnCommand(wParam, lParam);
    const int id = LOWORD(wParam);
    // Holds the address of the message variable rather than its number, so the value is read when
    // the click is handled.
    struct Route {
        int id;
        UINT* message;
        bool send;
    };
    // Only the automatic stop is sent, so that click returns after the parent has handled it. The
    // others are posted and return at once.
    const Route routes[] = {{kFileOpen, &WM_VARNIS_VIDEO_CAPTURING_FILE_OPEN, false},
                            {kNetworkOpen, &WM_VARNIS_VIDEO_CAPTURING_NETWORK_FILE_OPEN, false},
                            {kPlay, &WM_VARNIS_VIDEO_CAPTURING_PLAY, false},
                            {kPause, &WM_VARNIS_VIDEO_CAPTURING_PAUSE, false},
                            {kStop, &WM_VARNIS_VIDEO_CAPTURING_STOP, false},
                            {kFastForward, &WM_VARNIS_VIDEO_CAPTURING_FASTFORWARD, false},
                            {kRewind, &WM_VARNIS_VIDEO_CAPTURING_REWIND, false},
                            {kStepForward, &WM_VARNIS_VIDEO_CAPTURING_STEPFORWARD, false},
                            {kStepReverse, &WM_VARNIS_VIDEO_CAPTURING_STEPREVERSE, false},
                            {kManualCapture, &WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE, false},
                            {kAutoCapture, &WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE, false},
                            {kManualStop, &WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_STOP, false},
                            {kAutoStop, &WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE_STOP, true},
                            {kAutoRadio, &WM_VARNIS_VIDEO_CAPTURING_AUTO_CAPTURE_RADIO, false},
                            {kManualRadio, &WM_VARNIS_VIDEO_CAPTURING_MANUAL_CAPTURE_RADIO, false},
                            {kVideo1, &WM_VARNIS_VIDEO_CAPTURING_VIDEO1_RADIO, false},
                            {kVideo2, &WM_VARNIS_VIDEO_CAPTURING_VIDEO2_RADIO, false}};
    // A click on the current page's tab is swallowed. m_page is not changed here but only in
    // SetDevicePage, so the tabs keep their look until that is called.
    if (id == kLanexTab || id == kAnalogTab) {
        const int page = id == kLanexTab ? 0 : 1;
        if (m_page != page)
            parent->SendMessage(page == 0 ? WM_VARNIS_SELECT_DEVICE_LANEX : WM_VARNIS_SELECT_DEVICE_ANALOG, 0, 0);
        return TRUE;
    }
    // Handled entirely here: the new state is stored for the next OnInitDialog and the parent
    // hears nothing.
    if (id == kRewindFirst) {
        SaveRegistryDword(LString(kGeneralKey), LString(u"FirstRewind"),
                          static_cast<DWORD>(m_rewindFirst.SendMessage(BM_GETCHECK, 0, 0)));
        return TRUE;
    }
    for (const Route& route : routes) {
        if (route.id != id) continue;
        if (route.send)
            parent->SendMessage(*route.message, 0, 0);
        else
            parent->PostMessage(*route.message, 0, 0);
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// The old tab is put to rest before the new one is recessed, so a call with the current page still
// ends with that tab recessed. A page other than 0 or 1 leaves both tabs at rest.
void TapewellControlDialog::SetDevicePage(int page)
{
    ColleagueKubomiButton* tabs[2] = {&m_lanexTab, &m_analogTab};
    // Without a builder the frame stays all zero, and the connector areas below are then counted
    // from the client's corner.
    const RECT frame = [this] {
        std::array<RECT, 3> r{};
        if (m_builder) m_builder->GetPanelPaintRects(r);
        return r[0];
    }();
    const int old = m_page;
    if (old == 0 || old == 1) {
        tabs[old]->SetRecessed(false);
        MoveTo(*tabs[old], TabRect(old, m_compact));
    }
    if (page == 0 || page == 1) {
        tabs[page]->SetRecessed(true);
        MoveTo(*tabs[page], RecessedTabRect(page, m_compact));
    }
    if (m_hWnd) {
        // Both strips need repainting, the old to remove its connector and the new to show one.
        // InvalidateRect only marks them; OnPaint later reads m_page, which is set by then.
        for (int p : {old, page}) {
            if (p != 0 && p != 1) continue;
            const RECT connector = TabConnectorRect(frame, p, m_compact);
            InvalidateRect(&connector, TRUE);
        }
    }
    m_page = page;
}

void TapewellControlDialog::Accept(AbstractTapewellVisitor& visitor)
{
    visitor.VisitControlPanel(*this);
}

void TapewellControlDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    // If the buffer could not be made, the same drawing goes straight to the window and the final
    // copy is skipped.
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    static constexpr UINT kFrame[9] = {286, 280, 287, 279, 279, 279, 284, 283, 285};
    static constexpr UINT kPreviewFrame[9] = {242, 241, 243, 239, 248, 240, 237, 236, 238};
    static constexpr UINT kSidePanel[9] = {381, 380, 382, 378, 377, 379, 375, 306, 376};
    // Erasing is switched off by OnEraseBkgnd, so this fill is what covers the old contents.
    dc->FillSolidRect(&client, kPanelStatic);
    DrawNine(dc, client, kFrame);
    if (m_builder) {
        std::array<RECT, 3> r{};
        m_builder->GetPanelPaintRects(r);
        RECT side = r[1];
        // The analog page replaces the side panel's rectangle and, below, also goes without
        // picture 383.
        if (m_page == 1) m_builder->GetAnalogSidePanelRect(side);
        DrawNine(dc, r[0], kPreviewFrame);
        DrawNine(dc, side, kSidePanel);
        if (m_page == 0) DrawStretchedBitmap(dc, r[2], BitmapFactory::GetBitmap(383));
        if (m_page == 0 || m_page == 1) {
            // Drawn after the preview frame because it lies on it: it starts at the frame's left
            // edge and is 13 wide.
            const RECT connector = TabConnectorRect(r[0], m_page, m_compact);
            dc->FillSolidRect(&connector, 0xFF00FF);
            DrawVerticalThreePartBitmap(dc, connector, BitmapFactory::GetBitmap(m_page == 0 ? 241 : 467),
                                        BitmapFactory::GetBitmap(248), BitmapFactory::GetBitmap(470));
        }
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

HBRUSH TapewellControlDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    // The text background gets the brush's colour, so no differing band shows behind the words.
    // Other kinds go to the default handling.
    if (kind == kCtlColorStatic) {
        ::SetBkColor(dc->m_hDC, kPanelStatic);
        ::SetTextColor(dc->m_hDC, kText);
        return m_brush;
    }
    return reinterpret_cast<HBRUSH>(Default());
}

// ---------------------------------------------------------------------------
// The edit panel.

BEGIN_MESSAGE_MAP(TapewellEditDialog, CDialog)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TapewellEditDialog::TapewellEditDialog(CWnd* parent)
    : CDialog(140, parent), m_tray(new MovieChapterTray(MovieChapterTray::kCapture))
{
    m_brush = CreateSolidBrush(kPanelStatic);
}

// The tray is allocated by this dialog and freed here. Its window is destroyed first, while the
// tray object is still whole.
TapewellEditDialog::~TapewellEditDialog()
{
    if (m_tray->m_hWnd) m_tray->DestroyWindow();
    delete m_tray;
    DeleteObject(m_brush);
}

BOOL TapewellEditDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Drops are registered only if the template really has control 1089, since registration needs
    // a window.
    if (m_trashbox.SubclassDlgItem(1089, this)) m_trashbox.RegisterDropTarget();
    return TRUE;
}

// The drop target is withdrawn while the trash box still has its window; after the base call the
// handle is gone.
BOOL TapewellEditDialog::DestroyWindow()
{
    m_trashbox.RevokeDropTarget();
    return CDialog::DestroyWindow();
}

void TapewellEditDialog::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    OffscreenDC buffer(&paint, client.Width(), client.Height());
    CDC* dc = buffer.Ready() ? buffer.dc() : &paint;
    static constexpr UINT kFrame[9] = {289, 288, 290, 279, 279, 279, 279, 279, 279};
    static constexpr UINT kTrashPanel[9] = {381, 380, 382, 378, 377, 379, 375, 306, 376};
    static constexpr UINT kTrayPanel[9] = {234, 233, 235, 231, 279, 232, 229, 228, 230};
    dc->FillSolidRect(&client, kPanelStatic);
    DrawNine(dc, client, kFrame);
    // Without a builder just the background and outer frame appear; the trash and tray panels need
    // its rectangles.
    if (m_builder) {
        std::array<RECT, 2> r{};
        m_builder->GetEditPanelPaintRects(r);
        DrawNine(dc, r[0], kTrashPanel);
        DrawNine(dc, r[1], kTrayPanel);
    }
    if (buffer.Ready()) buffer.CopyTo(&paint, 0, 0);
}

HBRUSH TapewellEditDialog::OnCtlColor(CDC* dc, CWnd*, UINT kind)
{
    if (kind == kCtlColorStatic) {
        ::SetBkColor(dc->m_hDC, kPanelStatic);
        ::SetTextColor(dc->m_hDC, kText);
        return m_brush;
    }
    return reinterpret_cast<HBRUSH>(Default());
}

// ---------------------------------------------------------------------------
// The step panel.

TapewellStepDialog::TapewellStepDialog(CWnd* parent)
    : ScreenStepDialog(139, kDiskTimer, &WM_VARNIS_START_VIEW, parent)
{
    // The builder is read when the rectangles are asked for, so SetRectBuilder may come after
    // construction. Until then the answer is false and the rectangles are left as they were.
    SetPaintRects([this](std::array<RECT, 3>& rects) {
        if (m_builder) m_builder->GetStepPanelPaintRects(rects);
        return m_builder != nullptr;
    });
}

// Only the pointer is captured, so the facade must live as long as the question can be asked. A
// null facade answers no.
void TapewellStepDialog::SetFacade(TapewellFacade* facade)
{
    SetPhotoQuestion([facade] { return facade && facade->ShouldUsePhotoContent(); });
}

// ---------------------------------------------------------------------------
// Task lists.

TapewellMaterialTasklistView::TapewellMaterialTasklistView()
    : MaterialTasklistView(753, &WM_VARNIS_VIDEO_CAPTURING_FILE_OPEN)
{
}

BEGIN_MESSAGE_MAP(TapewellClipTasklistView, TaskListArrangementView)
END_MESSAGE_MAP()

TapewellClipTasklistView::TapewellClipTasklistView() : TaskListArrangementView(752, 1, 30003) { }

// The order of this array is the order in which the buttons are added. A button missing from the
// template is left out without stopping the rest.
void TapewellClipTasklistView::AddButtons()
{
    const std::pair<TaskListButton*, int> order[] = {{&m_remove, 1170}, {&m_trash, 1171}, {&m_help1, 1172}, {&m_help2, 1173}};
    for (const auto& [button, id] : order)
        if (button->SubclassDlgItem(static_cast<UINT>(id), this)) AddControl(button);
}

BOOL TapewellClipTasklistView::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (HIWORD(wParam) != BN_CLICKED) return TaskListArrangementView::OnCommand(wParam, lParam);
    // The receiver is two levels up, the parent of this list's own parent. It is looked up at each
    // click, and the message is dropped if either level is missing.
    CWnd* view = GetParent() ? GetParent()->GetParent() : nullptr;
    auto post = [view](UINT message) {
        if (view && view->m_hWnd) view->PostMessage(message, 0, 0);
    };
    HWND main = AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr;
    switch (LOWORD(wParam)) {
    case 1170:
        // Nothing is posted unless the answer is yes, but the click counts as handled either way.
        if (Shell::YesNo(m_hWnd, 12005) == IDYES) post(WM_VARNIS_VIDEO_CAPTURING_REMOVE_CHAPTER);
        return TRUE;
    case 1171: post(WM_VARNIS_MOVIE_TRASHBOX_OPEN); return TRUE;
    // Both help buttons open topic group 15 and differ only in the last number. The window passed
    // is null when there is no main window.
    case 1172: ShowHtmlHelp(main, 15, 1000); return TRUE;
    case 1173: ShowHtmlHelp(main, 15, 1001); return TRUE;
    default: return TaskListArrangementView::OnCommand(wParam, lParam);
    }
}

} // namespace Varnis
