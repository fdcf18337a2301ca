// The client against real servers in a private network: minidlna and the
// fake maker's server serving three MPEG-2 program streams made by ffmpeg.
// The import's walk runs as discaro-netimport (a process of its own, as the
// editing program is) or in this process when a test must act inside a
// notification; bytes are judged by md5sum and ffprobe.
#include "Fetchley/LumoraInternal.h"
#include "Fetchley/testing/ImportWalk.h"

#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "Utility/testing/SettingsTestSupport.h"

#include "testing/FakeMakerServer.h"
#include "testing/MiniDlna.h"
#include "testing/PrivateNetwork.h"

#include "Base/testing/TempDir.h"

#include <atomic>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace {

using TervaneuppcTesting::FakeMakerServer;
using namespace Varnis;

SettingsTest::ScopedHives g_hives("fetchley");

std::string Capture(const std::string& command, int* exitCode = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::string Md5(const std::string& path) { return Capture("md5sum < '" + path + "'").substr(0, 32); }

std::string Streams(const std::string& path)
{
    return Capture("ffprobe -v error -show_entries stream=index,codec_name,codec_type,width,height,sample_rate "
                   "-of compact '" + path + "'");
}

// Three program streams of about 3 MB (several 1 MiB blocks each), made once.
const std::vector<std::string>& Sources()
{
    static const std::vector<std::string> files = [] {
        static TestSupport::TempDir folder(TestSupport::TempDir::Public);
        std::vector<std::string> made;
        for (int i = 1; i <= 3; ++i) {
            const std::string path = folder.path() + "/clip" + std::to_string(i) + ".mpg";
            const std::string command =
                "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=" +
                std::to_string(300 * i) + ":sample_rate=48000 -t 3 -c:v mpeg2video -b:v 8M -minrate 8M -maxrate 8M "
                "-bufsize 1835k -c:a mp2 -b:a 192k -f vob '" + path + "'";
            if (std::system(command.c_str()) != 0) return std::vector<std::string>();
            made.push_back(path);
        }
        return made;
    }();
    return files;
}

struct Line {
    int id, progress, index, count, code;
};

std::vector<Line> EventLines(const std::string& output)
{
    std::vector<Line> lines;
    std::istringstream in(output);
    std::string word;
    for (std::string text; std::getline(in, text);) {
        std::istringstream fields(text);
        Line line{};
        if (fields >> word && word == "event" &&
            fields >> line.id >> line.progress >> line.index >> line.count >> line.code)
            lines.push_back(line);
    }
    return lines;
}

// The events of a whole import in their order: the root browse of an
// unconnected server, one container browse, one list download.
void ExpectImportOrder(const std::vector<Line>& lines)
{
    const std::vector<std::pair<int, int>> wanted = {{10, 0},  {11, 0},  {30, 0}, {32, 50}, {31, -1}, {32, 100},
                                                     {40, 0},  {41, -1}, {42, 100}, {70, 0}, {71, -1}, {72, 100}};
    std::size_t next = 0;
    for (const Line& line : lines)
        if (next < wanted.size() && line.id == wanted[next].first &&
            (wanted[next].second < 0 || line.progress == wanted[next].second))
            ++next;
    EXPECT_EQ(next, wanted.size()) << "stopped before event " << (next < wanted.size() ? wanted[next].first : 0);
    for (const Line& line : lines) {
        if (line.id == 31) {
            EXPECT_TRUE(line.progress >= 50 && line.progress <= 99) << line.progress;
        }
        if (line.id == 71) {
            EXPECT_GT(line.progress, 0);
        }
        EXPECT_NE(line.id, 14);
    }
    // Each item's own last block reports 100; the list adds 100 between
    // items, none after the last: 72 follows it.
    std::map<int, int> hundreds;
    for (const Line& line : lines)
        if (line.id == 71 && line.progress == 100) {
            EXPECT_EQ(line.count, 3);
            ++hundreds[line.index];
        }
    EXPECT_EQ(hundreds, (std::map<int, int>{{0, 2}, {1, 2}, {2, 1}}));
}

std::vector<std::string> WorkFiles(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

class FetchleyNetwork : public testing::Test {
protected:
    void SetUp() override
    {
        if (!TervaneuppcTesting::InPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
        ASSERT_EQ(Sources().size(), 3u) << "ffmpeg could not make the streams";
        std::filesystem::create_directories(work_);
        std::filesystem::create_directories(out_);
        LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Utf8ToUtf16(work_))));
    }

    std::string Tool(const std::string& arguments, int* exitCode)
    {
        return Capture(std::string(DISCARO_NETIMPORT) + " fetch '" + out_ + "' " + arguments + " 2>&1", exitCode);
    }

    // Every downloaded file is its source, byte for byte and stream for
    // stream; minidlna titles a file by its name without the extension.
    void ExpectCopies(const std::string& output, bool titledByStem)
    {
        for (const std::string& source : Sources()) {
            const std::filesystem::path path(source);
            const std::string name = (titledByStem ? path.stem() : path.filename()).string();
            const std::string copy = out_ + "/" + name;
            EXPECT_NE(output.find("file " + name + " " + std::to_string(std::filesystem::file_size(source))),
                      std::string::npos)
                << output;
            EXPECT_EQ(Md5(copy), Md5(source)) << name;
            EXPECT_EQ(Streams(copy), Streams(source)) << name;
        }
    }

    FakeMakerServer::Options MediaServer() const
    {
        FakeMakerServer::Options options;
        options.mediaFiles = Sources();
        options.modelName = "Pylo Media Recorder"; // of the maker's family: kind 0
        return options;
    }

    TestSupport::TempDir dir_;
    std::string work_ = dir_.path() + "/work";
    std::string out_ = dir_.path() + "/out";
};

TEST_F(FetchleyNetwork, ImportFromMiniDlnaCopiesEveryStreamExactly)
{
    TervaneuppcTesting::MiniDlna dlna(dir_.path() + "/dlna", 8231);
    std::filesystem::create_directories(dlna.MediaFolder());
    for (const std::string& source : Sources())
        std::filesystem::copy_file(source, dlna.MediaFolder() + "/" + std::filesystem::path(source).filename().string());
    std::string reason;
    ASSERT_TRUE(dlna.Start(60, &reason)) << reason;
    int exitCode = -1;
    const std::string output = Tool("--timeout 10000", &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    ExpectImportOrder(EventLines(output));
    ExpectCopies(output, true);
    EXPECT_EQ(WorkFiles(work_), std::vector<std::string>()) << "work files outlive their items";
}

TEST_F(FetchleyNetwork, ImportFromTheMakersServerCopiesEveryStreamExactly)
{
    FakeMakerServer fake(MediaServer());
    ASSERT_TRUE(fake.Start());
    int exitCode = -1;
    const std::string output = Tool("--timeout 10000", &exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_NE(output.find("server 0 "), std::string::npos) << output;
    ExpectImportOrder(EventLines(output));
    ExpectCopies(output, false);
}

TEST_F(FetchleyNetwork, NoServerReportsTheTimeOutAndKeepsSearching)
{
    int exitCode = -1;
    const std::string output = Tool("--timeout 1500", &exitCode);
    EXPECT_EQ(exitCode, 3) << output;
    const std::vector<Line> lines = EventLines(output);
    ASSERT_EQ(lines.size(), 2u) << output;
    EXPECT_EQ(lines[0].id, 10);
    EXPECT_EQ(lines[1].id, 14);
    EXPECT_EQ(lines[1].progress, 100);
    EXPECT_EQ(lines[1].code, 0);
}

// A transfer that cannot complete ends the list with its code; no file is
// presented and none is left in the work folder.
TEST_F(FetchleyNetwork, FailedTransfersEndTheListWithTheirCode)
{
    const struct {
        FakeMakerServer::MediaFault fault;
        int code;
    } cases[] = {
        {FakeMakerServer::MediaFault::Unauthorized, 53}, {FakeMakerServer::MediaFault::NoSize, 3},
        {FakeMakerServer::MediaFault::Cut, 50},          {FakeMakerServer::MediaFault::Short, 50},
        {FakeMakerServer::MediaFault::Gone, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(c.fault));
        FakeMakerServer fake(MediaServer());
        fake.SetMediaFault(c.fault);
        ASSERT_TRUE(fake.Start());
        int exitCode = -1;
        const std::string output = Tool("--timeout 10000", &exitCode);
        EXPECT_EQ(exitCode, 6) << output;
        const std::vector<Line> lines = EventLines(output);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().id, 74) << output;
        EXPECT_EQ(lines.back().code, c.code) << output;
        EXPECT_EQ(output.find("file "), std::string::npos) << output;
        EXPECT_EQ(WorkFiles(work_), std::vector<std::string>());
    }
}

// In this process: the walk, with the client's inner classes at hand.
class FetchleySession : public FetchleyNetwork {
protected:
    void TearDown() override
    {
        if (copy_) copy_->Release();
        if (manager_) manager_->Release();
    }

    FetchleyTesting::Events events_{false};
    ILLumoraClientManager* manager_ = nullptr;
    FetchleyTesting::ImportWalk walk_{nullptr, &events_};
    ILLumoraServer* copy_ = nullptr;

    // A manager, its search and the first server's copy, browsed all
    // through or only connected.
    void Connect(bool browseAll)
    {
        manager_ = CreateLumoraClientManager();
        ASSERT_NE(manager_, nullptr);
        manager_->AddObserver(&events_);
        walk_ = FetchleyTesting::ImportWalk(manager_, &events_);
        ASSERT_EQ(manager_->SearchServers(10000), 0);
        ASSERT_EQ(walk_.WaitFor({11, 14}, nullptr, 40), 11);
        copy_ = manager_->GetServerByIndex(0);
        if (browseAll) {
            ASSERT_TRUE(walk_.BrowseAll(copy_));
        }
    }
};

TEST_F(FetchleySession, CancelInTheFirstItemEndsWithCancelledAndLeavesNoWorkFile)
{
    FakeMakerServer fake(MediaServer());
    ASSERT_TRUE(fake.Start());
    bool cancelled = false;
    events_.onEvent = [&](const FetchleyTesting::Event& event) {
        // Inside the first progress report: the thread sees the request
        // before its next block.
        if (event.id == 71 && event.index == 0 && !cancelled) {
            cancelled = true;
            EXPECT_EQ(copy_->Cancel(), 0);
        }
    };
    ASSERT_NO_FATAL_FAILURE(Connect(true));
    EXPECT_EQ(copy_->DownloadSelected(), 1) << "nothing selected yet";
    EXPECT_EQ(copy_->Cancel(), -1) << "no list download runs";
    const auto& chosen = walk_.Select(copy_, "");
    ASSERT_EQ(chosen.size(), 3u);
    ASSERT_EQ(copy_->DownloadSelected(), 0);
    EXPECT_EQ(walk_.WaitFor({72, 73, 74}, nullptr, 60), 73);
    for (ILLumoraItem* item : chosen) EXPECT_EQ(item->GetDownloadedFile(nullptr), nullptr);
    EXPECT_EQ(WorkFiles(work_), std::vector<std::string>());
}

TEST_F(FetchleySession, OneBrowseRunsAtATimeInTheProcess)
{
    FakeMakerServer fake(MediaServer());
    ASSERT_TRUE(fake.Start());
    ASSERT_NO_FATAL_FAILURE(Connect(false));
    EXPECT_EQ(CreateLumoraClientManager(), nullptr) << "a second binding while the first lives";
    // The root only: a container the library has read completely answers a
    // new browse from what it holds.
    ASSERT_EQ(copy_->GetRootContainerContents(), 0);
    ASSERT_EQ(walk_.WaitFor({32, 33, 34}, copy_), 32);
    ILLumoraContainer* root = copy_->GetRootContainer();
    ASSERT_NE(root, nullptr);
    auto* videos = dynamic_cast<ILLumoraContainer*>(root->GetChild(0));
    ASSERT_NE(videos, nullptr);
    // The server stops answering: the browse started now stays running.
    fake.SetFault(FakeMakerServer::Fault::Stall);
    ASSERT_EQ(videos->GetContents(), 0);
    EXPECT_EQ(videos->GetContents(), 1) << "the same container";
    EXPECT_EQ(root->GetContents(), -2) << "another container";
    EXPECT_EQ(copy_->GetRootContainerContents(), -2) << "a root browse";
    fake.Stop();
}

// One item's own download: events 50 to 52, the file held by the item that
// asked, and a second request for the same resource answered 1.
TEST_F(FetchleySession, ASingleItemIsDownloadedOnceAndHeldByItsItem)
{
    FakeMakerServer fake(MediaServer());
    ASSERT_TRUE(fake.Start());
    ASSERT_NO_FATAL_FAILURE(Connect(true));
    EXPECT_EQ(manager_->GetServer(copy_), nullptr) << "a copy is no kept server";
    ILLumoraServer* again = manager_->GetServer(copy_->GetOriginal());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetRootContainer(), nullptr) << "connected: no request is started";
    again->Release();
    auto* videos = dynamic_cast<ILLumoraContainer*>(copy_->GetRootContainer()->GetChild(0));
    ASSERT_NE(videos, nullptr);
    auto* item = dynamic_cast<ILLumoraVideoItem*>(videos->GetChild(1));
    ASSERT_NE(item, nullptr) << "an MPEG-2 item is a video item";
    EXPECT_TRUE(item->IsDownloadable());
    EXPECT_EQ(item->GetCodec(), 2);
    EXPECT_EQ(item->GetSize(), static_cast<std::int64_t>(std::filesystem::file_size(Sources()[1])));
    ASSERT_EQ(item->Download(0), 0);
    EXPECT_EQ(item->Download(0), 1) << "the same download runs";
    EXPECT_EQ(walk_.WaitFor({52, 53, 54}, nullptr, 60), 52);
    int index = -1;
    std::unique_ptr<LFile> file(item->GetDownloadedFile(&index));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(Md5(Utf16ToUtf8(file->GetPathName().GetString())), Md5(Sources()[1]));
    EXPECT_EQ(item->Download(0), 1) << "already here";
    std::vector<Line> progress;
    for (const FetchleyTesting::Event& event : events_.All())
        if (event.id >= 50 && event.id <= 54) progress.push_back({event.id, event.progress, event.index, event.count, 0});
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front().id, 50);
    EXPECT_EQ(progress.back().id, 52);
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i].id, 51);
        EXPECT_GT(progress[i].progress, progress[i - 1].progress) << "rising whole percents";
        EXPECT_EQ(progress[i].count, 1);
    }
    const std::string path = Utf16ToUtf8(file->GetPathName().GetString());
    item->ClearDownloadedFile();
    file.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the work file goes with its last holder";
}

// Releasing the manager mid-download stops the transfer, waits for its
// thread and leaves no work file; nothing reaches the observer after.
TEST_F(FetchleySession, ReleaseDuringADownloadStopsIt)
{
    FakeMakerServer fake(MediaServer());
    // Half of each file, then silence: the transfer is surely still running.
    fake.SetMediaFault(FakeMakerServer::MediaFault::Gone);
    ASSERT_TRUE(fake.Start());
    ASSERT_NO_FATAL_FAILURE(Connect(true));
    walk_.Select(copy_, "");
    // Progress goes on until the release takes the observers away: only a
    // report after the release has returned is one too many.
    std::atomic<bool> released{false};
    std::atomic<int> late{0};
    events_.onEvent = [&](const FetchleyTesting::Event&) {
        if (released) ++late;
    };
    ASSERT_EQ(copy_->DownloadSelected(), 0);
    FetchleyTesting::Event event{};
    while (events_.Next(event, 30) && event.id != 71) {
    }
    ASSERT_EQ(event.id, 71);
    manager_->Release();
    released = true;
    manager_ = nullptr;
    EXPECT_EQ(WorkFiles(work_), std::vector<std::string>());
    EXPECT_EQ(late, 0) << "observers go first";
}

// The play check of a password: one block in 100 ms proves the stream can
// be read; its short work file is never handed to the item nor kept.
TEST_F(FetchleySession, ThePlayCheckReadsOneBlockAndKeepsNothing)
{
    const struct {
        FakeMakerServer::MediaFault fault;
        int code;
    } cases[] = {{FakeMakerServer::MediaFault::None, 0}, {FakeMakerServer::MediaFault::Unauthorized, 53}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(c.fault));
        FakeMakerServer fake(MediaServer());
        fake.SetMediaFault(c.fault);
        ASSERT_TRUE(fake.Start());
        ASSERT_NO_FATAL_FAILURE(Connect(true));
        auto* videos = dynamic_cast<LumoraContainer*>(copy_->GetRootContainer()->GetChild(0));
        ASSERT_NE(videos, nullptr);
        auto* item = dynamic_cast<LumoraItem*>(videos->GetChild(0));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(static_cast<LumoraClientManager*>(manager_)->Binding()->PlayItem(item), c.code);
        EXPECT_EQ(item->GetDownloadedFile(nullptr), nullptr);
        EXPECT_EQ(WorkFiles(work_), std::vector<std::string>());
        copy_->Release();
        copy_ = nullptr;
        manager_->Release();
        manager_ = nullptr;
    }
}

// The maker's protected recording (its first resource wants a Digest
// password) in the fake's root.
class FetchleyRecording : public FetchleySession {
protected:
    void SetUp() override
    {
        FetchleySession::SetUp();
        if (IsSkipped()) return;
        FakeMakerServer::Options options;
        options.modelName = "Pylo Media Recorder";
        options.sizedProtectedResource = true;
        fake_ = std::make_unique<FakeMakerServer>(options);
        ASSERT_TRUE(fake_->Start());
        ASSERT_NO_FATAL_FAILURE(Connect(true));
        ILLumoraContainer* root = copy_->GetRootContainer();
        ASSERT_NE(root, nullptr);
        for (int i = 0; i < root->GetNumberOfChildren(); ++i) {
            ILLumoraObject* child = root->GetChild(i);
            const std::string title = FetchleyTesting::Narrow(child->GetTitle());
            if (title == "Recording & more") recording_ = dynamic_cast<ILLumoraVideoItem*>(child);
            if (title == "Album") album_ = dynamic_cast<ILLumoraContainer*>(child);
        }
        ASSERT_TRUE(recording_ && album_);
    }

    std::unique_ptr<FakeMakerServer> fake_;
    ILLumoraVideoItem* recording_ = nullptr;
    ILLumoraContainer* album_ = nullptr;
};

// A password goes to the library, then a play check proves it: refused, the
// item forgets it and stays protected; too long, the library refuses it.
TEST_F(FetchleyRecording, APasswordIsKeptOnlyWhenTheServerTakesIt)
{
    EXPECT_EQ(recording_->GetStatus(), 2);
    EXPECT_EQ(album_->GetStatus(), 0);
    const struct {
        const char16_t* password;
        int code;
        int status;
    } cases[] = {{u"wrong", 53, 2}, {u"123456789012345678901", 50, 2}, {u"open-sesame", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.password));
        EXPECT_EQ(recording_->SetPassword(LString(c.password)), c.code);
        EXPECT_EQ(recording_->GetStatus(), c.status);
        EXPECT_EQ(recording_->GetPassword().GetLength() > 0, c.code == 0);
    }
    EXPECT_EQ(album_->SetPassword(LString(u"album")), 0);
    EXPECT_EQ(album_->GetStatus(), 1);
    EXPECT_EQ(album_->SetPassword(LString(u"123456789012345678901")), 50);
    EXPECT_EQ(album_->GetStatus(), 1) << "the old status comes back";
    EXPECT_EQ(WorkFiles(work_), std::vector<std::string>()) << "play checks keep nothing";
}

// A list download reads a recording's film-roll index first (its events are
// progress 1 of the download), then the protected resource.
TEST_F(FetchleyRecording, AListDownloadReadsTheFilmRollIndexThenTheRecording)
{
    ASSERT_EQ(recording_->SetPassword(LString(u"open-sesame")), 0);
    ASSERT_EQ(walk_.Select(copy_, "Recording").size(), 1u);
    ASSERT_EQ(copy_->DownloadSelected(), 0);
    ASSERT_EQ(walk_.WaitFor({72, 73, 74}, nullptr, 60), 72);
    ASSERT_EQ(recording_->GetNumberOfFilmRollIndex(), 2);
    ILLumoraFilmRollInfo* first = recording_->GetFilmRollIndex(0);
    ILLumoraFilmRollInfo* second = recording_->GetFilmRollIndex(1);
    EXPECT_EQ((std::vector<int>{first->GetTime(), first->GetFirstValue(), first->GetSecondValue(),
                                first->GetThirdValue()}),
              (std::vector<int>{10000, 1, 2, 3}));
    EXPECT_EQ((std::vector<int>{second->GetTime(), second->GetFirstValue(), second->GetSecondValue(),
                                second->GetThirdValue()}),
              (std::vector<int>{65500, 4, 5, 6}));
    std::unique_ptr<LFile> file(recording_->GetDownloadedFile(nullptr));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Capture("cat '" + Utf16ToUtf8(file->GetPathName().GetString()) + "'"), FakeMakerServer::kProtectedBody);
    std::vector<int> progress;
    for (const FetchleyTesting::Event& event : events_.All())
        if (event.id == 71) progress.push_back(event.progress);
    EXPECT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 1) << "the film-roll step comes first";
    EXPECT_EQ(progress.back(), 100);

    // A second download reads the index again from the start.
    ASSERT_EQ(copy_->DownloadSelected(), 0);
    ASSERT_EQ(walk_.WaitFor({72, 73, 74}, nullptr, 60), 72);
    EXPECT_EQ(recording_->GetNumberOfFilmRollIndex(), 4);
}

} // namespace
