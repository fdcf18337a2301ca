#pragma once
// The output step of each picture to show: the luma post pass when it is
// on, then the conversion into the output sample by the record's output
// format index and the picture's conversion mode.
#include "ColourConverter.h"
#include "CpuFeatures.h"
#include "DecoderCore.h"
#include "PostFilter.h"
#include "Thumbnails.h"

#include <memory>

namespace Nodratn2 {

// Output format indices of the record.
inline constexpr int kFormatY41p = 0, kFormatYuy2 = 1, kFormatUyvy = 2, kFormatRgb24 = 3, kFormatRgb24TopDown = 4,
                     kFormatRgb565 = 5, kFormatRgb565TopDown = 6, kFormatRgb555 = 7, kFormatRgb555TopDown = 8,
                     kFormatRgb8 = 9, kFormatRgb8TopDown = 10, kFormatGrey8 = 11, kFormatGrey8TopDown = 12,
                     kFormatRgb32 = 19, kFormatRgb32TopDown = 20;

class PictureOutput : public OutputStage {
public:
    void OutputPicture(DecoderContext& context, FrameStore& picture) override;
    void SceneStart(DecoderContext&, FrameStore& picture, std::uint32_t identifier) override
    {
        scenes.Add(picture, identifier);
    }
    void RecentPicture(DecoderContext&, FrameStore& picture, std::uint32_t identifier) override
    {
        recent.Clear();
        recent.Add(picture, identifier);
    }

    std::unique_ptr<ColourConverter> converter = MakeColourConverter(CpuFeatures());
    ThumbnailStore scenes, recent;

private:
    PostFilter post_;
    int threshold_ = 0;
};

} // namespace Nodratn2
