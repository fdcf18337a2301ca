/*
 * Decodes PNG bytes held in memory into a picture and encodes a picture into a file, with libpng
 * calling back for its I/O. Reading runs from WithPictureSource through read to readPng, which
 * creates the pixels and has libpng write straight into them. Saving runs from Save to writePng,
 * whose output passes through writeBytes into a TAtomicFile committed only once the encoder has
 * succeeded. The job structs live in the callers of readPng and writePng, so the row table and the
 * error message outlive a longjmp.
 */
#include "TImagePng.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "TException.h"
#include "TPictureSource.h"

namespace {

// libpng's errors leave its frames by longjmp, carrying the message in a
// TException that the failing operation deletes; nothing with a destructor
// lives in a frame the jump crosses.
struct Io {
    const BYTE* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    TAtomicFile* out = nullptr;
    // Owned by the operation: read and Save delete it after the job returns, whether or not it was
    // set.
    TException* error = nullptr;
};

extern "C" void onError(png_structp png, png_const_charp message)
{
    auto* io = static_cast<Io*>(png_get_error_ptr(png));
    if (io && !io->error) io->error = new TException(message, 0);
    // libpng does not allow an error handler to return, so control goes back to the setjmp in
    // readPng or writePng, where the structs are freed.
    png_longjmp(png, 1);
}

extern "C" void onWarning(png_structp, png_const_charp)
{ }

// Memory blocks, resources and file parts alike are read within their length.
extern "C" void readBytes(png_structp png, png_bytep target, png_size_t count)
{
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    // Comparing with the remainder cannot overflow as position + count could: with 10 bytes and
    // position 8, a request for 4 finds 2 left and fails before copying anything.
    if (io->size - io->position < count) png_error(png, "can not read file");
    std::memcpy(target, io->data + io->position, count);
    io->position += count;
}

extern "C" void writeBytes(png_structp png, png_bytep data, png_size_t count)
{
    auto* io = static_cast<Io*>(png_get_io_ptr(png));
    if (!io->out->Write(data, count)) png_error(png, "can not write file");
}

// A null flush handler would make libpng treat the I/O pointer as a FILE, so an empty one is
// supplied.
extern "C" void flushBytes(png_structp)
{ }

struct ReadJob {
    Io io;
    TImage* picture = nullptr;
    bool sizeOnly = false;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    // Null whenever no table is allocated. It is kept here because a local changed after setjmp
    // has no defined value after the jump, and the error branch must free it.
    png_bytep* rows = nullptr;
};

HRESULT readPng(ReadJob* job)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job->io, onError, onWarning);
    if (!png) return E_FAIL;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return E_FAIL;
    }
    // A libpng error further down resumes here with a nonzero value. png and info are not assigned
    // again after this line, so they still hold their values; png_free accepts null rows.
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, job->rows);
        job->rows = nullptr;
        png_destroy_read_struct(&png, &info, nullptr);
        return E_FAIL;
    }
    png_set_read_fn(png, &job->io, readBytes);
    png_read_info(png, info);
    int depth, colourType, interlace;
    png_get_IHDR(png, info, &job->width, &job->height, &depth, &colourType, &interlace, nullptr, nullptr);
    // Leaves before the pixel limit and before the picture is touched, so even a picture too large
    // to decode reports its size.
    if (job->sizeOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return S_OK;
    }
    // Widened first: 65536 x 65536 would be 0 in 32 bits and slip under the limit.
    if (static_cast<long long>(job->width) * job->height > TImage::kMaxPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return E_FAIL;
    }
    if (depth == 16) png_set_strip_16(png);
    if (depth < 8) {
        // Greys are scaled, so that a 4-bit 15 becomes 255; palette indices must keep their value
        // and are only spread to one byte each.
        if (colourType == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(png);
        else
            png_set_packing(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_RGB || colourType == PNG_COLOR_TYPE_RGB_ALPHA) png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const int w = static_cast<int>(job->width), h = static_cast<int>(job->height);
    bool created;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &palette, &entries);
        // BITMAPINFO declares a single colour, so header and table are laid out by hand with room
        // for the 256 entries an 8-bit index can reach. The zero fill covers the fields not set
        // below.
        BYTE block[sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)] = {};
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block);
        auto* table = reinterpret_cast<RGBQUAD*>(block + sizeof(BITMAPINFOHEADER));
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = w;
        header->biHeight = h;
        header->biPlanes = 1;
        header->biBitCount = 8;
        header->biClrUsed = static_cast<DWORD>(entries);
        for (int i = 0; i < entries && i < 256; ++i)
            table[i] = RGBQUAD{palette[i].blue, palette[i].green, palette[i].red, 0};
        created = job->picture->CreateFromInfo(reinterpret_cast<BITMAPINFO*>(block)) != nullptr;
    } else {
        created = job->picture->Create(w, h, (colourType & PNG_COLOR_MASK_ALPHA) ? 32 : 24) != 0;
    }
    if (!created) {
        png_destroy_read_struct(&png, &info, nullptr);
        return E_FAIL;
    }
    // libpng fills a row without knowing the stride, so a longer row would run over its neighbour
    // or past the pixels. Raising a libpng error reuses the clean-up above.
    if (png_get_rowbytes(png, info) > static_cast<std::size_t>(job->picture->GetStride()))
        png_error(png, "row wider than the picture");
    BYTE* bits = job->picture->GetBits();
    const std::size_t stride = static_cast<std::size_t>(job->picture->GetStride());
    // png_malloc instead of a vector, since a longjmp would skip the destructor; it raises an
    // error itself when memory runs out.
    job->rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * job->height));
    // Memory holds the bottom row first: in a picture 3 high, PNG row 0 goes to stored row 2.
    for (png_uint_32 i = 0; i < job->height; ++i) job->rows[i] = bits + (job->height - 1 - i) * stride;
    png_read_image(png, job->rows);
    png_read_end(png, nullptr);
    png_free(png, job->rows);
    job->rows = nullptr;
    png_destroy_read_struct(&png, &info, nullptr);
    return S_OK;
}

struct WriteJob {
    Io io;
    TImage* source = nullptr;
    png_bytep* rows = nullptr;
};

HRESULT writePng(WriteJob* job)
{
    TImage& source = *job->source;
    const int bits = source.GetBitCount();
    if (bits != 8 && bits != 24 && bits != 32) return E_FAIL;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job->io, onError, onWarning);
    if (!png) return E_FAIL;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return E_FAIL;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, job->rows);
        job->rows = nullptr;
        png_destroy_write_struct(&png, &info);
        return E_FAIL;
    }
    png_set_write_fn(png, &job->io, writeBytes, flushBytes);
    const int colourType = source.GetBitCount() == 8 ? PNG_COLOR_TYPE_PALETTE
        : source.GetBitCount() == 24                 ? PNG_COLOR_TYPE_RGB
                                                     : PNG_COLOR_TYPE_RGB_ALPHA;
    const bool topDown = source.GetHeight() < 0;
    const png_uint_32 height = static_cast<png_uint_32>(topDown ? -source.GetHeight() : source.GetHeight());
    png_set_IHDR(png, info, static_cast<png_uint_32>(source.GetWidth()), height, 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        const DIBSECTION* dib = source.GetDIBSection();
        int entries = dib->dsBmih.biClrUsed ? static_cast<int>(dib->dsBmih.biClrUsed) : 256;
        if (entries > 256) entries = 256;
        png_color palette[256] = {};
        if (const RGBQUAD* table = source.GetColorTable())
            for (int i = 0; i < entries; ++i)
                palette[i] = png_color{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue};
        png_set_PLTE(png, info, palette, entries);
    } else {
        png_set_bgr(png);
    }
    png_write_info(png, info);
    BYTE* pixels = source.GetBits();
    const std::size_t stride = static_cast<std::size_t>(source.GetStride());
    job->rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * (height ? height : 1)));
    // PNG rows run from the top: with height 3, row 0 is stored row 2 in a bottom-up picture but
    // stored row 0 in a top-down one.
    for (png_uint_32 i = 0; i < height; ++i) job->rows[i] = pixels + (topDown ? i : height - 1 - i) * stride;
    png_write_image(png, job->rows);
    png_write_end(png, nullptr);
    png_free(png, job->rows);
    job->rows = nullptr;
    png_destroy_write_struct(&png, &info);
    return S_OK;
}

// Runs one job and releases its error message. The outputs are written only for a successful size
// query, and either may be null.
HRESULT read(TImage& picture, TByteSpan bytes, bool sizeOnly, int* width, int* height)
{
    ReadJob job;
    job.io.data = bytes.data;
    job.io.size = bytes.data ? bytes.size : 0;
    job.picture = &picture;
    job.sizeOnly = sizeOnly;
    HRESULT hr = readPng(&job);
    delete job.io.error;
    if (SUCCEEDED(hr) && sizeOnly) {
        if (width) *width = static_cast<int>(job.width);
        if (height) *height = static_cast<int>(job.height);
    }
    return hr;
}

} // namespace

TImagePng::~TImagePng() = default;

int TImagePng::GetFormat()
{
    return kFormat;
}

bool TImagePng::IsPng(const void* data, std::size_t length)
{
    if (!data || length < 4) return false;
    // Four to seven bytes are compared with the start of the signature, so a short prefix can
    // already match.
    return png_sig_cmp(static_cast<png_const_bytep>(data), 0, length < 8 ? length : 8) == 0;
}

HRESULT TImagePng::GetImageSize(int* width, int* height)
{
    return WithPictureSource(*this, "PNG",
                             [&](TSourceKind, TByteSpan bytes) { return read(*this, bytes, true, width, height); });
}

HRESULT TImagePng::Read(int)
{
    HRESULT hr = WithPictureSource(
        *this, "PNG",
        [&](TSourceKind, TByteSpan bytes) {
            HRESULT result = read(*this, bytes, false, nullptr, nullptr);
            // The half-built picture of a failed read is not kept.
            if (FAILED(result)) FreePixels();
            return result;
        },
        true);
    return hr;
}

HRESULT TImagePng::Save(TImage& source, const char* path)
{
    if (!source.IsValid()) return E_FAIL;
    const int bits = source.GetBitCount();
    if (bits != 8 && bits != 24 && bits != 32) return E_FAIL;
    TAtomicFile file;
    if (!file.Begin(path)) return E_FAIL;
    WriteJob job;
    job.io.out = &file;
    job.source = &source;
    HRESULT hr = writePng(&job);
    delete job.io.error;
    // A failed commit turns a good encode into a failed save.
    if (SUCCEEDED(hr) && !file.Commit()) hr = E_FAIL;
    return hr;
}
