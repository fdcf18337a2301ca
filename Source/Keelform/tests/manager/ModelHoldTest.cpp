// The structure manager's edits of the movie lists against a thread that
// walks and edits every cut and menu under the model lock, as a tape-format
// run does when it puts its outputs in place. Each edit must wait for the
// walk: under ThreadSanitizer an edit made outside the hold is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphDvd.h"
#include "Keelform/ModelHold.h"
#include "Keelform/testing/ManagerTestSupport.h"
#include "Utility/LFileList.h"

using namespace ManagerTests;

namespace {

// Walks the story board, the trash and the disc's menus round after round,
// each round under the model lock: reads every cut and hands every material
// its "converted" file (the file itself), which rewrites the clips' files.
class CutWalker {
public:
    CutWalker(ILDvdStructManager& manager, LPairFileList pairs) : m_manager(manager), m_pairs(std::move(pairs))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~CutWalker()
    {
        m_stop = true;
        m_thread.join();
    }
    CutWalker(const CutWalker&) = delete;
    CutWalker& operator=(const CutWalker&) = delete;

    // Returns once the walker has finished `more` rounds from now.
    void WaitForRounds(int more)
    {
        const int target = m_rounds.load() + more;
        while (m_rounds.load() < target) std::this_thread::yield();
    }

private:
    void run()
    {
        while (!m_stop) {
            {
                ModelHold model(&m_manager);
                walk(m_manager.GetStoryBoard());
                walk(m_manager.GetMovieTrash());
                if (ILGlyphDvd* dvd = m_manager.GetGlyphDvd()) dvd->AcceptMaterialPermutationVisitor(&m_pairs);
            }
            ++m_rounds;
            std::this_thread::yield();
        }
    }
    void walk(ILGlyphCutList* list)
    {
        if (!list) return;
        for (std::uint32_t i = 0; i < list->GetChildCount(); ++i) {
            ILGlyphCut* cut = list->GetCut(i);
            if (!cut) continue;
            // Not the selection: only the user-interface thread reads it.
            m_seen += cut->GetDuration() + (cut->IsChapter() ? 1 : 0);
        }
        list->AcceptMaterialPermutationVisitor(&m_pairs);
    }

    ILDvdStructManager& m_manager;
    LPairFileList m_pairs;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_rounds{0};
    std::uint64_t m_seen = 0;
    std::thread m_thread;
};

class ModelHoldEdits : public ::testing::Test {
public:
    // A new movie file of 5 s, each with a name of its own; its file is
    // also one the walker "converts".
    LVideoSource Source(const std::string& stem)
    {
        LVideoSource source = f.Source(stem + std::to_string(m_made++) + ".mpg");
        pairs.AddPair(source.GetSourceFile(), source.GetSourceFile());
        return source;
    }
    LVideoSourceList Sources(const std::string& stem, int count, bool inPoints = false)
    {
        LVideoSourceList list;
        for (int i = 0; i < count; ++i) {
            LVideoSource source = Source(stem);
            if (inPoints) source.SetInPoint(2000);
            list.AddVideoSource(source);
        }
        return list;
    }
    void SelectFirst(ILGlyphCutList* list)
    {
        ASSERT_GT(list->GetChildCount(), 0u);
        list->GetCut(0)->SetSelected(true);
    }

    static constexpr int SEEDED = 3;
    ManagerFixture f;
    LErrorFileList errors;
    LPairFileList pairs;

private:
    int m_made = 0;
};

TEST_F(ModelHoldEdits, EveryEditOfTheMovieListsWaitsForAWalkUnderTheHold)
{
    struct Case {
        const char* name;
        std::function<void(ModelHoldEdits&, ILDvdStructManager&)> edit;
        std::uint32_t board; // story-board cuts afterwards
        std::uint32_t trash;
    };
    using T = ModelHoldEdits;
    const Case cases[] = {
        {"one cut", [](T& t, ILDvdStructManager& m) { m.CreateCut(t.Source("new"), t.errors); }, SEEDED + 1, 0},
        {"a cut asked to convert",
         [](T& t, ILDvdStructManager& m) { m.CreateCutWithConverting(t.Source("new"), t.errors); }, SEEDED + 1, 0},
        {"a duplicate refused", [](T& t, ILDvdStructManager& m) {
             LVideoSource again = t.Source("twice");
             m.CreateCut(again, t.errors);
             m.CreateCut(again, t.errors);
         }, SEEDED + 1, 0},
        {"cuts without the duplicate check",
         [](T& t, ILDvdStructManager& m) { m.CreateCutsWithoutDuplicateCheck(t.Sources("new", 2), t.errors); },
         SEEDED + 2, 0},
        {"cuts split at their in points",
         [](T& t, ILDvdStructManager& m) { m.CreateCutsWithoutDuplicateCheck(t.Sources("new", 2, true), t.errors); },
         SEEDED + 4, 0},
        {"cuts with super chapters",
         [](T& t, ILDvdStructManager& m) { m.CreateCutsWithSuperChapter(t.Sources("new", 2), t.errors); },
         SEEDED + 2, 0},
        {"a division", [](T&, ILDvdStructManager& m) { m.DivideCut(0, 2000); }, SEEDED + 1, 0},
        {"a join", [](T&, ILDvdStructManager& m) { m.CombineCut(0, 1); }, SEEDED - 1, 0},
        {"a removal", [](T& t, ILDvdStructManager& m) {
             t.SelectFirst(m.GetStoryBoard());
             m.RemoveCut();
         }, SEEDED - 1, 1},
        {"a removal undone", [](T& t, ILDvdStructManager& m) {
             t.SelectFirst(m.GetStoryBoard());
             m.RemoveCut();
             t.SelectFirst(m.GetMovieTrash());
             m.RestoreCut();
         }, SEEDED, 0},
        {"a move", [](T& t, ILDvdStructManager& m) {
             t.SelectFirst(m.GetStoryBoard());
             m.MoveSelectedCutsTo(SEEDED);
         }, SEEDED, 0},
        {"super chapters arranged again", [](T&, ILDvdStructManager& m) { m.RearrangeSuperChapters(); }, SEEDED, 0},
        {"the quality", [](T&, ILDvdStructManager& m) { m.SetMovieQuality(2); }, SEEDED, 0},
        {"the MPEG mode", [](T&, ILDvdStructManager& m) { m.UpdateMpegMode(); }, SEEDED, 0},
        {"the cuts' conversions", [](T&, ILDvdStructManager& m) {
             m.ApplyMpegModeToCuts();
             m.ConvertUnsupportedVideos();
             m.ClearDvdImageSources();
         }, SEEDED, 0},
        {"the movie title switched off", [](T&, ILDvdStructManager& m) { m.SetShouldCreateMovieTitle(false); }, 0, 0},
        {"the whole project", [](T&, ILDvdStructManager& m) { m.Clear(); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelHoldEdits& t = *this;
        ILDvdStructManager& m = f.Manager();
        m.Clear();
        // Queued conversions stay queued: the queue's own thread edits no cut.
        m.StopConversions();
        for (int i = 0; i < SEEDED; ++i) m.CreateCut(Source("seed"), errors);
        ASSERT_EQ(m.GetStoryBoard()->GetChildCount(), static_cast<std::uint32_t>(SEEDED));
        {
            CutWalker walker(m, pairs);
            walker.WaitForRounds(1);
            c.edit(t, m);
            // The walk must also come after the edit, to read what it wrote.
            walker.WaitForRounds(2);
        }
        EXPECT_EQ(m.GetStoryBoard()->GetChildCount(), c.board);
        EXPECT_EQ(m.GetMovieTrash()->GetChildCount(), c.trash);
    }
}

} // namespace
