// Bad input on the road: a stop request, a missing stream, a damaged stream
// and a full disk each end the final build with the error of the step that
// met them, naming the file; no half-written VOB stays behind, the user's
// files and the project's document stay as they were, and the finished
// image beside them does not change.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "Base/testing/TempDir.h"
#include "Keelform/Conversion/ConverterFactories.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphCutList.h"
#include "RoadMedia.h"
#include "RoadProject.h"
#include "RoadSteps.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LVideoSource.h"

namespace {

std::string Kept(const std::string& road, const std::string& name, const char* kind)
{
    std::ifstream in(road + "/" + name + kind);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RoadBadInput, EachEndsWithItsStepsErrorAndLosesNothing)
{
    std::string why;
    const std::string road = Road::Project(&why);
    ASSERT_FALSE(road.empty()) << why;
    ASSERT_EQ("", Road::Failure(road, "final")) << "no finished image to hold the bad builds against";
    struct Case {
        const char* name;
        const char* code; // of the end notification
        const char* names; // what a line the build printed names
    } cases[] = {
        {"stopped", "code 5\n", ""},
        {"missing", "code 3\n", "no-such-movie.m2v"},
        // Garbage after a stream's first half, in every cell that plays it:
        // the stream's analysis finds fewer pictures than its sound covers.
        {"damaged", "code 2\n", "damaged-movie.m2v"},
        // The image's first VOB does not fit (in the work folder the build
        // writes the new disc into).
        {"full", "code 2\n", "/out/#VIDEO_TS/VIDEO_TS.VOB"},
    };
    std::string notRun;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string outcome = Kept(road, c.name, ".outcome");
        if (outcome.rfind("no small file system", 0) == 0) {
            notRun += std::string(c.name) + ": " + outcome;
            continue;
        }
        EXPECT_EQ(0u, outcome.find(c.code)) << outcome;
        const std::string printed = Kept(road, c.name, ".printed");
        if (*c.names) {
            // The line that names the file is the step's error, not its
            // progress: it says what went wrong.
            bool named = false;
            for (std::size_t at = printed.find(c.names); at != std::string::npos && !named;
                 at = printed.find(c.names, at + 1)) {
                const std::size_t from = printed.rfind('\n', at) + 1;
                std::string line = printed.substr(from, printed.find('\n', at) - from);
                for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                named = line.find("error") != std::string::npos || line.find("missing") != std::string::npos;
            }
            EXPECT_TRUE(named) << printed;
        }
        EXPECT_EQ(std::string::npos, outcome.find(".VOB\n")) << outcome;
        // The user's files are those of the build, unchanged.
        EXPECT_NE(std::string::npos, outcome.find("users-files ")) << outcome;
        EXPECT_EQ(std::string::npos, outcome.find("\nusers-files 0\n")) << outcome;
        EXPECT_EQ(std::string::npos, outcome.find("\nchanged ")) << outcome;
    }
    // The finished image is what a clean second build gives.
    int status = 0;
    const std::string differences =
        Road::Shell("diff -r '" + road + "/final/VIDEO_TS' '" + road + "/again/VIDEO_TS'", &status);
    EXPECT_EQ(0, status) << differences;
    // A case this machine could not stage is said, not passed over.
    if (!notRun.empty()) GTEST_SKIP() << notRun;
}

// A movie whose disc streams cannot be made (no pre-packer is to be had):
// the step ends with the failed conversion's reason, never with the model's
// refusal to hand out an image source the movie does not have.
TEST(RoadBadInput, AFailedConversionEndsWithItsReason)
{
    const std::string media = Road::Media();
    ASSERT_FALSE(media.empty());
    TestSupport::TempDir dir;
    Road::Steps::Settings(dir.path());
    struct Releaser {
        void operator()(Varnis::ILDvdStructManager* m) const { m->Release(); }
    };
    std::unique_ptr<Varnis::ILDvdStructManager, Releaser> manager(Varnis::CreateDvdStructManager());
    ASSERT_TRUE(manager);
    Varnis::LVideoSourceList sources;
    sources.AddVideoSource(Varnis::LVideoSource(Varnis::LFile(Road::L(media + "/ntsc43-ac3.mpg")), false));
    Varnis::LErrorFileList errors;
    ASSERT_TRUE(manager->CreateCutsWithoutDuplicateCheck(sources, errors));
    ASSERT_EQ(1u, manager->GetStoryBoard()->GetChildCount());
    manager->ApplyMpegModeToCuts();
    manager->WaitForConversions();
    // The pre-packer's factory taken away for the image sources only.
    const auto own = Varnis::ConverterFactories::SetSectora([]() -> Varnis::ILSectora* { return nullptr; });
    std::string said;
    std::ostringstream log;
    try {
        Road::Steps::ImageSources(*manager, log);
    } catch (const std::exception& e) {
        said = e.what();
    }
    Varnis::ConverterFactories::SetSectora(own);
    EXPECT_NE(std::string::npos, said.find("DVD image sources: cut 0 has none: the conversion step ")) << said;
    EXPECT_NE(std::string::npos, said.find("PrepackTask failed with error")) << said;
    EXPECT_EQ(std::string::npos, said.find("GetDvdImageSource")) << said;
}

} // namespace
