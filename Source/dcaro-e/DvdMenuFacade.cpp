/*
 * Binds one screen to the engine objects behind the hub. The constructor fetches the managers and
 * registers with the conversion manager and, when there is one, the producer. After that, calls
 * run down to the producer, themes, movies, stills or conversion manager, and notifications run up
 * through update to the screen's observers. That observer list is shared between threads and
 * guarded by one recursive lock. Edited cuts or stills are first applied to their package, then
 * RegenerateMenu drops the converted sources and rebuilds the menus. The destructor undoes the
 * registrations, producer first.
 */
#include "DvdMenuFacade.h"

#include <stdexcept>

#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Cutlane/ILCutlane.h"
#include "Hubward/ILHubward.h"
#include "Photarch/ILPhotarch.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Utility/Exceptions.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

// Passed to each OutOfMemoryException the constructor throws, so its three failures carry the same
// text.
constexpr const char* kConstructor = "DvdMenuFacade::DvdMenuFacade";

} // namespace

// The producer may be null here, while a missing theme manager or conversion manager throws.
// m_conversion starts null because it takes two steps to reach: the hub gives the pair of
// managers, and the pair gives the conversion manager.
DvdMenuFacade::DvdMenuFacade(ILHubward* hub)
    : AbstractFacade(hub), m_producer(hub->GetAuthorly()), m_themes(hub->GetThemeManager()),
      m_movies(hub->GetCutlane()), m_stills(hub->GetPhotarch()), m_conversion(nullptr)
{
    if (!m_themes) throw OutOfMemoryException(kConstructor);
    ILQuickoraAndConversionManager* managers = hub->GetQuickoraAndConversionManager();
    if (!managers) throw OutOfMemoryException(kConstructor);
    m_conversion = managers->GetConversionManager();
    if (!m_conversion) throw OutOfMemoryException(kConstructor);
    // Registration waits for the last check: a constructor that throws runs no destructor, so an
    // earlier registration would leave a dead observer behind.
    m_conversion->AddObserver(this);
    if (m_producer) m_producer->AddObserver(this);
}

DvdMenuFacade::~DvdMenuFacade()
{
    // The producer first: its reports run on the user-interface thread and
    // may touch the view that is going away.
    if (m_producer) m_producer->RemoveObserver(this);
    // Needs no null test, as the constructor throws without a conversion manager.
    m_conversion->RemoveObserver(this);
}

void DvdMenuFacade::update(SKObservable* source, void* argument)
{
    // Held while the observers run, so another thread cannot remove one halfway through its
    // notification. The mutex is recursive because an observer may add or remove itself from
    // inside update, on the thread that already holds the lock.
    std::lock_guard<std::recursive_mutex> hold(m_observersLock);
    AbstractFacade::update(source, argument);
}

void DvdMenuFacade::addObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(m_observersLock);
    AbstractFacade::addObserver(observer);
}

void DvdMenuFacade::deleteObserver(SKObserver* observer)
{
    // Waits while another thread is inside update, so that notification has ended by the time this
    // returns.
    std::lock_guard<std::recursive_mutex> hold(m_observersLock);
    AbstractFacade::deleteObserver(observer);
}

const ILMenuGroupInformationSet& DvdMenuFacade::GetMenuGroupInformationSet() { return m_producer->GetMenuGroupInformationSet(); }
int DvdMenuFacade::SelectMenuGroup(const ILMenuGroupInformation& group) { return m_producer->SelectMenuGroup(group); }
int DvdMenuFacade::SelectMenu(int index) { return m_producer->SelectMenu(index); }
int DvdMenuFacade::GetPageCount() { return m_producer->GetMenuPageCount(); }
int DvdMenuFacade::GetPageIndex() { return m_producer->GetActiveMenuIndex(); }
int DvdMenuFacade::GetSelectedMenuGroupType() { return m_producer->GetSelectedMenuGroupType(); }

ILGlyphEffectText* DvdMenuFacade::GetMenuTitleGlyph()
{
    // An exception from the producer becomes null, so callers test a pointer instead of catching.
    try {
        return m_producer->GetMenuTitleGlyph();
    } catch (...) {
        return nullptr;
    }
}

const ILMenuTextRectsListInformation& DvdMenuFacade::GetMenuTextRectsListInformation()
{
    return m_producer->GetMenuTextRectsListInformation();
}

SIZE DvdMenuFacade::GetResolutionSize() { return m_producer->GetResolutionSize(); }
void DvdMenuFacade::SelectGlyph(ILGlyph* root, const POINT& point) { m_producer->SelectGlyph(root, point); }

const ILSelectedGlyphList* DvdMenuFacade::GetSelectedGlyphList(ILGlyphComposite* root)
{
    return m_producer->GetSelectedGlyphList(root);
}

int DvdMenuFacade::SetTextStringData(ILGlyphEffectText* text, const LString& string)
{
    return m_producer->SetTextStringData(text, string);
}

ILTextPropertyInformation& DvdMenuFacade::GetMenuTitleProperty() { return m_producer->GetMenuTitleProperty(); }

int DvdMenuFacade::SetMenuTitleProperty(ILGlyphEffectText* title, const ILTextProperty& property)
{
    return m_producer->SetMenuTitleProperty(title, property);
}

ILTextPropertyInformation& DvdMenuFacade::GetMenuButtonCaptionProperty() { return m_producer->GetMenuButtonCaptionProperty(); }
int DvdMenuFacade::SetMenuButtonProperty(const ILTextProperty& property) { return m_producer->SetMenuButtonProperty(property); }
LString DvdMenuFacade::GetMenuCurrentBgmFile() { return m_producer->GetMenuCurrentBgmFile(); }
LString DvdMenuFacade::GetMenuDefaultBgmFile() { return m_producer->GetMenuDefaultBgmFile(); }
bool DvdMenuFacade::IsMenuBgmEnabled() { return m_producer->IsMenuBgm(); }
void DvdMenuFacade::SetMenuBgmEnabled(bool on) { m_producer->SetMenuBgm(on); }
int DvdMenuFacade::CreateBGM(const LString& path) { return m_producer->CreateBGM(path); }
// The mute flag sits in LUnique's shared instance, not in the producer or this facade, so it
// outlives the screen that sets it.
bool DvdMenuFacade::IsThemeBgmMuteOn() { return LUnique::GetInstance()->IsThemeBgmMuteOn(); }
void DvdMenuFacade::ThemeBgmMuteOn() { LUnique::GetInstance()->SetThemeBgmMutemode(true); }
void DvdMenuFacade::ThemeBgmMuteOff() { LUnique::GetInstance()->SetThemeBgmMutemode(false); }
ILSlideShowInformation& DvdMenuFacade::GetSlideShowInformation() { return m_producer->GetSlideShowInformation(); }

void DvdMenuFacade::ReflectSlideShowInformation()
{
    // Converted sources are dropped before the new settings go in, so none made under the old
    // settings is left over.
    m_producer->ClearDvdImageSources();
    m_producer->ReflectSlideShowInformation();
}

ILCutInformationSet* DvdMenuFacade::GetCutInformationSet() { return m_movies->GetCutInformationSet(); }

void DvdMenuFacade::ReflectCutInformationSet()
{
    // The edited set must be in place before the rebuild, or the menus would be built from the old
    // cuts. A failed rebuild throws out of here with the cuts already applied.
    m_movies->ApplyCutInformationSet();
    RegenerateMenu();
}

ILStillInformationSet& DvdMenuFacade::GetStillInformationSet(int stillGroup) { return m_stills->GetStillInformationSet(stillGroup); }

void DvdMenuFacade::ReflectStillInformationSet()
{
    // Same order and same failure as for the cuts. Applying takes no group number, unlike the
    // getter above.
    m_stills->ApplyStillInformationSet();
    RegenerateMenu();
}

const LString& DvdMenuFacade::GetContentTitle() { return m_themes->GetContentTitle(); }

bool DvdMenuFacade::GenerateMenu(const LString& contentTitle)
{
    // By the time a failure comes back as false, the converted sources are already gone.
    m_producer->ClearDvdImageSources();
    return m_themes->GenerateMenu(contentTitle);
}

void DvdMenuFacade::RegenerateMenu()
{
    // Without a producer there are no converted sources to drop, but the themes are still asked to
    // rebuild.
    if (m_producer) m_producer->ClearDvdImageSources();
    // The theme manager gets its own current title back, so a rebuild keeps it. A false answer
    // becomes an exception because the Reflect calls return nothing.
    if (m_themes && !m_themes->GenerateMenu(m_themes->GetContentTitle()))
        throw std::runtime_error("GenerateDvdTheme failed.");
}

const LStringArray& DvdMenuFacade::GetThemeCategoryNameList() { return m_themes->GetThemeCategoryNameList(); }

ILThemeCategory* DvdMenuFacade::GetThemeCategoryObservable(unsigned index)
{
    try {
        // A refused index arrives as an exception. The fallback is outside the try, so if category
        // 0 is refused too, that exception reaches the caller.
        return m_themes->GetThemeCategory(index);
    } catch (...) {
        return m_themes->GetThemeCategory(0u);
    }
}

bool DvdMenuFacade::SetActiveThemeCategoryIndex(unsigned index) { return m_themes->SetActiveThemeCategoryIndex(index); }
unsigned DvdMenuFacade::GetActiveThemeCategoryIndex() { return m_themes->GetActiveThemeCategoryIndex(); }
bool DvdMenuFacade::ShouldCreateMovieTitle() { return m_producer->ShouldCreateMovieTitle(); }
bool DvdMenuFacade::ShouldUsePhotoContent() { return m_producer->ShouldUsePhotoContent(); }
bool DvdMenuFacade::HasMovieTitleContent() { return m_producer->WillCreateMovieTitle(); }
bool DvdMenuFacade::HasSlideShowContent() { return m_producer->WillCreateSlideShow(); }
bool DvdMenuFacade::HasStillTitleContent() { return m_producer->WillCreateStillTitle(); }
bool DvdMenuFacade::CalculateDvdCapacity(unsigned long& megabytes) { return m_producer->CalculateDiscUsage(megabytes); }
unsigned long DvdMenuFacade::GetDiscCapacity() { return m_producer->GetDiscCapacity(); }
bool DvdMenuFacade::IsWithinDiscCapacity() { return m_producer->FitsOnDisc(); }
int DvdMenuFacade::FitByTranscoding() { return m_producer->FitMoviesToDisc(); }
void DvdMenuFacade::ClearTranscodeBitRates() { m_producer->ClearTranscodeBitRates(); }
bool DvdMenuFacade::HasEnoughWorkSpaceForPreview(bool reencode) { return m_producer->HasEnoughWorkFolderSpace(reencode); }
bool DvdMenuFacade::HasEnoughWorkSpaceForWriting(bool reencode) { return m_producer->HasEnoughWorkFolderSpaceForWriting(reencode); }
// From here to GetDriveStatus the calls go to the conversion manager, whose reports come back
// through update.
void DvdMenuFacade::StartPreview() { m_conversion->StartPreview(); }
void DvdMenuFacade::StartWrite() { m_conversion->StartWrite(); }
void DvdMenuFacade::Abort() { m_conversion->Abort(); }
void DvdMenuFacade::Continue() { m_conversion->Continue(); }
void DvdMenuFacade::Overwrite() { m_conversion->Overwrite(); }
int DvdMenuFacade::Eject() { return m_conversion->Eject(); }
WriterDriveStatus DvdMenuFacade::GetDriveStatus() { return m_conversion->GetDriveStatus(); }
// Asks the movie package, whereas the two work-space checks above ask the producer: similar names,
// different sources.
bool DvdMenuFacade::HasEnoughWorkFolderSpace() { return m_movies->HasEnoughWorkFolderSpace(); }
void DvdMenuFacade::StartCutConversion() { m_movies->StartCutConversion(); }

} // namespace Varnis
