// Pictures of program resources: bitmaps (packed DIBs), icons (PNG pictures
// kept as premultiplied 32-bit DIB sections) and image lists with colour-key
// masks.
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Base/UniqueFd.h"
#include "Base/Utf8.h"
#include "GdiInternal.h"

using namespace gdi;

namespace {

// A DIB section holding a packed DIB (header, colours, rows); null when the
// bytes are not one the layer reads.
HBITMAP fromPackedDib(const unsigned char* bytes, std::size_t size)
{
    if (size < sizeof(BITMAPINFOHEADER)) return nullptr;
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes, sizeof h);
    // Other header sizes, such as the older core header or the longer V4 and V5 ones, are refused
    // because the colour table is looked for right after these bytes.
    if (h.biSize != sizeof(BITMAPINFOHEADER)) return nullptr;
    // The header and colour table copied into an aligned BITMAPINFO.
    std::vector<std::uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    std::memcpy(info.data(), &h, sizeof h);
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    if (!checkInfo(bi, DIB_RGB_COLORS)) return nullptr;
    // A biClrUsed of zero stands for a full table, so 4 bits give 16 entries. Above 8 bits no
    // table is expected.
    const std::size_t colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : 0;
    const std::size_t stride = static_cast<std::size_t>(strideOf(h.biWidth, h.biBitCount));
    // A negative height marks top-down rows. It is widened before negation, as the smallest 32-bit
    // value has no positive counterpart.
    const std::size_t rows = static_cast<std::size_t>(h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight);
    const std::size_t offset = sizeof h + colours * 4;
    // The offset is tested first so that the subtraction cannot wrap, and dividing by the stride
    // avoids a product that could overflow. With 16 colours, a stride of 8 and 16 rows, the offset
    // is 40 + 64 = 104 and at least 232 bytes are needed.
    if (offset > size || (size - offset) / stride < rows) return nullptr;
    std::memcpy(info.data() + sizeof h, bytes + sizeof h, colours * 4);
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bm || !bits) return nullptr;
    // The section was made from the same header, with the same sign of height, so the rows go over
    // in one block without reordering.
    std::memcpy(bits, bytes + offset, stride * rows);
    return bm;
}

// Icons are DIB sections marked in this set (their alpha is meaningful).
struct Icons {
    std::mutex lock;
    std::set<HGDIOBJ> live;
};
Icons& icons()
{
    // Allocated once and never deleted, so the set is still there for calls made while other
    // statics are being destroyed at exit.
    static Icons* i = new Icons;
    return *i;
}

// Copies the surface into a new DIB section and registers it as an icon. The icon handle is the
// bitmap's own handle under another type, which is why DrawIconEx can select it and DestroyIcon
// can delete it. The surface stays with the caller.
HICON iconFromSurface(cairo_surface_t* surface)
{
    // Cairo reports a failed creation or PNG read through the status of the surface, so callers
    // pass their surface on unchecked and the failure ends here. Surfaces in a format other than
    // ARGB32 give null.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
        return nullptr;
    // Drawing still pending in cairo must reach memory before the pixels are read directly.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return nullptr;
    void* bits = nullptr;
    HBITMAP bm = newTopDown32(w, h, &bits);
    if (!bm || !bits) return nullptr;
    // Cairo's ARGB32 is premultiplied BGRA in memory on this machine's byte
    // order, as the blend wants it.
    const int stride = cairo_image_surface_get_stride(surface);
    // Copied row by row because cairo's stride may include padding, while the section's rows are
    // exactly w * 4 bytes.
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<std::uint8_t*>(bits) + static_cast<std::size_t>(y) * w * 4,
                    cairo_image_surface_get_data(surface) + static_cast<std::ptrdiff_t>(y) * stride,
                    static_cast<std::size_t>(w) * 4);
    Icons& i = icons();
    std::lock_guard<std::mutex> guard(i.lock);
    // Registered last, when the pixels are complete, so a handle found in the set belongs to a
    // finished icon.
    i.live.insert(bm);
    return reinterpret_cast<HICON>(bm);
}

// A read position in memory for cairo's PNG loader: p moves forward and left shrinks by the same
// amount. The bytes are borrowed and must outlive the read.
struct PngReader {
    const unsigned char* p;
    std::size_t left;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length)
{
    auto* r = static_cast<PngReader*>(closure);
    // All or nothing: a request past the end fails without copying or moving the position, so a
    // truncated picture becomes a cairo error.
    if (length > r->left) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->p, length);
    r->p += length;
    r->left -= length;
    return CAIRO_STATUS_SUCCESS;
}

// The layer's own message pictures: a yellow warning triangle, a blue
// information disc and a red error disc, 32 x 32, drawn once.
HICON systemIcon(std::uintptr_t id)
{
    if (id != 32513 && id != 32515 && id != 32516) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_t* cr = cairo_create(s);
    cairo_set_line_width(cr, 1.0);
    if (id == 32515) {
        cairo_move_to(cr, 16, 2);
        cairo_line_to(cr, 30.5, 29);
        cairo_line_to(cr, 1.5, 29);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 1.0, 0.84, 0.0);
        // Preserving the path lets the stroke below outline the same triangle.
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.35, 0.27, 0.0);
        cairo_stroke(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 14.5, 10, 3, 11);
        cairo_rectangle(cr, 14.5, 23, 3, 3);
        cairo_fill(cr);
    } else {
        cairo_arc(cr, 16, 16, 14.5, 0, 2 * M_PI);
        if (id == 32516)
            cairo_set_source_rgb(cr, 0.1, 0.35, 0.85);
        else
            cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        if (id == 32516) {
            cairo_rectangle(cr, 14.5, 7, 3, 3);
            cairo_rectangle(cr, 14.5, 12, 3, 13);
            cairo_fill(cr);
        } else {
            cairo_set_line_width(cr, 3.5);
            cairo_move_to(cr, 10, 10);
            cairo_line_to(cr, 22, 22);
            cairo_move_to(cr, 22, 10);
            cairo_line_to(cr, 10, 22);
            cairo_stroke(cr);
        }
    }
    cairo_destroy(cr);
    // The pixels are copied, so the surface can go right after. The icon is a new bitmap on each
    // call, to be released with DestroyIcon.
    HICON icon = iconFromSurface(s);
    cairo_surface_destroy(s);
    return icon;
}

// Holds images of one size. Both vectors have count * cx * cy entries, image i starting at i * cx
// * cy, so one index serves the colour and the mask of a pixel.
struct ImageList {
    int cx = 0, cy = 0;
    bool masked = false;
    // Images side by side: colours (0x00RRGGBB) and masks (1 transparent).
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint8_t> mask;
    int count = 0;
};

// A handle is the address of its list, but it is looked up in this map under the lock before
// anything is read through it, so an unknown or destroyed handle is refused.
struct ImageLists {
    std::mutex lock;
    std::map<HIMAGELIST, std::unique_ptr<ImageList>> live;
};
ImageLists& imageLists()
{
    static ImageLists* l = new ImageLists;
    return *l;
}

} // namespace

// Finds the bitmap resource and turns it into a DIB section, with the resource's own size as the
// bound for reading. Null comes back for a missing resource or a format fromPackedDib refuses.
HBITMAP LoadBitmapW(HINSTANCE module, const char16_t* name)
{
    // A null module stands for the running program itself.
    if (!module) module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceW(module, name, reinterpret_cast<const char16_t*>(RT_BITMAP));
    if (!found) return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    return bytes ? fromPackedDib(bytes, SizeofResource(module, found)) : nullptr;
}

// Loads bitmaps from a resource or, with LR_LOADFROMFILE, from a file. The wanted width and height
// are ignored, so the picture keeps its stored size.
HANDLE LoadImageW(HINSTANCE module, const char16_t* name, UINT type, int, int, UINT flags)
{
    if (type != IMAGE_BITMAP || !name) return nullptr;
    if (!(flags & LR_LOADFROMFILE)) return LoadBitmapW(module, name);
    // An integer resource name is a number in the place of a pointer and cannot be read as a path.
    if (IS_INTRESOURCE(name)) return nullptr;
    const std::string path = Discaro::Text::Utf16ToUtf8(std::u16string_view(name), U'\uFFFD');
    // A regular file only, opened without waiting (a pipe must not hold the
    // caller); pictures of the suite's own are far below 64 MB.
    Discaro::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    // The checks use the opened descriptor, not the path, so they describe the very file that is
    // read below. The size limit also bounds the allocation.
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > (64 << 20))
        return nullptr;
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full.
    // Reaching the end earlier, as when the file has shrunk since fstat, fails the load.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n <= 0) return nullptr;
        got += static_cast<std::size_t>(n);
    }
    // A BMP file is a 14-byte file header starting with "BM", followed by a packed DIB. The pixel
    // offset in that header is not read: the rows are taken to follow the colour table directly.
    if (bytes.size() < 14 + sizeof(BITMAPINFOHEADER) || bytes[0] != 'B' || bytes[1] != 'M') return nullptr;
    return fromPackedDib(reinterpret_cast<const unsigned char*>(bytes.data()) + 14, bytes.size() - 14);
}

// Without a module, integer names pick one of the built-in pictures; with one, the RT_ICON
// resource is decoded as a PNG picture.
HICON LoadIconW(HINSTANCE module, const char16_t* name)
{
    if (!module) return IS_INTRESOURCE(name) ? systemIcon(reinterpret_cast<std::uintptr_t>(name)) : nullptr;
    HRSRC found = FindResourceW(module, name, reinterpret_cast<const char16_t*>(RT_ICON));
    if (!found) return nullptr;
    PngReader reader{static_cast<const unsigned char*>(LockResource(LoadResource(module, found))),
                     SizeofResource(module, found)};
    // Tested before decoding, because readPng copies from this pointer without a check of its own.
    if (!reader.p) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    HICON icon = iconFromSurface(s);
    cairo_surface_destroy(s);
    return icon;
}

// Removing the handle from the set decides the call: a second destroy, or the handle of an
// ordinary bitmap, returns FALSE and deletes nothing. The lock is released before DeleteObject, so
// the two are not nested.
BOOL DestroyIcon(HICON icon)
{
    {
        Icons& i = icons();
        std::lock_guard<std::mutex> guard(i.lock);
        if (!i.live.erase(icon)) return FALSE;
    }
    return DeleteObject(icon);
}

// Draws through AlphaBlend with the icon selected into a temporary DC. A width or height of zero
// or less means the icon's own, and the two unnamed UINT parameters have no effect.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH background, UINT)
{
    {
        Icons& i = icons();
        std::lock_guard<std::mutex> guard(i.lock);
        if (!i.live.count(icon)) return FALSE;
    }
    auto bm = lookupBitmap(icon);
    if (!bm || !lookupDC(dc)) return FALSE;
    const int w = cx > 0 ? cx : bm->width, h = cy > 0 ? cy : bm->absHeight();
    // Painted first, so the icon's translucent pixels blend with this brush and not with what was
    // there before.
    if (background) {
        RECT r{x, y, x + w, y + h};
        FillRect(dc, &r, background);
    }
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, icon);
    // A constant alpha of 255 leaves the icon's own alpha as the sole weight.
    BOOL ok = AlphaBlend(dc, x, y, w, h, source, 0, 0, bm->width, bm->absHeight(),
                         BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    // The icon is taken out of the DC before the DC goes, so it does not stay selected anywhere.
    SelectObject(source, old);
    DeleteDC(source);
    return ok;
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow)
{
    if (cx <= 0 || cy <= 0 || cx > 4096 || cy > 4096 || initial < 0) return nullptr;
    auto list = std::make_unique<ImageList>();
    list->cx = cx;
    list->cy = cy;
    list->masked = (flags & ILC_MASK) != 0;
    // The list grows as images come, whatever the first size and step.
    (void)grow;
    // Just a hint to save reallocations, capped at 64 images so that a large first size does not
    // claim memory up front. Ten images of 16 x 16 reserve 2560 pixels.
    list->pixels.reserve(static_cast<std::size_t>(std::min(initial, 64)) * cx * cy);
    // Taken before the move below empties the pointer; the list keeps its address when ownership
    // passes to the map.
    auto handle = reinterpret_cast<HIMAGELIST>(list.get());
    ImageLists& l = imageLists();
    std::lock_guard<std::mutex> guard(l.lock);
    l.live.emplace(handle, std::move(list));
    return handle;
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    ImageLists& l = imageLists();
    std::lock_guard<std::mutex> guard(l.lock);
    return l.live.erase(list) ? TRUE : FALSE;
}

// Cuts a strip into images from left to right and returns the index of the first one added, or -1.
// A 50-pixel strip with cx = 16 yields three images; the two columns left over, and rows below cy,
// are ignored.
int ImageList_AddMasked(HIMAGELIST handle, HBITMAP bitmap, COLORREF key)
{
    auto bm = lookupBitmap(bitmap);
    ImageLists& l = imageLists();
    std::lock_guard<std::mutex> guard(l.lock);
    auto it = l.live.find(handle);
    if (it == l.live.end() || !bm || !bm->bits) return -1;
    ImageList& list = *it->second;
    const int added = bm->width / list.cx;
    if (added <= 0 || bm->absHeight() < list.cy) return -1;
    // Each image is stored as its own cx x cy block, appended.
    const int first = list.count;
    for (int k = 0; k < added; ++k) {
        for (int y = 0; y < list.cy; ++y)
            for (int x = 0; x < list.cx; ++x) {
                const COLORREF c = toColorRef(readRgb(*bm, k * list.cx + x, y));
                list.pixels.push_back(c);
                // The key's high byte is dropped, since the pixel colours have none. An unmasked
                // list still gets a 0 per pixel, which keeps both vectors the same length.
                list.mask.push_back(list.masked && c == (key & 0xFFFFFF) ? 1 : 0);
            }
        ++list.count;
    }
    return first;
}

// An unknown handle counts as an empty list.
int ImageList_GetImageCount(HIMAGELIST handle)
{
    ImageLists& l = imageLists();
    std::lock_guard<std::mutex> guard(l.lock);
    auto it = l.live.find(handle);
    return it == l.live.end() ? 0 : it->second->count;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy)
{
    ImageLists& l = imageLists();
    std::lock_guard<std::mutex> guard(l.lock);
    auto it = l.live.find(handle);
    if (it == l.live.end()) return FALSE;
    if (cx) *cx = it->second->cx;
    if (cy) *cy = it->second->cy;
    return TRUE;
}

BOOL ImageList_DrawEx(HIMAGELIST handle, int i, HDC dc, int x, int y, int dx, int dy, COLORREF background, COLORREF,
                      UINT style)
{
    auto d = lookupDC(dc);
    ImageLists& l = imageLists();
    // Held for the whole drawing, because the list is used by reference and another thread could
    // otherwise destroy it or make its vectors reallocate.
    std::lock_guard<std::mutex> guard(l.lock);
    auto it = l.live.find(handle);
    if (it == l.live.end() || !d || !d->bitmap || !d->bitmap->bits) return FALSE;
    const ImageList& list = *it->second;
    if (i < 0 || i >= list.count) return FALSE;
    // A size of zero or less means the list's own; another size scales by picking the nearest
    // earlier pixel.
    const int w = dx > 0 ? dx : list.cx, h = dy > 0 ? dy : list.cy;
    // Without ILD_TRANSPARENT masked pixels take the background colour
    // (CLR_NONE or CLR_DEFAULT: left alone, as transparent).
    const bool keepMasked = (style & ILD_TRANSPARENT) || background == CLR_NONE || background == CLR_DEFAULT;
    Bitmap& dst = *d->bitmap;
    RECT r = rectOf(static_cast<long long>(x) + d->viewport.x, static_cast<long long>(y) + d->viewport.y, w, h);
    // Being wholly clipped away counts as success.
    if (!intersect(r, visibleRect(*d))) return TRUE;
    const std::size_t base = static_cast<std::size_t>(i) * list.cx * list.cy;
    if (dst.bpp == 32) {
        // Lists and trees draw their icons into 32-bit pictures row after
        // row at every paint: the pixels go straight in, with no conversion
        // call per pixel and no division where the icon keeps its size.
        const int left = x + d->viewport.x, top = y + d->viewport.y;
        for (int yy = r.top; yy < r.bottom; ++yy) {
            // Measured from the unclipped top, so clipping does not shift the picture. Drawn 32
            // high from a 16-high image, row 5 takes source row 5 * 16 / 32 = 2.
            const int sy = h == list.cy ? yy - top : static_cast<int>(static_cast<long long>(yy - top) * list.cy / h);
            auto* row = reinterpret_cast<std::uint32_t*>(dst.row(yy));
            const std::size_t from = base + static_cast<std::size_t>(sy) * list.cx;
            for (int xx = r.left; xx < r.right; ++xx) {
                if (!clipAllows(*d, xx, yy)) continue;
                const int sx = w == list.cx ? xx - left : static_cast<int>(static_cast<long long>(xx - left) * list.cx / w);
                const std::size_t at = from + static_cast<std::size_t>(sx);
                COLORREF c = list.pixels[at];
                if (list.mask[at]) {
                    if (keepMasked) continue;
                    c = background;
                }
                // A COLORREF has red in its low byte while the 32-bit pixel has blue there, so the
                // two change places: 0x0000FF becomes 0xFF0000. The top byte stays 0.
                row[xx] = ((c >> 16) & 0xFFu) | (c & 0xFF00u) | ((c & 0xFFu) << 16);
            }
        }
        return TRUE;
    }
    for (int yy = r.top; yy < r.bottom; ++yy) {
        const int sy = static_cast<int>(static_cast<long long>(yy - (y + d->viewport.y)) * list.cy / h);
        for (int xx = r.left; xx < r.right; ++xx) {
            if (!clipAllows(*d, xx, yy)) continue;
            const int sx = static_cast<int>(static_cast<long long>(xx - (x + d->viewport.x)) * list.cx / w);
            const std::size_t at = base + static_cast<std::size_t>(sy) * list.cx + sx;
            COLORREF c = list.pixels[at];
            if (list.mask[at]) {
                if (keepMasked) continue;
                c = background;
            }
            // At 8 bits and below this searches for the nearest palette entry, so a stored colour
            // may come out slightly different.
            std::uint32_t v = encode(dst, fromColorRef(c));
            writeRaw(dst, xx, yy, dst.bpp == 32 ? (v & 0xFFFFFFu) : v);
        }
    }
    return TRUE;
}
