// The cells, the adapters and the music laid along the time line, without a
// slide show around them.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "SlideShowTestSupport.h"
#include "Keelform/SlideShowParts.h"

namespace SlideShowTest {
namespace {

// A file's value makes the file where there is none: the names these cells
// carry live in a folder of the run's own, never at the top of the disk.
LFile At(const std::string& path)
{
    // One folder is made at the first call and shared by every test of the run, so the same path
    // given twice means the same file. The path is appended as it stands, which is why callers
    // begin it with a slash.
    static const TestSupport::TempDir root;
    return LFile(Utf16(root.path() + path));
}

struct Piece {
    std::string file; // name only
    // Both points are milliseconds within the unit's own file, not positions on the time line.
    std::uint32_t in, out;
    // The memberwise comparison is what lets whole lists of pieces go into EXPECT_EQ.
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> PiecesOf(const SlideCellBgm* music)
{
    std::vector<Piece> pieces;
    // No music and music without units both come out as an empty list. A test that must tell them
    // apart has to look at the pointer itself.
    if (!music) return pieces;
    for (std::uint32_t i = 0; i < music->GetBgmCount(); ++i) {
        SlideUnit* unit = music->GetBgm(i);
        // Only the name is kept, because the folder in front of it differs from run to run.
        pieces.push_back(
            {Utf8(unit->GetFile().GetFileName()), unit->GetSegment().GetInPoint(), unit->GetSegment().GetOutPoint()});
    }
    return pieces;
}

std::string Show(const std::vector<Piece>& pieces)
{
    // GoogleTest prints a plain struct as raw bytes, so failures add this text, such as "a.ac3
    // 0-3000; ".
    std::string text;
    for (const Piece& p : pieces) text += p.file + " " + std::to_string(p.in) + "-" + std::to_string(p.out) + "; ";
    return text;
}

std::unique_ptr<SlideCellBgm> MusicOf(const std::vector<Piece>& pieces)
{
    auto music = std::make_unique<SlideCellBgm>(AUDIO_FORMAT_AC3);
    // The new unit is handed to the music cell and is not deleted on this side.
    for (const Piece& p : pieces) music->AddBgm(new SlideUnit(At("/m/" + p.file), LSegment(p.in, p.out)));
    return music;
}

TEST(SlideShowCells, SplittingMusicCutsTheUnitThatHoldsThePoint)
{
    const std::vector<Piece> one = {{"a.ac3", 0, 5000}};
    // The second unit starts 2000 ms into this music, since a.ac3 plays from 1000 to 3000, and the
    // whole lasts 6000 ms.
    const std::vector<Piece> two = {{"a.ac3", 1000, 3000}, {"b.ac3", 0, 4000}};
    struct Case {
        const char* what;
        std::vector<Piece> music;
        // The point counts from the start of the cell's music. In the two-unit list 2500 lies 500
        // ms past the first unit, so b.ac3 is cut at 500.
        std::uint32_t at;
        bool split;
        // A point on a border belongs to the unit that starts there. Cutting at 2000 therefore
        // leaves an empty b.ac3 0-0 at the end of the first half and the whole of b.ac3 in the
        // second. At 6000 no unit starts, so the split is refused.
        std::vector<Piece> first, second;
    } cases[] = {
        {"inside one unit", one, 3000, true, {{"a.ac3", 0, 3000}}, {{"a.ac3", 3000, 5000}}},
        {"at the start", one, 0, true, {{"a.ac3", 0, 0}}, {{"a.ac3", 0, 5000}}},
        {"in the second unit", two, 2500, true, {{"a.ac3", 1000, 3000}, {"b.ac3", 0, 500}}, {{"b.ac3", 500, 4000}}},
        {"at a unit's end", two, 2000, true, {{"a.ac3", 1000, 3000}, {"b.ac3", 0, 0}}, {{"b.ac3", 0, 4000}}},
        {"at the very end", two, 6000, false, {}, {}},
        {"past the end", one, 9000, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto music = MusicOf(c.music);
        SlideCellBgm* first = nullptr;
        SlideCellBgm* second = nullptr;
        ASSERT_EQ(music->Split(c.at, first, second), c.split);
        // The halves belong to the caller. They are taken over before the checks, so each way out
        // of the loop body frees them.
        std::unique_ptr<SlideCellBgm> a(first), b(second);
        if (!c.split) {
            EXPECT_EQ(first, nullptr);
            EXPECT_EQ(second, nullptr);
            continue;
        }
        EXPECT_EQ(PiecesOf(first), c.first) << Show(PiecesOf(first));
        EXPECT_EQ(PiecesOf(second), c.second) << Show(PiecesOf(second));
        EXPECT_EQ(first->GetAudioFormat(), AUDIO_FORMAT_AC3);
        // The original is left whole.
        EXPECT_EQ(PiecesOf(music.get()), c.music);
    }
}

TEST(SlideShowCells, CellWithoutMusicRefusesMusicQuestions)
{
    SlideCellWithOneCellOneVU cell(At("/m/still.m2v"), 3000);
    EXPECT_EQ(cell.GetSlideUnit()->GetSegment().GetOutPoint(), 3000u);
    // Without music the count still answers, with 0, while asking for a unit or the audio format
    // throws.
    EXPECT_EQ(cell.GetSlideBgmCount(), 0u);
    struct Case {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { cell.GetSlideBgm(0); }, "SlideCell::GetSlideBgm"},
        {[&] { cell.GetAudioFormat(); }, "SlideCell::GetAudioFormat"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // This is reached only when the call returns normally. An exception of another type is
            // not caught here and fails the test as well.
            ADD_FAILURE() << c.text;
        } catch (const IllegalStateException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // Releasing the pointer gives the music to the cell, which from now on answers the same
    // questions from it.
    cell.SetBgm(MusicOf({{"a.ac3", 0, 100}}).release());
    EXPECT_EQ(cell.GetSlideBgmCount(), 1u);
    EXPECT_EQ(cell.GetAudioFormat(), AUDIO_FORMAT_AC3);
    // With one unit, 1 is the first index past the end. The exception names SlideCellBgm, which
    // shows that the cell passes the index on without a check of its own text.
    for (int index : {1, -1}) {
        try {
            cell.GetSlideBgm(index);
            ADD_FAILURE() << index;
        } catch (const NoSuchElementException& e) {
            EXPECT_STREQ(e.what(), "SlideCellBgm::GetBgm");
        }
    }
    SlideUnit unit(At("/m/a.ac3"), 100);
    // An in point past the out point of 100 is refused and the unit stays as it was, as its
    // unchanged duration shows.
    EXPECT_THROW(unit.SetInPoint(101), IllegalArgumentException);
    EXPECT_EQ(unit.GetDuration(), 100u);
}

class SlideShowAdapter : public ::testing::Test {
protected:
    SlideShowAdapter() { transition.SetDuration(2000.0); }
    std::unique_ptr<SlideCellAdapter> Adapter(const char* picture = "/p/a.bmp", const char* next = "/p/b.bmp")
    {
        auto adapter =
            std::make_unique<SlideCellAdapter>(At(picture), next ? At(next) : LFile(), At("/p/still.m2v"), 3000);
        // Adapters made here share the fixture's 2000 ms transition until a test sets another one.
        adapter->SetTransition(&transition);
        return adapter;
    }
    FakeTransition transition{107};
};

TEST_F(SlideShowAdapter, TransitionMovieTakesItsTimeAndMusicFromThePictureCell)
{
    auto adapter = Adapter();
    adapter->SetStartPoint(0);
    ASSERT_TRUE(adapter->SetEndPoint(5000));
    adapter->SetBgm(MusicOf({{"song.ac3", 0, 5000}}).release());
    EXPECT_EQ(PiecesOf(adapter->GetPictureCell()->GetBgm()), (std::vector<Piece>{{"song.ac3", 0, 5000}}));

    // Attaching the movie takes its 2000 ms off the end of the slide. The picture cell keeps 5000
    // - 2000 = 3000 ms, and the music is split at that same point.
    adapter->AttachTransitionMovie(At("/w/TS000001.m2v"));
    ASSERT_NE(adapter->GetTransitionCell(), nullptr);
    EXPECT_EQ(adapter->GetPictureCell()->GetDuration(), 3000u);
    EXPECT_EQ(adapter->GetTransitionCell()->GetDuration(), 2000u);
    EXPECT_EQ(PiecesOf(adapter->GetPictureCell()->GetBgm()), (std::vector<Piece>{{"song.ac3", 0, 3000}}));
    EXPECT_EQ(PiecesOf(adapter->GetTransitionCell()->GetBgm()), (std::vector<Piece>{{"song.ac3", 3000, 5000}}));

    // Ends that leave the picture cell less than 1 ms are refused.
    struct Case {
        std::uint32_t end;
        bool taken;
        // The cases share one adapter and run in order. A refused end leaves the 3000 ms from
        // before, while 2001 leaves 2001 - 2000 = 1 ms. The last case sets the end of 6000 that
        // the checks after the loop rely on.
        std::uint32_t picture;
    } cases[] = {{2000, false, 3000}, {1999, false, 3000}, {2001, true, 1}, {6000, true, 4000}};
    for (const Case& c : cases) {
        EXPECT_EQ(adapter->SetEndPoint(c.end), c.taken) << c.end;
        EXPECT_EQ(adapter->GetPictureCell()->GetDuration(), c.picture) << c.end;
    }

    adapter->RemoveTransitionCell();
    EXPECT_EQ(adapter->GetTransitionCell(), nullptr);
    // The picture cell gets the transition's time back, 4000 + 2000 ms. Its music stays the first
    // part of the split, since the rest went with the transition cell.
    EXPECT_EQ(adapter->GetPictureCell()->GetDuration(), 6000u);
    EXPECT_EQ(PiecesOf(adapter->GetPictureCell()->GetBgm()), (std::vector<Piece>{{"song.ac3", 0, 3000}}));
}

TEST_F(SlideShowAdapter, LastSlideKeepsAllItsMusicInThePictureCell)
{
    auto adapter = Adapter("/p/c.bmp", nullptr);
    adapter->SetStartPoint(10000);
    ASSERT_TRUE(adapter->SetEndPoint(15000));
    // The slide lasts 15000 - 10000 ms, and nothing is taken off for the transition although one
    // is set, because no picture follows.
    EXPECT_EQ(adapter->GetPictureCell()->GetDuration(), 5000u);
    adapter->SetBgm(MusicOf({{"song.ac3", 0, 5000}}).release());
    EXPECT_EQ(PiecesOf(adapter->GetPictureCell()->GetBgm()), (std::vector<Piece>{{"song.ac3", 0, 5000}}));
}

TEST_F(SlideShowAdapter, SameWhenTransitionAndPictureNamesAgree)
{
    // One transition differs only in its number and the other only in its length, so each is
    // tested as a reason for a mismatch on its own.
    FakeTransition other{108};
    other.SetDuration(2000.0);
    FakeTransition longer{107};
    longer.SetDuration(3000.0);
    struct Case {
        const char* what;
        const char* picture;
        const char* next;
        // Null keeps the fixture's transition, so the rows that carry it differ in file names
        // alone. Folders are ignored, but upper and lower case count.
        ILSlideShowTransition* transition;
        bool same;
    } cases[] = {
        {"same files elsewhere", "/elsewhere/a.bmp", "/x/b.bmp", nullptr, true},
        {"other picture", "/p/z.bmp", "/p/b.bmp", nullptr, false},
        {"other next picture", "/p/a.bmp", "/p/z.bmp", nullptr, false},
        {"names differ in case", "/p/A.bmp", "/p/b.bmp", nullptr, false},
        {"no next picture", "/p/a.bmp", nullptr, nullptr, false},
        {"other transition", "/p/a.bmp", "/p/b.bmp", &other, false},
        {"other duration", "/p/a.bmp", "/p/b.bmp", &longer, false},
    };
    auto mine = Adapter();
    for (const Case& c : cases) {
        auto theirs = Adapter(c.picture, c.next);
        if (c.transition) theirs->SetTransition(c.transition);
        EXPECT_EQ(mine->IsSame(*theirs), c.same) << c.what;
        // The question is asked both ways round because the answer must not depend on which
        // adapter is asked.
        EXPECT_EQ(theirs->IsSame(*mine), c.same) << c.what;
    }
}

TEST_F(SlideShowAdapter, ContainerCountsTwoCellsPerSlideButTheLast)
{
    SlideCellAdapterContainer cells;
    // Each adapter goes in front of the earlier ones, so the slides are added last to first to end
    // up as a, b, c.
    cells.AddFront(Adapter("/p/c.bmp", nullptr).release());
    cells.AddFront(Adapter("/p/b.bmp", "/p/c.bmp").release());
    cells.AddFront(Adapter("/p/a.bmp", "/p/b.bmp").release());
    EXPECT_EQ(cells.GetCount(), 3u);
    // Two slides with a next picture count two cells each and the last one counts one: 2 + 2 + 1 =
    // 5.
    EXPECT_EQ(cells.GetCellCount(), 5u);
    EXPECT_EQ(Utf8(cells.GetAt(0)->GetPictureFile().GetFileName()), "a.bmp");
    EXPECT_EQ(cells.GetCellAt(0), cells.GetAt(0)->GetPictureCell());
    // Odd indexes stand for transition cells. The place is counted, but it holds null until a
    // movie is attached.
    EXPECT_EQ(cells.GetCellAt(1), nullptr);
    EXPECT_EQ(cells.GetCellAt(4), cells.GetAt(2)->GetPictureCell());
    // An index is halved to find the slide, so 6 asks for slide 3 of 0 to 2 and is the first one
    // out of range.
    for (std::uint32_t index : {6u, 7u, 100u}) {
        try {
            cells.GetCellAt(index);
            ADD_FAILURE() << index;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
        }
    }
    auto probe = Adapter("/q/b.bmp", "/q/c.bmp");
    // The probe's pictures lie in another folder, yet the container returns its own adapter for
    // the same names.
    EXPECT_EQ(cells.FindSame(*probe), cells.GetAt(1));

    // The slides move to a new container that the caller must free, and the old one is left empty.
    std::unique_ptr<SlideCellAdapterContainer> moved(cells.DetachAll());
    EXPECT_EQ(cells.GetCount(), 0u);
    EXPECT_EQ(moved->GetCount(), 3u);
}

class SlideShowTimeLine : public Fixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the songs are made and taken down after they are
        // cleared, so the music is used only while the base is in place.
        Fixture::SetUp();
        music.Add(CreateGlyphBgm(Music("one.pcm", 10000), AUDIO_FORMAT_AC3));
        music.Add(CreateGlyphBgm(Music("two.pcm", 20000), AUDIO_FORMAT_AC3));
    }
    void TearDown() override
    {
        music.Clear();
        Fixture::TearDown();
    }
    SlideShowBgm music;
};

TEST_F(SlideShowTimeLine, MusicFollowsTheSlidesPositionAndRepeats)
{
    ASSERT_EQ(music.GetCount(), 2u);
    ASSERT_EQ(music.GetDuration(), 30000u);
    const TimeLineBgmCreator creator(music);
    struct Case {
        // Positions run round the 30000 ms of music: 60000 is two full rounds and starts one.pcm
        // again. The range from 25000 enters two.pcm at 15000, plays it out and goes on with 5000
        // ms of one.pcm. An empty or backward range gives no pieces.
        std::uint32_t start, end;
        std::vector<Piece> pieces;
    } cases[] = {
        {0, 5000, {{"one.pcm", 0, 5000}}},
        {10000, 15000, {{"two.pcm", 0, 5000}}},
        {25000, 35000, {{"two.pcm", 15000, 20000}, {"one.pcm", 0, 5000}}},
        {60000, 62000, {{"one.pcm", 0, 2000}}},
        {5000, 45000, {{"one.pcm", 5000, 10000}, {"two.pcm", 0, 20000}, {"one.pcm", 0, 10000}, {"two.pcm", 0, 5000}}},
        {4000, 4000, {}},
        {9000, 4000, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SlideCellBgm> cell(creator.createSlideCellBgm(c.start, c.end));
        EXPECT_EQ(PiecesOf(cell.get()), c.pieces) << c.start << "-" << c.end << ": " << Show(PiecesOf(cell.get()));
    }
    // Both indexes are included, so 1 to 1 is the second song alone.
    EXPECT_EQ(music.GetBgmDurationTime(1, 1), 20000u);
    // The first pair runs backward, and the second ends at index 2 where the last song is 1.
    for (auto [first, last] : {std::pair{1u, 0u}, std::pair{0u, 2u}}) {
        try {
            music.GetBgmDurationTime(first, last);
            ADD_FAILURE() << first << "," << last;
        } catch (const IllegalArgumentException& e) {
            EXPECT_STREQ(e.what(), "SlideShowBgm::GetBgmDurationTime");
        }
    }
    // This lookup does not wrap round: a point past the total of 30000 is refused.
    EXPECT_THROW(creator.getTimeLinePointBgmIndex(30001), IllegalArgumentException);
    EXPECT_EQ(creator.getTimeLinePointBgmIndex(9999), 0u);
    // The border at 10000 belongs to the song that starts there.
    EXPECT_EQ(creator.getTimeLinePointBgmIndex(10000), 1u);

    SlideShowBgm none;
    const TimeLineBgmCreator silent(none);
    // Without songs a slide simply gets no music, but a single point cannot be worked out, as
    // there is no length to wrap by.
    EXPECT_EQ(silent.createSlideCellBgm(0, 5000), nullptr);
    try {
        silent.calculateTimeLinePoint(5);
        ADD_FAILURE();
    } catch (const IllegalArgumentException& e) {
        EXPECT_STREQ(e.what(), "TimeLineBgmCreator::calculateTimeLinePoint");
    }
}

} // namespace
} // namespace SlideShowTest
