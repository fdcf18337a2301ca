// Loading and numbering of the transition plug-ins, with our two plug-ins
// and the test plug-ins placed under the names each case needs.
#include "FadelingFixtures.h"

#include "Fadeling/ILFadelingManager.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

using FadelingTest::Place;

struct ManagerDeleter {
    void operator()(ILFadelingManager* m) const { m->Release(); }
};
using Manager = std::unique_ptr<ILFadelingManager, ManagerDeleter>;

Manager Make()
{
    return Manager(Varnis::CreateFadelingManager());
}

class FadelingManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = hives.root + "/plugins.log";
        ::setenv("FADELING_TEST_LOG", log.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("FADELING_TEST_LOG"); }

    // The numbers in [from, to] the manager knows, each checked to carry it.
    static std::vector<int> Known(ILFadelingManager& m, int from, int to)
    {
        std::vector<int> known;
        for (int n = from; n <= to; ++n) {
            ILSlideShowTransition* t = m.GetTransition(n);
            if (!t) continue;
            // Entries 0 and 1 lead to transitions of other numbers.
            if (n >= 2) {
                EXPECT_EQ(t->GetNumber(), n);
            }
            known.push_back(n);
        }
        return known;
    }
    static std::vector<int> Range(int from, int to)
    {
        std::vector<int> r;
        for (int n = from; n <= to; ++n) r.push_back(n);
        return r;
    }

    SettingsTest::ScopedHives hives{"fadeling"};
    TestSupport::TempDir folder;
    std::string log;
};

TEST_F(FadelingManagerTest, OurPlugInsAndAnotherAreNumberedByName)
{
    Place(FADELING_PT_ALPHA, folder / "ptAlpha.dll");
    Place(FADELING_PT_SPARKLE, folder / "ptSparkle.dll");
    Place(FADELING_TEST_RECORDER, folder / "other.dll");
    ASSERT_TRUE(FadelingTest::PointAt(hives, folder.path()));

    Manager m = Make();
    ASSERT_TRUE(m);
    EXPECT_EQ(Known(*m, 2, 2000), [] {
        std::vector<int> all = Range(100, 109);
        for (int n : Range(200, 202)) all.push_back(n);
        all.push_back(1000);
        all.push_back(1001);
        return all;
    }());
    ILSlideShowTransition* zero = m->GetTransition(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero, m->GetTransition(200));
    EXPECT_EQ(zero->GetNumber(), 200);
    EXPECT_EQ(zero->GetDuration(), 1000.0);
    ILSlideShowTransition* one = m->GetTransition(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one, m->GetTransition(107));
    EXPECT_EQ(one->GetDuration(), 2000.0);
    for (int n : {100, 201, 1000}) EXPECT_EQ(m->GetTransition(n)->GetDuration(), 2000.0) << n;
    for (int n : {-1, 5, 110, 203, 999, 1002}) EXPECT_EQ(m->GetTransition(n), nullptr) << n;

    // Another manager of the process: the other plug-in's numbers run on,
    // ours stay where they were.
    Manager second = Make();
    EXPECT_EQ(Known(*second, 1000, 1010), (std::vector<int>{1002, 1003}));
    EXPECT_NE(second->GetTransition(200), nullptr);
    EXPECT_NE(second->GetTransition(109), nullptr);
}

TEST_F(FadelingManagerTest, ListingOrderAndWhatIsSkipped)
{
    // Three spellings of the extension, listed upper, capital, lower; any
    // other mix, a file that is no library, a library without "Create", a
    // pipe and a folder take no numbers.
    Place(FADELING_TEST_RECORDER, folder / "b.DLL");
    Place(FADELING_TEST_RECORDER, folder / "c.Dll");
    Place(FADELING_TEST_RECORDER, folder / "a.dll");
    Place(FADELING_TEST_RECORDER, folder / "x.dLL");
    Place(FADELING_TEST_NO_CREATE, folder / "nocreate.dll");
    TestSupport::WriteFile(folder / "text.dll", "not a library");
    ASSERT_EQ(::mkfifo((folder / "pipe.dll").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "sub.dll");
    ASSERT_TRUE(FadelingTest::PointAt(hives, folder.path()));
    {
        Manager m = Make();
        ASSERT_TRUE(m);
        EXPECT_EQ(Known(*m, 0, 2000), Range(1000, 1005));
        EXPECT_EQ(m->GetTransition(0), nullptr) << "no ptAlpha.dll";
        EXPECT_EQ(m->GetTransition(1), nullptr) << "no ptSparkle.dll";
    }
    // Disposal in creation order, each object once, before any library is
    // freed; libraries freed in load order.
    EXPECT_EQ(FadelingTest::LogLines(log),
              (std::vector<std::string>{"b.DLL dispose 0", "b.DLL dispose 1", "c.Dll dispose 0", "c.Dll dispose 1",
                                        "a.dll dispose 0", "a.dll dispose 1", "b.DLL unload", "c.Dll unload",
                                        "a.dll unload"}));
}

TEST_F(FadelingManagerTest, FolderSettingAndTheProgramsOwnFolder)
{
    // No setting: "SlideShowTransition" beside the test program, where the
    // build puts our plug-ins.
    {
        Manager m = Make();
        ASSERT_TRUE(m);
        EXPECT_EQ(Known(*m, 2, 2000).size(), 13u);
        ASSERT_NE(m->GetTransition(0), nullptr);
        EXPECT_EQ(m->GetTransition(0)->GetDuration(), 1000.0);
    }
    struct Case {
        const char* name;
        std::string folder;
    };
    const Case cases[] = {
        {"empty setting", ""},
        {"missing folder", folder / "missing"},
        {"empty folder", folder.path()},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(FadelingTest::PointAt(hives, c.folder));
        Manager m = Make();
        ASSERT_TRUE(m) << c.name;
        EXPECT_TRUE(Known(*m, -10, 2000).empty()) << c.name;
    }
}

// A relative folder setting is below the program's folder, never the
// current one; a library that its group or others may change is not loaded.
TEST_F(FadelingManagerTest, RelativeFoldersAreTheProgramsAndOpenLibrariesAreNotLoaded)
{
    std::filesystem::create_directories(folder / "trans");
    Place(FADELING_TEST_RECORDER, folder / "trans/evil.dll");
    ::chmod((folder / "trans/evil.dll").c_str(), 0755);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    struct Case {
        const char* setting;
        std::size_t known;
    };
    for (const Case& c : {Case{"trans", 0}, Case{"./trans", 0}, Case{"SlideShowTransition", 15}}) {
        ASSERT_TRUE(FadelingTest::PointAt(hives, c.setting));
        Manager m = Make();
        ASSERT_TRUE(m) << c.setting;
        EXPECT_EQ(Known(*m, 0, 2000).size(), c.known) << c.setting;
    }
    std::filesystem::current_path(before);
    EXPECT_TRUE(FadelingTest::LogLines(log).empty()) << "the current folder's library ran";

    ASSERT_TRUE(FadelingTest::PointAt(hives, folder / "trans"));
    for (const mode_t mode : {0755, 0775, 0757, 0777, 0644}) {
        ASSERT_EQ(::chmod((folder / "trans/evil.dll").c_str(), mode), 0);
        Manager m = Make();
        ASSERT_TRUE(m);
        EXPECT_EQ(Known(*m, 1000, 2000).empty(), (mode & 022) != 0) << std::oct << mode;
    }
}

TEST_F(FadelingManagerTest, DurationIsKeptAsGiven)
{
    Place(FADELING_PT_SPARKLE, folder / "PTSPARKLE.DLL");
    ASSERT_TRUE(FadelingTest::PointAt(hives, folder.path()));
    Manager m = Make();
    ILSlideShowTransition* t = m->GetTransition(1);
    ASSERT_NE(t, nullptr) << "names compared without case";
    for (double ms : {0.0, -5.0, 33.3, 1e9}) {
        t->SetDuration(ms);
        EXPECT_EQ(t->GetDuration(), ms);
        EXPECT_EQ(m->GetTransition(107)->GetDuration(), ms);
    }
}

} // namespace
