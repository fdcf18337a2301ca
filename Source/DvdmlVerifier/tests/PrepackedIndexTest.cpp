// The prepacker's index of a stream the derivation asks about: taken as it
// is when whole, made when missing or damaged, and no answer for a stream of
// another kind or none at all.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "DvdmlVerifier/PrepackedIndex.h"
#include "MirelStager/IndexFileNames.h"

namespace {

using MirelStager::IndexFileKind;
using MirelStager::IndexFilePath;
using MirelStager::StreamKind;

ino_t Inode(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(PrepackedIndex, AWholeIndexIsTakenAndAMissingOrDamagedOneMadeAgain)
{
    TestSupport::TempDir dir;
    const std::string video = dir / "title.m2v", sound = dir / "title.ac3";
    ASSERT_EQ(0, TestSupport::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=2 "
                                  "-c:v mpeg2video -aspect 4:3 -g 15 -b:v 6M -f mpeg2video '" +
                                  video + "' </dev/null"));
    ASSERT_EQ(0, TestSupport::Run("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000:duration=2 -ac 2 "
                                  "-c:a ac3 -b:a 192k -f ac3 '" +
                                  sound + "' </dev/null"));
    const struct Stream {
        std::string path;
        StreamKind kind, other;
    } streams[] = {{video, StreamKind::MpegVideo, StreamKind::AC3}, {sound, StreamKind::AC3, StreamKind::MpegVideo}};
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.path);
        const std::string index = IndexFilePath(s.path, IndexFileKind::Index);
        const std::string plan = IndexFilePath(s.path, IndexFileKind::PackPlan);
        // What the engine answers of the stream, by kind.
        auto figures = [&](MirelStager::CPrePackEngine& engine) {
            return s.kind == StreamKind::MpegVideo ? engine.Video().GetNumberGop()
                                                   : engine.Audio().GetNumberChannels() * 1000 +
                    engine.Audio().GetNumberPacks();
        };

        MirelStager::CPrePackEngine made;
        ASSERT_TRUE(DvdmlVerifier::LoadPrepacked(s.path, s.kind, made));
        const int expected = figures(made);
        EXPECT_GT(expected, 0);
        const std::string wholeIndex = TestSupport::ReadFile(index);
        const std::string wholePlan = TestSupport::ReadFile(plan);
        ASSERT_FALSE(wholeIndex.empty());

        // Whole: taken, not made again (the files are the same ones).
        const ino_t indexInode = Inode(index), planInode = Inode(plan);
        MirelStager::CPrePackEngine taken;
        ASSERT_TRUE(DvdmlVerifier::LoadPrepacked(s.path, s.kind, taken));
        EXPECT_EQ(figures(taken), expected);
        EXPECT_EQ(Inode(index), indexInode);
        EXPECT_EQ(Inode(plan), planInode);

        // Cut short or missing: made again, the same files.
        for (const bool missing : {false, true}) {
            SCOPED_TRACE(missing ? "missing" : "cut short");
            if (missing)
                std::filesystem::remove(index);
            else
                TestSupport::WriteFile(index, wholeIndex.substr(0, wholeIndex.size() - 5));
            MirelStager::CPrePackEngine again;
            ASSERT_TRUE(DvdmlVerifier::LoadPrepacked(s.path, s.kind, again));
            EXPECT_EQ(figures(again), expected);
            EXPECT_TRUE(TestSupport::ReadFile(index) == wholeIndex);
            EXPECT_TRUE(TestSupport::ReadFile(plan) == wholePlan);
        }

        // Asked as another kind, with its index whole or not: no answer.
        MirelStager::CPrePackEngine other;
        EXPECT_FALSE(DvdmlVerifier::LoadPrepacked(s.path, s.other, other));
        std::filesystem::remove(index);
        MirelStager::CPrePackEngine otherMade;
        EXPECT_FALSE(DvdmlVerifier::LoadPrepacked(s.path, s.other, otherMade));
    }
    MirelStager::CPrePackEngine none;
    EXPECT_FALSE(DvdmlVerifier::LoadPrepacked(dir / "gone.m2v", StreamKind::MpegVideo, none));
    EXPECT_FALSE(DvdmlVerifier::LoadPrepacked("", StreamKind::MpegVideo, none));
}
