#pragma once
// The previewer's dialog in this process over a recording stand-in for the
// preview control, on a headless screen, with its resource module loaded and
// its message boxes recorded instead of shown.
#include <functional>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "FakePreview.h"
#include "User/testing/Headless.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "dcaro-p/PreviewerDlg.h"

namespace PreviewerTest {

struct Box {
    std::u16string text;
    std::u16string caption;
};

class PreviewerFixture : public Discaro::User::Testing::HeadlessTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder the dialog is given: an existing one unless changed.
    std::u16string Folder() const;
    // Runs the dialog modally; `during` runs once it is idle after its
    // initialisation, then the scripted steps it queued run, then the
    // dialog is ended (IDOK) unless something ended it before.
    INT_PTR RunDialog(const std::function<void(Previewer::CPreviewerDlg&)>& during,
                      const std::u16string& folder);
    INT_PTR RunDialog(const std::function<void(Previewer::CPreviewerDlg&)>& during)
    {
        return RunDialog(during, Folder());
    }

    // The calls made since the last Forget.
    std::vector<Call> Calls() const { return fake.calls; }
    void Forget() { fake.calls.clear(); }
    // A window's rectangle in its parent's client coordinates.
    static RECT PlaceOf(HWND window);

    SettingsTest::ScopedHives* hives = nullptr;
    TestSupport::TempDir* dir = nullptr;
    FakePreview fake;
    std::vector<Box> boxes;
    HMODULE module = nullptr;

private:
    void EndWhenScriptDone(Previewer::CPreviewerDlg& dialog);
};

} // namespace PreviewerTest
