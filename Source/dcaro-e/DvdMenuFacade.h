#pragma once
// The facade the DVD-menu and DVD-writer screens share; each view owns one.
// It holds the producer, the theme manager, the movie and still packages
// and the conversion manager (none owned), hands every notification of the
// producer and the conversion manager on to its own observers, and offers
// the screens flat operations, nearly all single forwarding calls.
#include <mutex>

#include "Authorly/ILAuthorly.h"
#include "Brevant/ILConversionManager.h"
#include "ScreenFramework.h"


namespace Varnis {

class ILCutInformationSet;
class ILCutlane;
class ILDvdThemeManager;
class ILGlyphComposite;
class ILGlyphEffectText;
class ILMenuGroupInformation;
class ILMenuGroupInformationSet;
class ILMenuTextRectsListInformation;
class ILPhotarch;
class ILSelectedGlyphList;
class ILSlideShowInformation;
class ILStillInformationSet;
class ILTextProperty;
class ILTextPropertyInformation;
class ILThemeCategory;
class LStringArray;

class DvdMenuFacade : public AbstractFacade {
public:
    // Throws OutOfMemoryException("DvdMenuFacade::DvdMenuFacade") when the
    // theme manager, the automatic-mode-and-conversion manager or its
    // conversion manager is missing; nothing is registered then.
    explicit DvdMenuFacade(ILHubward* hub);
    ~DvdMenuFacade() override;

    // The manager notifies from its event thread while the screens attach
    // and detach the authoring dialog: the list is guarded.
    void update(SKObservable* source, void* argument) override;
    void addObserver(SKObserver* observer) override;
    void deleteObserver(SKObserver* observer) override;

    const ILMenuGroupInformationSet& GetMenuGroupInformationSet();
    int SelectMenuGroup(const ILMenuGroupInformation& group);
    int SelectMenu(int index);
    int GetPageCount();
    int GetPageIndex();
    int GetSelectedMenuGroupType();
    // Null when no menu is selected.
    ILGlyphEffectText* GetMenuTitleGlyph();
    const ILMenuTextRectsListInformation& GetMenuTextRectsListInformation();
    SIZE GetResolutionSize();
    void SelectGlyph(ILGlyph* root, const POINT& point);
    const ILSelectedGlyphList* GetSelectedGlyphList(ILGlyphComposite* root);
    int SetTextStringData(ILGlyphEffectText* text, const LString& string);
    ILTextPropertyInformation& GetMenuTitleProperty();
    int SetMenuTitleProperty(ILGlyphEffectText* title, const ILTextProperty& property);
    ILTextPropertyInformation& GetMenuButtonCaptionProperty();
    int SetMenuButtonProperty(const ILTextProperty& property);
    LString GetMenuCurrentBgmFile();
    LString GetMenuDefaultBgmFile();
    bool IsMenuBgmEnabled();
    void SetMenuBgmEnabled(bool on);
    int CreateBGM(const LString& path);
    bool IsThemeBgmMuteOn();
    void ThemeBgmMuteOn();
    void ThemeBgmMuteOff();
    ILSlideShowInformation& GetSlideShowInformation();
    void ReflectSlideShowInformation();
    ILCutInformationSet* GetCutInformationSet();
    void ReflectCutInformationSet();
    ILStillInformationSet& GetStillInformationSet(int stillGroup);
    void ReflectStillInformationSet();
    const LString& GetContentTitle();
    // The theme manager's answer, unchanged.
    bool GenerateMenu(const LString& contentTitle);
    // Drops converted sources and rebuilds every menu from the theme;
    // throws std::runtime_error("GenerateDvdTheme failed.") on failure.
    void RegenerateMenu();
    const LStringArray& GetThemeCategoryNameList();
    // The category at `index`, or the first when the index is refused.
    ILThemeCategory* GetThemeCategoryObservable(unsigned index);
    bool SetActiveThemeCategoryIndex(unsigned index);
    unsigned GetActiveThemeCategoryIndex();
    bool ShouldCreateMovieTitle();
    bool ShouldUsePhotoContent();
    bool HasMovieTitleContent();
    bool HasSlideShowContent();
    bool HasStillTitleContent();
    bool CalculateDvdCapacity(unsigned long& megabytes);
    unsigned long GetDiscCapacity();
    bool IsWithinDiscCapacity();
    int FitByTranscoding();
    void ClearTranscodeBitRates();
    bool HasEnoughWorkSpaceForPreview(bool reencode);
    bool HasEnoughWorkSpaceForWriting(bool reencode);
    void StartPreview();
    void StartWrite();
    void Abort();
    void Continue();
    void Overwrite();
    int Eject();
    WriterDriveStatus GetDriveStatus();
    bool HasEnoughWorkFolderSpace();
    void StartCutConversion();

private:
    std::recursive_mutex m_observersLock;
    ILAuthorly* m_producer;
    ILDvdThemeManager* m_themes;
    ILCutlane* m_movies;
    ILPhotarch* m_stills;
    ILConversionManager* m_conversion;
};

} // namespace Varnis
