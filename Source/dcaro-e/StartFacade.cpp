/*
 * Passes the start screen's questions and choices on to objects it gets from the hub: the theme
 * manager for categories and the content title, the producer for content, quality and disc size.
 * The pointers are fetched once, in the constructor, and used unchecked from then on.
 */
#include "StartFacade.h"

#include "Authorly/ILAuthorly.h"
#include "Hubward/ILHubward.h"
#include "Stylestead/ILDvdThemeManager.h"

namespace Varnis {

// A null hub is accepted here and leaves the pointers null, but the forwards below need a real
// one.
StartFacade::StartFacade(ILHubward* hub)
    : AbstractFacade(hub), m_themes(hub ? hub->GetThemeManager() : nullptr),
      m_producer(hub ? hub->GetAuthorly() : nullptr), m_movies(hub ? hub->GetCutlane() : nullptr)
{
}

const LStringArray& StartFacade::GetThemeCategoryNameList() { return m_themes->GetThemeCategoryNameList(); }

ILThemeCategory* StartFacade::GetThemeCategoryObservable(unsigned index)
{
    // An index the theme manager throws on gives category 0 instead, so the caller still gets
    // something to show. An exception for category 0 itself goes on to the caller.
    try {
        return m_themes->GetThemeCategory(index);
    } catch (...) {
        return m_themes->GetThemeCategory(0);
    }
}

void StartFacade::SetActiveThemeCategoryIndex(unsigned index) { m_themes->SetActiveThemeCategoryIndex(index); }
unsigned StartFacade::GetActiveThemeCategoryIndex() { return m_themes->GetActiveThemeCategoryIndex(); }
void StartFacade::SetContentTitle(const LString& title) { m_themes->SetContentTitle(title); }
LString StartFacade::GetContentTitle() { return m_themes->GetContentTitle(); }
void StartFacade::ClearModified() { m_themes->ClearModified(); }

void StartFacade::SetShouldCreateMovieTitle(bool on) { m_producer->SetShouldCreateMovieTitle(on); }
void StartFacade::SetShouldCreateSlideShow(bool on) { m_producer->SetShouldCreateSlideShow(on); }
void StartFacade::SetShouldCreateStillTitle(bool on) { m_producer->SetShouldCreateStillTitle(on); }
bool StartFacade::ShouldCreateMovieTitle() { return m_producer->ShouldCreateMovieTitle(); }
bool StartFacade::ShouldCreateSlideShow() { return m_producer->ShouldCreateSlideShow(); }
bool StartFacade::ShouldCreateStillTitle() { return m_producer->ShouldCreateStillTitle(); }
// StartContentDialog ticks its movie box by ShouldCreateMovieTitle, but asks this one whether
// unticking needs a question and whether quality is locked.
bool StartFacade::WillCreateMovieTitle() { return m_producer->WillCreateMovieTitle(); }
bool StartFacade::WillCreateSlideShow() { return m_producer->WillCreateSlideShow(); }
bool StartFacade::WillCreateStillTitle() { return m_producer->WillCreateStillTitle(); }
void StartFacade::SetShouldUsePhotoContent(bool on) { m_producer->SetShouldUsePhotoContent(on); }
bool StartFacade::ShouldUsePhotoContent() { return m_producer->ShouldUsePhotoContent(); }
void StartFacade::SetMovieQuality(int quality) { m_producer->SetMovieQuality(quality); }
int StartFacade::GetMovieQuality() { return m_producer->GetMovieQuality(); }
bool StartFacade::CalculateDvdCapacity(unsigned long& size) { return m_producer->CalculateDiscUsage(size); }
unsigned long StartFacade::GetDiscCapacity() { return m_producer->GetDiscCapacity(); }
bool StartFacade::IsMpeg1Mode() { return m_producer->IsMpeg1Mode(); }

} // namespace Varnis
