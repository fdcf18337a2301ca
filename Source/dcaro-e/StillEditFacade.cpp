/*
 * Forwards the edit screen's calls to the still package and the producer, both fetched from the
 * hub once at construction, and relays the package's notifications to its own observers. The
 * facade is attached to the package from constructor to destructor. One recursive mutex guards the
 * observer list and stays held through a whole delivery. The list and selection getters answer
 * null or 0 without a package; the other forwarding calls use their pointer directly and need a
 * hub that supplied both objects.
 */
#include "StillEditFacade.h"

#include <algorithm>

#include "Authorly/ILAuthorly.h"
#include "Hubward/ILHubward.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/ILSelectedGlyphList.h"
#include "Photarch/ILPhotarch.h"

namespace Varnis {

StillEditFacade::StillEditFacade(ILHubward* hub) : AbstractStillFacade(hub)
{
    m_stills = hub ? hub->GetPhotarch() : nullptr;
    m_producer = hub ? hub->GetAuthorly() : nullptr;
    if (m_stills) m_stills->AddObserver(this);
}

StillEditFacade::~StillEditFacade()
{
    // The destructor body runs before the members are destroyed, so the package drops this
    // observer while the mutex still exists.
    if (m_stills) m_stills->RemoveObserver(this);
}

void StillEditFacade::addObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(m_delivery);
    // Null and already attached observers are ignored, so an observer that attaches twice still
    // hears each result once.
    if (observer && std::find(observers.begin(), observers.end(), observer) == observers.end())
        observers.push_back(observer);
}

void StillEditFacade::deleteObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(m_delivery);
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

bool StillEditFacade::containsObserver(SKObserver* observer)
{
    std::lock_guard<std::recursive_mutex> hold(m_delivery);
    return std::find(observers.begin(), observers.end(), observer) != observers.end();
}

int StillEditFacade::countObservers()
{
    std::lock_guard<std::recursive_mutex> hold(m_delivery);
    return static_cast<int>(observers.size());
}

void StillEditFacade::update(SKObservable*, void* argument)
{
    // Observers only copy and post; none waits for the user-interface
    // thread, so holding the list while they run cannot deadlock.
    std::lock_guard<std::recursive_mutex> hold(m_delivery);
    // The mutex is recursive, so an observer may attach or detach from inside its own update. That
    // changes the live list, hence the loop walks a copy and looks each entry up again before
    // calling it: with A, B and C attached, if A detaches B, B is skipped and C is still called.
    // An observer added meanwhile is first called at the next delivery.
    const std::vector<SKObserver*> snapshot = observers;
    for (SKObserver* observer : snapshot)
        if (std::find(observers.begin(), observers.end(), observer) != observers.end())
            observer->update(this, argument);
}

int StillEditFacade::AddNewStill(LFileList* files) { return m_stills->AddNewStill(files); }
int StillEditFacade::AddNewStillWithoutDuplicateCheck(LFileList* files)
{
    return m_stills->AddNewStillWithoutDuplicateCheck(files);
}
ILGlyphStillList* StillEditFacade::GetStillList() { return m_stills ? m_stills->GetStillList() : nullptr; }
bool StillEditFacade::WillCreateMovieTitle() { return m_producer->WillCreateMovieTitle(); }
bool StillEditFacade::ShouldCreateMovieTitle() { return m_producer->ShouldCreateMovieTitle(); }
// The size comes back through the caller's variable, apart from the returned answer; the fill
// indicator uses only the size.
bool StillEditFacade::EstimateFitsDisc(unsigned long& size) { return m_producer->CalculateDiscUsage(size); }
unsigned long StillEditFacade::GetDiscCapacity() { return m_producer->GetDiscCapacity(); }
bool StillEditFacade::WillCreateSlideShow() { return m_producer->WillCreateSlideShow(); }
bool StillEditFacade::WillCreateStillTitle() { return m_producer->WillCreateStillTitle(); }

int StillEditFacade::GetStillCount()
{
    // A missing list counts as an empty one, so the panel can derive its button states without a
    // null test on the list.
    ILGlyphStillList* list = GetStillList();
    return list ? static_cast<int>(list->GetChildCount()) : 0;
}

int StillEditFacade::RotatePictures(int angle) { return m_stills->RotatePictures(angle); }
int StillEditFacade::RotatePictureDirect(ILGlyphStill* still, int angle)
{
    return m_stills->RotatePictureDirect(still, angle);
}
int StillEditFacade::SetPictureDate(ILGlyphStill* still, int time) { return m_stills->SetPictureDate(still, time); }
int StillEditFacade::SortPicturesByDate() { return m_stills->SortPicturesByDate(); }
int StillEditFacade::SortPicturesByName() { return m_stills->SortPicturesByName(); }
int StillEditFacade::DeletePictures() { return m_stills->DeletePictures(); }
int StillEditFacade::DeletePictureDirect(ILGlyphStill* still) { return m_stills->DeletePictureDirect(still); }
int StillEditFacade::ChangeSelectPictureOrder(int index) { return m_stills->ChangeSelectPictureOrder(index); }

const ILSelectedGlyphList* StillEditFacade::GetSelectedGlyphList(ILGlyphComposite* glyph)
{
    return m_stills ? m_stills->GetSelectedGlyphList(glyph) : nullptr;
}

int StillEditFacade::GetSelectedStillCount()
{
    // The still list is itself the glyph whose selection is asked for. Without a package it is
    // null, and the result is 0 before the selection is looked up.
    ILGlyphStillList* list = GetStillList();
    const ILSelectedGlyphList* selected = list ? GetSelectedGlyphList(list) : nullptr;
    return selected ? static_cast<int>(selected->GetCount()) : 0;
}

void StillEditFacade::SetShouldCreateSlideShow(bool on) { m_producer->SetShouldCreateSlideShow(on); }
void StillEditFacade::SetShouldCreateStillTitle(bool on) { m_producer->SetShouldCreateStillTitle(on); }
void StillEditFacade::SetShouldCopyOriginalImage(bool on) { m_producer->SetShouldCopyOriginalImage(on); }
bool StillEditFacade::ShouldCreateSlideShow() { return m_producer->ShouldCreateSlideShow(); }
bool StillEditFacade::ShouldCreateStillTitle() { return m_producer->ShouldCreateStillTitle(); }
bool StillEditFacade::ShouldCopyOriginalImage() { return m_producer->ShouldCopyOriginalImage(); }
ILSlideShowInformation& StillEditFacade::GetSlideShowInformation() { return m_producer->GetSlideShowInformation(); }
void StillEditFacade::ReflectSlideShowInformation() { m_producer->ReflectSlideShowInformation(); }

} // namespace Varnis
