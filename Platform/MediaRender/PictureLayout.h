#pragma once
// The picture layouts the preview decoders hand the video renderer: the
// size a video type names and planar 4:2:0 (YV12) in one buffer.
#include <cstddef>

#include "MediaGraph/BaseClasses.h"

namespace Discaro::Media {

// The picture size a video type names, from either of its format blocks.
inline bool PictureSize(const CMediaType& mt, int& width, int& height)
{
    const BITMAPINFOHEADER* header = nullptr;
    if (*mt.FormatType() == FORMAT_VideoInfo && mt.FormatLength() >= sizeof(VIDEOINFOHEADER))
        header = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->bmiHeader;
    else if (*mt.FormatType() == FORMAT_MPEG2Video && mt.FormatLength() >= sizeof(VIDEOINFOHEADER2))
        header = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format())->bmiHeader;
    if (!header || header->biWidth <= 0 || header->biHeight == 0) return false;
    width = header->biWidth;
    height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    return true;
}

// Planar 4:2:0 in one buffer: Y, then V, then U, each chroma plane half the
// size rounded up, rows packed.
struct Yv12Planes {
    BYTE* y;
    BYTE* v;
    BYTE* u;
    int chromaWidth;
    int chromaHeight;
};

inline LONG Yv12Bytes(int width, int height)
{
    return static_cast<LONG>(width) * height + 2L * ((width + 1) / 2) * ((height + 1) / 2);
}

inline Yv12Planes Yv12Layout(BYTE* bits, int width, int height)
{
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    BYTE* v = bits + static_cast<std::size_t>(width) * height;
    return {bits, v, v + static_cast<std::size_t>(cw) * ch, cw, ch};
}

// Slack after a sample's picture: the window's scaler reads whole vector
// blocks past the last row's end.
inline constexpr LONG kPictureSlack = 64;

} // namespace Discaro::Media
