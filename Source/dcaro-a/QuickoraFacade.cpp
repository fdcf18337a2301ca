/*
 * Collects the managers from the hub and forwards the screen's calls to them, adding the stored
 * movie format where one is needed. The constructor checks every manager before it attaches itself
 * as an observer, and the destructor detaches again. CheckAnalogCapture does work of its own: it
 * plans a live recording and then tests the disk room for it.
 */
#include "QuickoraFacade.h"

#include "Authorly/ILAuthorly.h"
#include "Brevant/ILQuickoraAndConversionManager.h"
#include "Cutlane/ILCutlane.h"
#include "Hubward/ILHubward.h"
#include "Stylestead/ILDvdThemeManager.h"
#include "Utility/Exceptions.h"
#include "Utility/LUnique.h"
#include "VarnisShell/AppHelpers.h"

namespace Varnis {
namespace {

[[noreturn]] void Refuse()
{
    throw OutOfMemoryException("QuickoraFacade::QuickoraFacade");
}

} // namespace

QuickoraFacade::QuickoraFacade(ILHubward* hub) : AbstractFacade(hub)
{
    // A null hub is refused as a hub without managers is.
    if (!hub) Refuse();
    m_themes = hub->GetThemeManager();
    if (!m_themes) Refuse();
    ILQuickoraAndConversionManager* both = hub->GetQuickoraAndConversionManager();
    if (!both) Refuse();
    m_manager = both->GetQuickoraManager();
    if (!m_manager) Refuse();
    m_movies = hub->GetCutlane();
    if (!m_movies) Refuse();
    m_producer = hub->GetAuthorly();
    if (!m_producer) Refuse();
    // Attached only after the last check: a constructor that throws never runs its destructor, so
    // an earlier attachment would leave the manager holding a pointer to a dead object.
    m_manager->AddObserver(this);
    m_live.AddObserver(this);
}

QuickoraFacade::~QuickoraFacade()
{
    // Uses the manager once more, so the hub's managers must outlive this facade. The live link is
    // a member, so dropping all its observers touches no one else's link.
    m_manager->RemoveObserver(this);
    m_live.RemoveAllObservers();
}

const LStringArray& QuickoraFacade::GetThemeCategoryNameList()
{
    return m_themes->GetThemeCategoryNameList();
}
bool QuickoraFacade::SetActiveThemeCategoryIndex(unsigned index)
{
    return m_themes->SetActiveThemeCategoryIndex(index);
}
unsigned QuickoraFacade::GetActiveThemeCategoryIndex()
{
    return m_themes->GetActiveThemeCategoryIndex();
}
ILThemeCategory* QuickoraFacade::GetThemeCategoryObservable(unsigned index)
{
    return m_themes->GetThemeCategory(index);
}

void QuickoraFacade::Start(const LString& title)
{
    m_manager->Start(title);
}
void QuickoraFacade::StartPlain(const LString& title)
{
    m_manager->StartPlain(title);
}
void QuickoraFacade::StartFromFile(const LString& title, const LString& file)
{
    // The format is read at this call, so SetMovieFormat has to come before it.
    m_manager->StartFromFile(title, file, m_movieFormat);
}
void QuickoraFacade::Abort()
{
    m_manager->Abort();
}
void QuickoraFacade::Continue()
{
    m_manager->Continue();
}
void QuickoraFacade::Overwrite()
{
    m_manager->Overwrite();
}
void QuickoraFacade::Eject()
{
    m_manager->Eject();
}
void QuickoraFacade::RequestStatus()
{
    m_manager->RequestStatus();
}
void QuickoraFacade::ReportDiscState(int state)
{
    m_manager->ReportDiscState(state);
}
void QuickoraFacade::ReplyToCamcorder()
{
    m_manager->ReplyToCamcorder();
}

int QuickoraFacade::CheckAnalogCapture(int& quality, int minutes, std::uint64_t& required)
{
    int r = PlanLiveRecording(quality, m_movieFormat, minutes, m_live);
    // Any other planner code ends the check with required left as the caller set it. A -4 goes on
    // to the room checks and is still returned if they pass; a shortage replaces it.
    if (r != 0 && r != -4) return r;
    // Minutes to milliseconds: 60 gives 3,600,000. The 32-bit result holds up to 71,582 minutes
    // and wraps beyond that.
    const std::uint32_t ms = static_cast<std::uint32_t>(minutes) * 60000u;
    const LUnique* unique = LUnique::GetInstance();
    const LFolder& capture = unique->GetCaptureFolder();
    // One volume holds both when the file systems are the same, whatever
    // the paths' spelling: then only the whole-DVD check can tell.
    if (SameVolume(capture.GetPath(), unique->GetWorkFolder().GetPath())) {
        if (!LAnalogHardDiskCapacityChecker::CanCreateDvdWhenAnalogMode(ms, m_movieFormat, capture, required))
            r = -9102;
    } else if (!LAnalogHardDiskCapacityChecker::CanCreateCaptureFileWhenAnalogMode(ms, m_movieFormat, required)) {
        // On separate volumes the capture file is tested first, so when both are short the caller
        // gets -9100 and the work files are not tested.
        r = -9100;
    } else if (!LAnalogHardDiskCapacityChecker::CanCreateWorkFileWhenAnalogMode(ms, m_movieFormat, required)) {
        r = -9101;
    }
    return r;
}

// This setting and those below are not cached here: each read and write goes straight to the movie
// package or the producer.
bool QuickoraFacade::IsForciblyRegulate()
{
    return m_movies->IsForciblyRegulate();
}
void QuickoraFacade::SetForciblyRegulate(bool on)
{
    m_movies->SetForciblyRegulate(on);
}
bool QuickoraFacade::IsRepairModeStrong()
{
    return m_movies->IsRepairModeStrong();
}
void QuickoraFacade::SetRepairModeStrong(bool on)
{
    m_movies->SetRepairModeStrong(on);
}
void QuickoraFacade::EnableTopMenuStart()
{
    m_producer->EnableTopMenuStart();
}
void QuickoraFacade::DisableTopMenuStart()
{
    m_producer->DisableTopMenuStart();
}
bool QuickoraFacade::IsTopMenuStart()
{
    return m_producer->IsTopMenuStart();
}

} // namespace Varnis
