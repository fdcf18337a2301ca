/*
 * Checks the factory functions that make movie cuts, stills, still lists and slide shows, above
 * all what they leave behind on failure. Cuts are built on fake movie files, and the fake cache
 * counts the materials still alive. Stills, lists and slide shows come from an installed
 * StillGlyphFactory, which is process-wide; the fake one counts living and started stills and can
 * fail on demand. Failures reach callers as exceptions from CreateGlyphCut and as null from the
 * other functions.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "Keelform/testing/CutStoryBoard.h"
#include "Keelform/StillGlyphs.h"
#include "Keelform/testing/NullSlideShow.h"

using namespace Varnis;
using namespace KeelformFakes;

TEST(GlyphFactoryCut, CutHoldsOneMovieOfTheWholeSourceWithItsRecordingTime)
{
    FakeMaterialsScope scope;
    const LFile file = scope.MovieFile("source.mpg", Clip(4000), Sound(4000));
    // Larger than 2147483647, so a time passed through a signed 32-bit integer would come back
    // wrong.
    const std::int64_t recorded = 4102444800; // 2100-01-01: beyond 32 bits of seconds
    std::unique_ptr<GlyphCut> cut(
        CreateGlyphCut(LVideoSource(file, recorded, false), 1, 0, LMpegState(LMpegState::REGULATED), true));
    ASSERT_NE(cut, nullptr);
    // The second and third arguments, 1 and 0, must reach the opening of the material unchanged.
    EXPECT_EQ(scope.cache.lastOpening.first, 1);
    EXPECT_EQ(scope.cache.lastOpening.second, 0);
    ASSERT_EQ(cut->GetMovieCount(), 1u);
    EXPECT_EQ(cut->GetDuration(), 4000u);
    EXPECT_EQ(cut->GetRecordingDateTime(), recorded);
    // Comes from the last argument, true, and not from the sound in the file.
    EXPECT_TRUE(cut->HasBilingualMovie());
    EXPECT_TRUE(cut->GetGlyphVideo(0)->HasThumbnailPoint());
    // A new cut has its thumbnail set, at position 0, instead of having none.
    EXPECT_EQ(cut->GetGlyphVideo(0)->GetThumbnailPoint(), 0u);
    EXPECT_TRUE(cut->GetGlyphVideo(0)->GetMpegState() == LMpegState::REGULATED);
    EXPECT_NE(cut->GetAudio(0), nullptr);

    std::unique_ptr<GlyphCut> fromSource(CreateGlyphCutFromSource(LVideoSource(file, 0, false), LMpegState(), false));
    ASSERT_NE(fromSource, nullptr);
    // CreateGlyphCutFromSource takes no such pair of arguments and opens the material with 2 and
    // 2.
    EXPECT_EQ(scope.cache.lastOpening.first, 2);
    EXPECT_EQ(scope.cache.lastOpening.second, 2);
}

TEST(GlyphFactoryCut, FileFailuresPassOnFromTheCutAndEndInNullFromTheSource)
{
    FakeMaterialsScope scope;
    VideoSpec unsupported = Clip(1000);
    // Makes the fake file fail on opening as an unsupported video.
    unsupported.failure = 5;
    const LFile bad = scope.MovieFile("bad.mpg", unsupported);
    EXPECT_THROW(CreateGlyphCut(LVideoSource(bad, 0, false), 0, 0, LMpegState(), false), UnsupportedVideoFileException);
    // The same bad file gives null here: this function catches what CreateGlyphCut lets through,
    // so its callers must test the result.
    EXPECT_EQ(CreateGlyphCutFromSource(LVideoSource(bad, 0, false), LMpegState(), false), nullptr);

    // Audio but no video: the movie cannot start a cut.
    const LFile mute = scope.File("audio-only.mpg");
    // The file is known to the cache as audio only, so opening succeeds and the failure comes
    // later, when the cut asks its first movie for the video. The exception text names that step.
    scope.cache.AddAudio(mute);
    try {
        CreateGlyphCut(LVideoSource(mute, 0, false), 0, 0, LMpegState(), false);
        FAIL() << "no exception";
    } catch (const NullPointerException& e) {
        EXPECT_STREQ(e.what(), "GlyphCut::GetVideo");
    }
    EXPECT_EQ(CreateGlyphCutFromSource(LVideoSource(mute, 0, false), LMpegState(), false), nullptr);
    // Four failed calls, two per file, must have released the materials opened on the way.
    EXPECT_EQ(scope.cache.alive.load(), 0);
}

namespace {

// Shared by the fake factory, which reads the construction flag, and by its stills, which hold a
// reference to it. It therefore has to outlive the stills.
struct StillCounts {
    int alive = 0;
    int started = 0;
    bool failConstruction = false;
    bool failStart = false;
};

class FakeStill : public GlyphStill {
public:
    // Counting in constructor and destructor makes alive show leaks: it returns to its earlier
    // value only if a refused still is deleted.
    FakeStill(StillCounts& counts, std::string own) : name(std::move(own)), m_counts(counts) { ++m_counts.alive; }
    ~FakeStill() override { --m_counts.alive; }
    void StartConversion() override
    {
        // Throws before counting, so started holds successful starts alone.
        if (m_counts.failStart) throw std::bad_alloc();
        ++m_counts.started;
    }
    bool EncodeToMpeg(std::int32_t) override { return false; }
    const std::string name;

private:
    StillCounts& m_counts;
};

class FakeStillList : public GlyphStillList {
public:
    FileConversionTask* EncodeToMpeg() override { return nullptr; }
};

class FakeSlideShow : public NullSlideShow { };

// The creation methods fail with different exception types: bad_alloc, OutOfMemoryException and
// runtime_error. The factory functions under test have to turn each of them into null.
class FakeStillFactory : public StillGlyphFactory {
public:
    GlyphStill* CreateStill(const LFile& copy, const LFile& original) override
    {
        if (counts.failConstruction) throw std::bad_alloc();
        // The name records the arguments in order, as in "copy.jpg<original.jpg", so swapped files
        // would show.
        return new FakeStill(counts, Utf8(copy.GetFileName()) + "<" + Utf8(original.GetFileName()));
    }
    GlyphStill* CreateStill(const LString& originalSource, std::int32_t photoDateTime, std::uint64_t size,
                            const LFile& copy) override
    {
        if (counts.failConstruction) throw OutOfMemoryException("GlyphStill::GlyphStill");
        // Same idea with the saved values: copy name, source path, photo time and size, as in
        // "copy2.jpg</photos/a.jpg@1700000000/5000000000".
        return new FakeStill(counts,
                             Utf8(copy.GetFileName()) + "<" + Utf8(originalSource) + "@" +
                                 std::to_string(photoDateTime) + "/" + std::to_string(size));
    }
    GlyphStillList* CreateStillList(ILDvdStructManager& manager) override
    {
        // Noted before the failure check. The manager is not used beyond its address, which
        // SomeManager depends on.
        lastManager = &manager;
        if (counts.failConstruction) throw std::bad_alloc();
        return new FakeStillList;
    }
    GlyphSlideShow* CreateSlideShow(ILDvdStructManager& manager) override
    {
        lastManager = &manager;
        if (counts.failConstruction) throw std::runtime_error("slide show");
        return new FakeSlideShow;
    }

    StillCounts counts;
    ILDvdStructManager* lastManager = nullptr;
};

class InstalledStillFactory {
public:
    // Installing returns the factory that was there before. The member is already built when this
    // body runs, and the destructor puts the old one back before the member is destroyed, so no
    // dangling factory stays installed.
    InstalledStillFactory() { m_previous = StillGlyphFactory::Install(&factory); }
    ~InstalledStillFactory() { StillGlyphFactory::Install(m_previous); }
    FakeStillFactory factory;

private:
    StillGlyphFactory* m_previous;
};

// Only its address is used.
ILDvdStructManager& SomeManager()
{
    // No manager is ever built in this storage, so calling a method on the result would be
    // undefined. Being static, it gives the same address on each call, which lets the test compare
    // managers.
    alignas(std::max_align_t) static unsigned char storage[64];
    return *reinterpret_cast<ILDvdStructManager*>(storage);
}

} // namespace

TEST(GlyphFactoryCut, StillsAreAppendedAndStartedOrLeaveNothingBehind)
{
    FakeMaterialsScope scope;
    {
        // Without a factory (the stills' own is installed by default).
        StillGlyphFactory* const byDefault = StillGlyphFactory::Install(nullptr);
        FakeStillList orphanList;
        EXPECT_EQ(CreateGlyphStill(&orphanList, scope.File("c.jpg"), scope.File("o.jpg")), nullptr); // no factory
        EXPECT_EQ(CreateGlyphStillList(SomeManager()), nullptr);
        EXPECT_EQ(CreateGlyphSlideShow(SomeManager()), nullptr);
        // Must happen before the fake is installed below; otherwise the fake would remember null
        // as the previous factory and restore that for later tests.
        StillGlyphFactory::Install(byDefault);
    }

    // Declared before the list and the show, so it is destroyed after them. The stills in the list
    // write to its counts when they go.
    InstalledStillFactory installed;
    StillCounts& counts = installed.factory.counts;
    std::unique_ptr<GlyphStillList> list(CreateGlyphStillList(SomeManager()));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(installed.factory.lastManager, &SomeManager());
    std::unique_ptr<GlyphSlideShow> show(CreateGlyphSlideShow(SomeManager()));
    ASSERT_NE(show, nullptr);

    // The list owns the returned still, so the pointer is for looking at and must not be deleted.
    GlyphStill* imported = CreateGlyphStill(list.get(), scope.File("copy.jpg"), scope.File("original.jpg"));
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(dynamic_cast<FakeStill*>(imported)->name, "copy.jpg<original.jpg");
    // The size is over 4294967295, so a cut to 32 bits would change the number in the name.
    GlyphStill* saved = CreateGlyphStillFromValues(list.get(), LString(u"/photos/a.jpg"), 1700000000, 5000000000ull,
                                                   LString(Utf16(scope.folder + "/copy2.jpg")));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(dynamic_cast<FakeStill*>(saved)->name, "copy2.jpg</photos/a.jpg@1700000000/5000000000");
    EXPECT_EQ(list->GetChildCount(), 2u);
    // The cast brings the still to the list's child type for the comparison. Index 1 shows that
    // new stills go to the end.
    EXPECT_EQ(list->GetChildAt(1), static_cast<ILGlyph*>(saved));
    EXPECT_EQ(counts.started, 2);

    // Here the still is built and then fails to start. It must be deleted and must not stay in the
    // list, so both counts below remain at 2.
    counts.failStart = true;
    EXPECT_EQ(CreateGlyphStill(list.get(), scope.File("c3.jpg"), scope.File("o3.jpg")), nullptr);
    EXPECT_EQ(CreateGlyphStillFromValues(list.get(), LString(u"x"), 0, 0, LString(Utf16(scope.folder + "/c4.jpg"))),
              nullptr);
    EXPECT_EQ(list->GetChildCount(), 2u);
    EXPECT_EQ(counts.alive, 2);

    // Turned off so that the next failures come from construction alone, where no still exists
    // yet.
    counts.failStart = false;
    counts.failConstruction = true;
    EXPECT_EQ(CreateGlyphStill(list.get(), scope.File("c5.jpg"), scope.File("o5.jpg")), nullptr);
    EXPECT_EQ(CreateGlyphStillFromValues(list.get(), LString(u"y"), 0, 0, LString(Utf16(scope.folder + "/c6.jpg"))),
              nullptr);
    EXPECT_EQ(CreateGlyphStillList(SomeManager()), nullptr);
    EXPECT_EQ(CreateGlyphSlideShow(SomeManager()), nullptr);
    EXPECT_EQ(CreateGlyphStill(nullptr, scope.File("c7.jpg"), scope.File("o7.jpg")), nullptr);
    EXPECT_EQ(list->GetChildCount(), 2u);

    // Deleting the list deletes the two stills it took over, which brings alive down from 2 to 0.
    list.reset();
    EXPECT_EQ(counts.alive, 0);
}
