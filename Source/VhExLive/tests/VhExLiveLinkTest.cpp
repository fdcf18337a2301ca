// The live link against the fake TV program on loopback: the connection
// sequence, input selection, live streams to their end, refusals, copy
// guard, lost streams, reservations and the line rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Base/Utf8.h"
#include "Com/Registration.h"
#include "Utility/LRegistry.h"
#include "User/User.h"
#include "User/testing/Headless.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "VhExLive/VhExLive.h"
#include "VhExLive/VhExLiveInternal.h"
#include "VhExLive/testing/FakeTvProcess.h"

namespace fs = std::filesystem;
using Discaro::Text::Utf16ToUtf8;
using Discaro::Text::Utf8ToUtf16;

namespace {

// Equality looks at code and value alone, so expected lists may leave the path as "". A test that
// cares about the file name has to check path itself.
struct Seen {
    unsigned code;
    int value;
    std::string path; // "-" for none
    bool operator==(const Seen& o) const { return code == o.code && value == o.value; }
};

// Google Test prints the elements of a failed list comparison through this operator; it shows the
// two members that equality uses.
std::ostream& operator<<(std::ostream& out, const Seen& s)
{
    return out << '(' << s.code << ", " << s.value << ')';
}

struct Recorder : SKObserver {
    std::vector<Seen> seen;
    // The path becomes a string of our own within the call, so it can still be read after the link
    // has dropped or renamed its file.
    void update(SKObservable*, void* argument) override
    {
        const auto* r = static_cast<LVhExLiveResult*>(argument);
        seen.push_back({r->GetCode(), r->GetValue(),
                        r->GetFilePath() ? Utf16ToUtf8(r->GetFilePath()->str(), u'?') : std::string("-")});
    }
};

using VhExLiveTestSupport::Slurp;

// Counts substrings, not whole lines, so the search text must tell commands apart: "ExLive S" with
// its space matches the start of an S stream but not "ExLiveStop".
int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class VhExLiveLink : public Discaro::User::Testing::HeadlessTest {
protected:
    // The hives come first because the capture folder lies under their root. The folder is set in
    // a process-wide object, so each test points it at its own directory before a link can make a
    // file.
    void SetUp() override
    {
        HeadlessTest::SetUp();
        m_hives = std::make_unique<SettingsTest::ScopedHives>("vhexlive");
        m_capture = m_hives->root + "/capture";
        fs::create_directories(m_capture);
        Varnis::LUnique::GetInstance()->SetCaptureFolder(Varnis::LFolder(Varnis::LString(Utf8ToUtf16(m_capture))));
    }
    void TearDown() override
    {
        // The link goes while the TV program is still running, so stopping the program cannot add
        // lost-connection results. The hives go after both, since their root holds the log and the
        // capture folder.
        m_link.reset();
        m_tv.Stop();
        // Stop() restores the port only when it has a child to end, so a test that set a port by
        // itself relies on this call.
        VhExLiveTesting::SetPort(0);
        m_hives.reset();
        HeadlessTest::TearDown();
    }

    // Starts the fake TV program with the options and points the link at it.
    void StartTv(const std::vector<std::string>& options)
    {
        // A failed assertion here returns from this helper alone and the calling test goes on. The
        // port is set inside Start, which is why tests call this ahead of Connect.
        ASSERT_TRUE(m_tv.Start(DISCARO_FAKE_TV, m_hives->root, options));
        m_log = m_tv.log;
    }

    void MakeLink()
    {
        // The recorder is shared by all links of a test and is not emptied here. Tests that make
        // several links clear m_seen.seen between them, or old results would count towards the
        // next wait.
        m_link = std::make_unique<VhExLiveManager>();
        m_link->AddObserver(&m_seen);
    }

    // Runs this thread's loop until done() holds (or the time is up), then
    // for `settle` more so that what should not come has had its chance.
    bool RunUntil(const std::function<bool()>& done, int settleMs = 150, int seconds = 20)
    {
        // The answer is taken before the settling time, so it tells that the condition held once,
        // not that it still holds on return.
        const bool ok = VhExLiveTestSupport::PumpUntil(done, seconds);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMs);
        // PumpUntil takes whole seconds, so its limit is rounded up past the settling time: 300 ms
        // gives 1 s and 1500 ms gives 2 s. The condition on the clock therefore ends the loop, not
        // the limit.
        VhExLiveTestSupport::PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, 1 + settleMs / 1000);
        return ok;
    }

    bool Ready()
    {
        // Any result with code 1 ends the wait, a failure such as (1, -10) included. Tests for
        // which the value matters compare the whole result list afterwards.
        return RunUntil([&] {
            for (const Seen& s : m_seen.seen)
                if (s.code == 1) return true;
            return false;
        });
    }

    // The capture folder's files.
    std::vector<std::string> CaptureFiles()
    {
        // Directory order is unspecified, so callers may ask for emptiness, the count or a sole
        // entry, but not rely on which name comes first.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_capture)) names.push_back(e.path().filename().string());
        return names;
    }

    // A short MPEG-2 program stream made by ffmpeg (once a test).
    std::string MakeProgramStream()
    {
        const std::string out = m_hives->root + "/source.mpg";
        // The hives' root belongs to one test, so a loop over cases encodes the stream once and
        // later calls reuse the file.
        if (fs::exists(out)) return out;
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001 -t 2 "
                                    "-c:v mpeg2video -b:v 2M -f vob '" + out + "'";
        // A fatal assertion cannot be used in a function that returns a value, so a failed ffmpeg
        // run is recorded and the test goes on with the path.
        EXPECT_EQ(std::system(command.c_str()), 0);
        return out;
    }

    // Members are destroyed in reverse order, so the link, declared last, goes before the recorder
    // it reports to, the TV program it talks to and the folders it writes in.
    std::unique_ptr<SettingsTest::ScopedHives> m_hives;
    std::string m_capture;
    std::string m_log;
    VhExLiveTestSupport::FakeTv m_tv;
    Recorder m_seen;
    std::unique_ptr<VhExLiveManager> m_link;
};

using Results = std::vector<Seen>;

TEST_F(VhExLiveLink, ConnectionSequenceOutcomes)
{
    // Both connections run the opening sequence. A failure is reported by each of them and so
    // appears twice, while readiness is reported once for the pair. Missing input or figures do
    // not end the sequence: (1, 0) still follows. A refused opening or an absent live function
    // ends it before any QueryInput is sent.
    const struct {
        const char* name;
        std::vector<std::string> options;
        Results results;
        int queryInputs; // "QueryInput" commands the TV received
    } cases[] = {
        {"ready once, after both", {}, {{1, 0, ""}}, 2},
        {"no live function", {"--functions", "16"}, {{1, -10, ""}, {1, -10, ""}}, 0},
        {"initialise refused", {"--refuse-initialize"}, {{1, -1, ""}, {1, -1, ""}}, 0},
        {"no input", {"--input", "-1"}, {{12, -1, ""}, {12, -1, ""}, {1, 0, ""}}, 2},
        {"no figures", {"--recspec", "none"}, {{11, -1, ""}, {11, -1, ""}, {1, 0, ""}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartTv(c.options);
        MakeLink();
        ASSERT_EQ(m_link->Connect(), 0);
        // The wait ends at the expected number of results; the 300 ms after it let a surplus
        // result arrive and fail the comparison below.
        RunUntil([&] { return m_seen.seen.size() >= c.results.size(); }, 300);
        EXPECT_EQ(m_seen.seen, c.results);
        const std::string log = Slurp(m_log);
        EXPECT_EQ(Count(log, "QueryInput"), c.queryInputs);
        if (c.queryInputs == 0) {
            EXPECT_EQ(Count(log, "GetReserveList"), 0);
        }
        // The link is dropped before its recorder is emptied and the program stopped, so nothing
        // of this case leaks into the next one's results.
        m_link.reset();
        m_seen.seen.clear();
        m_tv.Stop();
    }
}

TEST_F(VhExLiveLink, NoTvSoftwareMeansNoLink)
{
    VhExLiveTesting::SetPort(1); // nothing listens there
    MakeLink();
    EXPECT_EQ(m_link->Connect(), -1);
    // Without a link the calls answer -3 whatever their arguments, while Connect itself gives -1.
    // The refused start must also leave no file behind, which the last check covers.
    EXPECT_EQ(m_link->GetInput(), -3);
    EXPECT_EQ(m_link->SelectInput(2), -3);
    EXPECT_EQ(m_link->StartExLive(0, 60), -3);
    EXPECT_EQ(m_link->CheckExLiveRecording(0, 60), -3);
    EXPECT_TRUE(CaptureFiles().empty());
}

TEST_F(VhExLiveLink, FiguresInputAndSelection)
{
    StartTv({"--recspec", "PAL H:2:8000000:D1 S:1:4000000:HalfD1 L:0:2000000:QCIF", "--inputs", "3"});
    MakeLink();
    ASSERT_EQ(m_link->Connect(), 0);
    ASSERT_TRUE(Ready());
    EXPECT_EQ(m_link->GetInput(), 2);
    // Quality 7 stands for any number outside 1 and 2 and must give the H figures. The picture
    // formats map as D1 to 0, HalfD1 to 1 and QCIF to 3.
    const struct {
        int quality;
        int state;
        int rate;
        int format;
    } figures[] = {{0, 2, 8000000, 0}, {7, 2, 8000000, 0}, {1, 1, 4000000, 1}, {2, 0, 2000000, 3}};
    for (const auto& f : figures) {
        int rate = 0, format = -1;
        // The starting values differ from what is expected, so a call that leaves an output unset
        // is caught: ntsc begins as true and PAL must turn it to false.
        bool ntsc = true;
        EXPECT_EQ(m_link->QueryRecordingSpec(f.quality, &rate, &format, &ntsc), f.state) << f.quality;
        EXPECT_EQ(rate, f.rate) << f.quality;
        EXPECT_EQ(format, f.format) << f.quality;
        EXPECT_FALSE(ntsc);
    }
    // Input 3 is turned down by the call itself and posts no result. Input 4 is accepted by the
    // call, and its failure comes later as (13, -1). The list below therefore has three entries
    // for three selections and the readiness.
    EXPECT_EQ(m_link->SelectInput(3), -2);
    ASSERT_EQ(m_link->SelectInput(2), 0);
    ASSERT_TRUE(RunUntil([&] { return m_seen.seen.size() >= 2; }));
    ASSERT_EQ(m_link->SelectInput(4), 0);
    ASSERT_TRUE(RunUntil([&] { return m_seen.seen.size() >= 3; }));
    EXPECT_EQ(m_seen.seen, (Results{{1, 0, ""}, {13, 0, ""}, {13, -1, ""}}));
    // The L quality's state number 0 makes it unusable.
    EXPECT_EQ(m_link->StartExLive(2, 60), -2);
    // The check applies the same rule as the start: a quality whose state is not 2 gives -2 before
    // reservations or room matter.
    EXPECT_EQ(m_link->CheckExLiveRecording(2, 60), -2);
}

TEST_F(VhExLiveLink, ArgumentsAndRoom)
{
    // H at 8 Mbit/s; S at the largest rate, so that 125 minutes of it need
    // far more room than any disk has.
    StartTv({"--recspec", "NTSC H:2:8000000:D1 S:2:2147483647:D1 L:2:2000000:D1", "--reserve", "5:-60:60:News"});
    MakeLink();
    ASSERT_EQ(m_link->Connect(), 0);
    ASSERT_TRUE(Ready());
    // A reservation running now conflicts with any recording.
    EXPECT_EQ(m_link->CheckExLiveRecording(0, 30), 5);
    // The range is tested ahead of the reservations: 126 minutes gives -2 although reservation 5
    // is running and would conflict. The check takes up to 125 minutes, the start up to 120, so
    // 121 is refused below.
    EXPECT_EQ(m_link->CheckExLiveRecording(0, 126), -2);
    EXPECT_EQ(m_link->CheckExLiveRecording(0, -1), -2);
    EXPECT_EQ(m_link->StartExLive(0, 121), -2);
    EXPECT_EQ(m_link->StartExLive(0, -1), -2);
    // The name is made once and kept: ExLive, six hex digits, mpg.
    const std::string path = Utf16ToUtf8(m_link->GetExLiveFilePath().str(), u'?');
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(m_capture));
    const std::string name = fs::path(path).filename().string();
    EXPECT_EQ(name.size(), std::string("ExLive000000.mpg").size());
    EXPECT_EQ(name.rfind("ExLive", 0), 0u);
    // The name is 16 characters long: "ExLive" takes 6 and the hex digits 6, so the extension
    // begins at offset 12.
    EXPECT_EQ(name.substr(12), ".mpg");
    // A name never handed over goes with the link.
    m_link.reset();
    EXPECT_TRUE(CaptureFiles().empty());
}

TEST_F(VhExLiveLink, RoomAndReservationsDecideTheCheck)
{
    StartTv({"--recspec", "NTSC H:2:8000000:D1 S:2:2147483647:D1 L:2:2000000:D1", "--reserve",
             "3:200:300:Later", "--reserve", "4:30:40:Inside"});
    MakeLink();
    ASSERT_EQ(m_link->Connect(), 0);
    ASSERT_TRUE(Ready());
    // Reservation times are minutes from now. A recording over minutes 0 to 20 ends before number
    // 4 begins at 30, and number 3 at 200 is beyond even the longest check of 125 minutes, so 0 is
    // the answer.
    EXPECT_EQ(m_link->CheckExLiveRecording(0, 20), 0);
    EXPECT_EQ(m_link->CheckExLiveRecording(0, 35), 4); // ends inside "Inside"
    EXPECT_EQ(m_link->CheckExLiveRecording(0, 125), 4); // "Inside" lies within
    // 2,147,483,647 bit/s is about 268 million bytes a second, so 1,200 seconds need about 322
    // billion bytes. The same 20 minutes passed for H above, so the refusal comes from the room
    // and not from a reservation.
    EXPECT_EQ(m_link->CheckExLiveRecording(1, 20), -4); // 300 GB for 20 minutes
}

TEST_F(VhExLiveLink, AStreamRecordedToItsLimitIsImportedWhole)
{
    const std::string source = MakeProgramStream();
    // 80 kbit/s for 1 minute: a limit of 600,000 bytes, reached at full speed
    // long before the stream would end.
    StartTv({"--recspec", "NTSC H:2:80000:D1 S:2:40000:D1 L:2:20000:D1", "--stream", source});
    MakeLink();
    ASSERT_EQ(m_link->Connect(), 0);
    ASSERT_TRUE(Ready());
    ASSERT_EQ(m_link->StartExLive(0, 1), 0);
    ASSERT_TRUE(RunUntil([&] { return m_seen.seen.size() >= 4; }, 300));
    // The order is part of the contract: ready, stream started, stop accepted, file finished. It
    // is a fatal check because the code below takes the path from the last entry, the one with
    // code 16.
    ASSERT_EQ(m_seen.seen, (Results{{1, 0, ""}, {14, 0, ""}, {15, 0, ""}, {16, 0, ""}}));
    // Data keeps arriving after the limit is passed and until the sender ends, yet the stop
    // command must go out once and not for each further chunk.
    EXPECT_EQ(Count(Slurp(m_log), "ExLiveStop"), 1);
    const std::string path = m_seen.seen.back().path;
    ASSERT_NE(path, "-");
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(m_capture));
    EXPECT_TRUE(m_link->GetExLiveFilePath().IsEmpty()) << "the finished file is handed over";
    const std::string bytes = Slurp(path);
    // The limit is a lower bound for the size: the receiver takes whole chunks, and bytes sent
    // before the stop takes effect are still written.
    ASSERT_GE(bytes.size(), 600000u);
    // The file must end on the MPEG program end code. The length 4 is given because the literal
    // begins with zero bytes and would otherwise make an empty string.
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x00\x00\x01\xB9", 4));
    const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of default=nw=1:nk=1 '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> out(::popen(probe.c_str(), "r"), ::pclose);
    char line[64] = {};
    ASSERT_TRUE(out && std::fgets(line, sizeof line, out.get()));
    EXPECT_EQ(std::string(line), "mpeg2video\n");
}

TEST_F(VhExLiveLink, RefusedAndGuardedStreams)
{
    // A refused start yields a single result with code 14 and no file. Copy guard 0 reports -5 but
    // lets the stream run on, so its file stays; copy guard 2 ends the stream and drops the file.
    const struct {
        const char* name;
        std::vector<std::string> options;
        Results results; // after ready and (14, 0) where the stream started
        bool fileKept;
    } cases[] = {
        {"E001", {"--refuse-live", "E001"}, {{14, -2, ""}}, false},
        {"E002", {"--refuse-live", "E002"}, {{14, -3, ""}}, false},
        {"E003", {"--refuse-live", "E003"}, {{14, -9999, ""}}, false},
        {"another word", {"--refuse-live", "E777"}, {{14, -1, ""}}, false},
        {"copy guard 0 goes on", {"--copy-guard", "0@100000"}, {{14, 0, ""}, {14, -5, ""}}, true},
        {"copy guard 2 stops", {"--copy-guard", "2@100000"}, {{14, 0, ""}, {14, -4, ""}}, false},
        {"stream lost (3)", {"--live-lost", "3@100000"}, {{14, 0, ""}, {15, -3, ""}, {16, 0, ""}}, false},
        {"stream lost (other)", {"--live-lost", "9@100000"}, {{14, 0, ""}, {15, -9999, ""}, {16, 0, ""}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--rate", "8000000", "--stream", MakeProgramStream()});
        StartTv(options);
        MakeLink();
        ASSERT_EQ(m_link->Connect(), 0);
        ASSERT_TRUE(Ready());
        ASSERT_EQ(m_link->StartExLive(0, 60), 0);
        // The extra one is the readiness result, which the table leaves out.
        RunUntil([&] { return m_seen.seen.size() >= c.results.size() + 1; }, 300);
        Results expected{{1, 0, ""}};
        expected.insert(expected.end(), c.results.begin(), c.results.end());
        EXPECT_EQ(m_seen.seen, expected);
        // A lost stream still reports (16, 0), so the code alone does not tell whether a file
        // exists. The folder and the link's path must agree on that.
        EXPECT_EQ(!CaptureFiles().empty(), c.fileKept);
        EXPECT_EQ(!m_link->GetExLiveFilePath().IsEmpty(), c.fileKept);
        if (c.fileKept) {
            // A stop now is honoured and the stream still ends whole.
            EXPECT_EQ(m_link->StopExLive(), 0);
            // The stop adds two results to those already seen: 15 when it is accepted and 16 when
            // the file is finished.
            RunUntil([&] { return m_seen.seen.size() >= expected.size() + 2; });
            EXPECT_EQ(m_seen.seen.back(), (Seen{16, 0, ""}));
        }
        m_link.reset();
        m_seen.seen.clear();
        m_tv.Stop();
        // Finished or kept files outlive the link, and the next case judges by whether the folder
        // is empty.
        for (const auto& f : CaptureFiles()) fs::remove(fs::path(m_capture) / f);
    }
}

TEST_F(VhExLiveLink, StoppingAndStartingAgain)
{
    StartTv({"--rate", "8000000", "--stream", MakeProgramStream()});
    MakeLink();
    ASSERT_EQ(m_link->Connect(), 0);
    ASSERT_TRUE(Ready());
    // No stream: the stop fails and a name made meanwhile is dropped.
    EXPECT_EQ(m_link->StopExLive(), -1);
    ASSERT_EQ(m_link->StartExLive(0, 60), 0);
    // The second result is (14, 0), so the stop below meets a running stream and not one still
    // being requested.
    ASSERT_TRUE(RunUntil([&] { return m_seen.seen.size() >= 2; }));
    ASSERT_EQ(m_link->StopExLive(), 0);
    // Until the encoder has ended, a new stream must wait.
    EXPECT_EQ(m_link->StopExLive(), 0);
    // A second stop during the stopping is harmless and sends no further command, as the log count
    // below shows, but a start is refused with -9999 until the result with code 16 has come.
    EXPECT_EQ(m_link->StartExLive(0, 60), -9999);
    ASSERT_TRUE(RunUntil([&] { return m_seen.seen.size() >= 4; }));
    EXPECT_EQ(m_seen.seen, (Results{{1, 0, ""}, {14, 0, ""}, {15, 0, ""}, {16, 0, ""}}));
    EXPECT_EQ(Count(Slurp(m_log), "ExLiveStop"), 1);
    // The next stream gets a new file.
    ASSERT_EQ(m_link->StartExLive(1, 60), 0);
    ASSERT_TRUE(RunUntil([&] { return m_seen.seen.size() >= 5; }));
    // Entry 3 is the code 16 of the first stream and holds the finished file's path. The second
    // stream must not write over that file.
    EXPECT_NE(Utf16ToUtf8(m_link->GetExLiveFilePath().str(), u'?'), m_seen.seen[3].path);
    EXPECT_EQ(Count(Slurp(m_log), "ExLive S"), 1);
}

TEST_F(VhExLiveLink, PeriodicChecksStopForAReservationOnlyWhenOneIsNear)
{
    // Both reservations begin within the 120 minutes that are started, yet StartExLive accepts
    // them: conflicts at the start are the business of CheckExLiveRecording. During the stream, a
    // reservation 3 minutes away brings (6, -6) and then an ordinary stop, one an hour away brings
    // nothing.
    const struct {
        const char* name;
        const char* reservation;
        Results results;
    } cases[] = {
        {"starts in 3 minutes", "9:3:30:Film", {{1, 0, ""}, {14, 0, ""}, {6, -6, ""}, {15, 0, ""}, {16, 0, ""}}},
        {"starts in an hour", "9:60:90:Film", {{1, 0, ""}, {14, 0, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 8 kbit/s: a check every 60,000 bytes of stream.
        StartTv({"--recspec", "NTSC H:2:8000:D1 S:2:8000:D1 L:2:8000:D1", "--reserve", c.reservation, "--rate",
                 "4000000", "--stream-bytes", "1000000", "--stream", MakeProgramStream()});
        MakeLink();
        ASSERT_EQ(m_link->Connect(), 0);
        ASSERT_TRUE(Ready());
        // At 8 kbit/s, 120 minutes set a limit of 7,200,000 bytes. The stream is 1,000,000 bytes
        // long, so a stop in this test cannot come from the limit, while the data covers sixteen
        // check intervals of 60,000 bytes.
        ASSERT_EQ(m_link->StartExLive(0, 120), 0);
        // The hour case has all its results once the stream has started, so the wait also asks for
        // a third GetReserveList in the log. That gives the checks during the stream time to run.
        RunUntil([&] { return m_seen.seen.size() >= c.results.size() && Count(Slurp(m_log), "GetReserveList") > 2; },
                 500);
        EXPECT_EQ(m_seen.seen, c.results);
        m_link.reset();
        m_seen.seen.clear();
        m_tv.Stop();
    }
}

TEST_F(VhExLiveLink, ResultsQueuedForADestroyedLinkReachNobody)
{
    StartTv({});
    // Declared outside the block so that it outlives the first link: a late delivery would then be
    // recorded here and fail the test.
    Recorder gone;
    {
        // This link is connected and destroyed without the loop running in between, so whatever it
        // posted is still queued. The second link's wait runs the same thread's loop, which is
        // when leftovers would be delivered.
        VhExLiveManager first;
        first.AddObserver(&gone);
        ASSERT_EQ(first.Connect(), 0);
    }
    // The second link's results come; the first's die with it.
    MakeLink();
    ASSERT_EQ(m_link->Connect(), 0);
    ASSERT_TRUE(Ready());
    EXPECT_TRUE(gone.seen.empty());
    EXPECT_EQ(m_seen.seen, (Results{{1, 0, ""}}));
}

// ---- a replay of the fake's transcript through socat --------------------------

// A free loopback port (free when asked; socat takes it right after).
unsigned FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero in the cleared address, which lets the kernel choose a free one at bind;
    // getsockname then reads back which one it took.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    ::close(fd);
    return ntohs(at.sin_port);
}

bool Accepts(unsigned port)
{
    // This makes a real connection that the listener sees, so it suits a server that forks for
    // each client and not one that serves a single connection.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(fd);
    return ok;
}

// Whether a socket listens on the loopback port (from the kernel's table).
bool Listening(unsigned port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char wanted[16];
    // The table writes ports as four upper-case hex digits, so 8080 becomes ":1F90 ". The first
    // colon of a row follows its number and the second precedes the local port, so a match at the
    // second colon excludes remote ports. State 0A means listening. The heading has no colon,
    // which makes both searches fail alike, but it lacks the state and is passed over.
    std::snprintf(wanted, sizeof wanted, ":%04X ", port);
    while (std::getline(table, line))
        if (line.find(wanted) == line.find(':', line.find(':') + 1) && line.find(" 0A ") != std::string::npos)
            return true;
    return false;
}

// socat run with the arguments, ended with the test.
class Socat {
public:
    ~Socat()
    {
        // A pid of -1 means nothing was started; passed to kill, it would signal every process the
        // user may signal. The wait afterwards reaps the child, so its port is free again for the
        // next case.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // One process per object: a second Start would overwrite the pid, and the first child would no
    // longer be ended by the destructor.
    void Start(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "socat");
        m_pid = VhExLiveTestSupport::SpawnChild(arguments);
    }

private:
    pid_t m_pid = -1;
};

// Each case runs against the fake, which keeps its replies; socat then
// serves those replies (and the stream) to a new link, whose results must
// be the same: what the link does is the protocol's, not the fake's.
TEST_F(VhExLiveLink, ASocatReplayOfTheTranscriptGivesTheSameResults)
{
    const std::string source = MakeProgramStream();
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool stream;          // the case starts a stream of a minute
        std::size_t results;  // results to wait for
        bool fileKept;
    } cases[] = {
        {"ready", {}, false, 1, false},
        {"no live function", {"--functions", "16"}, false, 2, false},
        {"NG E002", {"--refuse-live", "E002"}, true, 2, false},
        {"stream to its limit", {"--recspec", "NTSC H:2:80000:D1 S:2:40000:D1 L:2:20000:D1", "--stream", source},
         true, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string transcript = m_hives->root + "/transcript";
        // Replies are kept as one file per command, so a fresh folder keeps an earlier case's
        // answers from being replayed here.
        fs::remove_all(transcript);
        fs::create_directories(transcript);
        // Used for the recording and for the replay, so both go through the same steps and waits.
        // The fatal assertions return from the lambda alone; the count check after the first run
        // stops the test if the recording fell short.
        auto run = [&](Results& results, std::string& file) {
            m_seen.seen.clear();
            MakeLink();
            ASSERT_EQ(m_link->Connect(), 0);
            ASSERT_TRUE(RunUntil([&] { return !m_seen.seen.empty(); }));
            if (c.stream) {
                ASSERT_EQ(m_link->StartExLive(0, 1), 0);
            }
            RunUntil([&] { return m_seen.seen.size() >= c.results; }, 300);
            results = m_seen.seen;
            file = results.empty() ? "-" : results.back().path;
            m_link.reset();
        };
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--transcript", transcript});
        StartTv(options);
        Results recorded;
        std::string recordedFile;
        run(recorded, recordedFile);
        m_tv.Stop();
        ASSERT_EQ(recorded.size(), c.results);

        // The stream comes from socat too: the recorded reply names its port.
        Socat streamer, server;
        // A command's reply file is named after it with every character outside letters and digits
        // turned into an underscore, so "ExLive H" is found under ExLive_H. The server's shell
        // loop below builds its names by the same rule.
        const std::string liveReply = transcript + "/ExLive_H";
        if (c.stream && fs::exists(liveReply)) {
            std::string reply = Slurp(liveReply);
            const unsigned streamPort = FreePort();
            int number = 0, port = 0;
            // A refused stream also has a reply file, but without this word. Then no streamer is
            // started and the refusal is replayed as it stands.
            const auto at = reply.find("ExLive:LIVE ");
            if (at != std::string::npos && std::sscanf(reply.c_str() + at, "ExLive:LIVE %d %d", &number, &port) == 2) {
                const std::string old = "ExLive:LIVE " + std::to_string(number) + " " + std::to_string(port);
                reply.replace(at, old.size(), "ExLive:LIVE " + std::to_string(number) + " " + std::to_string(streamPort));
                std::ofstream(liveReply, std::ios::binary | std::ios::trunc) << reply;
                const std::string stream = m_hives->root + "/stream.mpg";
                // The source looped, as the fake sends it, past the limit.
                const std::string bytes = Slurp(source);
                std::ofstream out(stream, std::ios::binary | std::ios::trunc);
                // Whole copies are written until at least 1,500,000 bytes are there, well past the
                // limit of 600,000, so the link ends the stream and not the end of the data.
                for (std::size_t sent = 0; sent < 1500000; sent += bytes.size()) out << bytes;
                streamer.Start({"-u", "OPEN:" + stream,
                                "TCP-LISTEN:" + std::to_string(streamPort) + ",bind=127.0.0.1,reuseaddr"});
                // Not probed by connecting: socat serves one connection.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!Listening(streamPort) && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        const unsigned port = FreePort();
        // With fork, each of the link's two connections, and the probe below, gets its own shell.
        // The shell reads a command line, turns it into a file name and sends that file; a command
        // without a recorded reply gets no answer. printf adds no line end, which tr would turn
        // into a trailing underscore.
        server.Start({"TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork",
                      "SYSTEM:while IFS= read -r l; do cat \"" + transcript +
                          "/$(printf %s \"$l\" | tr -c A-Za-z0-9 _)\" 2>/dev/null; done"});
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Accepts(port) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Stopping the fake has put the default port back, so the link must be pointed at socat
        // before the second run.
        VhExLiveTesting::SetPort(port);
        Results replayed;
        std::string replayedFile;
        run(replayed, replayedFile);
        EXPECT_EQ(replayed, recorded);
        // The name "-" stands for a result without a path and must not be looked up as a file.
        EXPECT_EQ(replayedFile != "-" && fs::exists(replayedFile), c.fileKept);
        if (c.fileKept && fs::exists(replayedFile)) {
            const std::string bytes = Slurp(replayedFile);
            ASSERT_GE(bytes.size(), 600000u);
            EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\x00\x00\x01\xB9", 4));
        }
        // This removes the files of both runs, the recording against the fake and the replay.
        for (const auto& f : CaptureFiles()) fs::remove(fs::path(m_capture) / f);
        VhExLiveTesting::SetPort(0);
    }
}

TEST(VhExLiveLines, GatheringRules)
{
    // In the second case the first backspace removes the x, leaving "Input:1". The two at the
    // start of the next line find nothing to remove and must not reach back into the finished
    // line.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"carriage returns ignored", "Input:2\r\n.\r\n", {"Input:2", "."}},
        {"backspace takes back", "Inpx\but:1\n\b\b.\n", {"Input:1", "."}},
        {"an unended line waits", "Function:32", {}},
        {"empty lines", "\n\n", {"", ""}},
    };
    for (const auto& c : cases) {
        VhExLiveWire::LineGatherer g;
        std::vector<std::string> lines;
        // Byte by byte and all at once give the same lines.
        for (char b : c.bytes) g.Feed(&b, 1, [&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(lines, c.lines) << c.name;
        lines.clear();
        // A second gatherer is needed because the first may still hold an unended line, as after
        // "Function:32".
        VhExLiveWire::LineGatherer whole;
        whole.Feed(c.bytes.data(), c.bytes.size(), [&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(lines, c.lines) << c.name;
    }
    VhExLiveWire::LineGatherer g;
    std::string longLine(9000, 'x');
    // The letters cycle so that the comparison shows which bytes survived. Of 9,000 bytes the
    // first 8,191 are kept and the last 809 lost; the line after it must come out whole, since the
    // line feed empties the buffer.
    for (std::size_t i = 0; i < longLine.size(); ++i) longLine[i] = char('a' + i % 26);
    std::vector<std::string> lines;
    const std::string bytes = longLine + "\nnext\n";
    g.Feed(bytes.data(), bytes.size(), [&](const std::string& l) { lines.push_back(l); });
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], longLine.substr(0, 8191));
    EXPECT_EQ(lines[1], "next");
}

// ---- the live picture --------------------------------------------------------

// The link with the picture's modules registered as an installation does,
// and a monitor window on this thread.
class VhExLivePicture : public VhExLiveLink {
protected:
    void SetUp() override
    {
        VhExLiveLink::SetUp();
        // A window class can be registered once per process under its name, while SetUp runs for
        // each test, so the static keeps the first registration's answer for the later ones.
        static const ATOM monitorClass = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &DefWindowProcW;
            wc.lpszClassName = u"VhExLiveTestMonitor";
            return RegisterClassExW(&wc);
        }();
        ASSERT_NE(monitorClass, 0);
        m_monitor = CreateWindowExW(0, u"VhExLiveTestMonitor", u"monitor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 360,
                                    280, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_monitor, nullptr);
    }
    void TearDown() override
    {
        // The picture's window is a child of the monitor, so the link that owns the picture is
        // ended before the monitor is destroyed. The base class resets the link again, which then
        // does nothing.
        m_link.reset();
        if (m_monitor) DestroyWindow(m_monitor);
        VhExLiveLink::TearDown();
    }

    // Registers the modules into the test's stores; the decoder may be left
    // out to stand for a machine without it.
    void RegisterModules(bool withDecoder)
    {
        // Registration goes to the user's classes, which the test's hives replace, so it has to
        // happen after SetUp has made them.
        Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
        std::vector<const char*> modules{DISCARO_RAMVIA_MODULE};
        if (withDecoder) modules.push_back(DISCARO_NODRATN2_MODULE);
        for (const char* path : modules) {
            void* module = dlopen(path, RTLD_NOW);
            // A module that does not load and one without the entry point both leave a null
            // pointer here, and the assertion names the path in either case.
            auto call = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
            ASSERT_TRUE(call && call() == S_OK) << path;
        }
    }

    void StoreDecodeOption(std::uint32_t value)
    {
        // Storing alone changes nothing in a living link; the value is read at the next
        // SetMonitorWindow.
        Varnis::LRegistry(Varnis::LString(u"Tervane\\Discaro\\1.3\\VhExLive"))
            .Save(Varnis::LString(u"MonitorDecodeOption"), value);
    }

    // Eight seconds of ffmpeg-made program stream with sound.
    std::string MakeLongProgramStream()
    {
        const std::string out = m_hives->root + "/long.mpg";
        const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i "
                                    "sine=frequency=440:sample_rate=48000 -t 8 -c:v mpeg2video -b:v 2M -g 15 -c:a mp2 "
                                    "-b:a 128k -f vob '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return out;
    }

    // The reference points into the link, so it must not be used once m_link has been reset.
    const VhExLiveWire::LivePicture& Picture() { return VhExLiveTestingFunc(*m_link).Picture(); }

    int Count14Minus10() const
    {
        int n = 0;
        for (const Seen& s : m_seen.seen) n += s.code == 14 && s.value == -10;
        return n;
    }

    // The modules' classes gone from the stores again.
    void ClearModules()
    {
        for (const char* path : {DISCARO_RAMVIA_MODULE, DISCARO_NODRATN2_MODULE}) {
            void* module = dlopen(path, RTLD_NOW);
            auto call = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer")) : nullptr;
            ASSERT_TRUE(call) << path;
            call();
        }
    }
    void RecordsWithoutPicture();
    // The fake with the options, a link showing its picture in the monitor,
    // and an hour's stream started.
    void StartWatchedStream(const std::vector<std::string>& options)
    {
        StartTv(options);
        MakeLink();
        // The graph is built for each stream and only when a monitor is set, so the window has to
        // be known before StartExLive. Callers wrap this helper in ASSERT_NO_FATAL_FAILURE,
        // because its assertions return from the helper alone.
        m_link->SetMonitorWindow(m_monitor);
        ASSERT_EQ(m_link->Connect(), 0);
        ASSERT_TRUE(Ready());
        ASSERT_EQ(m_link->StartExLive(0, 60), 0);
    }

    HWND m_monitor = nullptr;
};

TEST_F(VhExLivePicture, ThePictureRunsInTheMonitorWhileTheFileIsWritten)
{
    RegisterModules(true);
    ASSERT_NO_FATAL_FAILURE(StartWatchedStream({"--rate", "4000000", "--stream", MakeLongProgramStream()}));
    // Pictures reach the renderer, a child of the monitor.
    ASSERT_TRUE(RunUntil([&] { return Picture().PicturesShown() >= 3; }, 0, 30));
    HWND video = GetWindow(m_monitor, GW_CHILD);
    ASSERT_NE(video, nullptr);
    RECT inside{};
    GetClientRect(video, &inside);
    RECT monitor{};
    // The renderer's window must fill the monitor's client area, so the two sizes are compared
    // instead of being checked against fixed numbers.
    GetClientRect(m_monitor, &monitor);
    EXPECT_EQ(inside.right - inside.left, monitor.right - monitor.left);
    EXPECT_EQ(inside.bottom - inside.top, monitor.bottom - monitor.top);
    // The stop ends the picture at once; the file still ends whole.
    ASSERT_EQ(m_link->StopExLive(), 0);
    ASSERT_TRUE(RunUntil([&] { return m_seen.seen.size() >= 4; }, 300));
    EXPECT_EQ(m_seen.seen, (Results{{1, 0, ""}, {14, 0, ""}, {15, 0, ""}, {16, 0, ""}}));
    // After the end the graph and its memory source must be gone as well as stopped, since the
    // next stream builds its own.
    EXPECT_FALSE(Picture().Running());
    EXPECT_FALSE(Picture().HasGraph());
    EXPECT_FALSE(Picture().HasSource());
    const std::string bytes = Slurp(m_seen.seen.back().path);
    // Pictures were shown, and the picture starts once more than 524,288 bytes are in the source,
    // so the file must hold more than that too.
    EXPECT_GT(bytes.size(), VhExLiveWire::kPictureStartBytes);
}

// The program may end during a stream: the picture's threads stop with the
// link, and the stream cut short is not left in the capture folder.
TEST_F(VhExLivePicture, ALinkEndingDuringAPictureStopsIt)
{
    RegisterModules(true);
    ASSERT_NO_FATAL_FAILURE(StartWatchedStream({"--rate", "4000000", "--stream", MakeLongProgramStream()}));
    ASSERT_TRUE(RunUntil([&] { return Picture().PicturesShown() >= 1; }, 0, 30));
    const auto before = std::chrono::steady_clock::now();
    // The stream is still running here. The time limit shows that the picture's threads do not
    // hold up the destructor; after it the link can no longer be asked, so the monitor's missing
    // child is the evidence.
    m_link.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(GetWindow(m_monitor, GW_CHILD), nullptr);
    EXPECT_TRUE(CaptureFiles().empty());
}

TEST_F(VhExLivePicture, TheDecodeOptionComesFromTheStoreAndStaysOtherwise)
{
    MakeLink();
    CExLiveFunc& func = VhExLiveTestingFunc(*m_link);
    EXPECT_EQ(func.DecodeOption(), 2);
    // The steps build on each other. A stored 0 writes nothing, so the fourth step still finds the
    // 3 of the third. Values 5 and 7 are outside 1 to 3 and keep the option the link has: 2 at
    // first, 3 later.
    const struct {
        std::uint32_t stored; // 0: none stored
        int option;
    } steps[] = {{0, 2}, {5, 2}, {3, 3}, {0, 3}, {7, 3}, {1, 1}, {2, 2}};
    for (const auto& step : steps) {
        if (step.stored) StoreDecodeOption(step.stored);
        m_link->SetMonitorWindow(m_monitor);
        EXPECT_EQ(func.DecodeOption(), step.option) << step.stored;
    }
    EXPECT_EQ(func.MonitorWindow(), m_monitor);
}

// Without the decoder the picture cannot start: every chunk past the first
// 524,288 bytes says so, and the stream file is given up.
TEST_F(VhExLivePicture, APictureThatCannotStartIsReportedFromTheFirstByteTooMany)
{
    RegisterModules(false);
    const struct {
        unsigned long long bytes;
        // The picture is tried once the source holds more than 524,288 bytes. Exactly that many
        // must stay silent, and one byte more must report.
        bool reported;
    } cases[] = {{VhExLiveWire::kPictureStartBytes, false}, {VhExLiveWire::kPictureStartBytes + 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_NO_FATAL_FAILURE(StartWatchedStream({"--stream-bytes", std::to_string(c.bytes), "--stream", MakeLongProgramStream()}));
        // For the silent case the condition cannot come true, so its limit is 2 seconds instead of
        // 20.
        RunUntil([&] { return Count14Minus10() > 0; }, 500, c.reported ? 20 : 2);
        // One report is exact for the longer stream: the threshold is passed by its last byte, so
        // a single chunk lies beyond it.
        EXPECT_EQ(Count14Minus10(), c.reported ? 1 : 0);
        EXPECT_EQ(m_link->GetExLiveFilePath().IsEmpty(), c.reported);
        m_link.reset();
        m_seen.seen.clear();
        m_tv.Stop();
        for (const auto& f : CaptureFiles()) fs::remove(fs::path(m_capture) / f);
    }
    // A longer stream tries again with every chunk.
    ASSERT_NO_FATAL_FAILURE(StartWatchedStream({"--rate", "8000000", "--stream", MakeLongProgramStream()}));
    EXPECT_TRUE(RunUntil([&] { return Count14Minus10() >= 3; }));
    EXPECT_TRUE(CaptureFiles().empty());
}

// Without a monitor, or without the memory source to build a graph on, the
// stream is recorded with no picture and nothing is reported.
TEST_F(VhExLivePicture, WithoutAMonitorOrSourceTheStreamIsRecordedWithoutAPicture)
{
    // The order of the two passes matters: the first registers the modules and sets no monitor,
    // the second unregisters them and sets one. Each pass thus lacks exactly one of the two things
    // a picture needs.
    for (const bool monitor : {false, true}) {
        SCOPED_TRACE(monitor ? "no memory source" : "no monitor");
        if (!monitor) RegisterModules(true);
        if (monitor) ClearModules();
        StartTv({"--rate", "8000000", "--stream", MakeLongProgramStream()});
        MakeLink();
        if (monitor) m_link->SetMonitorWindow(m_monitor);
        // A fatal failure inside returns here, so the clean-up below still runs for the next pass.
        RecordsWithoutPicture();
        m_link.reset();
        m_seen.seen.clear();
        m_tv.Stop();
        for (const auto& f : CaptureFiles()) fs::remove(fs::path(m_capture) / f);
    }
}

void VhExLivePicture::RecordsWithoutPicture()
{
    ASSERT_EQ(m_link->Connect(), 0);
    ASSERT_TRUE(Ready());
    ASSERT_EQ(m_link->StartExLive(0, 60), 0);
    ASSERT_TRUE(RunUntil([&] {
        const auto files = CaptureFiles();
        // Waiting for more than 1,048,576 bytes takes the stream to twice the picture's threshold,
        // so a start that was wrongly tried would already have shown itself in the checks below.
        return files.size() == 1 && fs::file_size(fs::path(m_capture) / files[0]) > 2 * VhExLiveWire::kPictureStartBytes;
    }));
    EXPECT_FALSE(Picture().HasSource());
    EXPECT_FALSE(Picture().HasGraph());
    EXPECT_EQ(GetWindow(m_monitor, GW_CHILD), nullptr);
    EXPECT_EQ(Count14Minus10(), 0);
}

} // namespace
