// Imports through discaro-capsule-store over a folder of capsules: MPEG-2
// and MPEG-1 streams made by ffmpeg, index data made here.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Orvelle/LOrvelleAsyncProperty.h"
#include "Orvelle/OrvelleInternal.h"
#include "Orvelle/testing/CapsuleRecorder.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "Vidhaven/CapsuleStore.h"

using namespace Varnis;
using P = LOrvelleAsyncProperty;
using Varnis::Testing::Recorder;
using Varnis::Testing::Seen;

namespace {

// Must stay ahead of the two paths below, which are built from its root during static
// initialisation in this order.
const SettingsTest::ScopedHives g_hives("orvelle-store");
const std::string kStore = g_hives.root + "/store";
const std::string kWork = g_hives.root + "/work";

std::string Utf8(const LString& s)
{
    return Discaro::Text::Utf16ToUtf8(s.str(), u'?');
}

// Writes index data as a 328-byte header followed by one 7220-byte record per entry. The header
// has the signature at 0, the record count at 16, the format code at 40 and the rate at 52; a
// record has its audio mode at 6 and its position at 8. Four records give 328 + 4 * 7220 = 29208
// bytes. Numbers are copied in the host's byte order.
void WriteSsx(const std::string& path, std::uint8_t format, std::uint32_t rate,
              const std::vector<std::pair<std::uint64_t, std::uint8_t>>& records)
{
    std::string bytes(328, '\0');
    std::memcpy(bytes.data(), "SSix", 4);
    const std::uint32_t count = static_cast<std::uint32_t>(records.size());
    std::memcpy(bytes.data() + 16, &count, 4);
    bytes[40] = static_cast<char>(format);
    std::memcpy(bytes.data() + 52, &rate, 4);
    for (const auto& [position, mode] : records) {
        std::string record(7220, '\0');
        record[6] = static_cast<char>(mode);
        std::memcpy(record.data() + 8, &position, 8);
        bytes += record;
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteInfo(unsigned number, const std::string& lines)
{
    std::ofstream(kStore + "/" + std::to_string(number) + ".info") << lines;
}

// The capsules of every case, made once per process.
enum : unsigned {
    REMOTE = 1, // MPEG-2, 10 MiB, copied
    LOCAL = 2, // MPEG-2 on this PC
    MPEG1 = 3,
    SIXTY = 4, // local, 60 % bilingual by its index
    RECORDING = 5,
    RESERVED_AND_RESTRICTED = 6,
    NO_INDEX = 7, // index without its signature
    SCENES = 8, // 9500 ms
    SHRINKING = 9, // a remote copy of REMOTE, cut short while it is copied
    EMPTY = 10, // a remote capsule of 0 bytes
};

void MakeStore()
{
    std::filesystem::create_directories(kStore);
    std::filesystem::create_directories(kWork);
    // The streams are encoded once per run; every process copies them, as
    // some cases cut or grow their store's files.
    const std::string streams = TestSupport::RunFixture("orvelle-store-streams-1", [](const std::string& dir) {
        const bool made =
            TestSupport::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 12 "
                             "-c:v mpeg2video -b:v 9M -minrate 9M -maxrate 9M -bufsize 1835k -f vob '" +
                             dir + "/remote.mpg'") == 0 &&
            TestSupport::Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 2 "
                             "-c:v mpeg1video -f mpeg '" + dir + "/mpeg1.mpg'") == 0;
        // 12 s at 9 Mbit/s is about 13.5 MB, so this cuts the stream to exactly 10 MiB instead of
        // padding it with zeros.
        if (made) std::filesystem::resize_file(dir + "/remote.mpg", 10u << 20);
        return made;
    });
    ASSERT_FALSE(streams.empty()) << "ffmpeg could not make the store's streams";
    const std::string remote = kStore + "/1.mpg";
    std::filesystem::copy_file(streams + "/remote.mpg", remote);
    std::filesystem::copy_file(streams + "/mpeg1.mpg", kStore + "/3.mpg");
    // These all hold the bytes of the MPEG-1 stream; what makes one count as MPEG-2 is the mpeg
    // line in its .info file.
    for (unsigned n : {LOCAL, SIXTY, RECORDING, RESERVED_AND_RESTRICTED, NO_INDEX, SCENES})
        std::filesystem::copy_file(kStore + "/3.mpg", kStore + "/" + std::to_string(n) + ".mpg");
    // A single record of mode 1 from the start, which leaves no bilingual time.
    const std::vector<std::pair<std::uint64_t, std::uint8_t>> plain = {{0, 1}};
    // The format code 0x52 is one that IsYARROW accepts, and the copy test relies on it; 0x60 for
    // SCENES below is another.
    WriteSsx(kStore + "/1.ssx", 0x52, 8000, plain);
    WriteInfo(REMOTE, "title=Evening news\nmpeg=2\nlocal=0\ndurationMs=9500\nrecordingDate=1700000000\n");
    WriteSsx(kStore + "/2.ssx", 0x40, 8000, plain);
    WriteInfo(LOCAL, "title=Local\nmpeg=2\nlocal=1\ndurationMs=3000\n");
    WriteSsx(kStore + "/3.ssx", 0x40, 8000, plain);
    WriteInfo(MPEG1, "title=Old\nmpeg=1\nlocal=1\ndurationMs=2000\n");
    // Rate 16000: positions count half milliseconds.
    WriteSsx(kStore + "/4.ssx", 0x40, 16000, {{0, 1}, {2000, 2}, {2000, 2}, {8000, 1}});
    WriteInfo(SIXTY, "title=Sixty\nmpeg=2\nlocal=1\ndurationMs=5000\n");
    WriteSsx(kStore + "/5.ssx", 0x40, 8000, plain);
    WriteInfo(RECORDING, "title=Live\nmpeg=2\nlocal=1\ndurationMs=2000\nisRecording=1\n");
    // Gets no index, because the request is expected to be refused before it starts.
    WriteInfo(RESERVED_AND_RESTRICTED, "title=R\nmpeg=2\ncatalogRestricted=1\nisReserved=1\n");
    // 400 bytes is more than the 328 of a header, so the missing signature is what fails here and
    // not the length.
    std::ofstream(kStore + "/7.ssx") << std::string(400, 'x');
    WriteInfo(NO_INDEX, "title=Foreign\nmpeg=2\nlocal=1\ndurationMs=2000\n");
    // A file of its own, so that cutting it leaves capsule 1 whole.
    std::filesystem::copy_file(remote, kStore + "/9.mpg");
    WriteSsx(kStore + "/9.ssx", 0x40, 8000, plain);
    WriteInfo(SHRINKING, "title=Shrinking\nmpeg=2\nlocal=0\ndurationMs=9500\n");
    std::ofstream(kStore + "/10.mpg").close();
    WriteSsx(kStore + "/10.ssx", 0x40, 8000, plain);
    WriteInfo(EMPTY, "title=Empty\nmpeg=2\nlocal=0\ndurationMs=9500\n");
    WriteSsx(kStore + "/8.ssx", 0x60, 8000, plain);
    WriteInfo(SCENES, "title=Scenes\nmpeg=2\nlocal=1\ndurationMs=9500\n");
}

// The store programs serving this process's folder.
std::vector<pid_t> StorePids()
{
    std::vector<pid_t> pids;
    // The exe links in /proc give resolved paths, so the program's path has to be resolved as well
    // before the two are compared.
    const std::string program = std::filesystem::canonical(DISCARO_CAPSULE_STORE).string();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        // A link that cannot be read, as with another user's process or one that has just ended,
        // gives an empty path and is passed over instead of throwing.
        if (std::filesystem::read_symlink(entry.path() / "exe", ec).string() != program) continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        const std::string env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
        // The environment tells this run's stores from those of another test process, since it
        // carries the root folder of these hives.
        if (env.find(g_hives.root) != std::string::npos) pids.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return pids;
}

// Kills the stores and then polls for up to 200 * 10 ms, about 2 s, until none is listed.
// Returning early would let a dying store still answer the next request.
void KillStores()
{
    for (pid_t pid : StorePids()) ::kill(pid, SIGKILL);
    for (int i = 0; i < 200 && !StorePids().empty(); ++i) ::usleep(10000);
}

// The order of the names is whatever the directory gives, so callers look only at the count or at
// emptiness.
std::vector<std::string> WorkFiles()
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(kWork)) names.push_back(e.path().filename().string());
    return names;
}

// Each case gets a new manager and recorder over the one folder that the suite set up. Files
// changed by a case stay changed for the later ones, which is why SHRINKING has a stream that no
// other case uses.
class OrvelleStore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        MakeStore();
        // Has to come before the registration, which goes to the target chosen here.
        Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
        ASSERT_EQ(Discaro::Vidhaven::RegisterCapsuleStore(DISCARO_CAPSULE_STORE), S_OK);
        // The store is a separate program, so it learns its folder from the settings and not from
        // a variable of this process.
        ASSERT_TRUE(SettingsTest::PutText(g_hives.User(), Discaro::Vidhaven::STORE_KEY,
                                          Discaro::Vidhaven::STORE_FOLDER_VALUE,
                                          Discaro::Text::Utf8ToUtf16(kStore)));
        // Copies of remote capsules go here, which is what lets WorkFiles count them.
        LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Discaro::Text::Utf8ToUtf16(kWork))));
    }
    void SetUp() override
    {
        manager = CreateOrvelleManager();
        ASSERT_NE(manager, nullptr);
        manager->AddObserver(&recorder);
    }
    void TearDown() override
    {
        // The manager goes before the recorder it reports to. Cases that release it themselves set
        // the pointer to null, so it is not released twice.
        if (manager) manager->Release();
        manager = nullptr;
        // The manager is gone by now, so the switches are put back through the free functions.
        // MPEG-1 refused and MPEG-2 allowed is the state the other cases count on.
        SetMpeg1Allowed(false);
        SetMpeg2Allowed(true);
        // The next case then starts with a store of its own, with no state left from this one.
        KillStores();
    }
    // Runs the requests and waits for count final notifications.
    void Import(std::initializer_list<unsigned long> numbers, int count)
    {
        for (unsigned long n : numbers) manager->Request(n);
        // Since the recorder never resets its count, a second Import in the same case has to pass
        // the running total, not the number of its own requests.
        ASSERT_TRUE(recorder.WaitFinals(count));
    }

    ILOrvelleManager* manager = nullptr;
    Recorder recorder;
};

// Follows a whole copy: one start, ten progress reports from 10 to 100 and the completion, 12 in
// all. The capsule is kept, so that the second request finds it still alive.
TEST_F(OrvelleStore, RemoteCapsuleIsCopiedInBlocksIntoAWorkFile)
{
    recorder.keep = true;
    Import({REMOTE}, 1);
    std::vector<std::pair<int, unsigned long>> expected = {{P::STATUS_STARTED, 0}};
    for (unsigned long p = 10; p <= 100; p += 10) expected.emplace_back(P::STATUS_PROGRESS, p);
    expected.emplace_back(P::STATUS_COMPLETED, 0);
    EXPECT_EQ(recorder.Statuses(), expected);
    ASSERT_EQ(recorder.kept.size(), 1u);
    ILOrvelle& capsule = *recorder.kept[0];
    EXPECT_EQ(Utf8(capsule.GetCapsuleName()), "Evening news");
    EXPECT_EQ(capsule.GetRecordingDate(), 1700000000ul);
    EXPECT_TRUE(capsule.IsYARROW());
    EXPECT_FALSE(capsule.IsBilingual());
    ASSERT_EQ(capsule.GetNumberOfScenes(), 1u);
    EXPECT_EQ(capsule.GetScene(0).GetEnd(), 9500ul);
    const std::string copy = Utf8(capsule.GetFile().GetPathName());
    EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(kWork));
    // Searching backwards from position 0 can only match at the start, so this tests for the
    // prefix.
    EXPECT_EQ(std::filesystem::path(copy).filename().string().rfind("Q2R", 0), 0u) << copy;
    EXPECT_EQ(std::filesystem::path(copy).extension(), ".mpg");
    EXPECT_EQ(TestSupport::Run("cmp -s '" + copy + "' '" + kStore + "/1.mpg'"), 0);
    EXPECT_EQ(TestSupport::Trim(TestSupport::Output("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of default=nw=1:nk=1 '" +
                                                    copy + "'")),
              "mpeg2video");

    // Asked again while kept: the same object, nothing read.
    manager->Request(REMOTE);
    ASSERT_TRUE(recorder.WaitFinals(2));
    const auto seen = recorder.Statuses();
    // The repeated request adds two reports, a progress of 100 and a completion, with no start: 12
    // + 2 = 14.
    ASSERT_EQ(seen.size(), expected.size() + 2);
    EXPECT_EQ(seen[expected.size()], std::make_pair(int(P::STATUS_PROGRESS), 100ul));
    // Comparing addresses proves something only because the first capsule is still held; a freed
    // one could have its address used again.
    EXPECT_EQ(recorder.sources.back(), &capsule);
}

// Here nothing keeps the capsule, so the object is made anew while the copied file is still
// cached. The second import therefore has a start, but a single jump to 100 in place of ten steps.
TEST_F(OrvelleStore, ReleasedCapsuleIsImportedAgainFromTheGrabbedFile)
{
    Import({REMOTE}, 1);
    const std::size_t first = recorder.Statuses().size();
    Import({REMOTE}, 2);
    const auto seen = recorder.Statuses();
    const std::vector<std::pair<int, unsigned long>> again(seen.begin() + static_cast<long>(first), seen.end());
    EXPECT_EQ(again, (std::vector<std::pair<int, unsigned long>>{
                         {P::STATUS_STARTED, 0}, {P::STATUS_PROGRESS, 100}, {P::STATUS_COMPLETED, 0}}));
    // One file after two imports shows that the stream was not copied a second time.
    EXPECT_EQ(WorkFiles().size(), 1u);
    // The manager's end lets the cached copy go.
    manager->Release();
    manager = nullptr;
    EXPECT_TRUE(WorkFiles().empty());
}

// A local capsule is used where it lies: progress goes to 100 at once, the path is the store's own
// and the work folder stays empty.
TEST_F(OrvelleStore, LocalCapsuleKeepsItsOwnFile)
{
    recorder.keep = true;
    Import({LOCAL}, 1);
    EXPECT_EQ(recorder.Statuses(), (std::vector<std::pair<int, unsigned long>>{
                                       {P::STATUS_STARTED, 0}, {P::STATUS_PROGRESS, 100}, {P::STATUS_COMPLETED, 0}}));
    ASSERT_EQ(recorder.kept.size(), 1u);
    EXPECT_EQ(Utf8(recorder.kept[0]->GetFile().GetPathName()), kStore + "/2.mpg");
    EXPECT_TRUE(WorkFiles().empty());
}

// These requests fail before they start, so exactly one report comes for each, with no
// STATUS_STARTED ahead of it. The about column is the capsule number in that report, 0 where a
// placeholder is reported in place of the capsule.
TEST_F(OrvelleStore, RefusalsSendOnlyTheirError)
{
    const struct {
        unsigned long number;
        unsigned long code;
        unsigned long about;
    } cases[] = {
        {MPEG1, P::VCR_ERROR_DENIED_MPEG1, MPEG1},
        {RECORDING, P::VCR_ERROR_RECORDING, RECORDING},
        // Restricted beats reserved, from the catalogue, about a placeholder.
        {RESERVED_AND_RESTRICTED, P::VCR_ERROR_RESTRICTED, 0},
        {99, P::VCR_ERROR_OPEN_FAILED, 0},
    };
    int finals = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const std::size_t before = recorder.Seen_().size();
        Import({c.number}, ++finals);
        const auto seen = recorder.Seen_();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().status, P::STATUS_ERROR);
        EXPECT_EQ(seen.back().value, c.code);
        EXPECT_EQ(seen.back().number, c.about);
    }
}

// Unlike the refusals above, this failure shows up only after the start was reported.
TEST_F(OrvelleStore, IndexWithoutSignatureIsUnsupported)
{
    Import({NO_INDEX}, 1);
    EXPECT_EQ(recorder.Statuses(), (std::vector<std::pair<int, unsigned long>>{
                                       {P::STATUS_STARTED, 0}, {P::STATUS_ERROR, P::VCR_ERROR_UNSUPPORTED}}));
}

TEST_F(OrvelleStore, MpegOneImportsWhenAllowed)
{
    manager->SetMpeg1Allowed(true);
    manager->SetMpeg2Allowed(false);
    EXPECT_TRUE(manager->IsMpeg1Allowed());
    Import({MPEG1, LOCAL}, 2);
    const auto seen = recorder.Statuses();
    // Entries 0 to 2 are the start, the progress and the completion of MPEG1. LOCAL then adds only
    // its refusal, as MPEG-2 is switched off.
    EXPECT_EQ(seen[2], std::make_pair(int(P::STATUS_COMPLETED), 0ul));
    EXPECT_EQ(seen.back(), std::make_pair(int(P::STATUS_ERROR), P::VCR_ERROR_DENIED_MPEG2));
}

// GetFormat does not go by the switches: capsule 1 gives 2 although MPEG-2 is off. A missing or a
// restricted capsule gives 0.
TEST_F(OrvelleStore, FormatIsAnsweredWhateverTheSwitches)
{
    manager->SetMpeg2Allowed(false);
    const struct {
        unsigned long number;
        int format;
    } cases[] = {{REMOTE, 2}, {MPEG1, 1}, {99, 0}, {RESERVED_AND_RESTRICTED, 0}};
    for (const auto& c : cases) EXPECT_EQ(manager->GetFormat(c.number), c.format) << c.number;
}

TEST_F(OrvelleStore, ThresholdFromTheSettingsDecidesBilingual)
{
    recorder.keep = true;
    Import({SIXTY}, 1);
    ASSERT_EQ(recorder.kept.size(), 1u);
    // No threshold is set yet, so the 60 % are held against the default of 20.
    EXPECT_TRUE(recorder.kept[0]->IsBilingual());
    // The first capsule has to be let go, or the second request would return the same object with
    // its old answer. Clearing the list keeps the recorder from releasing it again.
    for (ILOrvelle* c : recorder.kept) c->Release();
    recorder.kept.clear();
    const std::u16string key = u"Software\\Tervane\\Discaro\\1.3\\Orvelle";
    // The name of the value itself begins with a backslash. 60 % is below 70, so the new import is
    // not bilingual.
    SettingsTest::PutDword(g_hives.User(), key, u"\\BilingualThreshold", 70);
    Import({SIXTY}, 2);
    // Removed ahead of the checks, so a failed one cannot leave the value behind for other cases.
    g_hives.User().DeleteValue(key, u"\\BilingualThreshold");
    ASSERT_EQ(recorder.kept.size(), 1u);
    EXPECT_FALSE(recorder.kept[0]->IsBilingual());
}

TEST_F(OrvelleStore, CancelAllAbortsTheCopyAndDropsTheQueued)
{
    recorder.holdAtProgress = true;
    manager->Request(REMOTE);
    manager->Request(LOCAL);
    manager->Request(SIXTY);
    manager->Request(MPEG1);
    // Once this returns, the worker stands inside the copy of REMOTE and the other three are still
    // queued, so the cancel meets both situations.
    ASSERT_TRUE(recorder.WaitHeld());
    manager->CancelAll();
    recorder.Release();
    ASSERT_TRUE(recorder.WaitFinals(1));
    // Whatever else would come comes before the manager's end.
    manager->Release();
    manager = nullptr;
    const auto seen = recorder.Seen_();
    // The start, the held progress and the abort of REMOTE; the three queued requests leave no
    // report at all.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen.back().status, P::STATUS_ERROR);
    EXPECT_EQ(seen.back().value, P::VCR_ERROR_ABORTED);
    EXPECT_EQ(seen.back().number, unsigned(REMOTE));
    EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(OrvelleStore, StreamShorterThanItsSizeIsInvalidAndLeavesNoFile)
{
    Import({EMPTY}, 1);
    EXPECT_EQ(recorder.Statuses().back(), std::make_pair(int(P::STATUS_ERROR), P::VCR_ERROR_INVALID_DATA));
    // The hold comes at the first progress report, 10 % or 1 MiB into the 10 MiB. Cutting the file
    // to 1.5 MiB then makes the stream end in the middle of the copy, after its size has been
    // taken.
    recorder.holdAtProgress = true;
    manager->Request(SHRINKING);
    ASSERT_TRUE(recorder.WaitHeld());
    std::filesystem::resize_file(kStore + "/9.mpg", 3u << 19); // 1.5 MiB
    recorder.Release();
    ASSERT_TRUE(recorder.WaitFinals(2));
    EXPECT_EQ(recorder.Statuses().back(), std::make_pair(int(P::STATUS_ERROR), P::VCR_ERROR_INVALID_DATA));
    manager->Release(); // nothing cached: no work file survives the manager
    manager = nullptr;
    EXPECT_TRUE(WorkFiles().empty());
}

TEST_F(OrvelleStore, StoreKilledMidCopyEndsThatRequestOnlyWithItsError)
{
    recorder.holdAtProgress = true;
    manager->Request(REMOTE);
    ASSERT_TRUE(recorder.WaitHeld());
    // The worker is held in its callback, so the store dies between two reads and the next call to
    // it fails.
    KillStores();
    recorder.Release();
    ASSERT_TRUE(recorder.WaitFinals(1));
    const auto seen = recorder.Seen_();
    EXPECT_EQ(seen.back().status, P::STATUS_ERROR);
    // The code passes through 32 bits because it is negative as a signed number; widened directly
    // to a 64-bit unsigned long it would become 0xFFFFFFFF80010108.
    EXPECT_EQ(seen.back().value, static_cast<unsigned long>(static_cast<std::uint32_t>(RPC_E_DISCONNECTED)));
    EXPECT_EQ(seen.back().number, unsigned(REMOTE));
    // The next request is served by a new store.
    Import({LOCAL}, 2);
    EXPECT_EQ(recorder.Seen_().back().status, P::STATUS_COMPLETED);
    // The broken copy was removed, and LOCAL never needs a work file.
    EXPECT_EQ(WorkFiles().size(), 0u);
}

// With no scene changes, the whole capsule is one scene that bears the capsule's title. The flag
// comes from format code 0x60 in its index.
TEST_F(OrvelleStore, CompletedCapsuleCarriesItsSceneAndFlags)
{
    recorder.keep = true;
    Import({SCENES}, 1);
    ASSERT_EQ(recorder.kept.size(), 1u);
    ILOrvelle& capsule = *recorder.kept[0];
    EXPECT_TRUE(capsule.IsYARROW());
    ASSERT_EQ(capsule.GetNumberOfScenes(), 1u);
    EXPECT_EQ(Utf8(capsule.GetScene(0).GetName()), "Scenes");
}

TEST_F(OrvelleStore, CommandLineToolPrintsEveryNotification)
{
    const std::string tool = DISCARO_CAPSULE_TOOL;
    EXPECT_EQ(TestSupport::Output("'" + tool + "' format 1"), "format 1 2\n");
    const std::string out = g_hives.root + "/tool";
    std::filesystem::create_directories(out);
    int status = 0;
    const std::string printed = TestSupport::Output("'" + tool + "' import 2 3 --outdir '" + out + "'", &status);
    // A status line gives the capsule, the status and the value in hex. Capsule 2 runs through 0,
    // 1 and 2, with 0x64 being 100 %, while capsule 3 has only its refusal. The 4294967295 is
    // 0xFFFFFFFF, as no recording date is set for capsule 2.
    EXPECT_EQ(printed, "status 2 0 0x0\nstatus 2 1 0x64\nstatus 2 2 0x0\ndone 2 " + kStore +
                           "/2.mpg 1 0 0 4294967295\nscene 0 0 3000 Local\nstatus 3 3 0x80008040\n");
    EXPECT_NE(status, 0); // a request failed
    EXPECT_EQ(TestSupport::Run("cmp -s '" + out + "/2.mpg' '" + kStore + "/2.mpg'"), 0);
}

// Stays outside the fixture, whose suite setup would register the store. Each request gets its own
// failure, about a placeholder with number 0, so one failed attempt does not silence the next.
TEST(OrvelleNoStore, UnreachableStoreAnswersEachRequestAndIsTriedAgain)
{
    // A class nobody serves: the registration names no program.
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
    Discaro::Vidhaven::UnregisterCapsuleStore();
    ILOrvelleManager* manager = CreateOrvelleManager();
    Recorder recorder;
    manager->AddObserver(&recorder);
    manager->Request(REMOTE);
    manager->Request(LOCAL);
    ASSERT_TRUE(recorder.WaitFinals(2));
    for (const Seen& s : recorder.Seen_()) {
        EXPECT_EQ(s.status, P::STATUS_ERROR);
        EXPECT_EQ(s.value, P::VCR_ERROR_OPEN_FAILED);
        EXPECT_EQ(s.number, 0u);
    }
    EXPECT_EQ(manager->GetFormat(REMOTE), 0);
    EXPECT_THROW(manager->AddObserver(nullptr), NullPointerException);
    EXPECT_THROW(manager->RemoveObserver(nullptr), NullPointerException);
    // The recorder is on the stack and still registered, so the manager has to end before this
    // scope does.
    manager->Release();
}

} // namespace
