// The home-network import with the real client, in a private network, against
// minidlna (refused) and the maker's fake server serving two MPEG-2 program
// streams made by ffmpeg:
// the dialog finds the server, opens it and its "Videos" folder, the two
// recordings are chosen, downloaded under the progress box and gathered
// byte for byte. Real time: the client's threads take no part in the test
// clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "../still/StillFakes.h"
#include "Base/testing/TempDir.h"
#include "dcaro-e/NetworkImport.h"
#include "dcaro-e/ShellBoxes.h"
#include "testing/FakeMakerServer.h"
#include "testing/MiniDlna.h"
#include "testing/PrivateNetwork.h"

namespace {

using namespace Varnis;
using namespace StillTesting;
using TervaneuppcTesting::FakeMakerServer;

// Reads the file in binary mode, so its bytes can be compared unchanged. A file that cannot be
// opened gives an empty string, not an error.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the two clips the tests serve and records the boxes the import asks for. A test sets a
// dialog runner that plays the user, then calls RunImport() and judges its outcome.
class NetworkImportReal : public StillScreenTest {
protected:
    NetworkImportReal() : StillScreenTest("network-import-real") { }

    void SetUp() override
    {
        // GTEST_SKIP returns before the base is set up, which is why TearDown() asks the same
        // question before it calls the base's.
        if (!TervaneuppcTesting::InPrivateNetwork()) GTEST_SKIP() << "no private network namespace";
        StillScreenTest::SetUp();
        Discaro::Events::Clock::UseReal();
        Discaro::User::SetIdleFailureHandler(nullptr);
        // Both clips show the same picture, but their tones differ (400 Hz and 800 Hz), so their
        // bytes differ and one recording delivered twice cannot pass for both.
        for (int i = 1; i <= 2; ++i) {
            const std::string path = dir.path() + "/clip" + std::to_string(i) + ".mpg";
            const std::string command =
                "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=" +
                std::to_string(400 * i) + ":sample_rate=48000 -t 2 -c:v mpeg2video -b:v 6M -minrate 6M -maxrate 6M "
                "-bufsize 1835k -g 12 -c:a mp2 -b:a 192k -f vob '" + path + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg could not make " << path;
            sources.push_back(path);
        }
        std::filesystem::create_directories(dir.path() + "/work");
        LUnique::GetInstance()->SetWorkFolder(LFolder(LString(Discaro::Text::Utf8ToUtf16(dir.path() + "/work"))));
        LUnique::GetInstance()->SetVideoSystemToPAL();
        // Each box is answered OK at once, so none waits for a user, and its string id is kept for
        // the test to check.
        Shell::SetBoxHook([this](const Shell::BoxRequest& box) {
            boxes.push_back(box.stringId);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The hook holds this fixture's pointer, and a runner may too, so both are withdrawn
        // before the fixture goes.
        Shell::SetBoxHook(nullptr);
        NetworkImport::SetDialogRunner(nullptr);
        if (TervaneuppcTesting::InPrivateNetwork()) StillScreenTest::TearDown();
    }

    // Pumps until the condition holds, at most `seconds`.
    static bool PumpUntil(const std::function<bool()>& condition, int seconds = 20)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The condition is tested before the first pump, so one that already holds returns at
        // once. The deadline is looked at between pumps and cannot cut a long one short.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // The first row of the list whose object is (or is not) a container.
    static int FirstRow(NetworkImportDialog& dialog, bool container)
    {
        // A row whose key is null or of another type fails the cast and counts as not a container.
        // With no matching row, as in an empty list, the answer is -1.
        for (int row = 0; row < dialog.GetList().GetItemCount(); ++row)
            if ((dynamic_cast<ILLumoraContainer*>(dialog.RowKey(row)) != nullptr) == container) return row;
        return -1;
    }

    TestSupport::TempDir dir;
    std::vector<std::string> sources;
    std::vector<UINT> boxes;
};

TEST_F(NetworkImportReal, TwoRecordingsOfTheMakersServerArriveWhole)
{
    FakeMakerServer::Options options;
    options.mediaFiles = sources;
    options.modelName = "Pylo Media Recorder"; // of the maker's family, generation 3
    FakeMakerServer server(options);
    ASSERT_TRUE(server.Start());

    // Plays the modal dialog: creates the window, drives it and returns its result. The steps use
    // ADD_FAILURE and return -1, because the ASSERT macros need a function returning void.
    NetworkImport::SetDialogRunner([&](NetworkImportDialog& dialog) -> INT_PTR {
        if (!dialog.Create(937, nullptr)) return -1;
        dialog.ShowWindow(SW_SHOW);
        CTreeCtrl& tree = dialog.GetTree();
        if (!PumpUntil([&] { return tree.GetNextItem(nullptr, TVGN_ROOT) != nullptr; })) {
            ADD_FAILURE() << "no server found";
            return -1;
        }
        tree.SelectItem(tree.GetNextItem(nullptr, TVGN_ROOT));
        if (!PumpUntil([&] { return FirstRow(dialog, true) >= 0; })) {
            ADD_FAILURE() << "the server's folder was not listed";
            return -1;
        }
        tree.SelectItem(dialog.TreeItemOf(dialog.RowKey(FirstRow(dialog, true))));
        // The count alone would not do, as the list may still hold the rows of the level above.
        // Two rows with a recording in row 0 tell that the folder's own content has arrived.
        if (!PumpUntil([&] { return dialog.GetList().GetItemCount() == 2 && FirstRow(dialog, false) == 0; })) {
            ADD_FAILURE() << "the recordings were not listed";
            return -1;
        }
        for (int row = 0; row < 2; ++row) dialog.GetList().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        if (!PumpUntil([&] { return ::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDOK)) != FALSE; }, 5))
            ADD_FAILURE() << "the selection was not taken";
        dialog.SendMessage(WM_COMMAND, IDOK, 0);
        Pump();
        // Read before DestroyWindow(), after which the handle no longer names a window. A dialog
        // still visible was not ended by the OK command, and the runner then reports -1.
        const bool ended = !::IsWindowVisible(dialog.m_hWnd);
        dialog.DestroyWindow();
        return ended ? IDOK : -1;
    });
    const NetworkImport::Outcome outcome = NetworkImport::RunImport(nullptr, 0);
    EXPECT_TRUE(boxes.empty()) << "box " << boxes.front();
    EXPECT_EQ(outcome.result, 1) << "the download's end";
    EXPECT_TRUE(outcome.addSources);
    ASSERT_EQ(outcome.sources.GetCount(), 2u);
    // The gathered files are the served ones, in some order.
    std::vector<std::string> got, want;
    for (std::uint32_t i = 0; i < 2; ++i) {
        const LString& path = outcome.sources.GetVideoSource(i).GetSourceFile().GetPathName();
        got.push_back(Bytes(Discaro::Text::Utf16ToUtf8(path.GetString(), U'?')));
    }
    for (const std::string& source : sources) want.push_back(Bytes(source));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps the binary content out of the failure
    // message: about 1.5 MB a clip at 6 Mbit/s for 2 s.
    EXPECT_TRUE(got == want) << "downloaded files differ from the served ones";
}

// minidlna announces no protocol version (the client's kind 2): the
// dialog shows it and refuses to browse it.
TEST_F(NetworkImportReal, AGenericMediaServerIsShownAndRefused)
{
    TervaneuppcTesting::MiniDlna dlna(dir.path() + "/dlna", 8232);
    std::filesystem::create_directories(dlna.MediaFolder());
    // The clip is in place before the server starts, so that the empty list expected below is not
    // simply that of an empty media folder.
    std::filesystem::copy_file(sources[0], dlna.MediaFolder() + "/clip1.mpg");
    std::string reason;
    ASSERT_TRUE(dlna.Start(60, &reason)) << reason;
    NetworkImport::SetDialogRunner([&](NetworkImportDialog& dialog) -> INT_PTR {
        if (!dialog.Create(937, nullptr)) return -1;
        CTreeCtrl& tree = dialog.GetTree();
        if (!PumpUntil([&] { return tree.GetNextItem(nullptr, TVGN_ROOT) != nullptr; })) {
            ADD_FAILURE() << "no server found";
            return -1;
        }
        tree.SelectItem(tree.GetNextItem(nullptr, TVGN_ROOT));
        PumpUntil([&] { return !boxes.empty(); }, 5);
        EXPECT_EQ(dialog.GetList().GetItemCount(), 0);
        dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
        dialog.DestroyWindow();
        return IDCANCEL;
    });
    const NetworkImport::Outcome outcome = NetworkImport::RunImport(nullptr, 0);
    EXPECT_EQ(boxes, std::vector<UINT>{9125});
    EXPECT_FALSE(outcome.addSources);
}

} // namespace
