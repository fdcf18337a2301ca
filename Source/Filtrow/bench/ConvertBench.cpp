// discaro-convert-bench: raw DV to an MPEG-2 program stream through ILFiltrow
// against `ffmpeg -target ntsc-dvd` at the same video bit rate, one encoding
// thread each: frames per second of both, and the PSNR of both outputs
// against the DV source (ffmpeg's psnr filter). Run by hand:
//
//   discaro-convert-bench [--seconds N] [--rate BITS] [--emit DIR]
//
// Passes when our frame rate is at least 0.8 of ffmpeg's and our PSNR is
// within 0.5 dB of ffmpeg's.
#include "Base/testing/Commands.h"
#include "Filtrow/ILFiltrow.h"

#include "Pfsrc/SKObservable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include "Base/testing/BenchProgram.h"

using namespace Varnis;

namespace {

// The redirection binds to the last command of a pipeline, so a caller that pipes has to redirect
// the earlier stages itself, as Psnr does for ffmpeg.
std::string Capture(const std::string& command)
{
    return TestSupport::Output(command + " 2>&1");
}

// Has ffmpeg decode both files and compare them frame by frame; the psnr filter logs its summary
// to standard error, which must join the pipe for grep to see it. Returns -1 when no average was
// printed.
double Psnr(const std::string& mpeg, const std::string& dv)
{
    const std::string out = Capture("ffmpeg -nostdin -i '" + mpeg + "' -i '" + dv +
                                    "' -lavfi '[0:v][1:v]psnr' -f null - 2>&1 | grep average:");
    const auto at = out.find("average:");
    // The 8 steps over the label itself, and atof stops at the next blank: "average:38.25
    // min:30.1" gives 38.25.
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 8);
}

// Each notice overwrites the code, so after the run it holds the final one; -1 means that no
// notice came.
class Last final : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        // The void pointer goes back to the base class first, since dynamic_cast needs a
        // polymorphic type to tell a converter result from another command's.
        if (const auto* r = dynamic_cast<const LFiltrowResult*>(static_cast<LCommandResult*>(argument)))
            code = r->m_resultCode;
    }
    int code = -1;
};

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-convert-bench [--seconds S] [--rate BPS] [--emit DIR]\n";

int main(int argc, char** argv)
{
    // A negative status means that the run goes on; zero or more is the exit status.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--seconds", "--rate", "--emit"});
        status >= 0)
        return status;
    int seconds = 20;
    unsigned rate = 6000000;
    std::string dir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds") seconds = std::atoi(argv[i + 1]);
        if (arg == "--rate") rate = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (arg == "--emit") dir = argv[i + 1];
    }
    if (dir.empty()) dir = (std::filesystem::temp_directory_path() / "discaro-convertbench").string();
    std::filesystem::create_directories(dir);
    const std::string dv = dir + "/source.dv", ours = dir + "/ours.mpg", theirs = dir + "/ffmpeg.mpg";
    TestSupport::RunCommand(("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                 "sine=frequency=440:sample_rate=48000 -t " +
                 std::to_string(seconds) + " -ac 2 -target ntsc-dv '" + dv + "'")
                    .c_str());
    // An NTSC DV frame takes 120000 bytes, so a source of 2400000 bytes counts as 20 frames.
    const double frames = static_cast<double>(std::filesystem::file_size(dv) / 120000);

    ILFiltrow* converter = CreateFiltrow();
    Last last;
    // Registered before Start so that no notice is missed.
    converter->AddObserver(&last);
    converter->SetInputVideoFile(LFile(LString(Utf8ToUtf16(dv))), 1);
    converter->SetOutputVideoFile(LFile(LString(Utf8ToUtf16(ours))), 5, rate);
    auto start = std::chrono::steady_clock::now();
    converter->Start();
    // Waits for the end of the conversion, so the clock covers all of it and last.code can be read
    // afterwards.
    converter->Join(0);
    const double ourSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // This time includes the start of the ffmpeg process.
    start = std::chrono::steady_clock::now();
    TestSupport::RunCommand(("ffmpeg -nostdin -y -loglevel error -threads 1 -i '" + dv + "' -target ntsc-dvd -threads 1 -b:v " +
                 std::to_string(rate) + " '" + theirs + "'")
                    .c_str());
    const double theirSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const double ourFps = frames / ourSeconds, theirFps = frames / theirSeconds;
    const double ourPsnr = Psnr(ours, dv), theirPsnr = Psnr(theirs, dv);
    std::printf("frames %.0f at %u bit/s\n", frames, rate);
    std::printf("ILFiltrow  %7.1f frames/s  PSNR %.2f dB  (result %d)\n", ourFps, ourPsnr, last.code);
    std::printf("ffmpeg     %7.1f frames/s  PSNR %.2f dB\n", theirFps, theirPsnr);
    // With ffmpeg at 200 frames/s and 38.0 dB, ours needs 160 frames/s and 37.5 dB.
    const bool speed = ourFps >= 0.8 * theirFps, quality = ourPsnr >= theirPsnr - 0.5;
    std::printf("speed %.2fx of ffmpeg (%s), PSNR %+.2f dB (%s)\n", ourFps / theirFps, speed ? "ok" : "SLOW",
                ourPsnr - theirPsnr, quality ? "ok" : "WORSE");
    return last.code == 1 && speed && quality ? 0 : 1;
}
