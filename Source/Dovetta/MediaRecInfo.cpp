// The recording information the tape scan hands out, one object per scene.
#include "Com/Com.h"
#include "DovettaInternal.h"

namespace Dovetta {

DWORD SceneDuration(DWORD start, DWORD end, std::int32_t kind)
{
    DWORD e = end - start;
    switch (kind) {
    case 1: e /= 12; break;
    case 2: e /= 8; break;
    case 3: e /= 18; break;
    default: e = 0; break;
    }
    return e * 1000 / 25;
}

HRESULT CreateRecInfo(DWORD id, DWORD start, DWORD end, DWORD duration, IMediaRecInfo** out)
{
    // Scenes of a DV scan have neither a date nor a title.
    Capvault::RecInfoFields fields;
    fields.id = id;
    fields.start = start;
    fields.end = end;
    fields.duration = duration;
    return Capvault::CreateRecInfo(std::move(fields), &g_objects, IID_IMediaRecInfo, reinterpret_cast<void**>(out));
}

HRESULT CreateEmptyRecInfo(IUnknown* outer, REFIID iid, void** out)
{
    if (outer) {
        if (out) *out = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    return Capvault::CreateRecInfo({}, &g_objects, iid, out);
}

} // namespace Dovetta
