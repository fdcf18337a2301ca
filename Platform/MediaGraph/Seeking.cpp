// Seeking: a source pin's own positions, and the pass-through that carries
// seeking and position calls upstream from a transform or renderer.
#include "BaseClasses.h"

#include "Com/Object.h"

#include <cmath>

namespace {

using Discaro::Com::Ptr;

// A null format counts as no match, so callers that let null mean the current format test for it
// themselves.
bool IsMediaTime(const GUID* format)
{
    return format && *format == TIME_FORMAT_MEDIA_TIME;
}

} // namespace

// ---------------------------------------------------------------- source seeking

CSourceSeeking::CSourceSeeking(const char* name, IUnknown* outer, HRESULT* phr, CCritSec* lock)
    : CUnknown(name, outer, phr),
      m_rtStop(0),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(lock)
{ }

HRESULT CSourceSeeking::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CSourceSeeking::GetCapabilities(DWORD* caps)
{
    if (!caps) return E_POINTER;
    *caps = m_dwSeekingCaps;
    return S_OK;
}

// Narrows the caller's mask to what is supported. S_OK means all of it was, S_FALSE a part, E_FAIL
// nothing. Asking for forwards plus an unsupported bit leaves only forwards and gives S_FALSE; an
// empty mask gives S_OK.
HRESULT CSourceSeeking::CheckCapabilities(DWORD* caps)
{
    if (!caps) return E_POINTER;
    const DWORD asked = *caps;
    *caps &= m_dwSeekingCaps;
    return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
}

HRESULT CSourceSeeking::IsFormatSupported(const GUID* format)
{
    if (!format) return E_POINTER;
    return IsMediaTime(format) ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::QueryPreferredFormat(GUID* format)
{
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

// Media time is the one format accepted, so the current format and the preferred one are the same.
HRESULT CSourceSeeking::GetTimeFormat(GUID* format)
{
    return QueryPreferredFormat(format);
}

HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID* format)
{
    if (!format) return E_POINTER;
    return IsMediaTime(format) ? S_OK : S_FALSE;
}

// Nothing is stored: the call either confirms media time or refuses the format.
HRESULT CSourceSeeking::SetTimeFormat(const GUID* format)
{
    if (!format) return E_POINTER;
    return IsMediaTime(format) ? S_OK : E_INVALIDARG;
}

HRESULT CSourceSeeking::GetDuration(LONGLONG* duration)
{
    if (!duration) return E_POINTER;
    CAutoLock lock(m_pLock);
    *duration = m_rtDuration;
    return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* stop)
{
    if (!stop) return E_POINTER;
    CAutoLock lock(m_pLock);
    *stop = m_rtStop;
    return S_OK;
}

// This object knows the start and stop of the range but not how far streaming has come. The
// capabilities set in the constructor leave the current position out accordingly.
HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;
}

HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                          const GUID* sourceFormat)
{
    if (!target) return E_POINTER;
    // A null format stands for the current one, which is media time, so an accepted conversion is
    // a plain copy.
    if ((targetFormat == nullptr || IsMediaTime(targetFormat)) &&
        (sourceFormat == nullptr || IsMediaTime(sourceFormat))) {
        *target = source;
        return S_OK;
    }
    return E_INVALIDARG;
}

// Updates the stored range under the lock, then tells the derived class through ChangeStart and
// ChangeStop. The start is settled before the stop, because an incremental stop counts from the
// new start.
HRESULT CSourceSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    const DWORD curPos = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopPos = stopFlags & AM_SEEKING_PositioningBitsMask;
    // A pointer is required only when its flags ask for a move, so callers may pass null with
    // AM_SEEKING_NoPositioning.
    if ((curPos && !current) || (stopPos && !stop)) return E_POINTER;
    bool startChanged = false, stopChanged = false;
    {
        // The block ends before the hooks are called, so this method doesn't hold the lock while a
        // derived class restarts its streaming.
        CAutoLock lock(m_pLock);
        if (curPos == AM_SEEKING_AbsolutePositioning) {
            m_rtStart = *current;
            startChanged = true;
        } else if (curPos == AM_SEEKING_RelativePositioning) {
            m_rtStart += *current;
            startChanged = true;
        } else if (curPos == AM_SEEKING_IncrementalPositioning) {
            // Incremental is defined for the stop position only. Nothing has been stored yet, so
            // the refusal leaves the range as it was.
            return E_INVALIDARG;
        }
        if (stopPos == AM_SEEKING_AbsolutePositioning) {
            m_rtStop = *stop;
            stopChanged = true;
        } else if (stopPos == AM_SEEKING_IncrementalPositioning || stopPos == AM_SEEKING_RelativePositioning) {
            // Incremental adds to the start, relative to the old stop. With a start of 50,000,000
            // and an old stop of 90,000,000, a value of 20,000,000 gives 70,000,000 or
            // 110,000,000.
            m_rtStop = (stopPos == AM_SEEKING_IncrementalPositioning ? m_rtStart : m_rtStop) + *stop;
            stopChanged = true;
        }
        // A relative move of -30,000,000 from 10,000,000 would land at -20,000,000, and becomes 0.
        if (m_rtStart < 0) m_rtStart = 0;
    }
    HRESULT hr = S_OK;
    if (startChanged) hr = ChangeStart();
    // A failed ChangeStart skips ChangeStop, and its error is what the caller gets.
    if (SUCCEEDED(hr) && stopChanged) hr = ChangeStop();
    return hr;
}

HRESULT CSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    CAutoLock lock(m_pLock);
    if (current) *current = m_rtStart;
    if (stop) *stop = m_rtStop;
    return S_OK;
}

// The whole stream counts as available, from 0 to the duration. Either pointer may be null.
HRESULT CSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    CAutoLock lock(m_pLock);
    if (earliest) *earliest = 0;
    if (latest) *latest = m_rtDuration;
    return S_OK;
}

HRESULT CSourceSeeking::SetRate(double rate)
{
    // Written as a negated comparison so that NaN is refused too, along with zero and negative
    // rates; isfinite then rules out infinity.
    if (!(rate > 0.0) || !std::isfinite(rate)) return E_INVALIDARG;
    {
        CAutoLock lock(m_pLock);
        m_dRateSeeking = rate;
    }
    // Called after the lock is released, as with the hooks in SetPositions.
    return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* rate)
{
    if (!rate) return E_POINTER;
    CAutoLock lock(m_pLock);
    *rate = m_dRateSeeking;
    return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG* preroll)
{
    if (!preroll) return E_POINTER;
    *preroll = 0;
    return S_OK;
}

// ---------------------------------------------------------------- pass-through

CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin)
    : CUnknown(name, outer, phr), m_pPin(pin)
{
    // A constructor can't return an error, so a missing pin is reported through phr, which
    // QueryPositionPassThru checks before it keeps the object.
    if (!pin && phr) *phr = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** out)
{
    if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
    // IMediaPosition derives from IDispatch, so the one pointer answers both requests.
    if (iid == IID_IMediaPosition || iid == IID_IDispatch) return GetInterface(static_cast<IMediaPosition*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// Goes from the filter's own input pin to the output pin connected to it and asks that for
// IMediaSeeking. The caller owns the reference returned. No connection gives VFW_E_NOT_CONNECTED,
// and a peer without the interface gives E_NOTIMPL.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** out)
{
    *out = nullptr;
    Ptr<IPin> peer;
    if (FAILED(m_pPin->ConnectedTo(peer.Out())) || !peer) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(out));
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Supplies a whole method body: it declares locals and ends in a return, so it can stand only once
// in a scope and nothing after it would run. The smart pointer releases the peer's interface once
// the call has returned.
#define MG_PASS(call)                                                                                                  \
    Ptr<IMediaSeeking> seeking;                                                                                        \
    const HRESULT hr = GetPeerSeeking(seeking.Out());                                                                  \
    if (FAILED(hr)) return hr;                                                                                         \
    return seeking->call

// The methods from here to GetPreroll look the peer up anew on each call, so a reconnected pin
// takes effect at once. Arguments go upstream unchecked, and the peer's result comes back as it
// is.
HRESULT CPosPassThru::GetCapabilities(DWORD* caps)
{
    MG_PASS(GetCapabilities(caps));
}
HRESULT CPosPassThru::CheckCapabilities(DWORD* caps)
{
    MG_PASS(CheckCapabilities(caps));
}
HRESULT CPosPassThru::IsFormatSupported(const GUID* format)
{
    MG_PASS(IsFormatSupported(format));
}
HRESULT CPosPassThru::QueryPreferredFormat(GUID* format)
{
    MG_PASS(QueryPreferredFormat(format));
}
HRESULT CPosPassThru::GetTimeFormat(GUID* format)
{
    MG_PASS(GetTimeFormat(format));
}
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format)
{
    MG_PASS(IsUsingTimeFormat(format));
}
HRESULT CPosPassThru::SetTimeFormat(const GUID* format)
{
    MG_PASS(SetTimeFormat(format));
}
HRESULT CPosPassThru::GetDuration(LONGLONG* duration)
{
    MG_PASS(GetDuration(duration));
}
HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop)
{
    MG_PASS(GetStopPosition(stop));
}
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat)
{
    MG_PASS(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
// The positions are in whatever time format the peer uses; the put_ methods below count on that
// being media time.
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags)
{
    MG_PASS(SetPositions(current, currentFlags, stop, stopFlags));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    MG_PASS(GetAvailable(earliest, latest));
}
HRESULT CPosPassThru::SetRate(double rate)
{
    MG_PASS(SetRate(rate));
}
HRESULT CPosPassThru::GetRate(double* rate)
{
    MG_PASS(GetRate(rate));
}
HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll)
{
    MG_PASS(GetPreroll(preroll));
}
#undef MG_PASS

// A position known locally through GetMediaTime wins over the upstream one. CRendererPosPassThru
// supplies it from the samples it has registered; with any result other than S_OK the question
// goes upstream.
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current)
{
    if (!current) return E_POINTER;
    LONGLONG start, end;
    if (GetMediaTime(&start, &end) == S_OK) {
        *current = start;
        return S_OK;
    }
    Ptr<IMediaSeeking> seeking;
    const HRESULT hr = GetPeerSeeking(seeking.Out());
    if (FAILED(hr)) return hr;
    return seeking->GetCurrentPosition(current);
}

HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    Ptr<IMediaSeeking> seeking;
    // Upstream is asked first, because the stop position and any error have to come from there;
    // only the current position is then replaced by the local one.
    HRESULT hr = GetPeerSeeking(seeking.Out());
    if (FAILED(hr)) return hr;
    hr = seeking->GetPositions(current, stop);
    LONGLONG start, end;
    if (SUCCEEDED(hr) && current && GetMediaTime(&start, &end) == S_OK) *current = start;
    return hr;
}

// Reports that no type information exists. The other IDispatch methods return E_NOTIMPL to match,
// so callers have to use the IMediaPosition methods directly.
HRESULT CPosPassThru::GetTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}
HRESULT CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo**)
{
    return E_NOTIMPL;
}
HRESULT CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}
HRESULT CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}

// IMediaPosition in seconds over the same upstream IMediaSeeking.
HRESULT CPosPassThru::get_Duration(REFTIME* length)
{
    if (!length) return E_POINTER;
    LONGLONG d;
    HRESULT hr = GetDuration(&d);
    // The cast comes before the division to keep the fraction: 25,000,000 becomes 2.5 seconds. On
    // failure the caller's value is left untouched.
    if (SUCCEEDED(hr)) *length = static_cast<double>(d) / UNITS;
    return hr;
}

HRESULT CPosPassThru::put_CurrentPosition(REFTIME time)
{
    // 1.5 seconds becomes 15,000,000; the cast drops any fraction of a unit.
    LONGLONG t = static_cast<LONGLONG>(time * UNITS);
    // The stop pointer may be null because its flags ask for no move.
    return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CPosPassThru::get_CurrentPosition(REFTIME* time)
{
    if (!time) return E_POINTER;
    LONGLONG t;
    // Goes through GetCurrentPosition above, so a locally known position is preferred here as
    // well.
    HRESULT hr = GetCurrentPosition(&t);
    if (SUCCEEDED(hr)) *time = static_cast<double>(t) / UNITS;
    return hr;
}

HRESULT CPosPassThru::get_StopTime(REFTIME* time)
{
    if (!time) return E_POINTER;
    LONGLONG t;
    HRESULT hr = GetStopPosition(&t);
    if (SUCCEEDED(hr)) *time = static_cast<double>(t) / UNITS;
    return hr;
}

HRESULT CPosPassThru::put_StopTime(REFTIME time)
{
    LONGLONG t = static_cast<LONGLONG>(time * UNITS);
    // The mirror of put_CurrentPosition: the start is left alone, and its pointer may be null.
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}

HRESULT CPosPassThru::get_PrerollTime(REFTIME* time)
{
    if (!time) return E_POINTER;
    LONGLONG t;
    HRESULT hr = GetPreroll(&t);
    if (SUCCEEDED(hr)) *time = static_cast<double>(t) / UNITS;
    return hr;
}

HRESULT CPosPassThru::put_PrerollTime(REFTIME)
{
    return E_NOTIMPL;
}
HRESULT CPosPassThru::put_Rate(double rate)
{
    return SetRate(rate);
}
HRESULT CPosPassThru::get_Rate(double* rate)
{
    return GetRate(rate);
}

// Answers in the automation style, -1 for true and 0 for false. An unconnected pin or a peer
// without seeking also yields 0 with S_OK, since a failed check only means that seeking isn't
// possible.
HRESULT CPosPassThru::CanSeekForward(LONG* can)
{
    if (!can) return E_POINTER;
    DWORD caps = AM_SEEKING_CanSeekForwards;
    *can = CheckCapabilities(&caps) == S_OK ? -1 : 0;
    return S_OK;
}

HRESULT CPosPassThru::CanSeekBackward(LONG* can)
{
    if (!can) return E_POINTER;
    DWORD caps = AM_SEEKING_CanSeekBackwards;
    *can = CheckCapabilities(&caps) == S_OK ? -1 : 0;
    return S_OK;
}

// ---------------------------------------------------------------- renderer pass-through

CRendererPosPassThru::CRendererPosPassThru(const char* name, IUnknown* outer, HRESULT* phr, IPin* pin)
    : CPosPassThru(name, outer, phr, pin)
{ }

// Records the times of a sample as the renderer's progress. A sample without times gives S_FALSE
// and leaves the previous record in place.
HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* sample)
{
    REFERENCE_TIME start, end;
    if (FAILED(sample->GetTime(&start, &end))) return S_FALSE;
    // The lock keeps the two times and the reset flag consistent for a GetMediaTime call on
    // another thread.
    std::lock_guard<std::mutex> guard(m_PositionLock);
    m_StartMedia = start;
    m_EndMedia = end;
    m_bReset = false;
    return S_OK;
}

// After this GetMediaTime returns S_FALSE, so position queries go upstream again until another
// sample with times is registered.
HRESULT CRendererPosPassThru::ResetMediaTime()
{
    std::lock_guard<std::mutex> guard(m_PositionLock);
    m_StartMedia = m_EndMedia = 0;
    m_bReset = true;
    return S_OK;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* start, LONGLONG* end)
{
    std::lock_guard<std::mutex> guard(m_PositionLock);
    // The outputs aren't written in this case, so callers must test for S_OK exactly; S_FALSE
    // would pass a SUCCEEDED test.
    if (m_bReset) return S_FALSE;
    // The progress of a conversion: where the last sample received ends.
    *start = m_EndMedia;
    *end = m_EndMedia;
    return S_OK;
}

// Creates the pass-through on the first request and reuses it afterwards, so name, owner and pin
// matter only that first time. The object is aggregated into owner.
HRESULT QueryPositionPassThru(CPosPassThru** position, const char* name, IUnknown* owner, IPin* pin, REFIID iid,
                              void** out)
{
    if (!position) return E_POINTER;
    if (!*position) {
        HRESULT hr = S_OK;
        auto* made = new (std::nothrow) CPosPassThru(name, owner, &hr, pin);
        if (!made) return E_OUTOFMEMORY;
        // This reference belongs to the pointer stored in position, whose holder has to give it
        // back with NonDelegatingRelease.
        made->NonDelegatingAddRef();
        if (FAILED(hr)) {
            // Destroys the half-made object and leaves position null, so a later request starts
            // afresh.
            made->NonDelegatingRelease();
            return hr;
        }
        *position = made;
    }
    // The non-delegating query is needed here: the ordinary one would go to the owner, which is
    // typically the one asking.
    return (*position)->NonDelegatingQueryInterface(iid, out);
}
