/*
 * Decodes an MPEG-1 or MPEG-2 video stream to 32-bit RGB pictures inside a transform filter.
 * ShapeOf reads size, frame time and sequence header from the input type, and the type checks,
 * buffer sizing and streaming start all rely on it. While streaming, Transform passes each sample
 * through Parse, which cuts out whole pictures and decodes them into m_frames; DeliverPictures
 * then converts them with Fill. StartStreaming must have created the parser and decoder before
 * samples arrive, and EndOfStream drains both before it passes the end on.
 */
#include "MpegVideoDecoderFilter.h"

#include <cstring>
#include <memory>
#include <vector>

#include "CodecBackEnds.h"
#include "Com/Com.h"
#include "FormatStructs.h"
#include "Transform.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

using namespace Discaro::Media;

namespace {

// sequenceHeader points into the format block of the media type that was read and owns nothing, so
// it holds only as long as that block does.
struct StreamShape {
    int width = 0;
    int height = 0;
    REFERENCE_TIME frameTime = 0;
    const BYTE* sequenceHeader = nullptr;
    std::size_t sequenceHeaderBytes = 0;
};

// The picture size, frame time and sequence header a video type carries;
// false for a type that is no MPEG video or says no size.
bool ShapeOf(const CMediaType* mt, StreamShape& shape)
{
    if (mt->majortype != MEDIATYPE_Video) return false;
    const bool mpeg2 = mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO;
    if (!mpeg2 && mt->subtype != MEDIASUBTYPE_MPEG1Payload && mt->subtype != MEDIASUBTYPE_MPEG1Packet) return false;
    const BITMAPINFOHEADER* bih = nullptr;
    // The length is tested before the cast, so a format block too short for its header is refused
    // rather than read past its end.
    if (mt->formattype == FORMAT_MPEG2Video && mt->cbFormat >= MPEG2VIDEOINFO_HEADER_SIZE) {
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt->pbFormat);
        bih = &info->hdr.bmiHeader;
        shape.frameTime = info->hdr.AvgTimePerFrame;
        // A sequence header that would run past the format block is ignored, and the type still
        // counts as usable without it.
        if (MPEG2VIDEOINFO_HEADER_SIZE + info->cbSequenceHeader <= mt->cbFormat && info->cbSequenceHeader > 0) {
            shape.sequenceHeader = mt->pbFormat + MPEG2VIDEOINFO_HEADER_SIZE;
            shape.sequenceHeaderBytes = info->cbSequenceHeader;
        }
    } else if ((mt->formattype == FORMAT_VideoInfo || mt->formattype == FORMAT_MPEGVideo) &&
               mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
        bih = &info->bmiHeader;
        shape.frameTime = info->AvgTimePerFrame;
    } else {
        return false;
    }
    shape.width = bih->biWidth;
    // A negative height marks a top-down bitmap; only its magnitude is the picture height, so -480
    // becomes 480.
    shape.height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    // Beyond any picture an MPEG-2 main profile stream carries.
    return shape.width > 0 && shape.height > 0 && shape.width <= 1920 && shape.height <= 1152;
}

class MpegVideoDecoder final : public CTransformFilter {
public:
    explicit MpegVideoDecoder(IUnknown* outer)
        : CTransformFilter("Tervane Mpeg Video Decoder", outer, CLSID_TervaneMpegVideoDecoder)
    { }

    HRESULT CheckInputType(const CMediaType* mt) override
    {
        StreamShape shape;
        return ShapeOf(mt, shape) ? S_OK : S_FALSE;
    }

    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override
    {
        StreamShape shape;
        if (!ShapeOf(in, shape)) return S_FALSE;
        if (out->majortype != MEDIATYPE_Video || out->subtype != MEDIASUBTYPE_RGB32 ||
            out->formattype != FORMAT_VideoInfo || out->cbFormat < sizeof(VIDEOINFOHEADER))
            return S_FALSE;
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(out->pbFormat);
        // The shape's height is positive, so a top-down output type, with its negative height, is
        // refused here.
        return info->bmiHeader.biWidth == shape.width && info->bmiHeader.biHeight == shape.height &&
                info->bmiHeader.biBitCount == 32
            ? S_OK
            : S_FALSE;
    }

    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0) return E_INVALIDARG;
        // One output type is offered, at position 0, and it is built from the connected input
        // type.
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        StreamShape shape;
        if (!ShapeOf(&m_pInput->MediaType(), shape)) return E_UNEXPECTED;
        VIDEOINFOHEADER info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = shape.width;
        info.bmiHeader.biHeight = shape.height; // bottom-up
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Four bytes a pixel: 720 by 480 gives 1,382,400. At the largest size ShapeOf accepts,
        // 1920 by 1152, it is 8,847,360, far inside a LONG.
        info.bmiHeader.biSizeImage = static_cast<DWORD>(shape.width * shape.height * 4);
        info.rcSource = {0, 0, shape.width, shape.height};
        info.rcTarget = info.rcSource;
        info.AvgTimePerFrame = shape.frameTime;
        CMediaType type(&MEDIATYPE_Video);
        type.SetSubtype(&MEDIASUBTYPE_RGB32);
        type.SetFormatType(&FORMAT_VideoInfo);
        type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
        type.SetTemporalCompression(FALSE);
        type.SetSampleSize(info.bmiHeader.biSizeImage);
        *mt = type;
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        StreamShape shape;
        if (!ShapeOf(&m_pInput->MediaType(), shape)) return E_UNEXPECTED;
        // DeliverPictures asks for further buffers while its caller still holds one, so a single
        // buffer would not do when one sample yields several pictures.
        props->cBuffers = std::max<LONG>(props->cBuffers, 4);
        props->cbBuffer = std::max<LONG>(props->cbBuffer, shape.width * shape.height * 4);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(props, &actual);
        return FAILED(hr) ? hr : S_OK;
    }

    HRESULT StartStreaming() override
    {
        StreamShape shape;
        const CMediaType& in = m_pInput->MediaType();
        if (!ShapeOf(&in, shape)) return E_UNEXPECTED;
        m_shape = shape;
        const bool mpeg2 = in.subtype == MEDIASUBTYPE_MPEG2_VIDEO;
        m_decoder = VideoDecoder::Create(mpeg2 ? VideoCodec::Mpeg2 : VideoCodec::Mpeg1);
        // Upstream samples need not hold whole pictures: the parser cuts the
        // stream at picture boundaries first.
        m_parser.reset(av_parser_init(mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO));
        if (!m_decoder || !m_parser) return E_FAIL;
        // With no header in the format there is nothing to send, so it counts as sent already.
        m_headerSent = shape.sequenceHeaderBytes == 0;
        return S_OK;
    }

    HRESULT StopStreaming() override
    {
        m_parser.reset();
        m_decoder.reset();
        // Fill makes the scaler again on the next run, when the picture size may be another.
        m_scaler.reset();
        m_frames.clear();
        return S_OK;
    }

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        if (!m_decoder) return E_UNEXPECTED;
        BYTE* data = nullptr;
        in->GetPointer(&data);
        const LONG length = in->GetActualDataLength();
        // Pictures left from the previous call have been dealt with; keeping them would send them
        // twice.
        m_frames.clear();
        // The format's sequence header goes first, once, for a stream whose
        // samples start after it.
        if (!m_headerSent) {
            m_headerSent = true;
            Parse(m_shape.sequenceHeader, m_shape.sequenceHeaderBytes);
        }
        Parse(data, static_cast<std::size_t>(length));
        return DeliverPictures(out);
    }

    // Samples stop before the last pictures are out, so this drains in two steps: the parser
    // first, since the picture it still holds must reach the decoder, then the decoder with an
    // empty call. The base class passes the end downstream last, behind these pictures.
    HRESULT EndOfStream() override
    {
        if (m_decoder) {
            m_frames.clear();
            Parse(nullptr, 0);
            m_decoder->Decode(nullptr, 0, 0, m_frames);
            if (!m_frames.empty()) {
                IMediaSample* out = nullptr;
                if (SUCCEEDED(m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0))) {
                    if (DeliverPictures(out) == S_OK) m_pOutput->Deliver(out);
                    // The reference from GetDeliveryBuffer is given back whether or not the sample
                    // was delivered.
                    out->Release();
                }
            }
        }
        return CTransformFilter::EndOfStream();
    }

private:
    struct ParserRelease {
        void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
    };

    // Whole pictures of the bytes to the decoder; null data flushes what the
    // parser holds. Damaged data costs its pictures; the stream goes on.
    void Parse(const BYTE* data, std::size_t size)
    {
        // Null data comes with size 0; the do loop still makes the one parser call a flush needs,
        // and the return below ends it.
        const bool flush = data == nullptr;
        do {
            std::uint8_t* picture = nullptr;
            int pictureBytes = 0;
            const int used = av_parser_parse2(m_parser.get(), m_decoder->Context(), &picture, &pictureBytes, data,
                                              static_cast<int>(size), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            // A parser error gives up the rest of this sample only; the next sample is parsed as
            // usual.
            if (used < 0) return;
            // No picture bytes means the parser has kept the input until it sees where the picture
            // ends.
            if (pictureBytes > 0) m_decoder->Decode(picture, static_cast<std::size_t>(pictureBytes), 0, m_frames);
            if (data) {
                // If a call uses 3000 of 5000 bytes, the next one starts at byte 3000 with 2000
                // left.
                data += used;
                size -= static_cast<std::size_t>(used);
            }
            if (flush) return;
        } while (size > 0);
    }

    // The first decoded picture fills out (the caller delivers it); further
    // ones go out in samples of their own. S_FALSE when none was decoded.
    HRESULT DeliverPictures(IMediaSample* out)
    {
        if (m_frames.empty()) return S_FALSE;
        // Earlier pictures go out here and the last one fills out, which keeps their order: of
        // three pictures, 0 and 1 are delivered in this loop and 2 is left to the caller.
        for (std::size_t i = 1; i < m_frames.size(); ++i) {
            IMediaSample* extra = nullptr;
            if (FAILED(m_pOutput->GetDeliveryBuffer(&extra, nullptr, nullptr, 0))) break;
            if (Fill(m_frames[i - 1].get(), extra) == S_OK) m_pOutput->Deliver(extra);
            extra->Release();
        }
        return Fill(m_frames.back().get(), out);
    }

    HRESULT Fill(const AVFrame* frame, IMediaSample* out)
    {
        // The output type fixes one picture size, so a frame of any other size is skipped.
        if (frame->width != m_shape.width || frame->height != m_shape.height) return S_FALSE;
        if (!m_scaler)
            m_scaler = Scaler::Create(frame->width, frame->height, frame->format, frame->width, frame->height,
                                      AV_PIX_FMT_BGRA);
        const LONG bytes = m_shape.width * m_shape.height * 4;
        // The buffer is measured before the conversion, which writes the full picture into it.
        if (!m_scaler || out->GetSize() < bytes) return S_FALSE;
        BYTE* target = nullptr;
        out->GetPointer(&target);
        if (!m_scaler->ToDib(frame, target, true)) return S_FALSE;
        out->SetActualDataLength(bytes);
        out->SetSyncPoint(TRUE);
        return S_OK;
    }

    StreamShape m_shape;
    bool m_headerSent = true;
    std::unique_ptr<VideoDecoder> m_decoder;
    std::unique_ptr<AVCodecParserContext, ParserRelease> m_parser;
    std::unique_ptr<Scaler> m_scaler;
    std::vector<FramePtr> m_frames;
};

const Discaro::Com::ProcessClass g_decoderClass(CLSID_TervaneMpegVideoDecoder, &CreateMpegVideoDecoder);

} // namespace

HRESULT CreateMpegVideoDecoder(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    // COM allows an aggregated object to be asked only for IUnknown when it is created.
    if (outer && iid != IID_IUnknown) return E_NOINTERFACE;
    auto* filter = new (std::nothrow) MpegVideoDecoder(outer);
    if (!filter) return E_OUTOFMEMORY;
    // This reference keeps the filter alive during the query. If the query fails, the release
    // below drops the last reference and deletes the filter; if it succeeds, the caller's
    // reference remains.
    filter->NonDelegatingAddRef();
    const HRESULT hr = filter->NonDelegatingQueryInterface(iid, out);
    filter->NonDelegatingRelease();
    return hr;
}
