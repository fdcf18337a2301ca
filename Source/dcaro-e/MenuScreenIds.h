#pragma once
// The resource ids of qdpRes-e the DVD menu screen and its dialogs ask for.
#include "Base/WinTypes.h"

namespace Varnis::MenuScreenIds {

// Strings.
inline constexpr UINT kSameAsJapaneseFace = 61206; // item of the face combo box
inline constexpr UINT kMusicFileFilter = 11003; // "|"-separated file-dialog filter
inline constexpr UINT kSlideShowMusicRefused = 12006; // information, followed by the path
inline constexpr UINT kFirstRowIsChapter = 12023;
inline constexpr UINT kChapterLimit = 12029;
inline constexpr UINT kSlideShowNotApplied = 20090;
inline constexpr UINT kButtonCaptionCaption = 10008;
inline constexpr UINT kMovieMenuTitleCaption = 10009;
inline constexpr UINT kStillMenuTitleCaption = 10010;
inline constexpr UINT kChapterPageTab = 10006;
inline constexpr UINT kChapterButtonTab = 10007;
inline constexpr UINT kPreviewReencode = 20104;
inline constexpr UINT kWriteReencode = 20106;
inline constexpr UINT kDiskUsageFormat = 30000;
inline constexpr UINT kTitleTaskCaption = 30006;
inline constexpr UINT kMovieTaskCaption = 30007;
inline constexpr UINT kStillTaskCaption = 30008;

// Templates.
inline constexpr UINT kViewTemplate = 134;
inline constexpr UINT kStepTemplate = 158;
inline constexpr UINT kFontControlTemplate = 623;
inline constexpr UINT kFontItemTemplate = 624;
inline constexpr UINT kFontTitlePageTemplate = 625;
inline constexpr UINT kFontButtonPageTemplate = 672;
inline constexpr UINT kMusicTemplate = 669;
inline constexpr UINT kSlideShowTemplate = 670;
inline constexpr UINT kMovieSuperChapterTemplate = 828;
inline constexpr UINT kStillSuperChapterTemplate = 829;
inline constexpr UINT kMovieTaskTemplate = 759;
inline constexpr UINT kStillTaskTemplate = 760;
inline constexpr UINT kTitleTaskTemplate = 761;

// Bitmaps of the super-chapter lists.
inline constexpr UINT kRowFrame = 249;
inline constexpr UINT kRowFrameSelected = 250;
inline constexpr UINT kChapterMarkOff = 726;
inline constexpr UINT kChapterMarkOn = 727;

} // namespace Varnis::MenuScreenIds
