/*
 * Turns, scales and measures still pictures through the image toolkit, and answers whether a sound
 * file can serve as background music. The picture functions keep no state between calls; the audio
 * check reads one atomic function pointer, which a replacement check is put into and which falls
 * back to AudioFileChecker while null.
 */
#include "LStillPictureCalculator.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <utility>

#include "AudioFileAnalyzer.h"
#include "ImageToolkit/Fit/ImageFit.h"
#include "ImageToolkit/TEffectImage.h"
#include "ImageToolkit/TImage.h"

namespace Varnis {

namespace {

std::atomic<SupportedAudioFileCheck> g_audioCheck{nullptr};

} // namespace

void LStillPictureCalculator::Rotate(TImage& image, int angle)
{
    // Quarter turns anticlockwise, as Exif orientation codes.
    static constexpr int orientation[4] = {1, 8, 3, 6};
    // The mask folds negative and repeated turns into 0 to 3: -1800 gives -2, which becomes 2 and
    // so orientation 3.
    const int quarters = (angle / 900) & 3;
    if (quarters == 0) return;
    TEffectImage::ApplyOrientation(image, orientation[quarters]);
}

bool LStillPictureCalculator::Stretch(TImage& target, std::int32_t magnification, TImage& source)
{
    target.Close();
    int w = 0;
    int h = 0;
    source.GetImageSize(&w, &h);
    if (w <= 0 || h <= 0) return false;
    const std::int64_t w2 = std::int64_t{w} * magnification / 10000;
    const std::int64_t h2 = std::int64_t{h} * magnification / 10000;
    if (w2 <= 0 || h2 <= 0 || w2 > INT32_MAX || h2 > INT32_MAX) return false;
    if (w2 == w && h2 == h) {
        target = source;
        return true;
    }
    target.Create(static_cast<int>(w2), static_cast<int>(h2), source.GetBitCount());
    ResampleImage(target, source);
    return true;
}

std::int32_t LStillPictureCalculator::CalculateMagnificationPercent(RECT& box, TImage& picture, std::int32_t angle)
{
    const std::int32_t a = ((angle % 3600) + 3600) % 3600;
    const std::int32_t quarters = (a + 450) / 900;
    std::int64_t bw = std::int64_t{box.right} - box.left;
    std::int64_t bh = std::int64_t{box.bottom} - box.top;
    int w = 0;
    int h = 0;
    picture.GetImageSize(&w, &h);
    if (w == 0 || h == 0) return 0;
    if (quarters == 1 || quarters == 3) std::swap(bw, bh);
    // Cross-multiplying finds the tighter side without a division: 4000x3000 in a 720x480 box
    // compares 1920000 with 2160000, so the height decides and 480 * 10000 / 3000 gives 1600.
    const std::int64_t result = std::int64_t{w} * bh < std::int64_t{h} * bw ? bh * 10000 / h : bw * 10000 / w;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(result, INT32_MIN, INT32_MAX));
}

int FitPictureIntoImage(TImage& destination, TImage& source)
{
    return static_cast<int>(FitImageToBox(destination, source));
}

bool IsSupportedAudioFile(const LString& path)
{
    // Read once into a local, so a check removed by another thread between the test and the call
    // cannot lead to a null call.
    const SupportedAudioFileCheck check = g_audioCheck.load();
    return check ? check(path) : AudioFileChecker::IsSupported(path);
}

SupportedAudioFileCheck SetSupportedAudioFileCheck(SupportedAudioFileCheck check)
{
    return g_audioCheck.exchange(check);
}

} // namespace Varnis
