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

    const LMovieFormat& GetMovieFormat() const { return m_movieFormat; }
    void SetMovieFormat(const LMovieFormat& format) { m_movieFormat = format; }

private:
    ILDvdThemeManager* m_themes = nullptr;
    ILQuickoraManager* m_manager = nullptr;
    LMovieFormat m_movieFormat{};
    ILCutlane* m_movies = nullptr;
    ILAuthorly* m_producer = nullptr;
};

} // namespace Varnis
