#pragma once
// The capture screen's one way to the packages: it owns the capture device
// manager and borrows the movie package, the producer and the capsule
// manager from the hub. The movie and capsule relays hand their packages'
// results, unchanged and on the packages' threads, to whoever the screen
// added. Device notifications do not pass here: the view gives its own
// observer to Connect. The live link to the TV software is embedded; its
// results reach the facade's own observers on the user-interface thread.
#include <cstdint>
#include <functional>

#include "MovieEditFacade.h"
#include "Pfsrc/SKEvent.h"
#include "ScreenFramework.h"
#include "VhExLive/VhExLive.h"

namespace Varnis {

class ILVideoDeviceManager;
class LFolder;
class LRect;
class LTimecode;
class LVideoSource;
class LCapturingEvent;


class TapewellFacade final : public AbstractFacade {
public:
    // Throws OutOfMemoryException when the hub lacks the movie package, the
    // producer or the capsule manager, or no device manager can be made.
    explicit TapewellFacade(ILHubward* hub);
    ~TapewellFacade() override;
    TapewellFacade(const TapewellFacade&) = delete;
    TapewellFacade& operator=(const TapewellFacade&) = delete;

    // Where the device manager comes from (tests put theirs here; null
    // restores the program's). The made manager is ended with Release.
    using DeviceManagerFactory = std::function<ILVideoDeviceManager*()>;
    static void SetDeviceManagerFactory(DeviceManagerFactory factory);

    // Adds to the movie relay, the capsule relay and the facade itself.
    void addObserver(SKObserver* observer) override;
    void deleteObserver(SKObserver* observer) override;

    // True for the relays' and the facade's own notifications (package
    // results), false for the device manager's.
    bool IsPackageSource(const SKObservable* source) const
    {
        return source == &m_movieObserver || source == &m_capsuleObserver || source == this;
    }
    bool IsMovieSource(const SKObservable* source) const { return source == &m_movieObserver; }
    bool IsCapsuleSource(const SKObservable* source) const { return source == &m_capsuleObserver; }
    // The live link's results come from the facade itself.
    bool IsLiveSource(const SKObservable* source) const { return source == this; }

    // Device manager.
    // `window` and `rect` may be null: no preview then.
    bool Connect(const LFolder& folder, const LWindow* window, const LRect* rect, int deviceType, bool pal,
                 bool wide, SKObserver* observer);
    void Disconnect();
    void Play();
    void Stop();
    void Pause();
    void FastForward();
    void Rewind();
    void StepForward();
    void StepReverse();
    void SetCaptureFolder(const LFolder& folder);
    int GetTransportState();
    int GetCassetteState();
    int GetDeviceMode();
    bool StartCapture();
    void StopCapture();
    bool StartAutoCapturing(bool rewindFirst);
    void StopAutoCapturing();
    void AddCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener);
    void RemoveCapturingEventListener(SKSafeEventListener<LCapturingEvent>* listener);
    void GetTimecode(LTimecode& timecode);
    void ScanTape(bool flag);
    void SetMpegCapture(bool on, unsigned long bitRate);

    // Movie package.
    ILGlyphCutList* GetStoryBoard();
    ILGlyphCutList* GetTrashBox();
    int CreateCutsWithSuperChapter(const LVideoSourceList& sources);
    int CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources);
    int RemoveCut();
    int RestoreCut();
    int CreateCutFromOrvelle(ILOrvelle* capsule);
    void StartCutConversion();
    void StopCutConversion();
    bool HasEnoughWorkFolderSpace();

    // Producer.
    bool WillCreateMovieTitle();
    bool WillCreateSlideShow();
    bool WillCreateStillTitle();
    bool IsEmpty();
    bool ShouldUsePhotoContent();
    int GetMovieQuality();
    // The megabytes the project needs go to `sizeMb`; true when they fit.
    bool FitsOnDisc(unsigned long& sizeMb);
    unsigned long GetDiscCapacity();
    int GetVideoFormatOfFile(const LVideoSource& source);
    bool SetMpeg1Mode();
    bool SetMpeg2Mode();
    bool IsMpeg1Mode();
    // The DVD bit rate of the project's movie quality; 0 for an unknown one.
    unsigned long GetMovieBitRate();

    // Capsule manager.
    int GetOrvelleFormat(unsigned long capsuleNo);
    void RequestOrvelle(unsigned long capsuleNo);
    void CancelAllOrvelle();
    bool IsMpeg1OrvelleAllowed();

    // Live link to the TV software (user-interface thread).
    int ConnectLiveLink();
    void DisconnectLiveLink();
    void SetLiveMonitorWindow(HWND window);
    int GetLiveInput();
    int SelectLiveInput(int input);
    int QueryLiveRecordingSpec(int quality, int* bitRate, int* formatNumber, bool* isNtsc);
    int StartLive(int quality, int minutes);
    int StopLive();
    int CheckLiveRecording(int quality, int minutes);
    LString GetLiveFilePath();
    int PlanLiveRecording(int& quality, LMovieFormat& format, int minutes);

private:
    ILVideoDeviceManager* m_devices = nullptr;
    ILCutlane* m_movies = nullptr;
    MovieEditorObserver m_movieObserver;
    ILAuthorly* m_producer = nullptr;
    ILOrvelleManager* m_capsules = nullptr;
    OrvelleObserver m_capsuleObserver;
    VhExLiveManager m_live;
};

} // namespace Varnis
