// The sequence contract every playable keeps, checked once over the three
// kinds (a cut, a cut list, the playing list of a list's selected cuts):
// sources laid end to end in cut and sequence time, cut indexes, the
// durations each kind answers, and what lies past the last source. What is particular to a
// kind (exception texts, selection) stays with that kind's own tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Keelform/PlayingGlyphCutList.h"
#include "Keelform/testing/CutStoryBoard.h"

using namespace Varnis;
using namespace KeelformFakes;

namespace {

// Each kind makes the same kind of sequence: cuts of whole-file clips whose
// lengths (ms) it reports, in play order.
using Layout = std::vector<std::vector<std::uint32_t>>;

class OneCut {
public:
    OneCut() : m_cut(MakeCut(m_scope, "cut", {3000, 2000, 4000})) { }
    ILPlayable& Playable() { return *m_cut; }
    Layout Expected() const { return {{3000, 2000, 4000}}; }
    // A cut answers the duration of the source itself.
    static std::uint32_t InCutDuration(std::uint32_t, std::uint32_t source) { return source; }

private:
    FakeMaterialsScope m_scope;
    std::unique_ptr<GlyphCut> m_cut;
};

class CutList {
public:
    CutList() : m_list(MakeList())
    {
        m_list->AddGlyphCut(MakeCut(m_scope, "first", {5000}).release());
        m_list->AddGlyphCut(MakeCut(m_scope, "second", {1000, 2000}).release());
    }
    ILPlayable& Playable() { return *m_list; }
    Layout Expected() const { return {{5000}, {1000, 2000}}; }
    // A list answers the duration of the cut that holds the source.
    static std::uint32_t InCutDuration(std::uint32_t cut, std::uint32_t) { return cut; }

private:
    FakeMaterialsScope m_scope;
    std::unique_ptr<GlyphCutList> m_list;
};

// The middle cut is not selected and so not played.
class SelectedCuts {
public:
    SelectedCuts() : m_list(MakeList())
    {
        GlyphCut* x = MakeCut(m_scope, "x", {1000, 2000}).release();
        GlyphCut* y = MakeCut(m_scope, "y", {700}).release();
        GlyphCut* z = MakeCut(m_scope, "z", {500, 700, 900}).release();
        for (GlyphCut* cut : {x, y, z}) m_list->AddGlyphCut(cut);
        x->SetSelected(true);
        z->SetSelected(true);
    }
    ILPlayable& Playable() { return *m_list->GetPlayingCutList(); }
    Layout Expected() const { return {{1000, 2000}, {500, 700, 900}}; }
    static std::uint32_t InCutDuration(std::uint32_t cut, std::uint32_t) { return cut; }

private:
    FakeMaterialsScope m_scope;
    std::unique_ptr<GlyphCutList> m_list;
};

template <class Kind>
class PlayableContract : public ::testing::Test {
protected:
    Kind kind;
};

using Kinds = ::testing::Types<OneCut, CutList, SelectedCuts>;
TYPED_TEST_SUITE(PlayableContract, Kinds);

TYPED_TEST(PlayableContract, SourcesLieEndToEndInCutAndSequenceTime)
{
    ILPlayable& playable = this->kind.Playable();
    const Layout layout = this->kind.Expected();
    std::uint32_t source = 0;
    std::uint32_t sequenceTime = 0;
    for (std::size_t cut = 0; cut < layout.size(); ++cut) {
        std::uint32_t cutLength = 0;
        for (std::uint32_t length : layout[cut]) cutLength += length;
        std::uint32_t cutTime = 0;
        for (std::uint32_t length : layout[cut]) {
            SCOPED_TRACE("source " + std::to_string(source));
            LSegment span;
            ASSERT_TRUE(playable.GetSourceSegmentInCut(source, span));
            EXPECT_EQ(span.GetInPoint(), cutTime);
            EXPECT_EQ(span.GetOutPoint(), cutTime + length);
            ASSERT_TRUE(playable.GetSourceSegmentInSequence(source, span));
            EXPECT_EQ(span.GetInPoint(), sequenceTime);
            EXPECT_EQ(span.GetOutPoint(), sequenceTime + length);
            // Whole-file clips: file time starts at the file's start.
            playable.GetSourceSegment(source, span);
            EXPECT_EQ(span.GetInPoint(), 0u);
            EXPECT_EQ(span.GetOutPoint(), length);
            EXPECT_EQ(playable.GetCutIndexOfSource(source), static_cast<std::int32_t>(cut));
            EXPECT_EQ(playable.GetSourceInCutDuration(source), TypeParam::InCutDuration(cutLength, length));
            EXPECT_FALSE(playable.IsSourceBilingual(source));
            EXPECT_FALSE(playable.GetSourceFile(source).GetPathName().IsEmpty());
            cutTime += length;
            sequenceTime += length;
            ++source;
        }
    }
    EXPECT_EQ(playable.GetSourceCount(), source);
    EXPECT_EQ(playable.GetPlayTime(), sequenceTime);
}

TYPED_TEST(PlayableContract, PastTheLastSourceThereIsNothing)
{
    ILPlayable& playable = this->kind.Playable();
    const std::uint32_t count = playable.GetSourceCount();
    for (std::uint32_t past : {count, count + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE("source " + std::to_string(past));
        LSegment span;
        EXPECT_FALSE(playable.GetSourceSegmentInCut(past, span));
        EXPECT_FALSE(playable.GetSourceSegmentInSequence(past, span));
        EXPECT_EQ(playable.GetCutIndexOfSource(past), -1);
        EXPECT_THROW(playable.GetSourceFile(past), ArrayIndexOutOfBoundsException);
        EXPECT_THROW(playable.GetSourceSegment(past, span), ArrayIndexOutOfBoundsException);
        EXPECT_THROW(playable.IsSourceBilingual(past), ArrayIndexOutOfBoundsException);
        EXPECT_THROW(playable.GetSourceInCutDuration(past), ArrayIndexOutOfBoundsException);
    }
}

} // namespace
