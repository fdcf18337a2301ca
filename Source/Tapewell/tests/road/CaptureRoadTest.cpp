// Camcorder transport-stream tapes through the capture package, the Tapex
// plug-in and its capture graph, run by discaro-capture in processes of
// their own, on the virtual clock: the cassette memory's recorded time, then
// an automatic capture of the whole tape into files that hold the tape's
// packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "TapeDriver/SimTape.h"
#include "TsReaders/testing/TsStreamMaker.h"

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

void RegisterPlugins()
{
    for (const char* module : {CAPTURE_FRAMEWORK_MODULE, REXIL_MODULE, TESSARO_MODULE})
        ASSERT_EQ(TestSupport::Run(Quote(DISCARO_REGSVR) + " --user " + Quote(module) + " >/dev/null"), 0) << module;
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(folder)) files.push_back(f.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Scans the tape (a Tapex scan reads its cassette memory: event 4 with the
// recorded time) and captures it automatically into out; the files made.
std::vector<std::string> ScanAndCapture(const std::string& tape, const std::string& out, std::uint32_t recordedMs)
{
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
    return FilesIn(out);
}

// The pictures and the sound decode without complaint (a camcorder's
// auxiliary data, which ffprobe does not name, may be beside them).
void ExpectMpegVideoAndSound(const std::string& file)
{
    std::string streams;
    for (const char* kind : {"v", "a"})
        streams += TestSupport::Capture("ffprobe -v error -select_streams " + std::string(kind) +
                                        " -show_entries stream=codec_name -of default=nw=1:nk=1 " + Quote(file) +
                                        " | sort -u");
    EXPECT_EQ(streams, "mpeg2video\nmp2\n") << file;
    EXPECT_EQ(TestSupport::Capture("ffmpeg -v error -nostdin -i " + Quote(file) + " -f null - 2>&1"), "") << file;
}

TEST(CaptureRoad, ATapexTapeIsMeasuredByItsMemoryAndCapturedWhole)
{
    RegisterPlugins();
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

    const std::vector<std::string> files = ScanAndCapture(tape, out, recordedMs);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 8), "-001.tpx");
    const std::string captured = Read(files[0]);
    ASSERT_GT(captured.size(), 564u);
    EXPECT_TRUE(captured.substr(564) == Read(cassette->media.string())) << "no DIT on this tape: all of it";
    ExpectMpegVideoAndSound(files[0]);
}

// Twenty minutes of a camcorder's tape in four recordings of five minutes,
// at a low rate so that it stays small. The stream dates them ten minutes
// apart; the cassette memory dates the third before the second, so the
// memory's recorded time ends there, while the capture takes all four, a
// file per recording.
TEST(CaptureRoad, AFourRecordingTapexTapeWithADateGoingBack)
{
    RegisterPlugins();
    TestSupport::TempDir dir;
    const std::string video = dir / "video.m2v", audio = dir / "audio.mp2";
    constexpr int kSeconds = 300;
    ASSERT_EQ(TestSupport::Run("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=128x96:rate=30000/1001 -t " +
                               std::to_string(kSeconds) +
                               " -c:v mpeg2video -bf 0 -g 15 -b:v 80k -maxrate 80k -bufsize 400k -aspect 4:3 "
                               "-f mpeg2video " +
                               Quote(video)),
              0);
    ASSERT_EQ(TestSupport::Run("ffmpeg -v error -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
                               std::to_string(kSeconds) + " -ac 1 -c:a mp2 -b:a 32k -f mp2 " + Quote(audio)),
              0);
    std::vector<TsMaker::Segment> recordings;
    for (const int minute : {0, 10, 20, 30}) {
        TsMaker::Segment s;
        s.videoEs = video;
        s.audioEs = audio;
        s.time = {2024, 6, 1, 6, 10, minute, 0};
        recordings.push_back(s);
    }
    const TsMaker::Made made = TsMaker::MakeStream(recordings);
    ASSERT_FALSE(made.bytes.empty());
    ASSERT_EQ(made.ditPackets.size(), 3u);

    // Each recording filled with null packets to its five minutes at the
    // tape's rate, spread through it as a camcorder records.
    using namespace Discaro::TapeDriver;
    constexpr std::uint32_t kRate = 400000;
    const std::size_t periods = static_cast<std::size_t>(kSeconds * 30000 / 1001);
    const std::size_t wanted = periods * StreamFrameBytes(StreamKind::Ts525, kRate) / 188;
    const std::string source = dir / "camcorder.ts";
    {
        std::string null(188, '\xFF');
        null[0] = 0x47;
        null[1] = 0x1F;
        null[3] = 0x10;
        std::ofstream stream(source, std::ios::binary);
        for (std::size_t r = 0; r < recordings.size(); ++r) {
            const std::size_t first = r ? made.ditPackets[r - 1] : 0;
            const std::size_t end = r + 1 < recordings.size() ? made.ditPackets[r] : made.packets;
            const std::size_t packets = end - first;
            ASSERT_LE(packets, wanted) << "the tape's rate is too low for recording " << r;
            for (std::size_t i = 0, written = 0; i < packets; ++i) {
                stream.write(reinterpret_cast<const char*>(made.bytes.data()) + (first + i) * 188, 188);
                for (++written; written < wanted * (i + 1) / packets; ++written) stream << null;
            }
        }
        ASSERT_TRUE(stream.flush());
    }
    const std::string tape = dir / "tape", out = dir / "captured";
    std::filesystem::create_directory(out);
    ASSERT_EQ(TestSupport::Run(Quote(DISCARO_SIMTAPE) + " make " + Quote(tape) + " " + Quote(source) +
                               " --recordings 4 --blank-end 12 --rate " + std::to_string(kRate) +
                               " --minutes 0,10,-10,30"),
              0);
    std::filesystem::remove(source);
    std::string error;
    const auto cassette = Discaro::TapeDriver::LoadTape(tape, &error);
    ASSERT_TRUE(cassette) << error;
    std::vector<TapeStretch> recorded;
    for (const auto& s : cassette->stretches)
        if (s.recorded) recorded.push_back(s);
    ASSERT_EQ(recorded.size(), 4u);
    const std::uint32_t apf = AtnPerFrame(cassette->kind);
    for (const auto& s : recorded) EXPECT_EQ((s.endAtn - s.startAtn) / apf, periods) << "five minutes each";

    // The memory's recordings up to the one dated before its predecessor.
    const std::uint32_t beforeBackwardMs =
        (recorded[0].endAtn - recorded[0].startAtn + recorded[1].endAtn - recorded[1].startAtn) * 10;
    const std::vector<std::string> files = ScanAndCapture(tape, out, beforeBackwardMs);
    ASSERT_EQ(files.size(), 4u);
    const std::string media = Read(cassette->media.string());
    for (std::size_t r = 0; r < files.size(); ++r) {
        SCOPED_TRACE(files[r]);
        EXPECT_EQ(files[r].substr(files[r].size() - 8), "-00" + std::to_string(r + 1) + ".tpx");
        // The recording's packets, less the DIT that opens every one after the first.
        const std::size_t from = recorded[r].firstFrame * cassette->frameBytes;
        const std::size_t to = from + (recorded[r].endAtn - recorded[r].startAtn) / apf * cassette->frameBytes;
        std::string expected;
        for (std::size_t at = from; at + 188 <= to; at += 188) {
            const unsigned pid = (static_cast<unsigned char>(media[at + 1]) & 0x1F) << 8 |
                static_cast<unsigned char>(media[at + 2]);
            if (pid != 0x1E) expected.append(media, at, 188);
        }
        const std::string captured = Read(files[r]);
        ASSERT_GT(captured.size(), 564u);
        EXPECT_TRUE(captured.substr(564) == expected)
            << captured.size() - 564 << " bytes captured of " << expected.size();
        ExpectMpegVideoAndSound(files[r]);
    }
}

} // namespace
