/*
 * Sets up and takes down what a dialog test needs, and drives a modal dialog from queued script
 * steps. RunDialog queues its first step before DoModal blocks; that step runs the test's code on
 * the dialog and then queues the closing step, which puts itself back in the queue until no other
 * step is left. The factory and message box hooks capture the fixture, so TearDown clears them
 * before the fixture goes.
 */
#include "PreviewerFixture.h"

#include "Base/Utf8.h"
#include "Resource/Resource.h"
#include "WidgetKit/BitmapFactory.h"
#include "dcaro-p/CaptionDialog.h"

namespace PreviewerTest {

using namespace Discaro::User;

void PreviewerFixture::SetUp()
{
    HeadlessTest::SetUp();
    hives = new SettingsTest::ScopedHives("dcaro-p");
    dir = new TestSupport::TempDir;
    module = LoadLibraryExW(u"qdpRes-p", nullptr, 0);
    ASSERT_NE(module, nullptr);
    AfxSetResourceHandle(reinterpret_cast<HINSTANCE>(module));
    Previewer::InstallPreviewerKitIds();
    Previewer::CPreview::SetFactoryForTesting([this]() -> IDispatch* {
        // The count is raised for the reference handed out, as COM expects of a returned
        // interface; fake itself stays a fixture member.
        fake.AddRef();
        return &fake;
    });
    Previewer::SetMessageBoxHookForTesting([this](HWND, const std::u16string& text, const std::u16string& caption) {
        boxes.push_back({text, caption});
        return IDOK;
    });
}

void PreviewerFixture::TearDown()
{
    ClearScript();
    Previewer::CPreview::SetFactoryForTesting(nullptr);
    Previewer::SetMessageBoxHookForTesting(nullptr);
    BitmapFactory::ReleaseAll();
    AfxSetResourceHandle(nullptr);
    MSG quit;
    // A WM_QUIT left in the queue could end the next test's message loop at once.
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    HeadlessTest::TearDown();
    delete dir;
    delete hives;
}

std::u16string PreviewerFixture::Folder() const
{
    return Discaro::Text::Utf8ToUtf16(dir->path());
}

void PreviewerFixture::EndWhenScriptDone(Previewer::CPreviewerDlg& dialog)
{
    ScriptCall([this, &dialog] {
        if (!ScriptEmpty()) {
            EndWhenScriptDone(dialog);
            return;
        }
        if (dialog.m_hWnd) dialog.EndDialog(IDOK);
    });
}

INT_PTR PreviewerFixture::RunDialog(const std::function<void(Previewer::CPreviewerDlg&)>& during,
                                    const std::u16string& folder)
{
    ClearScript();
    bool ran = false;
    Previewer::CPreviewerDlg dialog(folder);
    ScriptCall([&] {
        ran = true;
        if (during) during(dialog);
        EndWhenScriptDone(dialog);
    });
    const INT_PTR result = dialog.DoModal();
    if (during) {
        EXPECT_TRUE(ran) << "the dialog ended before its script ran";
    }
    return result;
}

RECT PreviewerFixture::PlaceOf(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    // Two points, because the RECT is mapped as its top-left and bottom-right corners.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace PreviewerTest
