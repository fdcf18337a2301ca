/*
 * Looks up four package interfaces through the hub once, at construction, and forwards the
 * screen's calls to them. The player is reached through the movie package, so without that package
 * there is no player either. An absent package leaves a null pointer; the forwarding calls test it
 * and fall back to a fixed answer such as null, -1 or false, or do nothing. Notifications run the
 * other way: a package calls its relay's update, which passes the argument on.
 */
#include "MovieEditFacade.h"

#include "Authorly/ILAuthorly.h"
#include "Cutlane/ILCutlane.h"
#include "Hubward/ILHubward.h"
#include "Orvelle/ILOrvelleManager.h"
#include "Viewick/ILViewickManager.h"

namespace Varnis {

void PackageRelay::update(SKObservable*, void* argument)
{
    setChanged();
    notifyObservers(argument);
}

MovieEditFacade::MovieEditFacade(ILHubward* hub) : AbstractFacade(hub)
{
    m_movies = hub ? hub->GetCutlane() : nullptr;
    m_player = m_movies ? m_movies->GetViewickManager() : nullptr;
    m_producer = hub ? hub->GetAuthorly() : nullptr;
    m_capsules = hub ? hub->GetOrvelleManager() : nullptr;
    // The relays are attached last, so a notification that arrives early finds all four pointers
    // already set.
    if (m_movies) m_movies->AddObserver(&m_movieObserver);
    if (m_player) m_player->AddObserver(&m_playerObserver);
    if (m_capsules) m_capsules->AddObserver(&m_capsuleObserver);
}

MovieEditFacade::~MovieEditFacade()
{
    // The relays are members and die right after this body, so each must leave its package here;
    // otherwise the package would keep a pointer to a destroyed relay.
    if (m_player) m_player->RemoveObserver(&m_playerObserver);
    if (m_movies) m_movies->RemoveObserver(&m_movieObserver);
    if (m_capsules) m_capsules->RemoveObserver(&m_capsuleObserver);
}

void MovieEditFacade::AddObserver(SKObserver* observer)
{
    // The casts give the braced list one element type, as the relays are of three classes. The
    // containment test keeps a repeated add from registering the observer twice.
    for (PackageRelay* relay : {static_cast<PackageRelay*>(&m_playerObserver),
                                static_cast<PackageRelay*>(&m_movieObserver),
                                static_cast<PackageRelay*>(&m_capsuleObserver)})
        if (!relay->containsObserver(observer)) relay->addObserver(observer);
}

void MovieEditFacade::RemoveObserver(SKObserver* observer)
{
    m_movieObserver.deleteObserver(observer);
    m_playerObserver.deleteObserver(observer);
    m_capsuleObserver.deleteObserver(observer);
}

void MovieEditFacade::RemoveObserverAndWait(SKObserver* observer, const std::function<void()>& serve)
{
    // Removal comes first, so that later notifications do not pick the observer up during the
    // wait. Each relay is then polled until it reports true, with serve run after every false;
    // there is no overall time limit, so serve has to let a pending call finish.
    RemoveObserver(observer);
    for (PackageRelay* relay : {static_cast<PackageRelay*>(&m_movieObserver),
                                static_cast<PackageRelay*>(&m_playerObserver),
                                static_cast<PackageRelay*>(&m_capsuleObserver)})
        while (!relay->waitForObserverFor(observer, 5)) serve();
}

ILGlyphCutList* MovieEditFacade::GetStoryBoard() { return m_movies ? m_movies->GetStoryBoard() : nullptr; }
ILGlyphCutList* MovieEditFacade::GetTrashBox() { return m_movies ? m_movies->GetMovieTrash() : nullptr; }
ILPlayable* MovieEditFacade::GetPlayingCutList() { return m_movies ? m_movies->GetPlayingCutList() : nullptr; }
// Here and in the other cut edits below, -1 is the answer without a movie package.
int MovieEditFacade::RemoveCut() { return m_movies ? m_movies->RemoveCut() : -1; }
int MovieEditFacade::RestoreCut() { return m_movies ? m_movies->RestoreCut() : -1; }
int MovieEditFacade::MoveSelectedCutsTo(std::uint32_t index)
{
    return m_movies ? m_movies->MoveSelectedCutsTo(index) : -1;
}
int MovieEditFacade::CombineCut(std::uint32_t first, std::uint32_t second)
{
    return m_movies ? m_movies->CombineCut(first, second) : -1;
}
int MovieEditFacade::DivideCut(std::uint32_t index, std::int32_t positionMs)
{
    return m_movies ? m_movies->DivideCut(index, positionMs) : -1;
}
int MovieEditFacade::CreateCutFromOrvelle(ILOrvelle* capsule)
{
    return m_movies ? m_movies->CreateCutFromOrvelle(capsule) : -1;
}
void MovieEditFacade::RequestCapsule(unsigned long number)
{
    if (m_capsules) m_capsules->Request(number);
}
void MovieEditFacade::CancelAllCapsules()
{
    if (m_capsules) m_capsules->CancelAll();
}
int MovieEditFacade::CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources)
{
    return m_movies ? m_movies->CreateCutsWithoutDuplicateCheck(sources) : -1;
}

void MovieEditFacade::SetPlayList(ILPlayable* list)
{
    if (m_player) m_player->SetPlayList(list);
}
void MovieEditFacade::Play()
{
    if (m_player) m_player->Play();
}
void MovieEditFacade::Pause()
{
    if (m_player) m_player->Pause();
}
void MovieEditFacade::StepForward()
{
    if (m_player) m_player->StepForward();
}
void MovieEditFacade::StepBackward()
{
    if (m_player) m_player->StepBackward();
}
void MovieEditFacade::SeekToStart()
{
    if (m_player) m_player->Seek(0);
}
void MovieEditFacade::Seek(int positionMs)
{
    if (m_player) m_player->Seek(positionMs);
}
PlayerProgress MovieEditFacade::GetProgress()
{
    PlayerProgress progress;
    if (m_player) m_player->GetProgress(&progress);
    return progress;
}
void MovieEditFacade::SetWindow(const LWindow& window)
{
    if (m_player) m_player->SetWindow(window);
}

bool MovieEditFacade::WillCreateMovieTitle() { return m_producer && m_producer->WillCreateMovieTitle(); }
bool MovieEditFacade::WillCreateSlideShow() { return m_producer && m_producer->WillCreateSlideShow(); }
bool MovieEditFacade::WillCreateStillTitle() { return m_producer && m_producer->WillCreateStillTitle(); }
// Without a producer this answers true, while the other yes-or-no queries answer false.
bool MovieEditFacade::IsEmpty() { return !m_producer || m_producer->IsEmpty(); }
bool MovieEditFacade::ShouldUsePhotoContent() { return m_producer && m_producer->ShouldUsePhotoContent(); }
int MovieEditFacade::GetVideoFormatOfFile(const LFile& file)
{
    return m_producer ? static_cast<int>(m_producer->GetVideoFormatOfFile(file)) : 0;
}
bool MovieEditFacade::IsMpeg1Mode() { return m_producer && m_producer->IsMpeg1Mode(); }
bool MovieEditFacade::CalculateDvdCapacity(unsigned long& sizeMb)
{
    // Without a producer the && stops before the call and sizeMb keeps the caller's value, so test
    // the result before reading it.
    return m_producer && m_producer->CalculateDiscUsage(sizeMb);
}
unsigned long MovieEditFacade::GetDiscCapacity() { return m_producer ? m_producer->GetDiscCapacity() : 0; }

} // namespace Varnis
