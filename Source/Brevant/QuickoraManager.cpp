/*
 * Gives the automatic mode its public calls by turning most of them into events for the top stage
 * it owns. Commands are posted and return no outcome; what comes of them reaches the observers,
 * who are registered with the stage itself.
 */
#include "QuickoraManager.h"

#include "Cutlane/ILCutlane.h"
#include "Utility/LFile.h"

namespace Quickora {

QuickoraManager::QuickoraManager(Varnis::ILVideoDeviceManager& devices, Varnis::ILCutlane& movies,
                                 Varnis::ILDvdThemeManager& themes, Varnis::ILAuthorly& producer,
                                 ILBurnellManager& writer, Varnis::ILLiaisor& link)
    : m_stage(devices, movies, themes, producer, writer, link), m_movies(movies)
{
    // Started last, once the stage and the movies reference are both in place.
    m_stage.Start();
}

QuickoraManager::~QuickoraManager() = default;

void QuickoraManager::PostStart(std::int32_t eventId, const Varnis::LString& title)
{
    // The title travels as the event's text. Date, record time, value and error are 0, so the
    // kinds of start differ only in their id.
    m_stage.Post(new EventCapture(eventId, title, 0, 0, 0, TaskIndex(), 0));
}

void QuickoraManager::Start(const Varnis::LString& title)
{
    PostStart(1100, title);
}

void QuickoraManager::StartPlain(const Varnis::LString& title)
{
    PostStart(1101, title);
}

void QuickoraManager::StartFromFile(const Varnis::LString& title, const Varnis::LString& path,
                                    const Varnis::LMovieFormat& format)
{
    // The encode setting and the imported file are in place before 1102 is posted, so the stage
    // has both by the time it handles the start.
    m_movies.SetStoryBoardEncodeSetting(format);
    Varnis::LFile file(path);
    // The run's references are the file's last: it goes with them.
    file.SetFileRemovedAfterDestroy(true);
    m_stage.AddImportedFile(file);
    PostStart(1102, title);
}

void QuickoraManager::Abort()
{
    m_stage.Post(new EventQuickora(1002, 0));
}

void QuickoraManager::Continue()
{
    m_stage.Post(new EventQuickora(1003, 0));
}

void QuickoraManager::Overwrite()
{
    m_stage.Post(new EventQuickora(1004, 0));
}

void QuickoraManager::Eject()
{
    m_stage.Post(new EventQuickora(3105, 0));
}

void QuickoraManager::AddObserver(SKObserver* observer)
{
    m_stage.AddObserver(observer);
}

void QuickoraManager::RemoveObserver(SKObserver* observer)
{
    m_stage.RemoveObserver(observer);
}

void QuickoraManager::RequestStatus()
{
    m_stage.Post(new EventQuickora(1001, 0));
}

void QuickoraManager::ReportDiscState(int discState)
{
    // Passed on as a direct call; no event is made here, unlike in Abort or Eject.
    m_stage.ReportDiscState(discState);
}

void QuickoraManager::ReplyToCamcorder()
{
    m_stage.ReplyToCamcorder();
}

} // namespace Quickora
