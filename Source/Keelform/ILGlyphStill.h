#pragma once
// One imported still picture of the project, as other packages reach it.
// The media-materials package implements it; the menu canvas reads the
// picture's displayed size and the copied picture file.
#include <cstdint>

#include "ILDvdmlTagMixin.h"
#include "ILGlyph.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

class TImage;

namespace Varnis {

class ILGlyphPicture;

class KEELFORM_API ILGlyphStill : public virtual ILGlyph, public virtual ILDvdmlTagMixin {
public:
    virtual std::int32_t GetPhotoDateTime() = 0; // seconds since 1970, UTC
    virtual void SetPhotoDateTime(std::int32_t time) = 0;
    // The picture's size as displayed: width and height swap at odd
    // quarter turns.
    virtual int GetPixelWidth() = 0;
    virtual int GetPixelHeight() = 0;
    virtual const LString& GetOriginalSource() = 0;
    virtual std::uint64_t GetOriginalSourceSize() = 0;
    // The copied picture in the still folder, used for the disc.
    virtual const LFile& GetCopyFile() = 0;
    virtual ILGlyphPicture* GetContentPicture() = 0;
    virtual ILGlyphPicture* GetNormalPicture() = 0;
    virtual TImage* GetThumbnailImage() = 0;
    virtual bool IsChapter() = 0;
    virtual const LString& GetCaptionTitle() = 0;
    virtual void SetCaptionTitle(const LString& text) = 0;
    virtual void SetChapter(bool on) = 0;
    virtual LFile& GetMpegFile() = 0;

protected:
    ~ILGlyphStill() override = default;
};

} // namespace Varnis
