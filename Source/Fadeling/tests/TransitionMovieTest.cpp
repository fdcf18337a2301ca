// Transition movies: frame requests and times as the plug-in sees them, what
// the outside decoders read back, the effects' geometry, and the driver.
#include "MovieFixture.h"

#include "Utility/Exceptions.h"

namespace {

using FadelingTest::Bgr;
using FadelingTest::Place;
using TransitionMovieTest = FadelingTest::MovieFixture;

using FadelingTest::First;
using FadelingTest::kBlack;
using FadelingTest::kGreen;
using FadelingTest::kRed;
using FadelingTest::kWhite;

// The render times expected in the log, in milliseconds. The rate is in hundredths of a frame per
// second, so 100000 / rate is one frame's length: 50 frames at 2500 give 40, 80 up to 1960, then
// 0.
std::vector<int> Times(unsigned frames, unsigned rate, unsigned duration)
{
    std::vector<int> times;
    // The cap keeps a time below the duration. With one frame the loop does not run, so a negative
    // duration turned unsigned by the caller is never used.
    for (unsigned k = 1; k < frames; ++k) times.push_back(static_cast<int>(std::min(k * 100000 / rate, duration - 1)));
    times.push_back(0); // the closing frame
    return times;
}

TEST_F(TransitionMovieTest, FramesAndTimesFollowDurationAndRate)
{
    struct Case {
        double ms;
        bool pal;
        int frames;
        const char* rate;
    };
    // The counts are whole frames that fit, with at least one: 1999.9 ms is cut to 1999, and 1999
    // * 25 / 1000 gives 49; 30 ms holds no whole PAL frame and still yields the closing one. NTSC
    // counts with 30 a second, hence 60 for 2000 ms.
    const Case cases[] = {
        {2000, true, 50, "25/1"},   {2000, false, 60, "30000/1001"}, {1000, true, 25, "25/1"}, {30, true, 1, "25/1"},
        {1999.9, true, 49, "25/1"}, {-40, false, 1, "30000/1001"}, // no frames of its own, just the closing one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + (c.pal ? " PAL" : " NTSC"));
        // RenderTimes reads the whole log, so lines from the case before would be counted too.
        std::filesystem::remove(log);
        const std::string out = dir / "movie.m2v";
        // The pointer has to live until the probing and decoding are done, because releasing it
        // deletes the file.
        auto movie = Generate(1000, c.ms, c.pal, out);
        ASSERT_TRUE(movie);
        // The plug-in is told a round 30 frames a second for NTSC, while the stream itself carries
        // 30000/1001.
        const unsigned rate = c.pal ? 2500 : 3000;
        const int ms = static_cast<int>(c.ms);
        EXPECT_EQ(RenderTimes(std::to_string(ms) + " " + std::to_string(rate) + " pictures"),
                  Times(static_cast<unsigned>(c.frames), rate, static_cast<unsigned>(ms)));
        EXPECT_EQ(FadelingTest::Probe(out, "r_frame_rate,nb_read_frames"),
                  std::string("r_frame_rate=") + c.rate + "\nnb_read_frames=" + std::to_string(c.frames) + "\n");
        // The recorder shows the first picture of each pair: the first
        // still, then the second alone at the close.
        const int h = c.pal ? 576 : 480;
        // A movie of one frame has only the closing picture, so the check against the first still
        // is left out there.
        const std::vector<int> wanted = c.frames > 1 ? std::vector<int>{0, c.frames - 1} : std::vector<int>{0};
        const auto frames = FadelingTest::DecodeFrames(out, wanted, 720, h);
        ASSERT_EQ(frames.size(), wanted.size());
        if (c.frames > 1) {
            EXPECT_GE(FadelingTest::Psnr(frames.front(),
                                         [h](std::size_t i) {
                                             // i counts bytes of a top-first picture with three
                                             // bytes a pixel in blue, green, red order; p is the
                                             // pixel, split into column and row by the width of
                                             // 720.
                                             const std::size_t p = i / 3;
                                             const Bgr b =
                                                 First(static_cast<int>(p % 720), static_cast<int>(p / 720), 720, h);
                                             return double(i % 3 == 0 ? b.b : i % 3 == 1 ? b.g : b.r);
                                         }),
                      30.0);
        }
        EXPECT_GE(FadelingTest::Psnr(frames.back(),
                                     [](std::size_t i) {
                                         return double(i % 3 == 0 ? kGreen.b : i % 3 == 1 ? kGreen.g : kGreen.r);
                                     }),
                  30.0);
        // The file goes with its last reference.
        movie.reset();
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// Checks the built-in crossfade against a blend computed here from the bytes of the two BMP files.
TEST_F(TransitionMovieTest, CrossfadeFramesAreTheBlendOfTheStills)
{
    const std::string out = dir / "fade.m2v";
    // Gradients running in different directions make a swapped channel, a flipped picture or a
    // wrong share show up as a low PSNR, which flat stills could hide.
    FadelingTest::WriteBmp(dir / "ga.bmp", 720, 576, [](int x, int y) {
        return Bgr{static_cast<std::uint8_t>(x * 255 / 719), static_cast<std::uint8_t>(y * 255 / 575), 30};
    });
    FadelingTest::WriteBmp(dir / "gb.bmp", 720, 576, [](int x, int y) {
        return Bgr{200, static_cast<std::uint8_t>(255 - x * 255 / 719), static_cast<std::uint8_t>(y * 200 / 575)};
    });
    auto movie = Generate(0, 2000, true, out, dir / "ga.bmp", dir / "gb.bmp");
    ASSERT_TRUE(movie);
    // Skips the 14-byte file header and the 40-byte info header. A row of 720 * 3 = 2160 bytes is
    // a multiple of four, so the rows follow each other without padding.
    const std::string a = TestSupport::ReadFile(dir / "ga.bmp").substr(54);
    const std::string b = TestSupport::ReadFile(dir / "gb.bmp").substr(54);
    // Frame k is at 40k ms; the blend has eight levels, so its share of
    // the second still is the nearest eighth.
    const std::vector<int> ks = {5, 10, 25, 40, 49};
    std::vector<int> numbers;
    // k counts from 1 and the decoder from 0, so the frame at 200 ms, k = 5, is decoded as number
    // 4.
    for (int k : ks) numbers.push_back(k - 1);
    const auto frames = FadelingTest::DecodeFrames(out, numbers, 720, 576);
    ASSERT_EQ(frames.size(), ks.size());
    for (std::size_t f = 0; f < ks.size(); ++f) {
        const int k = ks[f];
        SCOPED_TRACE(k);
        // Adding half of 2000 rounds to the nearest level: k = 5 gives 2600 / 2000 = 1, k = 25
        // gives 4, and k = 49 gives 16680 / 2000 = 8, the second still alone already before the
        // closing frame.
        const int level = (40 * k * 8 + 1000) / 2000;
        EXPECT_GE(FadelingTest::Psnr(frames[f],
                                     [&](std::size_t i) {
                                         // Decoded rows are top first, BMP rows bottom first.
                                         const std::size_t row = i / (720 * 3), column = i % (720 * 3);
                                         // Turns the row over: decoded row 0 is the last row in
                                         // the file, at 575 * 2160.
                                         const std::size_t at = (575 - row) * 720 * 3 + column;
                                         return (static_cast<unsigned char>(a[at]) * (8 - level) +
                                                 static_cast<unsigned char>(b[at]) * level) /
                                             8.0;
                                     }),
                  30.0);
    }
}

// Halfway through each of our effects: which still shows where.
TEST_F(TransitionMovieTest, EffectsHalfwayShowEachStillWhereExpected)
{
    struct Probe {
        int x, y;
        Bgr colour;
    };
    // The mean of kRed and kGreen, channel by channel: (40 + 60) / 2, (40 + 200) / 2 and (200 +
    // 60) / 2.
    const Bgr mix{50, 120, 130};
    struct Case {
        int number;
        const char* name;
        std::vector<Probe> probes;
    };
    // The white cross tells pushes from wipes. Its upright bar covers columns 344 to 375; a push
    // left by half the width, 360, takes it to -16 to 15, so column 4 is white. In a wipe the
    // still stays put, so row 288 is still white at column 200.
    const std::vector<Case> cases = {
        {100, "wipe from left", {{180, 144, kGreen}, {540, 144, kRed}}},
        {101, "wipe from right", {{180, 144, kRed}, {540, 144, kGreen}, {200, 288, kWhite}}},
        {102, "wipe from top", {{180, 144, kGreen}, {180, 432, kRed}}},
        {103, "wipe from bottom", {{180, 144, kRed}, {180, 432, kGreen}}},
        {104, "push left", {{4, 100, kWhite}, {180, 144, kRed}, {540, 144, kGreen}}},
        {105, "push up", {{100, 4, kWhite}, {180, 144, kRed}, {180, 432, kGreen}}},
        {106, "box in", {{250, 200, kRed}, {20, 20, kGreen}, {700, 560, kGreen}}},
        {107, "box out", {{250, 200, kGreen}, {20, 20, kRed}, {700, 560, kRed}}},
        {108, "circle", {{250, 200, kGreen}, {20, 20, kRed}, {700, 20, kRed}}},
        {200, "crossfade", {{180, 144, mix}}},
        {201, "through black", {{180, 144, kBlack}, {360, 288, kBlack}}},
        {202, "through white", {{180, 144, kWhite}}},
    };
    // Compares one pixel with a tolerance of 23 a channel, since the encoding is lossy. The casts
    // matter: a plain char may be signed and would turn 200 into -56.
    auto near = [](const std::string& frame, const Probe& p) {
        const std::size_t at = (static_cast<std::size_t>(p.y) * 720 + p.x) * 3;
        const int d[3] = {static_cast<unsigned char>(frame[at]) - p.colour.b,
                          static_cast<unsigned char>(frame[at + 1]) - p.colour.g,
                          static_cast<unsigned char>(frame[at + 2]) - p.colour.r};
        return std::abs(d[0]) < 24 && std::abs(d[1]) < 24 && std::abs(d[2]) < 24;
    };
    // 400 ms at 25 frames a second: frame 5 of 10 is at 200 ms.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir / "effect.m2v";
        auto movie = Generate(c.number, 400, true, out);
        ASSERT_TRUE(movie);
        // Numbers count from 0: 4 is the frame halfway, 9 the closing one.
        const auto frames = FadelingTest::DecodeFrames(out, {4, 9}, 720, 576);
        ASSERT_EQ(frames.size(), 2u);
        for (const Probe& p : c.probes) EXPECT_TRUE(near(frames[0], p)) << p.x << "," << p.y;
        // The middle lies on the first still's white cross, so green there means nothing of that
        // still is left.
        EXPECT_TRUE(near(frames[1], {360, 288, kGreen}));
    }
    // The dissolve: about half of the cells turned.
    const std::string out = dir / "dissolve.m2v";
    auto movie = Generate(109, 400, true, out);
    ASSERT_TRUE(movie);
    const auto frames = FadelingTest::DecodeFrames(out, {4}, 720, 576);
    ASSERT_EQ(frames.size(), 1u);
    const std::string& half = frames[0];
    int turned = 0, samples = 0;
    // One sample in the middle of each 8 by 8 block, 90 * 72 = 6480 in all. Red and white are both
    // far from green, so the cross does not upset the count.
    for (int y = 4; y < 576; y += 8)
        for (int x = 4; x < 720; x += 8, ++samples) turned += near(half, {x, y, kGreen}) ? 1 : 0;
    EXPECT_NEAR(static_cast<double>(turned) / samples, 0.5, 0.08);
}

// The driver as a user runs it: the movie as the outside tools read it.
TEST_F(TransitionMovieTest, DriverMoviesPassTheOutsideTools)
{
    // The options go to the driver as written; pal must agree with them, as it picks the stills
    // and the DVD format. Cases with author set are also multiplexed and made into a disc.
    struct Case {
        const char* name;
        std::string options;
        bool pal;
        std::string expected;
        int frames;
        bool author;
    };
    const std::vector<Case> cases = {
        {"PAL 4:3", "--ms 2000 --pal", true,
         "codec_name=mpeg2video\nwidth=720\nheight=576\ndisplay_aspect_ratio=4:3\nr_frame_rate=25/1\n"
         "nb_read_frames=50\n",
         50, true},
        {"NTSC 16:9", "--ms 2000 --wide --number 107", false,
         "codec_name=mpeg2video\nwidth=720\nheight=480\ndisplay_aspect_ratio=16:9\nr_frame_rate=30000/1001\n"
         "nb_read_frames=60\n",
         60, true},
        {"quality 0", "--ms 400 --quality 0 --number 104", false, "codec_name=mpeg1video\nwidth=720\nheight=480\n", 12,
         false},
        {"one frame", "--ms 30 --pal --folder '" + plugins.path() + "'", true,
         "codec_name=mpeg2video\nwidth=720\nheight=576\ndisplay_aspect_ratio=4:3\nr_frame_rate=25/1\n"
         "nb_read_frames=1\n",
         1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string h = c.pal ? "576" : "480";
        const std::string out = dir / "driver.m2v";
        // The paths are in single quotes because the command goes through a shell. A result of 0
        // means that the driver exited normally with status 0.
        ASSERT_EQ(FadelingTest::Run(std::string(FADELING_DRIVER) + " '" + (dir / ("a" + h + ".bmp")) + "' '" +
                                    (dir / ("b" + h + ".bmp")) + "' '" + out + "' " + c.options),
                  0);
        // For MPEG-1 only codec and size are asked of the probe; the frame count is still checked
        // below through Mpeg2decFrames.
        const bool mpeg1 = c.expected.find("mpeg1") != std::string::npos;
        EXPECT_EQ(FadelingTest::Probe(out,
                                      mpeg1 ? "codec_name,width,height"
                                            : "codec_name,width,height,display_aspect_ratio,r_frame_rate,"
                                              "nb_read_frames"),
                  c.expected);
        EXPECT_EQ(FadelingTest::Mpeg2decFrames(out), c.frames);
        if (c.author) {
            const std::string disc = dir / "disc";
            const std::string format = c.pal ? "PAL" : "NTSC";
            EXPECT_EQ(FadelingTest::Run("mplex -f 8 -o '" + (dir / "driver.mpg") + "' '" + out + "'"), 0);
            // The first dvdauthor run adds the title set, the second writes the disc's table of
            // contents with -T; && keeps the second from hiding a failure of the first.
            EXPECT_EQ(FadelingTest::Run("VIDEO_FORMAT=" + format + " dvdauthor -o '" + disc + "' -t '" +
                                        (dir / "driver.mpg") + "' && VIDEO_FORMAT=" + format + " dvdauthor -o '" +
                                        disc + "' -T"),
                      0);
            EXPECT_TRUE(std::filesystem::exists(disc + "/VIDEO_TS/VTS_01_1.VOB"));
            // A disc left in place would let the next case find this case's VOB.
            std::filesystem::remove_all(disc);
        }
        // The next case writes to the same name and must not pass on an old movie.
        std::filesystem::remove(out);
    }
    // The folder option leaves the setting as it found it.
    EXPECT_EQ(hives.User().GetValue(FadelingTest::SLIDE_SHOW_KEY, u"StillTransitionFolder")->data,
              SettingsTest::Utf16Bytes(std::u16string(plugins.path().begin(), plugins.path().end())));
    struct Refused {
        const char* name;
        std::string arguments;
        int status;
    };
    // Status 1 stands for a well-formed command whose movie cannot be made, 2 for a command line
    // that is itself wrong.
    const Refused refused[] = {
        {"missing still", "'" + (dir / "nothing.bmp") + "' '" + (dir / "b480.bmp") + "' '" + (dir / "x.m2v") + "'", 1},
        {"unknown transition",
         "'" + (dir / "a480.bmp") + "' '" + (dir / "b480.bmp") + "' '" + (dir / "x.m2v") + "' --number 55", 1},
        {"too few arguments", "'" + (dir / "a480.bmp") + "'", 2},
        {"unknown option", "'" + (dir / "a480.bmp") + "' '" + (dir / "b480.bmp") + "' '" + (dir / "x.m2v") + "' --fast",
         2},
    };
    for (const Refused& r : refused) {
        const int status = FadelingTest::Run(std::string(FADELING_DRIVER) + " " + r.arguments);
        // Run gives back the raw wait status, so the exit code has to be taken out of it; a driver
        // killed by a signal fails here too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == r.status) << r.name;
        EXPECT_FALSE(std::filesystem::exists(dir / "x.m2v")) << r.name;
        // A refused run must not create the missing input either.
        EXPECT_FALSE(std::filesystem::exists(dir / "nothing.bmp")) << r.name;
    }
}

} // namespace
