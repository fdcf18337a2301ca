// libFuzzer target: one format class decodes whatever bytes it is given
// from memory, as the factory would hand them over, at full size and (for
// JPEG) reduced. Built once per format with PICTURE_FORMAT set.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ImageToolkit/TImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<TImage> picture(TImage::CreateByFormat(PICTURE_FORMAT));
    if (!picture || size > 0xFFFFFFFFu) return 0;
    picture->Open(data, TImage::kSourceMemory, static_cast<DWORD>(size), 0);
    int width = 0, height = 0;
    picture->GetImageSize(&width, &height);
    picture->Read(0);
    if (PICTURE_FORMAT == TImage::kFormatJpeg) picture->ReadScaled(80, 60);
    // The factory's own choice over the same bytes.
    std::unique_ptr<TImage> chosen(TImage::CreateFromMemory(data, static_cast<DWORD>(size)));
    return 0;
}
