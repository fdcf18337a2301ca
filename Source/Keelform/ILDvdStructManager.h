#pragma once
// The one object through which every package reaches the disc model of the
// open project: the disc root, the still list and slide show, the story
// board and movie trash with their cut operations, the project flags and
// the movie quality. It also relays the conversion queue's reports (and
// those of the DVD image-sources creator) to its observers, on the
// reporting thread; observers must copy what they receive and hand it to
// their own thread. Everything else runs on the caller's thread. The places
// where a package's own thread edits the tree while the user-interface
// thread may use it (a tape-format run putting its outputs in place, the
// still import appending and sorting, a theme building the menus, a screen
// reading the still list) hold the model lock (`ModelHold`, `ModelHold.h`)
// for that edit or read; so do the manager's own edits of what such a
// thread walks (the cuts' creation, moves, deletes, divisions and joins,
// super chapters, the MPEG mode and rate, conversions asked of the cuts,
// the menus' categories), each around its edit alone: files are read and
// the queue waited for outside it. Nothing holding it may wait for another
// thread that could want it.
//
// Only forward declarations here, so that code that merely holds or passes
// the manager (the command controller among it) needs no more than the
// model's interface folder.
#include <cstdint>

#include "ILGlyphFwd.h"
#include "KeelformExport.h"
#include "Base/WinTypes.h"

class SKObserver;

namespace Varnis {

class ILOrvelle;
class LErrorFileList;
class LFile;
class LString;
class LVideoSource;
class LVideoSourceList;
struct TextPropertyRecord;
enum LVideoFormat : std::int32_t;

class KEELFORM_API ILDvdStructManager {
public:
    // Back to the state right after construction (same objects and
    // observers).
    virtual void Clear() = 0;
    // Deletes the manager.
    virtual void Release() = 0;
    // Copies the record into the text; answers the text, null for null.
    virtual ILGlyph* SetTextProperty(ILGlyphEffectText* text, const TextPropertyRecord* record) = 0;
    virtual ILGlyphDvd* GetGlyphDvd() = 0;
    virtual ILGlyphStillList* GetGlyphStillList() = 0;

    // ---- Cuts: failures are entries of the error list with their codes ----
    // One cut per scene of the recording; the number of cuts added.
    virtual int CreateCutsFromOrvelle(ILOrvelle& capsule, LErrorFileList& errors) = 0;
    // The new cut on the story board, or null.
    virtual ILGlyphCut* CreateCut(const LVideoSource& source, LErrorFileList& errors) = 0;
    // The new cut asks at least for MPEG regulation.
    virtual ILGlyphCut* CreateCutWithForciblyRegulate(const LVideoSource& source, LErrorFileList& errors) = 0;
    // The new cut requests its conversion to the story board's target.
    virtual ILGlyphCut* CreateCutWithConverting(const LVideoSource& source, LErrorFileList& errors) = 0;
    // Both true when no error was recorded.
    virtual bool CreateCutsWithSuperChapter(const LVideoSourceList& sources, LErrorFileList& errors) = 0;
    virtual bool CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources, LErrorFileList& errors) = 0;
    // Selected story-board cuts to the trash, and back.
    virtual bool RemoveCut() = 0;
    virtual bool RestoreCut() = 0;
    virtual ILGlyphCutList* GetStoryBoard() = 0;
    // The story board's selected cuts as one sequence.
    virtual ILPlayable* GetPlayingCutList() = 0;
    virtual ILGlyphCutList* GetMovieTrash() = 0;

    // The button owns the picture from then on; null (nothing taken) when
    // either is not of the model's classes.
    virtual ILGlyphButton* SetButtonThumbnail(ILGlyphButton* button, ILGlyphPicture* picture) = 0;
    // The glyph of the subtree hit by the point, now selected; earlier
    // selections stay (callers deselect first).
    virtual ILGlyph* SelectGlyphAt(ILGlyph* glyph, const POINT& point) = 0;
    virtual ILGlyphSlideShow* GetGlyphSlideShow() = 0;
    // Always false.
    virtual bool ReservedQuery(void* argument) = 0;
    virtual bool MoveSelectedCutsTo(std::uint32_t index) = 0;
    // 0 done, 1 failed, 3 not combinable.
    virtual int CombineCut(std::uint32_t first, std::uint32_t second) = 0;
    virtual bool SetSuperChapterTitle(ILGlyphCut* cut, const LString& title) = 0;
    virtual void RearrangeSuperChapters() = 0;

    // Observers are called on the conversion threads, never for the
    // manager's own operations.
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;

    // ---- Project flags ----------------------------------------------------
    virtual bool WillCreateMovieTitle() = 0;
    virtual bool WillCreateSlideShow() = 0;
    virtual bool WillCreateStillTitle() = 0;
    virtual bool IsEmpty() = 0;
    virtual void UpdateMpegMode() = 0;
    virtual void UpdateStartGlyph() = 0;
    // Switching the movie title off empties the story board and the trash.
    virtual void SetShouldCreateMovieTitle(bool on) = 0;
    virtual void SetShouldCreateSlideShow(bool on) = 0;
    virtual void SetShouldCreateStillTitle(bool on) = 0;
    virtual void SetShouldCopyOriginalImage(bool on) = 0;
    virtual bool ShouldCreateMovieTitle() = 0;
    virtual bool ShouldCreateSlideShow() = 0;
    virtual bool ShouldCreateStillTitle() = 0;
    virtual bool ShouldCopyOriginalImage() = 0;

    // ---- Conversions and DVD image sources ----------------------------------
    // The number of batch tasks prepared.
    virtual int PrepareDvdImageSources() = 0;
    virtual bool StartCreatingDvdImageSources() = 0;
    virtual void EncodeStillListToMpeg() = 0;
    // 0 done, 1 failed, 2 cut limit reached, 3 not dividable.
    virtual int DivideCut(std::uint32_t index, std::uint32_t position) = 0;
    virtual void WaitForConversions() = 0;
    virtual void AbortConversions() = 0;
    virtual int StopConversions() = 0;
    virtual int StartConversions() = 0;
    virtual void AbortCreatingDvdImageSources() = 0;
    virtual int EndCreatingDvdImageSources() = 0;

    // Refused (true, nothing changed) in an MPEG-1 project.
    virtual bool SetShouldUsePhotoContent(bool on) = 0;
    virtual bool ShouldUsePhotoContent() = 0;
    // 0 high, 1 normal, 2 long time.
    virtual void SetMovieQuality(int quality) = 0;
    virtual int GetMovieQuality() = 0;
    virtual bool IsModified() = 0;
    virtual void ClearModified() = 0;
    virtual void ApplyMpegModeToCuts() = 0;
    // MB.
    virtual int GetDiscCapacity() = 0;

    // ---- Single files and the MPEG mode -------------------------------------
    // 0 when the file is not a usable video.
    virtual LVideoFormat GetVideoFormatOfFile(const LFile& file) = 0;
    virtual bool SetMpeg1Mode() = 0;
    virtual bool SetMpeg2Mode() = 0;
    virtual bool IsMpeg1Mode() = 0;
    virtual bool IsWideVideoFile(const LFile& file) = 0;
    virtual bool IsNormalVideoFile(const LFile& file) = 0;
    virtual bool IsNtscVideoFile(const LFile& file) = 0;
    virtual bool IsPalVideoFile(const LFile& file) = 0;
    virtual void ClearMaterialCache() = 0;
    // Queues the conversion of every video of the disc that is not MPEG.
    virtual void ConvertUnsupportedVideos() = 0;
    // The number of story-board cuts.
    virtual int ClearDvdImageSources() = 0;
    // MiB.
    virtual std::uint64_t GetTotalDvdImageSourceSize() = 0;
    virtual std::uint64_t GetMaxEstimatedMovieSize() = 0;

    // ---- The model lock --------------------------------------------------------
    // Re-entrant; taken through ModelHold.
    virtual void LockModel() = 0;
    virtual void UnlockModel() = 0;

protected:
    // Only Release deletes.
    virtual ~ILDvdStructManager() = default;
};

// The process's one manager, made by the composition root; it also makes
// the process-wide conversion queue. Null when no memory can be had;
// OutOfMemoryException "DvdStructManager::DvdStructManager" when a part of
// the model cannot be made.
KEELFORM_API ILDvdStructManager* CreateDvdStructManager();

// For the DVD image-sources creator: has the manager pass the creator's
// report to its observers on the calling (worker) thread, as it does the
// queue's. Nothing for a manager the model did not make.
KEELFORM_API void RelayToDvdStructObservers(ILDvdStructManager& manager, void* argument);

} // namespace Varnis
