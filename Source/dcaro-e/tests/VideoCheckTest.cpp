// The start-up's playback check over the media graph: without a video
// renderer there is no playback path to test; with a renderer the test
// movie's picture does not reach, the check fails.
#include <gtest/gtest.h>

#include "Base/Utf8.h"
#include "Com/Com.h"
#include "MediaGraph/TestFilters.h"
#include "MediaGraph/Uuids.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "Base/testing/TempDir.h"
#include "VarnisShell/PreviewFilters.h"
#include "dcaro-e/VideoPreviewCheck.h"

namespace {

const SettingsTest::ScopedHives g_hives("edit-shell-video-check");

HRESULT MakeRenderer(IUnknown*, REFIID iid, void** out)
{
    IBaseFilter* sink = nullptr;
    if (FAILED(CreateCountingSink(&sink))) return E_FAIL;
    const HRESULT hr = sink->QueryInterface(iid, out);
    sink->Release();
    return hr;
}

TEST(EditShellVideoCheck, PassesWithoutARendererAndFailsWhenTheMovieDoesNotReachIt)
{
    EXPECT_TRUE(Varnis::CheckVideoPreview());
    const Discaro::Com::ProcessClass renderer(Discaro::Com::MakeGuid("B87BEB7B-8D29-423F-AE4D-6582C10175AC"),
                                              &MakeRenderer);
    ASSERT_TRUE(renderer.Registered());
    EXPECT_FALSE(Varnis::CheckVideoPreview()); // no test movie named
    SettingsTest::PutText(g_hives.User(), u"Software\\Tervane\\Discaro\\1.3\\General", u"TestMoviePath",
                          u"/nonexistent/test.mpg");
    EXPECT_FALSE(Varnis::CheckVideoPreview());
}

// The program's own filters: the build's test movie reaches the renderer at
// the mixing renderer's id through the decoder; a file that is no movie, or
// a renderer the program took back, fails the check.
TEST(EditShellVideoCheck, TheProgramsRendererShowsTheTestMovie)
{
    Varnis::RegisterPreviewFilters();
    auto mixer = Varnis::RegisterMixingRendererClass();
    ASSERT_NE(mixer, nullptr);
    const char16_t* key = u"Software\\Tervane\\Discaro\\1.3\\General";
    SettingsTest::PutText(g_hives.User(), key, u"TestMoviePath", Discaro::Text::Utf8ToUtf16(DISCARO_TEST_MOVIE));
    EXPECT_TRUE(Varnis::CheckVideoPreview());
    TestSupport::TempDir dir;
    const std::string text = dir.path() + "/notes.mpg";
    TestSupport::WriteFile(text, std::string(4096, 'x'));
    SettingsTest::PutText(g_hives.User(), key, u"TestMoviePath", std::u16string(text.begin(), text.end()));
    EXPECT_FALSE(Varnis::CheckVideoPreview());
    SettingsTest::PutText(g_hives.User(), key, u"TestMoviePath", Discaro::Text::Utf8ToUtf16(DISCARO_TEST_MOVIE));
    mixer.reset();
    EXPECT_TRUE(Varnis::CheckVideoPreview()); // no renderer: nothing to test
}

} // namespace
