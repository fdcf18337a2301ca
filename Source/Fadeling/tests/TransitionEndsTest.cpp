// Transition movies that are not made: frames that cannot be rendered and
// the encoder's failures, each ending the call as its kind says.
#include "MovieFixture.h"

#include "Utility/Exceptions.h"

namespace {

using TransitionEndsTest = FadelingTest::MovieFixture;

// Each case must give a null movie and leave no file behind. The calls with a foreign or null
// transition bypass Generate, which can only pass on what GetTransition returned.
TEST_F(TransitionEndsTest, FramesThatCannotBeMadeGiveNoMovie)
{
    // It reports the recorder's number 1000 and a valid duration, so only its identity sets it
    // apart from the manager's own object.
    struct FakeTransition final : ILSlideShowTransition {
        int GetNumber() override { return 1000; }
        void SetDuration(double) override { }
        double GetDuration() override { return 2000; }
    } fake;
    TestSupport::WriteFile(dir / "empty.bmp", "");
    struct Case {
        const char* name;
        int number;
        std::string first;
        std::string second;
    };
    // Empty paths make Generate fall back to the 480-line stills, so 1001 fails on its half-width
    // frame alone.
    const Case cases[] = {
        {"stills of two sizes", 1000, dir / "a480.bmp", dir / "small.bmp"},
        {"still that is no picture", 1000, dir / "empty.bmp", dir / "b480.bmp"},
        {"frame of another size", 1001, "", ""},
    };
    const std::string out = dir / "none.m2v";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is appended to, so it must go before each case for the line count to be this
        // case's own.
        std::filesystem::remove(log);
        EXPECT_FALSE(Generate(c.number, 2000, false, out, c.first, c.second));
        EXPECT_FALSE(std::filesystem::exists(out));
        // One refused request ends the run.
        EXPECT_LE(FadelingTest::LogLines(log).size(), 3u);
    }
    const Varnis::LFile a(Text(dir / "a480.bmp").GetString());
    EXPECT_EQ(manager->GenerateTransitionMovie(&fake, a, a, Text(out), 0, 0, 0, 1), nullptr) << "not the manager's";
    EXPECT_EQ(manager->GenerateTransitionMovie(nullptr, a, a, Text(out), 0, 0, 0, 1), nullptr);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(TransitionEndsTest, EncoderFailuresBecomeTheirExceptions)
{
    const std::string out = dir / "failed.m2v";
    EncoviaInjectFault(ENCOVIA_EVENT_WRITE_FAILED, 2);
    try {
        Generate(1000, 2000, true, out);
        ADD_FAILURE() << "no exception";
    } catch (const Varnis::FileWriteErrorException& e) {
        EXPECT_STREQ(e.what(), "TransitionGenerator::encodeMpeg");
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    EncoviaInjectFault(ENCOVIA_EVENT_OUT_OF_MEMORY, 0);
    try {
        Generate(1000, 2000, true, out);
        ADD_FAILURE() << "no exception";
    } catch (const Varnis::OutOfMemoryException& e) {
        EXPECT_STREQ(e.what(), "TransitionGenerator::encodeMpeg");
    }
    EXPECT_FALSE(std::filesystem::exists(out));

    // This event differs from the two above: the call returns null instead of throwing.
    EncoviaInjectFault(ENCOVIA_EVENT_NO_MOVIE, 3);
    EXPECT_FALSE(Generate(1000, 2000, true, out));
    EXPECT_FALSE(std::filesystem::exists(out));

    // A real write failure: the output's folder is missing.
    EncoviaInjectFault(0, 0);
    // The fault is cleared first, so the exception can only come from the path, whose folder is
    // never created.
    EXPECT_THROW(Generate(1000, 2000, true, dir / "missing/out.m2v"), Varnis::FileWriteErrorException);
}

} // namespace
