// The write road's checks, result handling and sequences over the test
// packages; the conversion manager's results come from its event thread.
#include <atomic>

#include "WriterFixture.h"
#include "dcaro-e/DvdMenuFacade.h"
#include "Utility/Exceptions.h"

using namespace Varnis;

namespace WriterTest {
namespace {

// What the screens do with the facade's notifications: copy the result,
// then post (counted here) only when no result is being handled.
class PostingObserver : public SKObserver {
public:
    explicit PostingObserver(DvdWriteFunction& write) : m_write(write) { }
    // May run on the manager's event thread, so it only stores the result and counts; the handler
    // itself is left to the test's thread.
    void update(SKObservable*, void* argument) override
    {
        // The untyped argument is first taken as the base result and only then narrowed, so other
        // kinds of result, and a null argument, end at the return below.
        auto* result = dynamic_cast<LQuickoraCommandResult*>(static_cast<LCommandResult*>(argument));
        if (!result) return;
        m_write.SetResult(*result);
        // The result is stored before the flag is tested. One that arrives during a box therefore
        // still replaces the stored result, although nothing is posted for it.
        if (!m_write.IsBusy()) ++posts;
    }
    // Atomic because the event thread can raise it while the test reads it.
    std::atomic<int> posts{0};

private:
    DvdWriteFunction& m_write;
};

class WriterScreenWriteFunction : public WriterScreenFixture {
protected:
    // Built in order of dependence: the write function holds the facade, and the observer holds
    // the write function. The calls made while connecting are cleared at the end so that tests see
    // only their own.
    void SetUp() override
    {
        WriterScreenFixture::SetUp();
        facade = std::make_unique<DvdMenuFacade>(hub.get());
        write = std::make_unique<DvdWriteFunction>(facade.get());
        observer = std::make_unique<PostingObserver>(*write);
        facade->addObserver(observer.get());
        hub->calls.Clear();
    }
    // The observer is detached before it is destroyed, since the facade could otherwise notify a
    // dead object. The rest goes in reverse order of construction.
    void TearDown() override
    {
        facade->deleteObserver(observer.get());
        observer.reset();
        write.reset();
        facade.reset();
        WriterScreenFixture::TearDown();
    }
    // A result through the manager's notification, then the handler.
    void Handle(const LQuickoraCommandResult& result)
    {
        // Notifying lets the observer store the result; the direct call below then stands in for
        // the message a screen would have posted to itself.
        hub->conversion.Notify(result);
        write->OnCommandResult();
    }
    // Keeps only the manager's commands, in order, with the eight characters of the prefix cut
    // off: "Manager.Abort" becomes "Abort". Status queries are left out, so a test does not depend
    // on how often the drive is asked.
    std::vector<std::string> ManagerCalls()
    {
        std::vector<std::string> calls;
        for (const auto& call : hub->calls.All())
            if (call.rfind("Manager.", 0) == 0 && call != "Manager.GetDriveStatus") calls.push_back(call.substr(8));
        return calls;
    }

    std::unique_ptr<DvdMenuFacade> facade;
    std::unique_ptr<DvdWriteFunction> write;
    std::unique_ptr<PostingObserver> observer;
};

TEST_F(WriterScreenWriteFunction, EveryRowOfTheDispatchGivesItsBoxAndAnswer)
{
    // The boxes that wait are answered so that the run goes on (OK, or a
    // disc arriving).
    answers[20102] = {IDOK};
    answers[20101] = {IDOK};
    answers[20100] = {IDOK};
    answers[21023] = {IDOK};
    answers[21024] = {IDOK};
    struct Row {
        int command, code;
        UINT box; // 0: none
        const char* call; // "" none
    } rows[] = {
        {7, 0, 0, ""}, {7, 5, 20059, "Abort"}, {8, 1, 20059, "Abort"},
        {12, 0, 0, ""}, {12, 1, 20080, "Abort"}, {12, 2, 21011, "Abort"}, {12, 13, 20054, "Abort"},
        {12, 14, 20008, "Abort"}, {12, 15, 20083, "Abort"}, {12, 16, 20080, "Abort"}, {12, 24, 20059, "Abort"},
        {16, 0, 0, ""}, {16, 1, 20080, "Abort"}, {16, 2, 21011, "Abort"}, {16, 3, 20081, "Abort"},
        {16, 19, 20081, "Abort"}, {16, 20, 20081, "Abort"}, {16, 21, 20080, "Abort"}, {16, 22, 20082, "Abort"},
        {16, 23, 20084, "Abort"}, {16, 32, 20081, "Abort"}, {16, 33, 20107, "Abort"}, {16, 14, 20083, "Abort"},
        {48, 0, 0, ""}, {48, 3, 21023, "Continue"}, {48, 24, 21023, "Continue"}, {48, 25, 21024, "Continue"},
        {48, 26, 20050, "Abort"}, {48, 27, 20065, "Continue"}, {48, 28, 20102, "Continue"},
        {48, 29, 20101, "Continue"}, {48, 30, 20085, "Overwrite"}, {48, 31, 20100, "Continue"},
        {48, 1, 20081, "Abort"}, {48, 32, 20081, "Abort"},
        {51, 0, 0, ""}, {51, 32, 0, ""}, {51, 1, 20081, "Abort"},
        {9, 5, 0, ""}, {47, 3, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "command " << row.command << " code " << row.code);
        boxes.clear();
        hub->calls.Clear();
        // A row without a box, such as command 7 code 0, leaves the flag set. It must be freed
        // here or the next row would start as if a result were still being handled.
        write->SetBusy(false);
        Handle(Result(row.command, row.code));
        EXPECT_EQ(BoxIds(), row.box ? std::vector<UINT>{row.box} : std::vector<UINT>{});
        EXPECT_EQ(ManagerCalls(), *row.call ? std::vector<std::string>{row.call} : std::vector<std::string>{});
        // A box's routine frees the flag; a handler that showed nothing keeps
        // it (so the run's later results go unhandled); other ids never took it.
        const bool handled = row.command == 7 || row.command == 8 || row.command == 12 || row.command == 16 ||
                             row.command == 48 || row.command == 51;
        // Three outcomes meet here: command 48 code 0 is handled without a box and stays busy,
        // command 48 code 30 shows its box and ends free, and command 9 is not handled and never
        // becomes busy.
        EXPECT_EQ(write->IsBusy(), handled && row.box == 0);
    }
}

// The wait box is cancelled, the stop question gets No, so the wait box returns; its single
// scripted answer cancels again, and the second question gets Yes. Only that Yes reaches the
// manager, as one Abort.
TEST_F(WriterScreenWriteFunction, DeclinedWaitAsksToStopAndAsksAgainOnNo)
{
    answers[20102] = {IDCANCEL};
    answers[12003] = {IDNO, IDYES};
    Handle(Result(48, 28));
    EXPECT_EQ(BoxIds(), (std::vector<UINT>{20102, 12003, 20102, 12003}));
    EXPECT_EQ(ManagerCalls(), std::vector<std::string>{"Abort"});
    EXPECT_TRUE(boxes[0].closeOnDisc);
    EXPECT_FALSE(write->IsBusy());
}

// Checks that the busy flag holds for as long as a box is open, so a failure arriving meanwhile is
// neither posted nor shown, even if the handler is entered again.
TEST_F(WriterScreenWriteFunction, SecondFailureDuringABoxIsNotShown)
{
    int inner = 0;
    duringBox = [&](const WriteBox&) {
        // Only the first box injects a failure. If a second box did open, it would return here and
        // fail the id check below instead of nesting without end.
        if (inner++) return;
        // The event thread delivers another failure while the box is open;
        // had it been posted, its handler would run inside the box's loop.
        hub->conversion.Replay({Result(16, 22)});
        hub->conversion.Drain();
        write->OnCommandResult();
    };
    // Notified directly, not through Handle, so that the post count can be read between storing
    // and handling. It is 1 here and must still be 1 after the box, which shows that the inner
    // failure was not posted.
    hub->conversion.Notify(Result(16, 21));
    ASSERT_EQ(observer->posts.load(), 1);
    write->OnCommandResult();
    EXPECT_EQ(BoxIds(), std::vector<UINT>{20080});
    EXPECT_EQ(observer->posts.load(), 1);
    EXPECT_EQ(ManagerCalls(), std::vector<std::string>{"Abort"});
}

TEST_F(WriterScreenWriteFunction, ShortagesShowOneBoxPerRecordInOrderFromTheirOwnCopy)
{
    LQuickoraCommandResult shortage = Result(16, 7);
    LHardDiskCapacity capture{LString(u"/capture/"), 1025, SHORTAGE_CAPTURE_FOLDER};
    LHardDiskCapacity both{LString(u"/work/"), (3ull << 42) + 1, SHORTAGE_SAME_DRIVE};
    shortage.capacityList.AddHardDiskCapacity(capture);
    shortage.capacityList.AddHardDiskCapacity(both);
    duringBox = [&](const WriteBox& box) {
        // Only the first box swaps the stored list. The second box must still come from the
        // same-drive record of the first list, which fails if the handler walks the stored result
        // and not its own copy.
        if (box.stringId != 21010) return;
        // A result with another list replaces the stored one meanwhile.
        LQuickoraCommandResult other = Result(16, 7);
        other.capacityList.AddHardDiskCapacity(LHardDiskCapacity{LString(u"/x/"), 1, SHORTAGE_WORK_FOLDER});
        hub->conversion.Replay({other});
        hub->conversion.Drain();
    };
    Handle(shortage);
    ASSERT_EQ(BoxIds(), (std::vector<UINT>{21010, 20001}));
    // Gigabytes rounded up, 64-bit: 1025 MB is 2 GB; 3 x 2^42 MB + 1 is
    // 3 x 2^32 + 1 GB.
    EXPECT_NE(boxes[0].text.find(u"(2 GB"), std::u16string::npos);
    // A count cut to 32 bits would show 1 here, since 3 x 2^32 is lost whole.
    EXPECT_NE(boxes[1].text.find(u"12884901889"), std::u16string::npos);
    EXPECT_EQ(boxes[1].text.find(u'%'), std::u16string::npos);
    // Each record's box is followed by its own Abort, so two records give two.
    EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"Abort", "Abort"}));
    EXPECT_FALSE(write->IsBusy());
}

TEST_F(WriterScreenWriteFunction, PlainShortageTextsShowNoPlaceholder)
{
    LQuickoraCommandResult shortage = Result(48, 7);
    shortage.capacityList.AddHardDiskCapacity(LHardDiskCapacity{LString(u"/w/"), 2048, SHORTAGE_WORK_FOLDER});
    // The cast value is not one of the types used elsewhere in these tests; it falls to the
    // general box 20081 and still must leave no placeholder in the text.
    shortage.capacityList.AddHardDiskCapacity(LHardDiskCapacity{LString(u"/w/"), 2048, static_cast<ShortageType>(9)});
    Handle(shortage);
    ASSERT_EQ(BoxIds(), (std::vector<UINT>{21011, 20081}));
    for (const auto& box : boxes) EXPECT_EQ(box.text.find(u'%'), std::u16string::npos);
    EXPECT_EQ(FormatWithCount(20001, 7).find(u"7"), FormatWithCount(20001, 7).find(u'7'));
    EXPECT_EQ(FormatWithCount(20001, 7).find(u'%'), std::u16string::npos);
}

// Walks the check in its order: power, then engine, then drive, then disc, where an earlier
// failure hides the later ones. On battery no further box appears, though the other states are
// good.
TEST_F(WriterScreenWriteFunction, CheckDriveByPowerEngineDriveAndDisc)
{
    struct Case {
        const char* what;
        bool battery;
        // The three numbers are engine, drive and disc, as the row names show: disc 0 is none, 1
        // blank, 2 rewritable, 3 unwritable, 4 closed. A second entry is the state found when the
        // check asks again after a box, so a swapped disc turns an overwrite into a plain
        // Continue.
        std::vector<WriterDriveStatus> statuses;
        // Boxes not listed take the fixture's defaults. In "rewritable, no" the scripted No leads
        // to the wait box 20102, which has no script, is cancelled by default and ends the check.
        std::map<UINT, std::deque<INT_PTR>> answers;
        // Whether the manager is told to go on. With false a ready drive still returns true, but
        // no Continue is sent, as in "blank disc".
        bool proceed;
        bool ready;
        std::vector<UINT> boxes;
        std::vector<std::string> calls;
    } cases[] = {
        {"battery", true, {{1, 1, 1}}, {}, false, false, {20073}, {}},
        {"no engine, confirmed", false, {{0, 1, 1}}, {}, true, true, {20050}, {"Continue"}},
        {"no engine, confirmed, no drive", false, {{0, 0, 0}}, {{20065, {IDCANCEL}}}, false, false, {20050, 20065}, {}},
        {"no engine, box closed otherwise", false, {{0, 1, 1}}, {{20050, {IDCANCEL}}}, false, false, {20050}, {}},
        {"no drive, cancelled", false, {{1, 0, 0}}, {{20065, {IDCANCEL}}}, false, false, {20065}, {}},
        {"no drive, then connected", false, {{1, 0, 0}, {1, 1, 1}}, {}, true, true, {20065}, {"Continue"}},
        {"blank disc", false, {{1, 1, 1}}, {}, false, true, {}, {}},
        {"blank disc, proceed", false, {{1, 1, 1}}, {}, true, true, {}, {"Continue"}},
        {"no disc, cancelled", false, {{1, 1, 0}}, {}, false, false, {20102}, {}},
        {"no disc, then inserted", false, {{1, 1, 0}, {1, 1, 1}}, {{20102, {IDOK}}}, true, true, {20102}, {"Continue"}},
        {"rewritable, overwrite", false, {{1, 1, 2}}, {}, true, true, {20085}, {"Overwrite"}},
        {"rewritable, no", false, {{1, 1, 2}}, {{20085, {IDNO}}}, true, false, {20085, 20102}, {}},
        {"rewritable, disc swapped", false, {{1, 1, 2}, {1, 1, 1}}, {{20085, {IDOK}}}, true, true, {20085}, {"Continue"}},
        {"unwritable", false, {{1, 1, 3}}, {}, false, false, {20101}, {}},
        {"closed", false, {{1, 1, 4}, {1, 1, 1}}, {{20100, {IDOK}}}, false, true, {20100}, {}},
        {"unknown status", false, {{1, 1, 7}}, {}, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        hub->calls.Clear();
        // Replaces the whole script, so answers left from an earlier row cannot reach this one.
        answers = c.answers;
        OnBattery(c.battery);
        hub->conversion.SetDriveStatuses(c.statuses);
        EXPECT_EQ(write->CheckDrive(c.proceed), c.ready);
        EXPECT_EQ(BoxIds(), c.boxes);
        EXPECT_EQ(ManagerCalls(), c.calls);
        for (const auto& box : boxes)
            if (box.stringId == 20102 || box.stringId == 20085 || box.stringId == 20101 || box.stringId == 20100) {
                // These boxes wait on the disc, so a disc arriving must be able to close them.
                EXPECT_TRUE(box.closeOnDisc) << box.stringId;
            }
    }
}

// When the content fits, the transcoding result is ignored, as the first row's 3 shows. Otherwise
// 0 lets the write start with re-encoding, 1 stops with box 20108, and 2 or 3 stop with 20105.
TEST_F(WriterScreenWriteFunction, CapacityClearsRatesFirstAndOffersReencoding)
{
    struct Case {
        bool fits;
        int transcode;
        bool start, reencode;
        std::vector<UINT> boxes;
    } cases[] = {{true, 3, true, false, {}}, {false, 0, true, true, {}}, {false, 1, false, false, {20108}},
                 {false, 2, false, false, {20105}}, {false, 3, false, false, {20105}}};
    for (const Case& c : cases) {
        boxes.clear();
        hub->calls.Clear();
        hub->producer.answers["FitsOnDisc"] = c.fits;
        hub->producer.fitByTranscoding = c.transcode;
        // Starts as the opposite of the expected value, so a check that forgets to set it fails.
        bool reencode = !c.reencode;
        EXPECT_EQ(write->CheckDiscCapacity(reencode), c.start);
        // After a refused start the output is not compared; callers should read it only when the
        // check returns true.
        if (c.start) {
            EXPECT_EQ(reencode, c.reencode);
        }
        EXPECT_EQ(BoxIds(), c.boxes);
        // Clearing must be the very first recorded call, ahead of the fit question, so that rates
        // set earlier cannot influence the answer.
        EXPECT_EQ(hub->calls.All().front(), "Producer.ClearTranscodeBitRates");
    }
}

TEST_F(WriterScreenWriteFunction, SequencesStartRunAndOfferCopies)
{
    std::vector<int> runs;
    std::deque<bool> finished{true, true, false};
    int offers = 0;
    DvdWriteFunction::Screen screen;
    // Plays the authoring screen: notes the mode, leaves the busy flag set as a run would, and
    // takes its outcome from the script. The script needs one entry for each run, because reading
    // an empty deque is undefined.
    screen.runAuthoring = [&](int mode) {
        runs.push_back(mode);
        write->SetBusy(true);
        const bool ok = finished.front();
        finished.pop_front();
        return ok;
    };
    screen.offerAnotherCopy = [&]() -> INT_PTR {
        ++offers;
        // The run above left the flag set, so this holds only if the sequence frees it before
        // offering a copy; results arriving during the offer would otherwise not be posted.
        EXPECT_FALSE(write->IsBusy());
        return IDOK;
    };

    // Battery: the write stops before anything starts; the preview has no
    // power test.
    OnBattery(true);
    write->WriteSequence(screen);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{20073});
    EXPECT_TRUE(ManagerCalls().empty());
    write->PreviewSequence(screen);
    EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"StartPreview", "Abort"}));
    // Mode 1 is the preview and mode 0 the write. Only the preview got as far as a run on battery.
    EXPECT_EQ(runs, std::vector<int>{1});

    // Mains: two finished discs, each followed by an accepted offer (the
    // drive check tells the manager to continue), then a run that ends.
    OnBattery(false);
    // Set afresh because the preview already used one entry. The first two runs finish and lead to
    // an offer; the third returns false, which skips the offer and ends in Abort.
    finished = {true, true, false};
    runs.clear();
    boxes.clear();
    hub->calls.Clear();
    write->WriteSequence(screen);
    EXPECT_EQ(runs, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(offers, 2);
    // StartWrite appears once: further copies go on within the started job through Continue.
    EXPECT_EQ(ManagerCalls(), (std::vector<std::string>{"StartWrite", "Continue", "Continue", "Abort"}));
    EXPECT_FALSE(write->IsBusy());

    // Re-encoding declined: nothing starts.
    hub->calls.Clear();
    // The content does not fit but could by transcoding, so both sequences reach their question
    // and get No. The counts below show that each had made its own work-folder query before
    // stopping.
    hub->producer.answers["FitsOnDisc"] = false;
    hub->producer.fitByTranscoding = 0;
    answers[20106] = {IDNO};
    answers[20104] = {IDNO};
    write->WriteSequence(screen);
    write->PreviewSequence(screen);
    EXPECT_TRUE(ManagerCalls().empty());
    EXPECT_EQ(hub->calls.Count("Producer.HasEnoughWorkFolderSpaceForWriting 1"), 1);
    EXPECT_EQ(hub->calls.Count("Producer.HasEnoughWorkFolderSpace 1"), 1);
}

TEST_F(WriterScreenWriteFunction, FacadeNeedsItsManagersAndDetachesProducerFirst)
{
    for (int missing = 0; missing < 2; ++missing) {
        // Picks one flag to clear: themes in the first round, managers in the second.
        WriterTestHub bare;
        (missing == 0 ? bare.withThemes : bare.withManagers) = false;
        try {
            DvdMenuFacade broken(&bare);
            ADD_FAILURE() << "made without its managers";
        } catch (const OutOfMemoryException& error) {
            EXPECT_STREQ(error.what(), "DvdMenuFacade::DvdMenuFacade");
        }
        // A constructor that throws gets no destructor call, so it must not leave an observer
        // attached; the hub would later notify an object that never came to exist.
        EXPECT_EQ(bare.producer.ObserverCount(), 0);
        EXPECT_EQ(bare.conversion.ObserverCount(), 0);
    }
    // Declared outside the block so that it outlives the facade and can record what its destructor
    // calls.
    WriterTestHub order;
    {
        DvdMenuFacade facade2(&order);
        EXPECT_EQ(order.producer.ObserverCount(), 1);
        EXPECT_EQ(order.conversion.ObserverCount(), 1);
        // Removes the calls of construction, leaving only those of destruction to compare.
        order.calls.Clear();
    }
    EXPECT_EQ(order.calls.All(), (std::vector<std::string>{"Producer.RemoveObserver", "Manager.RemoveObserver"}));
}

} // namespace
} // namespace WriterTest
