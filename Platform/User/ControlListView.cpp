// "SysHeader32" and "SysListView32" in report view.
#include <algorithm>
#include <vector>

#include "ControlsInternal.h"
#include "UserInternal.h"

namespace user::controls {

namespace {

// Implements two window classes, a column header and a report-view list, each with its own state
// struct, window procedure and paint routine. The list creates a header as its child and asks it
// by message for column count, widths and height, so column geometry lives in the header alone.
// Header drags and clicks reach the list as WM_NOTIFY, and the list passes column clicks on to its
// own parent. Item state changes made on existing rows go through one function that lets the
// parent refuse them. Notifications are synchronous, so a parent's handler can alter rows while a
// list routine is still running.
LRESULT SendNotify(HWND from, UINT code, NMHDR& header)
{
    header.hwndFrom = from;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(from));
    header.code = code;
    HWND parent = GetParent(from);
    // Without a parent the answer is 0, which callers that ask for permission read as consent.
    return parent ? SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header)) : 0;
}

// Headers.
struct Column {
    std::u16string text;
    int width = 0;
    // Stays in force when a column is inserted without HDI_FORMAT.
    int format = HDF_LEFT | HDF_STRING;
    LPARAM data = 0;
};

// A press sets either tracking or pressed, and WM_CAPTURECHANGED puts both back to -1, which means
// none.
struct HeaderState {
    std::vector<Column> columns;
    HFONT font = nullptr;
    int tracking = -1; // the column whose right divider is dragged
    int pressed = -1;
    // Distance from the divider to the point where the mouse took hold of it; it has meaning only
    // while tracking is set.
    int grabOffset = 0;
};

// Pixels on either side of a divider that still grab it: a divider at 100 answers from 96 to 104
// inclusive.
constexpr int kDividerSlack = 4;

// Columns store widths only, so the left edge is the sum of the widths before it. With widths 50,
// 80 and 30, index 1 spans 50 to 130. The index must be below the column count, as nothing is
// checked here.
RECT ColumnRect(HWND header, const HeaderState& s, size_t index)
{
    RECT client{};
    GetClientRect(header, &client);
    int left = 0;
    for (size_t i = 0; i < index; ++i) left += s.columns[i].width;
    return RECT{left, 0, left + s.columns[index].width, client.bottom};
}

// Measures a capital and a letter with a descender so that the height suits text in general, then
// adds 6 pixels of padding: text 16 high gives a header of 22.
int HeaderHeight(HWND header, const HeaderState& s)
{
    HDC dc = GetDC(header);
    const int height = MeasureText(dc, s.font, u"Xg", true).cy + 6;
    ReleaseDC(header, dc);
    return height;
}

void PaintHeader(HWND header, HDC dc)
{
    HeaderState* s = StateOf<HeaderState>(header);
    if (!s) return;
    RECT client{};
    GetClientRect(header, &client);
    Fill(dc, client, ClassicColour(COLOR_BTNFACE));
    // Ends up as the right edge of the last column, or 0 without columns, and tells where the
    // empty strip begins.
    int right = 0;
    for (size_t i = 0; i < s->columns.size(); ++i) {
        const RECT r = ColumnRect(header, *s, i);
        right = r.right;
        if (static_cast<int>(i) == s->pressed)
            Frame(dc, r, ClassicColour(COLOR_BTNSHADOW));
        else
            Edge(dc, r, true);
        const Column& c = s->columns[i];
        SetTextColor(dc, ClassicColour(COLOR_BTNTEXT));
        const int justify = c.format & HDF_JUSTIFYMASK;
        const UINT format = CT_VCENTER | CT_NOPREFIX |
            (justify == HDF_RIGHT        ? CT_RIGHT
                 : justify == HDF_CENTER ? CT_CENTER
                                         : CT_LEFT);
        RECT text{r.left + 6, r.top, r.right - 6, r.bottom};
        if (c.format & (HDF_SORTUP | HDF_SORTDOWN)) {
            // The sort arrow keeps the right end of the cell.
            text.right -= 12;
            // Four one-pixel bars of widths 1, 3, 5 and 7 form the triangle. Upwards they run from
            // the tip at cy - 2 down to cy + 1, downwards from the tip at cy + 1 up to cy - 2. In
            // a cell ending at 100 the text stops at 82 and the arrow covers 85 to 91.
            const int cx = r.right - 12, cy = (r.top + r.bottom) / 2;
            const bool up = (c.format & HDF_SORTUP) != 0;
            for (int k = 0; k < 4; ++k) {
                const int y = up ? cy - 2 + k : cy + 1 - k;
                Fill(dc, RECT{cx - k, y, cx + k + 1, y + 1}, ClassicColour(COLOR_BTNSHADOW));
            }
        }
        // The text moves one pixel right and down with the flat frame, which makes the cell look
        // pushed in.
        if (static_cast<int>(i) == s->pressed)
            text = RECT{text.left + 1, text.top + 1, text.right + 1, text.bottom + 1};
        DrawControlText(dc, s->font, c.text, text, format);
    }
    // The strip after the last column is drawn like one more cell; going 2 pixels past the client
    // keeps its right end out of sight.
    if (right < client.right) Edge(dc, RECT{right, 0, client.right + 2, client.bottom}, true);
}

// Counting down with the test before the decrement keeps the unsigned index from wrapping in the
// body. With widths 50 and 0 both dividers lie at 50 and index 1 is returned, so a column dragged
// down to nothing can be pulled open again.
int DividerAt(HWND header, const HeaderState& s, int x)
{
    // The rightmost divider wins where zero-width columns share one.
    for (size_t i = s.columns.size(); i-- > 0;) {
        const RECT r = ColumnRect(header, s, i);
        if (x >= r.right - kDividerSlack && x <= r.right + kDividerSlack) return static_cast<int>(i);
    }
    return -1;
}

// Cells are half open, so an x on a shared edge belongs to the column on the right and a
// zero-width column is never hit. Past the last column the answer is -1.
int ColumnAt(HWND header, const HeaderState& s, int x)
{
    for (size_t i = 0; i < s.columns.size(); ++i) {
        const RECT r = ColumnRect(header, s, i);
        if (x >= r.left && x < r.right) return static_cast<int>(i);
    }
    return -1;
}

// Hands back the parent's answer, which SetWidth and the start of a drag read as a refusal when it
// is not 0. The parent gets the caller's own HDITEMW by pointer, or null when there is no item
// data to show.
LRESULT HeaderNotify(HWND header, UINT code, int item, HDITEMW* changed)
{
    NMHEADERW n{};
    n.iItem = item;
    n.pitem = changed;
    return SendNotify(header, code, n.hdr);
}

// Changes a width on the user's behalf, asking the parent first. The item must be a valid column
// index. Returns false when the parent refused, with the width untouched.
bool SetWidth(HWND header, HeaderState& s, int item, int width)
{
    HDITEMW change{};
    change.mask = HDI_WIDTH;
    change.cxy = std::max(0, width);
    if (HeaderNotify(header, HDN_ITEMCHANGINGW, item, &change)) return false;
    // Read back from the structure, not from the argument, so a width that the parent adjusted
    // while handling HDN_ITEMCHANGINGW takes effect.
    s.columns[static_cast<size_t>(item)].width = change.cxy;
    InvalidateRect(header, nullptr, FALSE);
    HeaderNotify(header, HDN_ITEMCHANGEDW, item, &change);
    return true;
}

// Copies only the fields named in the mask, for both inserting and setting. Negative widths become
// 0, and a null text pointer leaves the old text. No notification is sent from here, unlike
// SetWidth.
void ApplyItem(Column& c, const HDITEMW& item)
{
    if (item.mask & HDI_WIDTH) c.width = std::max(0, item.cxy);
    if ((item.mask & HDI_TEXT) && item.pszText) c.text = item.pszText;
    if (item.mask & HDI_FORMAT) c.format = item.fmt;
    if (item.mask & HDI_LPARAM) c.data = item.lParam;
}

LRESULT HeaderProc(HWND header, UINT message, WPARAM wParam, LPARAM lParam)
{
    HeaderState* s = StateOf<HeaderState>(header);
    // Some messages arrive before WM_NCCREATE has made the state, and others may follow after it
    // is dropped; they get default handling, so the cases below can use s freely.
    if (!s && message != WM_NCCREATE) return DefWindowProcW(header, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: MakeState<HeaderState>(header); return DefWindowProcW(header, message, wParam, lParam);
    case WM_NCDESTROY: DropState<HeaderState>(header); return DefWindowProcW(header, message, wParam, lParam);
    // PaintHeader fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // A caller may pass its own device context in wParam; BeginPaint and EndPaint are then
        // both left out, since they belong together.
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(header, &ps);
        PaintHeader(header, dc);
        if (!wParam) EndPaint(header, &ps);
        return 0;
    }
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(header, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case HDM_GETITEMCOUNT: return static_cast<LRESULT>(s->columns.size());
    case HDM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const HDITEMW*>(lParam);
        if (!item) return -1;
        Column c;
        ApplyItem(c, *item);
        // An index past the end appends: with 3 columns, 10 becomes 3. The index really used is
        // returned, and the list view relies on it to keep its own per-column data in step.
        const size_t at = std::min(static_cast<size_t>(wParam), s->columns.size());
        s->columns.insert(s->columns.begin() + static_cast<std::ptrdiff_t>(at), c);
        InvalidateRect(header, nullptr, FALSE);
        return static_cast<LRESULT>(at);
    }
    case HDM_DELETEITEM:
        if (wParam >= s->columns.size()) return FALSE;
        s->columns.erase(s->columns.begin() + static_cast<std::ptrdiff_t>(wParam));
        InvalidateRect(header, nullptr, FALSE);
        return TRUE;
    case HDM_GETITEMW:
    case HDM_SETITEMW: {
        auto* item = reinterpret_cast<HDITEMW*>(lParam);
        if (!item || wParam >= s->columns.size()) return FALSE;
        Column& c = s->columns[wParam];
        if (message == HDM_SETITEMW) {
            ApplyItem(c, *item);
            InvalidateRect(header, nullptr, FALSE);
            return TRUE;
        }
        if (item->mask & HDI_WIDTH) item->cxy = c.width;
        if (item->mask & HDI_FORMAT) item->fmt = c.format;
        if (item->mask & HDI_LPARAM) item->lParam = c.data;
        if ((item->mask & HDI_TEXT) && item->pszText && item->cchTextMax > 0) {
            // One place is kept for the terminator: a buffer of 5 receives "File" from "Filename".
            // Without a buffer the text is skipped, while the other fields are still filled in.
            const size_t n = std::min(c.text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::copy_n(c.text.begin(), n, item->pszText);
            item->pszText[n] = 0;
        }
        return TRUE;
    }
    case HDM_GETITEMRECT:
        if (wParam >= s->columns.size() || !lParam) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = ColumnRect(header, *s, wParam);
        return TRUE;
    case HDM_LAYOUT: {
        auto* layout = reinterpret_cast<HDLAYOUT*>(lParam);
        if (!layout || !layout->prc || !layout->pwpos) return FALSE;
        // Answers where the header wants to be and takes that strip off the caller's rectangle.
        // For a rectangle of 300 by 200 at the origin and a height of 22, the header gets 300 by
        // 22 and the rectangle's top becomes 22.
        const int height = HeaderHeight(header, *s);
        RECT& r = *layout->prc;
        *layout->pwpos = WINDOWPOS{header, nullptr, r.left, r.top, r.right - r.left, height, 0};
        r.top += height;
        return TRUE;
    }
    case WM_SETCURSOR: return DefWindowProcW(header, message, wParam, lParam);
    case WM_LBUTTONDOWN: {
        const int x = GET_X_LPARAM(lParam);
        // Dividers are tried before columns, so a press close to an edge starts a resize and not a
        // click.
        const int divider = DividerAt(header, *s, x);
        if (divider >= 0) {
            // A parent that answers nonzero forbids the drag; nothing has been stored or captured
            // yet, so there is nothing to undo.
            if (HeaderNotify(header, HDN_BEGINTRACKW, divider, nullptr)) return 0;
            s->tracking = divider;
            s->grabOffset = x - ColumnRect(header, *s, static_cast<size_t>(divider)).right;
        } else {
            s->pressed = ColumnAt(header, *s, x);
            if (s->pressed < 0) return 0;
            InvalidateRect(header, nullptr, FALSE);
        }
        // Both a drag and a pressed column need the capture, so that the moves and the button
        // release arrive even when the mouse leaves the header.
        SetCapture(header);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->tracking >= 0) {
            const RECT r = ColumnRect(header, *s, static_cast<size_t>(s->tracking));
            // Taking off the grab offset keeps the divider from jumping to the mouse. A divider at
            // 100 grabbed at 103 gives an offset of 3; moving to 120 puts it at 117, so a column
            // starting at 40 becomes 77 wide.
            const int width = GET_X_LPARAM(lParam) - s->grabOffset - r.left;
            if (width != r.right - r.left) {
                SetWidth(header, *s, s->tracking, width);
                HeaderNotify(header, HDN_TRACKW, s->tracking, nullptr);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // Copied before ReleaseCapture, because that call sends WM_CAPTURECHANGED at once and its
        // handler resets both fields to -1.
        const int pressed = s->pressed, tracking = s->tracking;
        RECT client{};
        GetClientRect(header, &client);
        ReleaseCapture();
        // The parent hears of the result after the capture is gone, so its handler can sort or
        // open a window freely. A click counts only when the button is released inside the same
        // column that was pressed and within the header's height.
        if (tracking >= 0)
            HeaderNotify(header, HDN_ENDTRACKW, tracking, nullptr);
        else if (pressed >= 0 && pressed == ColumnAt(header, *s, x) && y >= 0 && y < client.bottom)
            HeaderNotify(header, HDN_ITEMCLICKW, pressed, nullptr);
        return 0;
    }
    // The common end of every press, whether by button release or because another window took the
    // capture. In the latter case no click and no end of tracking is reported.
    case WM_CAPTURECHANGED:
        if (s->pressed >= 0) InvalidateRect(header, nullptr, FALSE);
        s->pressed = -1;
        s->tracking = -1;
        return 0;
    default: return DefWindowProcW(header, message, wParam, lParam);
    }
}

// List views.
struct Row {
    // May be shorter than the number of columns: readers take a missing entry as empty text, and
    // the messages that set text lengthen it when needed.
    std::vector<std::u16string> texts; // by sub-item
    UINT state = 0;
    // The caller's value, handed back in notifications and to the sort callback.
    LPARAM data = 0;
    int image = 0;
};

// Column widths are not kept here but in the header window. The rows and the column formats are
// indexed by the same column numbers as the header, so inserting or deleting a column has to
// update all three.
struct ListViewState {
    HWND header = nullptr;
    std::vector<Row> rows;
    // Justification bits only, one entry per column, kept for painting the cells.
    std::vector<int> columnFormats;
    // Index of the first row shown; scrolling is by whole rows.
    int top = 0;
    DWORD extended = 0;
    COLORREF back = 0xFFFFFF, text = 0x000000, textBack = 0xFFFFFF;
    HANDLE smallImages = nullptr;
    HFONT font = nullptr;
    bool focus = false;
    int anchor = -1; // where a range chosen with Shift starts
    // Zero means not measured yet. It is mutable because RowHeight fills it in through a const
    // state.
    mutable int rowHeight = 0; // measured at first need, after each font or image list change
};

// The small images' size; a handle that is no image list only reserves
// the old 16-pixel column.
SIZE SmallImageSize(const ListViewState& s)
{
    int cx = 0, cy = 0;
    if (!s.smallImages) return SIZE{0, 0};
    if (ImageList_GetIconSize(static_cast<HIMAGELIST>(s.smallImages), &cx, &cy)) return SIZE{cx, cy};
    // The height of 0 leaves the row height to the font, while the width of 18 still sets the text
    // off from the edge.
    return SIZE{16 + 2, 0};
}

// The taller of text plus 2 and image decides: text of 13 with images of 16 gives 16, since 15 is
// less. The value is cached, so whatever changes the font or the images must set rowHeight to 0
// again.
int RowHeight(HWND view, const ListViewState& s)
{
    if (s.rowHeight == 0) {
        HDC dc = GetDC(view);
        s.rowHeight = std::max<int>(MeasureText(dc, s.font, u"Xg", true).cy + 2, SmallImageSize(s).cy);
        ReleaseDC(view, dc);
    }
    return s.rowHeight;
}

// The header sits at the top of the client area, so its height is also where the rows begin.
// IsWindowVisible looks at the ancestors as well, so the answer is 0 whenever the list itself is
// hidden.
int HeaderBottom(const ListViewState& s)
{
    RECT r{};
    if (!s.header || !IsWindowVisible(s.header)) return 0;
    GetWindowRect(s.header, &r);
    return r.bottom - r.top;
}

int ColumnCount(const ListViewState& s)
{
    return static_cast<int>(SendMessageW(s.header, HDM_GETITEMCOUNT, 0, 0));
}

// The header starts at the list's left edge, so its x values serve as list coordinates unchanged.
// For a column that does not exist the header writes nothing and the rectangle stays empty.
RECT HeaderCell(const ListViewState& s, int column)
{
    RECT r{};
    SendMessageW(s.header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&r));
    return r;
}

// With a header of 22, rows of 18 and top at 3, item 5 lies from 58 to 76. Items before top come
// out above the first visible row. The right side is the last column's edge, not the window's, and
// 0 without columns.
RECT RowRect(HWND view, const ListViewState& s, int item)
{
    const int height = RowHeight(view, s);
    const int y = HeaderBottom(s) + (item - s.top) * height;
    int right = 0;
    const int columns = ColumnCount(s);
    if (columns > 0) right = HeaderCell(s, columns - 1).right;
    return RECT{0, y, right, y + height};
}

// The whole bounds of column 0 mean the entire row, as list view callers expect. Otherwise the
// first cell is split at the icon width: a cell from 0 to 100 with 16-pixel images has its icon at
// 0 to 16 and its label at 16 to 100. Other columns ignore the code.
RECT SubItemRect(HWND view, const ListViewState& s, int item, int column, int code)
{
    const RECT row = RowRect(view, s, item);
    if (column == 0 && code == LVIR_BOUNDS) return row;
    const RECT cell = HeaderCell(s, column);
    RECT r{cell.left, row.top, cell.right, row.bottom};
    if (column == 0) {
        const int icon = SmallImageSize(s).cx;
        if (code == LVIR_ICON)
            r.right = r.left + icon;
        else if (code == LVIR_LABEL)
            r.left += icon;
    }
    return r;
}

// Returns the parent's answer; it matters for LVN_ITEMCHANGING, where nonzero refuses the change.
LRESULT ViewNotify(HWND view, UINT code, int item, int column, UINT newState, UINT oldState, UINT changed, POINT point,
                   LPARAM data)
{
    NMLISTVIEW n{};
    n.iItem = item;
    n.iSubItem = column;
    n.uNewState = newState;
    n.uOldState = oldState;
    n.uChanged = changed;
    n.ptAction = point;
    n.lParam = data;
    return SendNotify(view, code, n.hdr);
}

// Changes an item's state as asked (LVN_ITEMCHANGING may refuse); true
// when it changed.
bool ChangeState(HWND view, ListViewState& s, int item, UINT state, UINT mask)
{
    if (item < 0 || item >= static_cast<int>(s.rows.size())) return false;
    const UINT old = s.rows[static_cast<size_t>(item)].state;
    // Bits outside the mask keep their old value. A focused row (1) asked for state 2 with mask 3
    // becomes 2, but with mask 2 it becomes 3. When nothing would change, the parent is not
    // bothered.
    const UINT wanted = (old & ~mask) | (state & mask);
    if (wanted == old) return false;
    const LPARAM data = s.rows[static_cast<size_t>(item)].data;
    if (ViewNotify(view, LVN_ITEMCHANGING, item, 0, wanted, old, LVIF_STATE, POINT{0, 0}, data)) return false;
    // The parent's handler may have deleted rows meanwhile, so the index is checked again and the
    // row is looked up afresh instead of through a reference held across the call.
    if (item >= static_cast<int>(s.rows.size())) return false;
    s.rows[static_cast<size_t>(item)].state = wanted;
    InvalidateRect(view, nullptr, FALSE);
    ViewNotify(view, LVN_ITEMCHANGED, item, 0, wanted, old, LVIF_STATE, POINT{0, 0}, data);
    return true;
}

void SetAllStates(HWND view, ListViewState& s, UINT state, UINT mask)
{
    // The size is read again at each step because every change can run a parent's handler that
    // removes rows.
    for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) ChangeState(view, s, i, state, mask);
}

// Fills in all but the colours, which the caller sets beforehand. The parent may overwrite them in
// the same structure, and PaintView then draws with what it finds there. The result carries the
// CDRF_ flags.
LRESULT CustomDraw(HWND view, NMLVCUSTOMDRAW& draw, DWORD stage, HDC dc, const RECT& rect, int item, UINT state,
                   LPARAM data)
{
    draw.nmcd.dwDrawStage = stage;
    draw.nmcd.hdc = dc;
    draw.nmcd.rc = rect;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
    draw.nmcd.uItemState = state;
    draw.nmcd.lItemlParam = data;
    return SendNotify(view, NM_CUSTOMDRAW, draw.nmcd.hdr);
}

void PaintView(HWND view, HDC dc)
{
    ListViewState* s = StateOf<ListViewState>(view);
    if (!s) return;
    RECT client{};
    GetClientRect(view, &client);
    NMLVCUSTOMDRAW draw{};
    draw.clrText = s->text;
    draw.clrTextBk = s->textBack;
    const LRESULT asked = CustomDraw(view, draw, CDDS_PREPAINT, dc, client, 0, 0, 0);
    // Starts below the header, which is a child window and paints itself.
    Fill(dc, RECT{0, HeaderBottom(*s), client.right, client.bottom}, s->back);
    if (asked & CDRF_SKIPDEFAULT) return;
    const int columns = ColumnCount(*s);
    const bool fullRow = (s->extended & LVS_EX_FULLROWSELECT) != 0;
    // Without the focus the selection is hidden unless the style asks for it to stay visible.
    const bool showSelection = s->focus || (GetWindowLongPtrW(view, GWL_STYLE) & LVS_SHOWSELALWAYS);
    for (int i = s->top; i < static_cast<int>(s->rows.size()); ++i) {
        const RECT row = RowRect(view, *s, i);
        // Rows are laid out downwards, so the first one starting below the client ends the work; a
        // row only partly visible is still drawn.
        if (row.top >= client.bottom) break;
        const Row& r = s->rows[static_cast<size_t>(i)];
        const bool selected = (r.state & LVIS_SELECTED) && showSelection;
        // Set anew for each row, since the parent may have changed the colours for the row before.
        draw.clrText = selected ? ClassicColour(COLOR_HIGHLIGHTTEXT) : s->text;
        draw.clrTextBk = selected ? ClassicColour(COLOR_HIGHLIGHT) : s->textBack;
        // Taken from the row's own state, so the parent learns of a selection even while an
        // unfocused list does not show it.
        UINT itemState = (r.state & LVIS_SELECTED ? CDIS_SELECTED : 0) | (r.state & LVIS_FOCUSED ? CDIS_FOCUS : 0);
        // Rows are offered to the parent only if it asked for that in its answer to CDDS_PREPAINT.
        // A row it draws itself is left out completely, focus frame included.
        if ((asked & CDRF_NOTIFYITEMDRAW) &&
            (CustomDraw(view, draw, CDDS_ITEMPREPAINT, dc, row, i, itemState, r.data) & CDRF_SKIPDEFAULT))
            continue;
        for (int c = 0; c < columns; ++c) {
            // The first column uses the label part, which keeps the highlight off the icon.
            const RECT cell = SubItemRect(view, *s, i, c, c == 0 ? LVIR_LABEL : LVIR_BOUNDS);
            const bool highlighted = selected && (fullRow || c == 0);
            Fill(dc, cell,
                 highlighted ? draw.clrTextBk : (draw.clrTextBk == s->textBack ? s->textBack : draw.clrTextBk));
            SetTextColor(dc, highlighted ? draw.clrText : (selected ? s->text : draw.clrText));
            // The conditional yields a temporary string in both cases, and binding it to a const
            // reference keeps it alive until the end of the loop body.
            const std::u16string& text =
                static_cast<size_t>(c) < r.texts.size() ? r.texts[static_cast<size_t>(c)] : std::u16string();
            // Zero is LVCFMT_LEFT, so a column without a stored format is left aligned.
            const int justify =
                static_cast<size_t>(c) < s->columnFormats.size() ? s->columnFormats[static_cast<size_t>(c)] : 0;
            const UINT format = CT_VCENTER | CT_NOPREFIX |
                (justify == LVCFMT_RIGHT        ? CT_RIGHT
                     : justify == LVCFMT_CENTER ? CT_CENTER
                                                : CT_LEFT);
            DrawControlText(dc, s->font, text, RECT{cell.left + 6, cell.top, cell.right - 6, cell.bottom}, format);
            if (c == 0 && s->smallImages) {
                const RECT icon = SubItemRect(view, *s, i, 0, LVIR_ICON);
                const SIZE size = SmallImageSize(*s);
                // Centred in the row's height: a 16-pixel image in a row of 20 starts 2 pixels
                // down.
                ImageList_DrawEx(static_cast<HIMAGELIST>(s->smallImages), r.image, dc, icon.left,
                                 icon.top + (icon.bottom - icon.top - size.cy) / 2, 0, 0, CLR_NONE, CLR_DEFAULT,
                                 ILD_TRANSPARENT);
            }
        }
        // Drawn after the cells, whose fills would otherwise cover it.
        if (s->focus && (r.state & LVIS_FOCUSED)) {
            RECT f = fullRow ? row : SubItemRect(view, *s, i, 0, LVIR_LABEL);
            DottedFrame(dc, f, selected ? ClassicColour(COLOR_HIGHLIGHTTEXT) : s->text);
        }
    }
}

// Shift with a click or an arrow: the rows from the anchor to `to` are
// selected (the others too with Control), `to` takes the focus and the
// anchor stays.
void SelectRange(HWND view, ListViewState& s, int anchor, int to, bool keepOthers)
{
    // The anchor may lie on either side: anchor 7 and target 3 select rows 3 to 7.
    const int from = std::min(anchor, to), last = std::max(anchor, to);
    for (int i = 0; i < static_cast<int>(s.rows.size()); ++i) {
        const bool inRange = i >= from && i <= last;
        if (!IsWindow(view)) return;
        if (inRange)
            ChangeState(view, s, i, LVIS_SELECTED, LVIS_SELECTED);
        else if (!keepOthers)
            ChangeState(view, s, i, 0, LVIS_SELECTED);
        if (i != to) ChangeState(view, s, i, 0, LVIS_FOCUSED);
    }
    // Comes after the loop, which has first asked the other rows to give up the focus.
    ChangeState(view, s, to, LVIS_FOCUSED, LVIS_FOCUSED);
}

// Turns a point into a row by whole row heights: with a header of 22, rows of 18 and top at 3, y
// 60 gives 3 + 38 / 18, which is item 5. Points on the header, below the last row or right of the
// last column give -1, and then the column is not written; it may be null.
int HitRow(HWND view, const ListViewState& s, POINT p, int* column)
{
    const int bottom = HeaderBottom(s);
    if (p.y < bottom) return -1;
    const int item = s.top + (p.y - bottom) / RowHeight(view, s);
    if (item >= static_cast<int>(s.rows.size())) return -1;
    const int columns = ColumnCount(s);
    for (int c = 0; c < columns; ++c) {
        const RECT cell = HeaderCell(s, c);
        if (p.x >= cell.left && p.x < cell.right) {
            if (column) *column = c;
            return item;
        }
    }
    return -1;
}

// The header works out its own height from its font, so this has to run again after a new size or
// font. The position it proposes is then applied without changing the stacking order or the active
// window.
void Layout(HWND view, ListViewState& s)
{
    RECT client{};
    GetClientRect(view, &client);
    WINDOWPOS pos{};
    HDLAYOUT layout{&client, &pos};
    SendMessageW(s.header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout));
    SetWindowPos(s.header, nullptr, pos.x, pos.y, pos.cx, pos.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Shared by the two messages that read text. False means there was no buffer to write to. A column
// the row has no text for gives an empty string, and so does a negative one, which turns into a
// huge unsigned index.
bool CopyItemText(const Row& r, int column, LVITEMW& item)
{
    if (!item.pszText || item.cchTextMax <= 0) return false;
    const std::u16string text =
        static_cast<size_t>(column) < r.texts.size() ? r.texts[static_cast<size_t>(column)] : std::u16string();
    const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
    std::copy_n(text.begin(), n, item.pszText);
    item.pszText[n] = 0;
    return true;
}

LRESULT ViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam)
{
    ListViewState* s = StateOf<ListViewState>(view);
    if (!s && message != WM_NCCREATE) return DefWindowProcW(view, message, wParam, lParam);
    // Counted once per message. After a notification has gone out it may be out of date, so code
    // that continues from there should read the size again or rely on ChangeState's range check.
    const int count = s ? static_cast<int>(s->rows.size()) : 0;
    switch (message) {
    case WM_NCCREATE: MakeState<ListViewState>(view); return DefWindowProcW(view, message, wParam, lParam);
    case WM_CREATE:
        // Needs the state made in WM_NCCREATE. The size of 10 by 10 is replaced at once by Layout;
        // if the header cannot be made, -1 makes the creation of the list fail too.
        s->header = CreateWindowExW(0, u"SysHeader32", u"", WS_CHILD | WS_VISIBLE | 0x0002 /* HDS_BUTTONS */, 0, 0, 10,
                                    10, view, nullptr, nullptr, nullptr);
        if (!s->header) return -1;
        Layout(view, *s);
        return 0;
    case WM_NCDESTROY: DropState<ListViewState>(view); return DefWindowProcW(view, message, wParam, lParam);
    case WM_SIZE: Layout(view, *s); return 0;
    case WM_ERASEBKGND: {
        // The list's background below the header; the rows are painted over it.
        RECT client{};
        GetClientRect(view, &client);
        client.top = HeaderBottom(*s);
        if (wParam) Fill(reinterpret_cast<HDC>(wParam), client, s->back);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(view, &ps);
        PaintView(view, dc);
        if (!wParam) EndPaint(view, &ps);
        return 0;
    }
    // Without this a dialog would use the arrow keys to move between controls and the list would
    // not see them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        s->rowHeight = 0;
        // The header must have the new font before Layout, which asks it for a height measured
        // with that font.
        SendMessageW(s->header, WM_SETFONT, wParam, lParam);
        Layout(view, *s);
        if (LOWORD(lParam)) InvalidateRect(view, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focus = message == WM_SETFOCUS;
        // Both the highlight and the focus frame depend on the focus, so all rows are redrawn.
        InvalidateRect(view, nullptr, FALSE);
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->hwndFrom != s->header) return 0;
        const auto* n = reinterpret_cast<const NMHEADERW*>(lParam);
        // The column number travels in iSubItem and the item is -1, as no row is involved.
        if (header->code == HDN_ITEMCLICKW && !(GetWindowLongPtrW(view, GWL_STYLE) & LVS_NOSORTHEADER))
            ViewNotify(view, LVN_COLUMNCLICK, -1, n->iItem, 0, 0, 0, POINT{0, 0}, 0);
        else if (header->code == HDN_ITEMCHANGEDW)
            InvalidateRect(view, nullptr, FALSE);
        // Zero also lets the header go ahead where it asks first, so the user's column drags are
        // not refused by the list.
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != view) SetFocus(view);
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int column = 0;
        const int item = HitRow(view, *s, p, &column);
        const bool control = (wParam & MK_CONTROL) != 0;
        const bool shift = (wParam & MK_SHIFT) != 0;
        const bool single = (GetWindowLongPtrW(view, GWL_STYLE) & LVS_SINGLESEL) != 0;
        // A double click leaves the selection alone, because the ordinary press before it has
        // already set it.
        if (message == WM_LBUTTONDOWN) {
            // A click beside the rows clears the selection but leaves the focused row as it is;
            // with Control held nothing changes.
            if (item < 0) {
                if (!control) SetAllStates(view, *s, 0, LVIS_SELECTED);
            } else if (shift && !single && s->anchor >= 0 && s->anchor < count) {
                SelectRange(view, *s, s->anchor, item, control);
            } else if (control && !single) {
                // The exclusive or flips the selected bit, and the mask limits the change to that
                // bit, so the other states survive.
                ChangeState(view, *s, item, s->rows[static_cast<size_t>(item)].state ^ LVIS_SELECTED, LVIS_SELECTED);
                SetAllStates(view, *s, 0, LVIS_FOCUSED);
                ChangeState(view, *s, item, LVIS_FOCUSED, LVIS_FOCUSED);
                s->anchor = item;
            } else {
                // The other rows are cleared before the clicked one is set, so the parent does not
                // see two selected rows in between unless it refused a change.
                for (int i = 0; i < static_cast<int>(s->rows.size()); ++i)
                    if (i != item) ChangeState(view, *s, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
                ChangeState(view, *s, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
                s->anchor = item;
            }
        }
        if (!IsWindow(view)) return 0;
        // Sent after the selection is updated, so a handler that queries the list finds the new
        // state. Clicks beside the rows are reported too, with item -1.
        NMITEMACTIVATE n{};
        n.iItem = item;
        n.iSubItem = item < 0 ? 0 : column;
        n.ptAction = p;
        n.uKeyFlags = control ? 0x0002 : 0; // LVKF_CONTROL
        SendNotify(view, message == WM_LBUTTONDOWN ? NM_CLICK : NM_DBLCLK, n.hdr);
        return 0;
    }
    case WM_KEYDOWN: {
        // Stays -1 when no row has the focus; Down then leads to row 0.
        int focused = -1;
        for (int i = 0; i < count; ++i)
            if (s->rows[static_cast<size_t>(i)].state & LVIS_FOCUSED) focused = i;
        int next = focused;
        if (wParam == VK_DOWN)
            next = std::min(count - 1, focused + 1);
        else if (wParam == VK_UP)
            next = std::max(0, focused - 1);
        else if (wParam == VK_HOME)
            next = 0;
        else if (wParam == VK_END)
            next = count - 1;
        else
            return 0;
        // Nothing happens at the ends: with 5 rows and the focus on row 4, Down gives 4 again and
        // neither states nor anchor change.
        if (next < 0 || next == focused) return 0;
        const bool single = (GetWindowLongPtrW(view, GWL_STYLE) & LVS_SINGLESEL) != 0;
        if ((GetKeyState(VK_SHIFT) & 0x8000) && !single) {
            // The anchor can be unset, or past the end after rows were deleted; the range then
            // starts at the focused row, or at row 0 without one.
            if (s->anchor < 0 || s->anchor >= count) s->anchor = std::max(focused, 0);
            SelectRange(view, *s, s->anchor, next, false);
        } else {
            for (int i = 0; i < count; ++i)
                if (i != next) ChangeState(view, *s, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
            ChangeState(view, *s, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            // A plain move sets the start for a later Shift range, whereas SelectRange leaves the
            // anchor where it was.
            s->anchor = next;
        }
        SendMessageW(view, 0x1013 /* LVM_ENSUREVISIBLE */, static_cast<WPARAM>(next), FALSE);
        return 0;
    }
    case 0x1013: { // LVM_ENSUREVISIBLE
        RECT client{};
        GetClientRect(view, &client);
        // Counts whole rows only, and at least one so that a tiny window still scrolls. A client
        // height of 200 with a header of 22 and rows of 18 holds 9; with top at 0, item 12 then
        // moves top to 4, which makes it the last full row.
        const int rows = std::max(1, static_cast<int>(client.bottom - HeaderBottom(*s)) / RowHeight(view, *s));
        const int item = static_cast<int>(wParam);
        if (item < s->top)
            s->top = item;
        else if (item >= s->top + rows)
            s->top = item - rows + 1;
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    }
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(s->header);
    case LVM_INSERTCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!column) return -1;
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        // The list view and header formats use the same values for left, right and centre, so the
        // bits are passed on without conversion.
        item.fmt = HDF_STRING | ((column->mask & LVCF_FMT) ? (column->fmt & HDF_JUSTIFYMASK) : 0);
        if (column->mask & LVCF_WIDTH) item.mask |= HDI_WIDTH, item.cxy = column->cx;
        if (column->mask & LVCF_TEXT) item.mask |= HDI_TEXT, item.pszText = column->pszText;
        // The header goes first because it settles the real index, which the formats and the row
        // texts then follow.
        const LRESULT at = SendMessageW(s->header, HDM_INSERTITEMW, wParam, reinterpret_cast<LPARAM>(&item));
        if (at >= 0) {
            s->columnFormats.insert(s->columnFormats.begin() +
                                        std::min<LRESULT>(at, static_cast<LRESULT>(s->columnFormats.size())),
                                    item.fmt & HDF_JUSTIFYMASK);
            // Only rows whose texts reach the new column need a gap: inserting at 1 turns "a", "b"
            // into "a", "", "b". Shorter rows already read as empty there.
            for (Row& r : s->rows)
                if (static_cast<size_t>(at) < r.texts.size()) r.texts.insert(r.texts.begin() + at, std::u16string());
        }
        InvalidateRect(view, nullptr, FALSE);
        return at;
    }
    case LVM_DELETECOLUMN: {
        // The header checks the index; if it refuses, formats and texts stay untouched and the
        // three remain in step.
        if (!SendMessageW(s->header, HDM_DELETEITEM, wParam, 0)) return FALSE;
        if (wParam < s->columnFormats.size())
            s->columnFormats.erase(s->columnFormats.begin() + static_cast<std::ptrdiff_t>(wParam));
        for (Row& r : s->rows)
            if (wParam < r.texts.size()) r.texts.erase(r.texts.begin() + static_cast<std::ptrdiff_t>(wParam));
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        return SendMessageW(s->header, HDM_GETITEMW, wParam, reinterpret_cast<LPARAM>(&item)) ? item.cxy : 0;
    }
    case LVM_SETCOLUMNWIDTH: {
        HDITEMW item{};
        item.mask = HDI_WIDTH;
        item.cxy = static_cast<short>(LOWORD(lParam));
        // Setting the item directly makes the header send no change notification, so the list has
        // to ask for its own redraw here.
        InvalidateRect(view, nullptr, FALSE);
        return SendMessageW(s->header, HDM_SETITEMW, wParam, reinterpret_cast<LPARAM>(&item));
    }
    case LVM_GETITEMCOUNT: return count;
    case LVM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        // A row is created through its first column; texts for other columns are set afterwards.
        if (!item || item->iSubItem != 0) return -1;
        Row r;
        r.texts.emplace_back((item->mask & LVIF_TEXT) && item->pszText ? item->pszText : u"");
        if (item->mask & LVIF_PARAM) r.data = item->lParam;
        if (item->mask & LVIF_IMAGE) r.image = item->iImage;
        // The starting state is stored directly, without the notifications that ChangeState sends.
        if (item->mask & LVIF_STATE) r.state = item->state & item->stateMask;
        // A negative index inserts at the front and one past the end appends; the caller gets the
        // position really used.
        const int at = std::clamp(item->iItem, 0, count);
        s->rows.insert(s->rows.begin() + at, std::move(r));
        InvalidateRect(view, nullptr, FALSE);
        return at;
    }
    case LVM_DELETEITEM:
        if (static_cast<int>(wParam) >= count) return FALSE;
        s->rows.erase(s->rows.begin() + static_cast<std::ptrdiff_t>(wParam));
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    case LVM_DELETEALLITEMS:
        s->rows.clear();
        s->top = 0;
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    case LVM_SETITEMW:
    case LVM_GETITEMW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        if (!item || item->iItem < 0 || item->iItem >= count || item->iSubItem < 0) return FALSE;
        Row& r = s->rows[static_cast<size_t>(item->iItem)];
        if (message == LVM_GETITEMW) {
            // A missing buffer is no failure here: the other requested fields are still filled in.
            if (item->mask & LVIF_TEXT) CopyItemText(r, item->iSubItem, *item);
            if (item->mask & LVIF_PARAM) item->lParam = r.data;
            if (item->mask & LVIF_IMAGE) item->iImage = r.image;
            if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
            return TRUE;
        }
        if (item->mask & LVIF_TEXT) {
            if (r.texts.size() <= static_cast<size_t>(item->iSubItem))
                r.texts.resize(static_cast<size_t>(item->iSubItem) + 1);
            r.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : u"";
        }
        if (item->mask & LVIF_PARAM) r.data = item->lParam;
        if (item->mask & LVIF_IMAGE) r.image = item->iImage;
        // Kept after the last use of r, since the parent's handlers run inside and may change the
        // rows, which would leave the reference dangling.
        if (item->mask & LVIF_STATE) ChangeState(view, *s, item->iItem, item->state, item->stateMask);
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    }
    case LVM_SETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        // The row comes from wParam; iItem in the structure is not looked at, only the sub-item
        // and the text.
        if (!item || static_cast<int>(wParam) >= count || item->iSubItem < 0) return FALSE;
        Row& r = s->rows[wParam];
        if (r.texts.size() <= static_cast<size_t>(item->iSubItem))
            r.texts.resize(static_cast<size_t>(item->iSubItem) + 1);
        r.texts[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : u"";
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    }
    case LVM_GETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        if (!item || static_cast<int>(wParam) >= count || !CopyItemText(s->rows[wParam], item->iSubItem, *item))
            return 0;
        // Counts what was copied, so a text cut to fit the buffer reports the shorter length.
        return static_cast<LRESULT>(std::char_traits<char16_t>::length(item->pszText));
    }
    case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (!item) return FALSE;
        const INT_PTR index = static_cast<INT_PTR>(wParam);
        // An index of -1 stands for all rows, each of which asks and informs the parent
        // separately.
        if (index == -1)
            SetAllStates(view, *s, item->state, item->stateMask);
        else
            ChangeState(view, *s, static_cast<int>(index), item->state, item->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        return static_cast<int>(wParam) < count
            ? static_cast<LRESULT>(s->rows[wParam].state & static_cast<UINT>(lParam))
            : 0;
    case LVM_GETNEXTITEM: {
        // The search begins after the given row, so -1 starts at row 0. A row must have every
        // requested state, and without any of these flags the next row is returned. Other search
        // flags are masked out.
        const int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        const UINT flags = static_cast<UINT>(lParam) & (LVNI_FOCUSED | LVNI_SELECTED);
        for (int i = start + 1; i < count; ++i)
            if ((s->rows[static_cast<size_t>(i)].state & flags) == flags) return i;
        return -1;
    }
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || static_cast<int>(wParam) >= count) return FALSE;
        // The rectangle is input as well as output: top carries the column and left the wanted
        // part, so both are read before it is overwritten.
        const int column = message == LVM_GETSUBITEMRECT ? rect->top : 0;
        if (column < 0 || column >= ColumnCount(*s)) return FALSE;
        // The selection bounds follow what is highlighted: the label alone, or with full row
        // select the whole row for column 0.
        const int code = rect->left;
        *rect = code == LVIR_SELECTBOUNDS && !(s->extended & LVS_EX_FULLROWSELECT)
            ? SubItemRect(view, *s, static_cast<int>(wParam), 0, LVIR_LABEL)
            : SubItemRect(view, *s, static_cast<int>(wParam), column, code == LVIR_SELECTBOUNDS ? LVIR_BOUNDS : code);
        return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!hit) return -1;
        int column = 0;
        hit->iItem = HitRow(view, *s, hit->pt, &column);
        hit->iSubItem = hit->iItem < 0 ? 0 : column;
        // Any hit counts as on the label, the icon and the other columns included.
        hit->flags = hit->iItem < 0 ? LVHT_NOWHERE : LVHT_ONITEMLABEL;
        return hit->iItem;
    }
    case LVM_SORTITEMS: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (!compare) return FALSE;
        // Whole rows are moved, so state, image and texts stay with their data. The callback sees
        // only the two data values and the caller's wParam, and must give a consistent order. Rows
        // it calls equal keep their sequence.
        std::stable_sort(s->rows.begin(), s->rows.end(), [&](const Row& a, const Row& b) {
            return compare(a.data, b.data, static_cast<LPARAM>(wParam)) < 0;
        });
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD previous = s->extended;
        // A mask of 0 means every bit is replaced. Otherwise only masked bits change: 0x21 with
        // mask 0x20 and value 0 leaves 0x01.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        s->extended = (s->extended & ~mask) | (static_cast<DWORD>(lParam) & mask);
        InvalidateRect(view, nullptr, FALSE);
        return previous;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->extended;
    case LVM_SETBKCOLOR:
        s->back = static_cast<COLORREF>(lParam);
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    case LVM_SETTEXTCOLOR:
        s->text = static_cast<COLORREF>(lParam);
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    case LVM_SETTEXTBKCOLOR:
        s->textBack = static_cast<COLORREF>(lParam);
        InvalidateRect(view, nullptr, FALSE);
        return TRUE;
    case LVM_GETBKCOLOR: return s->back;
    case LVM_GETTEXTCOLOR: return s->text;
    case LVM_GETTEXTBKCOLOR: return s->textBack;
    case LVM_UPDATE: {
        if (static_cast<int>(wParam) >= count) return FALSE;
        const RECT row = RowRect(view, *s, static_cast<int>(wParam));
        InvalidateRect(view, &row, FALSE);
        return TRUE;
    }
    case LVM_SETIMAGELIST: {
        // Only small images: report view draws nothing else.
        if (wParam != LVSIL_SMALL) return 0;
        HANDLE previous = s->smallImages;
        s->smallImages = reinterpret_cast<HANDLE>(lParam);
        // Images may be taller than the text, so the row height has to be measured again. The
        // previous list is handed back and not destroyed here, so it remains the caller's to free.
        s->rowHeight = 0;
        InvalidateRect(view, nullptr, FALSE);
        return reinterpret_cast<LRESULT>(previous);
    }
    default: return DefWindowProcW(view, message, wParam, lParam);
    }
}

} // namespace

// Must run before the first list is created, since a list creates a header window of its own.
// CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive, and the redraw styles repaint everything on a
// new size.
void RegisterListViewClasses()
{
    RegisterControlClass(u"SysHeader32", HeaderProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(void*));
    RegisterControlClass(u"SysListView32", ViewProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, sizeof(void*));
}

} // namespace user::controls
