#pragma once
// The event handler of the stages that turn the captured movies into a
// disc image: it owns one observer per package (movies, producer,
// multiplexer, stills) and publishes what they make to its observers.
#include <cstdint>

#include "EventHandler.h"
#include "PackageObservers.h"

namespace Varnis {
class ILAuthorly;
class ILCutlane;
class ILPhotarch;
} // namespace Varnis

namespace Quickora {

class TranslateEventHandler : public EventHandler {
public:
    TranslateEventHandler();
    ~TranslateEventHandler() override;

    // Never registered with a package itself.
    void update(SKObservable* source, void* argument) override;

    void AttachCutlaneObserver(Varnis::ILCutlane& movies);
    void DetachCutlaneObserver(Varnis::ILCutlane& movies);
    void AttachAuthorlyObserver(Varnis::ILAuthorly& producer);
    void DetachAuthorlyObserver(Varnis::ILAuthorly& producer);
    void AttachOvenryObserver(Varnis::ILAuthorly& producer);
    void DetachOvenryObserver(Varnis::ILAuthorly& producer);
    void AttachPhotarchObserver(Varnis::ILPhotarch& stills);
    void DetachPhotarchObserver(Varnis::ILPhotarch& stills);

    // {n, 1} for the movie observer.
    void SetMovieTaskCount(std::uint32_t n);
    // {6, 1} and {1, 1} for the multiplexer observer.
    void PrepareImageBuildTasks();
    void PreparePreviewBuildTasks();
    // 2002 (nothing to convert) and 2003 with error 2 (the work folder is
    // full), with the handler's own task index.
    void PublishMovieSourcesDone();
    void PublishWorkFolderFull();
    // 2003 with error 21 (a build that did not start) and 22 (no DVDML
    // document), with the handler's own task index.
    void PublishBuildFailed();
    void PublishDvdmlFailed();

private:
    CutlaneObserver m_cutlaneObserver;
    AuthorlyObserver m_authorlyObserver;
    OvenryObserver m_ovenryObserver;
    PhotarchObserver m_photarchObserver;
};

} // namespace Quickora
