// discaro-mpegdec-bench [FOLDER]
// Pictures per second of the decoding core (vector and scalar kernels),
// libmpeg2 (its detected acceleration and none) and libavcodec (one thread,
// its detected CPU flags and none) on elementary streams held in memory, the
// best of three runs in processor time; start-code counting against
// libavcodec's mpegvideo parser. The streams are
// made with ffmpeg into FOLDER (default /tmp/discaro-mpegdec-bench-grain) once.
#include "nodratn2/CpuFeatures.h"
#include "nodratn2/DecoderCore.h"
#include "BenchStreams.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <mpeg2dec/mpeg2.h>
}

#include "Base/ProgramUsage.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Nodratn2Bench;

// 97 shares no factor with the encoder's -g 15, so samples drift through the picture group (places
// 0, 7, 14, 6 and on). A run of 2100 pictures gives 22 samples, numbers 0 to 2037.
constexpr int kCheckEvery = 97;



// Luma of every kCheckEvery-th picture, by decoder.
using Samples = std::map<int, std::vector<std::uint8_t>>;

// Copies the visible width row by row and drops the stride's padding, so planes from decoders with
// different strides compare byte for byte. index is the caller's count of pictures output so far,
// so samples match between decoders only while both put out the same pictures in the same order.
void Sample(Samples& samples, int index, const std::uint8_t* y, int stride, int width, int height)
{
    if (index % kCheckEvery) return;
    std::vector<std::uint8_t>& s = samples[index];
    s.resize(std::size_t(width) * height);
    for (int r = 0; r < height; ++r) std::memcpy(s.data() + std::size_t(r) * width, y + std::size_t(r) * stride, width);
}

// Lowest PSNR in dB over the sampled planes. 99 stands for identical planes and is also the
// ceiling, while 0 reports sample sets that do not match in number, index or size. A plane that is
// off by one in every sample has a mean square error of 1 and gives 48.1 dB, already under the 50
// dB that main asks for.
double MinPsnr(const Samples& a, const Samples& b)
{
    double worst = 99;
    // The loop walks a's samples alone, so pictures found only in b have to be caught by the
    // count.
    if (a.size() != b.size()) return 0;
    for (const auto& [index, plane] : a) {
        auto it = b.find(index);
        if (it == b.end() || it->second.size() != plane.size()) return 0;
        double sum = 0;
        for (std::size_t i = 0; i < plane.size(); ++i) {
            const double d = double(plane[i]) - double(it->second[i]);
            sum += d * d;
        }
        const double psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(plane.size()) / sum);
        worst = std::min(worst, psnr);
    }
    return worst;
}

// Result of one pass over a stream. Best compares the seconds member and keeps the whole Run, so
// the samples belong to the run that was timed.
struct Run {
    double seconds = 0;
    int pictures = 0;
    Samples samples;
};

// Output stage that converts nothing: it samples the decoded luma and counts the picture. run has
// to be set before the first Decode and must outlive the decoding.
class SampleStage : public Nodratn2::OutputStage {
public:
    void OutputPicture(Nodratn2::DecoderContext& c, Nodratn2::FrameStore& p) override
    {
        Sample(run->samples, run->pictures, p.y, p.lumaStride, c.horizontalSize, c.verticalSize);
        ++run->pictures;
    }
    Run* run = nullptr;
};

// Decodes the stream as a player would supply it, in blocks of 64 KiB through the core's own
// buffer. features picks the kernels, so main gets vector and scalar figures from the same code.
// Allocation is done before the clock starts; feeding, parsing and sampling are inside the timing.
Run Ours(const std::vector<std::uint8_t>& es, std::uint32_t features)
{
    Run run;
    Nodratn2::DecoderCore core(features);
    SampleStage stage;
    stage.run = &run;
    core.context->output = &stage;
    core.buffer.Allocate(1 << 20);
    // SampleStage reads the frame stores and leaves the record's buffer alone, so a single byte is
    // enough to give the record an address.
    std::uint8_t sink = 0;
    Nodratn2::DecodeRecord record;
    record.outputBuffer = &sink;
    const auto start = Clock::now();
    // keep is what may stay pending. It is 1 while more data can follow, since the last unit may
    // still be incomplete, and 0 once the end has been told. A failed Decode resets the core and
    // the run goes on with what comes next.
    auto decode = [&](std::uint32_t keep) {
        while (core.Pending() > keep)
            if (core.Decode(record) != Nodratn2::kCoreOk) core.Reset();
    };
    for (std::size_t at = 0; at < es.size(); at += 65536) {
        const std::size_t n = std::min<std::size_t>(65536, es.size() - at);
        // A block that Feed refuses is not offered again; pictures lost that way show up in the
        // picture count that main compares with libavcodec's.
        if (!core.buffer.Feed(es.data() + at, es.data() + at + n, nullptr, 0)) core.Reset();
        decode(1);
        core.buffer.Compact();
    }
    // Without this last call the unit held back by decode(1) would be missing from the count.
    if (core.EndOfData()) decode(0);
    run.seconds = Seconds(start, Clock::now());
    return run;
}

// Times libmpeg2 on the raw stream, parsing included, as Ours does. The stream is handed over in
// one piece, so no refilling is needed in the loop.
Run Libmpeg2(const std::vector<std::uint8_t>& es)
{
    Run run;
    mpeg2dec_t* decoder = mpeg2_init();
    const mpeg2_info_t* info = mpeg2_info(decoder);
    // The input is const and needs an end code appended; the copy is made before the clock starts.
    std::vector<std::uint8_t> data = es;
    // With the end code the decoder reaches STATE_END and gives out the last picture, which it
    // would otherwise keep waiting for.
    static constexpr std::uint8_t kEnd[4] = {0, 0, 1, 0xB7};
    data.insert(data.end(), kEnd, kEnd + 4);
    const auto start = Clock::now();
    mpeg2_buffer(decoder, data.data(), data.data() + data.size());
    for (;;) {
        const mpeg2_state_t state = mpeg2_parse(decoder);
        // Asking for more data means the end here, because the single buffer held the whole
        // stream.
        if (state == STATE_BUFFER) break;
        // These are the states in which libmpeg2 can have a picture to show. display_fbuf is still
        // null at the start, while reordering holds the first picture back.
        if ((state == STATE_SLICE || state == STATE_END || state == STATE_INVALID_END) && info->display_fbuf) {
            const mpeg2_sequence_t* s = info->sequence;
            // width is the coded width in whole macroblocks and serves as the stride;
            // picture_width and picture_height are the visible size.
            Sample(run.samples, run.pictures, info->display_fbuf->buf[0], static_cast<int>(s->width),
                   static_cast<int>(s->picture_width), static_cast<int>(s->picture_height));
            ++run.pictures;
        }
    }
    run.seconds = Seconds(start, Clock::now());
    mpeg2_close(decoder);
    return run;
}

// libmpeg2 chooses its acceleration once per process: each run in a child.
Run Libmpeg2InChild(const std::vector<std::uint8_t>& es, int accel)
{
    // The child sends its Run back through this pipe: a text line with seconds and pictures, then
    // for each sample a line with index and size followed by that many raw bytes. Writer and
    // reader below must keep to the same layout. The stream itself needs no sending, since fork
    // gives the child a copy of the memory.
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // A negative accel leaves the choice to libmpeg2's own detection; 0 turns acceleration
        // off. It must come before mpeg2_init, which settles the choice.
        if (accel >= 0) mpeg2_accel(static_cast<std::uint32_t>(accel));
        const Run r = Libmpeg2(es);
        std::string out = std::to_string(r.seconds) + " " + std::to_string(r.pictures) + "\n";
        for (const auto& [index, plane] : r.samples) {
            out += std::to_string(index) + " " + std::to_string(plane.size()) + "\n";
            out.append(reinterpret_cast<const char*>(plane.data()), plane.size());
        }
        std::size_t at = 0;
        // A pipe takes far less than the whole result at once (22 planes of 720x480 are 7.6 MB),
        // so write may accept a part and is called until everything is out.
        while (at < out.size()) {
            const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string in;
    char buffer[65536];
    // Reading ends when no write end is open any more, which is why the parent closed its own
    // first. It also has to come before waitpid: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    Run run;
    std::size_t at = 0;
    // Returns the text up to the next newline and steps past it, leaving at on the first byte of
    // whatever follows.
    auto line = [&]() {
        const std::size_t end = in.find('\n', at);
        std::string l = in.substr(at, end - at);
        at = end + 1;
        return l;
    };
    // A child that died before writing gives a Run of zeros, the same as a failed pipe.
    if (in.empty()) return run;
    std::sscanf(line().c_str(), "%lf %d", &run.seconds, &run.pictures);
    while (at < in.size()) {
        int index = 0;
        std::size_t size = 0;
        std::sscanf(line().c_str(), "%d %zu", &index, &size);
        // Plane bytes may contain newlines, so the announced size decides where the plane ends,
        // not a search.
        run.samples[index].assign(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + size));
        at += size;
    }
    return run;
}


// Decodes packets that Packets has split beforehand, so finding the picture boundaries is not part
// of this time, whereas Ours and Libmpeg2 parse the raw stream while timed.
Run Libavcodec(const std::vector<AVPacket*>& packets, bool mpeg1)
{
    Run run;
    const AVCodec* codec = avcodec_find_decoder(mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Clock reads the calling thread's processor time; work done by further decoder threads would
    // go uncounted.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    const auto start = Clock::now();
    // One packet can yield no picture or several because of reordering, so frames are taken until
    // the decoder has none ready.
    auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            Sample(run.samples, run.pictures, frame->data[0], frame->linesize[0], frame->width, frame->height);
            ++run.pictures;
        }
    };
    for (AVPacket* packet : packets) {
        avcodec_send_packet(context, packet);
        drain();
    }
    // The null packet starts flushing, and drain then fetches the pictures still held for
    // reordering.
    avcodec_send_packet(context, nullptr);
    drain();
    run.seconds = Seconds(start, Clock::now());
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return run;
}

// Start codes counted while appending, 64 KiB samples.
double CountingSeconds(const std::vector<std::uint8_t>& es, std::uint32_t& counted)
{
    // Times Append alone, with no decoding. The stream goes through ten times and the returned
    // seconds are for one pass, while counted keeps the sum of all ten, which main divides.
    Nodratn2::BitstreamBuffer buffer;
    buffer.Allocate(1 << 20);
    counted = 0;
    const auto start = Clock::now();
    for (int round = 0; round < 10; ++round)
        for (std::size_t at = 0; at < es.size(); at += 65536) {
            const std::size_t n = std::min<std::size_t>(65536, es.size() - at);
            if (buffer.Used() + n + 16 > buffer.capacity) {
                // The count is taken over before the buffer is reset, and once more after the loop
                // for the blocks appended since.
                counted += buffer.total;
                buffer.Reset();
            }
            buffer.Append(es.data() + at, static_cast<std::uint32_t>(n));
        }
    counted += buffer.total;
    return Seconds(start, Clock::now()) / 10;
}

double ParserSeconds(const std::vector<std::uint8_t>& es, bool mpeg1, int& frames)
{
    // Ten passes like CountingSeconds, with a fresh parser for each so that no state carries over.
    // Frames are counted in the first pass only.
    const AVCodecID id = mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO;
    AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(id));
    const auto start = Clock::now();
    frames = 0;
    for (int round = 0; round < 10; ++round) {
        AVCodecParserContext* parser = av_parser_init(id);
        for (std::size_t at = 0; at < es.size(); at += 65536) {
            const std::uint8_t* p = es.data() + at;
            int left = static_cast<int>(std::min<std::size_t>(65536, es.size() - at));
            // The parser stops at a picture's end, so one block can need several calls, each going
            // on where the last one stopped.
            while (left > 0) {
                std::uint8_t* out = nullptr;
                int outSize = 0;
                const int used =
                    av_parser_parse2(parser, context, &out, &outSize, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
                p += used;
                left -= used;
                if (outSize && round == 0) ++frames;
            }
        }
        // The last picture, held until the end is told.
        std::uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize && round == 0) ++frames;
        av_parser_close(parser);
    }
    avcodec_free_context(&context);
    return Seconds(start, Clock::now()) / 10;
}


} // namespace

int main(int argc, char** argv)
{
    static constexpr const char* kUsage =
        "usage: discaro-mpegdec-bench [FOLDER]\n"
        "Pictures per second of the MPEG video decoding core against libmpeg2 and\n"
        "libavcodec; the streams are made with ffmpeg into FOLDER once\n"
        "(default /tmp/discaro-mpegdec-bench-grain).\n";
    int status = 0;
    const std::string folder = FolderArgument(argc, argv, kUsage, &status);
    // Either the usage was asked for or the arguments were wrong; status already tells which.
    if (folder.empty()) return status;
    bool allFaster = true;
    std::printf("%-10s %8s %9s %9s %9s %9s %9s %9s %7s %7s %7s\n", "stream", "pictures", "ours", "ours-sc",
                "mpeg2", "mpeg2-c", "lavc", "lavc-c", "vs-m2", "vs-lavc", "minPSNR");
    for (const StreamSpec& s : kStreams) {
        const std::vector<std::uint8_t> es = Stream(folder, s);
        if (es.empty()) {
            std::fprintf(stderr, "no stream %s\n", s.name);
            return 1;
        }
        const std::uint32_t features = Nodratn2::CpuFeatures();
        // Only the integer vector bit differs between these two runs; the other detected features
        // stay as they are in both.
        const Run simd = Best([&] { return Ours(es, features | Nodratn2::kCpuIntegerSimd); });
        const Run scalar = Best([&] { return Ours(es, features & ~std::uint32_t(Nodratn2::kCpuIntegerSimd)); });
        const Run m2 = Best([&] { return Libmpeg2InChild(es, -1); });
        const Run m2c = Best([&] { return Libmpeg2InChild(es, 0); });
        // Split once and shared by both libavcodec measurements. Sending a packet does not use it
        // up, so the packets stay owned here and are freed after the last run.
        const std::vector<AVPacket*> packets = Packets(es, s.mpeg1);
        const Run av = Best([&] { return Libavcodec(packets, s.mpeg1); });
        // libavcodec picks its routines when a codec is opened, so the flags must be forced before
        // the runs. Without the return to -1 the parser timing and the next stream would run
        // without acceleration as well.
        av_force_cpu_flags(0);
        const Run avc = Best([&] { return Libavcodec(packets, s.mpeg1); });
        av_force_cpu_flags(-1);
        for (AVPacket* p : packets) {
            // av_packet_free clears the pointer it is given, and the vector's elements are const,
            // hence the copy.
            AVPacket* q = p;
            av_packet_free(&q);
        }
        auto rate = [](const Run& r) { return r.seconds > 0 ? r.pictures / r.seconds : 0.0; };
        // Both kernel sets are held against libavcodec, and the vector one against libmpeg2 too;
        // the worst of the three counts.
        const double psnr = std::min({MinPsnr(simd.samples, av.samples), MinPsnr(scalar.samples, av.samples),
                                      MinPsnr(simd.samples, m2.samples)});
        std::printf("%-10s %8d %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f %7.1f\n", s.name, simd.pictures,
                    rate(simd), rate(scalar), rate(m2), rate(m2c), rate(av), rate(avc), rate(simd) / rate(m2),
                    rate(simd) / rate(av), psnr);
        std::printf("%-10s scalar/libmpeg2-c %.2f, libmpeg2 vs libavcodec %.1f dB, pictures: libavcodec %d, libmpeg2 %d\n",
                    "", rate(scalar) / rate(m2c), MinPsnr(m2.samples, av.samples), av.pictures, m2.pictures);
        // Three conditions: libavcodec's picture count, at least 50 dB, and at least the speed of
        // accelerated libmpeg2. The libavcodec speed and the start-code figures are printed but
        // decide nothing.
        if (simd.pictures != av.pictures || psnr < 50 || rate(simd) < rate(m2)) allFaster = false;

        std::uint32_t counted = 0;
        int parsed = 0;
        const double count = CountingSeconds(es, counted);
        const double parse = ParserSeconds(es, s.mpeg1, parsed);
        // The ratio is parser time over counting time, so above 1 counting is the faster.
        std::printf("%-10s start codes: %.0f MB/s (%u counted), mpegvideo parser %.0f MB/s (%d pictures), ratio %.2f\n",
                    "", es.size() / count / 1e6, counted / 10, es.size() / parse / 1e6, parsed, parse / count);
        std::fflush(stdout);
    }
    std::printf(allFaster ? "goal met: at least libmpeg2's pictures per second on every stream\n"
                          : "goal NOT met on some stream\n");
    return allFaster ? 0 : 1;
}
