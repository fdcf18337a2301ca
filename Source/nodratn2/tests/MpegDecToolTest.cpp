// The decoder driver over files: its peak memory does not grow with the
// stream's length.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

namespace {

struct DecodeRun {
    int status = -1;
    long peakKib = 0;
};

// The driver on IN, its pictures thrown away; the child's own peak
// resident size, from its resource use. It is forked, not spawned: a
// spawned child shares the test's memory until it runs the driver and
// would report the test's peak as its own.
DecodeRun Decode(const std::string& in)
{
    DecodeRun run;
    const std::string program = DISCARO_MPEGDEC;
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(program.c_str(), program.c_str(), in.c_str(), "/dev/null", static_cast<char*>(nullptr));
        _exit(127);
    }
    rusage usage{};
    if (wait4(pid, &run.status, 0, &usage) != pid) return run;
    run.peakKib = usage.ru_maxrss;
    return run;
}

TEST(MpegDecTool, PeakMemoryDoesNotGrowWithTheStream)
{
    TestSupport::TempDir dir;
    const std::string shortStream = dir / "short.m2v";
    ASSERT_EQ(0,
              TestSupport::Run(
                  "ffmpeg -nostdin -y -f lavfi -i 'testsrc=size=720x576:rate=25:duration=1,noise=alls=30:allf=t' "
                  "-c:v mpeg2video -q:v 2 -g 12 -bf 2 -f mpeg2video '" +
                  shortStream + "'"));
    // Noise makes some 4 MB a second; the short stream over and over makes
    // some 48 MB, decoded as one stream.
    const std::string longStream = dir / "long.m2v";
    {
        const std::string once = TestSupport::ReadFile(shortStream);
        std::ofstream out(longStream, std::ios::binary);
        for (int i = 0; i < 12; ++i) out << once;
    }
    ASSERT_GT(std::filesystem::file_size(longStream), 40u << 20);

    const DecodeRun small = Decode(shortStream);
    const DecodeRun large = Decode(longStream);
    ASSERT_TRUE(WIFEXITED(small.status) && WEXITSTATUS(small.status) == 0);
    ASSERT_TRUE(WIFEXITED(large.status) && WEXITSTATUS(large.status) == 0);
    // Holding the stream would add its 48 MB; the window and the frame
    // stores are the same for both.
    EXPECT_LT(large.peakKib - small.peakKib, 8 * 1024) << small.peakKib << " KiB then " << large.peakKib << " KiB";
}

} // namespace
