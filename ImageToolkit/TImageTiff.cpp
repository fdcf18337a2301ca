/*
 * Decodes TIFF bytes held in memory into 24-bit pictures and writes pictures as RGB TIFF files.
 * Reading goes through OpenMemory, which hands libtiff a MemoryTiff and the mem callbacks; decode
 * then asks for libtiff's RGBA raster and copies it row by row. Save converts each row with
 * rowToRgb and writes it, top row first, into a temporary file that is committed only after the
 * TIFF handle is closed. An opened handle must reach TIFFClose, which frees the MemoryTiff or
 * closes the duplicated descriptor.
 */
#include "TImageTiff.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include <tiffio.h>

#include "TPictureSource.h"

namespace {

struct MemoryTiff {
    const BYTE* data;
    toff_t position;
    toff_t size;
};

extern "C" tmsize_t memRead(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* m = static_cast<MemoryTiff*>(handle);
    // A seek may leave position beyond the end; toff_t is unsigned, so the subtraction below would
    // then wrap.
    if (count <= 0 || m->position >= m->size) return 0;
    toff_t n = m->size - m->position;
    if (static_cast<toff_t>(count) < n) n = static_cast<toff_t>(count);
    std::memcpy(buffer, m->data + m->position, static_cast<std::size_t>(n));
    m->position += n;
    return static_cast<tmsize_t>(n);
}

extern "C" tmsize_t memWrite(thandle_t, void*, tmsize_t)
{
    return 0;
}

extern "C" toff_t memSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<MemoryTiff*>(handle);
    switch (whence) {
    case SEEK_SET: m->position = offset; break;
    // Unsigned arithmetic also serves backward seeks: an offset of -4 arrives as a huge number and
    // wraps to position - 4.
    case SEEK_CUR: m->position += offset; break;
    case SEEK_END: m->position = m->size + offset; break;
    default: return static_cast<toff_t>(-1);
    }
    return m->position;
}

// Run by TIFFClose. It frees the cursor, not the bytes, which belong to the caller of OpenMemory.
extern "C" int memClose(thandle_t handle)
{
    delete static_cast<MemoryTiff*>(handle);
    return 0;
}

extern "C" toff_t memSize(thandle_t handle)
{
    return static_cast<MemoryTiff*>(handle)->size;
}
// Zero means that nothing was mapped, so libtiff falls back on memRead.
extern "C" int memMap(thandle_t, void**, toff_t*)
{
    return 0;
}
extern "C" void memUnmap(thandle_t, void*, toff_t)
{ }

extern "C" int quiet(TIFF*, void*, const char*, const char*, va_list)
{
    // Nonzero marks the message as handled and keeps libtiff's global handlers from printing it.
    return 1;
}

// Options shared by every handle: messages dropped, single allocations
// bounded so that a forged header cannot ask for gigabytes at once.
TIFFOpenOptions* options()
{
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (opts) {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
        // The limit is 1 GiB per allocation inside libtiff. The raster in decode comes from
        // _TIFFmalloc, which this does not cover; kMaxPixels bounds that one.
        TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(1) << 30);
    }
    return opts;
}

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// Takes light values, 255 minus the ink, and spreads the ink range over the full scale. With low
// 20 and high 220, ink 20 arrives as 235 and gives 255, ink 220 arrives as 35 and gives -255 + 255
// = 0, and 135 gives -127 + 255 = 128. low and high must differ, since their difference is the
// divisor.
BYTE stretch(BYTE c, int low, int high)
{
    int v = (c + low - 255) * 255 / (high - low);
    int r = v > -255 ? v + 255 : 0;
    return static_cast<BYTE>(r > 255 ? 255 : r);
}

HRESULT decode(TImage& picture, TByteSpan bytes)
{
    TIFF* tif = TImageTiff::OpenMemory(bytes.data, bytes.size);
    if (!tif) return E_FAIL;
    uint32_t width = 0, height = 0;
    uint16_t low = 0, high = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    const bool dotRange = TIFFGetField(tif, TIFFTAG_DOTRANGE, &low, &high) == 1 && low != high;
    // libtiff sizes its row buffers by samples and depth: refused first.
    uint16_t samples = 1, sampleBits = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &sampleBits);
    const bool sane = samples <= TImage::kMaxSamplesPerPixel && sampleBits <= TImage::kMaxBitsPerSample;
    char message[1024];
    HRESULT result = E_FAIL;
    // The sizes are tested before libtiff is asked to look further, and the product is formed in
    // 64 bits so that it cannot wrap.
    if (sane && width > 0 && height > 0 &&
        static_cast<unsigned long long>(width) * height <= static_cast<unsigned long long>(TImage::kMaxPixels) &&
        width <= 0x7FFFFFFF && height <= 0x7FFFFFFF && TIFFRGBAImageOK(tif, message)) {
        auto* raster = static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(width) * height * 4));
        // The 0 lets libtiff go on past damaged strips, so a broken file can still give a partial
        // picture. Create comes last, so a refused raster leaves the picture alone.
        if (raster && TIFFReadRGBAImage(tif, width, height, raster, 0) &&
            picture.Create(static_cast<int>(width), static_cast<int>(height), 24)) {
            BYTE* bits = picture.GetBits();
            const std::size_t stride = static_cast<std::size_t>(picture.GetStride());
            // The raster and the picture both start at the bottom row, so rows are copied without
            // reversal.
            for (uint32_t r = 0; r < height; ++r) {
                const uint32_t* in = raster + static_cast<std::size_t>(r) * width;
                BYTE* out = bits + r * stride;
                for (uint32_t x = 0; x < width; ++x, out += 3) {
                    BYTE red = BYTE(TIFFGetR(in[x])), green = BYTE(TIFFGetG(in[x])), blue = BYTE(TIFFGetB(in[x]));
                    if (dotRange) {
                        red = stretch(red, low, high);
                        green = stretch(green, low, high);
                        blue = stretch(blue, low, high);
                    }
                    out[0] = blue;
                    out[1] = green;
                    out[2] = red;
                }
            }
            result = S_OK;
        }
        if (raster) _TIFFfree(raster);
    }
    TIFFClose(tif);
    return result;
}

// One row of a picture of any depth as red, green, blue.
void rowToRgb(TImage& source, const BYTE* row, int width, BYTE* out)
{
    const int bits = source.GetBitCount();
    const RGBQUAD* table = source.GetColorTable();
    for (int x = 0; x < width; ++x, out += 3) {
        if (bits <= 8) {
            // Pixels are packed from the high bits down: at 4 bits, x = 1 gives shift 0, the low
            // half of byte 0; at 1 bit, x = 10 gives byte 1 and shift 5.
            const int perByte = 8 / bits;
            const int shift = 8 - bits * (x % perByte + 1);
            const int index = (row[x / perByte] >> shift) & ((1 << bits) - 1);
            const RGBQUAD c = table ? table[index] : RGBQUAD{BYTE(index), BYTE(index), BYTE(index), 0};
            out[0] = c.rgbRed;
            out[1] = c.rgbGreen;
            out[2] = c.rgbBlue;
        } else if (bits == 16) {
            // Five bits per channel with red highest; 31 becomes 255 and 16 becomes 131.
            const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            out[0] = BYTE(((v >> 10) & 31) * 255 / 31);
            out[1] = BYTE(((v >> 5) & 31) * 255 / 31);
            out[2] = BYTE((v & 31) * 255 / 31);
        } else {
            const BYTE* p = row + x * (bits / 8);
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
    }
}

} // namespace

TImageTiff::TImageTiff() : m_lzw(1)
{ }
TImageTiff::TImageTiff(int lzw) : m_lzw(lzw)
{ }
TImageTiff::~TImageTiff() = default;

int TImageTiff::GetFormat()
{
    return kFormat;
}

bool TImageTiff::IsTiff(const void* data, std::size_t length)
{
    const auto* p = static_cast<const BYTE*>(data);
    if (!p || length <= 4) return false;
    // The lengths are explicit because the marks contain a zero byte. II is the little-endian form
    // and MM the big-endian one, both with 42; BigTIFF's 43 does not match.
    return std::memcmp(p, "II\x2A\x00", 4) == 0 || std::memcmp(p, "MM\x00\x2A", 4) == 0;
}

TIFF* TImageTiff::OpenMemory(const void* data, std::size_t size)
{
    if (!data) return nullptr;
    // On the heap because libtiff uses it until TIFFClose, long after this function returns.
    auto* block = new MemoryTiff{static_cast<const BYTE*>(data), 0, size};
    TIFFOpenOptions* opts = options();
    TIFF* tif =
        TIFFClientOpenExt("tmp", "r", block, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap, opts);
    TIFFOpenOptionsFree(opts);
    // A failed open does not call the close procedure; TIFFClose does.
    if (!tif) delete block;
    return tif;
}

HRESULT TImageTiff::GetImageSize(int* width, int* height)
{
    return WithPictureSource(*this, "TIFF", [&](TSourceKind, TByteSpan bytes) {
        TIFF* tif = OpenMemory(bytes.data, bytes.size);
        if (!tif) return E_FAIL;
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFClose(tif);
        if (width) *width = static_cast<int>(w);
        if (height) *height = static_cast<int>(h);
        return S_OK;
    });
}

HRESULT TImageTiff::Read(int)
{
    return WithPictureSource(
        *this, "TIFF", [&](TSourceKind, TByteSpan bytes) { return decode(*this, bytes); }, true);
}

HRESULT TImageTiff::Save(TImage& source, const char* path)
{
    if (!source.IsValid()) return E_FAIL;
    TAtomicFile file;
    if (!file.Begin(path)) return E_FAIL;
    // TIFFClose closes the descriptor it was given, so libtiff gets a duplicate and file keeps its
    // own for Commit.
    const int fd = ::fcntl(file.GetDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return E_FAIL;
    TIFFOpenOptions* opts = options();
    // The path only names the handle; w starts a new TIFF and b makes it big-endian.
    TIFF* tif = TIFFFdOpenExt(fd, file.GetTemporaryPath().c_str(), "wb", opts);
    TIFFOpenOptionsFree(opts);
    if (!tif) {
        ::close(fd);
        return E_FAIL;
    }
    const int width = source.GetWidth();
    const bool topDown = source.GetHeight() < 0;
    const int height = topDown ? -source.GetHeight() : source.GetHeight();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, m_lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0);
    std::vector<BYTE> buffer(static_cast<std::size_t>(width) * 3 + 4);
    BYTE* bits = source.GetBits();
    const std::size_t stride = static_cast<std::size_t>(source.GetStride());
    HRESULT result = S_OK;
    for (int i = 0; i < height; ++i) {
        // TIFF rows run from the top, so a bottom-up picture is read from its last stored row back
        // to the first.
        const BYTE* row = bits + static_cast<std::size_t>(topDown ? i : height - 1 - i) * stride;
        rowToRgb(source, row, width, buffer.data());
        if (TIFFWriteScanline(tif, buffer.data(), static_cast<uint32_t>(i), 0) < 1) {
            result = E_FAIL;
            break;
        }
    }
    // Closing writes the directory; a failure there fails the save too.
    if (result == S_OK && !TIFFFlush(tif)) result = E_FAIL;
    // Closes on failure too, and before Commit, so that nothing is still to be written through the
    // duplicate.
    TIFFClose(tif);
    if (result == S_OK && !file.Commit()) result = E_FAIL;
    return result;
}
