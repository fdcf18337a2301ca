// Handle table, object lifetime, device-context state and DIB sections.
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "GdiInternal.h"
#include "GdiWindowing.h"
#include "GdiSection.h"
#include "GdiTesting.h"

namespace gdi {
namespace {

// Holds the GDI objects in one map from handle value to shared pointer, and builds the create,
// select, clip and delete calls on it. A call turns its handle into a shared pointer under the
// table's lock, then works on the object through that pointer. Selecting a bitmap, brush, pen or
// font raises its select count, and DeleteObject refuses an object while that count is above zero.
// The lock is not recursive, so code that holds it uses insertLocked and the map directly, not
// insert or the lookups. Pixel memory comes from a small pool of its own, and bitmaps hand it back
// when their last reference goes.
struct Table {
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
    // Only moves up, in steps of 4, so a deleted handle's value is not handed straight to a new
    // object.
    std::uintptr_t next = 0x10000;
    // Objects in the map that are not stock: raised on insertion, lowered by DeleteObject and
    // DeleteDC.
    long live = 0;
    HGDIOBJ stockBitmap = nullptr;
    HGDIOBJ stockWhite = nullptr;
    HGDIOBJ stockBlack = nullptr;
    HGDIOBJ stockNullBrush = nullptr;
    HGDIOBJ stockBlackPen = nullptr;
    HGDIOBJ stockNullPen = nullptr;
    HGDIOBJ stockFont = nullptr;
};

// The caller holds t.lock, except while table() is still building a Table that no one else can
// see. Set the stock flag before the call, since it decides whether the object is counted as live.
HGDIOBJ insertLocked(Table& t, std::shared_ptr<Object> object)
{
    // No handle has 0 in its low 16 bits: WM_NCPAINT's wParam and code
    // that keeps only a handle's low word read 0 and 1 as "no region" and
    // "the whole window".
    if ((t.next & 0xFFFFu) == 0) t.next += 4;
    // The first handle is 0x10004, because 0x10000 is skipped. Likewise, after 0x1FFFC the counter
    // reaches 0x20000 and the next handle is 0x20004.
    std::uintptr_t id = t.next;
    t.next += 4;
    if (!object->stock) ++t.live;
    t.objects.emplace(id, std::move(object));
    return reinterpret_cast<HGDIOBJ>(id);
}

Table& table()
{
    // Built once, never destroyed: handles may be released from static
    // destructors of other modules after this one has gone.
    static Table* t = [] {
        // The stock objects go in through insertLocked. Calling insert here would call table()
        // again while its static is still being initialised.
        auto* tab = new Table;
        auto mono = std::make_shared<Bitmap>();
        mono->stock = true;
        mono->isDib = false;
        mono->width = 1;
        mono->height = 1;
        mono->bpp = 1;
        // One pixel of one bit still takes a full 32-bit row, which is the 4 bytes allocated on
        // the next line.
        mono->stride = 4;
        mono->bits = static_cast<std::uint8_t*>(std::calloc(1, 4));
        // With pooledBytes left at 0, the destructor would send these bits to free, matching the
        // calloc above.
        mono->ownsBits = true;
        // Index 0 is black and index 1 is white, so the zeroed pixel reads as black.
        mono->colours = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        tab->stockBitmap = insertLocked(*tab, mono);
        auto white = std::make_shared<Brush>();
        white->stock = true;
        white->colour = RGB(255, 255, 255);
        tab->stockWhite = insertLocked(*tab, white);
        auto black = std::make_shared<Brush>();
        black->stock = true;
        black->colour = RGB(0, 0, 0);
        tab->stockBlack = insertLocked(*tab, black);
        auto hollow = std::make_shared<Brush>();
        hollow->stock = true;
        hollow->hollow = true;
        tab->stockNullBrush = insertLocked(*tab, hollow);
        auto pen = std::make_shared<Pen>();
        // Pen's defaults (solid, width 0, colour 0) already describe the black pen.
        pen->stock = true;
        tab->stockBlackPen = insertLocked(*tab, pen);
        auto nullPen = std::make_shared<Pen>();
        nullPen->stock = true;
        nullPen->style = PS_NULL;
        tab->stockNullPen = insertLocked(*tab, nullPen);
        // What a fresh DC holds: no face until one is selected.
        auto font = std::make_shared<Font>();
        font->stock = true;
        tab->stockFont = insertLocked(*tab, font);
        return tab;
    }();
    return *t;
}

// Off-screen pictures of a window's size are made and dropped on every
// paint. Large blocks come from and go back to the system each time, and
// touching fresh pages again costs more than the painting into them: a few
// dropped blocks are kept for the next picture of the same size.
class PixelPool {
public:
    // Smaller blocks bypass the pool in both directions and go straight to calloc and free.
    static constexpr std::size_t kSmallest = 64 * 1024;

    // Zeroed bytes, as calloc gives them.
    std::uint8_t* take(std::size_t bytes)
    {
        // Only an exact size match is reused, so a block's recorded size stays its real size.
        if (bytes >= kSmallest) {
            std::uint8_t* kept = nullptr;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                for (std::size_t i = 0; i < m_count; ++i)
                    if (m_blocks[i].bytes == bytes) {
                        kept = m_blocks[i].bits;
                        m_held -= bytes;
                        // The last block fills the gap, which keeps the array dense without a
                        // shift but can put a newer block ahead of older ones.
                        m_blocks[i] = m_blocks[--m_count];
                        break;
                    }
            }
            if (kept) {
                // Cleared after the lock is released: the block has left the pool and belongs to
                // this call alone, so other threads need not wait for the memset.
                std::memset(kept, 0, bytes);
                return kept;
            }
        }
        // calloc may return null for zero bytes, which a caller would take for a failed
        // allocation, so at least one byte is requested.
        return static_cast<std::uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    }

    // Takes ownership of bits. The size must be the one passed to take, because a later take
    // trusts it when matching and clearing.
    void give(std::uint8_t* bits, std::size_t bytes)
    {
        // A block larger than the whole budget is freed directly. This also guarantees that the
        // eviction loop ends, at the latest with an empty pool, with room for the new block.
        if (bytes >= kSmallest && bytes <= kMostHeld) {
            // Evicted blocks are collected here and freed once the lock is released, so that no
            // thread waits on free.
            std::uint8_t* dropped[kMostBlocks + 1] = {};
            std::size_t droppedCount = 0;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // The oldest go first.
                while (m_count > 0 && (m_count == kMostBlocks || m_held + bytes > kMostHeld)) {
                    // With two 10 MiB blocks held, giving a third makes 30 MiB, over the 24 MiB
                    // limit. The first is dropped and the pool ends at 20 MiB.
                    dropped[droppedCount++] = m_blocks[0].bits;
                    m_held -= m_blocks[0].bytes;
                    for (std::size_t i = 1; i < m_count; ++i) m_blocks[i - 1] = m_blocks[i];
                    --m_count;
                }
                m_blocks[m_count++] = {bits, bytes};
                m_held += bytes;
            }
            for (std::size_t i = 0; i < droppedCount; ++i) std::free(dropped[i]);
            return;
        }
        std::free(bits);
    }

private:
    static constexpr std::size_t kMostBlocks = 8;
    static constexpr std::size_t kMostHeld = 24u << 20;
    struct Block {
        std::uint8_t* bits;
        std::size_t bytes;
    };
    std::mutex m_lock;
    Block m_blocks[kMostBlocks] = {};
    std::size_t m_count = 0;
    std::size_t m_held = 0;
};

PixelPool& pixelPool()
{
    // Never destroyed: bitmaps may go after static destruction began.
    static PixelPool* pool = new PixelPool;
    return *pool;
}

} // namespace

// The order of the tests picks the way the bits were obtained: a mapping is unmapped by the base
// and length mapSection reported, pool memory goes back with its size, and plain calloc memory is
// freed. A view has neither mapBase nor ownsBits, so its pixels are left alone.
Bitmap::~Bitmap()
{
    if (mapBase)
        munmap(mapBase, mapLength);
    else if (ownsBits && pooledBytes)
        pixelPool().give(bits, pooledBytes);
    else if (ownsBits)
        std::free(bits);
}

// Takes the table lock itself, so it must not be called by code that already holds it.
HGDIOBJ insert(std::shared_ptr<Object> object)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return insertLocked(t, std::move(object));
}

// Returns a shared reference, so the object stays alive for the caller even if another thread
// deletes its handle meanwhile. Null and unknown handles both give null.
std::shared_ptr<Object> lookup(HGDIOBJ handle)
{
    if (!handle) return nullptr;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

// The kind test is what makes the static cast valid. A handle of another kind gives null, just
// like an unknown one. The other typed lookups follow the same pattern.
std::shared_ptr<Bitmap> lookupBitmap(HGDIOBJ handle)
{
    auto o = lookup(handle);
    return o && o->kind == Kind::Bitmap ? std::static_pointer_cast<Bitmap>(o) : nullptr;
}

std::shared_ptr<Brush> lookupBrush(HGDIOBJ handle)
{
    auto o = lookup(handle);
    return o && o->kind == Kind::Brush ? std::static_pointer_cast<Brush>(o) : nullptr;
}

std::shared_ptr<DC> lookupDC(HDC handle)
{
    auto o = lookup(handle);
    return o && o->kind == Kind::DC ? std::static_pointer_cast<DC>(o) : nullptr;
}

std::shared_ptr<Pen> lookupPen(HGDIOBJ handle)
{
    auto o = lookup(handle);
    return o && o->kind == Kind::Pen ? std::static_pointer_cast<Pen>(o) : nullptr;
}

std::shared_ptr<Region> lookupRegion(HGDIOBJ handle)
{
    auto o = lookup(handle);
    return o && o->kind == Kind::Region ? std::static_pointer_cast<Region>(o) : nullptr;
}

std::shared_ptr<Font> lookupFont(HGDIOBJ handle)
{
    auto o = lookup(handle);
    return o && o->kind == Kind::Font ? std::static_pointer_cast<Font>(o) : nullptr;
}

// Keeps clip equal to the box of clipRegion whenever a region is set, so visibleRect can work from
// the rectangle alone. It does not touch the handle table, which lets SelectObject call it with
// the lock held.
void setClip(DC& dc, const Region* region)
{
    if (dc.systemClip) {
        // A window's DC never draws outside its visible region, whatever
        // clip is selected; no clip means the visible region itself (shared:
        // clips are replaced, never changed in place).
        std::shared_ptr<Region> effective = dc.systemClip;
        if (region) {
            // The intersection is made in a fresh copy, because combine writes to its first
            // argument and both the caller's region and the visible region must stay as they are.
            effective = std::make_shared<Region>(*region);
            combine(*effective, *dc.systemClip, RGN_AND);
        }
        dc.clipped = true;
        dc.clip = effective->box;
        dc.clipRegion = std::move(effective);
        return;
    }
    if (!region) {
        // The old rectangle stays in clip but is ignored while clipped is false.
        dc.clipped = false;
        dc.clipRegion.reset();
        return;
    }
    dc.clipped = true;
    // Copied, so the caller may change or delete its region afterwards without moving the clip.
    dc.clipRegion = std::make_shared<Region>(*region);
    dc.clip = region->box;
}

int strideOf(int width, int bpp)
{
    // Rows are rounded up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 units, so 16 bytes rather than 15.
    return static_cast<int>(((static_cast<long long>(width) * bpp + 31) / 32) * 4);
}

bool checkInfo(const BITMAPINFO* info, UINT usage)
{
    if (!info || usage != DIB_RGB_COLORS) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // Headers longer than BITMAPINFOHEADER are accepted, since the colour table is found through
    // biSize. A height of INT32_MIN is refused because absHeight could not negate it within an
    // int.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
        h.biPlanes != 1 || h.biCompression != BI_RGB)
        return false;
    switch (h.biBitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
    }
    // fillFromInfo copies biClrUsed entries into a table of 2^bpp, so a larger count would write
    // past its end. At 4 bits, 16 is accepted and 17 refused.
    if (h.biBitCount <= 8 && h.biClrUsed > (1u << h.biBitCount)) return false;
    // In 64 bits: a stride that does not fit an int must not wrap into one.
    long long stride = ((static_cast<long long>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    // 40000 x 40000 at 32 bits needs 160000 * 40000 = 6.4 billion bytes and is refused. The cap
    // keeps byte counts within an int for later code.
    long long bytes = stride * (h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight);
    return bytes > 0 && bytes <= 0x7FFFFFFF;
}

namespace {

// Expects a header that checkInfo has accepted, and relies on it for the table size and the byte
// count. The pixel pointer and its ownership are left to the caller.
void fillFromInfo(Bitmap& bm, const BITMAPINFO* info)
{
    const BITMAPINFOHEADER& h = info->bmiHeader;
    bm.width = h.biWidth;
    bm.height = h.biHeight;
    bm.bpp = h.biBitCount;
    bm.stride = strideOf(bm.width, bm.bpp);
    bm.colours.clear();
    if (bm.bpp <= 8) {
        unsigned entries = 1u << bm.bpp;
        // A biClrUsed of 0 means a full table.
        unsigned given = h.biClrUsed ? h.biClrUsed : entries;
        // The colour table follows the header, whatever its declared size.
        const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
        // Entries the header does not supply stay black. An 8-bit DIB that declares 16 colours
        // gets those 16 and 240 black ones, so any pixel value has an entry.
        bm.colours.assign(entries, RGBQUAD{0, 0, 0, 0});
        for (unsigned i = 0; i < given; ++i) bm.colours[i] = table[i];
    }
    bm.header = h;
    // Only the plain header is stored, so its size is restated whatever the caller's header
    // declared.
    bm.header.biSize = sizeof(BITMAPINFOHEADER);
    bm.header.biSizeImage = static_cast<DWORD>(bm.stride) * bm.absHeight();
    if (bm.bpp <= 8)
        bm.header.biClrUsed = h.biClrUsed ? h.biClrUsed : (1u << bm.bpp);
    else
        bm.header.biClrUsed = 0;
}

} // namespace

// The view points into the caller's memory, which must outlive it. Constness is cast away only
// because Bitmap holds a mutable pointer, so a view over read-only pixels must only be read.
bool makeView(const BITMAPINFO* info, const void* bits, Bitmap& view)
{
    if (!checkInfo(info, DIB_RGB_COLORS) || !bits) return false;
    fillFromInfo(view, info);
    view.bits = static_cast<std::uint8_t*>(const_cast<void*>(bits));
    view.ownsBits = false;
    return true;
}

bool intersect(RECT& a, const RECT& b)
{
    if (b.left > a.left) a.left = b.left;
    if (b.top > a.top) a.top = b.top;
    if (b.right < a.right) a.right = b.right;
    if (b.bottom < a.bottom) a.bottom = b.bottom;
    return a.left < a.right && a.top < a.bottom;
}

RECT rectOf(long long x, long long y, long long width, long long height)
{
    auto clamp = [](long long v) {
        return static_cast<LONG>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    // The sums are made in 64 bits before clamping: x 2147483000 with width 1000 gives a right
    // edge of 2147483647 instead of wrapping negative.
    return RECT{clamp(x), clamp(y), clamp(x + width), clamp(y + height)};
}

// Without a bitmap the result is empty, whatever the clip.
RECT visibleRect(const DC& dc)
{
    RECT r{0, 0, 0, 0};
    if (dc.bitmap) {
        r.right = dc.bitmap->width;
        r.bottom = dc.bitmap->absHeight();
    }
    if (dc.clipped) intersect(r, dc.clip);
    // Collapses what intersect may leave inverted, so widths and heights computed from the result
    // are not negative.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

} // namespace gdi

using namespace gdi;

HDC CreateCompatibleDC(HDC reference)
{
    // The reference is only checked for being a live DC; nothing is copied from it. The check
    // comes before the lock because lookupDC takes the same one.
    if (reference && !lookupDC(reference)) return nullptr;
    Table& t = table();
    auto dc = std::make_shared<DC>();
    std::lock_guard<std::mutex> guard(t.lock);
    // The stock handles stay in the map, since DeleteObject leaves stock objects in place, so at()
    // finds them.
    auto bm = t.objects.at(reinterpret_cast<std::uintptr_t>(t.stockBitmap));
    auto br = t.objects.at(reinterpret_cast<std::uintptr_t>(t.stockWhite));
    dc->bitmap = std::static_pointer_cast<Bitmap>(bm);
    dc->bitmapHandle = t.stockBitmap;
    dc->brush = std::static_pointer_cast<Brush>(br);
    dc->brushHandle = t.stockWhite;
    // Each count raised here is lowered again by SelectObject or DeleteDC. No font is selected
    // yet, so the DC's font pointer stays null.
    ++bm->selectCount;
    ++br->selectCount;
    auto pen = t.objects.at(reinterpret_cast<std::uintptr_t>(t.stockBlackPen));
    dc->pen = std::static_pointer_cast<Pen>(pen);
    dc->penHandle = t.stockBlackPen;
    ++pen->selectCount;
    return static_cast<HDC>(insertLocked(t, dc));
}

BOOL DeleteDC(HDC handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (!handle || it == t.objects.end() || it->second->kind != Kind::DC) return FALSE;
    auto dc = std::static_pointer_cast<DC>(it->second);
    // Lowering the counts is what lets the objects that were selected be deleted afterwards.
    if (dc->bitmap) --dc->bitmap->selectCount;
    if (dc->brush) --dc->brush->selectCount;
    if (dc->pen) --dc->pen->selectCount;
    if (dc->font) --dc->font->selectCount;
    // Dropped here rather than left to the destructor, since another caller may still hold the DC
    // through a lookup and would keep these objects alive with it.
    dc->bitmap.reset();
    dc->brush.reset();
    dc->pen.reset();
    dc->font.reset();
    const HGDIOBJ surface = dc->surfaceView;
    t.objects.erase(it);
    --t.live;
    if (surface) {
        // The surface view belongs to the DC and goes with it. Its bitmap does not own the pixels,
        // so the window's store is untouched.
        t.objects.erase(reinterpret_cast<std::uintptr_t>(surface));
        --t.live;
    }
    return TRUE;
}

// Returns the handle replaced, so the caller can select it back later, or null when nothing was
// changed. Regions are the exception: they return a code, not a handle.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto dit = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    auto oit = t.objects.find(reinterpret_cast<std::uintptr_t>(object));
    if (!handle || !object || dit == t.objects.end() || oit == t.objects.end() || dit->second->kind != Kind::DC)
        return nullptr;
    auto dc = std::static_pointer_cast<DC>(dit->second);
    const std::shared_ptr<Object>& o = oit->second;
    if (o->kind == Kind::Bitmap) {
        // Must come before the in-use test below, which would otherwise refuse a bitmap already
        // selected into this very DC.
        if (object == dc->bitmapHandle) return object;
        // A bitmap lives in one device context at a time (the stock one
        // excepted, which every fresh memory DC holds).
        if (o->selectCount > 0 && !o->stock) return nullptr;
        HGDIOBJ previous = dc->bitmapHandle;
        --dc->bitmap->selectCount;
        dc->bitmap = std::static_pointer_cast<Bitmap>(o);
        dc->bitmapHandle = object;
        ++o->selectCount;
        return previous;
    }
    if (o->kind == Kind::Brush) {
        HGDIOBJ previous = dc->brushHandle;
        // Lowered before the new count is raised, so selecting the same brush again leaves its
        // count unchanged. Unlike a bitmap, a brush may be in several DCs at once.
        --dc->brush->selectCount;
        dc->brush = std::static_pointer_cast<Brush>(o);
        dc->brushHandle = object;
        ++o->selectCount;
        return previous;
    }
    if (o->kind == Kind::Pen) {
        HGDIOBJ previous = dc->penHandle;
        if (dc->pen) --dc->pen->selectCount;
        dc->pen = std::static_pointer_cast<Pen>(o);
        dc->penHandle = object;
        ++o->selectCount;
        return previous;
    }
    if (o->kind == Kind::Font) {
        // A DC starts with the stock font, which has no face.
        HGDIOBJ previous = dc->fontHandle ? dc->fontHandle : t.stockFont;
        // A fresh DC has no font object, so there may be no count to lower.
        if (dc->font) --dc->font->selectCount;
        dc->font = std::static_pointer_cast<Font>(o);
        dc->fontHandle = object;
        ++o->selectCount;
        return previous;
    }
    if (o->kind == Kind::Region) {
        // setClip copies the region, so no select count is raised and the caller may delete the
        // region straight away.
        setClip(*dc, static_cast<const Region*>(o.get()));
        return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(COMPLEXREGION));
    }
    return nullptr;
}

int GetDeviceCaps(HDC handle, int index)
{
    auto dc = lookupDC(handle);
    if (!dc) return 0;
    switch (index) {
    case RASTERCAPS:
        // Capabilities named in removedCaps are masked out, so a DC can report less than the layer
        // supports.
        return (RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB) &
            ~dc->removedCaps;
    // An explicit device depth wins over the bitmap's. A fresh memory DC reports 1, from the stock
    // monochrome bitmap.
    case BITSPIXEL: return dc->deviceDepth ? dc->deviceDepth : dc->bitmap ? dc->bitmap->bpp : 0;
    case PLANES: return 1;
    case LOGPIXELSY: return 96;
    default: return 0;
    }
}

int SetStretchBltMode(HDC handle, int mode)
{
    auto dc = lookupDC(handle);
    // 0 marks failure.
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    int previous = dc->stretchMode;
    dc->stretchMode = mode;
    return previous;
}

int GetStretchBltMode(HDC handle)
{
    auto dc = lookupDC(handle);
    return dc ? dc->stretchMode : 0;
}

BOOL LPtoDP(HDC handle, POINT* points, int count)
{
    // Only the text mapping mode exists here: device units are logical
    // units moved by the viewport origin.
    auto dc = lookupDC(handle);
    if (!dc || (!points && count != 0)) return FALSE;
    for (int i = 0; i < count; ++i) {
        // With the viewport at (10, 5), the point (3, 4) becomes (13, 9).
        points[i].x += dc->viewport.x;
        points[i].y += dc->viewport.y;
    }
    return TRUE;
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom)
{
    auto dc = lookupDC(handle);
    if (!dc) return RGN_ERROR;
    // The arguments are logical and the stored clip is in device units, so the viewport is added
    // first.
    RECT r{left + dc->viewport.x, top + dc->viewport.y, right + dc->viewport.x, bottom + dc->viewport.y};
    // A window's DC takes this path, since setClip gives it a region. Narrowing that region keeps
    // the result inside the visible one.
    if (dc->clipRegion) {
        Region box;
        box.setRect(r);
        // A copy: the clip may be shared with a window DC's visible region.
        auto narrowed = std::make_shared<Region>(*dc->clipRegion);
        combine(*narrowed, box, RGN_AND);
        dc->clipRegion = std::move(narrowed);
        dc->clip = dc->clipRegion->box;
        return dc->clip.left < dc->clip.right ? COMPLEXREGION : NULLREGION;
    }
    if (dc->clipped) {
        intersect(r, dc->clip);
    }
    // An empty intersection is stored as a zero-size rectangle: clip 0..10 against 20..30 becomes
    // 20..20.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    dc->clip = r;
    dc->clipped = true;
    return r.left < r.right && r.top < r.bottom ? SIMPLEREGION : NULLREGION;
}

// The region is taken in device units, so the viewport is not added. A null region removes the
// clip, or on a window's DC returns it to the visible region.
int SelectClipRgn(HDC handle, HRGN region)
{
    auto dc = lookupDC(handle);
    if (!dc) return RGN_ERROR;
    if (!region) {
        setClip(*dc, nullptr);
        return SIMPLEREGION;
    }
    auto r = lookupRegion(region);
    if (!r) return RGN_ERROR;
    setClip(*dc, r.get());
    return r->box.left < r->box.right ? COMPLEXREGION : NULLREGION;
}

int GetClipBox(HDC handle, RECT* box)
{
    auto dc = lookupDC(handle);
    if (!dc || !box) return RGN_ERROR;
    *box = visibleRect(*dc);
    if (box->left < box->right && box->top < box->bottom && dc->clipRegion) {
        // The tight box of the region's pixels inside the bitmap.
        // A region that lies inside the bitmap has its own box, kept tight.
        Region inside = *dc->clipRegion;
        Region bounds;
        bounds.setRect(*box);
        combine(inside, bounds, RGN_AND);
        // The clip's box may be wider than its set pixels once cut to the bitmap, so it is shrunk
        // before being reported.
        inside.trim();
        *box = inside.box.left < inside.box.right ? inside.box : RECT{0, 0, 0, 0};
    }
    // Back to logical units, the reverse of IntersectClipRect. An empty box keeps its zero size
    // through the shift and is still reported as NULLREGION.
    box->left -= dc->viewport.x;
    box->right -= dc->viewport.x;
    box->top -= dc->viewport.y;
    box->bottom -= dc->viewport.y;
    if (dc->clipRegion && box->left < box->right && box->top < box->bottom) return COMPLEXREGION;
    return box->left < box->right && box->top < box->bottom ? SIMPLEREGION : NULLREGION;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset)
{
    // Cleared first, so a failure further down leaves the caller with null rather than an old
    // pointer.
    if (bits) *bits = nullptr;
    if (!checkInfo(info, usage)) return nullptr;
    auto bm = std::make_shared<Bitmap>();
    fillFromInfo(*bm, info);
    std::size_t bytes = static_cast<std::size_t>(bm->stride) * bm->absHeight();
    if (section) {
        // The offset into a section must be a multiple of 4.
        if (offset % 4 != 0) return nullptr;
        void* base = nullptr;
        std::size_t length = 0;
        std::uint8_t* p = gdi::mapSection(section, offset, bytes, &base, &length);
        if (!p) return nullptr;
        bm->bits = p;
        // Set only once the mapping has succeeded, because a non-null mapBase makes the destructor
        // unmap it.
        bm->mapBase = base;
        bm->mapLength = length;
        bm->section = section;
        bm->offset = offset;
    } else {
        bm->bits = pixelPool().take(bytes);
        if (!bm->bits) return nullptr;
        bm->ownsBits = true;
        // The exact size taken, which the destructor hands to the pool along with the bits.
        bm->pooledBytes = bytes;
    }
    if (bits) *bits = bm->bits;
    return static_cast<HBITMAP>(insert(bm));
}

HBRUSH CreateSolidBrush(COLORREF colour)
{
    auto br = std::make_shared<Brush>();
    // Keeps only the three colour bytes: 0x02112233 becomes 0x00112233.
    br->colour = colour & 0xFFFFFF;
    return static_cast<HBRUSH>(insert(br));
}

HGDIOBJ GetStockObject(int index)
{
    // The stock handles are written only while table() builds the Table, so they can be read
    // without the lock.
    Table& t = table();
    switch (index) {
    case WHITE_BRUSH: return t.stockWhite;
    case BLACK_BRUSH: return t.stockBlack;
    case NULL_BRUSH: return t.stockNullBrush;
    case BLACK_PEN: return t.stockBlackPen;
    case NULL_PEN: return t.stockNullPen;
    case DEFAULT_GUI_FONT: return defaultGuiFontHandle();
    default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ object)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(object));
    // Device contexts are refused here. They must go through DeleteDC, which also lowers the
    // counts of what they hold.
    if (!object || it == t.objects.end() || it->second->kind == Kind::DC) return FALSE;
    // Deleting a stock object reports success but leaves it in place.
    if (it->second->stock) return TRUE;
    if (it->second->selectCount > 0) return FALSE; // still selected into a device context
    // If this was the last reference, the destructor runs under the table lock and may take the
    // pool's lock. The pool must therefore not call back into the table.
    t.objects.erase(it);
    --t.live;
    return TRUE;
}

// Answers for bitmaps only; other kinds give 0. A null out asks for the size needed, and a DIB
// with room only for a BITMAP gets just that part.
int GetObject(HGDIOBJ object, int size, void* out)
{
    auto bm = lookupBitmap(object);
    if (!bm) return 0;
    BITMAP b{};
    b.bmType = 0;
    b.bmWidth = bm->width;
    // Reported as positive even for top-down bitmaps; the sign survives only in the DIBSECTION's
    // header.
    b.bmHeight = bm->absHeight();
    b.bmWidthBytes = bm->stride;
    b.bmPlanes = 1;
    b.bmBitsPixel = static_cast<WORD>(bm->bpp);
    b.bmBits = bm->isDib ? bm->bits : nullptr;
    if (!out) return bm->isDib ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
    if (bm->isDib && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = b;
        ds.dsBmih = bm->header;
        ds.dshSection = bm->section;
        ds.dsOffset = bm->offset;
        std::memcpy(out, &ds, sizeof ds);
        return sizeof ds;
    }
    if (size >= static_cast<int>(sizeof(BITMAP))) {
        std::memcpy(out, &b, sizeof b);
        return sizeof b;
    }
    return 0;
}

BOOL GdiFlush()
{
    return TRUE; // drawing is never batched here
}

UINT SetDIBColorTable(HDC handle, UINT start, UINT count, const RGBQUAD* colours)
{
    auto dc = lookupDC(handle);
    if (!dc || !colours || !dc->bitmap || !dc->bitmap->isDib || dc->bitmap->bpp > 8) return 0;
    auto& table = dc->bitmap->colours;
    UINT n = 0;
    // Stops at the table's end and returns the number set: for 16 colours, start 10 and count 10
    // set 6. A huge start fails the first test, so start + n does not wrap.
    for (; n < count && start + n < table.size(); ++n) table[start + n] = colours[n];
    return n;
}

UINT GetDIBColorTable(HDC handle, UINT start, UINT count, RGBQUAD* colours)
{
    auto dc = lookupDC(handle);
    if (!dc || !colours || !dc->bitmap || !dc->bitmap->isDib || dc->bitmap->bpp > 8) return 0;
    const auto& table = dc->bitmap->colours;
    UINT n = 0;
    // Same bound as in SetDIBColorTable, so entries of the caller's array beyond the returned
    // count are left untouched.
    for (; n < count && start + n < table.size(); ++n) colours[n] = table[start + n];
    return n;
}

BOOL GdiTestSetRemovedRasterCaps(HDC handle, int removedCaps)
{
    auto dc = lookupDC(handle);
    if (!dc) return FALSE;
    dc->removedCaps = removedCaps;
    return TRUE;
}

BOOL GdiSetDeviceDepth(HDC handle, int bitsPerPixel)
{
    auto dc = lookupDC(handle);
    if (!dc || bitsPerPixel < 0) return FALSE;
    // 0 goes back to reporting the bitmap's own depth.
    dc->deviceDepth = bitsPerPixel;
    return TRUE;
}

BOOL GdiTestSetStretchAreaLimit(HDC handle, long long factor)
{
    auto dc = lookupDC(handle);
    if (!dc || factor < 0) return FALSE;
    dc->stretchAreaLimit = factor;
    return TRUE;
}

// Stock objects are left out, so creating and then deleting an object brings the count back to
// where it was.
long GdiTestLiveObjectCount()
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.live;
}

namespace {
// Atomic, so the provider can be set on one thread while another reads it. Only the pointer is
// kept, so the provider must stay alive while it is installed.
std::atomic<const GdiWindowDcProvider*> gWindowDcProvider{nullptr};
}

void GdiSetWindowDcProvider(const GdiWindowDcProvider* provider)
{
    gWindowDcProvider.store(provider);
}

const GdiWindowDcProvider* gdi::windowDcProvider()
{
    return gWindowDcProvider.load();
}

namespace {

// Wraps existing 32-bit pixels in a bitmap and a DC that never draws outside region. Both public
// creators check the sizes and the region before calling it.
HDC surfaceDC(std::uintptr_t bits, int stride, int width, int height, std::shared_ptr<Region> region)
{
    HDC handle = CreateCompatibleDC(nullptr);
    auto dc = lookupDC(handle);
    if (!dc) return nullptr;
    auto view = std::make_shared<Bitmap>();
    view->width = width;
    // Negative means top-down: row y starts at bits + y * stride.
    view->height = -height;
    view->bpp = 32;
    view->stride = stride;
    // The window may start outside its store; only pixels inside the visible
    // region, which lies within the store, are ever addressed.
    view->bits = reinterpret_cast<std::uint8_t*>(bits);
    view->header.biSize = sizeof(BITMAPINFOHEADER);
    view->header.biWidth = width;
    view->header.biHeight = -height;
    view->header.biPlanes = 1;
    view->header.biBitCount = 32;
    // Keeps GetObject from handing out the pixel pointer.
    view->isDib = false;
    HGDIOBJ viewHandle = insert(view);
    // The view is new and selected nowhere else, so this succeeds and releases the stock bitmap
    // the DC started with.
    SelectObject(handle, viewHandle);
    dc->surfaceView = viewHandle;
    dc->systemClip = std::move(region);
    // Must follow the assignment of systemClip: with that set, a null region installs the visible
    // region as the clip instead of removing clipping.
    setClip(*dc, nullptr);
    return handle;
}

} // namespace

HDC GdiCreateSurfaceDC(std::uintptr_t bits, int stride, int width, int height, HRGN visible)
{
    // This reference keeps the region alive after its handle is deleted below. If the checks fail,
    // the handle is still the caller's.
    auto region = lookupRegion(visible);
    if (!region || width <= 0 || height <= 0 || stride <= 0) return nullptr;
    // The DC takes the region over: no copy of a window-sized mask.
    DeleteObject(visible);
    return surfaceDC(bits, stride, width, height, std::move(region));
}

// The caller keeps the handle and deletes it in its own time; the DCs hold the region through
// shared pointers. It must not be changed in place meanwhile, since each DC has its box stored in
// clip.
HDC GdiCreateSurfaceDCSharing(std::uintptr_t bits, int stride, int width, int height, HRGN visible)
{
    auto region = lookupRegion(visible);
    if (!region || width <= 0 || height <= 0 || stride <= 0) return nullptr;
    // Clips are replaced, never changed in place, so any number of DCs can
    // hold the one region.
    return surfaceDC(bits, stride, width, height, std::move(region));
}
