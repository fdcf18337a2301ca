// tmadtn.ax: MPEG audio (the TS splitter's audio output) to 16-bit PCM for a
// sound renderer, over the media layer's audio decoder. Frames are cut out
// of the payload by libavcodec's parser, whatever the samples' borders.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <new>
#include <vector>

#include "CaptureFilterIds.h"
#include "Com/Object.h"
#include "FilterModule/FilterModule.h"
#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/Transform.h"
#include "MediaGraph/Uuids.h"

namespace {

using Discaro::Media::AudioDecoder;

// Turns MPEG audio payload into 16-bit PCM. Receive feeds each sample to the parser, passes every
// frame the parser completes to the decoder, which fills m_pcm, and DeliverPcm then sends that out
// in buffers of the output pin. The parser keeps an unfinished frame between calls, so a frame may
// straddle samples. One input sample can thus give no output or several buffers, which is why
// Receive is overridden and Transform only returns an error. Parser and decoder exist from
// StartStreaming to StopStreaming, and samples outside that span are ignored.
struct ParserClose {
    void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};

// Null unless the type holds a complete WAVEFORMATEX, so callers test the result before reading a
// field. The pointer leads into the type's own format block and is good only as long as that block
// is.
const WAVEFORMATEX* WaveFormat(const CMediaType* mt)
{
    return mt && mt->formattype == FORMAT_WaveFormatEx && mt->cbFormat >= sizeof(WAVEFORMATEX) && mt->pbFormat
        ? reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat)
        : nullptr;
}

class PreviewAudioDecoder final : public CTransformFilter {
public:
    PreviewAudioDecoder(IUnknown* outer, HRESULT* phr) : CTransformFilter("PreviewAudioDecoder", outer, CLSID_PreviewAudioDecoder)
    {
        (void)phr;
    }

    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr)
    {
        auto* filter = new (std::nothrow) PreviewAudioDecoder(outer, phr);
        if (!filter && phr) *phr = E_OUTOFMEMORY;
        return filter;
    }

    // MPEG-1 or -2 audio layers I and II, with the rate and channels its
    // wave format names.
    HRESULT CheckInputType(const CMediaType* mt) override
    {
        const WAVEFORMATEX* f = WaveFormat(mt);
        if (mt->majortype != MEDIATYPE_Audio || !f || f->wFormatTag != WAVE_FORMAT_MPEG) return VFW_E_TYPE_NOT_ACCEPTED;
        // With zero channels and rates shut out here, the block size and byte rate that PcmType
        // derives are never zero.
        return f->nChannels >= 1 && f->nChannels <= 2 && f->nSamplesPerSec >= 8000 && f->nSamplesPerSec <= 48000
            ? S_OK
            : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override
    {
        CMediaType mine;
        // The offered type is measured against the one this filter would offer itself. The input
        // fixes rate and channels, so an output that asks for others is refused.
        if (FAILED(CheckInputType(in)) || FAILED(PcmType(in, &mine))) return VFW_E_TYPE_NOT_ACCEPTED;
        const WAVEFORMATEX* f = WaveFormat(out);
        return out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_PCM && f &&
                f->nChannels == reinterpret_cast<const WAVEFORMATEX*>(mine.pbFormat)->nChannels &&
                f->nSamplesPerSec == reinterpret_cast<const WAVEFORMATEX*>(mine.pbFormat)->nSamplesPerSec &&
                f->wBitsPerSample == 16
            ? S_OK
            : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        // The output type is derived from the input's, so the input has to be connected first.
        if (!m_pInput->IsConnected()) return E_UNEXPECTED;
        return PcmType(&m_pInput->MediaType(), mt);
    }

    // A second of sound in a few buffers.
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        const WAVEFORMATEX* f = WaveFormat(&m_pOutput->MediaType());
        if (!f) return E_UNEXPECTED;
        props->cBuffers = std::max<LONG>(props->cBuffers, 8);
        // An eighth of a second for each buffer: 48000 Hz stereo makes 192000 bytes a second, so
        // 24000 bytes.
        props->cbBuffer = std::max<LONG>(props->cbBuffer, static_cast<LONG>(f->nAvgBytesPerSec / 8));
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // Less than the size asked for will do, since DeliverPcm splits the sound. One block is
        // the least, because with no room for a block its loop would never move on.
        return actual.cbBuffer < static_cast<LONG>(f->nBlockAlign) ? E_FAIL : S_OK;
    }

    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }

    HRESULT StartStreaming() override
    {
        AVCodecParameters* parameters = avcodec_parameters_alloc();
        if (!parameters) return E_OUTOFMEMORY;
        const WAVEFORMATEX* f = WaveFormat(&m_pInput->MediaType());
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = AV_CODEC_ID_MP2;
        parameters->sample_rate = f ? static_cast<int>(f->nSamplesPerSec) : 48000;
        av_channel_layout_default(&parameters->ch_layout, f ? f->nChannels : 2);
        m_decoder = AudioDecoder::Create(parameters);
        avcodec_parameters_free(&parameters);
        m_parser.reset(av_parser_init(AV_CODEC_ID_MP2));
        // Tested before the decoder is used below. Receive asks for both objects again, so one
        // without the other decodes nothing.
        if (!m_decoder || !m_parser) return E_FAIL;
        // Every frame comes out with the channels the output took.
        m_decoder->SetOutputChannels(f ? f->nChannels : 2);
        return S_OK;
    }
    HRESULT StopStreaming() override
    {
        m_parser.reset();
        m_decoder.reset();
        return S_OK;
    }

    HRESULT Receive(IMediaSample* sample) override
    {
        // Held through decoding and delivery, as both work on the same m_input and m_pcm.
        CAutoLock lock(&m_csReceive);
        if (!m_decoder || !m_parser) return S_OK;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
        const int size = sample->GetActualDataLength();
        if (sample->IsDiscontinuity() == S_OK) m_pcm.clear();
        // The parser reads past what it is given: a padded copy.
        m_input.assign(data, data + std::max(size, 0));
        m_input.resize(m_input.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        AVPacket* packet = av_packet_alloc();
        if (!packet) return E_OUTOFMEMORY;
        const std::uint8_t* at = m_input.data();
        // Counts the payload without the padding, so the zeros are never parsed as sound. A
        // negative length counts as none.
        int left = std::max(size, 0);
        while (left > 0) {
            std::uint8_t* frame = nullptr;
            int frameBytes = 0;
            // One call takes bytes up to the end of a frame at most. frameBytes stays 0 while the
            // parser is still gathering one. If it uses 576 of 1000 bytes, the next call starts
            // 576 further on with 424 left.
            const int used = av_parser_parse2(m_parser.get(), m_decoder->Context(), &frame, &frameBytes, at, left,
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) break;
            at += used;
            left -= used;
            if (frameBytes > 0) {
                // The packet only borrows the bytes, which lie in m_input or in the parser's own
                // buffer. They have to be decoded before the next parse call, and freeing the
                // packet does not free them.
                packet->data = frame;
                packet->size = frameBytes;
                m_decoder->Decode(packet, m_pcm);
            }
            // Without this a call that neither takes bytes nor yields a frame would repeat
            // forever. Zero bytes used together with a frame is still progress.
            if (used == 0 && frameBytes == 0) break;
        }
        av_packet_free(&packet);
        return DeliverPcm();
    }

private:
    // 16-bit PCM of the input's rate and channels.
    static HRESULT PcmType(const CMediaType* in, CMediaType* mt)
    {
        const WAVEFORMATEX* f = WaveFormat(in);
        if (!f) return E_UNEXPECTED;
        WAVEFORMATEX pcm{};
        pcm.wFormatTag = WAVE_FORMAT_PCM;
        pcm.nChannels = f->nChannels;
        pcm.nSamplesPerSec = f->nSamplesPerSec;
        pcm.wBitsPerSample = 16;
        // Two bytes per channel: stereo gives blocks of 4 bytes, and at 48000 Hz a rate of 192000
        // bytes a second.
        pcm.nBlockAlign = static_cast<WORD>(pcm.nChannels * 2);
        pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
        mt->InitMediaType();
        mt->SetType(&MEDIATYPE_Audio);
        mt->SetSubtype(&MEDIASUBTYPE_PCM);
        mt->SetFormatType(&FORMAT_WaveFormatEx);
        mt->SetSampleSize(pcm.nBlockAlign);
        return mt->SetFormat(reinterpret_cast<const BYTE*>(&pcm), sizeof pcm) ? S_OK : E_OUTOFMEMORY;
    }

    // What was decoded, in whole sample frames a buffer at a time.
    HRESULT DeliverPcm()
    {
        const WAVEFORMATEX* f = WaveFormat(&m_pOutput->MediaType());
        // With nowhere to send it the sound is dropped, so that m_pcm does not grow from sample to
        // sample.
        if (!f || !m_pOutput->IsConnected()) {
            m_pcm.clear();
            return S_OK;
        }
        std::size_t done = 0;
        const std::size_t total = m_pcm.size() * sizeof(std::int16_t);
        while (done < total) {
            Discaro::Com::Ptr<IMediaSample> out;
            HRESULT hr = m_pOutput->GetDeliveryBuffer(out.Out(), nullptr, nullptr, 0);
            if (FAILED(hr) || !out) {
                // No buffer usually means a stop or a flush; the sound is thrown away so that it
                // does not come out later with newer sound.
                m_pcm.clear();
                return hr;
            }
            BYTE* dst = nullptr;
            out->GetPointer(&dst);
            // Rounded down to whole blocks so that no sample frame is split between buffers: 24002
            // bytes with 4-byte blocks give 24000.
            const std::size_t room = static_cast<std::size_t>(out->GetSize()) / f->nBlockAlign * f->nBlockAlign;
            const std::size_t n = std::min(room, total - done);
            std::memcpy(dst, reinterpret_cast<const BYTE*>(m_pcm.data()) + done, n);
            out->SetActualDataLength(static_cast<LONG>(n));
            // The input's times are not carried over, and the sound goes out without a time stamp.
            out->SetTime(nullptr, nullptr);
            out->SetSyncPoint(TRUE);
            hr = m_pOutput->Deliver(out.Get());
            out.Reset();
            done += n;
            // When downstream takes no more, the loop ends and the clear below drops what is left.
            if (hr != S_OK) break;
        }
        m_pcm.clear();
        return S_OK;
    }

    std::unique_ptr<AudioDecoder> m_decoder;
    std::unique_ptr<AVCodecParserContext, ParserClose> m_parser;
    // A member, so that its memory is used again from sample to sample.
    std::vector<std::uint8_t> m_input;
    std::vector<std::int16_t> m_pcm;
};

// The null subtype leaves the subtype open in the registration; the real test is the format tag in
// CheckInputType.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const AMOVIESETUP_MEDIATYPE kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kInputTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kOutputTypes},
};
const AMOVIESETUP_FILTER kSetup = {&CLSID_PreviewAudioDecoder, u"MPEG Audio Decoder", MERIT_DO_NOT_USE, 2, kPins};
const CFactoryTemplate kTemplates[] = {
    {u"MPEG Audio Decoder", &CLSID_PreviewAudioDecoder, PreviewAudioDecoder::CreateInstance, nullptr, &kSetup}};

} // namespace

DISCARO_FILTER_MODULE_ENTRIES(kTemplates, 1)
