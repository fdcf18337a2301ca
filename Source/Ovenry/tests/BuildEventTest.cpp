// Build steps from the back end's lines, and what the observers see of
// them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Ovenry/BuildEventConverter.h"
#include "Pfsrc/SKObservable.h"

using namespace Varnis;

namespace {

// Holds copies of the numbers from one notification, so a whole run can be compared with one
// expected vector. The message text is left out of the comparison.
struct Seen {
    int step, code, progress;
    bool operator==(const Seen& o) const { return step == o.step && code == o.code && progress == o.progress; }
};

// gtest uses this to print the elements of a mismatching vector; a notification of step 9 at 50
// percent shows as {9,0,50}.
std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{" << s.step << "," << s.code << "," << s.progress << "}";
}

class Recorder : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        // A dynamic_cast cannot start from void*, so the pointer first goes back to the base class
        // and is then checked for the derived one.
        const auto* result = dynamic_cast<LDvdmlMuxResult*>(static_cast<LCommandResult*>(argument));
        ASSERT_NE(result, nullptr);
        // Stored by value, so the record stays as sent even if the sender goes on changing its
        // result.
        seen.push_back({result->step, result->code, result->progress});
    }
    std::vector<Seen> seen;
};

} // namespace

TEST(OvenryBuildSteps, StepOfMessage)
{
    // Each pair is a line and the step it must give; 0 means the line names no step.
    const std::pair<const char16_t*, int> cases[] = {
        {u"DVD Multiplexer/Builder 開始", 2},
        {u"DVD Multiplexer/Builder 終了", 14},
        {u"DVD Multiplexer/Builder Start...", 2},
        {u"DVD Multiplexer/Builder Done", 14},
        {u"DVD Multiplexer/Builder 開始 ", 0}, // exact match only
        {u"DVD Multiplexer/Builder Done.", 0},
        {u"<ESChecker>Start...", 1},
        {u"<ESChecker>End", 0}, // no start word: falls through to nothing
        {u"<ESChecker>開始", 1},
        {u"<DOWNADAPTER>Start", 3},
        {u"<DOWNADAPTER>MENU End", 5}, // the down-adapter tag wins over MENU
        {u"<DOWNADAPTER>nothing", 0},
        {u"<Bitgen>Bitgen begins /w/VOB0/MENU</Bitgen>", 8},
        {u"<Bitgen>Bitgen finished /w/VOB0/MENU</Bitgen>", 10},
        {u"<Bitgen>Bitgen begins /w/VOB1/TITLE</Bitgen>", 11},
        {u"<Bitgen>Bitgen finished /w/VOB1/TITLE</Bitgen>", 13},
        {u"<Bitgen>Bitgenの開始 /w/MENU</Bitgen>", 8},
        {u"<Bitgen>Bitgenの終了 /w/TITLE</Bitgen>", 13},
        {u"<Bitgen>MENU TITLE Start", 8}, // MENU before TITLE
        {u"<Bitgen>MENU Start End", 8}, // a start word wins
        {u"<Bitgen>MENU working", 0},
        {u"<Bitgen>no domain begins", 0},
        {u"MENU begins", 0}, // begins counts only with the bit generator's tag
        {u"Multiplexing MENU", 6},
        {u"Multiplexing TITLE", 7},
        {u"multiplexing MENU", 0}, // case-sensitive
        {u"", 0},
    };
    // The label is converted to UTF-8 because a narrow stream cannot print char16_t text.
    for (const auto& [text, step] : cases)
        EXPECT_EQ(StepOfMessage(text), step) << Discaro::Text::Utf16ToUtf8(text, U'?');
}

TEST(OvenryBuildSteps, ConverterNotifications)
{
    OvenryObservable observable;
    Recorder recorder;
    observable.addObserver(&recorder);
    BuildEventConverter converter(observable);

    converter.Progress(7); // before any message: step 0
    EXPECT_TRUE(converter.Print(LString(u"<ESChecker>Start...")));
    EXPECT_TRUE(converter.Print(LString(u"<ESChecker>Start..."))); // repeats notify
    EXPECT_FALSE(converter.Print(LString(u"some other line")));
    converter.Print(LString(u"<Bitgen>Bitgen begins MENU</Bitgen>"));
    converter.Progress(50); // 8 -> 9
    converter.Progress(60); // stays 9
    // A new step starts with progress 0: the 60 last sent with step 9 does not carry over into
    // {16,0,0}.
    converter.SetStep(16);
    converter.SetStep(16); // a repeated step is dropped
    converter.Finish(3); // end step 15 by default
    converter.Finish(4); // the state was reset to 2: notifies again
    // From here an end is reported as step 18, the preview's, instead of 15.
    converter.SetFinalBuild(false);
    converter.Finish(0);
    // The observers saw 18 last, but the converter itself is already back at step 2, ready for the
    // next build.
    EXPECT_EQ(converter.State().step, 2);

    // Twelve calls give ten notifications: the unknown line and the second SetStep(16) add none.
    const std::vector<Seen> expected = {{0, 0, 7},  {1, 0, 0},  {1, 0, 0},  {8, 0, 0},  {9, 0, 50},
                                        {9, 0, 60}, {16, 0, 0}, {15, 3, 0}, {15, 4, 0}, {18, 0, 0}};
    EXPECT_EQ(recorder.seen, expected);
}

TEST(OvenryBuildSteps, ProgressMarksRunningStages)
{
    // The first three pairs move on to their running step; 1, 4 and 13 stay as they are.
    const std::pair<int, int> cases[] = {{3, 4}, {8, 9}, {11, 12}, {1, 1}, {4, 4}, {13, 13}};
    for (const auto& [from, to] : cases) {
        // The code starts at 5, not 0, so the check below would notice if SetProgress cleared it.
        LDvdmlMuxResult r(from, 5, 0);
        r.SetProgress(30);
        EXPECT_EQ(r.step, to);
        EXPECT_EQ(r.progress, 30);
        EXPECT_EQ(r.code, 5);
    }
}

TEST(OvenryBuildSteps, FinishWhileHoldingTheEndStepDoesNothing)
{
    OvenryObservable observable;
    Recorder recorder;
    observable.addObserver(&recorder);
    BuildEventConverter converter(observable);
    converter.SetStep(15);
    // The end step of an image build is 15, which is already held, so this counts as a repeated
    // step: no second notification goes out and code 2 reaches nobody.
    converter.Finish(2);
    EXPECT_EQ(recorder.seen, (std::vector<Seen>{{15, 0, 0}}));
}
