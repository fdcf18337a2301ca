#pragma once
// The automatic-mode manager: each command becomes an event on the top
// stage's queue; the stage's event thread does the work.
#include "AutomaticStage.h"
#include "ILQuickoraManager.h"

namespace Quickora {

class QuickoraManager : public ILQuickoraManager {
public:
    // Starts the event thread and leaves the not-ready state.
    QuickoraManager(Varnis::ILVideoDeviceManager& devices, Varnis::ILCutlane& movies, Varnis::ILDvdThemeManager& themes,
                    Varnis::ILAuthorly& producer, ILBurnellManager& writer, Varnis::ILLiaisor& link);
    ~QuickoraManager() override;

    void Start(const Varnis::LString& title) override;
    void StartPlain(const Varnis::LString& title) override;
    void StartFromFile(const Varnis::LString& title, const Varnis::LString& path,
                       const Varnis::LMovieFormat& format) override;
    void Abort() override;
    void Continue() override;
    void Overwrite() override;
    void Eject() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    void RequestStatus() override;
    void ReportDiscState(int discState) override;
    void ReplyToCamcorder() override;

    StageVarnis& Stage() { return m_stage; }

private:
    void PostStart(std::int32_t eventId, const Varnis::LString& title);

    StageVarnis m_stage;
    Varnis::ILCutlane& m_movies;
};

} // namespace Quickora
