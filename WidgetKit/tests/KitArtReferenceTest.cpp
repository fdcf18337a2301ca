// Every gallery entry drawn with the program's own pictures equals its
// reference picture in tests/reference (DISCARO_UPDATE_REFERENCES=1 rewrites
// them), and every reference has its entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "Base/testing/TempDir.h"
#include "KitTestSupport.h"

namespace {

// Runs the gallery into a temporary folder and compares the pictures it writes with the stored
// ones, first by file name and then by decoded pixels. PngNames reduces a folder to the set of its
// .png stems, so that the two sides can be compared as sets and then walked by name. With the
// update variable set to 1 the run writes the stored folder instead and returns before any
// comparison.
std::set<std::string> PngNames(const std::string& folder)
{
    std::set<std::string> names;
    // With the error code, opening a missing folder gives an empty iteration instead of an
    // exception, and the result is an empty set.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().extension() == ".png") names.insert(entry.path().stem().string());
    return names;
}

TEST(KitArtReferences, EveryEntryMatchesItsReference)
{
    TestSupport::TempDir dir;
    ASSERT_TRUE(KitTesting::RunGallery("--art", dir.path()));
    const std::string references = DISCARO_KIT_REFERENCES;
    const std::set<std::string> drawn = PngNames(dir.path());
    const char* update = std::getenv("DISCARO_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        std::filesystem::create_directories(references);
        for (const std::string& stale : PngNames(references))
            if (!drawn.count(stale)) std::filesystem::remove(references + "/" + stale + ".png");
        for (const std::string& name : drawn)
            std::filesystem::copy_file(dir / (name + ".png"), references + "/" + name + ".png",
                                       std::filesystem::copy_options::overwrite_existing);
        return;
    }
    EXPECT_EQ(PngNames(references), drawn) << "entries and references differ (DISCARO_UPDATE_REFERENCES=1 rewrites)";
    for (const std::string& name : drawn) {
        std::vector<std::uint32_t> want, got;
        int ww = 0, wh = 0, gw = 0, gh = 0;
        // A name without a reference was already reported by the set comparison above, so the loop
        // goes on to the next picture.
        if (!Discaro::User::Testing::ReadPng(references + "/" + name + ".png", want, ww, wh)) continue;
        ASSERT_TRUE(Discaro::User::Testing::ReadPng(dir / (name + ".png"), got, gw, gh)) << name;
        EXPECT_TRUE(ww == gw && wh == gh && want == got)
            << name << " differs from its reference (" << ww << "x" << wh << " wanted, " << gw << "x" << gh << ")";
    }
}

} // namespace
