#pragma once
// The still edit screen's one way to the still package and the producer.
// It hears the still package and hands each result, unchanged and with
// itself as the source, to the screen's observers (the view, a progress
// box, the magnifier) on the thread the package notified on. Attaching and
// detaching wait for a delivery in progress, so an observer that has
// detached is never called again.
#include <mutex>

#include "ScreenFramework.h"

namespace Varnis {

class ILAuthorly;
class ILPhotarch;
class ILGlyphStill;
class ILGlyphComposite;
class ILSelectedGlyphList;
class ILSlideShowInformation;

class StillEditFacade : public AbstractStillFacade {
public:
    explicit StillEditFacade(ILHubward* hub);
    ~StillEditFacade() override;
    StillEditFacade(const StillEditFacade&) = delete;
    StillEditFacade& operator=(const StillEditFacade&) = delete;

    // The observer list, safe from any thread.
    void addObserver(SKObserver* observer) override;
    void deleteObserver(SKObserver* observer) override;
    bool containsObserver(SKObserver* observer) override;
    int countObservers() override;
    void update(SKObservable* source, void* argument) override;

    int AddNewStill(LFileList* files) override;
    int AddNewStillWithoutDuplicateCheck(LFileList* files) override;
    ILGlyphStillList* GetStillList() override;
    bool WillCreateMovieTitle() override;
    bool ShouldCreateMovieTitle() override;
    bool EstimateFitsDisc(unsigned long& size) override;
    unsigned long GetDiscCapacity() override;
    bool WillCreateSlideShow() override;
    bool WillCreateStillTitle() override;
    int GetStillCount() override;

    int RotatePictures(int angle);
    int RotatePictureDirect(ILGlyphStill* still, int angle);
    int SetPictureDate(ILGlyphStill* still, int time);
    int SortPicturesByDate();
    int SortPicturesByName();
    int DeletePictures();
    int DeletePictureDirect(ILGlyphStill* still);
    int ChangeSelectPictureOrder(int index);
    // The selected glyphs below the glyph (null without a package).
    const ILSelectedGlyphList* GetSelectedGlyphList(ILGlyphComposite* glyph);
    // Their count for the still list.
    int GetSelectedStillCount();
    void SetShouldCreateSlideShow(bool on);
    void SetShouldCreateStillTitle(bool on);
    void SetShouldCopyOriginalImage(bool on);
    bool ShouldCreateSlideShow();
    bool ShouldCreateStillTitle();
    bool ShouldCopyOriginalImage();
    ILSlideShowInformation& GetSlideShowInformation();
    void ReflectSlideShowInformation();

private:
    ILPhotarch* m_stills;
    ILAuthorly* m_producer;
    std::recursive_mutex m_delivery;
};

} // namespace Varnis
