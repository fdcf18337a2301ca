/*
 * Turns a decoded picture into pixels in the record's output buffer. The luma plane may first be
 * replaced by the post filter's copy, while chroma comes straight from the picture. The output
 * format index then picks the packed YUV path or the RGB converter, and both get the same cropped
 * size and conversion mode.
 */
#include "PictureOutput.h"

#include <algorithm>

namespace Nodratn2 {

void PictureOutput::OutputPicture(DecoderContext& context, FrameStore& picture)
{
    DecodeRecord* record = context.record;
    if (!record || !record->outputBuffer) return;
    const PostSettings settings = PostSettingsInForce(*record, context.postOverride, context.mpeg2, threshold_);
    // Kept for the next picture, since PostSettingsInForce falls back on it when the deblocking
    // mode has no threshold of its own.
    threshold_ = settings.threshold;
    const std::uint8_t* luma = picture.y;
    if (settings.postOn) luma = post_.Run(picture, context.postStore(), settings);
    // Tested only after the post filter has run, so that pre-roll pictures still feed the temporal
    // filter's history although they are not written out.
    if (record->preRoll) return;

    // Takes the smallest of the three sizes, rounded down to even: 353, 368 and 400 give 352.
    // Negative a or b count as 0, whereas a negative c becomes a huge unsigned value and sets no
    // limit.
    const auto limit = [](int a, int b, std::int32_t c) {
        const unsigned m = std::min({static_cast<unsigned>(std::max(a, 0)), static_cast<unsigned>(std::max(b, 0)),
                                     static_cast<unsigned>(c)});
        return static_cast<int>(m) & ~1;
    };
    const int columns = limit(context.horizontalSize, picture.lumaStride, record->pictureWidth);
    const int rows = limit(context.verticalSize, picture.lumaRows, record->pictureHeight);
    if (columns <= 0 || rows <= 0) return;
    const Yuy2Mode mode = context.progressiveFrame ? Yuy2Mode::Frame
                          : context.deInterlace     ? Yuy2Mode::Deinterlaced
                                                    : Yuy2Mode::Fields;
    std::uint8_t* out = record->outputBuffer;
    const std::ptrdiff_t stride = record->outputStride;

    if (record->outputFormat == kFormatYuy2) {
        // Combines the possibly filtered luma with the picture's own chroma. The luma stride holds
        // for both sources because the post store is allocated with the picture's stride.
        FrameStore view;
        view.y = const_cast<std::uint8_t*>(luma);
        view.cb = picture.cb;
        view.cr = picture.cr;
        view.lumaStride = picture.lumaStride;
        view.lumaRows = picture.lumaRows;
        view.chromaStride = picture.chromaStride;
        view.chromaRows = picture.chromaRows;
        Yuy2Rows(*context.kernels, mode, view, out, static_cast<int>(stride), columns, rows, 0, rows);
        return;
    }
    RgbFormat format;
    bool topDown;
    switch (record->outputFormat) {
    case kFormatRgb24: case kFormatRgb24TopDown: format = RgbFormat::Rgb24; break;
    case kFormatRgb565: case kFormatRgb565TopDown: format = RgbFormat::Rgb565; break;
    case kFormatRgb555: case kFormatRgb555TopDown: format = RgbFormat::Rgb555; break;
    case kFormatRgb32: case kFormatRgb32TopDown: format = RgbFormat::Rgb32; break;
    default: return;
    }
    topDown = record->outputFormat == kFormatRgb24TopDown || record->outputFormat == kFormatRgb565TopDown ||
              record->outputFormat == kFormatRgb555TopDown || record->outputFormat == kFormatRgb32TopDown;
    // Starting at the last output row with a negated stride reverses the row order. With 480 rows
    // the first one converted lands at out + stride * 479.
    if (topDown) converter->Convert(format, mode, luma, picture.cb, picture.cr, out + stride * (rows - 1), columns, rows,
                                   -stride, picture.lumaStride);
    else converter->Convert(format, mode, luma, picture.cb, picture.cr, out, columns, rows, stride, picture.lumaStride);
}

} // namespace Nodratn2
