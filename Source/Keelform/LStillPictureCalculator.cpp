#include "LStillPictureCalculator.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "ImageToolkit/Fit/ImageFit.h"
#include "ImageToolkit/TImage.h"

namespace Varnis {

namespace {

// Address of the pixel at (x, y) counted from the top-left corner, for
// bottom-up (positive height) and top-down pictures alike.
BYTE* pixelAt(BYTE* bits, int stride, int height, int x, int y, int bytesPerPixel)
{
    const int absHeight = height < 0 ? -height : height;
    const int row = height < 0 ? y : absHeight - 1 - y;
    return bits + static_cast<std::ptrdiff_t>(row) * stride + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
}

std::string toUtf8(const LString& text)
{
    return std::string(text.GetMBCSString() ? text.GetMBCSString() : "");
}

bool hasWaveHeader(const LString& path)
{
    const int fd = ::open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char header[12] = {};
    const ssize_t n = ::read(fd, header, sizeof header);
    ::close(fd);
    return n == static_cast<ssize_t>(sizeof header) && std::memcmp(header, "RIFF", 4) == 0 &&
        std::memcmp(header + 8, "WAVE", 4) == 0;
}

bool builtInAudioCheck(const LString& path)
{
    const std::u16string& text = path.str();
    const std::u16string::size_type dot = text.rfind(u'.');
    const std::u16string::size_type slash = text.rfind(u'/');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
    std::u16string extension = text.substr(dot + 1);
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (extension == u"pcm") return true;
    if (extension == u"wav") return hasWaveHeader(path);
    return false;
}

std::atomic<SupportedAudioFileCheck> g_audioCheck{nullptr};

} // namespace

void LStillPictureCalculator::Rotate(TImage& image, int angle)
{
    const int quarter = ((angle / 900) % 4 + 4) % 4;
    if (quarter == 0 || !image.IsValid()) return;
    const int bitCount = image.GetBitCount();
    if (bitCount < 8 || bitCount % 8 != 0) return;
    const int bytesPerPixel = bitCount / 8;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const int absHeight = height < 0 ? -height : height;
    const int newWidth = quarter == 2 ? width : absHeight;
    const int newHeight = quarter == 2 ? absHeight : width;

    TImage turned;
    turned.UseMemoryDib();
    if (!turned.Create(newWidth, height < 0 ? -newHeight : newHeight, bitCount)) return;
    if (bitCount <= 8 && image.GetColorTable()) turned.SetColorTable(image.GetColorTable());
    BYTE* source = image.GetBits();
    BYTE* target = turned.GetBits();
    if (!source || !target) return;
    const int sourceStride = image.GetStride();
    const int targetStride = turned.GetStride();
    const int targetHeight = height < 0 ? -newHeight : newHeight;
    for (int y = 0; y < absHeight; ++y) {
        for (int x = 0; x < width; ++x) {
            int tx = 0;
            int ty = 0;
            switch (quarter) {
            case 1: // anticlockwise: the top-right corner comes to the top left
                tx = y;
                ty = width - 1 - x;
                break;
            case 2:
                tx = width - 1 - x;
                ty = absHeight - 1 - y;
                break;
            default:
                tx = absHeight - 1 - y;
                ty = x;
                break;
            }
            std::memcpy(pixelAt(target, targetStride, targetHeight, tx, ty, bytesPerPixel),
                        pixelAt(source, sourceStride, height, x, y, bytesPerPixel), bytesPerPixel);
        }
    }
    image.CopyFrom(turned);
}

int FitPictureIntoImage(TImage& destination, TImage& source)
{
    return static_cast<int>(FitImageToBox(destination, source));
}

bool IsSupportedAudioFile(const LString& path)
{
    const SupportedAudioFileCheck check = g_audioCheck.load();
    return check ? check(path) : builtInAudioCheck(path);
}

SupportedAudioFileCheck SetSupportedAudioFileCheck(SupportedAudioFileCheck check)
{
    return g_audioCheck.exchange(check);
}

} // namespace Varnis
