#pragma once
// The structure manager of the open project (see ILDvdStructManager). It is
// the conversion queue's observer and passes every report on, unchanged, to
// its own observers on the reporting thread; the DVD image-sources creator
// has it pass its reports on the same way (RelayToDvdStructObservers).
//
// Reports arrive from the queue thread and from several conversion workers
// at once while the user-interface thread adds and removes observers, so
// the observer list is the kit's safe one, and marking a report and taking
// the list's snapshot happen under the list's monitor: two reports that
// arrive together are both delivered.
#include <cstdint>
#include <memory>
#include <mutex>

#include "CutManager.h"
#include "ILDvdStructManager.h"
#include "KeelformExport.h"
#include "Pfsrc/SKObservable.h"

namespace Varnis {

class GlyphDvd;
class GlyphStillList;
class GlyphSlideShow;

class DvdStructManager : public ILDvdStructManager, public SKObserver {
public:
    // The observers of the manager: the kit's safe list, except that a
    // report reaches them in the order they were added (the safe list calls
    // the last-added first).
    class Observable : public SKSafeObservable {
    public:
        ~Observable() override;
        void notifyObservers(void* argument) override;
    };

    // Movie qualities.
    static constexpr int QUALITY_HIGH = 0;
    static constexpr int QUALITY_NORMAL = 1;
    static constexpr int QUALITY_LONG_TIME = 2;

    // Makes the disc root, the cut lists, the still list and the slide
    // show, and the process's conversion queue, which it then observes.
    // OutOfMemoryException "DvdStructManager::DvdStructManager" when a part
    // of the model cannot be made; NullPointerException
    // "Convertible::getManager" when no conversion queue can be made (no
    // media-materials package installed).
    DvdStructManager();
    DvdStructManager(const DvdStructManager&) = delete;
    DvdStructManager& operator=(const DvdStructManager&) = delete;

    // ILDvdStructManager
    void Clear() override;
    void Release() override;
    ILGlyph* SetTextProperty(ILGlyphEffectText* text, const TextPropertyRecord* record) override;
    ILGlyphDvd* GetGlyphDvd() override;
    ILGlyphStillList* GetGlyphStillList() override;
    int CreateCutsFromOrvelle(ILOrvelle& capsule, LErrorFileList& errors) override;
    ILGlyphCut* CreateCut(const LVideoSource& source, LErrorFileList& errors) override;
    ILGlyphCut* CreateCutWithForciblyRegulate(const LVideoSource& source, LErrorFileList& errors) override;
    ILGlyphCut* CreateCutWithConverting(const LVideoSource& source, LErrorFileList& errors) override;
    bool CreateCutsWithSuperChapter(const LVideoSourceList& sources, LErrorFileList& errors) override;
    bool CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources, LErrorFileList& errors) override;
    bool RemoveCut() override;
    bool RestoreCut() override;
    ILGlyphCutList* GetStoryBoard() override;
    ILPlayable* GetPlayingCutList() override;
    ILGlyphCutList* GetMovieTrash() override;
    ILGlyphButton* SetButtonThumbnail(ILGlyphButton* button, ILGlyphPicture* picture) override;
    ILGlyph* SelectGlyphAt(ILGlyph* glyph, const POINT& point) override;
    ILGlyphSlideShow* GetGlyphSlideShow() override;
    bool ReservedQuery(void* argument) override;
    bool MoveSelectedCutsTo(std::uint32_t index) override;
    int CombineCut(std::uint32_t first, std::uint32_t second) override;
    bool SetSuperChapterTitle(ILGlyphCut* cut, const LString& title) override;
    void RearrangeSuperChapters() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    bool WillCreateMovieTitle() override;
    bool WillCreateSlideShow() override;
    bool WillCreateStillTitle() override;
    bool IsEmpty() override;
    void UpdateMpegMode() override;
    void UpdateStartGlyph() override;
    void SetShouldCreateMovieTitle(bool on) override;
    void SetShouldCreateSlideShow(bool on) override;
    void SetShouldCreateStillTitle(bool on) override;
    void SetShouldCopyOriginalImage(bool on) override;
    bool ShouldCreateMovieTitle() override;
    bool ShouldCreateSlideShow() override;
    bool ShouldCreateStillTitle() override;
    bool ShouldCopyOriginalImage() override;
    int PrepareDvdImageSources() override;
    bool StartCreatingDvdImageSources() override;
    void EncodeStillListToMpeg() override;
    int DivideCut(std::uint32_t index, std::uint32_t position) override;
    void WaitForConversions() override;
    void AbortConversions() override;
    int StopConversions() override;
    int StartConversions() override;
    void AbortCreatingDvdImageSources() override;
    int EndCreatingDvdImageSources() override;
    bool SetShouldUsePhotoContent(bool on) override;
    bool ShouldUsePhotoContent() override;
    void SetMovieQuality(int quality) override;
    int GetMovieQuality() override;
    bool IsModified() override;
    void ClearModified() override;
    void ApplyMpegModeToCuts() override;
    int GetDiscCapacity() override;
    LVideoFormat GetVideoFormatOfFile(const LFile& file) override;
    bool SetMpeg1Mode() override;
    bool SetMpeg2Mode() override;
    bool IsMpeg1Mode() override;
    bool IsWideVideoFile(const LFile& file) override;
    bool IsNormalVideoFile(const LFile& file) override;
    bool IsNtscVideoFile(const LFile& file) override;
    bool IsPalVideoFile(const LFile& file) override;
    void ClearMaterialCache() override;
    void ConvertUnsupportedVideos() override;
    int ClearDvdImageSources() override;
    std::uint64_t GetTotalDvdImageSourceSize() override;
    std::uint64_t GetMaxEstimatedMovieSize() override;
    void LockModel() override { m_modelLock.lock(); }
    void UnlockModel() override { m_modelLock.unlock(); }

    // SKObserver: a report of the conversion queue, passed on unchanged.
    void update(SKObservable* source, void* argument) override;

    // Passes a report to the observers on the calling thread, with the
    // manager's observable as source. No report is lost to another that
    // arrives at the same time.
    void NotifyObservers(void* argument);
    // The format the still list encodes to: 0 for an empty story board,
    // else 4 (MPEG-1) or 6 (MPEG-2).
    int GetStoryBoardVideoFormat();

protected:
    // Detaches from the queue, aborts and waits for it, deletes it, then
    // the model.
    ~DvdStructManager() override;

private:
    // Turns every video of the disc that is neither MPEG-1 nor MPEG-2 into
    // the story board's target format.
    class TestVisitor;

    void applyMovieQuality(int quality);
    void resetFlags();
    std::uint32_t stillCount() const;
    void setFlag(bool& flag, bool on);

    Observable m_observable;
    std::recursive_mutex m_modelLock;
    std::unique_ptr<GlyphDvd> m_discRoot;
    std::unique_ptr<GlyphStillList> m_stillList;
    std::unique_ptr<GlyphSlideShow> m_slideShow;
    CutManager m_cutManager;
    bool m_shouldCreateMovieTitle = true;
    bool m_shouldCreateSlideShow = true;
    bool m_shouldCreateStillTitle = true;
    bool m_shouldCopyOriginalImage = false;
    bool m_shouldUsePhotoContent = false;
    bool m_modified = false;
    int m_movieQuality = QUALITY_HIGH;
};

} // namespace Varnis
