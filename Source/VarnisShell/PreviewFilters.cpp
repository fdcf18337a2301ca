/*
 * Turns MPEG-1 or MPEG-2 video samples into YV12 pictures for the preview's renderer and registers
 * the filter that does so. One input sample may yield no picture or several, so Receive decodes
 * into a list and delivers it itself instead of using the base class's one-in, one-out Transform.
 * StartStreaming opens the decoder, and a flush or new segment during streaming opens it again,
 * after which pictures are dropped until an intra picture arrives. The decoder is used under
 * m_codecLock, while delivery runs after that lock is released.
 */
#include "PreviewFilters.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "Com/Com.h"
#include "Com/Object.h"
#include "MediaGraph/BaseClasses.h"
#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/CreateObject.h"
#include "MediaGraph/Strmif.h"
#include "MediaGraph/Transform.h"
#include "MediaGraph/Uuids.h"
#include "MediaGraph/PictureLayout.h"
#include "MediaRender/VideoRenderer.h"

namespace Varnis {

namespace {

using Discaro::Media::FramePtr;
using Discaro::Media::kPictureSlack;
using Discaro::Media::PictureSize;
using Discaro::Media::Yv12Bytes;
using Discaro::Media::Yv12Layout;
using Discaro::Media::Yv12Planes;
using Discaro::Media::VideoCodec;
using Discaro::Media::VideoDecoder;

// Average time per picture in units of 100 ns, or 0 when the format block has neither known
// layout. The length is checked before each cast, so a short block gives 0 instead of a read past
// its end.
REFERENCE_TIME FrameTime(const CMediaType& mt)
{
    if (*mt.FormatType() == FORMAT_VideoInfo && mt.FormatLength() >= sizeof(VIDEOINFOHEADER))
        return reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->AvgTimePerFrame;
    // An MPEG2VIDEOINFO block begins with a VIDEOINFOHEADER2, which is why this cast fits the
    // MPEG-2 format type.
    if (*mt.FormatType() == FORMAT_MPEG2Video && mt.FormatLength() >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format())->AvgTimePerFrame;
    return 0;
}

// ---------------------------------------------------------------- decoder

// MPEG-1 and MPEG-2 video to planar 4:2:0 (YV12) of the same size: the
// decoder's own planes, copied, so that colour conversion and scaling happen
// once, at the size the picture is shown. A packet may give no picture (the
// decoder's delay) or several; each goes out with its own time.
class PreviewMpegDecoder final : public CTransformFilter {
public:
    PreviewMpegDecoder(IUnknown* outer, HRESULT*)
        : CTransformFilter("Tervane MPEG Video Decoder", outer, CLSID_PreviewMpegVideoDecoder)
    {
    }
    ~PreviewMpegDecoder() override { sws_freeContext(m_converter); }

    HRESULT CheckInputType(const CMediaType* mt) override
    {
        if (*mt->Type() != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
        const GUID& sub = *mt->Subtype();
        if (sub != MEDIASUBTYPE_MPEG2_VIDEO && sub != MEDIASUBTYPE_MPEG1Payload && sub != MEDIASUBTYPE_MPEG1Packet &&
            sub != MEDIASUBTYPE_MPEG1Video)
            return VFW_E_TYPE_NOT_ACCEPTED;
        int w = 0, h = 0;
        // A type without a picture size is refused at once, because the output type and the buffer
        // size are both derived from it.
        return PictureSize(*mt, w, h) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    // Offers a single output type, at position 0. It is built from the connected input's size and
    // frame time, so the input pin has to be connected first.
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
        const CMediaType& in = m_pInput->CurrentMediaType();
        int width = 0, height = 0;
        if (!PictureSize(in, width, height)) return E_UNEXPECTED;
        Discaro::Media::MakeYv12Type(width, height, FrameTime(in), mt);
        return S_OK;
    }

    // Input and output must agree in size: scaling is left to the renderer's side, and WriteYv12
    // scales only when the stream itself departs from the connected size.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override
    {
        int iw = 0, ih = 0, ow = 0, oh = 0;
        if (*out->Type() != MEDIATYPE_Video || *out->Subtype() != MEDIASUBTYPE_YV12) return VFW_E_TYPE_NOT_ACCEPTED;
        if (!PictureSize(*in, iw, ih) || !PictureSize(*out, ow, oh) || iw != ow || ih != oh)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        int width = 0, height = 0;
        if (!PictureSize(m_pInput->CurrentMediaType(), width, height)) return E_UNEXPECTED;
        // The requested values are only ever raised, so a larger demand already in props is kept.
        props->cBuffers = std::max<LONG>(props->cBuffers, 3);
        props->cbBuffer = std::max<LONG>(props->cbBuffer, Yv12Bytes(width, height) + kPictureSlack);
        props->cbAlign = std::max<LONG>(props->cbAlign, 1);
        ALLOCATOR_PROPERTIES actual{};
        HRESULT hr = allocator->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // SetProperties may succeed and still grant less than was asked, so the granted size is
        // compared before the connection is accepted.
        return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
    }

    HRESULT StartStreaming() override
    {
        std::lock_guard<std::mutex> hold(m_codecLock);
        return OpenDecoder() ? S_OK : E_FAIL;
    }

    HRESULT StopStreaming() override
    {
        std::lock_guard<std::mutex> hold(m_codecLock);
        // A null m_decoder marks the filter as not streaming: Receive then refuses samples, and
        // EndFlush and NewSegment do not open a decoder.
        m_decoder.reset();
        sws_freeContext(m_converter);
        // The pointer has to be cleared because the destructor frees it again and
        // sws_getCachedContext would otherwise take it for a context to reuse.
        m_converter = nullptr;
        return S_OK;
    }

    // Not reached by this filter's own data path, since Receive is overridden and does not call
    // it.
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }

    HRESULT Receive(IMediaSample* sample) override
    {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data))) return E_POINTER;
        REFERENCE_TIME start = 0, end = 0;
        const bool timed = SUCCEEDED(sample->GetTime(&start, &end));
        std::vector<FramePtr> frames;
        {
            // The lock covers decoding only. Delivery can block while waiting for a free output
            // sample, and holding the lock that long would stall a flush, a new segment or a stop.
            std::lock_guard<std::mutex> hold(m_codecLock);
            if (!m_decoder) return S_FALSE;
            // Damaged data gives no picture; the stream goes on.
            m_decoder->Decode(data, static_cast<std::size_t>(sample->GetActualDataLength()),
                              timed ? start : AV_NOPTS_VALUE, frames);
            DropBeforeKeyPicture(frames);
        }
        return DeliverFrames(frames);
    }

    HRESULT EndOfStream() override
    {
        std::vector<FramePtr> frames;
        {
            std::lock_guard<std::mutex> hold(m_codecLock);
            // A null packet of length 0 drains the pictures the decoder still holds back for its
            // delay.
            if (m_decoder) m_decoder->Decode(nullptr, 0, AV_NOPTS_VALUE, frames);
            DropBeforeKeyPicture(frames);
        }
        // These last pictures must go out before the base class passes the end of stream on. The
        // result is ignored, so the end is announced even when a delivery fails.
        DeliverFrames(frames);
        return CTransformFilter::EndOfStream();
    }

    HRESULT EndFlush() override
    {
        {
            // What was under way belongs to the old position.
            std::lock_guard<std::mutex> hold(m_codecLock);
            if (m_decoder) OpenDecoder();
        }
        return CTransformFilter::EndFlush();
    }

    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
    {
        {
            std::lock_guard<std::mutex> hold(m_codecLock);
            // A seek may bring a new segment without a flush, so the decoder is opened anew here
            // as well as in EndFlush.
            if (m_decoder) OpenDecoder();
        }
        return CTransformFilter::NewSegment(start, stop, rate);
    }

private:
    // Replaces the decoder and resets the frame time and the key picture state. The caller holds
    // m_codecLock, and the input pin must be connected because its type selects the codec: the
    // MPEG-2 subtype gives Mpeg2, the other accepted ones Mpeg1.
    bool OpenDecoder()
    {
        const bool mpeg2 = *m_pInput->CurrentMediaType().Subtype() == MEDIASUBTYPE_MPEG2_VIDEO;
        m_decoder = VideoDecoder::Create(mpeg2 ? VideoCodec::Mpeg2 : VideoCodec::Mpeg1);
        m_frameTime = FrameTime(m_pInput->CurrentMediaType());
        // Without a usable frame time, 333667 units of 100 ns are assumed, that is 33.3667 ms or
        // about 29.97 pictures a second.
        if (m_frameTime <= 0) m_frameTime = 333667;
        m_keySeen = false;
        if (!m_decoder) return false;
        // The sequence header of the type primes the decoder, so that a start
        // in the middle of the stream (after a seek) decodes from its next
        // picture on.
        const CMediaType& mt = m_pInput->CurrentMediaType();
        if (*mt.FormatType() == FORMAT_MPEG2Video && mt.FormatLength() > MPEG2VIDEOINFO_HEADER_SIZE) {
            const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
            // The length stated in the type is capped by the bytes really present: a stated 200
            // with only 150 bytes behind the fixed part feeds 150.
            const ULONG size = std::min<ULONG>(info->cbSequenceHeader, mt.FormatLength() - MPEG2VIDEOINFO_HEADER_SIZE);
            std::vector<FramePtr> none;
            if (size) m_decoder->Decode(mt.Format() + MPEG2VIDEOINFO_HEADER_SIZE, size, AV_NOPTS_VALUE, none);
        }
        return true;
    }

    // A decoder opened anew (a start, a seek, the loop's return) may be
    // fed from the middle of a group: the pictures before its first intra
    // picture lack their references and would show as broken pictures.
    void DropBeforeKeyPicture(std::vector<FramePtr>& frames)
    {
        if (m_keySeen) return;
        // For pictures P, B, I, B the first two are erased and I, B remain. With no intra picture
        // in the list, key is the end, so all are erased and the search goes on with the next
        // sample.
        auto key = std::find_if(frames.begin(), frames.end(),
                                [](const FramePtr& f) { return f->pict_type == AV_PICTURE_TYPE_I; });
        m_keySeen = key != frames.end();
        frames.erase(frames.begin(), key);
    }

    // The frame into the sample as YV12 at the connection's size: a plain
    // copy of the planes when the decoder gave 4:2:0 of that size, else
    // converted (4:2:2 streams) or scaled (a size change inside the stream).
    bool WriteYv12(const AVFrame& frame, BYTE* bits, int width, int height)
    {
        const Yv12Planes p = Yv12Layout(bits, width, height);
        if (frame.format == AV_PIX_FMT_YUV420P && frame.width == width && frame.height == height) {
            // Rows are copied one by one because the decoder's rows may be padded: with a line
            // size of 768 and a width of 720, only 720 bytes of each row are taken. U and V are
            // matched by name, so their order in memory is left to Yv12Layout.
            av_image_copy_plane(p.y, width, frame.data[0], frame.linesize[0], width, height);
            av_image_copy_plane(p.u, p.chromaWidth, frame.data[1], frame.linesize[1], p.chromaWidth, p.chromaHeight);
            av_image_copy_plane(p.v, p.chromaWidth, frame.data[2], frame.linesize[2], p.chromaWidth, p.chromaHeight);
            return true;
        }
        // The scaler writes whole vector blocks past a row's end: it fills a
        // frame of aligned, padded rows, copied into the packed planes.
        m_converter = sws_getCachedContext(m_converter, frame.width, frame.height,
                                           static_cast<AVPixelFormat>(frame.format), width, height, AV_PIX_FMT_YUV420P,
                                           SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_converter) return false;
        // The intermediate frame is kept between pictures and allocated again only when the output
        // size changes.
        if (!m_converted || m_converted->width != width || m_converted->height != height)
            m_converted = Discaro::Media::AllocVideoFrame(width, height, AV_PIX_FMT_YUV420P);
        if (!m_converted) return false;
        if (sws_scale(m_converter, frame.data, frame.linesize, 0, frame.height, m_converted->data,
                      m_converted->linesize) <= 0)
            return false;
        const AVFrame& c = *m_converted;
        av_image_copy_plane(p.y, width, c.data[0], c.linesize[0], width, height);
        av_image_copy_plane(p.u, p.chromaWidth, c.data[1], c.linesize[1], p.chromaWidth, p.chromaHeight);
        av_image_copy_plane(p.v, p.chromaWidth, c.data[2], c.linesize[2], p.chromaWidth, p.chromaHeight);
        return true;
    }

    // Sends the pictures in order, each in its own output sample. A failed buffer request or any
    // delivery result other than S_OK ends the loop and is returned, and the remaining pictures
    // are dropped.
    HRESULT DeliverFrames(std::vector<FramePtr>& frames)
    {
        int width = 0, height = 0;
        if (!PictureSize(m_pOutput->CurrentMediaType(), width, height)) return E_UNEXPECTED;
        const LONG bytes = Yv12Bytes(width, height);
        for (FramePtr& frame : frames) {
            Discaro::Com::Ptr<IMediaSample> out;
            HRESULT hr = m_pOutput->GetDeliveryBuffer(out.Out(), nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            BYTE* bits = nullptr;
            out->GetPointer(&bits);
            // A picture that cannot be written is skipped without an error, so the ones after it
            // still go out.
            if (!bits || out->GetSize() < bytes || !WriteYv12(*frame, bits, width, height)) continue;
            out->SetActualDataLength(bytes);
            REFERENCE_TIME start = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                                  : frame->pts;
            if (start != AV_NOPTS_VALUE) {
                // The end is derived from the frame time: a start of 1000000 gives an end of
                // 1333667. A picture with no timestamp is sent without setting a time.
                REFERENCE_TIME end = start + m_frameTime;
                out->SetTime(&start, &end);
            }
            // Each output picture is complete in itself, so every one is a valid point to start
            // from.
            out->SetSyncPoint(TRUE);
            hr = m_pOutput->Deliver(out.Get());
            if (hr != S_OK) return hr;
        }
        return S_OK;
    }

    std::mutex m_codecLock;
    std::unique_ptr<VideoDecoder> m_decoder;
    SwsContext* m_converter = nullptr;
    FramePtr m_converted; // the converter's output, before the copy into the sample
    REFERENCE_TIME m_frameTime = 333667;
    bool m_keySeen = false; // under m_codecLock
};

} // namespace

void RegisterPreviewFilters()
{
    // The function-local static is constructed on the first call and lives until the program ends,
    // so later calls from PreviewGraph::Build do not register the decoder again.
    static const Discaro::Com::ProcessClass decoder(CLSID_PreviewMpegVideoDecoder, &CreateMediaObject<PreviewMpegDecoder>);
    Discaro::Media::RegisterVideoRenderer();
}

} // namespace Varnis
