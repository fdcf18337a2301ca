#pragma once
// The theme preview's graph filters: the MPEG video decoder at the outside
// decoder's class id (over the codec back ends, planar 4:2:0 out) and the
// media layer's video renderer (MediaRender/VideoRenderer.h). Registered as
// process classes once RegisterPreviewFilters has run.
#include <memory>

#include "Com/Com.h"
#include "Com/Guid.h"
#include "MediaRender/VideoRenderer.h"

inline constexpr GUID CLSID_PreviewMpegVideoDecoder = Discaro::Com::MakeGuid("30146000-87BF-11D1-BE74-C94E44925F69");

namespace Varnis {

// The decoder and the video renderer (once; later calls do nothing).
void RegisterPreviewFilters();
using Discaro::Media::RegisterMixingRendererClass;

} // namespace Varnis
