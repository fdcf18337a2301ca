// Every text and template the DVD menu screen asks qdpRes-e for is there: a
// missing caption leaves a task list's title band empty without any error.
#include <gtest/gtest.h>

#include "Resource/DialogTemplate.h"
#include "Resource/Resource.h"
#include "dcaro-e/MenuScreenIds.h"

namespace {

using namespace Varnis::MenuScreenIds;

// Loads the resource module and looks up each listed string and dialog template by its id. The
// checks inside the loops do not stop the test, so one run names all missing ids. The module
// itself is asserted first, since nothing can be looked up without it.
TEST(MenuScreenResources, EveryStringAndTemplateIsInTheModule)
{
    HMODULE module = LoadLibraryExW(u"qdpRes-e", nullptr, 0);
    ASSERT_NE(module, nullptr);
    for (UINT id : {kSameAsJapaneseFace, kMusicFileFilter, kSlideShowMusicRefused, kFirstRowIsChapter, kChapterLimit,
                    kSlideShowNotApplied, kButtonCaptionCaption, kMovieMenuTitleCaption, kStillMenuTitleCaption,
                    kChapterPageTab, kChapterButtonTab, kPreviewReencode, kWriteReencode, kDiskUsageFormat,
                    kTitleTaskCaption, kMovieTaskCaption, kStillTaskCaption}) {
        char16_t text[256] = {};
        // LoadStringW returns the number of characters copied, so 0 stands for a missing string as
        // well as an empty one. A text longer than the buffer is cut short and still passes.
        EXPECT_GT(LoadStringW(module, id, text, 256), 0) << "string " << id;
    }
    for (UINT id : {kViewTemplate, kStepTemplate, kFontControlTemplate, kFontItemTemplate, kFontTitlePageTemplate,
                    kFontButtonPageTemplate, kMusicTemplate, kSlideShowTemplate, kMovieSuperChapterTemplate,
                    kStillSuperChapterTemplate, kMovieTaskTemplate, kStillTaskTemplate, kTitleTaskTemplate})
    {
        Discaro::Resource::DialogTemplate dialog;
        // The template must also be readable into a DialogTemplate, not merely present.
        EXPECT_TRUE(LoadDialogTemplate(module, MAKEINTRESOURCEA(id), dialog)) << "template " << id;
    }
    FreeLibrary(module);
}

} // namespace
