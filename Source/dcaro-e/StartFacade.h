#pragma once
// The start screen's way to the packages: plain forwards to the theme
// manager and the producer. The screen keeps no project state of its own;
// every choice goes through here at once and every activation reads back.
#include "ScreenFramework.h"
#include "Utility/LString.h"
#include "VarnisShell/ThemeChoice.h"

namespace Varnis {

class ILAuthorly;
class ILCutlane;
class ILDvdThemeManager;
class ILThemeCategory;

class StartFacade : public AbstractFacade, public ThemeChoiceFacade {
public:
    explicit StartFacade(ILHubward* hub);

    const LStringArray& GetThemeCategoryNameList() override;
    ILThemeCategory* GetThemeCategoryObservable(unsigned index) override;
    void SetActiveThemeCategoryIndex(unsigned index) override;
    unsigned GetActiveThemeCategoryIndex() override;
    void SetContentTitle(const LString& title);
    LString GetContentTitle();
    void ClearModified();

    void SetShouldCreateMovieTitle(bool on);
    void SetShouldCreateSlideShow(bool on);
    void SetShouldCreateStillTitle(bool on);
    bool ShouldCreateMovieTitle();
    bool ShouldCreateSlideShow();
    bool ShouldCreateStillTitle();
    bool WillCreateMovieTitle();
    bool WillCreateSlideShow();
    bool WillCreateStillTitle();
    void SetShouldUsePhotoContent(bool on);
    bool ShouldUsePhotoContent();
    // 0 high, 1 normal, 2 long-time.
    void SetMovieQuality(int quality);
    int GetMovieQuality();
    // Megabytes the project needs go to `size`.
    bool CalculateDvdCapacity(unsigned long& size);
    unsigned long GetDiscCapacity();
    bool IsMpeg1Mode();

private:
    ILDvdThemeManager* m_themes;
    ILAuthorly* m_producer;
    ILCutlane* m_movies;
};

} // namespace Varnis
