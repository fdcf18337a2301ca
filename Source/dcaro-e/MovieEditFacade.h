#pragma once
// The movie edit screen's one way to the packages: the movie package, its
// preview player, the producer and the capsule manager. Three relays hear
// the packages and hand every notification, unchanged, to whoever the
// screen added (the view, a progress box), on the thread the package
// notified on.
#include <cstdint>
#include <functional>

#include "Pfsrc/SKObservable.h"
#include "ScreenFramework.h"
#include "Viewick/LPlayerCommandResult.h"

namespace Varnis {

class ILAuthorly;
class ILCutlane;
class ILViewickManager;
class ILOrvelleManager;
class ILOrvelle;
class ILGlyphCutList;
class ILPlayable;
class LVideoSourceList;
class LWindow;

// Hears one package and notifies its own observers with the same argument.
class PackageRelay : public SKObserver, public SKSafeObservable {
public:
    void update(SKObservable* source, void* argument) override;
};
class MovieEditorObserver final : public PackageRelay { };
class ViewickObserver final : public PackageRelay { };
// The capsule package's relay (the capture screen embeds one too).
class OrvelleObserver final : public PackageRelay { };

class MovieEditFacade final : public AbstractFacade {
public:
    explicit MovieEditFacade(ILHubward* hub);
    ~MovieEditFacade() override;
    MovieEditFacade(const MovieEditFacade&) = delete;
    MovieEditFacade& operator=(const MovieEditFacade&) = delete;

    void AddObserver(SKObserver* observer);
    void RemoveObserver(SKObserver* observer);
    // Removes the observer; returns once no notification on another thread
    // still owes it a call. `serve` runs between short waits, for what such
    // a call may wait for (a send to the observer's window).
    void RemoveObserverAndWait(SKObserver* observer, const std::function<void()>& serve);

    ILGlyphCutList* GetStoryBoard();
    ILGlyphCutList* GetTrashBox();
    ILPlayable* GetPlayingCutList();
    int RemoveCut();
    int RestoreCut();
    int MoveSelectedCutsTo(std::uint32_t index);
    int CombineCut(std::uint32_t first, std::uint32_t second);
    int DivideCut(std::uint32_t index, std::int32_t positionMs);
    int CreateCutFromOrvelle(ILOrvelle* capsule);
    int CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources);
    // The capsule manager: queue one capsule's transfer; drop every queued
    // and running one.
    void RequestCapsule(unsigned long number);
    void CancelAllCapsules();

    void SetPlayList(ILPlayable* list);
    void Play();
    void Pause();
    void StepForward();
    void StepBackward();
    void SeekToStart();
    void Seek(int positionMs);
    PlayerProgress GetProgress();
    void SetWindow(const LWindow& window);

    bool WillCreateMovieTitle();
    bool WillCreateSlideShow();
    bool WillCreateStillTitle();
    bool IsEmpty();
    bool ShouldUsePhotoContent();
    // The package's format of the file; 0 when it does not take it.
    int GetVideoFormatOfFile(const LFile& file);
    bool IsMpeg1Mode();
    bool CalculateDvdCapacity(unsigned long& sizeMb);
    unsigned long GetDiscCapacity();

private:
    ILCutlane* m_movies = nullptr;
    ILViewickManager* m_player = nullptr;
    ViewickObserver m_playerObserver;
    MovieEditorObserver m_movieObserver;
    ILAuthorly* m_producer = nullptr;
    ILOrvelleManager* m_capsules = nullptr;
    OrvelleObserver m_capsuleObserver;
};

} // namespace Varnis
