/*
 * Decodes a DVD's video, audio and sub-picture packets with libavcodec and passes pictures and
 * sound to the caller's handlers. OnPacket makes a padded copy and sends it by kind to Impl, where
 * a parser gathers the bytes into whole units for the decoder; LPCM goes to its decoder directly.
 * Decoders are opened when first needed. Sub-pictures and highlights are not drawn into the
 * decoded pictures: they are kept under overlayLock, the last picture is handed out again when
 * they change, and Composite blends them in when asked.
 */
#include "MediaGraph/DvdDecoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include <vector>

#include "MediaGraph/CodecBackEnds.h"
#include "MediaGraph/DvdEncoderSettings.h"

namespace Discaro::MediaGraph::Dvd {
namespace {

using Discaro::Media::AllocPacket;
using Discaro::Media::AudioDecoder;
using Discaro::Media::FramePtr;
using Discaro::Media::PacketPtr;
using Discaro::Media::Scaler;
using Discaro::Media::VideoCodec;
using Discaro::Media::VideoDecoder;

struct ParserClose {
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserClose>;

// Sorts by DVD sub-stream number, eight to a codec: 0x81 is AC-3 and 0xA0 is LPCM. Anything
// outside the ranges gives AV_CODEC_ID_NONE, which makes OpenAudio fail.
AVCodecID AudioCodecOf(int substream)
{
    if (substream >= 0x80 && substream <= 0x87) return AV_CODEC_ID_AC3;
    if (substream >= 0x88 && substream <= 0x8F) return AV_CODEC_ID_DTS;
    if (substream >= 0xA0 && substream <= 0xA7) return AV_CODEC_ID_PCM_DVD;
    if (substream >= 0xC0 && substream <= 0xC7) return AV_CODEC_ID_MP2;
    return AV_CODEC_ID_NONE;
}

// avcodec_free_context wants the address of a pointer and nulls it; the by-value parameter
// supplies one.
struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

// A CLUT entry (0x00YYCrCb) as 0x00RRGGBB.
std::uint32_t ClutRgb(std::uint32_t entry)
{
    const double y = (entry >> 16) & 0xFF, cr = ((entry >> 8) & 0xFF) - 128.0, cb = (entry & 0xFF) - 128.0;
    // Adding 0.5 before the cut to an integer rounds to nearest, and the clamp keeps each result
    // within its byte, so the shifted parts cannot run into each other.
    auto clamp = [](double v) { return std::uint32_t(std::clamp(v + 0.5, 0.0, 255.0)); };
    // For 0x0051F05A, y is 81, cr 112 and cb -38, which gives 0xEE0E0E.
    return clamp(y + 1.402 * cr) << 16 | clamp(y - 0.344136 * cb - 0.714136 * cr) << 8 | clamp(y + 1.772 * cb);
}

// The shown sub-picture: 2-bit codes and their colours as libavcodec gave them.
struct SubpictureImage {
    // A width or height of zero means that nothing is shown. The codes are one byte per pixel,
    // with rows packed at exactly this width.
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::uint8_t> codes;
    std::uint32_t rgba[4] = {};
};

} // namespace

struct Decoders::Impl {
    std::vector<std::uint8_t> padded; // the packet being decoded
    // Guards shown and highlight. It is not recursive, so it must be released before a picture
    // handler runs, as that handler may call Composite.
    std::mutex overlayLock; // the player thread writes, Composite may read from another
    std::uint32_t clut[16] = {};
    bool clutKnown = false;
    std::unique_ptr<AVCodecContext, ContextFree> spu;
    ParserPtr spuParser;
    SubpictureImage shown;
    Highlight highlight;
    std::unique_ptr<Scaler> rgb;

    // Builds a new decoder and parser, dropping any half-gathered unit. If opening fails, spu
    // stays null and the next sub-picture packet tries again.
    void OpenSubpictures()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
        spu.reset(codec ? avcodec_alloc_context3(codec) : nullptr);
        if (!spu) return;
        if (clutKnown) {
            std::string palette;
            for (int i = 0; i < 16; ++i) {
                char entry[8];
                // Six hex digits and the terminator take 7 of the 8 bytes; ClutRgb leaves the top
                // byte zero, so there are never more digits. An entry of 0x00108080 becomes
                // "101010".
                std::snprintf(entry, sizeof entry, "%06x", unsigned(ClutRgb(clut[i])));
                palette += (i ? "," : "") + std::string(entry);
            }
            // The decoder reads its palette while it is being opened, so the option has to be set
            // before avcodec_open2.
            av_opt_set(spu->priv_data, "palette", palette.c_str(), 0);
        }
        if (avcodec_open2(spu.get(), codec, nullptr) < 0) spu.reset();
        spuParser.reset(av_parser_init(AV_CODEC_ID_DVD_SUBTITLE));
    }

    void Subpicture(const std::uint8_t* data, std::size_t size)
    {
        if (!spu) OpenSubpictures();
        if (!spu || !spuParser) return;
        // A unit may span several packets: the parser keeps the bytes between calls and reports a
        // size only once a unit is complete. One packet may also finish a unit and begin another.
        while (size > 0) {
            std::uint8_t* unit = nullptr;
            int bytes = 0;
            const int used = av_parser_parse2(spuParser.get(), spu.get(), &unit, &bytes, data, int(size),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) return;
            if (bytes > 0) DecodeUnit(unit, bytes);
            data += used;
            size -= std::size_t(used);
        }
    }

    void DecodeUnit(std::uint8_t* unit, int bytes)
    {
        PacketPtr p = AllocPacket();
        p->data = unit;
        p->size = bytes;
        AVSubtitle sub{};
        int got = 0;
        // A failed or unfinished decode leaves the image now shown in place.
        if (avcodec_decode_subtitle2(spu.get(), &sub, &got, p.get()) < 0 || !got) return;
        SubpictureImage image;
        // Only the first rectangle is taken. A unit without a bitmap leaves the image empty, and
        // storing that clears the overlay.
        if (sub.num_rects > 0 && sub.rects[0]->type == SUBTITLE_BITMAP) {
            const AVSubtitleRect& r = *sub.rects[0];
            image.x = r.x;
            image.y = r.y;
            image.width = r.w;
            image.height = r.h;
            image.codes.resize(std::size_t(r.w) * std::size_t(r.h));
            // Copied row by row, because the decoder's line size may be larger than the width.
            for (int row = 0; row < r.h; ++row)
                std::copy_n(r.data[0] + std::ptrdiff_t(row) * r.linesize[0], r.w,
                            image.codes.begin() + std::ptrdiff_t(row) * r.w);
            // The second plane is the palette, as 0xAARRGGBB. Entries beyond those supplied stay
            // zero, which is fully transparent.
            std::copy_n(reinterpret_cast<const std::uint32_t*>(r.data[1]), std::min(4, r.nb_colors), image.rgba);
        }
        avsubtitle_free(&sub);
        {
            std::lock_guard<std::mutex> hold(overlayLock);
            shown = std::move(image);
        }
        // Called once overlayLock is free again, so that the handler can call Composite for the
        // new overlay.
        Redraw();
    }

    PictureHandler pictures;
    SoundHandler sound;

    std::unique_ptr<VideoDecoder> video;
    ParserPtr videoParser;
    std::vector<FramePtr> frames;

    int audioStream = -1;
    std::unique_ptr<AudioDecoder> audio;
    ParserPtr audioParser; // none for LPCM, whose packets are whole
    std::vector<std::int16_t> samples;
    PacketPtr packet = AllocPacket();

    void OpenVideo()
    {
        video = VideoDecoder::Create(VideoCodec::Mpeg2);
        videoParser.reset(av_parser_init(AV_CODEC_ID_MPEG2VIDEO));
    }

    FramePtr lastPicture; // drawn again when the overlay changes during a still

    // Passes the pictures on in the order decoded and keeps the last for Redraw. When nothing was
    // decoded, the earlier one is kept.
    void HandOut()
    {
        for (const FramePtr& f : frames)
            if (pictures) pictures(*f);
        if (!frames.empty()) lastPicture = std::move(frames.back());
        frames.clear();
    }

    void Redraw()
    {
        if (lastPicture && pictures) pictures(*lastPicture);
    }

    // Feeds one packet through parser and decoder. Null data with size 0 is the flush that Drain
    // asks for.
    void Video(const std::uint8_t* data, std::size_t size)
    {
        if (!video) OpenVideo();
        if (!video || !videoParser) return;
        const bool flush = data == nullptr;
        // The test comes last so that a flush, whose size is 0, still runs once: the parser then
        // gives up the picture it was holding back while waiting for the next to begin.
        do {
            std::uint8_t* picture = nullptr;
            int bytes = 0;
            const int used = av_parser_parse2(videoParser.get(), video->Context(), &picture, &bytes, data, int(size),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) break;
            if (bytes > 0) video->Decode(picture, std::size_t(bytes), 0, frames);
            if (data) {
                data += used;
                size -= std::size_t(used);
            }
            if (flush) break;
        } while (size > 0);
        // After the parser's last picture, the decoder is asked for those it still holds for
        // reordering.
        if (flush) video->Decode(nullptr, 0, 0, frames);
        HandOut();
    }

    bool OpenAudio(int substream)
    {
        audio.reset();
        audioParser.reset();
        // Recorded before anything can fail, so an unsupported sub-stream is tried once and its
        // later packets are dropped in Audio, until the number changes or OnDiscontinuity clears
        // it.
        audioStream = substream;
        const AVCodecID id = AudioCodecOf(substream);
        if (id == AV_CODEC_ID_NONE) return false;
        AVCodecParameters* parameters = avcodec_parameters_alloc();
        parameters->codec_type = AVMEDIA_TYPE_AUDIO;
        parameters->codec_id = id;
        audio = AudioDecoder::Create(parameters);
        avcodec_parameters_free(&parameters);
        if (id != AV_CODEC_ID_PCM_DVD) audioParser.reset(av_parser_init(id));
        return audio != nullptr;
    }

    // Decodes one whole frame, or flushes the decoder when data is null. The packet only borrows
    // the bytes, for the length of this call.
    void DecodeAudio(const std::uint8_t* data, std::size_t size)
    {
        packet->data = const_cast<std::uint8_t*>(data);
        packet->size = int(size);
        audio->Decode(data ? packet.get() : nullptr, samples);
        // The count passed on is that of all values in the vector, not of samples per channel.
        if (!samples.empty() && sound && audio->Channels() > 0)
            sound(samples.data(), samples.size(), audio->SampleRate(), audio->Channels());
        samples.clear();
    }

    void Audio(int substream, const std::uint8_t* data, std::size_t size)
    {
        if (substream != audioStream && !OpenAudio(substream)) return;
        if (!audio) return;
        if (!audioParser) {
            DecodeAudio(data, size);
            return;
        }
        while (size > 0) {
            std::uint8_t* frame = nullptr;
            int bytes = 0;
            const int used = av_parser_parse2(audioParser.get(), audio->Context(), &frame, &bytes, data, int(size),
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0) return;
            // The sound handler runs inside this loop while data still points into the padded
            // copy, so it must not call OnPacket, which would overwrite that copy.
            if (bytes > 0) DecodeAudio(frame, std::size_t(bytes));
            data += used;
            size -= std::size_t(used);
        }
    }
};

Decoders::Decoders(PictureHandler pictures, SoundHandler sound) : m_impl(std::make_unique<Impl>())
{
    m_impl->pictures = std::move(pictures);
    m_impl->sound = std::move(sound);
}

Decoders::~Decoders() = default;

// The caller's bytes are not needed after the return. Kinds other than video and audio are treated
// as sub-pictures.
void Decoders::OnPacket(const Packet& packet)
{
    // libavcodec's parsers read past the end of what they are given: the
    // packet goes to them from a copy with zeroed padding.
    std::vector<std::uint8_t>& padded = m_impl->padded;
    padded.assign(packet.data, packet.data + packet.size);
    padded.resize(packet.size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (packet.kind == StreamKind::Video)
        m_impl->Video(padded.data(), packet.size);
    else if (packet.kind == StreamKind::Audio)
        m_impl->Audio(packet.substream, padded.data(), packet.size);
    else
        m_impl->Subpicture(padded.data(), packet.size);
}

void Decoders::OnHighlight(const Highlight& highlight)
{
    {
        // The lock covers only the assignment; Redraw runs the picture handler, which may need it
        // for Composite.
        std::lock_guard<std::mutex> hold(m_impl->overlayLock);
        m_impl->highlight = highlight;
    }
    m_impl->Redraw();
}

// Reads 16 entries from clut. They are also kept unconverted, because Composite looks up highlight
// colours in them.
void Decoders::OnPalette(const std::uint32_t* clut)
{
    std::copy_n(clut, 16, m_impl->clut);
    m_impl->clutKnown = true;
    m_impl->OpenSubpictures(); // the colours are the decoder's option
}

bool Decoders::ShowsSubpicture() const
{
    std::lock_guard<std::mutex> hold(m_impl->overlayLock);
    return m_impl->shown.width > 0 && m_impl->shown.height > 0;
}

void Decoders::Composite(const AVFrame& picture, std::vector<std::uint32_t>& pixels)
{
    Impl& m = *m_impl;
    const int w = picture.width, h = picture.height;
    pixels.assign(std::size_t(w) * std::size_t(h), 0);
    if (!m.rgb) m.rgb = Scaler::Create(w, h, picture.format, w, h, AV_PIX_FMT_BGRA);
    if (!m.rgb || !m.rgb->ToDib(&picture, reinterpret_cast<std::uint8_t*>(pixels.data()), false)) return;
    // The converted pixels carry an alpha byte; clearing it leaves 0x00RRGGBB, the layout the
    // blending below works in.
    for (std::uint32_t& p : pixels) p &= 0x00FFFFFF;
    std::lock_guard<std::mutex> hold(m.overlayLock);
    const SubpictureImage& s = m.shown;
    const Highlight& hl = m.highlight;
    for (int row = 0; row < s.height; ++row)
        for (int col = 0; col < s.width; ++col) {
            const int x = s.x + col, y = s.y + row;
            // Overlay pixels that fall outside the picture are skipped, so the position and size
            // of a sub-picture need not fit it.
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            const int code = s.codes[std::size_t(row) * std::size_t(s.width) + std::size_t(col)] & 3;
            std::uint32_t colour = s.rgba[code] & 0x00FFFFFF;
            unsigned alpha = s.rgba[code] >> 24;
            // The highlight's edges are inclusive and in picture coordinates. It only recolours
            // pixels the sub-picture covers, and until a palette has arrived the decoder's own
            // colours are used.
            if (hl.button > 0 && x >= hl.sx && x <= hl.ex && y >= hl.sy && y <= hl.ey && m.clutKnown) {
                // The upper 16 bits of the highlight's palette hold four colour indexes and the
                // lower 16 four contrasts, with code 0 in the lowest nibble of each. With
                // 0x32107654, code 1 takes clut[1] and contrast 5; times 17 that is an alpha of
                // 85, and 15 becomes 255.
                colour = ClutRgb(m.clut[(hl.palette >> (16 + 4 * code)) & 0xF]);
                alpha = ((hl.palette >> (4 * code)) & 0xF) * 17;
            }
            if (alpha == 0) continue;
            std::uint32_t& p = pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            std::uint32_t mixed = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const unsigned a = (p >> shift) & 0xFF, b = (colour >> shift) & 0xFF;
                // Weighted by alpha out of 255, with 127 added for rounding: 100 under 200 at
                // alpha 136 gives 39227 / 255 = 153.
                mixed |= ((a * (255 - alpha) + b * alpha + 127) / 255) << shift;
            }
            p = mixed;
        }
}

// What is still buffered is handed out first, since reopening discards it. The new parser and
// decoder then start without data from before the break, and the stream number of -1 makes the
// next audio packet reopen its decoder too.
void Decoders::OnDiscontinuity()
{
    Drain();
    m_impl->OpenVideo();
    m_impl->audioStream = -1;
}

void Decoders::Drain()
{
    // Only decoders already opened are flushed; calling Video without one would open it for
    // nothing.
    if (m_impl->video) m_impl->Video(nullptr, 0);
    if (m_impl->audio) m_impl->DecodeAudio(nullptr, 0);
}

} // namespace Discaro::MediaGraph::Dvd
