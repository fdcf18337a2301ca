#pragma once
// The movie side of a project: the story board and the movie trash, the
// creation of cuts from source files, their editing, super chapters, the
// DVD image sources and the sizes. It also keeps the project's MPEG mode:
// a disc is made entirely of MPEG-1 or entirely of MPEG-2 video, and the
// first usable cut decides which.
//
// The structure manager owns one by value and forwards to it, handing in
// two values read from the disc root at each call: system is the disc's
// TV system (0 NTSC, 1 PAL, -1 not yet set) and menuAspect its menu aspect
// mode (0 normal, 1 wide). Failures of creations are reported only through
// the error list, with the codes below, and a null or false result.
//
// Every edit of the two lists, and every read of what a tape-format run
// rewrites on its own thread (the clips, their files and sizes), holds the
// manager's model lock; a cut is made of its file before the hold, so that
// nobody waits for the file.
#include <cstdint>

#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "Utility/LMpegState.h"
#include "VarnisKit/LQltUtility.h"

namespace Varnis {

class DvdImageSourcesCreator;
class GlyphCut;
class GlyphCutList;
class ILDvdStructManager;
class ILGlyphCut;
class ILOrvelle;
class LErrorFileList;
class LVideoSource;
class LVideoSourceList;

class KEELFORM_API CutManager {
public:
    // Error codes of the creations, each recorded with the source file.
    enum ErrorCode {
        ERROR_CANNOT_OPEN = 0,
        ERROR_ALREADY_USED = 1,
        ERROR_OTHER = 3,
        ERROR_UNSUPPORTED_VIDEO = 5,
        ERROR_TOO_SHORT = 6,
        ERROR_ILLEGAL_ASPECT = 7,
        ERROR_ILLEGAL_SYSTEM = 8,
        ERROR_MPEG1_IN_MPEG2_PROJECT = 9,
        ERROR_NOT_MPEG1_IN_MPEG1_PROJECT = 10,
        ERROR_CUT_LIMIT = 11,
    };
    enum MpegMode { MODE_UNDECIDED = 0, MODE_MPEG1 = 1, MODE_MPEG2 = 2 };

    // Story board and trash together.
    static constexpr std::uint32_t MAX_CUT_COUNT = 297;
    // Cuts made by splitting that are shorter are dropped.
    static constexpr std::uint32_t MIN_CUT_DURATION = 1000; // ms

    // Makes the story board, the trash and the image-sources creator;
    // OutOfMemoryException "CutManager::CutManager" when any is missing.
    explicit CutManager(ILDvdStructManager& manager);
    CutManager(const CutManager&) = delete;
    CutManager& operator=(const CutManager&) = delete;
    virtual ~CutManager();

    // Every story-board cut requests conversion to the mode's format.
    virtual void ApplyMpegModeToCuts();

    // NullPointerException "No story board." / "in CutManager::getMovieTrash"
    // when missing (not after a successful construction).
    GlyphCutList& GetStoryBoard() const;
    GlyphCutList& GetMovieTrash() const;

    // ---- Creation ------------------------------------------------------------
    // state: LMpegState::GetDefaultMpegState for the plain creation, the
    // regulate state for the forcibly regulated one. The new cut is on the
    // story board; null when none was made.
    ILGlyphCut* CreateCut(const LVideoSource& source, LErrorFileList& errors, int system, int menuAspect,
                          const LMpegState& state);
    // The same; the new cut then requests its conversion to the story
    // board's target.
    ILGlyphCut* CreateCutWithConverting(const LVideoSource& source, LErrorFileList& errors, int system, int menuAspect,
                                        const LMpegState& state);
    // One cut per scene; answers the number of cuts added.
    int CreateCutsFromOrvelle(ILOrvelle& capsule, LErrorFileList& errors, int system, int menuAspect,
                              const LMpegState& state);
    // Clear the error list first; true when it is empty afterwards.
    bool CreateCutsWithSuperChapter(const LVideoSourceList& sources, LErrorFileList& errors, int system, int menuAspect,
                                    const LMpegState& state);
    bool CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources, LErrorFileList& errors, int system,
                                         int menuAspect, const LMpegState& state);

    // ---- Editing -------------------------------------------------------------
    // Selected story-board cuts to the trash; false only when a position
    // yields no cut.
    bool RemoveCut();
    // Selected trash cuts back to the story board.
    bool RestoreCut();
    bool MoveSelectedCutsTo(std::uint32_t index);
    // 0 done, 1 failed, 3 not combinable.
    int CombineCut(std::uint32_t first, std::uint32_t second);
    // 0 done, 1 failed, 2 cut limit reached, 3 not dividable.
    int DivideCut(std::uint32_t index, std::uint32_t position);
    // Deletes every cut of both lists; the mode becomes undecided.
    void Clear();

    // ---- MPEG mode -----------------------------------------------------------
    bool SetMpeg1Mode();
    bool SetMpeg2Mode();
    bool IsMpeg1Mode() const { return m_mpegMode == MODE_MPEG1; }
    int GetMpegMode() const { return m_mpegMode; }
    // Decided by the story board's first cut whose first video is MPEG.
    bool HasMpeg1Movie() const;
    // No slide show and no still title will be made (asked of the manager)
    // and neither list holds a cut.
    bool IsEmpty() const;

    // ---- Super chapters, image sources, sizes ------------------------------
    // With the interval of the settings: by time, or by local day.
    void ApplySuperChapterStrategy(GlyphCutList& list);
    int PrepareDvdImageSources();
    bool StartCreatingDvdImageSources();
    void AbortCreatingDvdImageSources();
    int EndCreatingDvdImageSources();
    // The number of story-board cuts.
    int ClearDvdImageSources();
    // MiB.
    std::uint64_t GetTotalDvdImageSourceSize() const;
    std::uint64_t GetMaxEstimatedMovieSize() const;

    // ---- Single files --------------------------------------------------------
    // A file that cannot be opened, is no supported video or is too short
    // answers 0 or false; other failures are thrown.
    LVideoFormat GetVideoFormatOfFile(const LFile& file) const;
    bool IsWideVideoFile(const LFile& file) const;
    bool IsNormalVideoFile(const LFile& file) const;
    bool IsNtscVideoFile(const LFile& file) const;
    bool IsPalVideoFile(const LFile& file) const;

private:
    GlyphCut* createCutGlyph(const LVideoSource& source, LErrorFileList& errors, int system, int menuAspect,
                             const LMpegState& state, bool bilingual);
    GlyphCut* createOneCut(const LVideoSource& source, LErrorFileList& errors, int system, int menuAspect,
                           const LMpegState& state);
    void splitAtInPoints(const LVideoSource& source, LErrorFileList& errors, int system, int menuAspect,
                         const LMpegState& state);
    // Moves the cuts of pending to the story board, dropping those shorter
    // than the minimum; at the limit the rest are deleted and file is
    // recorded with code 11. Answers the number moved.
    int transfer(GlyphCutList& pending, LErrorFileList& errors, const LFile& file);
    bool isLimitReached(std::uint32_t pending) const;
    void setMode(int mode);

    ILDvdStructManager& m_manager;
    GlyphCutList* m_storyBoard = nullptr;
    GlyphCutList* m_movieTrash = nullptr;
    DvdImageSourcesCreator* m_imageSourcesCreator = nullptr;
    int m_mpegMode = MODE_UNDECIDED;
};

} // namespace Varnis
