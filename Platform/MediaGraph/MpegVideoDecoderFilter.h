#pragma once
// The MPEG-1/MPEG-2 video decoder the editing program's playback check and
// theme previews add to their graphs by the outside decoder's class id: an
// elementary video stream in, 32-bit RGB pictures (bottom-up) out, decoded by
// libavcodec. Registered as a process class while this library is loaded.
#include "BaseClasses.h"
#include "MediaGraphExport.h"

// {30146000-87BF-11D1-BE74-C94E44925F69}
inline constexpr CLSID CLSID_TervaneMpegVideoDecoder = Discaro::Com::MakeGuid("30146000-87BF-11D1-BE74-C94E44925F69");

MEDIAGRAPH_API HRESULT CreateMpegVideoDecoder(IUnknown* outer, REFIID iid, void** out);
