// The screen in both layouts, the progress dialog in its three stages and
// the work-finish dialog against their reviewed pictures.
#include "QuickoraFixture.h"
#include "User/UserBackend.h"
#include "dcaro-a/QuickoraIds.h"
#include "dcaro-a/QuickoraProgressDialog.h"
#include "dcaro-a/WorkFinishDialog.h"

namespace DcaroATest {
namespace {

using namespace Varnis;
namespace U = Discaro::User;
using U::Testing::ExpectMatchesReference;

// The base fixture does all the work here. Each test queues its steps with ScriptCall before
// DoModal, because DoModal returns only when the dialog ends.
class DcaroAPictures : public QuickoraTest { };

TEST_F(DcaroAPictures, TheScreenInBothLayouts)
{
    struct Case {
        int height;
        const char* name;
    } const cases[] = {{768, "screen-normal"}, {600, "screen-compact"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The height is set before the application starts, so that the main window is created on a
        // screen of that size.
        U::SetHeadlessScreen(1024, c.height);
        NewApp();
        ASSERT_TRUE(Start({u"/NOCHECK"}));
        Pump();
        app->m_pMainWnd->UpdateWindow();
        ExpectMatchesReference(app->m_pMainWnd->m_hWnd, DISCARO_DCARO_A_REFERENCES, c.name);
        // The window must be gone before the next row, since NewApp replaces the application
        // object and its hub. A row that fails at Start is cleaned up by TearDown.
        Close();
    }
}

TEST_F(DcaroAPictures, TheProgressDialogInItsThreeStagesAndTheWorkFinishDialog)
{
    ASSERT_TRUE(Start());
    Pump();
    AuthoringDialog progress(false, false, 0, nullptr);
    struct Stage {
        int code;
        const char* name;
    } const stages[] = {{5, "progress-capture"}, {14, "progress-convert"}, {44, "progress-write"}};
    std::vector<LQuickoraCommandResult> records;
    for (const Stage& s : stages) {
        LQuickoraCommandResult record;
        record.code = s.code;
        record.value = 40;
        record.taskIndex = 1;
        record.taskCount = 2;
        records.push_back(record);
    }
    for (std::size_t i = 0; i < std::size(stages); ++i) {
        // The call runs later, inside DoModal, so i is captured by value, while records and
        // progress are captured by reference and have to outlive DoModal.
        U::ScriptCall([&, i] { progress.update(nullptr, static_cast<LCommandResult*>(&records[i])); });
        U::ScriptCall([&, i] {
            progress.UpdateWindow();
            ExpectMatchesReference(progress.m_hWnd, DISCARO_DCARO_A_REFERENCES, stages[i].name);
        });
    }
    // Queued last, so the dialog closes only after the third picture, and DoModal returns this
    // IDOK.
    U::ScriptCall([&] { progress.EndDialog(IDOK); });
    EXPECT_EQ(progress.DoModal(), IDOK);

    WorkFinishDialog finish(nullptr);
    U::ScriptCall([&] {
        finish.UpdateWindow();
        ExpectMatchesReference(finish.m_hWnd, DISCARO_DCARO_A_REFERENCES, "work-finish");
        finish.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(finish.DoModal(), IDCANCEL);
}

} // namespace
} // namespace DcaroATest
