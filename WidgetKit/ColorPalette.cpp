/*
 * A child window for picking a colour: a combo box chooses the palette, and 66 cells show its 64
 * colours plus white and black. OnCreate lays out the cells, which painting and hit testing both
 * read. Hovering marks a cell with white corner hooks, a press or drag frames it, and the release
 * sends its colour to the owner in a registered message. Hooks and frames are drawn straight onto
 * the window and taken away by drawing them again in black, the colour of the grid lines.
 */
#include "WidgetKit/ColorPalette.h"

#include "WidgetKit/KitResourceIds.h"

#ifndef CBS_AUTOHSCROLL
#define CBS_AUTOHSCROLL 0x0040L
#endif

namespace {

// Each palette is four rows of 16 cells in reading order, so row 1, column 2 (both from 0) is
// entry 18. The values are COLORREFs with red in the low byte: 0x0000FF is red and 0xFF0000 blue.
const COLORREF kPalettes[MColorWndLite::kPaletteCount][MColorWndLite::kGridCells] = {
    { // palette 0
        0xDC6574, 0xF2875B, 0xABD562, 0x6DB65C, 0x5B827E, 0x58E5E5, 0x56BEFE, 0x577BF7, 0x6843D4, 0xC256BA, 0x576B6D, 0x560C35, 0x3E1C3C, 0x4B6175, 0x000052, 0x223519,
        0xD05480, 0xE77668, 0x99D81E, 0x12E812, 0x5E9771, 0x59B3B1, 0x57E8FE, 0x5693FE, 0x6161EF, 0xAC54DB, 0x6B6B94, 0x876F6F, 0x454A12, 0x222222, 0x7E0000, 0xC35555,
        0xFF0000, 0xCC2222, 0x5A6018, 0x208B2F, 0x1CBC8C, 0x37CFDE, 0x18AEFE, 0x1875FE, 0x1B3FF5, 0x0000FF, 0x00007F, 0x6B6B94, 0x233D5B, 0x36618B, 0x4A83BD, 0x727E8A,
        0xAF186C, 0xC51846, 0x804B18, 0x347518, 0x1EA25D, 0x1AD4BA, 0x0F8DB0, 0x1892FF, 0x194EFA, 0x1D1FEF, 0xEDEDED, 0xCBCBCB, 0xA9A9A9, 0x878787, 0x777777, 0x555555,
    },
    { // palette 1
        0x0000DC, 0x0077FF, 0x00B6FF, 0x00FFFF, 0x00FFD1, 0x4FFF00, 0x00C900, 0x639F00, 0xB38500, 0xFF7500, 0xFF0000, 0xFF0064, 0xFF00A0, 0xFF00D6, 0xFF00FF, 0x5A00FF,
        0x8484EE, 0x84BDFF, 0x84DBFF, 0x84FFFF, 0x84FFE8, 0xAAFF84, 0x84E584, 0xB4D184, 0xDAC484, 0xFFBC84, 0xFF8484, 0xFF84B4, 0xFF84D1, 0xFF84EB, 0xFF84FF, 0xAF84FF,
        0x3737A5, 0x407BBF, 0x409ABF, 0x40BFBF, 0x40BFA8, 0x67BF40, 0x329632, 0x597728, 0x866F2D, 0xBF7A40, 0xBF4040, 0xBF4072, 0xBF408F, 0xBF40AA, 0xBF40BF, 0x6D40BF,
        0x000061, 0x003571, 0x005171, 0x007171, 0x00715D, 0x238500, 0x005900, 0x2C4600, 0x4F3B00, 0x713400, 0x710000, 0x71002C, 0x710047, 0x71005E, 0x710071, 0x280071,
    },
    { // palette 2
        0x0000DC, 0x0077FF, 0x00B6FF, 0x00FFFF, 0x00FFD1, 0x4FFF00, 0x00C900, 0x639F00, 0xB38500, 0xFF7500, 0xFF0000, 0xFF0064, 0xFF00A0, 0xFF00D6, 0xFF00FF, 0x5A00FF,
        0x3C00FF, 0x0049FF, 0x008DFF, 0x00E9FF, 0x00FFE9, 0x00FFA2, 0x00C99D, 0x009F09, 0x9B9D00, 0xE38E1C, 0xFF5900, 0xFF0053, 0xFF007A, 0xFF00B7, 0xFF00E5, 0x8C00FF,
        0xD826D9, 0x6526D9, 0x2020BB, 0x2679D9, 0x26A5D9, 0x26D9D8, 0x26D9B8, 0x5DD926, 0x1EAB1E, 0x5D8717, 0x98771A, 0xD97826, 0xD92626, 0xD9266C, 0xD92696, 0xD926BC,
        0xD926C6, 0x8826D9, 0x5026D9, 0x2659D9, 0x2689D9, 0x26C9D9, 0x26D9C9, 0x26D997, 0x1EAB8C, 0x17871D, 0x838517, 0xC58939, 0xD96426, 0xD92660, 0xD9267B, 0xD926A6,
    },
    { // palette 3
        0xCCCCF8, 0xCCE4FF, 0xCCF0FF, 0xCCFFFF, 0xCCFFF6, 0xDCFFCC, 0xCCF4CC, 0xE0ECCC, 0xF0E7CC, 0xFFE3CC, 0xFFCCCC, 0xFFCCE0, 0xFFCCEC, 0xFFCCF7, 0xFFCCFF, 0xDECCFF,
        0xD8CCFF, 0xCCDBFF, 0xCCE8FF, 0xCCFBFF, 0xCCFFFB, 0xCCFFEC, 0xCCF4EB, 0xCCECCE, 0xEBEBCC, 0xF9E8D2, 0xFFDECC, 0xFFCCDD, 0xFFCCE4, 0xFFCCF1, 0xFFCCFA, 0xE8CCFF,
        0x9B9BF1, 0x9BCAFF, 0x9BE2FF, 0x9BFFFF, 0x9BFFED, 0xBAFF9B, 0x9BEA9B, 0xC2D99B, 0xE1CF9B, 0xFFC99B, 0xFF9B9B, 0xFF9BC2, 0xFF9BDA, 0xFF9BEF, 0xFF9BFF, 0xBE9BFF,
        0xB39BFF, 0x9BB8FF, 0x9BD2FF, 0x9BF6FF, 0x9BFFF6, 0x9BFFDB, 0x9BEAD9, 0x9BD99A, 0xD8D99B, 0xF4D3A6, 0xFFBE9B, 0xFF9BBC, 0xFF9BCB, 0xFF9BE3, 0xFF9BF5, 0xD29BFF,
    },
    { // palette 4
        0x5E5E9A, 0x6989AE, 0x699AAE, 0x69AEAE, 0x69AEA2, 0x7EAE69, 0x588E58, 0x66764B, 0x817551, 0xAE8969, 0xAE6969, 0xAE6984, 0xAE6994, 0xAE69A3, 0xAE69AE, 0x8169AE,
        0x7969AE, 0x697DAE, 0x698FAE, 0x69A8AE, 0x69AEA8, 0x69AE95, 0x588E82, 0x4B764D, 0x74754A, 0xA79071, 0xAE8169, 0xAE697F, 0xAE698A, 0xAE699A, 0xAE69A7, 0x8F69AE,
        0x444453, 0x4F5761, 0x4F5C61, 0x4F6161, 0x4F615E, 0x55614F, 0x3E4C3E, 0x383C31, 0x444137, 0x61574F, 0x614F4F, 0x614F56, 0x614F5A, 0x614F5E, 0x614F61, 0x554F61,
        0x534F61, 0x4F5461, 0x4F5961, 0x4F5F61, 0x4F615F, 0x4F615A, 0x3E4C49, 0x313C32, 0x3B3B30, 0x5F5951, 0x61554F, 0x614F55, 0x614F58, 0x614F5C, 0x614F5F, 0x594F61,
    },
    { // palette 5
        0x000058, 0x003066, 0x004966, 0x006666, 0x006654, 0x206600, 0x005000, 0x284000, 0x483500, 0x662F00, 0x660000, 0x660028, 0x660040, 0x660056, 0x660066, 0x240066,
        0x180066, 0x001D66, 0x003866, 0x005D66, 0x00665D, 0x006641, 0x00503F, 0x004004, 0x3E3F00, 0x5B390B, 0x662400, 0x660021, 0x660031, 0x660049, 0x66005C, 0x380066,
        0x401440, 0x231440, 0x121239, 0x142840, 0x143340, 0x144040, 0x144038, 0x214014, 0x123512, 0x212C10, 0x302811, 0x402814, 0x401414, 0x401425, 0x401430, 0x401439,
        0x360A32, 0x220A36, 0x140A36, 0x0A1636, 0x0A2236, 0x0A3236, 0x0A3632, 0x0A3626, 0x082B23, 0x062207, 0x212106, 0x31220E, 0x36190A, 0x360A18, 0x360A1F, 0x360A2A,
    },
    { // palette 6
        0xFFFFFF, 0xFAFAFB, 0xF2F2F2, 0xEDEDED, 0xDADADA, 0xD5D5D5, 0xC1C1C1, 0xBABABA, 0x959595, 0x8E8E8E, 0x818181, 0x7B7B7B, 0x707070, 0x626262, 0x414141, 0x353535,
        0xFDFDFD, 0xFAFAFA, 0xF0F0F0, 0xE9E9E9, 0xD9D9D9, 0xD0D0D0, 0xBFBFBF, 0xB2B2B2, 0x919191, 0x8B8B8B, 0x808080, 0x777777, 0x707070, 0x585858, 0x404040, 0x2B2B2B,
        0xFDFDFC, 0xF8F8F8, 0xEFF0EF, 0xE3E3E3, 0xD8D8D8, 0xCACACA, 0xC0BFC0, 0xA7A7A7, 0x90908F, 0x878787, 0x7F7F80, 0x737373, 0x6E6E6E, 0x4D4D4D, 0x3F3F3F, 0x1D1D1D,
        0xFBFCFB, 0xF5F5F5, 0xEFEFEF, 0xDDDDDD, 0xD8D7D8, 0xC4C4C4, 0xBEBEBE, 0x9C9C9D, 0x908F8F, 0x848484, 0x7E7E7E, 0x727171, 0x6A6A6A, 0x454545, 0x3C3D3D, 0x040404,
    },
};

// The 64 cells span 5, 40 to 212, 75; this is that span grown by 1.
const RECT kGridOutline{4, 39, 213, 76};
// Cell 0's top-left to cell 65's bottom-right: where the hit test looks.
const RECT kHitArea{5, 40, 228, 75};
// Where the hover timer still finds the pointer near the cells.
const RECT kHoverArea{5, 40, 230, 77};

// 0 until FinalAnswerMessage first registers the name. The system gives out the number at run
// time, so a receiver must compare with FinalAnswerMessage() and cannot use a constant.
UINT g_finalAnswer = 0;

// A RECT's right and bottom lie just outside it, hence the - 1. LineTo leaves out its end pixel,
// but the next line starts there, and the last line ends where the first began, so the outline
// closes.
void outline(HDC dc, const RECT& r)
{
    ::MoveToEx(dc, r.left, r.top, nullptr);
    ::LineTo(dc, r.right - 1, r.top);
    ::LineTo(dc, r.right - 1, r.bottom - 1);
    ::LineTo(dc, r.left, r.bottom - 1);
    ::LineTo(dc, r.left, r.top);
}

bool touches(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

} // namespace

IMPLEMENT_DYNAMIC(MColorWndLite, CWnd)

BEGIN_MESSAGE_MAP(MColorWndLite, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONDOWN()
AFX_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDown)
ON_WM_LBUTTONUP()
ON_WM_TIMER()
ON_WM_SETCURSOR()
ON_CBN_SELCHANGE(MColorWndLite::kComboId, OnPaletteChange)
END_MESSAGE_MAP()

UINT MColorWndLite::FinalAnswerMessage()
{
    if (!g_finalAnswer) g_finalAnswer = ::RegisterWindowMessageW(u"WM_COLORWND_FINALANSWER");
    return g_finalAnswer;
}

const COLORREF* MColorWndLite::PaletteColours(int index)
{
    return index >= 0 && index < kPaletteCount ? kPalettes[index] : nullptr;
}

MColorWndLite::MColorWndLite(CWnd* owner) : m_owner(owner) { }

MColorWndLite::~MColorWndLite()
{
    // Done here because the combo box member still exists while the window is torn down; members
    // are destroyed after this body.
    if (m_hWnd) DestroyWindow();
}

BOOL MColorWndLite::Create(const RECT& rect, CWnd* parent, UINT id)
{
    m_owner = parent;
    // The class brings no cursor or background brush of its own: OnSetCursor and OnPaint supply
    // them. WS_CLIPCHILDREN keeps the copy in OnPaint from covering the combo box.
    return CWnd::Create(AfxRegisterWndClass(0), u"ColorPaletteWnd", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect,
                        parent, id);
}

RECT MColorWndLite::grown(const RECT& rect, int by)
{
    return RECT{rect.left - by, rect.top - by, rect.right + by, rect.bottom + by};
}

int MColorWndLite::OnCreate(CREATESTRUCTW*)
{
    if (Default() == -1) return -1;
    m_cells.clear();
    for (int i = 0; i < kGridCells; ++i) {
        const int c = i % 16, r = i / 16;
        // Cells are 12 x 8 at a pitch of 13 x 9, which leaves one pixel between them for the black
        // line. Cell 17 is column 1, row 1: 18, 49, 30, 57.
        m_cells.push_back(Cell{RECT{5 + 13 * c, 40 + 9 * r, 17 + 13 * c, 48 + 9 * r}, 0});
    }
    SetPalette(m_palette);
    // Cells 64 and 65 lie beyond kGridCells, so SetPalette does not recolour them.
    m_cells.push_back(Cell{RECT{213, 40, 228, 57}, RGB(255, 255, 255)});
    m_cells.push_back(Cell{RECT{213, 58, 228, 75}, RGB(0, 0, 0)});
    // Which cursor shows over the cells is this window's own choice: the
    // hand, as over every other clickable picture of the kit.
    m_cellCursor = ::LoadCursorW(nullptr, IDC_HAND);

    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | CBS_AUTOHSCROLL | CBS_DROPDOWNLIST;
    // The rectangle's height includes the opened list, as usual for a drop-down combo box.
    if (!m_combo.Create(u"ComboBox", nullptr, style, CRect(5, 2, 230, 101), this, kComboId)) return -1;
    // The position in the list is the palette index, since OnPaletteChange passes GetCurSel on;
    // the names must come in the order of kPalettes and the box must stay unsorted.
    for (UINT nameId : KitIds().paletteNames) {
        CString name;
        name.LoadString(nameId);
        m_combo.AddString(name);
    }
    m_combo.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_comboFont ? m_comboFont->m_hObject : nullptr), FALSE);
    m_combo.SetCurSel(0);
    return 0;
}

HRESULT MColorWndLite::SetPalette(int index)
{
    // Also turns away the -1 that GetCurSel gives with nothing chosen; palette, selection and
    // hover then stay as they were.
    if (index < 0 || index >= kPaletteCount) return E_FAIL;
    m_palette = index;
    if (m_selected >= 0) {
        drawFrame(m_selectionFrame, RGB(0, 0, 0));
        const RECT old = m_selectionFrame;
        m_selected = -1;
        m_selectionFrame = RECT{0, 0, 0, 0};
        if (m_hWnd) InvalidateRect(&old);
    }
    if (m_hovered >= 0) {
        const RECT old = grown(m_cells[static_cast<std::size_t>(m_hovered)].rect, 1);
        drawFrame(old, RGB(0, 0, 0));
        m_hovered = -1;
        if (m_hWnd) InvalidateRect(&old);
    }
    // The second limit lets this run before the cells exist; OnCreate calls it once the 64 are
    // laid out, to colour them from m_palette.
    for (int i = 0; i < kGridCells && i < static_cast<int>(m_cells.size()); ++i)
        m_cells[static_cast<std::size_t>(i)].colour = kPalettes[index][i];
    if (m_hWnd && m_cells.size() >= kGridCells) {
        const RECT grid{m_cells[0].rect.left, m_cells[0].rect.top, m_cells[kGridCells - 1].rect.right,
                        m_cells[kGridCells - 1].rect.bottom};
        InvalidateRect(&grid);
    }
    return 0;
}

void MColorWndLite::OnPaletteChange()
{
    SetPalette(m_combo.GetCurSel());
    Invalidate();
}

void MColorWndLite::OnPaint()
{
    CPaintDC paint(this);
    CRect client;
    GetClientRect(&client);
    // Everything is drawn into a bitmap and copied in one go, so the cells do not flicker.
    HDC dc = ::CreateCompatibleDC(paint);
    HBITMAP bitmap = ::CreateCompatibleBitmap(paint, client.Width(), client.Height());
    HGDIOBJ previousBitmap = ::SelectObject(dc, bitmap);

    HBRUSH background = ::CreateSolidBrush(m_background);
    ::FillRect(dc, &client, background);
    ::DeleteObject(background);
    for (const Cell& cell : m_cells) {
        HBRUSH brush = ::CreateSolidBrush(cell.colour);
        ::FillRect(dc, &cell.rect, brush);
        ::DeleteObject(brush);
    }
    HPEN black = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ previousPen = ::SelectObject(dc, black);
    outline(dc, kGridOutline);
    // Grown by 1, neighbours share a line: cell 0's right side and cell 1's left side are both x =
    // 17. The white frame and hooks are not part of this picture.
    for (const Cell& cell : m_cells) outline(dc, grown(cell.rect, 1));
    ::SelectObject(dc, previousPen);
    ::DeleteObject(black);

    ::BitBlt(paint, 0, 0, client.Width(), client.Height(), dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, previousBitmap);
    ::DeleteObject(bitmap);
    ::DeleteDC(dc);
}

void MColorWndLite::drawFrame(const RECT& frame, COLORREF colour)
{
    if (!m_hWnd) return;
    CClientDC dc(this);
    HPEN pen = ::CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ previous = ::SelectObject(dc, pen);
    outline(dc, frame);
    ::SelectObject(dc, previous);
    ::DeleteObject(pen);
}

void MColorWndLite::drawHooks(const RECT& r, COLORREF colour)
{
    if (!m_hWnd) return;
    CClientDC dc(this);
    HPEN pen = ::CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ previous = ::SelectObject(dc, pen);
    // Each hook is two strokes meeting in the corner pixel. The free ends are 3 pixels away where
    // a stroke starts and 4 where it stops, because LineTo omits its end pixel; both arms come out
    // 4 pixels long.
    const POINT corners[4][3] = {
        {{r.left, r.top + 3}, {r.left, r.top}, {r.left + 4, r.top}},
        {{r.right - 4, r.top}, {r.right - 1, r.top}, {r.right - 1, r.top + 4}},
        {{r.right - 1, r.bottom - 4}, {r.right - 1, r.bottom - 1}, {r.right - 5, r.bottom - 1}},
        {{r.left + 3, r.bottom - 1}, {r.left, r.bottom - 1}, {r.left, r.bottom - 5}},
    };
    for (const auto& corner : corners) {
        ::MoveToEx(dc, corner[0].x, corner[0].y, nullptr);
        ::LineTo(dc, corner[1].x, corner[1].y);
        ::LineTo(dc, corner[2].x, corner[2].y);
    }
    ::SelectObject(dc, previous);
    ::DeleteObject(pen);
}

void MColorWndLite::removeHooks(int cell)
{
    // -1 means that no cell is hovered. The selected cell is left alone, since black hooks would
    // cut into its white frame.
    if (cell < 0 || cell == m_selected) return;
    const RECT hooks = grown(m_cells[static_cast<std::size_t>(cell)].rect, 1);
    drawHooks(hooks, RGB(0, 0, 0));
    // A black hook that reached into the selection frame is painted over.
    if (m_selected >= 0 && touches(hooks, grown(m_selectionFrame, 3))) drawFrame(m_selectionFrame, RGB(255, 255, 255));
}

// Gives the index into m_cells, or -1. The lines between cells belong to none: point (17, 41) is
// inside kHitArea, but cell 0 ends at x = 16 and cell 1 starts at 18.
int MColorWndLite::HitTest(POINT point) const
{
    if (!inside(kHitArea, point)) return -1;
    for (std::size_t i = 0; i < m_cells.size(); ++i)
        if (inside(m_cells[i].rect, point)) return static_cast<int>(i);
    return -1;
}

void MColorWndLite::OnMouseMove(UINT, CPoint point)
{
    const int hit = HitTest(point);
    // The hooks stay while the pointer crosses a line or leaves the cells; OnTimer takes them
    // away.
    if (hit < 0) {
        m_overCell = false;
        Default();
        return;
    }
    m_overCell = true;
    ::SetCursor(m_cellCursor);
    if (m_pressing) {
        if (hit != m_selected) {
            // Black first, white second: neighbouring frames share a line, and the other order
            // would blacken part of the new frame.
            if (m_selected >= 0) drawFrame(m_selectionFrame, RGB(0, 0, 0));
            m_selectionFrame = grown(m_cells[static_cast<std::size_t>(hit)].rect, 1);
            drawFrame(m_selectionFrame, RGB(255, 255, 255));
            m_selected = hit;
        }
        return;
    }
    if (hit != m_hovered) {
        removeHooks(m_hovered);
        drawHooks(grown(m_cells[static_cast<std::size_t>(hit)].rect, 1), RGB(255, 255, 255));
        m_hovered = hit;
    }
    // Without capture no mouse moves arrive once the pointer is outside the window, so a 70 ms
    // timer checks whether it has left; m_timer keeps a running timer from being set again.
    if (!m_timer) m_timer = SetTimer(kHoverTimer, 70);
}

void MColorWndLite::OnTimer(UINT_PTR id)
{
    if (id != kHoverTimer) {
        Default();
        return;
    }
    POINT point;
    ::GetCursorPos(&point);
    ScreenToClient(&point);
    if (inside(kHoverArea, point)) return;
    KillTimer(kHoverTimer);
    m_timer = 0;
    removeHooks(m_hovered);
    m_hovered = -1;
}

void MColorWndLite::OnLButtonDown(UINT, CPoint point)
{
    const int hit = HitTest(point);
    if (hit < 0) return;
    // With the capture the release arrives even when the button goes up outside the window.
    SetCapture();
    m_pressing = true;
    if (hit != m_selected) {
        if (m_selected >= 0) drawFrame(m_selectionFrame, RGB(0, 0, 0));
        m_selectionFrame = grown(m_cells[static_cast<std::size_t>(hit)].rect, 1);
        drawFrame(m_selectionFrame, RGB(255, 255, 255));
    }
    m_selected = hit;
}

void MColorWndLite::OnLButtonUp(UINT, CPoint)
{
    // Where the button went up is not looked at: after a drag off the cells, the last framed cell
    // is the choice.
    if (m_pressing && m_selected >= 0) {
        m_selectionFrame = grown(m_cells[static_cast<std::size_t>(m_selected)].rect, 1);
        m_chosen = m_cells[static_cast<std::size_t>(m_selected)].colour;
        // Cleared before the send, which returns only when the owner has handled the colour; a
        // mouse move handled meanwhile no longer counts as a drag.
        m_pressing = false;
        if (m_owner && m_owner->m_hWnd)
            ::SendMessageW(m_owner->m_hWnd, FinalAnswerMessage(), 0, static_cast<LPARAM>(m_chosen));
    }
    m_pressing = false;
    ::ReleaseCapture();
}

BOOL MColorWndLite::OnSetCursor(CWnd* window, UINT hitTest, UINT)
{
    // A child such as the combo box passes its cursor request up with itself as window, and that
    // goes to the default. TRUE ends the search for a cursor, which keeps the hand or arrow just
    // set.
    if (window == this && hitTest == HTCLIENT) {
        POINT point;
        ::GetCursorPos(&point);
        ScreenToClient(&point);
        ::SetCursor(HitTest(point) >= 0 ? m_cellCursor : ::LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
    }
    return static_cast<BOOL>(Default());
}
