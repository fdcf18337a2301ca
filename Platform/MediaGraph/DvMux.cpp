// The DV Muxer: a DV video stream (whole 25 Mbit/s frames, as a type-2 DV
// AVI file holds them, with or without sound in their audio blocks) and its
// 16-bit PCM sound joined into one interleaved DV stream. Each frame goes
// out with the sound of its time written into its audio blocks, so that a
// camcorder recording the stream records picture and sound.
//
// The two inputs are fed by one splitter in file order, audio a little
// ahead of or behind the video. A frame waits until the sound it holds has
// come; at the sound's end, or when the sound falls too far behind, it goes
// with silence for what is missing, so no picture is ever lost.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "BaseClasses.h"
#include "CodecBackEnds.h"
#include "Com/Com.h"
#include "DvDif/DvAudioFrame.h"
#include "FormatStructs.h"
#include "Uuids.h"

namespace {

using Discaro::Media::DV_FRAME_BYTES_525;
using Discaro::Media::DV_FRAME_BYTES_625;

// Frames held for sound still to come before they go without it (a second).
constexpr std::size_t kMaxWaitingFrames = 30;
// Sound held ahead of any frame before its oldest part is dropped (seconds).
constexpr int kMaxSoundAheadSeconds = 4;

class DvMux;

// Serves both inputs: m_video decides which types the pin accepts and which of the mux's handlers
// gets its samples and its end of stream.
class MuxInput final : public CBaseInputPin {
public:
    MuxInput(DvMux* mux, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool video);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    DvMux* m_mux;
    bool m_video;
};

class MuxOutput final : public CBaseOutputPin {
public:
    MuxOutput(DvMux* mux, CCritSec* lock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;

private:
    DvMux* m_mux;
};

// 16-bit PCM, mono or stereo, at a rate DV records.
bool SoundType(const CMediaType* mt, int* rate, int* channels)
{
    if (mt->majortype != MEDIATYPE_Audio || mt->subtype != MEDIASUBTYPE_PCM || mt->formattype != FORMAT_WaveFormatEx ||
        mt->cbFormat < sizeof(WAVEFORMATEX) || !mt->pbFormat)
        return false;
    WAVEFORMATEX wfx;
    // Copied out rather than cast, since the format block is a plain byte buffer with no promised
    // alignment.
    std::memcpy(&wfx, mt->pbFormat, sizeof wfx);
    // A frame count of 0 from SamplesOfFrame is the test for a rate DV cannot record.
    if (wfx.wBitsPerSample != 16 || (wfx.nChannels != 1 && wfx.nChannels != 2) ||
        Discaro::DvCodec::SamplesOfFrame(true, static_cast<int>(wfx.nSamplesPerSec), 0) == 0)
        return false;
    if (rate) *rate = static_cast<int>(wfx.nSamplesPerSec);
    if (channels) *channels = wfx.nChannels;
    return true;
}

// The system of a DV video type: its DVINFO's VAUX source pack, else the
// picture's height. -1 when the type is no DV video.
int SystemOfVideo(const CMediaType* mt)
{
    if (mt->majortype != MEDIATYPE_Video || mt->subtype != MEDIASUBTYPE_dvsd || !mt->pbFormat) return -1;
    if (mt->formattype == FORMAT_DvInfo && mt->cbFormat >= sizeof(DVINFO)) {
        DVINFO info;
        std::memcpy(&info, mt->pbFormat, sizeof info);
        // The shift brings the pack's third byte (PC3) down, whose bit 0x20 marks the 50-field
        // system: 0xE0 there gives 1 (625/50), 0xC0 gives 0 (525/60).
        return ((info.dwDVVAuxSrc >> 16) & 0x20) ? 1 : 0;
    }
    if (mt->formattype == FORMAT_VideoInfo && mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, mt->pbFormat, sizeof vih);
        // A negative biHeight means a top-down picture, so only the magnitude tells the system.
        const LONG height = vih.bmiHeader.biHeight < 0 ? -vih.bmiHeader.biHeight : vih.bmiHeader.biHeight;
        if (height == 576) return 1;
        if (height == 480) return 0;
    }
    return -1;
}

// Lays out a DIF pack's four data bytes with PC1 lowest, as DVINFO stores them: 0x1C, 0xCF, 0xF8,
// 0xFF becomes 0xFFF8CF1C.
DWORD Pack(BYTE pc1, BYTE pc2, BYTE pc3, BYTE pc4)
{
    return DWORD(pc1) | DWORD(pc2) << 8 | DWORD(pc3) << 16 | DWORD(pc4) << 24;
}

// Frames and sound from the input pins queue up here, and each arrival or end of stream runs Emit,
// which sends whatever has become ready. m_lock guards the filter and its pins; m_stream guards
// the queues, and stays held while a frame is delivered, which keeps the two inputs' output in
// order. Anything that must free a blocked delivery therefore has to act before taking m_stream.
class DvMux final : public CBaseFilter {
public:
    DvMux(IUnknown* outer, HRESULT* phr)
        : CBaseFilter("DV Muxer", outer, &m_lock, CLSID_DVMux, phr),
          m_video(this, &m_lock, phr, u"Stream 0", true),
          m_audio(this, &m_lock, phr, u"Stream 1", false),
          m_out(this, &m_lock, phr)
    { }

    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override
    {
        switch (n) {
        case 0: return &m_video;
        case 1: return &m_audio;
        case 2: return &m_out;
        default: return nullptr;
        }
    }

    // -1 until a video input is connected.
    int System() const { return m_video.IsConnected() ? SystemOfVideo(&m_video.CurrentMediaType()) : -1; }
    // 0 while no video input is connected, otherwise 144000 for 625/50 or 120000 for 525/60.
    LONG FrameBytes() const
    {
        const int system = System();
        return system < 0 ? 0 : static_cast<LONG>(system ? DV_FRAME_BYTES_625 : DV_FRAME_BYTES_525);
    }

    // The interleaved type: the video's DVINFO when it has one, else one
    // naming the system and the sound this muxer writes.
    HRESULT OutputType(CMediaType* mt) const
    {
        const int system = System();
        if (system < 0) return E_UNEXPECTED;
        const bool pal = system == 1;
        DVINFO info{};
        const CMediaType& video = m_video.CurrentMediaType();
        if (video.formattype == FORMAT_DvInfo && video.cbFormat >= sizeof(DVINFO)) {
            // The source's own DVINFO is passed on unchanged, including its audio packs.
            std::memcpy(&info, video.pbFormat, sizeof info);
        } else {
            int rate = 48000;
            if (m_audio.IsConnected()) SoundType(&m_audio.CurrentMediaType(), &rate, nullptr);
            const BYTE smp = rate == 48000 ? 0 : rate == 44100 ? 1 : 2;
            const BYTE stype = static_cast<BYTE>(0xC0 | (pal ? 0x20 : 0));
            // The size field holds the count above the smallest frame of that system and rate. At
            // 48 kHz in 525/60 the base is 1580, so a frame of 1602 samples gives 22, and the
            // pack's first byte becomes 0xD6.
            const BYTE afSize = static_cast<BYTE>(Discaro::DvCodec::SamplesOfFrame(pal, rate, 1) -
                                                  (pal ? (rate == 48000 ? 1896 : rate == 44100 ? 1742 : 1264)
                                                       : (rate == 48000 ? 1580 : rate == 44100 ? 1452 : 1053)));
            const DWORD control = Pack(0x1C, 0xCF, static_cast<BYTE>(0x80 | (pal ? 0x20 : 0x78)), 0xFF);
            info.dwDVAAuxSrc = Pack(static_cast<BYTE>(0xC0 | afSize), 0x00, stype, static_cast<BYTE>(0x80 | smp << 3));
            info.dwDVAAuxSrc1 = Pack(static_cast<BYTE>(0xC0 | afSize), 0x01, stype, static_cast<BYTE>(0x80 | smp << 3));
            info.dwDVAAuxCtl = info.dwDVAAuxCtl1 = control;
            info.dwDVVAuxSrc = Pack(0xFF, 0xFF, stype, 0xFF);
            info.dwDVVAuxCtl = 0xFFFFFFFF;
        }
        mt->InitMediaType();
        mt->SetType(&MEDIATYPE_Interleaved);
        mt->SetSubtype(&MEDIASUBTYPE_dvsd);
        mt->SetFormatType(&FORMAT_DvInfo);
        if (!mt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
        mt->SetSampleSize(static_cast<ULONG>(FrameBytes()));
        return S_OK;
    }

    HRESULT Stop() override
    {
        // The base class stops first because that decommits the output's allocator, which releases
        // a thread waiting in Send for a buffer. That thread holds m_stream, so taking the mutex
        // before this call could deadlock.
        const HRESULT hr = CBaseFilter::Stop();
        std::lock_guard<std::mutex> guard(m_stream);
        Reset();
        return hr;
    }

    // An unsuitable sample is swallowed with S_OK, since an error would make the upstream filter
    // stop streaming.
    HRESULT OnVideo(IMediaSample* sample)
    {
        BYTE* data = nullptr;
        const LONG length = sample->GetActualDataLength();
        // Only whole frames of the connected system go to tape.
        if (FAILED(sample->GetPointer(&data)) || !data || length != FrameBytes() ||
            Discaro::Media::DvFrameBytes(data, static_cast<std::size_t>(length)) != static_cast<std::size_t>(length))
            return S_OK;
        std::lock_guard<std::mutex> guard(m_stream);
        // The bytes are copied because the sample goes back to its allocator after Receive, while
        // the frame may still be waiting for sound.
        m_frames.emplace_back(data, data + length);
        return Emit();
    }

    HRESULT OnSound(IMediaSample* sample)
    {
        int rate = 0, channels = 0;
        if (!SoundType(&m_audio.CurrentMediaType(), &rate, &channels)) return S_OK;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
        const std::size_t count = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)) / 2;
        const auto* pcm = reinterpret_cast<const std::int16_t*>(data);
        std::lock_guard<std::mutex> guard(m_stream);
        m_rate = rate;
        if (channels == 2) {
            // Rounding down to whole pairs keeps left and right from swapping in later samples: 7
            // values append 6.
            m_sound.insert(m_sound.end(), pcm, pcm + count / 2 * 2);
        } else {
            // Mono is doubled into both channels, so the queue is stereo whatever the input.
            for (std::size_t i = 0; i < count; ++i) {
                m_sound.push_back(pcm[i]);
                m_sound.push_back(pcm[i]);
            }
        }
        // Counted in values, not sample instants: 4 s at 48 kHz is 384000. The trim applies only
        // while no frame waits and cuts the oldest sound. Both sizes are even, so the queue still
        // starts on a left sample.
        const std::size_t limit = static_cast<std::size_t>(kMaxSoundAheadSeconds * rate) * 2;
        if (m_frames.empty() && m_sound.size() > limit)
            m_sound.erase(m_sound.begin(), m_sound.begin() + static_cast<std::ptrdiff_t>(m_sound.size() - limit));
        return Emit();
    }

    // An end can itself release output: the sound's end lets waiting frames go with silence, and
    // the later of the two ends lets the end of stream go out.
    HRESULT OnEnd(bool video)
    {
        std::lock_guard<std::mutex> guard(m_stream);
        (video ? m_videoEnded : m_soundEnded) = true;
        return Emit();
    }

    HRESULT BeginFlush()
    {
        // Downstream first: a frame waiting there for a buffer lets go.
        return m_out.IsConnected() ? m_out.DeliverBeginFlush() : S_OK;
    }
    // The queues are emptied before downstream hears of the flush's end, so nothing from before
    // the flush can follow it.
    HRESULT EndFlush()
    {
        {
            std::lock_guard<std::mutex> guard(m_stream);
            Reset();
        }
        return m_out.IsConnected() ? m_out.DeliverEndFlush() : S_OK;
    }

private:
    // Zeroing m_index restarts the time stamps at 0 and marks the next frame as a discontinuity.
    // m_rate is kept; the next sound sample sets it again.
    void Reset()
    {
        m_frames.clear();
        m_sound.clear();
        m_index = 0;
        m_videoEnded = m_soundEnded = m_endSent = false;
    }

    // Sends every frame whose sound is here (or will not come). m_stream held.
    HRESULT Emit()
    {
        const bool pal = System() == 1;
        const bool withSound = m_audio.IsConnected();
        while (!m_frames.empty()) {
            const int rate = m_rate ? m_rate : 48000;
            // Samples per channel for this frame number, times two channels: 1602 samples need
            // 3204 values. The count can vary from frame to frame, so it is asked anew on each
            // pass.
            const std::size_t need = static_cast<std::size_t>(Discaro::DvCodec::SamplesOfFrame(pal, rate, m_index)) * 2;
            // Without a sound input nothing waits. Otherwise a frame also leaves once more than 30
            // are queued, so the arrival of a 31st pushes out the oldest.
            const bool ready = !withSound || m_sound.size() >= need || m_soundEnded ||
                m_frames.size() > kMaxWaitingFrames;
            if (!ready) break;
            std::vector<BYTE> frame = std::move(m_frames.front());
            m_frames.pop_front();
            if (withSound) {
                const std::size_t have = std::min(need, m_sound.size());
                std::vector<std::int16_t> part(m_sound.begin(), m_sound.begin() + static_cast<std::ptrdiff_t>(have));
                // Fills any shortfall with silence: with 3000 of 3204 values present, the last 204
                // become zero.
                part.resize(need, 0);
                m_sound.erase(m_sound.begin(), m_sound.begin() + static_cast<std::ptrdiff_t>(have));
                Discaro::DvCodec::PutPcm16(frame.data(), frame.size(), part.data(), static_cast<int>(need / 2), rate);
            }
            const HRESULT hr = Send(frame);
            // Advances even when Send failed, because the frame and its sound have already left
            // the queues; sample counts and time stamps stay in step with what was consumed.
            ++m_index;
            if (hr != S_OK) return hr;
        }
        // Needs both ends (only the video's when no sound is connected) and an empty frame queue.
        // m_endSent keeps a further call from sending it twice.
        if (m_videoEnded && m_frames.empty() && (!withSound || m_soundEnded) && !m_endSent) {
            m_endSent = true;
            if (m_out.IsConnected()) return m_out.DeliverEndOfStream();
        }
        return S_OK;
    }

    HRESULT Send(const std::vector<BYTE>& frame)
    {
        // With no output connected the frame is dropped and counts as sent, so the inputs keep
        // running.
        if (!m_out.IsConnected()) return S_OK;
        IMediaSample* sample = nullptr;
        HRESULT hr = m_out.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG n = std::min(static_cast<LONG>(frame.size()), sample->GetSize());
        std::memcpy(data, frame.data(), static_cast<std::size_t>(n));
        sample->SetActualDataLength(n);
        const bool pal = System() == 1;
        // Computed from the frame number instead of adding up a rounded duration, so no error
        // accumulates. In 525/60 frame 1 starts at 333666 and frame 30 at exactly 10010000 (units
        // of 100 ns); in 625/50 each frame lasts 400000. A frame's stop equals the next one's
        // start.
        const auto at = [pal](std::uint64_t i) {
            return static_cast<REFERENCE_TIME>(pal ? i * 400000 : i * 10000000 * 1001 / 30000);
        };
        REFERENCE_TIME start = at(m_index), stop = at(m_index + 1);
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        sample->SetDiscontinuity(m_index == 0);
        hr = m_out.Deliver(sample);
        sample->Release();
        return hr;
    }

    // Declared before the pins, which are given its address, so it is built before them and
    // destroyed after them.
    CCritSec m_lock;
    MuxInput m_video;
    MuxInput m_audio;
    MuxOutput m_out;
    std::mutex m_stream; // the streaming state below
    std::deque<std::vector<BYTE>> m_frames;
    std::vector<std::int16_t> m_sound; // interleaved stereo
    // 0 until the first sound arrives; Emit then assumes 48000.
    int m_rate = 0;
    // Number of the frame at the head of the queue since the last reset; it drives both the sample
    // count and the time stamps.
    std::uint64_t m_index = 0;
    bool m_videoEnded = false, m_soundEnded = false, m_endSent = false;
};

MuxInput::MuxInput(DvMux* mux, CCritSec* lock, HRESULT* phr, LPCWSTR name, bool video)
    : CBaseInputPin("DvMuxInput", mux, lock, phr, name), m_mux(mux), m_video(video)
{ }

HRESULT MuxInput::CheckMediaType(const CMediaType* mt)
{
    if (m_video) return SystemOfVideo(mt) >= 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return SoundType(mt, nullptr, nullptr) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MuxInput::Receive(IMediaSample* sample)
{
    // The base class refuses samples while flushing or stopped. Anything but S_OK, S_FALSE
    // included, goes back upstream before the mux touches the sample.
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    return m_video ? m_mux->OnVideo(sample) : m_mux->OnSound(sample);
}

HRESULT MuxInput::EndOfStream()
{
    // An end that arrives during a flush or after a stop must not mark the stream ended, so it is
    // turned away here.
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return m_mux->OnEnd(m_video);
}

HRESULT MuxInput::BeginFlush()
{
    // Marks the pin as flushing first, so new samples are refused before the mux frees a delivery
    // blocked downstream.
    const HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_mux->BeginFlush();
}

HRESULT MuxInput::EndFlush()
{
    // The reverse order of BeginFlush: the mux drops its old data while this pin still refuses
    // samples, and only then does the pin accept again.
    const HRESULT hr = m_mux->EndFlush();
    CBaseInputPin::EndFlush();
    return hr;
}

MuxOutput::MuxOutput(DvMux* mux, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin("DvMuxOutput", mux, lock, phr, u"Output"), m_mux(mux)
{ }

HRESULT MuxOutput::CheckMediaType(const CMediaType* mt)
{
    // The output's type derives from the video's, so the video input has to be connected before
    // the output can be.
    return m_mux->System() >= 0 && mt->majortype == MEDIATYPE_Interleaved && mt->subtype == MEDIASUBTYPE_dvsd
        ? S_OK
        : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MuxOutput::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return m_mux->OutputType(mt);
}

HRESULT MuxOutput::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    const LONG bytes = m_mux->FrameBytes();
    // At least four buffers, each large enough for a whole frame; larger requests from downstream
    // are kept.
    props->cBuffers = std::max<LONG>(props->cBuffers, 4);
    props->cbBuffer = std::max(props->cbBuffer, bytes);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(props, &actual);
    // An allocator may grant less than was asked, and a smaller buffer would cut frames short in
    // Send, so the connection fails instead.
    return FAILED(hr) ? hr : (actual.cbBuffer >= bytes ? S_OK : E_FAIL);
}

HRESULT CreateDvMux(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // COM aggregation rule: an outer object may ask only for IUnknown at creation, which gives it
    // the inner, non-delegating one.
    if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    auto* mux = new (std::nothrow) DvMux(outer, &hr);
    if (!mux) return E_OUTOFMEMORY;
    // A temporary reference holds the object through the query. On failure the release below drops
    // the last one and deletes it; on success the caller's reference remains.
    mux->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = mux->NonDelegatingQueryInterface(iid, out);
    mux->NonDelegatingRelease();
    return hr;
}

const Discaro::Com::ProcessClass g_dvMux(CLSID_DVMux, &CreateDvMux);

} // namespace
