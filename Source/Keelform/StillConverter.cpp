/*
 * Turns a still's copied picture into BMP files on a thread of its own. run calls convert inside a
 * catch-all, then reports the outcome to the still and leaves the pace. convert first asks the
 * picture cache; on a miss it loads the picture, brings it to at least 24 bits, turns it and
 * derives the files from that one working picture. Between the costly steps checkpoint polls the
 * abort flag, and a false or null result travels back up to run.
 */
#include "StillConverter.h"

#include <cstring>

#include "Gdi/Gdi.h"
#include "ImageToolkit/TImage.h"
#include "LStillPictureCalculator.h"
#include "MpegEncoder.h"
#include "PhotoStill.h"
#include "StillPictureCache.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

std::unique_ptr<TImage> memoryPicture()
{
    auto picture = std::make_unique<TImage>();
    picture->UseMemoryDib();
    return picture;
}

// A black 24-bit picture of the size with source drawn unscaled at (x, y).
std::unique_ptr<TImage> onBlack(TImage& source, int width, int height, int x, int y)
{
    auto canvas = memoryPicture();
    if (!canvas->Create(width, height, 24)) return nullptr;
    BYTE* bits = canvas->GetBits();
    if (!bits) return nullptr;
    // Zero bytes are black in a 24-bit picture. The whole canvas is cleared because source may
    // cover just a part of it.
    std::memset(bits, 0, static_cast<std::size_t>(canvas->GetStride()) * static_cast<std::size_t>(height));
    HDC dc = canvas->GetDC();
    if (!dc) return nullptr;
    const BOOL drawn = source.Draw(dc, x, y, SRCCOPY);
    // Released before the result is tested, so a failed draw gives the DC back as well.
    canvas->ReleaseDC();
    if (!drawn) return nullptr;
    return canvas;
}

// Needs no clearing, unlike onBlack: the stretch fills the target over its full width and height.
std::unique_ptr<TImage> stretched(TImage& source, int width, int height)
{
    auto target = memoryPicture();
    if (!target->Create(width, height, 24)) return nullptr;
    HDC dc = target->GetDC();
    if (!dc) return nullptr;
    const BOOL drawn = source.StretchDraw(dc, 0, 0, width, height, SRCCOPY);
    target->ReleaseDC();
    if (!drawn) return nullptr;
    return target;
}

} // namespace

// Works on magnitudes, since integer division drops the fraction toward zero: 5 * 1 / 2 becomes (5
// + 1) / 2 = 3, and -5 gives -3 once the sign is put back. The product is taken in 64 bits because
// that of two ints can overflow 32; the quotient itself must fit an int.
int MulDivRound(int a, int b, int c)
{
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const long long magnitude = (product < 0 ? -product : product);
    const long long divisor = c < 0 ? -static_cast<long long>(c) : c;
    const long long rounded = (magnitude + divisor / 2) / divisor;
    return static_cast<int>(negative ? -rounded : rounded);
}

StillConverter::StillConverter(PhotoStill& still, std::optional<ConversionFrame> frame,
                               std::shared_ptr<ConversionPace> pace)
    : SKThread(SKThread::DEFAULT_STACK_SIZE), m_still(&still), m_frame(frame), m_pace(std::move(pace))
{ }

StillConverter::StillConverter() : SKThread(SKThread::DEFAULT_STACK_SIZE)
{ }

// Takes no lock: run reads these members on the new thread, so they have to be set before start.
void StillConverter::Bind(PhotoStill& still, std::optional<ConversionFrame> frame,
                          std::shared_ptr<ConversionPace> pace)
{
    m_still = &still;
    m_frame = frame;
    m_pace = std::move(pace);
}

StillConverter::~StillConverter() = default;

void SpareConverterEnd::operator()(StillConverter* converter) const
{
    delete converter;
}

// A failure comes back as null instead of an exception, so the release loop can go on and hand
// StartOwed an empty spare.
SpareConverter MakeSpareConverter()
{
    try {
        return SpareConverter(new StillConverter());
    } catch (...) {
        return nullptr;
    }
}

// The flag is not lowered again, so after one false the later calls answer false too. A stop takes
// effect at the next checkpoint, not at once.
bool StillConverter::checkpoint()
{
    SKThread::sleep(0);
    return !m_abortRequested.load();
}

void StillConverter::run()
{
    bool succeeded = false;
    try {
        succeeded = convert();
    } catch (...) {
        // A picture the toolkit chokes on: this conversion fails, the
        // program goes on.
        succeeded = false;
    }
    m_contentFile.reset();
    // Moved to a local so that nothing after EndConversion touches this object, which the still is
    // then free to collect.
    const std::shared_ptr<ConversionPace> pace = std::move(m_pace);
    m_still->EndConversion(this, succeeded);
    // Reached on success, failure and exception alike; a conversion that did not leave would keep
    // its running slot in the pace taken.
    if (pace) pace->Leave();
}

bool StillConverter::convert()
{
    if (!checkpoint() || !m_frame) return false;
    const char* path = m_still->GetCopyFile().GetPathName().GetMBCSString();
    if (!path) return false;
    if (!m_still->GetPictureGlyph()) return false;
    const int aspect = m_frame->aspect;
    const SIZE frame = m_frame->size;
    const int angle = m_still->GetAngle();
    // Taken before the copy is read, so that a copy changed meanwhile never
    // has its new pictures kept under its old identity.
    StillPictureKey key;
    // Without a key the cache is neither asked nor filled, and the conversion still goes on.
    const bool keyed = StillPictureKey::Of(path, angle, aspect, frame.cx, frame.cy, key);
    const StillPictureCache cache = StillPictureCache::OfWorkFolder();
    if (keyed) {
        // A copy: converting caches the text in the string, which other
        // threads read as well.
        const LString work = LUnique::GetInstance()->GetWorkFolder().GetPath();
        const char* folder = work.GetMBCSString();
        std::unique_ptr<LFile> normal;
        if (folder && cache.Fetch(key, folder, m_contentFile, normal, &m_abortRequested)) {
            if (!checkpoint()) return false;
            // Without a separate normal picture the content picture serves as both.
            m_still->SetConvertedPictures(*m_contentFile, normal ? *normal : *m_contentFile);
            return true;
        }
    }
    // A fetch given up for a stop is no reason to read the picture whole.
    if (!checkpoint()) return false;

    TImage* loadedRaw = nullptr;
    if (FAILED(TImage::LoadFromFile(path, &loadedRaw)) || !loadedRaw) return false;
    std::unique_ptr<TImage> loaded(loadedRaw);

    std::unique_ptr<TImage> working;
    if (loaded->GetBitCount() < 24) {
        // A bitmap stored top-down can report a negative height: -480 becomes 480, which the
        // canvas size and its clearing need.
        const int height = loaded->GetHeight() < 0 ? -loaded->GetHeight() : loaded->GetHeight();
        working = onBlack(*loaded, loaded->GetWidth(), height, 0, 0);
        if (!working) return false;
    } else {
        working = memoryPicture();
        if (working->CopyFrom(*loaded) < 0 || !working->IsValid()) return false;
    }
    // Dropped early, so that two full-size pictures are not held during the steps that follow.
    loaded.reset();
    if (!checkpoint()) return false;

    LStillPictureCalculator::Rotate(*working, angle);
    if (!checkpoint()) return false;

    m_contentFile = makeContentPicture(*working, aspect);
    if (!m_contentFile) return false;
    if (!checkpoint()) return false;

    std::unique_ptr<LFile> normal;
    if (aspect == 1) {
        normal = makeNormalPicture(*working);
        if (!normal) return false;
    }
    // A stop at this point skips just the storing: the pictures are finished, so the still gets
    // them and the conversion counts as done.
    if (keyed && checkpoint()) cache.Store(key, *m_contentFile, normal.get());
    m_still->SetConvertedPictures(*m_contentFile, normal ? *normal : *m_contentFile);
    return true;
}

// For a 720 x 480 frame the fitted picture is stretched to 720 x 960, and the filter brings it
// back to 480 lines. Each line of the result can thus draw on more than one line of the stretched
// picture.
std::unique_ptr<LFile> StillConverter::makeContentPicture(TImage& working, int aspect)
{
    int x = 0, y = 0, canvasWidth = 0, canvasHeight = 0;
    m_still->GetPictureGlyph()->CalculateFitRect(aspect, x, y, canvasWidth, canvasHeight);
    std::unique_ptr<TImage> fitted = onBlack(working, canvasWidth, canvasHeight, x, y);
    if (!fitted) return nullptr;
    if (!checkpoint()) return nullptr;
    const SIZE frame = m_frame->size;
    std::unique_ptr<TImage> doubled = stretched(*fitted, frame.cx, 2 * frame.cy);
    if (!doubled) return nullptr;
    fitted.reset();
    if (!checkpoint()) return nullptr;
    auto halved = memoryPicture();
    FilterHalfHeight(*doubled, *halved);
    if (!checkpoint()) return nullptr;
    // A filter that left no valid picture shows up here, as saveTempBmp answers null for it.
    return saveTempBmp(*halved);
}

std::unique_ptr<LFile> StillConverter::makeNormalPicture(TImage& working)
{
    int x = 0, y = 0, canvasWidth = 0, canvasHeight = 0;
    m_still->GetPictureGlyph()->CalculateFitRect(0, x, y, canvasWidth, canvasHeight);
    std::unique_ptr<TImage> fitted = onBlack(working, canvasWidth, canvasHeight, x, y);
    if (!fitted) return nullptr;
    if (!checkpoint()) return nullptr;
    const int frameHeight = m_frame->size.cy;
    // Only shrinks, keeping the proportions: a 1600 x 1200 canvas on a 480-line frame becomes 1600
    // * 480 / 1200 = 640 wide and 480 high. A canvas no higher than the frame is saved at its own
    // size.
    if (frameHeight < canvasHeight) {
        std::unique_ptr<TImage> reduced =
            stretched(*fitted, MulDivRound(canvasWidth, frameHeight, canvasHeight), frameHeight);
        if (!reduced) return nullptr;
        return saveTempBmp(*reduced);
    }
    return saveTempBmp(*fitted);
}

std::unique_ptr<LFile> StillConverter::saveTempBmp(TImage& picture)
{
    if (!picture.IsValid()) return nullptr;
    LString tempName;
    if (!LTemporaryNameCreator::CreateTempFileName(LUnique::GetInstance()->GetWorkFolder().GetPath(), u"LS", u"BMP",
                                                   tempName))
        return nullptr;
    std::unique_ptr<LFile> file(SaveImageAsBmp(picture, tempName));
    if (!file) {
        // The name was reserved with an empty file.
        LFile(tempName).SetFileRemovedAfterDestroy(true);
        return nullptr;
    }
    file->SetFileRemovedAfterDestroy(true);
    return file;
}

} // namespace Varnis
