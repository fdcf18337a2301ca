/*
 * Holds one picture in one of two stores: a GDI DIB section or, after UseMemoryDib, a malloc block
 * with its own header. GDI cannot select that block into a DC, so GetDC and GetBitmap borrow a
 * temporary section holding a copy, and ReleaseDC copies touched pixels back and deletes it.
 * m_currentPixels follows whichever copy is live, so a pointer from GetBits goes stale when a
 * section is borrowed or given back. Open only records where a picture comes from; reading and
 * saving fail here, and SaveTo hands the picture to another object's Save.
 */
#include "TImage.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Every DIB section is made against one screen-compatible memory DC shared
// by all pictures; it lives while any picture does.
std::mutex g_sharedLock;
// Counts live pictures under g_sharedLock: going from 0 to 1 creates the shared DC, going back to
// 0 deletes it.
long g_instances = 0;
HDC g_sharedDC = nullptr;

// The lock covers only reading the handle. The DC stays alive afterwards because the calling
// picture is itself counted.
HDC sharedDC()
{
    std::lock_guard<std::mutex> guard(g_sharedLock);
    return g_sharedDC;
}

// Rows are padded to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
// words, so 16 bytes. The 64-bit product keeps wide pictures from overflowing.
int strideOf(int width, int bpp)
{
    return static_cast<int>(((static_cast<long long>(width) * bpp + 31) / 32) * 4);
}

bool supportedDepth(int bpp)
{
    switch (bpp) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
    default: return false;
    }
}

// Colour entries that follow a header of the given depth.
DWORD colourCount(const BITMAPINFOHEADER& h)
{
    if (h.biBitCount > 8) return 0;
    return h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
}

bool acceptableHeader(const BITMAPINFOHEADER& h)
{
    // A negative height means top-down rows and is allowed. INT32_MIN is refused because it cannot
    // be negated in an int, which the drawing methods do.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN ||
        !supportedDepth(h.biBitCount) || h.biCompression != BI_RGB)
        return false;
    // Keeps the later copies of the table within its 256 entries.
    if (h.biBitCount <= 8 && h.biClrUsed > (1u << h.biBitCount)) return false;
    long long stride = ((static_cast<long long>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    long long bytes = stride * (h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight);
    // The whole picture must fit a signed 32-bit size: 30000 by 30000 at 24 bits needs
    // 2,700,000,000 bytes and is refused.
    return bytes <= 0x7FFFFFFF;
}

} // namespace

TImage::TImage()
{
    std::lock_guard<std::mutex> guard(g_sharedLock);
    if (g_instances++ == 0) g_sharedDC = CreateCompatibleDC(nullptr);
}

TImage::~TImage()
{
    // Done before g_sharedLock is taken. FreePixels takes m_lock, and borrowSection takes the
    // shared lock while m_lock is held, so the opposite nesting could deadlock.
    FreePixels();
    std::lock_guard<std::mutex> guard(g_sharedLock);
    if (--g_instances == 0) {
        DeleteDC(g_sharedDC);
        g_sharedDC = nullptr;
    }
}

void TImage::resetSource()
{
    m_source = 0;
    m_sourceLength = 0;
    m_resourceId = 0;
}

void TImage::Clear()
{
    FreePixels();
    resetSource();
    TObject::Clear();
}

int TImage::GetFormat()
{
    return 0;
}

// Source is a path, a memory address or a small integer resource id, depending on kind. A path may
// end in ",offset,length": "pic.dat,100,2000" means 2000 bytes from offset 100 of pic.dat.
// "a,b.jpg" stays a plain path because its last mark is a dot, while "a.jpg,5" fails for want of a
// second comma.
HRESULT TImage::Open(const void* source, int kind, DWORD length, DWORD offset)
{
    resetSource();
    const auto value = reinterpret_cast<std::uintptr_t>(source);
    const char* name = nullptr;
    // Lives at function level because source may point into it until SetName has run.
    std::string bare;
    if (kind == kSourceFile) {
        // Checked before the pointer is used as text: an id in this range is not an address strlen
        // could read.
        if (value >= 1 && value <= 0xFFFF) {
            m_resourceId = static_cast<WORD>(value);
            name = "";
        } else if (source) {
            const char* path = static_cast<const char*>(source);
            std::size_t n = std::strlen(path);
            // The last "," or "." decides: a comma starts the length, and
            // the offset must then follow the comma before it.
            std::size_t last = std::string_view(path, n).find_last_of(",.");
            if (last != std::string_view::npos && path[last] == ',') {
                std::size_t previous =
                    last == 0 ? std::string_view::npos : std::string_view(path, last).find_last_of(",.");
                if (previous == std::string_view::npos || path[previous] != ',') return E_FAIL;
                // Paths longer than the 520-byte working buffer are refused.
                if (previous + 1 > 520) return E_FAIL;
                length = static_cast<DWORD>(std::strtoll(path + last + 1, nullptr, 10));
                offset = static_cast<DWORD>(std::strtoll(path + previous + 1, nullptr, 10));
                bare.assign(path, previous);
                source = bare.c_str();
                kind = kSourceFilePart;
            } else {
                name = path;
            }
        }
    }
    switch (kind) {
    // Name is already settled here: the path, an empty string for a resource id, or null for a
    // null source.
    case kSourceFile: break;
    case kSourceResource:
        if (value < 1 || value > 0xFFFF) return E_FAIL;
        m_resourceId = static_cast<WORD>(value);
        name = "";
        break;
    case kSourceMemory:
        // Only the address is recorded, so the caller's memory must stay valid for as long as it
        // is to be read.
        m_source = value;
        m_sourceLength = length;
        name = "";
        break;
    case kSourceFilePart:
        m_source = offset;
        m_sourceLength = length;
        name = static_cast<const char*>(source);
        break;
    default: return E_FAIL;
    }
    return SetName(name);
}

HRESULT TImage::EndRead()
{
    return E_FAIL;
}

int TImage::Close()
{
    Clear();
    return 0;
}

HRESULT TImage::GetImageSize(int* width, int* height)
{
    // The sizes are those of the picture held now, filled in even though the result is E_FAIL.
    if (width) *width = GetWidth();
    if (height) *height = GetHeight();
    return E_FAIL;
}

HRESULT TImage::Read(int)
{
    return E_FAIL;
}
HRESULT TImage::ReadScaled(int, int)
{
    return E_FAIL;
}
HRESULT TImage::Reserved()
{
    return E_FAIL;
}
HRESULT TImage::Save(TImage&, const char*)
{
    return E_FAIL;
}

// Allowed only while no pixels exist. With the flag set, m_bitmap means a borrowed section, so an
// existing bitmap would be mistaken for one.
HRESULT TImage::UseMemoryDib()
{
    if (m_bitmap || m_ownHeader) return E_FAIL;
    m_ownMemory = 1;
    return S_OK;
}

int TImage::Create(int width, int height, int bitsPerPixel)
{
    // Header with room for 256 colour entries.
    BYTE block[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
    auto* info = reinterpret_cast<BITMAPINFO*>(block);
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bitsPerPixel);
    h.biCompression = BI_RGB;
    long long absHeight = height < 0 ? -static_cast<long long>(height) : height;
    h.biSizeImage = static_cast<DWORD>(strideOf(width, bitsPerPixel) * absHeight);
    auto* table = reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER));
    if (bitsPerPixel == 1) {
        h.biClrUsed = 2;
        // Index 0 is white, so a new 1-bit picture, whose pixels are all zero, shows white.
        table[0] = RGBQUAD{255, 255, 255, 0};
        table[1] = RGBQUAD{0, 0, 0, 0};
    } else if (bitsPerPixel >= 2 && bitsPerPixel <= 8) {
        // Entry i is (i, i, i): a 4-bit picture's greys run 0 to 15.
        h.biClrUsed = 1u << bitsPerPixel;
        for (DWORD i = 0; i < h.biClrUsed; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    }
    // Size and depth are checked there. A refused header yields 0 and leaves the previous picture
    // in place.
    return CreateFromInfo(info) != nullptr ? 1 : 0;
}

HBITMAP TImage::CreateFromInfo(const BITMAPINFO* info)
{
    return createFromInfo(info, nullptr, 0);
}

// Builds the store from a header and its colour table. Section and offset matter only for the DIB
// section; the own store ignores them and starts zeroed. On success the previous picture is gone.
HBITMAP TImage::createFromInfo(const BITMAPINFO* info, HANDLE section, DWORD offset)
{
    if (!info || !acceptableHeader(info->bmiHeader)) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const DWORD colours = colourCount(h);
    // The table follows the header's stated size, which may exceed the 40 bytes of the basic
    // header.
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
    if (!m_ownMemory) {
        void* pixels = nullptr;
        HBITMAP bitmap = CreateDIBSection(sharedDC(), info, DIB_RGB_COLORS, &pixels, section, offset);
        // Flushes GDI's queued work, so the pixels can then be accessed directly.
        GdiFlush();
        if (!bitmap) return nullptr; // the previous picture stays
        FreePixels();
        if (h.biBitCount <= 8) {
            // Holds 256 entries whatever the depth, the unused ones zero, so a pixel byte above
            // the colour count still indexes inside it.
            m_colorTable.reset(new RGBQUAD[256]());
            std::memcpy(m_colorTable.get(), table, colours * sizeof(RGBQUAD));
        }
        GetObject(bitmap, sizeof m_dib, &m_dib);
        // The same formula as for the own store, so both agree on the row length that pixelBytes
        // multiplies.
        m_dib.dsBm.bmWidthBytes = strideOf(h.biWidth, h.biBitCount);
        m_bitmap = bitmap;
        m_storePixels = m_currentPixels = static_cast<BYTE*>(pixels);
        return bitmap;
    }
    // Unlike the section path, this frees first: if malloc then fails, the picture is left empty.
    FreePixels();
    const int stride = strideOf(h.biWidth, h.biBitCount);
    const std::size_t absHeight = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    const std::size_t imageBytes = static_cast<std::size_t>(stride) * absHeight;
    const std::size_t headerBytes = sizeof(BITMAPINFOHEADER) + 4 * colours;
    void* block = std::malloc(imageBytes + headerBytes + 31);
    if (!block) return nullptr;
    // Pixels start on the first 32-byte boundary after room for the header,
    // which lies immediately before them.
    auto start = reinterpret_cast<std::uintptr_t>(block) + headerBytes;
    // Example for 8 bits: the header takes 40 + 1024 = 1064 bytes. A block at 4112 gives start
    // 5176, rounded up to 5184 for the pixels, and the header lands at 4120. The 31 spare bytes in
    // the allocation cover the rounding.
    auto* pixels = reinterpret_cast<BYTE*>((start + 31) & ~static_cast<std::uintptr_t>(31));
    auto* own = reinterpret_cast<BITMAPINFO*>(pixels - headerBytes);
    std::memcpy(own, &h, sizeof(BITMAPINFOHEADER));
    // The table is copied right behind the basic header, so the size must say 40 even if the
    // source header was longer.
    own->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    own->bmiHeader.biClrUsed = colours;
    std::memcpy(reinterpret_cast<BYTE*>(own) + sizeof(BITMAPINFOHEADER), table, 4 * colours);
    std::memset(pixels, 0, imageBytes);
    if (h.biBitCount <= 8) {
        m_colorTable.reset(new RGBQUAD[256]());
        std::memcpy(m_colorTable.get(), table, colours * sizeof(RGBQUAD));
    }
    // Kept separately because free needs the address malloc returned, not the aligned one.
    m_ownBlock = block;
    m_ownHeader = own;
    m_storePixels = m_currentPixels = pixels;
    m_dib = DIBSECTION{};
    m_dib.dsBm.bmType = 0;
    m_dib.dsBm.bmWidth = h.biWidth;
    m_dib.dsBm.bmHeight = static_cast<LONG>(absHeight); // as GDI reports it for a section
    m_dib.dsBm.bmWidthBytes = stride;
    m_dib.dsBm.bmPlanes = 1;
    m_dib.dsBm.bmBitsPixel = h.biBitCount;
    m_dib.dsBm.bmBits = pixels;
    m_dib.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
    m_dib.dsBmih.biWidth = h.biWidth;
    m_dib.dsBmih.biHeight = h.biHeight;
    m_dib.dsBmih.biPlanes = 1;
    m_dib.dsBmih.biBitCount = h.biBitCount;
    m_dib.dsBmih.biCompression = BI_RGB;
    m_dib.dsBmih.biSizeImage = static_cast<DWORD>(imageBytes);
    m_dib.dsBmih.biClrUsed = colours;
    // Just a non-null sign of success, not a handle; GetBitmap supplies a real one.
    return reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(1));
}

HBITMAP TImage::MapFile(HANDLE fileMapping, DWORD offset)
{
    if (!fileMapping) return nullptr;
    // Views are mapped only as far as the file holds them: first the fixed
    // header, then the header with its colour table.
    BITMAPINFOHEADER h;
    auto* view = static_cast<const BYTE*>(MapViewOfFile(fileMapping, FILE_MAP_READ, 0, offset, sizeof h));
    if (!view) return nullptr;
    std::memcpy(&h, view, sizeof h);
    UnmapViewOfFile(view);
    // Above 8 bits a table may still be present in the file though it is not used. It must be
    // counted to find the pixels: a 40-byte header with 16 entries puts them 104 bytes on.
    DWORD colours = h.biBitCount <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount)) : h.biClrUsed;
    // These limits make the header and table fit block, which has 1024 bytes for one and 256
    // entries for the other.
    if (h.biSize < sizeof h || h.biSize > 1024 || colours > 256) return nullptr;
    BYTE block[1024 + 256 * sizeof(RGBQUAD)];
    view = static_cast<const BYTE*>(MapViewOfFile(fileMapping, FILE_MAP_READ, 0, offset, h.biSize + 4 * colours));
    if (!view) return nullptr;
    std::memcpy(block, view, h.biSize + 4 * colours);
    UnmapViewOfFile(view);
    const DWORD pixelOffset = offset + h.biSize + 4 * colours;
    auto* info = reinterpret_cast<BITMAPINFO*>(block);
    // Here the section lies directly over the file mapping, so no pixels are copied.
    if (!m_ownMemory) return createFromInfo(info, fileMapping, pixelOffset);
    // The own store keeps its pixels in its block: copy them in, provided
    // the file holds them all.
    if (!createFromInfo(info, nullptr, 0)) return nullptr;
    void* pixels = MapViewOfFile(fileMapping, FILE_MAP_READ, 0, pixelOffset, pixelBytes());
    if (!pixels) {
        // Without this the zeroed store would pass for a loaded picture.
        FreePixels();
        return nullptr;
    }
    std::memcpy(m_storePixels, pixels, pixelBytes());
    UnmapViewOfFile(pixels);
    return reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(1));
}

std::size_t TImage::pixelBytes() const
{
    long long h = GetHeight() < 0 ? -static_cast<long long>(GetHeight()) : GetHeight();
    return static_cast<std::size_t>(GetStride()) * static_cast<std::size_t>(h);
}

BYTE* TImage::GetBits()
{
    // The caller may write through the pointer, so a borrowed section must be copied back later.
    m_pixelsTouched = 1;
    return m_currentPixels;
}

// Call with m_lock held. On failure the own store stays current and m_bitmap stays null, so a
// later call tries again.
bool TImage::borrowSection()
{
    if (!m_ownHeader) return false;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(sharedDC(), m_ownHeader, DIB_RGB_COLORS, &pixels, nullptr, 0);
    GdiFlush();
    if (!bitmap) return false;
    std::memcpy(pixels, m_storePixels, pixelBytes());
    m_bitmap = bitmap;
    m_borrowedPixels = static_cast<BYTE*>(pixels);
    // Both copies are equal at this point; the flag counts only changes made from here on.
    m_pixelsTouched = 0;
    m_currentPixels = m_borrowedPixels;
    m_dib.dsBm.bmBits = m_borrowedPixels;
    return true;
}

void TImage::giveBackSection()
{
    // Null for a picture kept in a DIB section, whose m_bitmap is the picture itself and must
    // survive.
    if (!m_borrowedPixels) return;
    // Must come before DeleteObject, which takes the section's pixels with it.
    if (m_pixelsTouched) std::memcpy(m_storePixels, m_borrowedPixels, pixelBytes());
    m_pixelsTouched = 0;
    m_currentPixels = m_storePixels;
    m_dib.dsBm.bmBits = m_storePixels;
    DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_borrowedPixels = nullptr;
}

// The picture keeps ownership of the handle, and a borrowed one ends at the next ReleaseDC. Unlike
// GetDC, this does not mark the pixels as touched.
HBITMAP TImage::GetBitmap()
{
    TLockScope guard(m_lock);
    if (m_ownMemory && !m_bitmap) borrowSection();
    return m_bitmap;
}

HDC TImage::GetDC()
{
    TLockScope guard(m_lock);
    if (!m_memDC) m_memDC = CreateCompatibleDC(nullptr);
    // A set m_previousBitmap means the picture is already selected. Repeated calls return the same
    // DC and are not counted, so one ReleaseDC ends them all.
    if (!m_previousBitmap) {
        if (m_ownMemory && !m_bitmap) borrowSection();
        if (m_bitmap) m_previousBitmap = SelectObject(m_memDC, m_bitmap);
    }
    // Drawing through the DC cannot be observed, so the pixels are assumed changed.
    m_pixelsTouched = 1;
    return m_memDC;
}

// Call with m_lock held. The old bitmap is selected back first because GDI does not delete a
// bitmap that is still selected into a DC; only then can the section be given back.
void TImage::releaseDCLocked()
{
    if (m_previousBitmap && m_memDC) {
        SelectObject(m_memDC, m_previousBitmap);
        m_previousBitmap = nullptr;
    }
    giveBackSection();
    if (m_memDC) {
        DeleteDC(m_memDC);
        m_memDC = nullptr;
    }
}

void TImage::ReleaseDC()
{
    TLockScope guard(m_lock);
    releaseDCLocked();
}

void TImage::FreePixels()
{
    TLockScope guard(m_lock);
    // Must come first: it may copy pixels back into the block freed next. It also deletes a
    // borrowed section and clears m_bitmap, so the delete below meets only a picture's own
    // section.
    releaseDCLocked();
    std::free(m_ownBlock);
    m_ownBlock = nullptr;
    m_ownHeader = nullptr;
    if (m_bitmap) DeleteObject(m_bitmap);
    m_bitmap = nullptr;
    m_colorTable.reset();
    m_dib = DIBSECTION{};
    m_storePixels = nullptr;
    m_currentPixels = nullptr;
    m_borrowedPixels = nullptr;
    m_pixelsTouched = 0;
}

// Entries must hold as many colours as the picture's biClrUsed. The DC opened here stays open, so
// with the own store a section remains borrowed until ReleaseDC.
void TImage::SetColorTable(const RGBQUAD* entries)
{
    if (!entries || GetBitCount() > 8 || !IsValid()) return;
    const DWORD count = m_dib.dsBmih.biClrUsed;
    SetDIBColorTable(GetDC(), 0, count, entries);
    // Read back so that m_colorTable matches what GDI now holds.
    GetDIBColorTable(m_memDC, 0, count, m_colorTable.get());
    // The own store's header carries the table too, or the next borrowed
    // section would come back with the old colours.
    if (m_ownHeader) std::memcpy(m_ownHeader->bmiColors, m_colorTable.get(), count * sizeof(RGBQUAD));
}

int TImage::CopyFrom(const TImage& source)
{
    if (&source == this) return IsValid() ? 1 : 0;
    if (!source.IsValid()) return 0;
    if (!Create(source.GetWidth(), source.GetHeight(), source.GetBitCount())) return 0;
    // A plain copy fits because Create used the same width, height and depth, hence the same row
    // length. The source may be in either store, as m_currentPixels points at its live one.
    std::memcpy(GetBits(), source.m_currentPixels, source.pixelBytes());
    const_cast<TImage&>(source).CopyAttributesTo(*this);
    // Replaces the grey table Create made. The source table has 256 entries, so reading this
    // picture's full count stays inside it even if the source used fewer.
    if (GetBitCount() <= 8) SetColorTable(source.m_colorTable.get());
    return 1;
}

TImage& TImage::operator=(const TImage& source)
{
    if (&source != this) CopyFrom(source);
    return *this;
}

// The result points into the own store or into storage, so the caller must keep both the picture
// and storage alive while using it.
const BITMAPINFO* TImage::header(std::unique_ptr<BYTE[]>& storage) const
{
    if (m_ownHeader) return m_ownHeader;
    storage.reset(new BYTE[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)]());
    std::memcpy(storage.get(), &m_dib.dsBmih, sizeof(BITMAPINFOHEADER));
    if (m_colorTable)
        std::memcpy(storage.get() + sizeof(BITMAPINFOHEADER), m_colorTable.get(),
                    m_dib.dsBmih.biClrUsed * sizeof(RGBQUAD));
    return reinterpret_cast<const BITMAPINFO*>(storage.get());
}

BOOL TImage::Draw(HDC dc, int x, int y, DWORD rop)
{
    if (!IsValid()) return 0;
    const int width = GetWidth();
    const int height = GetHeight() < 0 ? -GetHeight() : GetHeight();
    if (m_ownMemory && GetBitCount() >= 16) {
        m_pixelsTouched = 1;
        return SetDIBitsToDevice(dc, x, y, width, height, 0, 0, 0, height, m_currentPixels, m_ownHeader,
                                 DIB_RGB_COLORS);
    }
    BOOL result = BitBlt(dc, x, y, width, height, GetDC(), 0, 0, rop);
    // Also ends any DC the caller got earlier from GetDC on this picture.
    ReleaseDC();
    return result;
}

// Takes one of three routes by what the device offers: StretchDIBits from memory for 16 bits and
// up, StretchBlt through the DC, or a pixel loop. The first two retry in two steps through a
// 24-bit picture if the direct stretch fails.
BOOL TImage::StretchDraw(HDC dc, int x, int y, int width, int height, DWORD rop)
{
    if (!IsValid() || width == 0 || height == 0) return 0;
    const int srcWidth = GetWidth();
    const int srcHeight = GetHeight() < 0 ? -GetHeight() : GetHeight();
    const int caps = GetDeviceCaps(dc, RASTERCAPS);

    // Size of the intermediate picture of a two-step stretch: no single
    // stretch changes the area by more than 256 times.
    auto intermediate = [&](long long& w, long long& h) {
        w = width;
        h = height;
        const long long area = static_cast<long long>(srcWidth) * srcHeight;
        // Shrinking 8000 by 8000 to 100 by 100: a 256th of the source area is 250,000, so 100
        // doubles to 200, 400 and 800, where 640,000 suffices. Doubling both sides keeps the
        // proportions.
        while (w * h < area / 256 && w < 1024 && h < 1024) {
            w *= 2;
            h *= 2;
        }
        // Enlarging 10 by 10 to 1000 by 1000: the limit is 25,600, so 1000 halves to 500, 250 and
        // 125, where 15,625 fits.
        while (w * h > area * 256 && w > 1 && h > 1) {
            w /= 2;
            h /= 2;
        }
    };

    if ((caps & RC_STRETCHDIB) && GetBitCount() >= 16) {
        std::unique_ptr<BYTE[]> storage;
        const BITMAPINFO* info = header(storage);
        int oldMode = SetStretchBltMode(dc, HALFTONE);
        m_pixelsTouched = 1;
        int result = StretchDIBits(dc, x, y, width, height, 0, 0, srcWidth, srcHeight, m_currentPixels, info,
                                   DIB_RGB_COLORS, rop);
        if (result == 0) {
            long long w, h;
            intermediate(w, h);
            TImage temporary;
            if (temporary.Create(static_cast<int>(w), static_cast<int>(h), 24) && temporary.IsValid()) {
                SetStretchBltMode(temporary.GetDC(), HALFTONE);
                // The first step is a plain copy; the caller's rop is applied only in the final
                // step onto dc, where the destination pixels it may combine with are.
                result = StretchDIBits(temporary.GetDC(), 0, 0, static_cast<int>(w), static_cast<int>(h), 0, 0,
                                       srcWidth, srcHeight, m_currentPixels, info, DIB_RGB_COLORS, SRCCOPY);
                if (result) {
                    std::unique_ptr<BYTE[]> tempStorage;
                    result = StretchDIBits(dc, x, y, width, height, 0, 0, static_cast<int>(w), static_cast<int>(h),
                                           temporary.GetBits(), temporary.header(tempStorage), DIB_RGB_COLORS, rop);
                }
            }
        }
        // Puts the caller's stretch mode back whether or not the drawing succeeded.
        SetStretchBltMode(dc, oldMode);
        return result;
    }
    if (caps & RC_STRETCHBLT) {
        int oldMode = SetStretchBltMode(dc, HALFTONE);
        BOOL result = StretchBlt(dc, x, y, width, height, GetDC(), 0, 0, srcWidth, srcHeight, rop);
        if (!result) {
            long long w, h;
            intermediate(w, h);
            TImage temporary;
            if (temporary.Create(static_cast<int>(w), static_cast<int>(h), 24) && temporary.IsValid()) {
                HDC tdc = temporary.GetDC();
                SetStretchBltMode(tdc, HALFTONE);
                result = StretchBlt(tdc, 0, 0, static_cast<int>(w), static_cast<int>(h), GetDC(), 0, 0, srcWidth,
                                    srcHeight, SRCCOPY);
                if (result)
                    result =
                        StretchBlt(dc, x, y, width, height, tdc, 0, 0, static_cast<int>(w), static_cast<int>(h), rop);
            }
        }
        ReleaseDC();
        SetStretchBltMode(dc, oldMode);
        return result;
    }

    // A device that cannot stretch: nearest neighbour in 16.16 fixed point.
    HDC source = GetDC();
    POINT size{width, height};
    // Turns the logical size into device pixels, so the loops take one step per device pixel.
    LPtoDP(dc, &size, 1);
    if (size.x == 0 || size.y == 0) {
        ReleaseDC();
        return 0;
    }
    // With 100 logical units on 200 device pixels and a source 50 wide, the destination step is
    // 32768, half a unit, and the source step 16384, a quarter of a pixel.
    const long long destStepX = (static_cast<long long>(width) << 16) / size.x;
    const long long destStepY = (static_cast<long long>(height) << 16) / size.y;
    const long long srcStepX = (static_cast<long long>(srcWidth) << 16) / size.x;
    const long long srcStepY = (static_cast<long long>(srcHeight) << 16) / size.y;
    const long long absHeight = height < 0 ? -static_cast<long long>(height) : height;
    long long fy = 0, sy = 0;
    // A step that rounds to zero would never reach the end.
    if (destStepY == 0 || (width > 0 && destStepX == 0)) {
        ReleaseDC();
        return 0;
    }
    // A mapping mode whose y axis points up makes size.y, and so the step, negative; progress is
    // therefore measured without its sign.
    while ((fy >> 16 < 0 ? -(fy >> 16) : fy >> 16) < absHeight) {
        if (width > 0) {
            long long fx = 0, sx = 0;
            while ((fx >> 16) < width) {
                SetPixel(dc, x + static_cast<int>(fx >> 16), y + static_cast<int>(fy >> 16),
                         GetPixel(source, static_cast<int>(sx >> 16), static_cast<int>(sy >> 16)));
                fx += destStepX;
                sx += srcStepX;
            }
        }
        fy += destStepY;
        sy += srcStepY;
    }
    ReleaseDC();
    return 1;
}

// With deleteWriter set, the writer is taken over and deleted even when saving fails, so the
// caller must not use it again. A null writer gives E_FAIL.
HRESULT TImage::SaveTo(TImage* writer, const char* path, bool deleteWriter)
{
    HRESULT result = writer ? writer->Save(*this, path) : E_FAIL;
    if (deleteWriter && writer) delete writer;
    return result;
}
