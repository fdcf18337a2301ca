// The project commands over the real project package (the other packages
// fakes): a project saved is a file that opens again at its step, a
// truncated file is refused with 12018 and nothing applied, and a project
// saved where no folder exists fails with its warning (a folder the user
// may not write to: UnprivilegedSaveTest).
#include <fstream>

#include "RealProjectFixture.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "dcaro-e/ShellIds.h"

namespace EditShellTest {
namespace {

using namespace Varnis;
using namespace Varnis::ShellIds;

TEST_F(EditCommandsRealProject, SavedOpenedTruncatedAndUnsaveable)
{
    chosen = Utf8ToUtf16(folder + "/trip");
    frame->PostMessage(WM_VARNIS_STILL_IMPORT_VIEW, 0, 0);
    Pump();
    ASSERT_EQ(frame->GetCurrentStep(), kStepStillImport);
    EXPECT_EQ(frame->SaveProjectAs(), IDOK);
    EXPECT_TRUE(boxes.empty());
    const std::string saved = folder + "/trip.qdp";
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(std::u16string(frame->GetCurrentStepView()->GetDocument()->GetTitle().GetString()).empty(), false);

    // Opened again: a project without material opens at the start step.
    Load(saved);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? 0 : boxes.front().stringId);
    EXPECT_EQ(frame->GetCurrentStep(), kStepStart);
    EXPECT_EQ(hub->Ledger().Count("Authorly.SetMpeg2Mode"), 1);

    // A truncated file: refused, nothing applied, the step kept.
    const std::string cut = folder + "/cut.qdp";
    {
        std::ifstream in(saved);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut) << text.substr(0, text.size() / 2);
    }
    frame->PostMessage(WM_VARNIS_STILL_IMPORT_VIEW, 0, 0);
    Pump();
    hub->Ledger().ClearCalls();
    Load(cut);
    EXPECT_EQ(BoxIds(), std::vector<UINT>{kProjectUnreadable});
    EXPECT_EQ(frame->GetCurrentStep(), kStepStillImport);
    EXPECT_EQ(hub->Ledger().Count("Authorly.SetMpeg2Mode") + hub->Ledger().Count("Authorly.SetMpeg1Mode"), 0);

    // Saved where no folder exists.
    boxes.clear();
    chosen = Utf8ToUtf16(folder + "/no/such/trip");
    EXPECT_EQ(frame->SaveProjectAs(), IDCANCEL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(frame->GetLastProjectResult(), WorkaraCommandResultId::SCCEEDED);

    // A modified project whose save is refused: New keeps it.
    chosen = Utf8ToUtf16(folder + "/trip");
    ASSERT_EQ(frame->SaveProjectAs(), IDOK);
    hub->GetDvdStructManager()->GetGlyphSlideShow()->SetPlayTime(4000);
    ASSERT_TRUE(real->GetWorkara()->IsModified());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/trip.qdp"); // a folder where the file goes
    boxes.clear();
    answers[kSaveQuestion] = IDYES;
    frame->SendMessage(WM_COMMAND, kCommandNew, 0);
    EXPECT_EQ(BoxIds().front(), kSaveQuestion);
    EXPECT_EQ(BoxIds().size(), 2u);
    EXPECT_TRUE(real->GetWorkara()->IsModified());
    EXPECT_EQ(hub->GetDvdStructManager()->GetGlyphSlideShow()->GetPlayTime(), 4000u);
}

TEST_F(EditCommandsRealProject, MovedMediaAreNamedAndTheMoviesCutsAreKeptForTheNextSave)
{
    const std::string movie = folder + "/away/beach.mpg";
    const std::string picture = folder + "/away/dune.jpg";
    const std::string project = folder + "/moved.qdp";
    std::ofstream(project) << "<?xml version=\"1.0\"?><DiscaroProject version=\"1.0\"><CutList><Cut chapter=\"on\" "
                              "caption_title=\"Beach\"><Video source=\""
                           << movie << "\" in_point=\"0\" out_point=\"90\"/></Cut></CutList><StillList><Still "
                              "original_source=\"o\" copy_file=\""
                           << picture << "\"/></StillList></DiscaroProject>";
    Load(project);
    ASSERT_EQ(BoxIds(), std::vector<UINT>{kMediaMissing});
    const std::string text = Utf16ToUtf8(boxes.front().text);
    EXPECT_NE(text.find("\n" + movie), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + picture), std::string::npos) << text;

    // Saved again, the file still names the movie's cut.
    chosen = Utf8ToUtf16(folder + "/again");
    ASSERT_EQ(frame->SaveProjectAs(), IDOK);
    std::ifstream in(folder + "/again.qdp");
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("caption_title=\"Beach\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("source=\"" + movie + "\""), std::string::npos) << saved;
}

} // namespace
} // namespace EditShellTest
