/*
 * Decodes and writes bitmaps on top of the TBmp decoder and the pixel store of TImage.
 * GetImageSize and Read both go through WithPictureSource, which hands a lambda the source bytes
 * and their kind, and headerOf finds the bitmap header in them. Read lets the decoder call back
 * for storage, so the pixels land in this picture. Save works on another picture and builds the
 * file header field by field.
 */
#include "TImageBmp.h"

#include <cstring>
#include <vector>

#include "Resource/Resource.h"
#include "TBmpDecode.h"
#include "TPictureSource.h"

namespace {

// Low byte first whatever the byte order of the machine, as bitmap headers need: 1078 (0x436) is
// stored as 36 04 00 00.
void put32(BYTE* p, std::uint32_t v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}
void put16(BYTE* p, std::uint16_t v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

// Where the bitmap header of a source starts, or null: a memory block and a
// file carry the 14-byte file header first, a resource does not.
const BYTE* headerOf(TSourceKind kind, TByteSpan bytes, std::size_t& remaining)
{
    if (kind == TSourceKind::Resource) {
        remaining = bytes.size;
        return bytes.data;
    }
    return TBmp::AfterFileHeader(bytes.data, bytes.size, kind == TSourceKind::Memory, remaining);
}

} // namespace

TImageBmp::~TImageBmp() = default;

int TImageBmp::GetFormat()
{
    return kFormat;
}

bool TImageBmp::IsBmp(const void* data, std::size_t length)
{
    return TBmp::LooksLikeBmp(data, length);
}

HRESULT TImageBmp::GetImageSize(int* width, int* height)
{
    return WithPictureSource(*this, RT_BITMAP, [&](TSourceKind kind, TByteSpan bytes) {
        std::size_t remaining = 0;
        const BYTE* h = headerOf(kind, bytes, remaining);
        LONG storedWidth = 0, storedHeight = 0;
        // A missing or unreadable header fails before either output is written; a caller may pass
        // null for a size it does not want.
        if (!h || !TBmp::ReadSize(h, remaining, storedWidth, storedHeight)) return E_FAIL;
        if (width) *width = storedWidth;
        if (height) *height = storedHeight;
        return S_OK;
    });
}

HRESULT TImageBmp::Read(int)
{
    HRESULT result = WithPictureSource(
        *this, RT_BITMAP,
        [&](TSourceKind kind, TByteSpan bytes) {
            std::size_t remaining = 0;
            const BYTE* h = headerOf(kind, bytes, remaining);
            // The decoder calls this with the bitmap header. It creates the pixels to match,
            // reports the row distance and returns the pixel address; null means there is no
            // storage.
            return TBmp::Decode(h, remaining, [this](const BITMAPINFO& info, int& stride) -> BYTE* {
                if (!CreateFromInfo(&info)) return nullptr;
                stride = GetStride();
                return GetBits();
            });
        },
        true);
    // A picture cut short is not handed out half decoded.
    if (FAILED(result)) FreePixels();
    return result;
}

HRESULT TImageBmp::Save(TImage& source, const char* path)
{
    if (!source.IsValid()) return E_FAIL;
    const DIBSECTION* dib = source.GetDIBSection();
    const BITMAPINFOHEADER& sh = dib->dsBmih;
    const int bits = sh.biBitCount;
    const DWORD colours = bits <= 8 ? (sh.biClrUsed ? sh.biClrUsed : (1u << bits)) : 0;
    const std::size_t stride = static_cast<std::size_t>(source.GetStride());
    // The height is widened before it is negated, since the most negative 32-bit value has no
    // positive counterpart.
    const std::size_t rows = sh.biHeight < 0 ? -static_cast<long long>(sh.biHeight) : sh.biHeight;
    // 14 bytes of file header and 40 of info header. An 8-bit picture with biClrUsed 0 has 256
    // colours, so its pixels start at 54 + 4 * 256 = 1078.
    std::uint32_t pixelOffset = 54;
    if (bits < 16)
        pixelOffset += 4 * colours;
    else if (sh.biCompression == BI_BITFIELDS)
        pixelOffset = 66;
    const std::uint64_t fileSize = pixelOffset + stride * rows;
    // The size field of the file header has 32 bits, so a larger file could not be described.
    if (fileSize > 0xFFFFFFFFu) return E_FAIL;

    BYTE head[54] = {};
    head[0] = 'B';
    head[1] = 'M';
    put32(head + 2, static_cast<std::uint32_t>(fileSize));
    put32(head + 10, pixelOffset);
    put32(head + 14, sizeof(BITMAPINFOHEADER));
    put32(head + 18, static_cast<std::uint32_t>(sh.biWidth));
    put32(head + 22, static_cast<std::uint32_t>(sh.biHeight));
    put16(head + 26, 1);
    put16(head + 28, static_cast<std::uint16_t>(bits));
    put32(head + 30, sh.biCompression);
    put32(head + 34, static_cast<std::uint32_t>(stride * rows));
    put32(head + 38, static_cast<std::uint32_t>(sh.biXPelsPerMeter));
    put32(head + 42, static_cast<std::uint32_t>(sh.biYPelsPerMeter));
    put32(head + 46, colours);
    put32(head + 50, sh.biClrImportant);

    // Commit comes last, after every write has succeeded; each failure returns without it.
    TAtomicFile file;
    if (!file.Begin(path) || !file.Write(head, sizeof head)) return E_FAIL;
    if (bits <= 8) {
        std::vector<RGBQUAD> table(colours);
        if (const RGBQUAD* own = source.GetColorTable()) std::memcpy(table.data(), own, colours * sizeof(RGBQUAD));
        if (!file.Write(table.data(), colours * sizeof(RGBQUAD))) return E_FAIL;
    } else if (sh.biCompression == BI_BITFIELDS) {
        const BYTE masks[12] = {};
        if (!file.Write(masks, sizeof masks)) return E_FAIL;
    }
    if (!file.Write(source.GetBits(), stride * rows) || !file.Commit()) return E_FAIL;
    return S_OK;
}
