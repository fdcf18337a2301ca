// An opened project's stills: none is converted inside the open, and
// afterwards only those whose kept pictures no longer hold.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageToolkit/TImage.h"
#include "Pfsrc/SKThread.h"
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

// The grey level at the centre of a still's content picture as the
// converter wrote it (the fake materials stand for it in the model); -1
// without one.
int CentreGrey(ILGlyphStill* still)
{
    ILGlyphPicture* content = still->GetContentPicture();
    if (!content) return -1;
    TImage* read = nullptr;
    if (FAILED(TImage::LoadFromFile(U(content->GetFile().GetPathName()).c_str(), &read)) || !read) return -1;
    const std::unique_ptr<TImage> image(read);
    if (image->GetBitCount() != 24 || image->GetWidth() < 2) return -1;
    const BYTE* p = image->GetBits() +
        static_cast<std::ptrdiff_t>(std::abs(image->GetHeight()) / 2) * image->GetStride() + image->GetWidth() / 2 * 3;
    return p[1];
}

// Projects opened one after another while the last one's stills are still
// converting (each open's copies changed, so that every still converts
// again): each open stops what the last project left running, alone or
// after a New requested without waiting, and the stills of the project
// opened last are all converted from their own pictures.
TEST(WorkaraStills, AnOpenWhileTheLastProjectsStillsConvertStopsThemAndConvertsItsOwn)
{
    Fixture f;
    ILGlyphStillList* list = f.manager->GetGlyphStillList();
    std::vector<std::string> copies;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "photo " + std::to_string(i) + ".bmp";
        ASSERT_NE(f.AddRealStill(name, static_cast<unsigned char>(0x20 + 0x20 * i)), nullptr);
        copies.push_back(f.Dir() + "/" + name);
    }
    list->WaitForConversions();
    const std::string path = f.Dir() + "/stills.qdp";
    ASSERT_EQ(OK, f.SaveAs(path).result);
    const std::uint64_t stored = Fixture::StillsConverted();
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (const std::string& copy : copies)
            fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(5));
        // The open's thread is joined; its stills' conversions are not
        // waited for.
        if (round % 2 == 0) {
            ASSERT_EQ(OK, f.Load(path).result);
        } else {
            const std::size_t before = f.log.Results().size();
            std::vector<void*> threads{f.workara->NewProject(), f.workara->LoadProject(L(path))};
            for (void* thread : threads)
                if (thread) static_cast<SKThread*>(thread)->join();
            const auto results = f.log.Results();
            ASSERT_EQ(before + 2, results.size());
            EXPECT_EQ(OK, results[before].GetResult());
            EXPECT_EQ(OK, results[before + 1].GetResult());
        }
        ASSERT_EQ(copies.size(), list->GetChildCount());
        // Left at once, or once a picture is made and the next ones are
        // under way.
        if (round >= 3) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            const auto converted = [&] {
                for (std::uint32_t i = 0; i < list->GetChildCount(); ++i)
                    if (list->GetStillAt(i)->GetContentPicture()) return true;
                return false;
            };
            while (!converted() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(converted());
        }
    }
    list->WaitForConversions();
    // The last project's six, and at least one of each earlier project left
    // once a picture was made.
    EXPECT_GE(Fixture::StillsConverted() - stored, copies.size() + 2);
    for (std::uint32_t i = 0; i < copies.size(); ++i) {
        ILGlyphStill* still = list->GetStillAt(i);
        ASSERT_NE(still, nullptr);
        EXPECT_NE(U(still->GetCopyFile().GetPathName()).find("photo " + std::to_string(i) + ".bmp"), std::string::npos);
        EXPECT_EQ(CentreGrey(still), 0x20 + 0x20 * static_cast<int>(i)) << i;
    }
}


// The files of the last project's menus (sub-pictures) and stills
// (converted pictures): taken out of the model by the open's emptying, they
// are deleted once the open has reported, not while it runs.
std::vector<std::string> MenuAndStillFiles(const std::string& work)
{
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(work)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("SubPicture", 0) == 0 || name.rfind("LS", 0) == 0) files.push_back(e.path().string());
    }
    return files;
}

class FilesAtReport : public SKObserver {
public:
    void update(SKObservable*, void*) override
    {
        int there = 0;
        for (const std::string& file : files) there += fs::exists(file);
        left = there;
    }
    std::vector<std::string> files;
    std::atomic<int> left{-1};
};

TEST(WorkaraStills, TheLastProjectsMenusAndStillsAreDeletedOnceTheOpenHasReported)
{
    Fixture f;
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(f.AddRealStill("photo " + std::to_string(i) + ".bmp", static_cast<unsigned char>(0x40 * i)), nullptr);
    f.manager->GetGlyphStillList()->WaitForConversions();
    f.MakeMenus("Sommer");
    const std::string path = f.Dir() + "/menus.qdp";
    ASSERT_EQ(OK, f.SaveAs(path).result);
    FilesAtReport atReport;
    atReport.files = MenuAndStillFiles(f.Dir() + "/work");
    ASSERT_FALSE(atReport.files.empty());
    f.workara->AddObserver(&atReport);

    ASSERT_EQ(OK, f.Load(path).result);
    EXPECT_EQ(atReport.left.load(), static_cast<int>(atReport.files.size()));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto gone = [&] {
        for (const std::string& file : atReport.files)
            if (fs::exists(file)) return false;
        return true;
    };
    while (!gone() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(gone());
    f.workara->RemoveAllObservers();
}

} // namespace
