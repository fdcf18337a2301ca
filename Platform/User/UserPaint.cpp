// Painting: update regions, visible regions, device contexts over the
// top-level stores, BeginPaint/EndPaint, RedrawWindow, and the screen as
// composed from the stores.
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "Gdi/GdiWindowing.h"
#include "UserInternal.h"

namespace user {

namespace {

// What a device context in use needs until it is released. MakeDC and ScreenDC add the record and
// ReleaseProvidedDC takes it out. Holding the store by shared pointer keeps the pixels alive when
// EnsureStore gives the window a new store meanwhile, and holding the top-level keeps its mutex
// alive while it is locked.
struct DcRecord {
    HWND window = nullptr;
    std::shared_ptr<Window> top; // its drawing lock held; null for the screen
    std::shared_ptr<Store> store; // what the DC's bits point into
};

// Made on the heap and not destroyed, so a release that comes late in process exit still finds the
// map. The code here touches it under the table's lock.
std::unordered_map<HDC, DcRecord>& Dcs()
{
    static auto* dcs = new std::unordered_map<HDC, DcRecord>;
    return *dcs;
}

std::vector<std::uint32_t>& ScreenPixels()
{
    static auto* pixels = new std::vector<std::uint32_t>;
    return *pixels;
}

HRGN EmptyRgn()
{
    return CreateRectRgn(0, 0, 0, 0);
}

// A region that GetRgnBox cannot read leaves the box at zeros, so it counts as empty too.
bool IsEmpty(HRGN region)
{
    RECT box{};
    return GetRgnBox(region, &box) == NULLREGION || box.left >= box.right || box.top >= box.bottom;
}

// A window's origin (its window rectangle's corner) in its top-level's
// store units. Lock held.
POINT StoreOrigin(const Window& w, HWND* top)
{
    // A top-level's store begins at its own window corner, so its place on the screen plays no
    // part here.
    if (!w.parent) {
        if (top) *top = w.handle;
        return POINT{0, 0};
    }
    auto parent = Find(w.parent);
    POINT origin = StoreOrigin(*parent, top);
    // A child's rectangle is in its parent's client units, and a client rectangle is relative to
    // its own window's corner. With a top-level whose client.left is 4 and a child at left 10, the
    // child's x is 0 + 4 + 10 = 14; a grandchild at left 5, in a child whose client.left is 1,
    // gets 14 + 1 + 5 = 20.
    return POINT{origin.x + parent->client.left + w.rect.left, origin.y + parent->client.top + w.rect.top};
}

// The window's shape (rectangle and region) at an origin in store units.
HRGN ShapeAt(const Window& w, POINT origin)
{
    HRGN shape = CreateRectRgn(origin.x, origin.y, origin.x + (w.rect.right - w.rect.left),
                               origin.y + (w.rect.bottom - w.rect.top));
    if (w.region) {
        // The window's region is in the window's own units and must stay so, hence a copy is
        // shifted. The returned shape belongs to the caller, who deletes it.
        HRGN r = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(r, w.region, nullptr, RGN_COPY);
        OffsetRgn(r, origin.x, origin.y);
        CombineRgn(shape, shape, r, RGN_AND);
        DeleteObject(r);
    }
    return shape;
}

// Cuts from a region in store units the visible siblings that lie over the window. The children
// list runs from the topmost down, so the walk stops at the window itself.
void SubtractSiblingsAbove(HRGN region, const Window& w)
{
    auto parent = Find(w.parent);
    if (!parent) return;
    for (HWND s : parent->children) {
        if (s == w.handle) break;
        auto sibling = Find(s);
        if (!sibling || !(sibling->style & WS_VISIBLE)) continue;
        HRGN shape = ShapeAt(*sibling, StoreOrigin(*sibling, nullptr));
        CombineRgn(region, region, shape, RGN_DIFF);
        DeleteObject(shape);
    }
}

// What VisibleRegion reads of one window. Lock held.
void DescribeShape(const Window& w, std::vector<std::intptr_t>& key)
{
    key.insert(key.end(), {reinterpret_cast<std::intptr_t>(w.handle), static_cast<std::intptr_t>(w.style), w.rect.left,
                           w.rect.top, w.rect.right, w.rect.bottom, w.client.left, w.client.top, w.client.right,
                           w.client.bottom, reinterpret_cast<std::intptr_t>(w.region)});
    // A handle value says nothing of a region changed in place, or of a new one that got the same
    // value, so its kind and box go into the key as well.
    if (w.region) {
        RECT box{};
        key.push_back(GetRgnBox(w.region, &box));
        key.insert(key.end(), {box.left, box.top, box.right, box.bottom});
    }
}

void DescribeSiblingsAbove(const Window& w, std::vector<std::intptr_t>& key)
{
    auto parent = Find(w.parent);
    if (!parent) return;
    for (HWND s : parent->children) {
        if (s == w.handle) break;
        if (auto sibling = Find(s)) DescribeShape(*sibling, key);
    }
}

// Everything VisibleRegion(window, clientOnly, flags) depends on, in the
// order it reads it. Lock held.
void VisibleKey(const Window& w, bool clientOnly, DWORD flags, std::vector<std::intptr_t>& key)
{
    key.clear();
    // Only the two flags that VisibleRegion reads are kept, so calls that differ in other flags,
    // such as DCX_INTERSECTRGN, share one cached region.
    key.insert(key.end(), {clientOnly, static_cast<std::intptr_t>(flags & (DCX_CLIPCHILDREN | DCX_CLIPSIBLINGS)),
                           w.minimized});
    DescribeShape(w, key);
    // Hidden children are listed as well: their style is part of the key, so showing one changes
    // it.
    if ((clientOnly && (w.style & WS_CLIPCHILDREN)) || (flags & DCX_CLIPCHILDREN))
        for (HWND c : w.children)
            if (auto child = Find(c)) DescribeShape(*child, key);
    const Window* current = &w;
    std::shared_ptr<Window> parent;
    while (current->parent) {
        // Siblings go in whether or not clipping against them is on. At worst this rebuilds a
        // region that would have come out the same.
        DescribeSiblingsAbove(*current, key);
        parent = Find(current->parent);
        if (!parent) break;
        DescribeShape(*parent, key);
        current = parent.get();
    }
}

// The table's lock is let go on return, so the answer may be outdated at once; MakeDC checks it
// again under both locks.
std::shared_ptr<Window> TopOf(HWND window)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w) return nullptr;
    HWND top = nullptr;
    StoreOrigin(*w, &top);
    return Find(top);
}

// Builds a DC whose bits point straight into the top-level's store, and returns with that
// top-level's drawing lock still held by the calling thread. The lock is recursive, so one thread
// may hold several DCs of the same top-level, while other threads wait until the last is released.
HDC MakeDC(HWND window, bool clientOnly, DWORD flags, HRGN extraScreen)
{
    // The top-level's drawing lock comes before the table's lock; the window
    // may change top-levels until the table's lock is held, then it is
    // looked up again.
    std::shared_ptr<Window> topWindow = TopOf(window);
    std::unique_lock<std::recursive_mutex> drawing;
    std::unique_lock<TableMutex> held(TableLock(), std::defer_lock);
    std::shared_ptr<Window> w;
    POINT origin{};
    for (;;) {
        if (!topWindow) return nullptr;
        drawing = std::unique_lock<std::recursive_mutex>(topWindow->drawing);
        held.lock();
        w = Find(window);
        if (!w) return nullptr;
        HWND top = nullptr;
        origin = StoreOrigin(*w, &top);
        if (top == topWindow->handle) break;
        // Both locks are dropped before the next try. Waiting for another top-level's drawing lock
        // with the table's lock in hand would turn the lock order round and could deadlock.
        held.unlock();
        drawing.unlock(); // while topWindow still holds the lock's window
        topWindow = Find(top);
    }
    EnsureStore(*topWindow);
    auto store = topWindow->store;
    if (!store || !store->bits) return nullptr;
    // One slot for client DCs and one for whole-window DCs, so painting the frame does not push
    // out the client's region. Each slot remembers just its latest key.
    VisibleCache& cache = w->visible[clientOnly ? 0 : 1];
    thread_local std::vector<std::intptr_t> key;
    VisibleKey(*w, clientOnly, flags, key);
    if (!cache.region || key != cache.key) {
        if (cache.region) DeleteObject(cache.region);
        cache.region = VisibleRegion(window, clientOnly, flags);
        // Swapping leaves the old key's memory in the thread's vector for the next call to fill.
        cache.key.swap(key);
    }
    // The DC's point (0,0) in store units. For a child with origin (14,50) and client corner
    // (2,2), a client DC gets (16,52) and a window DC (14,50).
    const POINT corner{origin.x + (clientOnly ? w->client.left : 0), origin.y + (clientOnly ? w->client.top : 0)};
    HRGN visible = nullptr; // own, when not the cached one
    if (extraScreen) {
        // Screen units to the DC's own.
        RECT topRect = topWindow->rect;
        // Take off the top-level's place on the screen, then the DC's corner in the store. With
        // the top-level at (100,50) and corner (16,52), screen point (120,110) becomes (4,8).
        OffsetRgn(extraScreen, -topRect.left - corner.x, -topRect.top - corner.y);
        RECT extraBox{}, visibleBox{};
        // (Copied onto itself, a region reports whether it is a rectangle.)
        const bool covers = CombineRgn(extraScreen, extraScreen, nullptr, RGN_COPY) == SIMPLEREGION &&
            GetRgnBox(extraScreen, &extraBox) != NULLREGION &&
            GetRgnBox(cache.region, &visibleBox) != NULLREGION && extraBox.left <= visibleBox.left &&
            extraBox.top <= visibleBox.top && extraBox.right >= visibleBox.right && extraBox.bottom >= visibleBox.bottom;
        // A rectangle holding the whole visible region (a paint of the whole
        // window) leaves it as it is.
        if (!covers) {
            visible = CreateRectRgn(0, 0, 0, 0);
            CombineRgn(visible, cache.region, extraScreen, RGN_AND);
        }
        // The region is used up here, so after a successful call the caller must neither use nor
        // delete it. BeginPaint hands over its update region this way.
        DeleteObject(extraScreen);
    }
    const int width = clientOnly ? w->client.right - w->client.left : w->rect.right - w->rect.left;
    const int height = clientOnly ? w->client.bottom - w->client.top : w->rect.bottom - w->rect.top;
    // Four bytes a pixel: corner (16,52) in a store 200 pixels wide, stride 800, gives 52 * 800 +
    // 16 * 4 = 41664. The sum is signed because a child placed beyond its parent's left or top
    // edge has a negative corner.
    const std::intptr_t offset = static_cast<std::intptr_t>(corner.y) * store->stride + static_cast<std::intptr_t>(corner.x) * 4;
    const std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(store->bits) + static_cast<std::uintptr_t>(offset);
    // A window with no width or height still gets a DC, of at least one pixel each way. The cached
    // region stays the property of the cache, which deletes it on a rebuild or with the window.
    HDC dc = visible ? GdiCreateSurfaceDC(bits, store->stride, std::max(1, width), std::max(1, height), visible)
                     : GdiCreateSurfaceDCSharing(bits, store->stride, std::max(1, width), std::max(1, height), cache.region);
    if (!dc) return nullptr;
    GdiSetDeviceDepth(dc, TheBackend().ScreenDepth());
    Dcs()[dc] = DcRecord{window, topWindow, store};
    // This gives up the guard without unlocking the mutex. ReleaseProvidedDC unlocks it by hand,
    // and as a mutex must be unlocked by the thread that locked it, a DC has to be released on the
    // thread that got it.
    drawing.release(); // until ReleaseDC
    return dc;
}

// Gives a DC over a snapshot, not over the live stores: drawing into it changes the shared pixel
// buffer, which the next call fills anew.
HDC ScreenDC()
{
    // The screen as it stands: the stores composed over the desktop (each
    // under its drawing lock, so before the table's lock).
    thread_local std::vector<std::uint32_t> composed;
    int width = 0, height = 0;
    ComposeScreen(composed, width, height);
    Guard held(TableLock());
    // Into the buffer in place: a screen DC still held keeps pointing into it.
    auto& pixels = ScreenPixels();
    pixels.assign(composed.begin(), composed.end());
    HRGN all = CreateRectRgn(0, 0, width, height);
    HDC dc = GdiCreateSurfaceDC(reinterpret_cast<std::uintptr_t>(pixels.data()), width * 4, width, height, all);
    if (dc) {
        GdiSetDeviceDepth(dc, TheBackend().ScreenDepth());
        // An empty record has no top-level, so the release neither presents a window nor unlocks
        // anything.
        Dcs()[dc] = DcRecord{};
    }
    return dc;
}

HDC ProvideDC(HWND window)
{
    return window ? GetDCEx(window, nullptr, 0) : ScreenDC();
}

// The record is moved out under the table's lock and the rest runs without it. The DC is deleted
// first, while the record still keeps the store it points into; the top-level is let go only on
// return, after its mutex is unlocked. A DC not in the map gives 0.
int ReleaseProvidedDC(HWND, HDC dc)
{
    DcRecord record;
    {
        Guard held(TableLock());
        auto it = Dcs().find(dc);
        if (it == Dcs().end()) return 0;
        record = std::move(it->second);
        Dcs().erase(it);
    }
    DeleteDC(dc);
    if (record.top) {
        // Shown as this DC left it, before another thread draws again.
        MarkPresent(record.top->handle);
        record.top->drawing.unlock();
    }
    return 1;
}

const GdiWindowDcProvider kProvider{ProvideDC, ReleaseProvidedDC};

// Installed when the library loads: every GetDC of the process now names
// windows of this table. Window-sized masks and buffers are made and dropped
// at every paint; kept in the heap instead of fresh mappings, they cost no
// page faults each time (a GUI process can spare the few megabytes).
struct Installer {
    Installer()
    {
        GdiSetWindowDcProvider(&kProvider);
        mallopt(M_MMAP_THRESHOLD, 8 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 16 * 1024 * 1024);
    }
    ~Installer() { GdiSetWindowDcProvider(nullptr); }
} gInstaller;

void PaintNow(HWND window, bool children)
{
    auto w = Find(window);
    if (!w) return;
    // The lock covers the test alone. WM_PAINT goes out without it, because the window procedure
    // will take a drawing lock, which must come before the table's.
    bool needs;
    {
        Guard held(TableLock());
        needs = VisibleChain(*w) && NeedsPaint(*w);
    }
    if (needs) SendMessageW(window, WM_PAINT, 0, 0);
    if (!children) return;
    std::vector<HWND> kids;
    {
        Guard held(TableLock());
        if (auto again = Find(window)) kids = again->children;
    }
    // The list is a copy, since a paint handler may add, destroy or reorder children. It runs
    // topmost first, so walking it backwards paints the lower children before those that overlap
    // them.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) PaintNow(*it, true);
}

} // namespace

VisibleCache::~VisibleCache()
{
    if (region) DeleteObject(region);
}

RECT WindowRectInStore(const Window& window, HWND* top)
{
    const POINT origin = StoreOrigin(window, top);
    return RECT{origin.x, origin.y, origin.x + (window.rect.right - window.rect.left),
                origin.y + (window.rect.bottom - window.rect.top)};
}

// Starts from the window's shape in store units, cuts away what covers or bounds it, and shifts
// the rest to the DC's units. The caller owns the result. Whatever this reads must also go into
// VisibleKey, or MakeDC would go on using an outdated cached region.
HRGN VisibleRegion(HWND window, bool clientOnly, DWORD flags)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w || !VisibleChain(*w) || w->minimized) return EmptyRgn();
    HWND top = nullptr;
    const POINT origin = StoreOrigin(*w, &top);
    HRGN region = ShapeAt(*w, origin);
    if (clientOnly) {
        HRGN client = CreateRectRgn(origin.x + w->client.left, origin.y + w->client.top, origin.x + w->client.right,
                                    origin.y + w->client.bottom);
        CombineRgn(region, region, client, RGN_AND);
        DeleteObject(client);
    }
    // The window's own WS_CLIPCHILDREN style counts for client DCs only; a whole-window DC leaves
    // its children out only when the flag asks for it.
    if ((clientOnly && (w->style & WS_CLIPCHILDREN)) || (flags & DCX_CLIPCHILDREN)) {
        for (HWND c : w->children) {
            auto child = Find(c);
            if (!child || !(child->style & WS_VISIBLE)) continue;
            HRGN shape = ShapeAt(*child, StoreOrigin(*child, nullptr));
            CombineRgn(region, region, shape, RGN_DIFF);
            DeleteObject(shape);
        }
    }
    if (w->parent && ((w->style & WS_CLIPSIBLINGS) || (flags & DCX_CLIPSIBLINGS))) SubtractSiblingsAbove(region, *w);
    // Every ancestor's client area (and shape) holds its children.
    std::shared_ptr<Window> current = w;
    while (current->parent) {
        auto parent = Find(current->parent);
        const POINT p = StoreOrigin(*parent, nullptr);
        HRGN client = CreateRectRgn(p.x + parent->client.left, p.y + parent->client.top, p.x + parent->client.right,
                                    p.y + parent->client.bottom);
        CombineRgn(region, region, client, RGN_AND);
        DeleteObject(client);
        if (parent->region) {
            HRGN shape = ShapeAt(*parent, p);
            CombineRgn(region, region, shape, RGN_AND);
            DeleteObject(shape);
        }
        // A sibling lying over an ancestor hides this window as well. Here the ancestor's own
        // style decides; the caller's flags apply to the window itself.
        if (parent->parent && (parent->style & WS_CLIPSIBLINGS)) SubtractSiblingsAbove(region, *parent);
        current = parent;
    }
    OffsetRgn(region, -origin.x - (clientOnly ? w->client.left : 0), -origin.y - (clientOnly ? w->client.top : 0));
    return region;
}

bool NeedsPaint(const Window& w)
{
    if (w.update && !IsEmpty(w.update)) return true;
    // Without a border or caption the client rectangle fills the window, and a dirty frame alone
    // must not call for a WM_PAINT: there would be nothing to draw.
    const bool hasFrame = w.client.left > 0 || w.client.top > 0 || w.client.right < w.rect.right - w.rect.left ||
        w.client.bottom < w.rect.bottom - w.rect.top;
    return w.frameDirty && hasFrame;
}

// Adds a region in client units, or the whole client area when it is null, to what waits to be
// painted. The caller keeps clientRegion. Children are reached by recursion, each with its own
// part of the area.
void InvalidateArea(Window& w, HRGN clientRegion, bool erase, bool children)
{
    Guard held(TableLock());
    // What is not shown has nothing to paint; showing it invalidates it.
    if (!VisibleChain(w)) return;
    const int width = w.client.right - w.client.left, height = w.client.bottom - w.client.top;
    HRGN area = CreateRectRgn(0, 0, std::max(0, width), std::max(0, height));
    if (clientRegion) CombineRgn(area, area, clientRegion, RGN_AND);
    if (IsEmpty(area)) {
        DeleteObject(area);
        return;
    }
    if (w.update) {
        CombineRgn(w.update, w.update, area, RGN_OR);
    } else {
        w.update = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(w.update, area, nullptr, RGN_COPY);
    }
    // Once asked for, erasing stays due until BeginPaint takes it or RDW_NOERASE clears it; a
    // later call without erase does not cancel it.
    w.erase = w.erase || erase;
    if (children) {
        for (HWND c : w.children) {
            auto child = Find(c);
            if (!child) continue;
            HRGN part = CreateRectRgn(child->rect.left, child->rect.top, child->rect.right, child->rect.bottom);
            CombineRgn(part, part, area, RGN_AND);
            if (!IsEmpty(part)) {
                // From the parent's client units to the child's: with the child at left 10 and its
                // client.left 2, the parent's x 15 becomes 3. The frame is marked separately, as
                // the call below deals with the client area alone and does nothing if the part
                // misses it.
                OffsetRgn(part, -child->rect.left - child->client.left, -child->rect.top - child->client.top);
                child->frameDirty = true;
                InvalidateArea(*child, part, erase, true);
            }
            DeleteObject(part);
        }
    }
    DeleteObject(area);
    if (w.thread) WakeThread(*w.thread);
}

// The rectangle is in the parent's client units. The parent's children are included, because what
// shows there may belong to a sibling of this window.
void InvalidateParentArea(const Window& w, const RECT& rectInParent)
{
    Guard held(TableLock());
    auto parent = Find(w.parent);
    if (!parent) return;
    HRGN area = CreateRectRgn(rectInParent.left, rectInParent.top, rectInParent.right, rectInParent.bottom);
    InvalidateArea(*parent, area, true, true);
    DeleteObject(area);
}

// A store is replaced rather than resized, so a DC still open on the old one goes on drawing into
// valid memory. Even an empty window gets one pixel each way.
void EnsureStore(Window& w)
{
    const int width = std::max(1, static_cast<int>(w.rect.right - w.rect.left));
    const int height = std::max(1, static_cast<int>(w.rect.bottom - w.rect.top));
    if (w.store && w.store->width == width && w.store->height == height) return;
    auto store = std::make_shared<Store>();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory, which the offset in MakeDC and the row
    // walk in ComposeScreen count on.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    store->bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!store->bitmap) return;
    store->bits = static_cast<std::uint8_t*>(bits);
    store->width = width;
    store->height = height;
    store->stride = width * 4;
    std::memset(store->bits, 0, static_cast<std::size_t>(store->stride) * height);
    // Going from 100x50 to 80x60 copies 50 rows of 80 pixels, 320 bytes each; the 10 new rows keep
    // the zeros written above.
    if (w.store) {
        // What was drawn stays where it was.
        const int rows = std::min(height, w.store->height), columns = std::min(width, w.store->width);
        for (int y = 0; y < rows; ++y)
            std::memcpy(store->bits + static_cast<std::size_t>(y) * store->stride,
                        w.store->bits + static_cast<std::size_t>(y) * w.store->stride, static_cast<std::size_t>(columns) * 4);
    }
    w.store = std::move(store);
}

void MarkPresent(HWND top)
{
    TheBackend().Present(top);
}

// A source pixel over a destination pixel with a constant alpha, channel
// by channel, rounded.
std::uint32_t BlendConstant(std::uint32_t source, std::uint32_t destination, std::uint32_t alpha)
{
    // The 127 rounds to nearest. Source 200 over 100 at alpha 128 gives (25600 + 12700 + 127) /
    // 255 = 150, and alpha 255 returns the source itself. The top byte stays zero.
    std::uint32_t out = 0;
    for (int shift : {0, 8, 16}) {
        const std::uint32_t s = (source >> shift) & 0xFF, d = (destination >> shift) & 0xFF;
        out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    return out;
}

void ComposeScreen(std::vector<std::uint32_t>& pixels, int& width, int& height)
{
    // The windows are gathered first and the table's lock dropped, so that each drawing lock can
    // be taken before it below. Callers must not hold the table's lock either. The shared pointers
    // keep windows alive that are destroyed in between.
    std::vector<std::shared_ptr<Window>> tops;
    {
        Guard held(TableLock());
        width = ScreenWidth();
        height = ScreenHeight();
        for (HWND h : TopLevels())
            if (auto w = Find(h)) tops.push_back(std::move(w));
    }
    const DWORD desktop = ClassicColour(COLOR_BACKGROUND);
    // A COLORREF has red in its lowest byte while the pixels have blue there, so the channels are
    // swapped: RGB(0,128,255), stored as 0x00FF8000, becomes 0x000080FF.
    const std::uint32_t fill = (GetRValue(desktop) << 16) | (GetGValue(desktop) << 8) | GetBValue(desktop);
    pixels.assign(static_cast<std::size_t>(width) * height, fill);
    // Later windows overwrite earlier ones, so the list has to run from the bottom window to the
    // top one.
    for (const auto& w : tops) {
        std::lock_guard<std::recursive_mutex> drawing(w->drawing);
        Guard held(TableLock());
        // Checked only now, since the window may have been hidden, minimized or given a parent
        // after the list was made.
        if (w->parent || !(w->style & WS_VISIBLE) || w->minimized || !w->store) continue;
        const Store& s = *w->store;
        for (int y = 0; y < s.height; ++y) {
            const int sy = w->rect.top + y;
            if (sy < 0 || sy >= height) continue;
            const auto* row = reinterpret_cast<const std::uint32_t*>(s.bits + static_cast<std::size_t>(y) * s.stride);
            for (int x = 0; x < s.width; ++x) {
                const int sx = w->rect.left + x;
                if (sx < 0 || sx >= width) continue;
                if (w->region && !PtInRegion(w->region, x, y)) continue;
                std::uint32_t& to = pixels[static_cast<std::size_t>(sy) * width + sx];
                // A negative alpha means none was set; such a window is copied as it is, even with
                // the layered style.
                if (w->layeredAlpha >= 0 && (w->exStyle & WS_EX_LAYERED)) {
                    to = BlendConstant(row[x], to, static_cast<std::uint32_t>(w->layeredAlpha));
                    continue;
                }
                to = row[x] & 0x00FFFFFFu;
            }
        }
    }
}

} // namespace user

using namespace user;

BOOL UpdateLayeredWindow(HWND window, HDC, POINT* position, SIZE* size, HDC source, POINT* sourcePosition, COLORREF,
                         const BLENDFUNCTION* blend, DWORD flags)
{
    {
        Guard held(TableLock());
        auto w = Find(window);
        if (!w || w->parent || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
    }
    if (position || size) {
        UINT move = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!position) move |= SWP_NOMOVE;
        if (!size) move |= SWP_NOSIZE;
        SetWindowPos(window, nullptr, position ? position->x : 0, position ? position->y : 0, size ? size->cx : 0,
                     size ? size->cy : 0, move);
    }
    if (source) {
        RECT r{};
        GetWindowRect(window, &r);
        // The whole-window DC is used because the caller's picture covers the frame as well as the
        // client area.
        if (HDC dc = GetWindowDC(window)) {
            BitBlt(dc, 0, 0, r.right - r.left, r.bottom - r.top, source, sourcePosition ? sourcePosition->x : 0,
                   sourcePosition ? sourcePosition->y : 0, SRCCOPY);
            ReleaseDC(window, dc);
        }
    }
    {
        // Looked up again, as moving the window can run its procedure, which may destroy it.
        Guard held(TableLock());
        auto w = Find(window);
        if (!w) return FALSE;
        // Without a blend to apply, an alpha set earlier is kept, and one never set becomes fully
        // opaque.
        if ((flags & ULW_ALPHA) && blend) w->layeredAlpha = blend->SourceConstantAlpha;
        else if (w->layeredAlpha < 0) w->layeredAlpha = 255;
    }
    // The content is the caller's: nothing is left to paint.
    ValidateRect(window, nullptr);
    // Releasing the DC has presented the pixels already, but the alpha was set after that and
    // there may have been no source at all.
    MarkPresent(window);
    return TRUE;
}

// Without DCX_WINDOW the DC covers the client area. The clip region is in screen units and counts
// only together with DCX_INTERSECTRGN; otherwise it is left alone.
HDC GetDCEx(HWND window, HRGN clip, DWORD flags)
{
    if (!window) return ScreenDC();
    auto w = Find(window);
    if (!w || w->messageOnly) return nullptr;
    return MakeDC(window, !(flags & DCX_WINDOW), flags, (flags & DCX_INTERSECTRGN) ? clip : nullptr);
}

HDC GetWindowDC(HWND window)
{
    return GetDCEx(window, nullptr, DCX_WINDOW);
}

HWND WindowFromDC(HDC dc)
{
    Guard held(TableLock());
    auto it = Dcs().find(dc);
    return it == Dcs().end() ? nullptr : it->second.window;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    auto w = Find(window);
    if (!w || paint == nullptr || w->thread != &Current()) return nullptr;
    HRGN area = nullptr;
    bool erase = false, frame = false;
    {
        Guard held(TableLock());
        // Region and marks are taken off the window before any message goes out, so whatever the
        // handlers invalidate starts a new update region and leads to another paint instead of
        // being lost.
        area = w->update ? w->update : CreateRectRgn(0, 0, 0, 0);
        w->update = nullptr;
        erase = w->erase;
        w->erase = false;
        frame = w->frameDirty;
        w->frameDirty = false;
    }
    if (frame) SendMessageW(window, WM_NCPAINT, 1, 0);
    std::memset(paint, 0, sizeof *paint);
    RECT box{};
    GetRgnBox(area, &box);
    // Read before the shift below, because rcPaint is in client units.
    paint->rcPaint = box;
    // The update region in screen units, as GetDCEx takes it.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    OffsetRgn(area, origin.x, origin.y);
    HDC dc = GetDCEx(window, area, DCX_INTERSECTRGN);
    paint->hdc = dc;
    // fErase tells the caller to draw the background itself: it is set when the WM_ERASEBKGND
    // handler returned zero.
    if (erase && dc) paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

// Releasing the DC presents the window and frees the drawing lock held since BeginPaint. The
// update region needs no work here, as BeginPaint took it away.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (paint == nullptr || !paint->hdc) return FALSE;
    return ReleaseDC(window, paint->hdc) != 0;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags)
{
    if (!window) {
        for (HWND top : TopLevels()) RedrawWindow(top, rect, region, flags | RDW_ALLCHILDREN);
        return TRUE;
    }
    auto w = Find(window);
    if (!w) return FALSE;
    // RDW_ALLCHILDREN wins over the rest; with neither child flag, a window that clips its
    // children leaves them out.
    const bool children =
        (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
    {
        Guard held(TableLock());
        // Gone with its thread since the lookup: nothing is left to redraw.
        if (FindLocked(window) != w.get()) return FALSE;
        HRGN area = nullptr;
        // A region goes before a rectangle, and with neither the area stays null, which means the
        // whole client area. The caller's region is copied and remains the caller's.
        if (region) {
            area = CreateRectRgn(0, 0, 0, 0);
            CombineRgn(area, region, nullptr, RGN_COPY);
        } else if (rect) {
            area = CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
        }
        if (flags & RDW_INVALIDATE) {
            InvalidateArea(*w, area, (flags & RDW_ERASE) != 0, children);
            if (flags & RDW_FRAME) {
                w->frameDirty = true;
                WakeThread(*w->thread);
            }
        } else if (flags & RDW_VALIDATE) {
            // Taking an area away may leave an empty region behind rather than null; NeedsPaint
            // treats both alike.
            if (w->update) {
                if (area)
                    CombineRgn(w->update, w->update, area, RGN_DIFF);
                else {
                    DeleteObject(w->update);
                    w->update = nullptr;
                }
            }
            if (flags & RDW_NOFRAME) w->frameDirty = false;
        }
        if (flags & RDW_NOERASE) w->erase = false;
        if (area) DeleteObject(area);
    }
    // Outside the lock, since these send messages straight to window procedures.
    if (flags & RDW_UPDATENOW)
        PaintNow(window, children);
    else if ((flags & RDW_ERASENOW) && w->frameDirty) {
        {
            Guard held(TableLock());
            w->frameDirty = false;
        }
        SendMessageW(window, WM_NCPAINT, 1, 0);
    }
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase)
{
    return RedrawWindow(window, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase)
{
    return RedrawWindow(window, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    // RDW_NOCHILDREN fits, as validating changes this window's update region alone. A null
    // rectangle validates all of it.
    return RedrawWindow(window, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w) return FALSE;
    RECT box{0, 0, 0, 0};
    if (w->update) GetRgnBox(w->update, &box);
    // An empty region's box is brought to plain zeros, so the result below is FALSE and the caller
    // gets a clean rectangle.
    if (box.left >= box.right || box.top >= box.bottom) box = RECT{0, 0, 0, 0};
    if (rect) *rect = box;
    return box.right > box.left;
}

// The caller's region must exist already; it is overwritten with a copy, and the window's update
// region stays as it was.
int GetUpdateRgn(HWND window, HRGN region, BOOL)
{
    Guard held(TableLock());
    auto w = Find(window);
    if (!w || !region) return RGN_ERROR;
    if (!w->update) {
        HRGN empty = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(region, empty, nullptr, RGN_COPY);
        DeleteObject(empty);
        return NULLREGION;
    }
    return CombineRgn(region, w->update, nullptr, RGN_COPY);
}

BOOL UpdateWindow(HWND window)
{
    auto w = Find(window);
    if (!w) return FALSE;
    // Paints this window alone, at once, and only if something is due; its children wait for their
    // own WM_PAINT.
    PaintNow(window, false);
    return TRUE;
}

BOOL DrawVideoFrame(HWND window, const BITMAPINFO* info, const void* bits)
{
    if (!info || !bits || !IsWindow(window)) return FALSE;
    RECT client{};
    GetClientRect(window, &client);
    HDC dc = GetDC(window);
    if (!dc) return FALSE;
    // COLORONCOLOR drops rows and columns instead of averaging them, which is cheaper for each
    // frame.
    SetStretchBltMode(dc, COLORONCOLOR);
    // A top-down picture has a negative height. The stretch call takes the source height as a
    // positive count, so -240 becomes 240, and reads the row order from the header.
    const LONG height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
    const int drawn = StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, info->bmiHeader.biWidth, height, bits,
                                    info, DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(window, dc);
    return drawn > 0;
}

BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT*)
{
    auto w = Find(window);
    if (!w) return FALSE;
    // Only a scroll of the whole client area carries the children along. They move without
    // redrawing, because the invalidation at the end covers everything anyway.
    if (!scroll) {
        std::vector<HWND> children;
        {
            Guard held(TableLock());
            children = w->children;
        }
        for (HWND c : children) {
            auto child = Find(c);
            if (child)
                SetWindowPos(c, nullptr, child->rect.left + dx, child->rect.top + dy, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        }
    }
    // The whole area is painted again rather than moved: stores are cheap to
    // redraw and nothing stale can stay behind.
    return InvalidateRect(window, scroll, TRUE);
}

