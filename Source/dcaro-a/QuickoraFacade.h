#pragma once
// The automatic screen's one facade: it takes the managers the screen and
// its dialogs need from the hub, observes the automatic-mode manager and
// hands every notification on to its own observers (the screen, the
// progress and work-finish dialogs) on the thread that raised it, and
// forwards the screen's calls. A hub that cannot hand out one of them makes
// the construction throw OutOfMemoryException "QuickoraFacade::QuickoraFacade"
// with no observer left attached.
#include "Utility/LString.h"
#include "VarnisKit/LMovieFormat.h"
#include "VarnisShell/AbstractFacade.h"
#include "VhExLive/VhExLive.h"

class ILQuickoraManager;

namespace Varnis {

class ILAuthorly;
class ILCutlane;
class ILDvdThemeManager;
class ILThemeCategory;
class LStringArray;

class QuickoraFacade final : public AbstractFacade {
public:
    explicit QuickoraFacade(ILHubward* hub);
    ~QuickoraFacade() override;
    QuickoraFacade(const QuickoraFacade&) = delete;
    QuickoraFacade& operator=(const QuickoraFacade&) = delete;

    // Themes (control panel and theme selection).
    const LStringArray& GetThemeCategoryNameList();
    bool SetActiveThemeCategoryIndex(unsigned index);
    unsigned GetActiveThemeCategoryIndex();
    // Null for an index the manager has no category for.
    ILThemeCategory* GetThemeCategoryObservable(unsigned index);

    // The automatic-mode manager.
    void Start(const LString& title);
    void StartPlain(const LString& title);
    // The facade's movie format goes with the file.
    void StartFromFile(const LString& title, const LString& file);
    void Abort();
    void Continue();
    void Overwrite();
    void Eject();
    void RequestStatus();
    void ReportDiscState(int state);
    void ReplyToCamcorder();

    // Movie package and producer (settings pages).
    bool IsForciblyRegulate();
    void SetForciblyRegulate(bool on);
    bool IsRepairModeStrong();
    void SetRepairModeStrong(bool on);
    void EnableTopMenuStart();
    void DisableTopMenuStart();
    bool IsTopMenuStart();

    // The live link to the TV software (user-interface thread); its results
    // reach the facade's observers as LVhExLiveResult.
    int Connect() { return m_live.Connect(); }
    int GetInput() { return m_live.GetInput(); }
    int SelectInput(int input) { return m_live.SelectInput(input); }
    int StartExLive(int quality, int minutes) { return m_live.StartExLive(quality, minutes); }
    int StopExLive() { return m_live.StopExLive(); }
    void Disconnect() { m_live.Disconnect(); }
    LString GetExLiveFilePath() const { return m_live.GetExLiveFilePath(); }
    // Plans the analog recording for `minutes` (quality and movie format)
    // and checks the room it needs: 0 or -4 when it can start, the
    // planner's codes, or -9100 (capture file), -9101 (work files), -9102
    // (both on one volume) with the megabytes needed in `required`.
    int CheckAnalogCapture(int& quality, int minutes, std::uint64_t& required);

    const LMovieFormat& GetMovieFormat() const { return m_movieFormat; }
    void SetMovieFormat(const LMovieFormat& format) { m_movieFormat = format; }

private:
    ILDvdThemeManager* m_themes = nullptr;
    ILQuickoraManager* m_manager = nullptr;
    VhExLiveManager m_live;
    LMovieFormat m_movieFormat{};
    ILCutlane* m_movies = nullptr;
    ILAuthorly* m_producer = nullptr;
};

} // namespace Varnis
