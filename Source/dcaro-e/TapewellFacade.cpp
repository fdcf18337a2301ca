/*
 * Stands between the capture screen and the packages it drives: device calls go to the device
 * manager, cut calls to the movie package, disc and quality questions to the producer, capsule
 * calls to their manager and live calls to the embedded link. Nearly all methods are a single
 * forwarded call, so results and failures come back as the package gives them. The constructor
 * gathers the packages, makes the device manager and only then hooks up the relays; the destructor
 * undoes this. An observer of the screen sits in three lists at once: two relays and the facade
 * itself. The sole state shared between facades is the factory for device managers, kept under a
 * lock.
 */
#include "TapewellFacade.h"

#include <mutex>

#include "Authorly/ILAuthorly.h"
#include "Cutlane/ILCutlane.h"
#include "Hubward/ILHubward.h"
#include "Orvelle/ILOrvelleManager.h"
#include "Tapewell/ILVideoDeviceManager.h"
#include "Tapewell/ILVideoDeviceManager.h"
#include "Utility/Exceptions.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"
#include "Utility/LWindow.h"
#include "VarnisKit/LQltUtility.h"

namespace Varnis {

namespace {

// Guards g_factory, since copying a std::function while another thread assigns it is a data race.
std::mutex g_factoryLock;
// Empty until SetDeviceManagerFactory is called, and empty means that CreateVideoDeviceManager is
// used.
TapewellFacade::DeviceManagerFactory g_factory;

// Copies the factory under the lock but calls the copy after the inner block has let the lock go.
// A slow factory therefore holds up nobody, and one that itself calls SetDeviceManagerFactory does
// not deadlock on the non-recursive mutex.
ILVideoDeviceManager* MakeDeviceManager()
{
    TapewellFacade::DeviceManagerFactory factory;
    {
        std::lock_guard<std::mutex> hold(g_factoryLock);
        factory = g_factory;
    }
    if (factory) return factory();
    return CreateVideoDeviceManager();
}

} // namespace

// Takes effect for facades constructed afterwards; one that exists already keeps the manager it
// made in its constructor.
void TapewellFacade::SetDeviceManagerFactory(DeviceManagerFactory factory)
{
    std::lock_guard<std::mutex> hold(g_factoryLock);
    g_factory = std::move(factory);
}

// The order here matters because a constructor that throws never gets its destructor run. All
// checks that throw come before the first AddObserver, so a failed construction leaves no package
// holding a pointer to a relay that is gone.
TapewellFacade::TapewellFacade(ILHubward* hub) : AbstractFacade(hub)
{
    // A screen without its packages would fail at its first use, far from
    // the cause; the frame turns this into its error box instead.
    if (!hub) throw OutOfMemoryException("TapewellFacade::TapewellFacade");
    // These three pointers are borrowed from the hub and must stay valid until the destructor,
    // which still uses two of them to remove the relays.
    m_movies = hub->GetCutlane();
    m_producer = hub->GetAuthorly();
    m_capsules = hub->GetOrvelleManager();
    if (!m_movies || !m_producer || !m_capsules) throw OutOfMemoryException("TapewellFacade::TapewellFacade");
    // Made only after the borrowed packages have passed their check. If it were made earlier, a
    // missing package would throw past the Release in the destructor and the manager would never
    // be ended.
    m_devices = MakeDeviceManager();
    if (!m_devices) throw OutOfMemoryException("TapewellFacade::TapewellFacade");
    m_movies->AddObserver(&m_movieObserver);
    m_capsules->AddObserver(&m_capsuleObserver);
    m_live.AddObserver(this);
}

// Unhooks the relays while they are still alive, since the members are destroyed only after this
// body. The live link drops its observers here too, so it can no longer call a facade that is
// being taken apart.
TapewellFacade::~TapewellFacade()
{
    m_movies->RemoveObserver(&m_movieObserver);
    m_capsules->RemoveObserver(&m_capsuleObserver);
    m_live.RemoveAllObservers();
    m_devices->Release();
}

// Each list is tested on its own, so adding the same observer twice leaves one entry per list, and
// an observer already in one list is still added to the others.
void TapewellFacade::addObserver(SKObserver* observer)
{
    if (!m_movieObserver.containsObserver(observer)) m_movieObserver.addObserver(observer);
    if (!m_capsuleObserver.containsObserver(observer)) m_capsuleObserver.addObserver(observer);
    if (!containsObserver(observer)) AbstractFacade::addObserver(observer);
}

// Must cover the same three lists as addObserver; an observer left in one of them would go on
// being notified after its owner thinks it is gone.
void TapewellFacade::deleteObserver(SKObserver* observer)
{
    m_movieObserver.deleteObserver(observer);
    m_capsuleObserver.deleteObserver(observer);
    AbstractFacade::deleteObserver(observer);
}

bool TapewellFacade::Connect(const LFolder& folder, const LWindow* window, const LRect* rect, int deviceType,
                             bool pal, bool wide, SKObserver* observer)
{
    return m_devices->Connect(folder, window, rect, deviceType, pal, wide, observer);
}
void TapewellFacade::Disconnect() { m_devices->Disconnect(); }
void TapewellFacade::Play() { m_devices->Play(); }
void TapewellFacade::Stop() { m_devices->Stop(); }
void TapewellFacade::Pause() { m_devices->Pause(); }
void TapewellFacade::FastForward() { m_devices->FastForward(); }
void TapewellFacade::Rewind() { m_devices->Rewind(); }
void TapewellFacade::StepForward() { m_devices->StepForward(); }
void TapewellFacade::StepReverse() { m_devices->StepReverse(); }
void TapewellFacade::SetCaptureFolder(const LFolder& folder) { m_devices->SetCaptureFolder(folder); }
int TapewellFacade::GetTransportState() { return m_devices->GetTransportState(); }
// The device manager calls this the medium state; its value is passed on unchanged.
int TapewellFacade::GetCassetteState() { return m_devices->GetMediumState(); }
int TapewellFacade::GetDeviceMode() { return m_devices->GetDeviceKind(); }
bool TapewellFacade::StartCapture() { return m_devices->StartCapture(); }
void TapewellFacade::StopCapture() { m_devices->StopCapture(); }
bool TapewellFacade::StartAutoCapturing(bool rewindFirst) { return m_devices->StartAutoCapturing(rewindFirst); }
void TapewellFacade::StopAutoCapturing() { m_devices->StopAutoCapturing(); }
void TapewellFacade::AddCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener)
{
    m_devices->AddCapturingEventListener(listener);
}
void TapewellFacade::RemoveCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener)
{
    m_devices->RemoveCapturingEventListener(listener);
}
void TapewellFacade::GetTimecode(LTimecode& timecode) { m_devices->GetTimecode(timecode); }
void TapewellFacade::ScanTape(bool flag) { m_devices->ScanTape(flag); }
// Switching off also clears the rate, whatever the caller passes: (true, 8000000) becomes
// SetCaptureMode(1, 8000000), while (false, 8000000) becomes SetCaptureMode(0, 0).
void TapewellFacade::SetMpegCapture(bool on, unsigned long bitRate)
{
    m_devices->SetCaptureMode(on ? 1 : 0, on ? bitRate : 0);
}

ILGlyphCutList* TapewellFacade::GetStoryBoard() { return m_movies->GetStoryBoard(); }
ILGlyphCutList* TapewellFacade::GetTrashBox() { return m_movies->GetMovieTrash(); }
int TapewellFacade::CreateCutsWithSuperChapter(const LVideoSourceList& sources)
{
    return m_movies->CreateCutsWithSuperChapter(sources);
}
int TapewellFacade::CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources)
{
    return m_movies->CreateCutsWithoutDuplicateCheck(sources);
}
int TapewellFacade::RemoveCut() { return m_movies->RemoveCut(); }
int TapewellFacade::RestoreCut() { return m_movies->RestoreCut(); }
int TapewellFacade::CreateCutFromOrvelle(ILOrvelle* capsule) { return m_movies->CreateCutFromOrvelle(capsule); }
void TapewellFacade::StartCutConversion() { m_movies->StartCutConversion(); }
void TapewellFacade::StopCutConversion() { m_movies->StopCutConversion(); }
bool TapewellFacade::HasEnoughWorkFolderSpace() { return m_movies->HasEnoughWorkFolderSpace(); }

bool TapewellFacade::WillCreateMovieTitle() { return m_producer->WillCreateMovieTitle(); }
bool TapewellFacade::WillCreateSlideShow() { return m_producer->WillCreateSlideShow(); }
bool TapewellFacade::WillCreateStillTitle() { return m_producer->WillCreateStillTitle(); }
bool TapewellFacade::IsEmpty() { return m_producer->IsEmpty(); }
bool TapewellFacade::ShouldUsePhotoContent() { return m_producer->ShouldUsePhotoContent(); }
int TapewellFacade::GetMovieQuality() { return m_producer->GetMovieQuality(); }
// The size is worked out before the verdict, so `sizeMb` is handed to the producer for filling
// even when the answer is false, and a caller can tell the user how much is needed.
bool TapewellFacade::FitsOnDisc(unsigned long& sizeMb)
{
    m_producer->CalculateDiscUsage(sizeMb);
    return m_producer->FitsOnDisc();
}
unsigned long TapewellFacade::GetDiscCapacity() { return m_producer->GetDiscCapacity(); }
// Only the source's file is looked at, and the producer's format value is returned as a plain int.
int TapewellFacade::GetVideoFormatOfFile(const LVideoSource& source)
{
    return static_cast<int>(m_producer->GetVideoFormatOfFile(source.GetSourceFile()));
}
bool TapewellFacade::SetMpeg1Mode() { return m_producer->SetMpeg1Mode(); }
bool TapewellFacade::SetMpeg2Mode() { return m_producer->SetMpeg2Mode(); }
bool TapewellFacade::IsMpeg1Mode() { return m_producer->IsMpeg1Mode(); }

// Quality is asked of the producer at each call, so a change in the project shows at once. Quality
// 1, for instance, gives the rate set for normal quality. A caller must be ready for 0, which is
// no usable rate.
unsigned long TapewellFacade::GetMovieBitRate()
{
    const LUnique* settings = LUnique::GetInstance();
    switch (m_producer->GetMovieQuality()) {
    case 0: return settings->GetDvdBitrateHighQuality();
    case 1: return settings->GetDvdBitrateNormalQuality();
    case 2: return settings->GetDvdBitrateLongTimeQuality();
    default: return 0;
    }
}

int TapewellFacade::GetOrvelleFormat(unsigned long capsuleNo) { return m_capsules->GetFormat(capsuleNo); }
void TapewellFacade::RequestOrvelle(unsigned long capsuleNo) { m_capsules->Request(capsuleNo); }
void TapewellFacade::CancelAllOrvelle() { m_capsules->CancelAll(); }
bool TapewellFacade::IsMpeg1OrvelleAllowed() { return m_capsules->IsMpeg1Allowed(); }

int TapewellFacade::ConnectLiveLink() { return m_live.Connect(); }
void TapewellFacade::DisconnectLiveLink() { m_live.Disconnect(); }
void TapewellFacade::SetLiveMonitorWindow(HWND window) { m_live.SetMonitorWindow(window); }
int TapewellFacade::GetLiveInput() { return m_live.GetInput(); }
int TapewellFacade::SelectLiveInput(int input) { return m_live.SelectInput(input); }
int TapewellFacade::QueryLiveRecordingSpec(int quality, int* bitRate, int* formatNumber, bool* isNtsc)
{
    return m_live.QueryRecordingSpec(quality, bitRate, formatNumber, isNtsc);
}
int TapewellFacade::StartLive(int quality, int minutes) { return m_live.StartExLive(quality, minutes); }
int TapewellFacade::StopLive() { return m_live.StopExLive(); }
int TapewellFacade::CheckLiveRecording(int quality, int minutes) { return m_live.CheckExLiveRecording(quality, minutes); }
LString TapewellFacade::GetLiveFilePath() { return m_live.GetExLiveFilePath(); }
// The leading :: is needed: inside the class the plain name finds this method, which hides the
// free function and does not take four arguments. `quality` and `format` go on by reference, so
// the free function can change the caller's values.
int TapewellFacade::PlanLiveRecording(int& quality, LMovieFormat& format, int minutes)
{
    return ::PlanLiveRecording(quality, format, minutes, m_live);
}

} // namespace Varnis
