// Converted pictures kept across opens: a still of an opened project takes
// the kept pictures while its copy, angle and disc are unchanged and they
// are whole, and converts otherwise; an opened project's conversions wait
// for the open to be over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageToolkit/TImage.h"
#include "Keelform/GlyphPicture.h"
#include "Keelform/StillPictureCache.h"
#include "Utility/Exceptions.h"
#include "StillTestSupport.h"

using namespace Varnis;
using namespace StillTest;
namespace fs = std::filesystem;

namespace {

class KeptPicturesTest : public Scope {
protected:
    void SetUp() override
    {
        Scope::SetUp();
        cache = work + "/StillCache";
        // As a project being opened: every still owes its conversion until
        // someone wants its picture.
        list.HoldConversions();
    }
    // A still from saved values, as a project load makes it.
    PhotoStill* Open(const std::string& copy, int angle = 0)
    {
        auto* still = dynamic_cast<PhotoStill*>(list.AddStill(U16(copy), 0, 1234, 0, U16(copy)));
        EXPECT_NE(still, nullptr);
        if (still && angle != 0) still->SetAngle(angle);
        return still;
    }
    // The conversions and the takings of kept pictures that `work` caused.
    static std::pair<std::uint64_t, std::uint64_t> Counts(const std::function<void()>& work)
    {
        const std::uint64_t stored = StillPictureCache::StoreCount(), fetched = StillPictureCache::FetchCount();
        work();
        return {StillPictureCache::StoreCount() - stored, StillPictureCache::FetchCount() - fetched};
    }
    std::string Kept(const char* suffix) const
    {
        for (const auto& e : fs::directory_iterator(cache))
            if (e.path().string().size() > std::string(suffix).size() &&
                e.path().string().rfind(suffix) == e.path().string().size() - std::string(suffix).size())
                return e.path().string();
        ADD_FAILURE() << "no kept file " << suffix;
        return "";
    }
    // How many of the stills have their converted pictures.
    static int Converted(const std::vector<PhotoStill*>& stills)
    {
        int n = 0;
        for (PhotoStill* still : stills) n += still->GetContentPicture() != nullptr;
        return n;
    }
    // The colour at the centre of the still's content picture.
    static std::string CentreOf(PhotoStill* still)
    {
        ILGlyphPicture* content = still->GetContentPicture();
        if (!content) return "none";
        std::unique_ptr<TImage> image(content->LoadImage());
        if (!image || image->GetWidth() != 720) return "bad";
        const BYTE* p = image->GetBits() +
            static_cast<std::ptrdiff_t>(std::abs(image->GetHeight()) / 2) * image->GetStride() + 360 * 3;
        auto level = [](BYTE v) { return v < 40 ? '0' : v > 200 ? 'F' : '?'; };
        return {level(p[2]), level(p[1]), level(p[0])};
    }
    // Polls for a condition that another thread brings about.
    static bool Eventually(const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    TestStillList list;
    std::string cache;
};

void Rewrite(const std::string& path, const std::function<void(std::string&)>& change)
{
    std::string bytes = TestSupport::ReadFile(path);
    change(bytes);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST_F(KeptPicturesTest, AnOpenedStillConvertsOnlyWhenItsKeptPicturesNoLongerHold)
{
    const struct {
        const char* what;
        std::function<void(const std::string& copy)> change;
        int angle;
        bool converted;
    } cases[] = {
        {"nothing changed", nullptr, 0, false},
        {"copy of another size", [](const std::string& copy) { Picture(copy, "-size 800x600 xc:red"); }, 0, true},
        {"copy of another date",
         [](const std::string& copy) {
             fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(5));
         },
         0, true},
        {"turned", nullptr, 1800, true},
        {"disc made wide", [this](const std::string&) { list.wide = true; }, 0, true},
        {"disc made PAL", [this](const std::string&) { list.pal = true; }, 0, true},
        {"kept picture damaged",
         [this](const std::string&) { Rewrite(Kept(".content.bmp"), [](std::string& b) { b[b.size() / 2] ^= 0x40; }); },
         0, true},
        {"kept picture cut short",
         [this](const std::string&) { Rewrite(Kept(".content.bmp"), [](std::string& b) { b.resize(b.size() / 2); }); },
         0, true},
        {"entry damaged",
         [this](const std::string&) { Rewrite(Kept(".entry"), [](std::string& b) { b[b.size() - 3] ^= 0x01; }); }, 0,
         true},
        // Planted where the entry was: never waited for.
        {"entry a pipe",
         [this](const std::string&) {
             const std::string entry = Kept(".entry");
             fs::remove(entry);
             ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
         },
         0, true},
        // A program killed after the pictures and before the entry.
        {"entry missing", [this](const std::string&) { fs::remove(Kept(".entry")); }, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cache);
        list.wide = list.pal = false;
        const std::string copy = Picture(dir / ("copy" + std::to_string(&c - cases) + ".png"), "-size 640x480 xc:red");
        const auto first = Counts([&] {
            PhotoStill* still = Open(copy);
            still->WaitForConversion();
            list.DeleteChild(still);
        });
        EXPECT_EQ(first, std::make_pair(std::uint64_t{1}, std::uint64_t{0}));
        ASSERT_TRUE(fs::exists(Kept(".entry"))) << "removing the still keeps its pictures";
        if (c.change) c.change(copy);

        PhotoStill* still = nullptr;
        const auto reopened = Counts([&] {
            {
                // As a project load makes its stills.
                const StillLookupScope lookups;
                still = Open(copy, c.angle);
            }
            still->WaitForConversion();
        });
        EXPECT_EQ(reopened, std::make_pair(std::uint64_t{c.converted}, std::uint64_t{!c.converted}));
        EXPECT_EQ(CentreOf(still), "F00");
        if (c.converted) {
            // What was converted anew is kept in place of what no longer held.
            const auto again = Counts([&] {
                PhotoStill* second = Open(copy, c.angle);
                second->WaitForConversion();
                EXPECT_EQ(CentreOf(second), "F00");
                list.DeleteChild(second);
            });
            EXPECT_EQ(again, std::make_pair(std::uint64_t{0}, std::uint64_t{1}));
        }
        list.DeleteChild(still);
    }
    EXPECT_EQ(CountWork("LS"), 0);
}

TEST_F(KeptPicturesTest, HeldConversionsRunWhenReleasedOrWhenAPictureIsWanted)
{
    const std::string a = Picture(dir / "a.png", "-size 640x480 xc:red");
    const std::string b = Picture(dir / "b.png", "-size 640x480 xc:lime");
    const std::string c = Picture(dir / "c.png", "-size 640x480 xc:blue");
    PhotoStill *first = nullptr, *second = nullptr, *third = nullptr;
    // Making the stills and turning one converts nothing yet.
    EXPECT_EQ(Counts([&] {
                  first = Open(a, 900);
                  second = Open(b);
                  third = Open(c);
              }),
              std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
    EXPECT_EQ(first->GetContentPicture(), nullptr);
    // Wanted: converted at once, for the angle set meanwhile (a quarter
    // turned 4:3 picture stands between black bars).
    first->WaitForConversion();
    ASSERT_NE(first->GetContentPicture(), nullptr);
    std::unique_ptr<TImage> turned(first->GetContentPicture()->LoadImage());
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->GetBits()[static_cast<std::ptrdiff_t>(240) * turned->GetStride() + 2 * 3 + 2], 0);
    // Encoding wants the picture as well.
    EXPECT_TRUE(third->EncodeToMpeg(6));
    list.DeleteChild(third);
    // Released: the rest converts without anyone waiting for it.
    list.ReleaseConversions();
    EXPECT_TRUE(Eventually([&] { return second->GetContentPicture() != nullptr; }));

    // Turned once the project is open: converted before the turn returns,
    // whether or not the released conversion had started.
    list.HoldConversions();
    PhotoStill* turnedLater = Open(c);
    list.ReleaseConversions();
    turnedLater->SetAngle(900);
    EXPECT_NE(turnedLater->GetContentPicture(), nullptr);

    // An owed conversion that is aborted is dropped.
    list.HoldConversions();
    PhotoStill* dropped = Open(a);
    list.AbortConversions();
    list.ReleaseConversions();
    dropped->WaitForConversion();
    EXPECT_EQ(dropped->GetContentPicture(), nullptr);
}

// Another thread may start an owed conversion while a move has the still
// out of the list: the conversion is for the disc the still was queued in,
// and never asks the list, which the moving thread is changing.
TEST_F(KeptPicturesTest, AnOwedConversionStartedWhileAMoveHoldsTheStillIsForItsDisc)
{
    list.wide = true;
    PhotoStill* still = Open(Picture(dir / "a.png", "-size 640x480 xc:red"));
    ASSERT_NE(still, nullptr);
    list.DetachChild(still);
    const bool started = GlyphStill::StartOwed(still);
    still->WaitForConversion();
    list.InsertChild(still, 0);
    EXPECT_TRUE(started);
    EXPECT_EQ(CentreOf(still), "F00");
    ASSERT_NE(still->GetNormalPicture(), nullptr);
    std::unique_ptr<TImage> normal(still->GetNormalPicture()->LoadImage());
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetWidth(), 640) << "the 4:3 picture of a 16:9 disc";
}

// A copy read whole once is not read again while it is unchanged: its
// still opens with the kept size and reads the picture when a screen first
// wants its thumbnail. A changed copy is read at once, and refused then when
// it cannot be read.
TEST_F(KeptPicturesTest, AnOpenedStillReadsAnUnchangedCopyOnlyWhenItsPictureIsWanted)
{
    const std::string copy = Picture(dir / "copy.png", "-size 64x48 xc:red");
    list.DeleteChild(Open(copy)); // read whole: its size is kept
    // The same length, time and inode with other bytes: what a read would
    // refuse, and only a read could tell.
    const auto modified = fs::last_write_time(copy);
    Rewrite(copy, [](std::string& bytes) { bytes.replace(8, bytes.size() - 8, bytes.size() - 8, 'x'); });
    fs::last_write_time(copy, modified);
    PhotoStill* still = Open(copy);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->GetPixelWidth(), 64);
    EXPECT_EQ(still->GetPixelHeight(), 48);
    EXPECT_THROW(still->GetThumbnailImage(), NullPointerException);
    list.DeleteChild(still);

    Picture(copy, "-size 40x64 xc:red");
    still = Open(copy);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->GetPixelWidth(), 40);
    EXPECT_EQ(still->GetPixelHeight(), 64);
    EXPECT_NE(still->GetThumbnailImage(), nullptr);
    list.DeleteChild(still);

    Rewrite(copy, [](std::string& bytes) { bytes.replace(8, bytes.size() - 8, bytes.size() - 7, 'x'); });
    EXPECT_EQ(list.AddStill(U16(copy), 0, 1234, 0, U16(copy)), nullptr);
}

// A kept size is taken from a whole size file of the copy only: one cut
// short, grown or replaced by something else (a pipe is not waited on) makes
// the still read its copy, which here can no longer be read.
TEST_F(KeptPicturesTest, AKeptSizeIsTakenOnlyFromAWholeSizeFile)
{
    const struct {
        const char* name;
        std::function<void(const std::string& size)> damage;
        bool taken;
    } cases[] = {
        {"as kept", [](const std::string&) {}, true},
        {"cut short", [](const std::string& size) { Rewrite(size, [](std::string& b) { b.resize(b.size() / 2); }); },
         false},
        {"a third number",
         [](const std::string& size) { Rewrite(size, [](std::string& b) { b.insert(b.size() - 1, " 1"); }); }, false},
        {"longer than any size file",
         [](const std::string& size) { Rewrite(size, [](std::string& b) { b += std::string(4096, 'x'); }); }, false},
        {"a folder",
         [](const std::string& size) {
             fs::remove(size);
             fs::create_directory(size);
         },
         false},
        {"a pipe",
         [](const std::string& size) {
             fs::remove(size);
             ASSERT_EQ(::mkfifo(size.c_str(), 0600), 0);
         },
         false},
    };
    for (const bool takenBefore : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (takenBefore ? ", taken once before" : ""));
            if (fs::exists(cache))
                for (const auto& e : fs::directory_iterator(cache))
                    if (e.path().extension() == ".size") fs::remove_all(e.path());
            const std::string name = std::to_string(&c - cases) + (takenBefore ? "t" : "") + ".png";
            const std::string copy = Picture(dir / name, "-size 64x48 xc:red");
            list.DeleteChild(Open(copy)); // read whole: its size is kept
            // The size file read once: what was read is not taken for a file
            // changed since.
            if (takenBefore) list.DeleteChild(Open(copy));
            c.damage(Kept(".size"));
            // Only a read of the copy could tell these bytes from a picture's.
            const auto modified = fs::last_write_time(copy);
            Rewrite(copy, [](std::string& bytes) { bytes.replace(8, bytes.size() - 8, bytes.size() - 8, 'x'); });
            fs::last_write_time(copy, modified);
            ILGlyphStill* still = list.AddStill(U16(copy), 0, 1234, 0, U16(copy));
            EXPECT_EQ(still != nullptr, c.taken);
            if (!still) continue;
            EXPECT_EQ(still->GetPixelWidth(), 64);
            EXPECT_EQ(still->GetPixelHeight(), 48);
            list.DeleteChild(still);
        }
    }
}

// Within one lookup scope, as a project load makes its stills, copies in
// several folders one after the other each find their own kept size, and a
// copy whose folder is gone opens no still.
TEST_F(KeptPicturesTest, StillsMadeInOneLookupScopeFindTheirCopiesInEveryFolder)
{
    const struct {
        std::string folder;
        const char* spec;
        int width, height;
    } copies[] = {
        {"a", "-size 64x48 xc:red", 64, 48},
        {"b", "-size 40x64 xc:red", 40, 64},
        {"a", "-size 32x32 xc:red", 32, 32},
    };
    std::vector<std::string> paths;
    for (const auto& c : copies) {
        fs::create_directories(dir / c.folder);
        paths.push_back(Picture(dir / (c.folder + "/" + std::to_string(paths.size()) + ".png"), c.spec));
        list.DeleteChild(Open(paths.back())); // read whole: its size is kept
        // Only the kept size can open it now.
        const auto modified = fs::last_write_time(paths.back());
        Rewrite(paths.back(), [](std::string& bytes) { bytes.replace(8, bytes.size() - 8, bytes.size() - 8, 'x'); });
        fs::last_write_time(paths.back(), modified);
    }
    fs::create_directories(dir / "gone");
    const std::string gone = Picture(dir / "gone/g.png", "-size 64x48 xc:red");
    list.DeleteChild(Open(gone));
    fs::remove_all(dir / "gone");

    const StillLookupScope lookups;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            ILGlyphStill* still = list.AddStill(U16(paths[i]), 0, 1234, 0, U16(paths[i]));
            ASSERT_NE(still, nullptr);
            EXPECT_EQ(still->GetPixelWidth(), copies[i].width);
            EXPECT_EQ(still->GetPixelHeight(), copies[i].height);
            list.DeleteChild(still);
        }
        EXPECT_EQ(list.AddStill(U16(gone), 0, 1234, 0, U16(gone)), nullptr);
    }
}

// Stills made while their copies are looked up ahead take what was found,
// in the order given, a still skipped over included; one made out of that
// order, or once the look-ahead is gone, looks its copy up itself, to the
// same result.
TEST_F(KeptPicturesTest, StillsMadeWhileTheirCopiesAreLookedUpAheadTakeWhatWasFound)
{
    std::vector<std::string> kept;
    for (const char* spec : {"-size 64x48 xc:red", "-size 40x64 xc:red", "-size 32x32 xc:red"}) {
        kept.push_back(Picture(dir / (std::to_string(kept.size()) + ".png"), spec));
        list.DeleteChild(Open(kept.back())); // read whole: its size is kept
        // Only the kept size can open it now.
        const auto modified = fs::last_write_time(kept.back());
        Rewrite(kept.back(), [](std::string& bytes) { bytes.replace(8, bytes.size() - 8, bytes.size() - 8, 'x'); });
        fs::last_write_time(kept.back(), modified);
    }
    const std::string gone = dir / "gone.png";
    const std::string fresh = Picture(dir / "fresh.png", "-size 20x10 xc:red"); // no size kept: read
    const struct {
        std::string copy;
        int width, height; // 0: no still
    } expected[] = {{kept[0], 64, 48}, {kept[2], 32, 32}, {gone, 0, 0}, {fresh, 20, 10}, {kept[1], 40, 64}};
    const auto make = [&](const auto& e) {
        SCOPED_TRACE(e.copy);
        ILGlyphStill* still = list.AddStill(U16(e.copy), 0, 1234, 0, U16(e.copy));
        EXPECT_EQ(still != nullptr, e.width != 0);
        if (!still) return;
        EXPECT_EQ(still->GetPixelWidth(), e.width);
        EXPECT_EQ(still->GetPixelHeight(), e.height);
        list.DeleteChild(still);
    };

    const std::uint64_t taken = StillLookahead::TakenCount();
    std::shared_ptr<void> ahead = list.LookAhead({U16(kept[0]), U16(kept[1]), U16(kept[2]), U16(gone), U16(fresh)});
    ASSERT_NE(ahead, nullptr);
    ASSERT_TRUE(Eventually([&] { return static_cast<StillLookahead*>(ahead.get())->Done(); }));
    for (const auto& e : expected) make(e);
    EXPECT_EQ(StillLookahead::TakenCount() - taken, 4u) << "all but the one made out of order";
    ahead.reset();
    for (const auto& e : expected) make(e);
    EXPECT_EQ(StillLookahead::TakenCount() - taken, 4u);
}

TEST_F(KeptPicturesTest, PruningDropsWhatCanNeverHoldAgain)
{
    const std::string kept = Picture(dir / "kept.png", "-size 64x48 xc:red");
    const std::string gone = Picture(dir / "gone.png", "-size 64x48 xc:red");
    const std::string changed = Picture(dir / "changed.png", "-size 64x48 xc:red");
    for (const std::string& copy : {kept, gone, changed}) {
        PhotoStill* still = Open(copy);
        still->WaitForConversion();
        list.DeleteChild(still);
    }
    fs::remove(gone);
    Picture(changed, "-size 64x40 xc:red");
    // What a program killed while keeping pictures left: old and new.
    const fs::path old = fs::path(cache) / "0123456789abcdef.content.bmp.tmp-1-1";
    const fs::path fresh = fs::path(cache) / "0123456789abcdef.content.bmp.tmp-1-2";
    const fs::path orphan = fs::path(cache) / "fedcba9876543210.content.bmp";
    for (const fs::path& p : {old, fresh, orphan}) std::ofstream(p) << "half";
    for (const fs::path& p : {old, orphan})
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));

    StillPictureCache(cache).Prune();
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(fresh));
    int entries = 0, pictures = 0, sizes = 0;
    for (const auto& e : fs::directory_iterator(cache)) {
        const std::string name = e.path().filename().string();
        entries += name.size() > 6 && name.substr(name.size() - 6) == ".entry";
        pictures += name.size() > 12 && name.substr(name.size() - 12) == ".content.bmp";
        sizes += name.size() > 5 && name.substr(name.size() - 5) == ".size";
    }
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(pictures, 1);
    EXPECT_EQ(sizes, 1);
    const auto reopened = Counts([&] {
        PhotoStill* still = Open(kept);
        still->WaitForConversion();
    });
    EXPECT_EQ(reopened, std::make_pair(std::uint64_t{0}, std::uint64_t{1}));
}

// A project closed while its released conversions run, again and again:
// what was under way stops and leaves no picture behind, and the closed
// project's release starts nothing more, not even for the next project's
// stills made where the closed ones were, which owe their conversions
// until that project is released in turn. The list is closed by its
// deletion alone, or as emptying a model closes it: its conversions told
// to stop first (none owed any more), the stills deleted after.
TEST_F(KeptPicturesTest, AProjectClosedWhileConvertingStopsItsConversionsAndStartsNoneOfTheNext)
{
    std::vector<std::string> copies;
    for (int i = 0; i < 8; ++i)
        copies.push_back(Picture(dir / ("copy" + std::to_string(i) + ".png"), "-size 320x240 xc:red"));
    const auto openAll = [&] {
        std::vector<PhotoStill*> stills;
        for (const std::string& copy : copies) stills.push_back(Open(copy));
        return stills;
    };
    // Closed at once after the release, or once some of its stills have
    // their pictures (the first round converts, later ones take kept
    // pictures).
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const std::vector<PhotoStill*> stills = openAll();
        list.ReleaseConversions();
        if (round % 2 == 1) {
            EXPECT_TRUE(Eventually([&] { return Converted(stills) >= round / 2 + 1; }));
        }
        if (round >= 4) {
            list.StopConversions();
            for (PhotoStill* still : stills) EXPECT_FALSE(GlyphStill::StartOwed(still)) << "owed after the stop";
        }
        list.DeleteAllChildren();
        EXPECT_EQ(CountWork("LS"), 0) << "the closed project's pictures are gone with it";
        list.HoldConversions();
    }

    // A stopped release starts not even a still that owes its conversion.
    const std::vector<PhotoStill*> next = openAll();
    auto stopped = std::make_shared<ConversionPace>();
    stopped->Stop();
    for (PhotoStill* still : next) EXPECT_FALSE(GlyphStill::StartOwed(still, stopped));
    EXPECT_EQ(Converted(next), 0);
    const auto released = Counts([&] {
        list.ReleaseConversions();
        EXPECT_TRUE(Eventually([&] { return Converted(next) == static_cast<int>(next.size()); }));
        list.WaitForConversions();
    });
    EXPECT_EQ(released.first + released.second, next.size()) << "each still converted once";
    for (PhotoStill* still : next) EXPECT_EQ(CentreOf(still), "F00");
    list.DeleteAllChildren();
    EXPECT_EQ(CountWork("LS"), 0);
}

// Projects handed over to the list's thread as an emptying model hands
// them over, again and again, before their release or while it converts:
// the list is empty at once, the handed-over stills go on that thread once
// their conversions stop (their pictures with them), and each next project
// gets its own stills converted from its own pictures, though the last
// one's, from other copies, may still be going. The first hand-over makes
// the thread; the last is left to the list's own end.
TEST_F(KeptPicturesTest, AProjectHandedOverWhileConvertingGoesOnTheListsThreadAndTheNextConvertsItsOwn)
{
    const char* colours[] = {"red", "blue"};
    const char* centres[] = {"F00", "00F"};
    std::vector<std::string> copies[2];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 6; ++i)
            copies[c].push_back(Picture(dir / (std::string(colours[c]) + std::to_string(i) + ".png"),
                                        std::string("-size 320x240 xc:") + colours[c]));
    const auto openAll = [&](int c) {
        std::vector<PhotoStill*> stills;
        for (const std::string& copy : copies[c]) stills.push_back(Open(copy));
        return stills;
    };
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const int c = round % 2;
        const std::vector<PhotoStill*> stills = openAll(c);
        if (round > 0) {
            list.ReleaseConversions();
            if (round % 3 == 1) {
                EXPECT_TRUE(Eventually([&] { return Converted(stills) >= 1; }));
            } else if (round % 3 == 2) {
                // Wanted at once, beside the release's conversions.
                stills.back()->WaitForConversion();
                EXPECT_EQ(CentreOf(stills.back()), centres[c]);
            }
        }
        // The handed-over stills are the list's thread's from here on.
        list.HandOverAllChildren();
        EXPECT_EQ(list.GetChildCount(), 0u);
        list.HoldConversions();
    }
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const std::vector<PhotoStill*> next = openAll(c);
        list.ReleaseConversions();
        EXPECT_TRUE(Eventually([&] { return Converted(next) == static_cast<int>(next.size()); }));
        list.WaitForConversions();
        for (PhotoStill* still : next) EXPECT_EQ(CentreOf(still), centres[c]);
        list.DeleteAllChildren();
        list.HoldConversions();
    }
    // Every handed-over still went, taking its pictures along.
    EXPECT_TRUE(Eventually([&] { return CountWork("LS") == 0; })) << CountWork("LS");

    openAll(0);
    list.ReleaseConversions();
    list.HandOverAllChildren();
}

} // namespace
