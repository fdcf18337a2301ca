// An opened project's stills: none is converted inside the open, and
// afterwards only those whose kept pictures no longer hold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "ImageToolkit/TImage.h"
#include "Keelform/ILGlyphPicture.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "WorkaraFixture.h"

using namespace WorkaraTest;
namespace fs = std::filesystem;

namespace {

constexpr int OK = WorkaraCommandResultId::SCCEEDED;

// What the conversions had done when the load reported its result.
class AtReport : public SKObserver {
public:
    void update(SKObservable*, void*) override
    {
        stored = Fixture::StillsConverted();
        fetched = Fixture::StillsTakenBack();
        int pictures = 0;
        for (std::uint32_t i = 0; i < list->GetChildCount(); ++i)
            pictures += list->GetStillAt(i)->GetContentPicture() != nullptr;
        withPictures = pictures;
    }
    std::atomic<std::uint64_t> stored{0}, fetched{0};
    std::atomic<int> withPictures{-1};
    ILGlyphStillList* list = nullptr;
};

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(WorkaraStills, AReopenedProjectConvertsOnlyTheStillsThatChangedAndOnlyAfterTheOpen)
{
    AtReport atReport; // outlives the package it observes
    Fixture f;
    ILGlyphStillList* list = f.manager->GetGlyphStillList();
    std::string copies[3];
    for (int i = 0; i < 3; ++i) {
        copies[i] = f.Dir() + "/copy " + std::to_string(i) + ".bmp";
        ASSERT_NE(f.AddRealStill("copy " + std::to_string(i) + ".bmp", static_cast<unsigned char>(0x40 * i), 64, 48),
                  nullptr);
    }
    list->WaitForConversions();
    for (int i = 0; i < 3; ++i) ASSERT_NE(list->GetStillAt(i)->GetContentPicture(), nullptr);
    const std::string path = f.Dir() + "/stills.qdp";
    ASSERT_EQ(OK, f.SaveAs(path).result);

    atReport.list = list;
    f.workara->AddObserver(&atReport);
    const struct {
        const char* what;
        std::function<void()> change;
        std::uint64_t converted;
    } cases[] = {
        {"unchanged", [] {}, 0},
        {"one copy of another date",
         [&] { fs::last_write_time(copies[0], fs::last_write_time(copies[0]) + std::chrono::seconds(5)); }, 1},
        {"one still turned in the file",
         [&] {
             std::string text = ReadText(path);
             const std::size_t still = text.rfind("<Still ", text.find("copy 2.bmp"));
             const std::size_t angle = text.find("angle=\"0\"", still);
             ASSERT_NE(angle, std::string::npos);
             text.replace(angle, 9, "angle=\"1800\"");
             std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
         },
         1},
        {"same again", [] {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const std::uint64_t stored = Fixture::StillsConverted(), fetched = Fixture::StillsTakenBack();
        ASSERT_EQ(OK, f.Load(path).result);
        EXPECT_EQ(atReport.stored.load(), stored);
        EXPECT_EQ(atReport.fetched.load(), fetched);
        EXPECT_EQ(atReport.withPictures.load(), 0);
        list->WaitForConversions();
        ASSERT_EQ(3u, list->GetChildCount());
        for (std::uint32_t i = 0; i < 3; ++i) EXPECT_NE(list->GetStillAt(i)->GetContentPicture(), nullptr) << i;
        // Each still's thumbnail, made when a screen first asks for it.
        for (std::uint32_t i = 0; i < 3; ++i) {
            TImage* thumbnail = nullptr;
            EXPECT_NO_THROW(thumbnail = list->GetStillAt(i)->GetThumbnailImage()) << i;
            EXPECT_TRUE(thumbnail && thumbnail->GetWidth() > 0) << i;
        }
        EXPECT_EQ(Fixture::StillsConverted() - stored, c.converted);
        EXPECT_EQ(Fixture::StillsTakenBack() - fetched, 3 - c.converted);
    }
}

} // namespace
