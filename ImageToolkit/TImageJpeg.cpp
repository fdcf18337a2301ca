/*
 * Decodes and encodes JPEG through libjpeg, with memory as the decoder's input. The public methods
 * fetch the bytes with WithPictureSource and fill a Job, and run carries it out as a size query, a
 * full decode or a reduced one. After a successful decode, finish copies the Exif facts to the
 * picture and turns it upright. A full decode that would be too large falls back to reduced ones.
 * Saving encodes into a TAtomicFile, which is committed only when everything has been written.
 */
#include "TImageJpeg.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "TEffectImage.h"
#include "TExifReader.h"
#include "TPictureSource.h"

namespace {

// libjpeg's fatal errors come back here by longjmp; every frame between the
// setjmp and the library is C or holds nothing with a destructor.
struct ErrorManager {
    // Must stay the first member: libjpeg knows only the address of pub, and onFatal casts it back
    // to the whole structure.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that its error_exit does not return. The jump lands in the setjmp of run or
// encode, which frees the library's state and reports E_FAIL.
extern "C" void onFatal(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
extern "C" void onMessage(j_common_ptr, int)
{ }
extern "C" void onOutput(j_common_ptr)
{ }
extern "C" void onFormat(j_common_ptr, char* buffer)
{
    buffer[0] = 0;
}

// jpeg_std_error fills in the whole table, so the replacements have to come after it. With them,
// neither warnings nor errors are printed.
void quietErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onFatal;
    err.pub.emit_message = onMessage;
    err.pub.output_message = onOutput;
    err.pub.format_message = onFormat;
}

// The decoder reads the block in pieces of at most 64 KiB and, once it is
// used up, an end-of-image code, so a cut stream ends as a short picture.
struct MemorySource {
    jpeg_source_mgr pub;
    const JOCTET* data;
    std::size_t size;
    std::size_t position;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

extern "C" void sourceInit(j_decompress_ptr info)
{
    auto* src = reinterpret_cast<MemorySource*>(info->src);
    src->position = 0;
}

// Returns TRUE even at the end of the data, so the library never suspends to wait for input.
extern "C" boolean sourceFill(j_decompress_ptr info)
{
    auto* src = reinterpret_cast<MemorySource*>(info->src);
    std::size_t left = src->size - src->position;
    if (left == 0) {
        src->pub.next_input_byte = kEndOfImage;
        src->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    std::size_t n = left < 65536 ? left : 65536;
    src->pub.next_input_byte = src->data + src->position;
    src->pub.bytes_in_buffer = n;
    src->position += n;
    return TRUE;
}

// Skips across refills. With 100 bytes buffered, a skip of 70000 leaves 69900; a full refill of
// 65536 leaves 4364, which the next one covers if enough data remains. Past the end, the two-byte
// end code is refilled until the count is used up.
extern "C" void sourceSkip(j_decompress_ptr info, long count)
{
    auto* src = reinterpret_cast<MemorySource*>(info->src);
    if (count <= 0) return;
    std::size_t n = static_cast<std::size_t>(count);
    while (n > src->pub.bytes_in_buffer) {
        n -= src->pub.bytes_in_buffer;
        sourceFill(info);
    }
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
}

extern "C" void sourceTerm(j_decompress_ptr)
{ }

// The empty buffer makes the library call sourceFill for its first byte. info keeps a pointer to
// src, so src must live until the decompressor is destroyed.
void useMemory(jpeg_decompress_struct& info, MemorySource& src, TByteSpan bytes)
{
    src.pub.init_source = sourceInit;
    src.pub.fill_input_buffer = sourceFill;
    src.pub.skip_input_data = sourceSkip;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = sourceTerm;
    src.pub.next_input_byte = nullptr;
    src.pub.bytes_in_buffer = 0;
    src.data = bytes.data;
    src.size = bytes.data ? bytes.size : 0;
    src.position = 0;
    info.src = &src.pub;
}

// Colour is delivered as blue, green, red, the byte order of 24-bit DIBs. CMYK keeps four
// components, as libjpeg does not convert it to RGB. Anything else is reported as unknown, which
// run refuses.
J_COLOR_SPACE outputSpace(J_COLOR_SPACE stored)
{
    switch (stored) {
    case JCS_GRAYSCALE: return JCS_GRAYSCALE;
    case JCS_CMYK:
    case JCS_YCCK: return JCS_CMYK;
    case JCS_YCbCr:
    case JCS_RGB: return JCS_EXT_BGR;
    default: return JCS_UNKNOWN;
    }
}

// The limit is 67,108,864 bytes: 5000 by 4000 pixels (60,000,000 bytes) is decoded in full, 6000
// by 4000 (72,000,000) is not.
constexpr long long kFullLimit = 64LL << 20; // bytes of 24-bit pixels decoded at full size
constexpr long long kReducedLimit = 32LL << 20; // box area of the 1/2 and 1/4 attempts

enum class Mode { Size, Full, Reduced };

// One decoding run, kept in plain data so that the frame that calls
// setjmp owns nothing a long jump would skip.
struct Job {
    Mode mode;
    TByteSpan bytes;
    TImage* picture;
    int boxWidth;
    int boxHeight;
    bool fastDct;
    // results
    JDIMENSION imageWidth;
    JDIMENSION imageHeight;
    JDIMENSION outputWidth;
    JDIMENSION outputHeight;
    // Set only by a full run, to tell decodeFull that a smaller decode is worth trying, unlike
    // after damaged data.
    bool tooLarge;
};

// Every way out after jpeg_create_decompress destroys the decompressor, and a new exit must do so
// too. On failure the picture may already hold partly written pixels, which Read and ReadScaled
// free.
HRESULT run(Job* job)
{
    jpeg_decompress_struct info;
    ErrorManager err;
    MemorySource src;
    // Zeroed so that the destroy call in the error branch is harmless even if creation itself
    // fails.
    std::memset(&info, 0, sizeof info);
    info.err = &err.pub;
    quietErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return E_FAIL;
    }
    jpeg_create_decompress(&info);
    useMemory(info, src, job->bytes);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return E_FAIL;
    }
    // Taken before any scaling, so a reduced decode can still report the size of the stored
    // picture.
    job->imageWidth = info.image_width;
    job->imageHeight = info.image_height;
    if (job->mode == Mode::Size) {
        jpeg_destroy_decompress(&info);
        return S_OK;
    }
    info.out_color_space = outputSpace(info.jpeg_color_space);
    if (info.out_color_space == JCS_UNKNOWN) {
        jpeg_destroy_decompress(&info);
        return E_FAIL;
    }
    if (job->mode == Mode::Full) {
        info.dct_method = JDCT_ISLOW;
        // Works out the output size without decoding, so the limit is tested before any pixels are
        // allocated.
        jpeg_calc_output_dimensions(&info);
        if (static_cast<long long>(info.output_width) * info.output_height * 3 >= kFullLimit) {
            job->tooLarge = true;
            job->outputWidth = info.output_width;
            job->outputHeight = info.output_height;
            jpeg_destroy_decompress(&info);
            return E_FAIL;
        }
    } else {
        info.dither_mode = JDITHER_NONE;
        info.dct_method = job->fastDct ? JDCT_IFAST : JDCT_ISLOW;
        // The box sides must be at least 1, as they are divisors here. The smaller ratio is used
        // so that the result still covers the box.
        unsigned r = info.image_width / static_cast<unsigned>(job->boxWidth);
        unsigned rh = info.image_height / static_cast<unsigned>(job->boxHeight);
        if (rh < r) r = rh;
        info.scale_num = 1;
        // Rounded down to a step of 1, 2, 4 or 8. For 4000 by 3000 in a box of 800 by 600 both
        // ratios are 5, so the scale is 1/4 and the output 1000 by 750. A box larger than the
        // picture gives ratio 0 and full size.
        info.scale_denom = r >= 8 ? 8 : r >= 4 ? 4 : r >= 2 ? 2 : 1;
        info.do_fancy_upsampling = FALSE;
        info.do_block_smoothing = FALSE;
        info.quantize_colors = FALSE;
        // Even an eighth of it is more than any menu or still can use (and
        // would take minutes): refused.
        jpeg_calc_output_dimensions(&info);
        if (static_cast<long long>(info.output_width) * info.output_height * info.output_components >= kFullLimit) {
            jpeg_destroy_decompress(&info);
            return E_FAIL;
        }
    }
    jpeg_start_decompress(&info);
    job->outputWidth = info.output_width;
    job->outputHeight = info.output_height;
    // One, three or four components give 8, 24 or 32 bits per pixel.
    if (!job->picture->Create(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                              8 * info.output_components)) {
        jpeg_destroy_decompress(&info);
        return E_FAIL;
    }
    BYTE* bits = job->picture->GetBits();
    const std::size_t stride = static_cast<std::size_t>(job->picture->GetStride());
    const JDIMENSION height = info.output_height;
    // Reduced runs take as many lines at once as the library recommends, within the 16 row
    // pointers available.
    const JDIMENSION lines = job->mode == Mode::Full ? 1 : (info.rec_outbuf_height > 0 ? info.rec_outbuf_height : 1);
    JSAMPROW rows[16];
    while (info.output_scanline < height) {
        JDIMENSION n = 0;
        // libjpeg delivers the top line first while the picture is stored bottom-up, so with
        // height 100 scanline 0 goes to row 99 and scanline 99 to row 0.
        for (; n < lines && n < 16 && info.output_scanline + n < height; ++n)
            rows[n] = bits + (height - 1 - (info.output_scanline + n)) * stride;
        if (jpeg_read_scanlines(&info, rows, n) == 0) break;
    }
    // If the loop stopped early, this call raises a fatal error for the missing lines, and run
    // returns E_FAIL through the setjmp branch.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return S_OK;
}

// The camera facts of the data as attributes; the orientation found, 0
// without a usable Exif header.
int copyExif(TImage& picture, TByteSpan bytes)
{
    TExifReader exif(bytes.data, bytes.size);
    // Without a valid header no attribute is touched, and 0 leads the callers to swap nothing.
    if (!exif.IsValid()) return 0;
    picture.SetInt("orientation", exif.GetOrientation());
    picture.SetString("maker", exif.GetMaker().GetBuffer());
    picture.SetString("model", exif.GetModel().GetBuffer());
    picture.SetString("date_time", exif.GetDateTime().GetBuffer());
    picture.SetString("description", exif.GetDescription().GetBuffer());
    picture.SetString("fnumber", exif.GetFNumber().GetBuffer());
    picture.SetString("iso", exif.GetIso().GetBuffer());
    picture.SetString("shutter_speed", exif.GetShutterSpeed().GetBuffer());
    return exif.GetOrientation();
}

HRESULT finish(TImage& picture, TByteSpan bytes)
{
    const int orientation = copyExif(picture, bytes);
    TEffectImage::ApplyOrientation(picture, orientation);
    // Orientations 5 to 8 exchange the axes, so the recorded size has to follow: 4000 by 3000 with
    // orientation 6 becomes 3000 by 4000. The type check is there because a full decode does not
    // set these attributes itself.
    if (orientation > 4 && picture.GetAttributeType("real_width") == TObject::kInt) {
        const int w = picture.GetInt("real_width");
        picture.SetInt("real_width", picture.GetInt("real_height"));
        picture.SetInt("real_height", w);
    }
    return picture.GetBitmap() ? S_OK : E_FAIL;
}

HRESULT decodeReduced(TImage& picture, TByteSpan bytes, int width, int height, bool fastDct)
{
    Job job{};
    job.mode = Mode::Reduced;
    job.bytes = bytes;
    job.picture = &picture;
    job.boxWidth = width;
    job.boxHeight = height;
    job.fastDct = fastDct;
    HRESULT hr = run(&job);
    if (FAILED(hr)) return hr;
    // Recorded before finish, which may have to swap them.
    picture.SetInt("real_width", static_cast<int>(job.imageWidth));
    picture.SetInt("real_height", static_cast<int>(job.imageHeight));
    return finish(picture, bytes);
}

HRESULT decodeFull(TImage& picture, TByteSpan bytes)
{
    Job job{};
    job.mode = Mode::Full;
    job.bytes = bytes;
    job.picture = &picture;
    HRESULT hr = run(&job);
    if (SUCCEEDED(hr)) return finish(picture, bytes);
    if (!job.tooLarge) return hr;
    // For 8000 by 6000, half size is 4000 * 3000 * 3 = 36,000,000, over the reduced limit, so it
    // is skipped; the quarter box of 2000 by 1500 is tried next. An eighth is exempt from that
    // limit as the last resort. If no attempt is made, the failure of the full run is returned.
    for (int d : {2, 4, 8}) {
        const int w = static_cast<int>(job.outputWidth / d);
        const int h = static_cast<int>(job.outputHeight / d);
        if (d != 8 && static_cast<long long>(w) * h * 3 >= kReducedLimit) continue;
        if (w < 1 || h < 1) continue;
        hr = decodeReduced(picture, bytes, w, h, false);
        if (SUCCEEDED(hr)) return hr;
    }
    return hr;
}

// The encoder: the same quiet error manager, and a file written beside its
// target.
HRESULT encode(TImage& source, std::FILE* out, int quality)
{
    jpeg_compress_struct info;
    ErrorManager err;
    std::memset(&info, 0, sizeof info);
    info.err = &err.pub;
    quietErrors(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        return E_FAIL;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    const int height = source.GetHeight() < 0 ? -source.GetHeight() : source.GetHeight();
    const bool topDown = source.GetHeight() < 0;
    info.image_width = static_cast<JDIMENSION>(source.GetWidth());
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    // The colour space must be set before jpeg_set_defaults, which derives its settings from it;
    // the quality comes after, or the defaults would replace it.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, FALSE);
    jpeg_start_compress(&info, TRUE);
    BYTE* bits = source.GetBits();
    const std::size_t stride = static_cast<std::size_t>(source.GetStride());
    HRESULT result = S_OK;
    for (int r = 0; r < height; ++r) {
        // JPEG wants the top line first: a bottom-up picture of height 3 is read in the order 2,
        // 1, 0.
        JSAMPROW row = bits + static_cast<std::size_t>(topDown ? r : height - 1 - r) * stride;
        if (jpeg_write_scanlines(&info, &row, 1) != 1) {
            result = E_ACCESSDENIED;
            break;
        }
        sched_yield();
    }
    // Called only when all lines were written, as the library treats finishing early as a fatal
    // error.
    if (result == S_OK) jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return result;
}

} // namespace

TImageJpeg::TImageJpeg() : m_quality(84)
{ }
TImageJpeg::TImageJpeg(int quality) : m_quality(quality)
{ }
TImageJpeg::~TImageJpeg() = default;

int TImageJpeg::GetFormat()
{
    return kFormat;
}

bool TImageJpeg::IsJpeg(const void* data, std::size_t length)
{
    const auto* p = static_cast<const BYTE*>(data);
    // More than 20 bytes are required, so the reads below, up to p[10], stay inside the data.
    if (!p || length <= 20 || p[0] != 0xFF || p[1] != 0xD8 || p[2] != 0xFF) return false;
    // The segment length is stored high byte first, so 00 10 means 16, the smallest JFIF segment.
    // A stream that opens with neither a JFIF nor an Exif segment is not recognised.
    if (p[3] == 0xE0) return ((p[4] << 8) | p[5]) >= 16 && std::memcmp(p + 6, "JFIF\0", 5) == 0;
    if (p[3] == 0xE1) return std::memcmp(p + 6, "Exif\0", 5) == 0;
    return false;
}

HRESULT TImageJpeg::GetImageSize(int* width, int* height)
{
    return WithPictureSource(*this, "JPEG", [&](TSourceKind, TByteSpan bytes) {
        Job job{};
        job.mode = Mode::Size;
        job.bytes = bytes;
        job.picture = this;
        if (FAILED(run(&job))) return E_FAIL;
        int w = static_cast<int>(job.imageWidth), h = static_cast<int>(job.imageHeight);
        // Gives the size as it will be after turning, matching what Read produces at full size.
        // The query also stores the Exif attributes on this picture.
        if (copyExif(*this, bytes) > 4) std::swap(w, h);
        if (width) *width = w;
        if (height) *height = h;
        return S_OK;
    });
}

HRESULT TImageJpeg::Read(int)
{
    const HRESULT hr = WithPictureSource(
        *this, "JPEG", [&](TSourceKind, TByteSpan bytes) { return decodeFull(*this, bytes); }, true);
    // A decoding stopped by a fatal error is not handed out half done.
    if (FAILED(hr)) FreePixels();
    return hr;
}

HRESULT TImageJpeg::ReadScaled(int width, int height)
{
    // run divides by both sides. The decoded picture is not fitted to the box exactly; it can be
    // larger.
    if (width < 1 || height < 1) return E_FAIL;
    const HRESULT hr = WithPictureSource(
        *this, "JPEG", [&](TSourceKind, TByteSpan bytes) { return decodeReduced(*this, bytes, width, height, true); });
    if (FAILED(hr)) FreePixels();
    return hr;
}

HRESULT TImageJpeg::Save(TImage& source, const char* path)
{
    // encode passes the rows on as three bytes per pixel, so other depths are refused here.
    if (!source.IsValid() || source.GetBitCount() != 24) return E_FAIL;
    TAtomicFile file;
    if (!file.Begin(path)) return E_FAIL;
    // fclose closes its descriptor, so the stream gets a duplicate and the one held by the
    // TAtomicFile stays open for Commit.
    int fd = ::fcntl(file.GetDescriptor(), F_DUPFD_CLOEXEC, 0);
    std::FILE* out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!out) {
        if (fd >= 0) ::close(fd);
        return E_FAIL;
    }
    HRESULT result = encode(source, out, m_quality);
    // Closing flushes the last buffered bytes, so a late write error shows up only here, and it
    // must happen before Commit.
    if (std::fclose(out) != 0 && result == S_OK) result = E_FAIL;
    if (result == S_OK && !file.Commit()) result = E_FAIL;
    return result;
}
