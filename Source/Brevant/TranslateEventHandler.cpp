/*
 * Connects the movie, producer, multiplexer and still packages to one event handler through four
 * member observers, and publishes the results that no package reports. A stage attaches an
 * observer before the work it wants to follow, and detaches it from the same package object
 * afterwards. The packages are given addresses of members, so an attached observer must be
 * detached before the handler is destroyed.
 */
#include "TranslateEventHandler.h"

#include "Authorly/ILAuthorly.h"
#include "Cutlane/ILCutlane.h"
#include "Photarch/ILPhotarch.h"

namespace Quickora {

TranslateEventHandler::TranslateEventHandler()
    : m_cutlaneObserver(*this), m_authorlyObserver(*this), m_ovenryObserver(*this), m_photarchObserver(*this)
{
}

TranslateEventHandler::~TranslateEventHandler() = default;

void TranslateEventHandler::update(SKObservable*, void*) { }

void TranslateEventHandler::AttachCutlaneObserver(Varnis::ILCutlane& movies)
{
    movies.AddObserver(&m_cutlaneObserver);
}

void TranslateEventHandler::DetachCutlaneObserver(Varnis::ILCutlane& movies)
{
    movies.RemoveObserver(&m_cutlaneObserver);
}

void TranslateEventHandler::AttachAuthorlyObserver(Varnis::ILAuthorly& producer)
{
    producer.AddObserver(&m_authorlyObserver);
}

void TranslateEventHandler::DetachAuthorlyObserver(Varnis::ILAuthorly& producer)
{
    producer.RemoveObserver(&m_authorlyObserver);
}

void TranslateEventHandler::AttachOvenryObserver(Varnis::ILAuthorly& producer)
{
    // The multiplexer has no package object of its own here: its observer goes on the producer's
    // separate mux list, so attaching the producer observer does not cover it.
    producer.AddMuxObserver(&m_ovenryObserver);
}

void TranslateEventHandler::DetachOvenryObserver(Varnis::ILAuthorly& producer)
{
    producer.RemoveMuxObserver(&m_ovenryObserver);
}

void TranslateEventHandler::AttachPhotarchObserver(Varnis::ILPhotarch& stills)
{
    stills.AddObserver(&m_photarchObserver);
}

void TranslateEventHandler::DetachPhotarchObserver(Varnis::ILPhotarch& stills)
{
    stills.RemoveObserver(&m_photarchObserver);
}

void TranslateEventHandler::SetMovieTaskCount(std::uint32_t n)
{
    m_cutlaneObserver.SetTaskTotal(n);
}

void TranslateEventHandler::PrepareImageBuildTasks()
{
    // Has to be set before the build, because the observer keeps its last task: a preview after an
    // image build would otherwise still count to 6.
    m_ovenryObserver.SetTask(TaskIndex(6, 1));
}

void TranslateEventHandler::PreparePreviewBuildTasks()
{
    m_ovenryObserver.SetTask(TaskIndex(1, 1));
}

void TranslateEventHandler::PublishMovieSourcesDone()
{
    Publish(new EventTranslate(2002, 0, GetTaskIndex(), 0));
}

void TranslateEventHandler::PublishWorkFolderFull()
{
    Publish(new EventTranslate(2003, 0, GetTaskIndex(), 2));
}

void TranslateEventHandler::PublishBuildFailed()
{
    Publish(new EventTranslate(2003, 0, GetTaskIndex(), 21));
}

void TranslateEventHandler::PublishDvdmlFailed()
{
    Publish(new EventTranslate(2003, 0, GetTaskIndex(), 22));
}

} // namespace Quickora
