#pragma once
// What the decoder benchmarks share: the streams (made with ffmpeg once into
// a folder and held in memory), the clock, the best of three runs and
// libavcodec's packets of a stream.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Base/ProgramUsage.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Nodratn2Bench {

struct StreamSpec {
    const char* name;
    const char* encode; // ffmpeg output options
    const char* source;
    int width, height;
    bool mpeg1;
};

// 2100 pictures each. testsrc2 alone reaches the smallest quantiser below
// 6 Mbit/s; film grain makes the encoder spend what each rate allows.
inline const StreamSpec kStreams[] = {
    {"ntsc-6m", "-c:v mpeg2video -b:v 6M -maxrate 6M -bufsize 1835k -g 15 -bf 2 -flags +ildct+ilme",
     "testsrc2=size=720x480:rate=30000/1001,noise=alls=10:allf=t", 720, 480, false},
    {"ntsc-9m", "-c:v mpeg2video -b:v 9M -maxrate 9M -bufsize 1835k -g 15 -bf 2 -flags +ildct+ilme",
     "testsrc2=size=720x480:rate=30000/1001,noise=alls=10:allf=t", 720, 480, false},
    {"pal-6m", "-c:v mpeg2video -b:v 6M -maxrate 6M -bufsize 1835k -g 15 -bf 2 -flags +ildct+ilme",
     "testsrc2=size=720x576:rate=25,noise=alls=10:allf=t", 720, 576, false},
    {"pal-9m", "-c:v mpeg2video -b:v 9M -maxrate 9M -bufsize 1835k -g 15 -bf 2 -flags +ildct+ilme",
     "testsrc2=size=720x576:rate=25,noise=alls=10:allf=t", 720, 576, false},
    {"mpeg1-sif", "-c:v mpeg1video -b:v 1150k -g 15 -bf 2", "testsrc2=size=352x240:rate=30000/1001,noise=alls=10:allf=t",
     352, 240, true},
};
inline constexpr int kPictures = 2100;

// The thread's processor time: the machine may be shared, and a decoder
// preempted for a while should not look slow for it.
struct Clock {
    using time_point = double;
    static double now()
    {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
};

inline double Seconds(double a, double b)
{
    return b - a;
}

// The best of three runs.
template <typename F>
auto Best(F run)
{
    auto best = run();
    for (int i = 1; i < 3; ++i) {
        auto r = run();
        if (r.seconds < best.seconds) best = std::move(r);
    }
    return best;
}

inline std::vector<AVPacket*> Packets(const std::vector<std::uint8_t>& es, bool mpeg1)
{
    const AVCodecID id = mpeg1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO;
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(id));
    std::vector<AVPacket*> packets;
    const std::uint8_t* p = es.data();
    std::size_t left = es.size();
    // Once the data is used up, empty calls until one gives nothing: the
    // parser holds the last picture until then.
    for (;;) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const bool flushing = left == 0;
        const int used = av_parser_parse2(parser, context, &out, &outSize, flushing ? nullptr : p,
                                          static_cast<int>(left), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        p += used;
        left -= static_cast<std::size_t>(used);
        if (outSize) {
            AVPacket* packet = av_packet_alloc();
            av_new_packet(packet, outSize);
            std::memcpy(packet->data, out, static_cast<std::size_t>(outSize));
            packets.push_back(packet);
        }
        if (flushing && !outSize) break;
    }
    av_parser_close(parser);
    avcodec_free_context(&context);
    return packets;
}

// ffmpeg with an argument vector of the program's own literals; not through
// system(), which would hold off SIGINT while the encoder runs.
inline bool RunFfmpeg(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find(' ', at);
        words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return words;
}

inline std::vector<std::uint8_t> Stream(const std::string& folder, const StreamSpec& s)
{
    const std::string path = folder + "/" + s.name + (s.mpeg1 ? ".m1v" : ".m2v");
    if (!std::filesystem::exists(path)) {
        std::fprintf(stderr, "making %s\n", path.c_str());
        std::vector<std::string> arguments = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                              s.source, "-frames:v", std::to_string(kPictures)};
        for (const std::string& w : Words(s.encode)) arguments.push_back(w);
        for (const std::string& w : {std::string("-f"), std::string(s.mpeg1 ? "mpeg1video" : "mpeg2video"),
                                     path + ".part"})
            arguments.push_back(w);
        std::error_code ec;
        if (!RunFfmpeg(arguments)) return {};
        std::filesystem::rename(path + ".part", path, ec);
        if (ec) return {};
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The streams' folder from the command line (made when missing); empty
// after printing the usage (exit status in *status).
inline std::string FolderArgument(int argc, char** argv, const char* usage, int* status)
{
    *status = 0;
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) {
        *status = Discaro::ProgramUsage::Help(usage);
        return {};
    }
    if (argc > 2 || Discaro::ProgramUsage::HasUnknownOption(argc, argv)) {
        *status = Discaro::ProgramUsage::Wrong(usage);
        return {};
    }
    const std::string folder = argc > 1 ? argv[1] : "/tmp/discaro-mpegdec-bench-grain";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

} // namespace Nodratn2Bench
