// discaro-mpegplay-bench [FOLDER]
// The filter's work on the decoder benchmark's streams held in memory, one
// thread, processor time, best of three: decoding with output to YUY2 and to
// RGB32 through the filter's output stage against libmpeg2 with
// libmpeg2convert (its packed 4:2:2 converter, UYVY, is YUY2's work in
// another byte order; libmpeg2's planar decode with no conversion at all is
// printed beside it) and libavcodec with libswscale; then the
// conversion of one picture alone against libswscale's unscaled path, and
// the luma post pass against libpostproc's hb/vb/tn.
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/DecoderCore.h"
#include "nodratn2/PictureOutput.h"
#include "nodratn2/PostFilter.h"
#include "BenchStreams.h"

extern "C" {
#include <libpostproc/postprocess.h>
#include <libswscale/swscale.h>
#include <mpeg2dec/mpeg2.h>
#include <mpeg2dec/mpeg2convert.h>
}

#include "Base/ProgramUsage.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Nodratn2Bench;

// No samples here: this benchmark compares picture counts and speed, not picture contents.
struct Run {
    double seconds = 0;
    int pictures = 0;
};

enum class Out { Yuy2, Rgb32 };

// Counts the pictures the output stage converts.
class CountingOutput : public Nodratn2::PictureOutput {
public:
    // The base class does the real conversion into the record's buffer, so its cost falls inside
    // the timed run; the override adds nothing but the count.
    void OutputPicture(Nodratn2::DecoderContext& c, Nodratn2::FrameStore& p) override
    {
        Nodratn2::PictureOutput::OutputPicture(c, p);
        ++pictures;
    }
    int pictures = 0;
};

// Decodes and converts in one timed pass, as the filter does. Pictures reach the buffer in two
// ways, through the output stage or directly during Decode, and the result adds both counts.
Run Ours(const std::vector<std::uint8_t>& es, const StreamSpec& s, Out out)
{
    Run run;
    Nodratn2::DecoderCore core(Nodratn2::CpuFeatures());
    CountingOutput stage;
    core.context->output = &stage;
    core.buffer.Allocate(1 << 20);
    const int bpp = out == Out::Yuy2 ? 2 : 4;
    // Room for a single picture: each output overwrites the one before, so memory use does not
    // grow with the stream.
    std::vector<std::uint8_t> sample(static_cast<std::size_t>(s.width) * s.height * bpp);
    Nodratn2::DecodeRecord record;
    record.outputBuffer = sample.data();
    // Format, stride and size have to agree with the sample buffer above: 720x480 in RGB32 has a
    // stride of 2880 bytes and takes 1382400 bytes.
    record.outputFormat = out == Out::Yuy2 ? Nodratn2::kFormatYuy2 : Nodratn2::kFormatRgb32TopDown;
    record.outputStride = s.width * bpp;
    record.pictureWidth = s.width;
    record.pictureHeight = s.height;
    int direct = 0; // B pictures written as they were decoded
    const auto start = Clock::now();
    auto decode = [&](std::uint32_t keep) {
        while (core.Pending() > keep) {
            // The stage's count before the call shows afterwards whether the picture went through
            // it. If Decode succeeds with output and the count is still, say, 3, the picture was
            // written while it was decoded and goes to direct instead. Without this the total
            // would fall short of libavcodec's.
            const int before = stage.pictures;
            if (core.Decode(record) != Nodratn2::kCoreOk) core.Reset();
            else if (!record.noOutput && stage.pictures == before) ++direct;
        }
    };
    for (std::size_t at = 0; at < es.size(); at += 65536) {
        const std::size_t n = std::min<std::size_t>(65536, es.size() - at);
        if (!core.buffer.Feed(es.data() + at, es.data() + at + n, nullptr, 0)) core.Reset();
        // One unit stays pending until more data arrives, as it may not be complete yet; decode(0)
        // after the loop takes it.
        decode(1);
        core.buffer.Compact();
    }
    if (core.EndOfData()) decode(0);
    run.seconds = Seconds(start, Clock::now());
    run.pictures = stage.pictures + direct;
    return run;
}

// convert: libmpeg2convert's converter, or none for the planar decode.
Run Libmpeg2(const std::vector<std::uint8_t>& es, mpeg2_convert_t* convert)
{
    // The copy with its end code is made before the clock starts. With a converter set, libmpeg2
    // converts inside mpeg2_parse while the slices are decoded, so the loop has nothing to call
    // for it and the time covers both.
    Run run;
    mpeg2dec_t* decoder = mpeg2_init();
    const mpeg2_info_t* info = mpeg2_info(decoder);
    std::vector<std::uint8_t> data = es;
    static constexpr std::uint8_t kEnd[4] = {0, 0, 1, 0xB7};
    data.insert(data.end(), kEnd, kEnd + 4);
    const auto start = Clock::now();
    mpeg2_buffer(decoder, data.data(), data.data() + data.size());
    for (;;) {
        const mpeg2_state_t state = mpeg2_parse(decoder);
        if (state == STATE_BUFFER) break;
        // The converter can be set up only once the sequence header has given the picture size,
        // and it has to be in place before the first picture is decoded.
        if (state == STATE_SEQUENCE && convert) mpeg2_convert(decoder, convert, nullptr);
        // Counts pictures ready for display rather than decoded ones, which makes the number
        // comparable with the other decoders'. display_fbuf is null while reordering still holds
        // the first picture.
        if ((state == STATE_SLICE || state == STATE_END || state == STATE_INVALID_END) && info->display_fbuf)
            ++run.pictures;
    }
    run.seconds = Seconds(start, Clock::now());
    mpeg2_close(decoder);
    return run;
}

// The usual pairing of decoder and converter: each frame is converted as soon as it comes out,
// inside the timing. The packets were split beforehand, so that part is not in the time.
Run LibavcodecSwscale(const std::vector<AVPacket*>& packets, const StreamSpec& s, Out out)
{
    Run run;
    const AVCodec* codec = avcodec_find_decoder(s.mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // The clock sees this thread only, so decoding must not move to others.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    // BGRA puts blue first in memory, as RGB32 does on a little-endian machine, so both sides
    // write the same kind of pixel.
    const AVPixelFormat to = out == Out::Yuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGRA;
    // Source and target sizes are equal, so libswscale only changes the format and the bilinear
    // flag has no scaling to govern.
    SwsContext* sws = sws_getContext(s.width, s.height, AV_PIX_FMT_YUV420P, s.width, s.height, to, SWS_BILINEAR,
                                     nullptr, nullptr, nullptr);
    const int bpp = out == Out::Yuy2 ? 2 : 4;
    std::vector<std::uint8_t> sample(static_cast<std::size_t>(s.width) * s.height * bpp);
    std::uint8_t* dst[1] = {sample.data()};
    const int dstStride[1] = {s.width * bpp};
    const auto start = Clock::now();
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            sws_scale(sws, frame->data, frame->linesize, 0, s.height, dst, dstStride);
            ++run.pictures;
        }
    };
    for (AVPacket* packet : packets) {
        avcodec_send_packet(context, packet);
        drain();
    }
    // Puts the decoder into flushing, so that the last drain gets the pictures held for
    // reordering.
    avcodec_send_packet(context, nullptr);
    drain();
    run.seconds = Seconds(start, Clock::now());
    sws_freeContext(sws);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return run;
}

// One decoded picture of the stream, kept for the conversion and post timings.
struct Picture {
    // Planes without padding: the luma stride is the width and the chroma stride half of it.
    // ConversionAlone and PostAlone pass these strides and depend on it.
    std::vector<std::uint8_t> y, cb, cr;
};

// Keeps a copy of the fifth picture put out. The frame store belongs to the decoder and may be
// used again, so the planes are copied instead of pointed to.
class KeepOne : public Nodratn2::OutputStage {
public:
    void OutputPicture(Nodratn2::DecoderContext& c, Nodratn2::FrameStore& p) override
    {
        // seen goes on counting past 5, so a later picture cannot replace the kept one; OnePicture
        // also uses it to stop.
        if (++seen != 5) return;
        const int w = c.horizontalSize, h = c.verticalSize;
        kept.y.resize(std::size_t(w) * h);
        // 4:2:0 chroma has half the width and half the height: 176x120 for a 352x240 picture.
        kept.cb.resize(std::size_t(w / 2) * (h / 2));
        kept.cr.resize(kept.cb.size());
        for (int r = 0; r < h; ++r) std::memcpy(&kept.y[std::size_t(r) * w], p.y + std::size_t(r) * p.lumaStride, w);
        for (int r = 0; r < h / 2; ++r) {
            std::memcpy(&kept.cb[std::size_t(r) * (w / 2)], p.cb + std::size_t(r) * p.chromaStride, w / 2);
            std::memcpy(&kept.cr[std::size_t(r) * (w / 2)], p.cr + std::size_t(r) * p.chromaStride, w / 2);
        }
    }
    int seen = 0;
    Picture kept;
};

// Decodes just far enough to fill KeepOne. Nothing is timed here, so the data goes in as one
// block. The planes stay empty when fewer than five pictures come out, and main tests for that.
Picture OnePicture(const std::vector<std::uint8_t>& es)
{
    Nodratn2::DecoderCore core(Nodratn2::CpuFeatures());
    KeepOne keep;
    core.context->output = &keep;
    core.buffer.Allocate(4 << 20);
    std::uint8_t sink = 0;
    Nodratn2::DecodeRecord record;
    record.outputBuffer = &sink;
    // 1 MiB is ample for five pictures: at 9 Mbit/s it lasts about 0.93 s, some 23 pictures at 25
    // per second.
    const std::size_t n = std::min<std::size_t>(es.size(), 1 << 20);
    core.buffer.Feed(es.data(), es.data() + n, nullptr, 0);
    while (core.Pending() > 1 && keep.seen < 5) core.Decode(record);
    return keep.kept;
}

// Passes in one timed run. A single conversion is too short to time well, so callers divide the
// total by this number.
constexpr int kRepeats = 300;

template <typename F>
double Timed(F f)
{
    // Best picks by a member called seconds, so the bare time needs a type around it. The value
    // returned is for kRepeats calls of f, not for one.
    struct R {
        double seconds;
    };
    return Best([&] {
               const auto start = Clock::now();
               for (int i = 0; i < kRepeats; ++i) f();
               return R{Seconds(start, Clock::now())};
           })
        .seconds;
}

// Seconds per picture: ours and libswscale's unscaled conversion.
std::pair<double, double> ConversionAlone(const Picture& p, const StreamSpec& s, Out out)
{
    const int w = s.width, h = s.height, bpp = out == Out::Yuy2 ? 2 : 4;
    std::vector<std::uint8_t> sample(static_cast<std::size_t>(w) * h * bpp);
    // The view borrows the kept picture's planes, which must outlive it. The casts are there
    // because FrameStore's pointers are not const; the conversions read from them and write to
    // sample.
    Nodratn2::FrameStore view;
    view.y = const_cast<std::uint8_t*>(p.y.data());
    view.cb = const_cast<std::uint8_t*>(p.cb.data());
    view.cr = const_cast<std::uint8_t*>(p.cr.data());
    view.lumaStride = w, view.lumaRows = h, view.chromaStride = w / 2, view.chromaRows = h / 2;
    // Converter, kernels and the libswscale context are all prepared outside the timed calls, so
    // both sides are measured on conversion alone.
    const auto converter = Nodratn2::MakeColourConverter(Nodratn2::CpuFeatures());
    const Nodratn2::KernelSet& kernels = Nodratn2::KernelsFor(Nodratn2::CpuFeatures());
    const double ours = Timed([&] {
        if (out == Out::Yuy2)
            Nodratn2::Yuy2Rows(kernels, Nodratn2::Yuy2Mode::Frame, view, sample.data(), w * 2, w, h, 0, h);
        else
            converter->Convert(Nodratn2::RgbFormat::Rgb32, Nodratn2::Yuy2Mode::Frame, view.y, view.cb, view.cr,
                               sample.data(), w, h, w * 4, w);
    });
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h,
                                     out == Out::Yuy2 ? AV_PIX_FMT_YUYV422 : AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
    const std::uint8_t* src[3] = {p.y.data(), p.cb.data(), p.cr.data()};
    const int srcStride[3] = {w, w / 2, w / 2};
    std::uint8_t* dst[1] = {sample.data()};
    const int dstStride[1] = {w * bpp};
    // Same planes, same target buffer and same row length as our side, so the two times differ by
    // the conversion code alone.
    const double theirs = Timed([&] { sws_scale(sws, src, srcStride, 0, h, dst, dstStride); });
    sws_freeContext(sws);
    return {ours / kRepeats, theirs / kRepeats};
}

// Seconds per picture: our luma pass (both edge filters, temporal filter,
// clamp) and libpostproc's hb/vb/tn on the luma plane alone.
std::pair<double, double> PostAlone(const Picture& p, const StreamSpec& s)
{
    const int w = s.width, h = s.height;
    // chromaOut takes both chroma planes one after the other, cr starting at cb's size: 21120 of
    // 42240 bytes for a 352x240 picture.
    std::vector<std::uint8_t> out(p.y.size()), chromaOut(p.cb.size() * 2);
    Nodratn2::PostSettings settings;
    settings.postOn = 1, settings.verticalDeblock = 1, settings.horizontalDeblock = 1, settings.temporalIir = 1;
    settings.iirMode = 1, settings.dbMode = 1, settings.division = 24, settings.threshold = 0;
    const double ours = Timed([&] { Nodratn2::PostPass(p.y.data(), w, h, out.data(), settings); });

    pp_context* context = pp_get_context(w, h, PP_FORMAT_420 | PP_CPU_CAPS_AUTO);
    // The y option keeps each filter off the chroma, to match our pass over luma. Chroma is still
    // passed through, so libpostproc needs target planes for it.
    pp_mode* mode = pp_get_mode_by_name_and_quality("hb:a:y/vb:a:y/tn:y", PP_QUALITY_MAX);
    // The quantiser table has one entry per macroblock, partial ones included: 45 by 30 for
    // 720x480. mbw is also its stride.
    const int mbw = (w + 15) / 16, mbh = (h + 15) / 16;
    // A flat quantiser of 6 stands for the stream's own values, which the kept picture does not
    // carry.
    std::vector<std::int8_t> qp(static_cast<std::size_t>(mbw) * mbh, 6);
    const std::uint8_t* src[3] = {p.y.data(), p.cb.data(), p.cr.data()};
    const int srcStride[3] = {w, w / 2, w / 2};
    std::uint8_t* dst[3] = {out.data(), chromaOut.data(), chromaOut.data() + p.cb.size()};
    const int dstStride[3] = {w, w / 2, w / 2};
    const double theirs = Timed([&] {
        pp_postprocess(src, srcStride, dst, dstStride, w, h, qp.data(), mbw, mode, context, 1);
    });
    pp_free_mode(mode);
    pp_free_context(context);
    return {ours / kRepeats, theirs / kRepeats};
}

} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage =
        "usage: discaro-mpegplay-bench [FOLDER]\n"
        "Pictures per second of decoding with YUY2 and RGB32 output against libmpeg2\n"
        "and libavcodec with libswscale; conversion and post pass alone against\n"
        "libswscale and libpostproc. The streams are made with ffmpeg into FOLDER\n"
        "once (default /tmp/discaro-mpegdec-bench-grain).\n";
    int status = 0;
    const std::string folder = FolderArgument(argc, argv, kUsage, &status);
    if (folder.empty()) return status;
    bool met = true;
    std::printf("%-10s %-6s %8s %9s %9s %9s %7s %7s %11s\n", "stream", "output", "pictures", "ours", "mpeg2",
                "lavc+sws", "vs-m2", "vs-lavc", "vs-m2-plain");
    for (const StreamSpec& s : kStreams) {
        const std::vector<std::uint8_t> es = Stream(folder, s);
        if (es.empty()) {
            std::fprintf(stderr, "no stream %s\n", s.name);
            return 1;
        }
        // Split once per stream and used for both output formats; freed below when the last
        // libavcodec run is done.
        const std::vector<AVPacket*> packets = Packets(es, s.mpeg1);
        auto rate = [](const Run& r) { return r.seconds > 0 ? r.pictures / r.seconds : 0.0; };
        for (Out out : {Out::Yuy2, Out::Rgb32}) {
            const Run ours = Best([&] { return Ours(es, s, out); });
            const bool yuy2 = out == Out::Yuy2;
            const Run m2 = Best([&] { return Libmpeg2(es, yuy2 ? mpeg2convert_uyvy : mpeg2convert_rgb32); });
            const Run av = Best([&] { return LibavcodecSwscale(packets, s, out); });
            // The comparison with libmpeg2's plain planar decode is measured once per stream,
            // beside YUY2; in the RGB32 row the column stays blank.
            char plain[16] = "";
            if (yuy2) std::snprintf(plain, sizeof plain, "%.2f", rate(ours) / rate(Best([&] { return Libmpeg2(es, nullptr); })));
            std::printf("%-10s %-6s %8d %9.1f %9.1f %9.1f %7.2f %7.2f %11s\n", s.name, yuy2 ? "yuy2" : "rgb32",
                        ours.pictures, rate(ours), rate(m2), rate(av), rate(ours) / rate(m2), rate(ours) / rate(av),
                        plain);
            // The picture count must equal libavcodec's and the rate must reach libmpeg2's with
            // conversion. The ratios to libavcodec and to the plain decode are for information.
            if (ours.pictures != av.pictures || rate(ours) < rate(m2)) met = false;
        }
        for (AVPacket* p : packets) {
            AVPacket* q = p;
            av_packet_free(&q);
        }
        const Picture picture = OnePicture(es);
        // With no picture kept there is nothing to convert or filter; the stream's decoding result
        // above still counts.
        if (picture.y.empty()) continue;
        const auto yuy2 = ConversionAlone(picture, s, Out::Yuy2);
        const auto rgb32 = ConversionAlone(picture, s, Out::Rgb32);
        const auto post = PostAlone(picture, s);
        // These ratios are our time over theirs, so lower is better, unlike the rate ratios in the
        // table: 0.80x means a fifth less time.
        std::printf("%-10s conversion ms: yuy2 %.3f vs libswscale %.3f (%.2fx, goal <= 1.0), rgb32 %.3f vs %.3f "
                    "(%.2fx, goal <= 1.5); post pass ms %.3f vs libpostproc %.3f (%.2fx, goal <= 1.0)\n",
                    "", yuy2.first * 1e3, yuy2.second * 1e3, yuy2.first / yuy2.second, rgb32.first * 1e3,
                    rgb32.second * 1e3, rgb32.first / rgb32.second, post.first * 1e3, post.second * 1e3,
                    post.first / post.second);
        // The limits match the goals printed above; RGB32 may take up to one and a half times
        // libswscale's time, the other two no longer than their counterparts.
        if (yuy2.first > yuy2.second || rgb32.first > 1.5 * rgb32.second || post.first > post.second) met = false;
        std::fflush(stdout);
    }
    std::printf(met ? "goals met on every stream\n" : "goal NOT met on some stream\n");
    // The exit status carries the verdict too, so a script can tell a missed goal without reading
    // the table. A stream that could not be made also ends in 1.
    return met ? 0 : 1;
}
