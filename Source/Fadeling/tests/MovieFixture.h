#pragma once
// The fixture of the movie tests: a manager over our plug-ins and the
// recorder ("rec.dll": 1000 shows the first picture as it is, 1001 makes
// frames of half the width), and stills of both line counts.
#include "FadelingFixtures.h"

#include "Encovia/Encovia.h"
#include "Fadeling/ILFadelingManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace FadelingTest {

struct ManagerDeleter {
    void operator()(ILFadelingManager* m) const { m->Release(); }
};

inline const Bgr kRed{40, 40, 200};
inline const Bgr kGreen{60, 200, 60};
inline const Bgr kWhite{255, 255, 255};
inline const Bgr kBlack{0, 0, 0};

// The first still: red with a white cross through the middle (a band of 32
// pixels each way), so that a picture that moves can be told from one that
// is covered.
inline Bgr First(int x, int y, int w, int h)
{
    const bool band = (x >= w / 2 - 16 && x < w / 2 + 16) || (y >= h / 2 - 16 && y < h / 2 + 16);
    return band ? kWhite : kRed;
}

class MovieFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = hives.root + "/plugins.log";
        ::setenv("FADELING_TEST_LOG", log.c_str(), 1);
        Place(FADELING_PT_ALPHA, plugins / "ptAlpha.dll");
        Place(FADELING_PT_SPARKLE, plugins / "ptSparkle.dll");
        Place(FADELING_TEST_RECORDER, plugins / "rec.dll"); // 1000 copies, 1001 half width
        ASSERT_TRUE(FadelingTest::PointAt(hives, plugins.path()));
        manager.reset(Varnis::CreateFadelingManager());
        ASSERT_TRUE(manager);
        for (int h : {480, 576}) {
            const std::string tag = std::to_string(h);
            FadelingTest::WriteBmp(dir / ("a" + tag + ".bmp"), 720, h,
                                   [h](int x, int y) { return First(x, y, 720, h); });
            FadelingTest::WriteBmp(dir / ("b" + tag + ".bmp"), 720, h, [](int, int) { return kGreen; });
        }
        FadelingTest::WriteBmp(dir / "small.bmp", 360, 240, [](int, int) { return kGreen; });
    }
    void TearDown() override
    {
        EncoviaInjectFault(0, 0);
        ::unsetenv("FADELING_TEST_LOG");
    }

    std::unique_ptr<Varnis::LFile> Generate(int number, double ms, bool pal, const std::string& out,
                                            const std::string& first = "", const std::string& second = "",
                                            int quality = 1, bool wide = false)
    {
        ILSlideShowTransition* t = manager->GetTransition(number);
        EXPECT_NE(t, nullptr) << number;
        if (!t) return nullptr;
        t->SetDuration(ms);
        const std::string h = pal ? "576" : "480";
        const Varnis::LFile a(Text(first.empty() ? dir / ("a" + h + ".bmp") : first).GetString());
        const Varnis::LFile b(Text(second.empty() ? dir / ("b" + h + ".bmp") : second).GetString());
        return std::unique_ptr<Varnis::LFile>(
            manager->GenerateTransitionMovie(t, a, b, Text(out), pal, wide, pal, quality));
    }

    static Varnis::LString Text(const std::string& s)
    {
        Varnis::LString t;
        t.SetMBCSString(s.c_str());
        return t;
    }

    // The times of the recorder's renders, each checked to be prepared
    // before and ended after.
    std::vector<int> RenderTimes(const std::string& prepare)
    {
        std::vector<int> times;
        const auto lines = FadelingTest::LogLines(log);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("rec.dll render ", 0) != 0) continue;
            times.push_back(std::atoi(lines[i].c_str() + 15));
            EXPECT_TRUE(i > 0 && lines[i - 1] == "rec.dll prepare " + prepare) << i;
            EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1] == "rec.dll end") << i;
        }
        return times;
    }

    SettingsTest::ScopedHives hives{"fadeling-movie"};
    TestSupport::TempDir plugins;
    TestSupport::TempDir dir;
    std::string log;
    std::unique_ptr<ILFadelingManager, ManagerDeleter> manager;
};

} // namespace FadelingTest
