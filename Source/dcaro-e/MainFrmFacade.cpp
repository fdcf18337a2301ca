/*
 * Passes the frame's requests on to four package interfaces that the constructor takes from the
 * hub, testing the pointer before each call. The project commands hand back a thread that the
 * frame joins, and the outcome reaches the frame through the observer it adds before the request
 * and removes afterwards. Nothing is caught here, so an exception from a package goes straight to
 * the frame's own handlers.
 */
#include "MainFrmFacade.h"

#include "Authorly/ILAuthorly.h"
#include "Cutlane/ILCutlane.h"
#include "Hubward/ILHubward.h"
#include "Photarch/ILPhotarch.h"
#include "Workara/ILWorkara.h"

namespace Varnis {

// A null hub leaves all four pointers null, so each later call takes its fallback.
MainFrmFacade::MainFrmFacade(ILHubward* hub)
    : AbstractFacade(hub),
      m_producer(hub ? hub->GetAuthorly() : nullptr),
      m_movies(hub ? hub->GetCutlane() : nullptr),
      m_project(hub ? hub->GetWorkara() : nullptr), m_stills(hub ? hub->GetPhotarch() : nullptr)
{ }

SKThread* MainFrmFacade::NewProject()
{
    // The reset comes before the request and does not depend on it: it happens even when null is
    // returned below.
    if (m_producer) m_producer->ResetOrvelleMpegMode();
    return m_project ? static_cast<SKThread*>(m_project->NewProject()) : nullptr;
}

SKThread* MainFrmFacade::LoadProject(const LString& path)
{
    // The cast is not checked at run time, so the package must really return an SKThread.
    return m_project ? static_cast<SKThread*>(m_project->LoadProject(path)) : nullptr;
}

SKThread* MainFrmFacade::SaveProject()
{
    // On null the frame joins nothing and records the save as succeeded.
    return m_project ? static_cast<SKThread*>(m_project->SaveProject()) : nullptr;
}

SKThread* MainFrmFacade::SaveProjectAs(const LString& path)
{
    return m_project ? static_cast<SKThread*>(m_project->SaveProjectAs(path)) : nullptr;
}

bool MainFrmFacade::IsModified()
{
    // False lets New, Open and close go on without the save question.
    return m_project && m_project->IsModified();
}
LString MainFrmFacade::GetProjectFileName()
{
    return m_project ? m_project->GetProjectFileName() : LString();
}
bool MainFrmFacade::HasProjectPath()
{
    // False turns a plain Save into Save As.
    return m_project && m_project->HasProjectPath();
}

void MainFrmFacade::AddProjectObserver(SKObserver* observer)
{
    if (m_project) m_project->AddObserver(observer);
}

void MainFrmFacade::RemoveProjectObservers()
{
    // Drops every observer, not just the frame's, so one command must finish its save question
    // before adding its own.
    if (m_project) m_project->RemoveAllObservers();
}

bool MainFrmFacade::ShouldCreateMovieTitle()
{
    return m_producer && m_producer->ShouldCreateMovieTitle();
}
bool MainFrmFacade::WillCreateMovieTitle()
{
    return m_producer && m_producer->WillCreateMovieTitle();
}
bool MainFrmFacade::IsMpeg1Mode()
{
    return m_producer && m_producer->IsMpeg1Mode();
}
bool MainFrmFacade::SetMpeg1Mode()
{
    return m_producer && m_producer->SetMpeg1Mode();
}
bool MainFrmFacade::SetMpeg2Mode()
{
    return m_producer && m_producer->SetMpeg2Mode();
}
bool MainFrmFacade::IsEmpty()
{
    return m_producer && m_producer->IsEmpty();
}
bool MainFrmFacade::HasCuts()
{
    // After a load, a count of 0 disables the Edit movies button and 1 enables it.
    return m_movies && m_movies->GetStoryBoardCutCount() > 0;
}
bool MainFrmFacade::HasStills()
{
    return m_stills && m_stills->GetStillCount() > 0;
}
bool MainFrmFacade::SetVideoSystemToNTSC()
{
    return m_producer && m_producer->SetVideoSystemToNTSC();
}
bool MainFrmFacade::SetVideoSystemToPAL()
{
    return m_producer && m_producer->SetVideoSystemToPAL();
}
bool MainFrmFacade::SetVideoAspectRatioToNormal()
{
    return m_producer && m_producer->SetVideoAspectRatioToNormal();
}
bool MainFrmFacade::SetVideoAspectRatioToWide()
{
    return m_producer && m_producer->SetVideoAspectRatioToWide();
}
int MainFrmFacade::SyncVideoSystemWithSetting()
{
    // A 0 may also mean there is no producer.
    return m_producer ? m_producer->SyncVideoSystemWithSetting() : 0;
}
int MainFrmFacade::SyncVideoAspectRatioWithSetting()
{
    return m_producer ? m_producer->SyncVideoAspectRatioWithSetting() : 0;
}
void MainFrmFacade::EnableTopMenuStart()
{
    if (m_producer) m_producer->EnableTopMenuStart();
}
void MainFrmFacade::DisableTopMenuStart()
{
    if (m_producer) m_producer->DisableTopMenuStart();
}
bool MainFrmFacade::IsTopMenuStart()
{
    return m_producer && m_producer->IsTopMenuStart();
}
bool MainFrmFacade::IsForciblyRegulate()
{
    return m_movies && m_movies->IsForciblyRegulate();
}
void MainFrmFacade::SetForciblyRegulate(bool on)
{
    // Without the movie package the value is dropped, and the getter keeps answering false.
    if (m_movies) m_movies->SetForciblyRegulate(on);
}
bool MainFrmFacade::IsRepairModeStrong()
{
    return m_movies && m_movies->IsRepairModeStrong();
}
void MainFrmFacade::SetRepairModeStrong(bool on)
{
    if (m_movies) m_movies->SetRepairModeStrong(on);
}

} // namespace Varnis
