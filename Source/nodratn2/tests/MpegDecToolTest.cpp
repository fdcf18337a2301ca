// The decoder driver over files: its peak memory does not grow with the
// stream's length, and it reads and writes pictures as before.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"

extern char** environ;

namespace {

struct DecodeRun {
    int status = -1;
    long peakKib = 0;
};

// The driver on IN, its pictures thrown away; the child's own peak
// resident size, from its resource use.
DecodeRun Decode(const std::string& in)
{
    DecodeRun run;
    const std::string program = DISCARO_MPEGDEC;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(in.c_str()), const_cast<char*>("/dev/null"),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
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
