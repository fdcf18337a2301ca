// The recording information the tape scan hands out, one object per scene.
#include "Com/Com.h"
#include "DovettaInternal.h"

namespace Dovetta {

namespace {

constexpr DWORD kUnknown = 0xFFFFFFFFu;
constexpr WORD kUnknownWord = 0xFFFF;

class MediaRecInfo : public IMediaRecInfo, public Discaro::Com::ObjectRoot, private Counted {
public:
    MediaRecInfo() = default;
    MediaRecInfo(DWORD id, DWORD start, DWORD end, DWORD duration)
        : m_id(id), m_start(start), m_end(end), m_duration(duration)
    {
    }

    HRESULT GetRecID(DWORD* id) override
    {
        if (!id) return E_POINTER;
        *id = m_id;
        return S_OK;
    }
    HRESULT GetRecPoint(DWORD* start, DWORD* end) override
    {
        if (!start || !end) return E_POINTER;
        *start = m_start;
        *end = m_end;
        return S_OK;
    }
    HRESULT GetRecTime(WORD* year, WORD* month, WORD* dayOfWeek, WORD* day, WORD* hour, WORD* minute,
                       WORD* second) override
    {
        WORD* fields[] = {year, month, dayOfWeek, day, hour, minute, second};
        for (WORD* f : fields)
            if (!f) return E_POINTER;
        for (WORD* f : fields) *f = kUnknownWord;
        return S_OK;
    }
    HRESULT GetRecDuration(DWORD* duration) override
    {
        if (!duration) return E_POINTER;
        *duration = m_duration;
        return S_OK;
    }
    HRESULT GetRecTitle(LPWSTR* title) override
    {
        if (!title) return E_POINTER;
        // Scenes of a DV scan have no title.
        *title = nullptr;
        return S_OK;
    }

protected:
    void* GetInterface(REFIID iid) override
    {
        return iid == IID_IMediaRecInfo ? static_cast<IMediaRecInfo*>(this) : nullptr;
    }

private:
    DWORD m_id = kUnknown, m_start = kUnknown, m_end = kUnknown, m_duration = kUnknown;
};

} // namespace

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
    return Discaro::Com::CreateObject<MediaRecInfo>(nullptr, IID_IMediaRecInfo, reinterpret_cast<void**>(out), id,
                                                     start, end, duration);
}

HRESULT CreateEmptyRecInfo(IUnknown* outer, REFIID iid, void** out)
{
    return Discaro::Com::CreateObject<MediaRecInfo>(outer, iid, out);
}

} // namespace Dovetta
