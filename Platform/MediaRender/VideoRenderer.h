#pragma once
// The video renderer of every preview: a filter whose window is a child of
// the window its owner names (IVideoWindow), showing each picture when the
// graph's clock reaches its time. It takes bottom-up or top-down 32-bit RGB
// and planar 4:2:0 (YV12). Registered as a process class by the programs
// that show pictures (RegisterVideoRenderer), never by loading this library:
// a process without a window system builds its graphs without it.
#include <cstdint>
#include <memory>

#include "Com/Com.h"
#include "Com/Guid.h"
#include "Com/Unknown.h"

#define DISCARO_MEDIARENDER_API __attribute__((visibility("default")))

inline constexpr IID IID_IPreviewFrames = Discaro::Com::MakeGuid("2C1F6E3A-8B4D-4F0C-9E71-5A3D2B6C8E14");

// How many pictures the renderer has shown since it was made.
struct DISCARO_COM_INTERFACE IPreviewFrames : IUnknown {
    virtual std::int64_t FramesShown() = 0;
};

namespace Discaro::Media {

// CLSID_VideoRenderer as a process class (once; later calls do nothing).
DISCARO_MEDIARENDER_API void RegisterVideoRenderer();
// The video renderer also under the video mixing renderer's class id,
// registered while the answer lives (null when the class table refused it).
DISCARO_MEDIARENDER_API std::unique_ptr<Discaro::Com::ProcessClass> RegisterMixingRendererClass();

} // namespace Discaro::Media
