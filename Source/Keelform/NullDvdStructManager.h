/*
 * Implements the whole ILDvdStructManager interface with bodies that ignore their arguments and
 * return a constant: null, false, zero or VIDEO_FORMAT_UNKNOWN. There is no data member, so no
 * call changes what a later one answers, and no order of calls is needed. The functions don't call
 * one another either, so a derived class that overrides one leaves the answers of the rest as they
 * are.
 */
#pragma once
// A disc model that holds nothing and answers every question with "no":
// what a program needs that drives a package through a command controller
// without an editor behind it, and the base of test doubles that answer
// only the few questions their subject asks.
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphFwd.h"
#include "VarnisKit/LQltUtility.h"

namespace Varnis {

// Answers that belong together must be overridden together. PhotoSlideShow::musicFormat, for
// example, asks WillCreateMovieTitle first and then GetStoryBoard: with only the first turned to
// true, the null story board still leads to AC-3, and PCM needs both.
class NullDvdStructManager : public ILDvdStructManager {
public:
    bool WillCreateSlideShow() override { return false; }
    bool WillCreateStillTitle() override { return false; }

    void Clear() override { }
    // Does not delete the object; whoever made it still has to end its lifetime.
    void Release() override { }
    ILGlyph* SetTextProperty(ILGlyphEffectText*, const TextPropertyRecord*) override { return nullptr; }
    ILGlyphDvd* GetGlyphDvd() override { return nullptr; }
    // Null here makes PhotoSlideShow report a total play time and a total transition time of 0, as
    // it checks for a missing list before counting stills.
    ILGlyphStillList* GetGlyphStillList() override { return nullptr; }
    int CreateCutsFromOrvelle(ILOrvelle&, LErrorFileList&) override { return 0; }
    ILGlyphCut* CreateCut(const LVideoSource&, LErrorFileList&) override { return nullptr; }
    ILGlyphCut* CreateCutWithForciblyRegulate(const LVideoSource&, LErrorFileList&) override { return nullptr; }
    ILGlyphCut* CreateCutWithConverting(const LVideoSource&, LErrorFileList&) override { return nullptr; }
    bool CreateCutsWithSuperChapter(const LVideoSourceList&, LErrorFileList&) override { return false; }
    bool CreateCutsWithoutDuplicateCheck(const LVideoSourceList&, LErrorFileList&) override { return false; }
    bool RemoveCut() override { return false; }
    bool RestoreCut() override { return false; }
    ILGlyphCutList* GetStoryBoard() override { return nullptr; }
    ILPlayable* GetPlayingCutList() override { return nullptr; }
    ILGlyphCutList* GetMovieTrash() override { return nullptr; }
    ILGlyphButton* SetButtonThumbnail(ILGlyphButton*, ILGlyphPicture*) override { return nullptr; }
    ILGlyph* SelectGlyphAt(ILGlyph*, const POINT&) override { return nullptr; }
    ILGlyphSlideShow* GetGlyphSlideShow() override { return nullptr; }
    bool ReservedQuery(void*) override { return false; }
    bool MoveSelectedCutsTo(std::uint32_t) override { return false; }
    int CombineCut(std::uint32_t, std::uint32_t) override { return 0; }
    bool SetSuperChapterTitle(ILGlyphCut*, const LString&) override { return false; }
    void RearrangeSuperChapters() override { }
    // The observer is not kept, so it never gets a report from this class; code that waits for one
    // after starting work here would wait without end.
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    // Takes no lock: two threads can both be between LockModel and UnlockModel.
    void LockModel() override { }
    void UnlockModel() override { }
    bool WillCreateMovieTitle() override { return false; }
    // False like the other answers, although GetStoryBoard gives null; it is no sign that there
    // are cuts to fetch.
    bool IsEmpty() override { return false; }
    void UpdateMpegMode() override { }
    void UpdateStartGlyph() override { }
    // The value is dropped: ShouldCreateMovieTitle still answers false after a call with true, and
    // the three setters below behave likewise.
    void SetShouldCreateMovieTitle(bool) override { }
    void SetShouldCreateSlideShow(bool) override { }
    void SetShouldCreateStillTitle(bool) override { }
    void SetShouldCopyOriginalImage(bool) override { }
    bool ShouldCreateMovieTitle() override { return false; }
    bool ShouldCreateSlideShow() override { return false; }
    bool ShouldCreateStillTitle() override { return false; }
    bool ShouldCopyOriginalImage() override { return false; }
    int PrepareDvdImageSources() override { return 0; }
    bool StartCreatingDvdImageSources() override { return false; }
    void EncodeStillListToMpeg() override { }
    int DivideCut(std::uint32_t, std::uint32_t) override { return 0; }
    // Returns at once, as StartConversions starts nothing.
    void WaitForConversions() override { }
    void AbortConversions() override { }
    int StopConversions() override { return 0; }
    int StartConversions() override { return 0; }
    void AbortCreatingDvdImageSources() override { }
    int EndCreatingDvdImageSources() override { return 0; }
    bool SetShouldUsePhotoContent(bool) override { return false; }
    bool ShouldUsePhotoContent() override { return false; }
    void SetMovieQuality(int) override { }
    int GetMovieQuality() override { return 0; }
    bool IsModified() override { return false; }
    void ClearModified() override { }
    void ApplyMpegModeToCuts() override { }
    // A caller that works out a share of the disc must not divide by this unchecked.
    int GetDiscCapacity() override { return 0; }
    // The file is not opened, so the answer is the same for a missing one.
    LVideoFormat GetVideoFormatOfFile(const LFile&) override { return VIDEO_FORMAT_UNKNOWN; }
    bool SetMpeg1Mode() override { return false; }
    bool SetMpeg2Mode() override { return false; }
    bool IsMpeg1Mode() override { return false; }
    // For one and the same file both this and IsNormalVideoFile are false, as are IsNtscVideoFile
    // and IsPalVideoFile; one being false does not imply the other.
    bool IsWideVideoFile(const LFile&) override { return false; }
    bool IsNormalVideoFile(const LFile&) override { return false; }
    bool IsNtscVideoFile(const LFile&) override { return false; }
    bool IsPalVideoFile(const LFile&) override { return false; }
    void ClearMaterialCache() override { }
    void ConvertUnsupportedVideos() override { }
    int ClearDvdImageSources() override { return 0; }
    std::uint64_t GetTotalDvdImageSourceSize() override { return 0; }
    std::uint64_t GetMaxEstimatedMovieSize() override { return 0; }
};

} // namespace Varnis
