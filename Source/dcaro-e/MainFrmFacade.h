#pragma once
// The frame's way to the packages: project commands and flags of the
// project, the producer and the movie package, each one forwarded call.
// Also what the settings pages read and apply. The interfaces are taken
// from the hub once; a missing package makes the calls on it answer
// false, 0 or null (the start-up refuses a hub without the project
// package and the producer).
#include "ScreenFramework.h"
#include "Utility/LString.h"

class SKThread;

namespace Varnis {

class ILAuthorly;
class ILCutlane;
class ILPhotarch;
class ILWorkara;

class MainFrmFacade final : public AbstractFacade {
public:
    explicit MainFrmFacade(ILHubward* hub);

    SKThread* NewProject();
    SKThread* LoadProject(const LString& path);
    SKThread* SaveProject();
    SKThread* SaveProjectAs(const LString& path);
    bool IsModified();
    LString GetProjectFileName();
    bool HasProjectPath();
    void AddProjectObserver(SKObserver* observer);
    void RemoveProjectObservers();
    bool ShouldCreateMovieTitle();
    bool WillCreateMovieTitle();
    bool IsMpeg1Mode();
    bool SetMpeg1Mode();
    bool SetMpeg2Mode();
    bool IsEmpty();
    // Whether the story board holds cuts, the still list stills.
    bool HasCuts();
    bool HasStills();
    bool SetVideoSystemToNTSC();
    bool SetVideoSystemToPAL();
    bool SetVideoAspectRatioToNormal();
    bool SetVideoAspectRatioToWide();
    int SyncVideoSystemWithSetting();
    int SyncVideoAspectRatioWithSetting();
    void EnableTopMenuStart();
    void DisableTopMenuStart();
    bool IsTopMenuStart();
    bool IsForciblyRegulate();
    void SetForciblyRegulate(bool on);
    bool IsRepairModeStrong();
    void SetRepairModeStrong(bool on);

private:
    ILAuthorly* m_producer;
    ILCutlane* m_movies;
    ILWorkara* m_project;
    ILPhotarch* m_stills;
};

} // namespace Varnis
