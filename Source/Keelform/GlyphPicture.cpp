/*
 * Presents a still picture as a glyph whose size follows its angle and whose small turned
 * thumbnail is built on first request and then kept. GetThumbnailImage, createThumbnailImage and
 * SetAngle share that cached image under one mutex: a new angle drops it, and the next request
 * builds it again from the material's own thumbnail. The full picture is loaded through the
 * material and is not kept here.
 */
#include "GlyphPicture.h"

#include <new>

#include "Utility/Exceptions.h"
#include "ILGlyphVisitor.h"
#include "Base/DvdNumbers.h"
#include "LStillPictureCalculator.h"
#include "ImageToolkit/TImage.h"

namespace Varnis {

namespace {

// Quarter turns that are odd swap width and height; a negative angle gives
// a negative remainder, which is odd too.
bool isTurnedSideways(int angle)
{
    // The angle counts in tenths of a degree: 2700 / 900 is 3, so sideways, while 1800 / 900 is 2,
    // so upright.
    return (angle / 900) % 2 != 0;
}

} // namespace

GlyphPicture::GlyphPicture(MaterialPicture* material) : GlyphMaterial(RequireMaterial(material))
{
    // What the thumbnail is made from is there, or there is no glyph.
    GetMaterialPicture().RequireThumbnailImage();
}

GlyphPicture::~GlyphPicture() = default;

void GlyphPicture::Accept(ILGlyphVisitor& visitor)
{
    UpdateCoordinates(false);
    visitor.VisitPicture(this);
    visitor.LeavePicture(this);
}

void GlyphPicture::SetAngle(int angle)
{
    // An unchanged angle keeps the image, so references handed out by GetThumbnailImage stay
    // valid.
    if (angle == GetAngle()) return;
    // createThumbnailImage reads the angle under this same lock, so no thumbnail for the old angle
    // can be stored after the reset.
    std::lock_guard<std::mutex> hold(m_thumbnailLock);
    Glyph::SetAngle(angle);
    m_thumbnail.reset();
}

int GlyphPicture::GetPictureWidth()
{
    const auto* material = dynamic_cast<const MaterialPicture*>(GetMaterial());
    if (!material) return 1;
    return isTurnedSideways(GetAngle()) ? material->GetHeight() : material->GetWidth();
}

int GlyphPicture::GetPictureHeight()
{
    const auto* material = dynamic_cast<const MaterialPicture*>(GetMaterial());
    if (!material) return 1;
    return isTurnedSideways(GetAngle()) ? material->GetWidth() : material->GetHeight();
}

TImage* GlyphPicture::LoadImage()
{
    auto* material = dynamic_cast<MaterialPicture*>(GetMaterial());
    return material ? material->LoadImage() : nullptr;
}

ILGlyphPicture* GlyphPicture::Clone()
{
    try {
        return new GlyphPicture(&GetMaterialPicture());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool GlyphPicture::IsVideo() const
{
    return false;
}

TImage& GlyphPicture::GetThumbnailImage() const
{
    std::lock_guard<std::mutex> hold(m_thumbnailLock);
    if (!m_thumbnail) createThumbnailImage();
    return *m_thumbnail;
}

MaterialPicture& GlyphPicture::GetMaterialPicture() const
{
    return dynamic_cast<MaterialPicture&>(*GetMaterial());
}

std::pair<int, int> GlyphPicture::GetAspectPair(int aspectKind)
{
    return aspectKind == Discaro::Dvd::ASPECT_WIDE ? std::pair<int, int>(16, 9) : std::pair<int, int>(4, 3);
}

void GlyphPicture::CalculateFitRect(int aspectKind, int& x, int& y, int& width, int& height)
{
    const auto [aw, ah] = GetAspectPair(aspectKind);
    const int w = GetPictureWidth();
    const int h = GetPictureHeight();
    // Cross-multiplying compares the two ratios without fractions. A 720 x 480 picture in 4:3
    // gives p = 2160 and q = 1920, so it is too wide: the frame becomes 720 x 540 and y is (540 -
    // 480) / 2 = 30.
    const int p = w * ah;
    const int q = h * aw;
    if (p == q) {
        x = 0;
        y = 0;
        width = w;
        height = h;
    } else if (p < q) {
        x = (q / ah - w) / 2;
        y = 0;
        width = q / ah;
        height = h;
    } else {
        x = 0;
        y = (p / aw - h) / 2;
        width = w;
        height = p / aw;
    }
}

void GlyphPicture::createThumbnailImage() const
{
    TImage& source = GetMaterialPicture().GetThumbnailImage();
    std::unique_ptr<TImage> thumbnail;
    try {
        thumbnail = std::make_unique<TImage>();
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryException("GlyphPicture::createThumbnailImage");
    }
    thumbnail->UseMemoryDib();
    if (!thumbnail->Create(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, source.GetBitCount()))
        throw OutOfMemoryException("GlyphPicture::createThumbnailImage");
    // Up to 8 bits the pixels are palette indices, which mean nothing without the source's colour
    // table.
    if (source.GetBitCount() <= 8 && source.GetColorTable()) thumbnail->SetColorTable(source.GetColorTable());

    // The turn is done on a copy, because the material's own thumbnail must stay unturned for
    // later angles.
    TImage working;
    working.UseMemoryDib();
    const bool copied = working.CopyFrom(source) != 0;
    if (copied) LStillPictureCalculator::Rotate(working, GetAngle());
    if (!copied || FitPictureIntoImage(*thumbnail, working) < 0)
        throw OutOfMemoryException("GlyphPicture::createThumbnailImage");
    // Stored only once complete, so a throw above leaves the cache empty and the next call starts
    // afresh.
    m_thumbnail = std::move(thumbnail);
}

} // namespace Varnis
