// A camcorder transport-stream tape through the capture package, the Tapex
// plug-in and its capture graph, run by discaro-capture in processes of
// their own: the cassette memory's recorded time, then an automatic capture
// of the whole tape into one file that holds the tape's packets, both on the
// virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "TapeDriver/SimTape.h"

namespace {

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CaptureRoad, ATapexTapeIsMeasuredByItsMemoryAndCapturedWhole)
{
    for (const char* module : {CAPTURE_FRAMEWORK_MODULE, REXIL_MODULE, TESSARO_MODULE})
        ASSERT_EQ(TestSupport::Run(Quote(DISCARO_REGSVR) + " --user " + Quote(module) + " >/dev/null"), 0) << module;
    TestSupport::TempDir dir;
    const std::string source = dir / "camcorder.ts", tape = dir / "tape", out = dir / "captured";
    std::filesystem::create_directory(out);
    ASSERT_EQ(TestSupport::Run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi "
                               "-i sine=frequency=440:sample_rate=48000 -t 6 -c:v mpeg2video -b:v 6M -c:a mp2 "
                               "-f mpegts " +
                               Quote(source)),
              0);
    // Long enough a blank after the recordings for the capture to end on it.
    ASSERT_EQ(TestSupport::Run(Quote(DISCARO_SIMTAPE) + " make " + Quote(tape) + " " + Quote(source) +
                               " --recordings 2 --blank-end 12"),
              0);
    std::string error;
    const auto cassette = Discaro::TapeDriver::LoadTape(tape, &error);
    ASSERT_TRUE(cassette) << error;
    std::uint32_t recordedMs = 0;
    for (const auto& s : cassette->stretches)
        if (s.recorded) recordedMs += (s.endAtn - s.startAtn) * 10;

    // The scan of a Tapex tape reads its cassette memory.
    const std::string scan = TestSupport::Capture(Quote(DISCARO_CAPTURE) + " " + Quote(tape) + " " + Quote(out) +
                                                  " scan 2>&1");
    EXPECT_NE(scan.find("event 4 error 0 file  date 0 cause 0 progress 0 record " + std::to_string(recordedMs) + " "),
              std::string::npos)
        << scan;

    // On the virtual clock (the poll's cassette-memory check once waited
    // there for the AV/C lock its own worker held): the capture ends after
    // the blank outlasts the no-recording time.
    const std::string run = TestSupport::Capture(Quote(DISCARO_CAPTURE) + " " + Quote(tape) + " " + Quote(out) +
                                                 " auto 2>&1; echo status $?");
    EXPECT_NE(run.find("event 3 error 0 file  date 0 cause 0 "), std::string::npos) << run;
    EXPECT_NE(run.find("status 0"), std::string::npos) << run;
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(out)) files.push_back(f.path().string());
    ASSERT_EQ(files.size(), 1u) << run;
    EXPECT_EQ(files[0].substr(files[0].size() - 8), "-001.tpx");
    const std::string captured = Read(files[0]);
    ASSERT_GT(captured.size(), 564u);
    EXPECT_TRUE(captured.substr(564) == Read(cassette->media.string())) << "no DIT on this tape: all of it";
    EXPECT_EQ(TestSupport::Capture("ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 " +
                                   Quote(files[0]) + " | sort -u"),
              "mp2\nmpeg2video\n");
    EXPECT_EQ(TestSupport::Capture("ffmpeg -v error -nostdin -i " + Quote(files[0]) + " -f null - 2>&1"), "");
}

} // namespace
