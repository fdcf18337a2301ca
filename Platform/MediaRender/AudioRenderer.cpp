#include "AudioRenderer.h"

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "RendererCommon.h"
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/Uuids.h"
#include "Sound/Sound.h"

namespace Discaro::Media {

namespace {

constexpr LONG kSilent = -10000;

class SoundRenderer;

class SoundInput final : public CRenderedInputPin {
public:
    SoundInput(SoundRenderer* renderer, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT BeginFlush() override;

private:
    SoundRenderer* m_renderer;
};

// Plays what it receives at once: the graphs it serves run without a clock
// and take their pace from a live source.
class SoundRenderer final : public CBaseFilter, public NoAutomation<IBasicAudio> {
public:
    SoundRenderer(IUnknown* outer, HRESULT* phr)
        : CBaseFilter("Sound Renderer", outer, &m_filterLock, CLSID_DSoundRender, phr), m_input(this, &m_filterLock, phr)
    { }

    HRESULT QueryInterface(REFIID iid, void** out) override { return CBaseFilter::QueryInterface(iid, out); }
    ULONG AddRef() override { return CBaseFilter::AddRef(); }
    ULONG Release() override { return CBaseFilter::Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IBasicAudio) return GetInterface(static_cast<IBasicAudio*>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(iid, out);
    }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }

    void SetFormat(int rate, int channels)
    {
        std::lock_guard hold(m_soundLock);
        if (m_output && m_output->Rate() == rate && m_output->Channels() == channels) return;
        m_output = Sound::OpenOutput(rate, channels);
    }

    void Play(const BYTE* data, std::size_t bytes)
    {
        std::lock_guard hold(m_soundLock);
        if (!m_output) return;
        const std::size_t count = bytes / sizeof(std::int16_t) / m_output->Channels() * m_output->Channels();
        m_samples.resize(count);
        const auto* in = reinterpret_cast<const std::int16_t*>(data);
        for (std::size_t i = 0; i < count; ++i)
            m_samples[i] = static_cast<std::int16_t>(std::lround(static_cast<float>(in[i]) * m_gain));
        m_output->Queue(m_samples.data(), count);
    }

    void Clear()
    {
        std::lock_guard hold(m_soundLock);
        if (m_output) m_output->Clear();
    }

    HRESULT Stop() override
    {
        Clear();
        return CBaseFilter::Stop();
    }

    // IBasicAudio: hundredths of a decibel, -10000 (silent) to 0.
    HRESULT put_Volume(LONG volume) override
    {
        if (volume < kSilent || volume > 0) return E_INVALIDARG;
        std::lock_guard hold(m_soundLock);
        m_volume = volume;
        m_gain = volume == kSilent ? 0.0f : static_cast<float>(std::pow(10.0, volume / 2000.0));
        return S_OK;
    }
    HRESULT get_Volume(LONG* volume) override
    {
        if (!volume) return E_POINTER;
        std::lock_guard hold(m_soundLock);
        *volume = m_volume;
        return S_OK;
    }
    HRESULT put_Balance(LONG) override { return E_NOTIMPL; }
    HRESULT get_Balance(LONG* balance) override
    {
        if (!balance) return E_POINTER;
        *balance = 0;
        return S_OK;
    }

private:
    CCritSec m_filterLock;
    SoundInput m_input;
    std::mutex m_soundLock;
    std::unique_ptr<Sound::Output> m_output;
    std::vector<std::int16_t> m_samples;
    LONG m_volume = 0;
    float m_gain = 1.0f;
};

SoundInput::SoundInput(SoundRenderer* renderer, CCritSec* lock, HRESULT* phr)
    : CRenderedInputPin("SoundInput", renderer, lock, phr, u"Audio Input pin (rendered)"), m_renderer(renderer)
{ }

// 16-bit PCM of one to eight channels.
HRESULT SoundInput::CheckMediaType(const CMediaType* mt)
{
    if (!mt || mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM ||
        mt->formattype != FORMAT_WaveFormatEx || mt->cbFormat < sizeof(WAVEFORMATEX) || !mt->pbFormat)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* f = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
    return f->wBitsPerSample == 16 && f->nChannels >= 1 && f->nChannels <= 8 && f->nSamplesPerSec >= 8000 &&
            f->nSamplesPerSec <= 192000
        ? S_OK
        : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SoundInput::SetMediaType(const CMediaType* mt)
{
    const HRESULT hr = CRenderedInputPin::SetMediaType(mt);
    if (SUCCEEDED(hr)) {
        const auto* f = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
        m_renderer->SetFormat(static_cast<int>(f->nSamplesPerSec), f->nChannels);
    }
    return hr;
}

HRESULT SoundInput::Receive(IMediaSample* sample)
{
    HRESULT hr = CRenderedInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    if (SUCCEEDED(sample->GetPointer(&data)) && data)
        m_renderer->Play(data, static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)));
    return S_OK;
}

HRESULT SoundInput::BeginFlush()
{
    m_renderer->Clear();
    return CRenderedInputPin::BeginFlush();
}

} // namespace

void RegisterAudioRenderer()
{
    static const Discaro::Com::ProcessClass renderer(CLSID_DSoundRender, &CreateFilter<SoundRenderer>);
}

} // namespace Discaro::Media
