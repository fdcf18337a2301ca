// "SysTreeView32".
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "ControlsInternal.h"
#include "UserInternal.h"

namespace user::controls {

namespace {

// A node owns its children, so erasing it destroys the whole subtree. Each child sits in its own
// allocation, so a node's address, which is also its handle, survives growth and reordering of the
// vector around it.
struct Node {
    // Not owning. Top-level items point at TreeState::root, and only the root has a null parent;
    // Level and Next rely on this.
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    std::u16string text;
    UINT state = 0;
    LPARAM data = 0;
    int image = 0;
    int selectedImage = 0;
    int declaredChildren = 0; // cChildren: a button before any child is added
};

// The nodes hold pointers to root, so a TreeState must stay at one address while it has items.
struct TreeState {
    // A hidden holder for the top-level items. It isn't an item itself: it is not drawn, and Next
    // doesn't return it as a parent.
    Node root;
    // The selected item, not owned. Forget must clear caret and drop before the node they point at
    // is destroyed.
    Node* caret = nullptr;
    Node* drop = nullptr;
    // An index into VisibleRows, not a pixel offset. Expanding, collapsing and deleting change
    // that list, so the code that shortens it limits top again.
    int top = 0; // the first visible row
    // Zero means not measured yet; ItemHeight fills it in on first use.
    int itemHeight = 0;
    // 0xFFFFFFFF stands for the system colour, looked up at each paint so that a change of scheme
    // is followed.
    COLORREF back = 0xFFFFFFFF, text = 0xFFFFFFFF;
    HANDLE images = nullptr;
    HFONT font = nullptr;
    bool focus = false;
    bool heightSet = false; // TVM_SETITEMHEIGHT, else measured from font and images
};

// The width in pixels of one level of indentation, which is also the column that holds the expand
// button.
constexpr int kIndent = 19;

HTREEITEM HandleOf(Node* node)
{
    return reinterpret_cast<HTREEITEM>(node);
}

// Handles are checked against the tree: a stale one finds nothing.
Node* Find(Node& from, HTREEITEM handle)
{
    // Depth first, and children of collapsed items are searched too. The handle is only compared
    // and not dereferenced, so an old pointer does no harm here. The cost grows with the size of
    // the tree.
    for (auto& child : from.children) {
        if (HandleOf(child.get()) == handle) return child.get();
        if (Node* n = Find(*child, handle)) return n;
    }
    return nullptr;
}

Node* NodeOf(TreeState& s, HTREEITEM handle)
{
    // Null and TVI_ROOT give the same answer as an unknown handle, so callers that treat the root
    // specially test for it themselves.
    if (!handle || handle == TVI_ROOT) return nullptr;
    return Find(s.root, handle);
}

void Visible(Node& from, std::vector<Node*>& out)
{
    for (auto& child : from.children) {
        // A parent goes in ahead of its children, which gives the order from top to bottom on
        // screen. Here visible means that every ancestor is expanded, whether or not the row is
        // scrolled into view.
        out.push_back(child.get());
        if (child->state & TVIS_EXPANDED) Visible(*child, out);
    }
}

std::vector<Node*> VisibleRows(TreeState& s)
{
    // Built anew on each call, so the pointers are good only until an item is deleted and the
    // positions only until the tree changes.
    std::vector<Node*> rows;
    Visible(s.root, rows);
    return rows;
}

int Level(const Node* n)
{
    int level = 0;
    // The loop stops at the root, so a top-level item is level 0 and its child level 1.
    for (const Node* p = n->parent; p && p->parent; p = p->parent) ++level;
    return level;
}

// The images' size; a handle that is no image list only reserves the old
// 16-pixel column.
SIZE ImageSize(const TreeState& s)
{
    int cx = 0, cy = 0;
    if (!s.images) return SIZE{0, 0};
    // The extra 2 pixels are the gap between image and text: a 16 pixel image takes 18.
    if (ImageList_GetIconSize(static_cast<HIMAGELIST>(s.images), &cx, &cy)) return SIZE{cx + 2, cy};
    return SIZE{18, 0};
}

int ItemHeight(HWND tree, TreeState& s)
{
    if (s.itemHeight == 0) {
        HDC dc = GetDC(tree);
        // With text 13 high and images 16 high the row is max(15, 16) = 16. The result is also a
        // divisor in Rows and RowAt, so it must stay above zero.
        s.itemHeight = std::max<int>(MeasureText(dc, s.font, u"Xg", true).cy + 2, ImageSize(s).cy);
        ReleaseDC(tree, dc);
    }
    return s.itemHeight;
}

int Rows(HWND tree, TreeState& s)
{
    RECT r{};
    GetClientRect(tree, &r);
    // Counts whole rows only: a client area 100 high with rows of 16 gives 6, and the 4 pixels
    // left over belong to a partial seventh row.
    return std::max(0, static_cast<int>(r.bottom) / ItemHeight(tree, s));
}

int TextLeft(HWND tree, const TreeState& s, const Node* n)
{
    const bool atRoot = (GetWindowLongPtrW(tree, GWL_STYLE) & TVS_LINESATROOT) != 0;
    // With TVS_LINESATROOT and 16 pixel images, an item at level 1 starts at (1 + 1) * 19 + 18 + 2
    // = 58. Painting and hit tests both go by this value.
    return (Level(n) + (atRoot ? 1 : 0)) * kIndent + ImageSize(s).cx + 2;
}

bool RowRect(HWND tree, TreeState& s, Node* n, bool textOnly, RECT& out)
{
    const std::vector<Node*> rows = VisibleRows(s);
    const auto it = std::find(rows.begin(), rows.end(), n);
    // The item is gone from the list when an ancestor is collapsed; out is then left untouched.
    if (it == rows.end()) return false;
    const int row = static_cast<int>(it - rows.begin()) - s.top;
    // The one extra row admits the partly visible row at the bottom, which PaintTree also draws.
    if (row < 0 || row >= Rows(tree, s) + 1) return false;
    RECT client{};
    GetClientRect(tree, &client);
    const int h = ItemHeight(tree, s);
    out = RECT{0, row * h, client.right, (row + 1) * h};
    if (textOnly) {
        HDC dc = GetDC(tree);
        const int width = MeasureText(dc, s.font, n->text, true).cx;
        ReleaseDC(tree, dc);
        out.left = TextLeft(tree, s, n);
        // The 4 extra pixels leave 2 on each side of the text, which PaintTree draws from left +
        // 2.
        out.right = out.left + width + 4;
    }
    return true;
}

bool HasButton(const Node* n)
{
    // A declared count lets the parent window show a button first and add the children when
    // TVN_ITEMEXPANDING arrives.
    return !n->children.empty() || n->declaredChildren > 0;
}

LRESULT CustomDraw(HWND tree, NMCUSTOMDRAW& draw, DWORD stage, HDC dc, const RECT& rc, Node* n)
{
    draw.dwDrawStage = stage;
    draw.hdc = dc;
    draw.rc = rc;
    draw.dwItemSpec = reinterpret_cast<DWORD_PTR>(n);
    draw.uItemState = n && (n->state & TVIS_SELECTED) ? CDIS_SELECTED : 0;
    draw.lItemlParam = n ? n->data : 0;
    draw.hdr.hwndFrom = tree;
    draw.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(tree));
    draw.hdr.code = NM_CUSTOMDRAW;
    HWND parent = GetParent(tree);
    // Without a parent the answer is 0, the same as CDRF_DODEFAULT, so the tree draws itself as
    // usual.
    return parent ? SendMessageW(parent, WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw)) : 0;
}

void PaintTree(HWND tree, HDC dc)
{
    TreeState* s = StateOf<TreeState>(tree);
    if (!s) return;
    RECT client{};
    GetClientRect(tree, &client);
    const COLORREF back = s->back == 0xFFFFFFFF ? ClassicColour(COLOR_WINDOW) : s->back;
    const COLORREF ink = s->text == 0xFFFFFFFF ? ClassicColour(COLOR_WINDOWTEXT) : s->text;
    NMCUSTOMDRAW draw{};
    const LRESULT asked = CustomDraw(tree, draw, CDDS_PREPAINT, dc, client, nullptr);
    Fill(dc, client, back);
    if (asked & CDRF_SKIPDEFAULT) return;
    const std::vector<Node*> rows = VisibleRows(*s);
    const int h = ItemHeight(tree, *s);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(tree, GWL_STYLE));
    // Without focus the selection is drawn only if the style asks for it.
    const bool showSelection = s->focus || (style & TVS_SHOWSELALWAYS);
    for (int i = s->top; i < static_cast<int>(rows.size()); ++i) {
        Node* n = rows[static_cast<size_t>(i)];
        const int y = (i - s->top) * h;
        if (y >= client.bottom) break;
        RECT text{};
        RowRect(tree, *s, n, true, text);
        // Items are offered to the parent only if it asked for that in its answer to
        // CDDS_PREPAINT, which saves a message for each row otherwise.
        if ((asked & CDRF_NOTIFYITEMDRAW) &&
            (CustomDraw(tree, draw, CDDS_ITEMPREPAINT, dc, RECT{0, y, client.right, y + h}, n) & CDRF_SKIPDEFAULT))
            continue;
        // Top-level items have a column for the button only with TVS_LINESATROOT.
        if ((style & TVS_HASBUTTONS) && HasButton(n) && (n->parent != &s->root || (style & TVS_LINESATROOT))) {
            // Steps back from the text over the gap and the image to the middle of the indent
            // column. For text at 58 with 16 pixel images, cx is 58 - 2 - 18 - 9 = 29.
            const int cx = text.left - 2 - ImageSize(*s).cx - kIndent / 2, cy = y + h / 2;
            Frame(dc, RECT{cx - 4, cy - 4, cx + 5, cy + 5}, ClassicColour(COLOR_BTNSHADOW));
            Fill(dc, RECT{cx - 2, cy, cx + 3, cy + 1}, ink);
            // The horizontal bar is already there, so this upright one turns the minus into a plus
            // for a closed item.
            if (!(n->state & TVIS_EXPANDED)) Fill(dc, RECT{cx, cy - 2, cx + 1, cy + 3}, ink);
        }
        if (s->images) {
            const SIZE image = ImageSize(*s);
            ImageList_DrawEx(static_cast<HIMAGELIST>(s->images),
                             (n->state & TVIS_SELECTED) ? n->selectedImage : n->image, dc, text.left - image.cx,
                             y + (h - image.cy) / 2, 0, 0, CLR_NONE, CLR_DEFAULT, ILD_TRANSPARENT);
        }
        // While another item is the drop target the selected one loses its highlight, so that just
        // one row stands out during a drag.
        const bool highlighted = (n->state & TVIS_DROPHILITED) ||
            ((n->state & TVIS_SELECTED) && showSelection && !(s->drop && s->drop != n));
        if (highlighted) {
            Fill(dc, text, ClassicColour(COLOR_HIGHLIGHT));
            SetTextColor(dc, ClassicColour(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, ink);
        }
        DrawControlText(dc, s->font, n->text, RECT{text.left + 2, text.top, text.right, text.bottom},
                        CT_VCENTER | CT_NOPREFIX);
        if (s->focus && n == s->caret) DottedFrame(dc, text, highlighted ? ClassicColour(COLOR_HIGHLIGHTTEXT) : ink);
    }
}

TVITEMW Describe(Node* n)
{
    TVITEMW item{};
    // A null node gives an item of zeros, for example as the old item when nothing was selected
    // before.
    if (!n) return item;
    item.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    item.hItem = HandleOf(n);
    item.state = n->state;
    item.lParam = n->data;
    return item;
}

LRESULT TreeNotify(HWND tree, UINT code, UINT action, Node* old, Node* fresh)
{
    NMTREEVIEWW n{};
    n.action = action;
    n.itemOld = Describe(old);
    n.itemNew = Describe(fresh);
    n.hdr.hwndFrom = tree;
    n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(tree));
    n.hdr.code = code;
    HWND parent = GetParent(tree);
    // The answer matters for the "ING" notifications, where nonzero refuses the change. Without a
    // parent it is 0, so nothing is refused.
    return parent ? SendMessageW(parent, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n)) : 0;
}

void EnsureVisible(HWND tree, TreeState& s, Node* n)
{
    // Opens every ancestor, or the item would have no row to scroll to. This sends no expand
    // notifications. The item itself stays open or closed as it was.
    for (Node* p = n->parent; p && p != &s.root; p = p->parent) p->state |= TVIS_EXPANDED;
    const std::vector<Node*> rows = VisibleRows(s);
    const int at = static_cast<int>(std::find(rows.begin(), rows.end(), n) - rows.begin());
    const int page = std::max(1, Rows(tree, s));
    // Scrolls no further than needed. With 6 rows to a page and top 0, item 9 gives 9 - 6 + 1 = 4,
    // so rows 4 to 9 show.
    if (at < s.top)
        s.top = at;
    else if (at >= s.top + page)
        s.top = at - page + 1;
    InvalidateRect(tree, nullptr, FALSE);
}

bool Select(HWND tree, TreeState& s, Node* n, UINT action)
{
    // Choosing the current item again counts as success and sends nothing.
    if (n == s.caret) return true;
    // Asked before anything is changed, so a refusal leaves the old selection whole. A null n
    // clears the selection and goes through the same question.
    if (TreeNotify(tree, TVN_SELCHANGINGW, action, s.caret, n)) return false;
    Node* old = s.caret;
    if (old) old->state &= ~static_cast<UINT>(TVIS_SELECTED);
    s.caret = n;
    if (n) {
        n->state |= TVIS_SELECTED;
        EnsureVisible(tree, s, n);
    }
    InvalidateRect(tree, nullptr, FALSE);
    TreeNotify(tree, TVN_SELCHANGEDW, action, old, n);
    return true;
}

bool Expand(HWND tree, TreeState& s, Node* n, UINT how)
{
    if (!n) return false;
    const bool open = (n->state & TVIS_EXPANDED) != 0;
    const bool wantOpen = how == TVE_TOGGLE ? !open : how == TVE_EXPAND;
    // An item already in the wanted state returns false and sends no notifications.
    if (wantOpen == open || (how & 0x3) == 0) return false;
    // The flag changes only after this returns, so a handler can add children here and they appear
    // with the expansion.
    if (TreeNotify(tree, TVN_ITEMEXPANDINGW, wantOpen ? TVE_EXPAND : TVE_COLLAPSE, nullptr, n)) return false;
    n->state = wantOpen ? (n->state | TVIS_EXPANDED) : (n->state & ~static_cast<UINT>(TVIS_EXPANDED));
    // A caret hidden by the collapse moves up to the item collapsed.
    if (!wantOpen)
        for (Node* p = s.caret ? s.caret->parent : nullptr; p; p = p->parent)
            if (p == n) {
                // Select opens only the ancestors of n, so n remains collapsed. The parent window
                // is asked as for any other selection and may refuse.
                Select(tree, s, n, TVC_UNKNOWN);
                break;
            }
    // Keeps the last page full after rows have gone: with 8 rows left and 6 to a page, top can be
    // 2 at most.
    const int most = std::max(0, static_cast<int>(VisibleRows(s).size()) - Rows(tree, s));
    s.top = std::min(s.top, most);
    InvalidateRect(tree, nullptr, FALSE);
    TreeNotify(tree, TVN_ITEMEXPANDEDW, wantOpen ? TVE_EXPAND : TVE_COLLAPSE, nullptr, n);
    return true;
}

void Forget(TreeState& s, Node* gone)
{
    // Walks up from the caret, so it is cleared also when it lies deeper inside the removed
    // subtree. The walk reads parent links, so this must run before the nodes are destroyed.
    for (Node* p = s.caret; p; p = p->parent)
        if (p == gone) s.caret = nullptr;
    for (Node* p = s.drop; p; p = p->parent)
        if (p == gone) s.drop = nullptr;
}

void Apply(Node& n, const TVITEMW& item)
{
    // Only members named in the mask are taken over; a null text leaves the old one in place.
    if ((item.mask & TVIF_TEXT) && item.pszText) n.text = item.pszText;
    if (item.mask & TVIF_PARAM) n.data = item.lParam;
    if (item.mask & TVIF_IMAGE) n.image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE) n.selectedImage = item.iSelectedImage;
    if (item.mask & TVIF_CHILDREN) n.declaredChildren = item.cChildren;
    // Bits outside stateMask keep their value. With state 0x22 (selected and expanded), mask 0x20
    // and new state 0, the result is 0x02: collapsed, still selected.
    if (item.mask & TVIF_STATE) n.state = (n.state & ~item.stateMask) | (item.state & item.stateMask);
}

Node* Next(TreeState& s, Node* n, UINT code)
{
    // These codes don't depend on an item, so they are answered before n is looked at and work
    // with a null n.
    switch (code) {
    case TVGN_ROOT: return s.root.children.empty() ? nullptr : s.root.children.front().get();
    case TVGN_CARET: return s.caret;
    case TVGN_DROPHILITE: return s.drop;
    case TVGN_FIRSTVISIBLE: {
        const std::vector<Node*> rows = VisibleRows(s);
        return s.top < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(s.top)] : nullptr;
    }
    case TVGN_LASTVISIBLE: {
        const std::vector<Node*> rows = VisibleRows(s);
        // This is the last row of the expanded tree, which may lie below the window's lower edge.
        return rows.empty() ? nullptr : rows.back();
    }
    default: break;
    }
    // A null n stands for the root here, whose first child is the first top-level item.
    if (!n) return code == TVGN_CHILD ? Next(s, nullptr, TVGN_ROOT) : nullptr;
    switch (code) {
    case TVGN_CHILD: return n->children.empty() ? nullptr : n->children.front().get();
    // The hidden root is reported as no parent.
    case TVGN_PARENT: return n->parent == &s.root ? nullptr : n->parent;
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
        auto& siblings = n->parent->children;
        for (size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == n) {
                if (code == TVGN_NEXT) return i + 1 < siblings.size() ? siblings[i + 1].get() : nullptr;
                return i > 0 ? siblings[i - 1].get() : nullptr;
            }
        return nullptr;
    }
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        const std::vector<Node*> rows = VisibleRows(s);
        const auto it = std::find(rows.begin(), rows.end(), n);
        // An item under a collapsed ancestor has no row, hence no neighbours.
        if (it == rows.end()) return nullptr;
        if (code == TVGN_NEXTVISIBLE) return it + 1 == rows.end() ? nullptr : *(it + 1);
        return it == rows.begin() ? nullptr : *(it - 1);
    }
    default: return nullptr;
    }
}

Node* RowAt(HWND tree, TreeState& s, int y)
{
    // Division rounds towards zero, so without this a y of -5 would land on the top row.
    if (y < 0) return nullptr;
    const std::vector<Node*> rows = VisibleRows(s);
    // With top 3 and rows of 16, y = 40 gives 3 + 2 = 5.
    const int row = s.top + y / ItemHeight(tree, s);
    return row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(row)] : nullptr;
}

LRESULT TreeProc(HWND tree, UINT message, WPARAM wParam, LPARAM lParam)
{
    TreeState* s = StateOf<TreeState>(tree);
    // Lets messages through that come before the state is made or after it is dropped.
    if (!s && message != WM_NCCREATE) return DefWindowProcW(tree, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE: MakeState<TreeState>(tree); return DefWindowProcW(tree, message, wParam, lParam);
    case WM_NCDESTROY: DropState<TreeState>(tree); return DefWindowProcW(tree, message, wParam, lParam);
    // PaintTree fills the whole client area itself, so erasing first would only flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // A caller may pass its own device context in wParam. BeginPaint and EndPaint are then
        // both left out, as they must be used as a pair.
        HDC dc = wParam ? reinterpret_cast<HDC>(wParam) : BeginPaint(tree, &ps);
        PaintTree(tree, dc);
        if (!wParam) EndPaint(tree, &ps);
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        // Forces a new measurement, as the height depends on the font.
        s->itemHeight = 0;
        if (LOWORD(lParam)) InvalidateRect(tree, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focus = message == WM_SETFOCUS;
        InvalidateRect(tree, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        if (GetFocus() != tree) SetFocus(tree);
        Node* n = RowAt(tree, *s, GET_Y_LPARAM(lParam));
        if (!n) return 0;
        RECT text{};
        RowRect(tree, *s, n, true, text);
        const int x = GET_X_LPARAM(lParam);
        const int buttonRight = text.left - (s->images ? 18 : 0);
        if (x < buttonRight && x >= buttonRight - kIndent && HasButton(n)) {
            // Returns without Select, so a click on the button leaves the selection alone unless
            // the collapse hides the caret.
            Expand(tree, *s, n, TVE_TOGGLE);
            return 0;
        }
        Select(tree, *s, n, TVC_BYMOUSE);
        if (message == WM_LBUTTONDBLCLK) Expand(tree, *s, n, TVE_TOGGLE);
        return 0;
    }
    case WM_KEYDOWN: {
        Node* c = s->caret;
        Node* to = nullptr;
        // Each key either expands or collapses at once or names an item in to. When to stays null,
        // as for Up on the first row, the selection doesn't move.
        switch (wParam) {
        case VK_UP: to = c ? Next(*s, c, TVGN_PREVIOUSVISIBLE) : nullptr; break;
        case VK_DOWN: to = c ? Next(*s, c, TVGN_NEXTVISIBLE) : Next(*s, nullptr, TVGN_ROOT); break;
        case VK_HOME: to = Next(*s, nullptr, TVGN_ROOT); break;
        case VK_END: to = Next(*s, nullptr, TVGN_LASTVISIBLE); break;
        case VK_LEFT:
            // Left closes an open item first, and a second press goes to its parent. Right mirrors
            // this: it opens, then goes to the first child.
            if (c && (c->state & TVIS_EXPANDED))
                Expand(tree, *s, c, TVE_COLLAPSE);
            else if (c)
                to = Next(*s, c, TVGN_PARENT);
            break;
        case VK_RIGHT:
            if (c && HasButton(c) && !(c->state & TVIS_EXPANDED))
                Expand(tree, *s, c, TVE_EXPAND);
            else if (c)
                to = Next(*s, c, TVGN_CHILD);
            break;
        default: break;
        }
        if (to) Select(tree, *s, to, TVC_BYKEYBOARD);
        return 0;
    }
    case TVM_INSERTITEMW: {
        const auto* insert = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
        if (!insert) return 0;
        Node* parent = insert->hParent == TVI_ROOT || !insert->hParent ? &s->root : NodeOf(*s, insert->hParent);
        // An unknown parent handle refuses the insertion instead of putting the item at the top
        // level.
        if (!parent) return 0;
        auto node = std::make_unique<Node>();
        node->parent = parent;
        Apply(*node, insert->item);
        // Selection has to go through Select, which keeps caret in step; a new item carrying the
        // flag would look selected without being the caret.
        node->state &= ~static_cast<UINT>(TVIS_SELECTED);
        auto& siblings = parent->children;
        // The end is the default, so it also serves when hInsertAfter matches none of the
        // siblings.
        size_t at = siblings.size();
        if (insert->hInsertAfter == TVI_FIRST) {
            at = 0;
        } else if (insert->hInsertAfter == TVI_SORT) {
            // Goes before the first sibling with a greater text and after equal ones: "b" among
            // "a" and "c" gets index 1. The comparison is by UTF-16 code unit, so "Z" comes before
            // "a". It gives a sorted list only if the siblings are already in order.
            at = 0;
            while (at < siblings.size() && siblings[at]->text <= node->text) ++at;
        } else if (insert->hInsertAfter != TVI_LAST) {
            for (size_t i = 0; i < siblings.size(); ++i)
                if (HandleOf(siblings[i].get()) == insert->hInsertAfter) at = i + 1;
        }
        // Taken before the move empties node; the address stays valid because only the owning
        // pointer moves.
        Node* made = node.get();
        siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
        InvalidateRect(tree, nullptr, FALSE);
        return reinterpret_cast<LRESULT>(HandleOf(made));
    }
    case TVM_DELETEITEM: {
        const HTREEITEM handle = reinterpret_cast<HTREEITEM>(lParam);
        if (handle == TVI_ROOT || !handle) {
            s->root.children.clear();
            // Both pointed into the nodes just destroyed.
            s->caret = s->drop = nullptr;
            s->top = 0;
            InvalidateRect(tree, nullptr, FALSE);
            return TRUE;
        }
        Node* n = NodeOf(*s, handle);
        if (!n) return FALSE;
        // Must come before the erase, while the parent links can still be followed.
        Forget(*s, n);
        auto& siblings = n->parent->children;
        siblings.erase(std::find_if(siblings.begin(), siblings.end(), [n](const auto& p) { return p.get() == n; }));
        // Keeps top on an existing row: if 5 rows remain and top was 8, it becomes 4. With no rows
        // left the inner max gives 0 instead of -1.
        s->top = std::min(s->top, std::max(0, static_cast<int>(VisibleRows(*s).size()) - 1));
        InvalidateRect(tree, nullptr, FALSE);
        return TRUE;
    }
    case TVM_EXPAND:
        return Expand(tree, *s, NodeOf(*s, reinterpret_cast<HTREEITEM>(lParam)), static_cast<UINT>(wParam));
    case TVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect) return FALSE;
        HTREEITEM handle = nullptr;
        // The caller passes the handle in the first bytes of the same RECT that receives the
        // answer. It is copied out by bytes because a RECT may be less strictly aligned than a
        // pointer, and before RowRect overwrites it.
        std::memcpy(&handle, rect, sizeof handle);
        Node* n = NodeOf(*s, handle);
        return n && RowRect(tree, *s, n, wParam != 0, *rect);
    }
    case TVM_GETCOUNT: {
        std::vector<Node*> all;
        // Counts items under collapsed parents too, so VisibleRows won't do. It is a std::function
        // because a plain lambda can't call itself by name.
        std::function<void(Node&)> walk = [&](Node& from) {
            for (auto& c : from.children) {
                all.push_back(c.get());
                walk(*c);
            }
        };
        walk(s->root);
        return static_cast<LRESULT>(all.size());
    }
    case TVM_GETNEXTITEM: {
        Node* from = NodeOf(*s, reinterpret_cast<HTREEITEM>(lParam));
        // Stops an unknown handle from passing as null, which for TVGN_CHILD would yield the first
        // top-level item. Codes that don't depend on an item are let through.
        if (!from && lParam && reinterpret_cast<HTREEITEM>(lParam) != TVI_ROOT && wParam != TVGN_ROOT &&
            wParam != TVGN_CARET && wParam != TVGN_DROPHILITE && wParam != TVGN_FIRSTVISIBLE &&
            wParam != TVGN_LASTVISIBLE)
            return 0;
        return reinterpret_cast<LRESULT>(Next(*s, from, static_cast<UINT>(wParam)));
    }
    case TVM_SELECTITEM: {
        Node* n = NodeOf(*s, reinterpret_cast<HTREEITEM>(lParam));
        if (wParam == TVGN_CARET) return Select(tree, *s, n, TVC_UNKNOWN);
        if (wParam == TVGN_DROPHILITE) {
            // The flag moves with drop, so at most this one item is marked by it; a null handle
            // just ends the marking.
            if (s->drop) s->drop->state &= ~static_cast<UINT>(TVIS_DROPHILITED);
            s->drop = n;
            if (n) n->state |= TVIS_DROPHILITED;
            InvalidateRect(tree, nullptr, FALSE);
            return TRUE;
        }
        if (wParam == TVGN_FIRSTVISIBLE && n) {
            // Opens the ancestors so that the search below finds the item; top is then set to its
            // row exactly, where EnsureVisible would scroll only as far as needed.
            EnsureVisible(tree, *s, n);
            const std::vector<Node*> rows = VisibleRows(*s);
            s->top = static_cast<int>(std::find(rows.begin(), rows.end(), n) - rows.begin());
            return TRUE;
        }
        return FALSE;
    }
    // How many whole rows fit in the window, whatever the number of items.
    case TVM_GETVISIBLECOUNT: return Rows(tree, *s);
    case TVM_ENSUREVISIBLE: {
        Node* n = NodeOf(*s, reinterpret_cast<HTREEITEM>(lParam));
        if (n) EnsureVisible(tree, *s, n);
        return n != nullptr;
    }
    case TVM_HITTEST: {
        auto* hit = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!hit) return 0;
        Node* n = RowAt(tree, *s, hit->pt.y);
        hit->hItem = HandleOf(n);
        hit->flags = TVHT_NOWHERE;
        if (n) {
            RECT text{};
            RowRect(tree, *s, n, true, text);
            hit->flags = hit->pt.x >= text.left && hit->pt.x < text.right ? TVHT_ONITEMLABEL : TVHT_ONITEMINDENT;
        }
        return reinterpret_cast<LRESULT>(hit->hItem);
    }
    case TVM_GETITEMW:
    case TVM_SETITEMW: {
        auto* item = reinterpret_cast<TVITEMW*>(lParam);
        Node* n = item ? NodeOf(*s, item->hItem) : nullptr;
        if (!n) return FALSE;
        if (message == TVM_SETITEMW) {
            Apply(*n, *item);
            InvalidateRect(tree, nullptr, FALSE);
            return TRUE;
        }
        if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            // Leaves room for the terminator: "Notepad" with cchTextMax 5 comes back as "Note".
            // The check for a positive size keeps the subtraction from going below zero.
            const size_t len = std::min(n->text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::copy_n(n->text.begin(), len, item->pszText);
            item->pszText[len] = 0;
        }
        if (item->mask & TVIF_PARAM) item->lParam = n->data;
        // An empty stateMask returns all the state bits.
        if (item->mask & TVIF_STATE) item->state = n->state & (item->stateMask ? item->stateMask : 0xFFFFFFFFu);
        if (item->mask & TVIF_IMAGE) item->iImage = n->image;
        if (item->mask & TVIF_SELECTEDIMAGE) item->iSelectedImage = n->selectedImage;
        // Real children outrank the declared count, which matters only while the item has none.
        if (item->mask & TVIF_CHILDREN) item->cChildren = n->children.empty() ? n->declaredChildren : 1;
        return TRUE;
    }
    case TVM_SETITEMHEIGHT: {
        // Read first, so that the old height is measured if need be before it is replaced.
        const int previous = ItemHeight(tree, *s);
        if (static_cast<int>(wParam) > 0) s->itemHeight = static_cast<int>(wParam), s->heightSet = true;
        InvalidateRect(tree, nullptr, FALSE);
        return previous;
    }
    case TVM_GETITEMHEIGHT: return ItemHeight(tree, *s);
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR: {
        // One path serves both colours through the reference. Passing -1 becomes 0xFFFFFFFF and so
        // brings back the system colour.
        COLORREF& target = message == TVM_SETBKCOLOR ? s->back : s->text;
        const COLORREF previous = target;
        target = static_cast<COLORREF>(lParam);
        InvalidateRect(tree, nullptr, FALSE);
        // Where LRESULT has 64 bits, 0xFFFFFFFF would widen to 4294967295, so the unset value is
        // turned into a true -1 for callers that compare with it.
        return static_cast<LRESULT>(previous == 0xFFFFFFFF ? static_cast<LRESULT>(-1) : previous);
    }
    case TVM_GETBKCOLOR: return s->back == 0xFFFFFFFF ? ClassicColour(COLOR_WINDOW) : s->back;
    case TVM_GETTEXTCOLOR: return s->text == 0xFFFFFFFF ? ClassicColour(COLOR_WINDOWTEXT) : s->text;
    case TVM_SETIMAGELIST: {
        HANDLE previous = s->images;
        s->images = reinterpret_cast<HANDLE>(lParam);
        // New images may need taller or lower rows, but a height set by the caller stands.
        if (!s->heightSet) s->itemHeight = 0;
        InvalidateRect(tree, nullptr, FALSE);
        return reinterpret_cast<LRESULT>(previous);
    }
    default: return DefWindowProcW(tree, message, wParam, lParam);
    }
}

} // namespace

void RegisterTreeViewClass()
{
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and a double click couldn't
    // expand an item.
    RegisterControlClass(u"SysTreeView32", TreeProc, CS_DBLCLKS, sizeof(void*));
}

} // namespace user::controls
