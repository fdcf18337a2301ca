/*
 * Turns DV frames into packed YV12 pictures inside a DirectShow-style transform filter, decoding
 * with libavcodec. The connected input type gives the line count and the display setting gives a
 * shift; OutputSize combines the two, and type offers, type checks, buffer sizes and Transform all
 * ask it, so they agree. StartStreaming has to open the codec before Transform can yield pictures;
 * Transform then runs Decode and WriteYv12 under m_codecLock, and StopStreaming drops codec and
 * converter. A new display setting on a connected output breaks and remakes that connection, so
 * that type and buffers are negotiated anew.
 */
#include "DvVideoDecoder.h"

#include <algorithm>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "CodecBackEnds.h"
#include "CreateObject.h"
#include "PictureLayout.h"
#include "Com/Com.h"
#include "Com/Object.h"
#include "Transform.h"
#include "Uuids.h"

namespace {

using Discaro::Com::Ptr;
using Discaro::Media::DV_FRAME_BYTES_525;
using Discaro::Media::DV_FRAME_BYTES_625;
using Discaro::Media::FramePtr;
using Discaro::Media::Yv12Bytes;

// libavcodec's reduced resolution (a power of two) for a display setting.
int LowresOf(int display)
{
    // Each step halves both sides, so the result serves both as libavcodec's lowres and as the
    // shift in OutputSize. DVRESOLUTION_DC takes the default branch: 3, an eighth.
    switch (display) {
    case DVRESOLUTION_FULL: return 0;
    case DVRESOLUTION_HALF: return 1;
    case DVRESOLUTION_QUARTER: return 2;
    default: return 3;
    }
}

// The frame's height from the input type: 576 lines for 625/50, else 480.
// A whole frame's size names the system surely; the packs only when set.
int FrameHeight(const CMediaType& mt)
{
    if (mt.GetSampleSize() == DV_FRAME_BYTES_625) return 576;
    if (mt.GetSampleSize() == DV_FRAME_BYTES_525) return 480;
    // The length is tested before the cast, so a short format block is never read past its end.
    if (*mt.FormatType() == FORMAT_VideoInfo && mt.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
        const LONG h = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biHeight;
        // biHeight is negative for top-down rows, so its magnitude is compared: 576 and -576 both
        // give 576, and other heights count as 480.
        return (h < 0 ? -h : h) == 576 ? 576 : 480;
    }
    if (*mt.FormatType() == FORMAT_DvInfo && mt.FormatLength() >= sizeof(DVINFO)) {
        const DWORD vauxSource = reinterpret_cast<const DVINFO*>(mt.Format())->dwDVVAuxSrc;
        // PC3 sits in bits 16 to 23 of the pack, so a value of 0x00200000 gives 576 lines.
        return (vauxSource >> 16) & 0x20 ? 576 : 480; // PC3 bit 5: 50 fields
    }
    return 480;
}

REFERENCE_TIME FrameTime(int height) { return height == 576 ? 400000 : 333667; }

class DvVideoDecoder final : public CTransformFilter, public IIPDVDec {
public:
    DvVideoDecoder(IUnknown* outer, HRESULT*) : CTransformFilter("DV Video Decoder", outer, CLSID_DVVideoCodec) { }
    // Both calls accept null, so a filter that never streamed or has already stopped is torn down
    // the same way.
    ~DvVideoDecoder() override
    {
        sws_freeContext(m_converter);
        avcodec_free_context(&m_codec);
    }

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IIPDVDec) return GetInterface(static_cast<IIPDVDec*>(this), out);
        return CTransformFilter::NonDelegatingQueryInterface(iid, out);
    }

    HRESULT get_IPDisplay(int* display) override
    {
        if (!display) return E_POINTER;
        std::lock_guard hold(m_codecLock);
        *display = m_display;
        return S_OK;
    }

    HRESULT put_IPDisplay(int display) override
    {
        // The range test relies on the four settings being consecutive, 1000 to 1003.
        if (display < DVRESOLUTION_FULL || display > DVRESOLUTION_DC) return E_INVALIDARG;
        Ptr<IPin> downstream;
        {
            // Peer and state are read together under the filter's lock, and m_codecLock is taken
            // inside it. Code that needs both locks must keep this order, or two threads could
            // block each other.
            CAutoLock filter(&m_csFilter);
            IPin* peer = m_pOutput ? m_pOutput->GetConnected() : nullptr;
            // Tested ahead of the comparison below, so a connected filter that is paused or
            // running refuses even the setting it already has.
            if (peer && m_State != State_Stopped) return VFW_E_NOT_STOPPED;
            {
                std::lock_guard hold(m_codecLock);
                if (display == m_display) return S_OK;
                m_display = display;
            }
            // With no connection to remake, storing the setting is enough: the next GetMediaType
            // offers the new size.
            if (!peer) return S_OK;
            // The peer is noted before the disconnection, after which the output pin no longer
            // names it.
            downstream = Ptr<IPin>(peer, true);
        }
        // The new size is a new output type: connected again through the
        // graph, under its lock as every connection is (and without this
        // filter's, which a connection takes after the graph's).
        m_pOutput->Disconnect();
        // Each pin ends only its own half of a connection, so both have to be told.
        downstream->Disconnect();
        // The null type leaves the pins to negotiate, and GetMediaType and CheckTransform already
        // see the new m_display. Outside a graph the output pin makes the connection itself.
        if (IFilterGraph* graph = GetFilterGraph()) return graph->ConnectDirect(m_pOutput, downstream.Get(), nullptr);
        return m_pOutput->Connect(downstream.Get(), nullptr);
    }

    HRESULT CheckInputType(const CMediaType* mt) override
    {
        if (*mt->Type() != MEDIATYPE_Video || *mt->Subtype() != MEDIASUBTYPE_dvsd) return VFW_E_TYPE_NOT_ACCEPTED;
        // Either format block must be present in full, because FrameHeight may have to read the
        // line count from it.
        const bool typed = (*mt->FormatType() == FORMAT_VideoInfo && mt->FormatLength() >= sizeof(VIDEOINFOHEADER)) ||
            (*mt->FormatType() == FORMAT_DvInfo && mt->FormatLength() >= sizeof(DVINFO));
        return typed ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    // Offers a single type, at position 0. The input has to be connected first, since the height
    // and frame time come from its type.
    HRESULT GetMediaType(int position, CMediaType* mt) override
    {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
        int width = 0, height = 0;
        OutputSize(width, height);
        Discaro::Media::MakeYv12Type(width, height, FrameTime(FrameHeight(m_pInput->CurrentMediaType())), mt);
        return S_OK;
    }

    HRESULT CheckTransform(const CMediaType*, const CMediaType* out) override
    {
        if (*out->Type() != MEDIATYPE_Video || *out->Subtype() != MEDIASUBTYPE_YV12 ||
            *out->FormatType() != FORMAT_VideoInfo || out->FormatLength() < sizeof(VIDEOINFOHEADER))
            return VFW_E_TYPE_NOT_ACCEPTED;
        const auto& header = reinterpret_cast<const VIDEOINFOHEADER*>(out->Format())->bmiHeader;
        int width = 0, height = 0;
        OutputSize(width, height);
        // The width must match exactly, as WriteYv12 leaves no padding between rows. Either sign
        // of the height is accepted, and the rows are written in the same order for both.
        return header.biWidth == width && (header.biHeight == height || header.biHeight == -height)
            ? S_OK
            : VFW_E_TYPE_NOT_ACCEPTED;
    }

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override
    {
        int width = 0, height = 0;
        OutputSize(width, height);
        // The caller's requests are only ever raised: at least two buffers, each large enough for
        // a whole picture.
        props->cBuffers = std::max<LONG>(props->cBuffers, 2);
        props->cbBuffer = std::max<LONG>(props->cbBuffer, Yv12Bytes(width, height));
        props->cbAlign = std::max<LONG>(props->cbAlign, 1);
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = allocator->SetProperties(props, &actual);
        if (FAILED(hr)) return hr;
        // An allocator may settle on other values than those asked for, and a buffer too small for
        // a picture would make Transform fail on each sample, so it is refused here.
        return actual.cbBuffer < props->cbBuffer ? E_FAIL : S_OK;
    }

    // Opens the codec for the current display setting. The setting cannot change while the filter
    // streams with its output connected, so the codec and the negotiated type stay in step.
    HRESULT StartStreaming() override
    {
        std::lock_guard hold(m_codecLock);
        return OpenCodec() ? S_OK : E_FAIL;
    }

    HRESULT StopStreaming() override
    {
        std::lock_guard hold(m_codecLock);
        // The packet and the pictures are kept for the next start; OpenCodec allocates them only
        // when they are absent.
        avcodec_free_context(&m_codec);
        sws_freeContext(m_converter);
        m_converter = nullptr;
        return S_OK;
    }

    HRESULT Transform(IMediaSample* in, IMediaSample* out) override
    {
        BYTE* data = nullptr;
        BYTE* bits = nullptr;
        if (FAILED(in->GetPointer(&data)) || FAILED(out->GetPointer(&bits)) || !data || !bits) return E_POINTER;
        int width = 0, height = 0;
        OutputSize(width, height);
        const LONG bytes = Yv12Bytes(width, height);
        // Checked before decoding, because WriteYv12 fills the whole picture without looking at
        // the buffer's size.
        if (out->GetSize() < bytes) return E_FAIL;
        std::lock_guard hold(m_codecLock);
        if (!m_codec || !Decode(data, in->GetActualDataLength())) return S_FALSE; // damaged frames are skipped
        // The decoded frame may differ from the connected type, such as 576 lines where 480 were
        // agreed. It is dropped, since WriteYv12 copies width by height and would read or lay out
        // the planes wrongly.
        if (m_picture->width != width || m_picture->height != height || !WriteYv12(bits, width, height))
            return S_FALSE;
        out->SetActualDataLength(bytes);
        // DV frames are coded without reference to one another, so each one can be a starting
        // point.
        out->SetSyncPoint(TRUE);
        return S_OK;
    }

private:
    // Under m_codecLock or with the filter stopped.
    void OutputSize(int& width, int& height) const
    {
        const int shift = LowresOf(m_display);
        // Until an input is connected, 480 lines are assumed.
        const int frameHeight = m_pInput && m_pInput->IsConnected() ? FrameHeight(m_pInput->CurrentMediaType()) : 480;
        // A 625/50 frame at a quarter is 720 >> 2 = 180 by 576 >> 2 = 144; a 525/60 frame at an
        // eighth is 90 by 60.
        width = 720 >> shift;
        height = frameHeight >> shift;
    }

    bool OpenCodec()
    {
        avcodec_free_context(&m_codec);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
        if (!codec) return false;
        m_codec = avcodec_alloc_context3(codec);
        if (!m_codec) return false;
        // Has to be set before avcodec_open2. If the codec allowed less reduction than asked for,
        // its larger pictures would fail the size test in Transform.
        m_codec->lowres = std::min(LowresOf(m_display), static_cast<int>(codec->max_lowres));
        // A single thread rules out the delay of frame threading: Decode expects the picture in
        // the same call that sends its packet.
        m_codec->thread_count = 1;
        if (avcodec_open2(m_codec, codec, nullptr) < 0) {
            avcodec_free_context(&m_codec);
            return false;
        }
        if (!m_packet) m_packet = Discaro::Media::AllocPacket();
        if (!m_picture) m_picture.reset(av_frame_alloc());
        return m_packet && m_picture;
    }

    bool Decode(const BYTE* data, LONG length)
    {
        if (length <= 0) return false;
        // Resets whatever an earlier failed send left in the packet before it is pointed at the
        // new sample.
        av_packet_unref(m_packet.get());
        m_packet->data = const_cast<BYTE*>(data);
        m_packet->size = static_cast<int>(length);
        if (avcodec_send_packet(m_codec, m_packet.get()) < 0) return false;
        // The bytes belong to the input sample, so the packet must not go on pointing at them
        // after the send.
        m_packet->data = nullptr;
        m_packet->size = 0;
        return avcodec_receive_frame(m_codec, m_picture.get()) == 0;
    }

    // The picture as YV12 rows (Y, V, U planes packed). The luma is copied
    // as decoded; 4:2:0 chroma too; 4:1:1 chroma (525/60) is doubled across
    // and averaged over each pair of lines. Anything else goes through the
    // converter.
    bool WriteYv12(BYTE* bits, int width, int height)
    {
        // Chroma sides are rounded up. At 90 by 60 the chroma planes are 45 by 30, so V starts at
        // byte 5400 and U at 6750.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        BYTE* y = bits;
        BYTE* v = y + static_cast<std::size_t>(width) * height;
        BYTE* u = v + static_cast<std::size_t>(cw) * ch;
        const AVFrame& f = *m_picture;
        if (f.format == AV_PIX_FMT_YUV420P) {
            av_image_copy_plane(y, width, f.data[0], f.linesize[0], width, height);
            // The frame holds U in plane 1 and V in plane 2, while YV12 stores V first; the
            // targets are therefore crossed here and in the other branches.
            av_image_copy_plane(u, cw, f.data[1], f.linesize[1], cw, ch);
            av_image_copy_plane(v, cw, f.data[2], f.linesize[2], cw, ch);
            return true;
        }
        if (f.format == AV_PIX_FMT_YUV411P) {
            av_image_copy_plane(y, width, f.data[0], f.linesize[0], width, height);
            const int sourceWidth = (width + 3) / 4;
            for (int plane = 1; plane <= 2; ++plane) {
                BYTE* target = plane == 1 ? u : v;
                for (int row = 0; row < ch; ++row) {
                    const BYTE* a = f.data[plane] + static_cast<std::ptrdiff_t>(2 * row) * f.linesize[plane];
                    // The last line of an odd height has no partner and is averaged with itself.
                    const BYTE* b = 2 * row + 1 < height ? a + f.linesize[plane] : a;
                    BYTE* out = target + static_cast<std::size_t>(row) * cw;
                    for (int x = 0; x < cw; ++x) {
                        // One source sample serves two output samples. For a width of 90 the
                        // source has 23 and the output 45, so x = 44 reads sample 22, the last.
                        const int from = std::min(x / 2, sourceWidth - 1);
                        // Adding 1 rounds halves up: 100 and 103 give 102.
                        out[x] = static_cast<BYTE>((a[from] + b[from] + 1) / 2);
                    }
                }
            }
            return true;
        }
        // The context is reused while sizes and format stay the same and replaced when they
        // change, so the returned pointer must be stored back.
        m_converter = sws_getCachedContext(m_converter, f.width, f.height, static_cast<AVPixelFormat>(f.format), width,
                                           height, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (!m_converter) return false;
        // The converter writes into a frame with its own line sizes, and the planes are packed
        // from there.
        if (!m_converted || m_converted->width != width || m_converted->height != height)
            m_converted = Discaro::Media::AllocVideoFrame(width, height, AV_PIX_FMT_YUV420P);
        if (!m_converted || sws_scale(m_converter, f.data, f.linesize, 0, f.height, m_converted->data,
                                      m_converted->linesize) <= 0)
            return false;
        const AVFrame& c = *m_converted;
        av_image_copy_plane(y, width, c.data[0], c.linesize[0], width, height);
        av_image_copy_plane(u, cw, c.data[1], c.linesize[1], cw, ch);
        av_image_copy_plane(v, cw, c.data[2], c.linesize[2], cw, ch);
        return true;
    }

    // Guards the display setting, the codec and the decoding state. In put_IPDisplay it is taken
    // after m_csFilter.
    mutable std::mutex m_codecLock;
    int m_display = DVRESOLUTION_FULL;
    AVCodecContext* m_codec = nullptr;
    Discaro::Media::PacketPtr m_packet;
    FramePtr m_picture;
    FramePtr m_converted;
    SwsContext* m_converter = nullptr;
};

const Discaro::Com::ProcessClass g_dvVideoDecoder(CLSID_DVVideoCodec, &CreateDvVideoDecoder);

} // namespace

HRESULT CreateDvVideoDecoder(IUnknown* outer, REFIID iid, void** out)
{
    return CreateMediaObject<DvVideoDecoder>(outer, iid, out);
}
