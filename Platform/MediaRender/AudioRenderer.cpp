/*
 * Plays PCM sound from a filter graph and tells the time by how much of it has been played. The
 * input pin passes each sample it accepts to Render, which opens a new output if the format
 * changed, applies volume and balance, and queues the result. Pause opens the first output, Run
 * lets it play, and Stop closes it after adding its played time to a running total. GetTime feeds
 * that total, plus what the current output has played, to the clock. The streaming and control
 * calls meet on the output under one mutex, m_soundLock.
 */
#include "AudioRenderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/CreateObject.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/Uuids.h"
#include "RendererCommon.h"
#include "SoundClock.h"
#include "Sound/Sound.h"

namespace Discaro::Media {

namespace {

// Returns a pointer into the media type's own format block, or null for a format this renderer
// cannot play. The pointer is good only while that block is left unchanged.
const WAVEFORMATEX* PcmFormat(const CMediaType& mt)
{
    // The length may fall two bytes short of the full structure: the trailing cbSize is not read
    // here.
    if (*mt.Type() != MEDIATYPE_Audio || *mt.Subtype() != MEDIASUBTYPE_PCM || *mt.FormatType() != FORMAT_WaveFormatEx ||
        mt.FormatLength() < sizeof(WAVEFORMATEX) - 2 || !mt.Format())
        return nullptr;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    // Render reads the data as 16-bit integers, so no other sample size may pass.
    if (wfx->wBitsPerSample != 16 || wfx->nChannels < 1 || wfx->nChannels > 8 || wfx->nSamplesPerSec < 8000 ||
        wfx->nSamplesPerSec > 192000)
        return nullptr;
    return wfx;
}

class AudioRenderer;

class AudioInput final : public CRenderedInputPin {
public:
    AudioInput(AudioRenderer* renderer, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override { return PcmFormat(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
    HRESULT Receive(IMediaSample* sample) override;

private:
    AudioRenderer* m_renderer;
};

class AudioRenderer final : public CBaseFilter, public NoAutomation<IBasicAudio>, public IReferenceClock {
public:
    AudioRenderer(IUnknown* outer, HRESULT* phr)
        : CBaseFilter("Default DirectSound Device", outer, &m_filterLock, CLSID_DSoundRender, phr),
          m_input(this, &m_filterLock, phr)
    { }

    // Three bases bring their own IUnknown methods; these overrides send calls through any of them
    // to the one reference count in CBaseFilter.
    HRESULT QueryInterface(REFIID iid, void** out) override { return CBaseFilter::QueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), out);
        if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }

    HRESULT Pause() override
    {
        {
            std::lock_guard hold(m_soundLock);
            // The output is opened here but held, so sound can queue up before Run starts it. If
            // none can be opened the filter still pauses, and Render then discards the samples.
            if (!m_output) OpenOutputLocked();
            if (m_output) m_output->Pause(true);
        }
        return CBaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override
    {
        {
            std::lock_guard hold(m_soundLock);
            if (m_output) m_output->Pause(false);
        }
        return CBaseFilter::Run(start);
    }
    HRESULT Stop() override
    {
        const HRESULT hr = CBaseFilter::Stop();
        std::lock_guard hold(m_soundLock);
        // The played time must be taken while the output still exists. Sound still waiting in it
        // is lost and does not count as played.
        m_playedBefore = PlayedLocked();
        m_output.reset();
        m_queued = 0;
        return hr;
    }

    HRESULT Render(IMediaSample* sample)
    {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data) return E_POINTER;
        std::lock_guard hold(m_soundLock);
        // A stream that changed its rate or channels (the type came with
        // the sample) gets an output of its own.
        const WAVEFORMATEX* wfx = PcmFormat(m_input.CurrentMediaType());
        // Only an output already open is replaced; after Stop, samples find none and are discarded
        // until Pause opens one again. The old output's time is saved before it is reset, which
        // keeps the clock from jumping back.
        if (m_output && wfx &&
            (m_output->Rate() != static_cast<int>(wfx->nSamplesPerSec) || m_output->Channels() != wfx->nChannels)) {
            m_playedBefore = PlayedLocked();
            m_output.reset();
            m_queued = 0;
            OpenOutputLocked();
            // A replacement made while the filter is paused must be held like the first one.
            if (m_output && State() != State_Running) m_output->Pause(true);
        }
        if (!m_output) return S_OK;
        const std::size_t count = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)) / 2;
        const std::size_t channels = static_cast<std::size_t>(m_output->Channels());
        // Only whole frames are queued, or the channels would shift: 1001 stereo samples become
        // 1000.
        const std::size_t whole = count - count % channels;
        const std::size_t second = static_cast<std::size_t>(m_output->Rate()) * channels;
        // At 48000 Hz stereo a second is 96000 samples; with 90000 waiting, a block of 7000 is
        // dropped. S_OK keeps the upstream filter sending.
        if (!whole || m_output->Waiting() + whole > second) return S_OK;
        const auto* samples = reinterpret_cast<const std::int16_t*>(data);
        if (m_volume == 0 && m_balance == 0) {
            // Only samples the output took are counted, since the played time is worked out from
            // this count.
            if (m_output->Queue(samples, whole)) m_queued += whole;
            return S_OK;
        }
        m_scaled.resize(whole);
        const double gain = GainOfVolume(m_volume);
        // Balance lowers the other side of a stereo pair; other layouts take
        // the volume only.
        const double left = channels == 2 && m_balance > 0 ? GainOfVolume(-m_balance) : 1.0;
        // A balance of 2000 leaves the right side at 1.0 and gives the left 0.1; -2000 does the
        // reverse.
        const double right = channels == 2 && m_balance < 0 ? GainOfVolume(m_balance) : 1.0;
        for (std::size_t i = 0; i < whole; ++i) {
            const double side = channels == 2 ? (i % 2 ? right : left) : 1.0;
            // Neither gain exceeds 1.0, so the rounded product always fits 16 bits.
            m_scaled[i] = static_cast<std::int16_t>(std::lround(samples[i] * gain * side));
        }
        if (m_output->Queue(m_scaled.data(), whole)) m_queued += whole;
        return S_OK;
    }

    HRESULT put_Volume(LONG volume) override
    {
        // A new level applies from the next sample rendered; sound already queued keeps the old
        // one.
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        std::lock_guard hold(m_soundLock);
        m_volume = volume;
        return S_OK;
    }
    HRESULT get_Volume(LONG* volume) override
    {
        if (!volume) return E_POINTER;
        std::lock_guard hold(m_soundLock);
        *volume = m_volume;
        return S_OK;
    }
    HRESULT put_Balance(LONG balance) override
    {
        if (balance < -10000 || balance > 10000) return E_INVALIDARG;
        std::lock_guard hold(m_soundLock);
        m_balance = balance;
        return S_OK;
    }
    HRESULT get_Balance(LONG* balance) override
    {
        if (!balance) return E_POINTER;
        std::lock_guard hold(m_soundLock);
        *balance = m_balance;
        return S_OK;
    }

    // IReferenceClock: the sound played, in 100 ns units (see SoundClock);
    // it stands while the renderer does not run. Nothing waits on it here:
    // a player asks it the time.
    HRESULT GetTime(REFERENCE_TIME* time) override
    {
        if (!time) return E_POINTER;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        std::lock_guard hold(m_soundLock);
        // The clock is advanced by the asking itself, so the lock covers its state as well as the
        // output's. It answers in seconds: 0.75 becomes 7500000 units.
        const bool waiting = m_output && m_output->Waiting() > 0;
        *time = static_cast<REFERENCE_TIME>(m_clock.Advance(PlayedLocked(), waiting, State() != State_Running, wall) * 1e7);
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HANDLE, DWORD_PTR*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

private:
    // The caller holds m_soundLock. Without a connection or a playable format m_output stays as it
    // was.
    void OpenOutputLocked()
    {
        const WAVEFORMATEX* wfx = m_input.IsConnected() ? PcmFormat(m_input.CurrentMediaType()) : nullptr;
        if (wfx) m_output = Discaro::Sound::OpenOutput(static_cast<int>(wfx->nSamplesPerSec), wfx->nChannels);
    }
    // Seconds of sound played by this output and those before it.
    double PlayedLocked() const
    {
        if (!m_output) return m_playedBefore;
        // The minimum keeps the unsigned subtraction below from wrapping. With 96000 queued and
        // 24000 waiting at 48000 Hz stereo, 72000 / 96000 gives 0.75 seconds.
        const std::size_t waiting = std::min(m_output->Waiting(), m_queued);
        return m_playedBefore + static_cast<double>(m_queued - waiting) / (double(m_output->Rate()) * m_output->Channels());
    }

    CCritSec m_filterLock;
    AudioInput m_input;
    std::mutex m_soundLock; // the output, the level, the scaling buffer and the clock
    std::unique_ptr<Discaro::Sound::Output> m_output;
    std::size_t m_queued = 0; // samples given to m_output
    // In seconds; not reset by Stop, so the time goes on from there when the filter plays again.
    double m_playedBefore = 0;
    SoundClock m_clock;
    LONG m_volume = 0;
    LONG m_balance = 0;
    std::vector<std::int16_t> m_scaled;
};

AudioInput::AudioInput(AudioRenderer* renderer, CCritSec* lock, HRESULT* phr)
    : CRenderedInputPin("AudioInput", renderer, lock, phr, u"Audio Input pin (rendered)"), m_renderer(renderer)
{ }

HRESULT AudioInput::Receive(IMediaSample* sample)
{
    // Any result but S_OK, success codes included, means the sample is not to be played and goes
    // back to the sender as it is.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    if (m_bAtEndOfStream) return VFW_E_SAMPLE_REJECTED_EOS;
    return m_renderer->Render(sample);
}

} // namespace

double GainOfVolume(long volume)
{
    // The formula would still give 0.00001 here, so full silence needs its own case. At -2000 it
    // gives 0.1.
    if (volume <= -10000) return 0.0;
    if (volume >= 0) return 1.0;
    return std::pow(10.0, static_cast<double>(volume) / 2000.0);
}

void RegisterAudioRenderer()
{
    static const Discaro::Com::ProcessClass renderer(CLSID_DSoundRender, &CreateMediaObject<AudioRenderer>);
}

} // namespace Discaro::Media
