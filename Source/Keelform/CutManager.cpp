/*
 * Turns source files into cuts on the story board, edits the story board and the trash, and keeps
 * the project's MPEG mode and aspect in step with what the cuts contain. The creation paths go
 * through createCutGlyph, which opens the file, checks it against the mode and records a refusal
 * in the error list. Single cuts then go straight to the story board, while split recordings are
 * gathered in a temporary list and moved over afterwards. The hold on the structure manager's
 * model is taken again by nested calls, such as setMode inside createCutGlyph, so the code relies
 * on one thread being able to hold it repeatedly.
 */
#include "CutManager.h"

#include <memory>
#include <new>
#include <vector>

#include "DvdImageSource.h"
#include "Utility/Exceptions.h"
#include "GlyphCut.h"
#include "GlyphCutList.h"
#include "GlyphFactory.h"
#include "GlyphVideo.h"
#include "ILDvdStructManager.h"
#include "ILGlyphVideo.h"
#include "Orvelle/ILOrvelle.h"
#include "Utility/LErrorFileList.h"
#include "Utility/LUnique.h"
#include "Utility/LVideoSource.h"
#include "Material.h"
#include "ModelHold.h"
#include "SuperChapterStrategy.h"
#include "Base/DvdNumbers.h"

namespace Varnis {

namespace {

namespace Dvd = Discaro::Dvd;

// The opening values of the material cache: the disc's system as a flag
// (NTSC or not) and the menu aspect as normal, wide or following the file.
int systemFlag(int system)
{
    // Anything that is not NTSC counts as PAL, so a system of -1, not yet set, opens the file as
    // PAL.
    return system == Dvd::TV_SYSTEM_NTSC ? Dvd::TV_SYSTEM_NTSC : Dvd::TV_SYSTEM_PAL;
}

// Only the two fixed aspects pass through; every other value, an unset one included, lets the file
// decide.
int aspectValue(int menuAspect)
{
    return menuAspect == Dvd::ASPECT_NORMAL || menuAspect == Dvd::ASPECT_WIDE ? menuAspect
                                                                              : Dvd::ASPECT_DEPENDENT_ON_FILE;
}

// Following the file is asked first, because the wide test alone has just two answers and would
// report such a list as wide or normal.
int aspectOf(GlyphCutList& list)
{
    if (list.IsAspectDependentOnFile()) return GlyphCutList::ASPECT_DEPENDENT_ON_FILE;
    return list.IsAspectWide() ? GlyphCutList::ASPECT_WIDE : GlyphCutList::ASPECT_NORMAL;
}

// An index past the end and a child that is no GlyphCut both give null, so callers may ask for
// position 0 of an empty list.
GlyphCut* cutOf(GlyphCutList& list, std::uint32_t index)
{
    return index < list.GetChildCount() ? dynamic_cast<GlyphCut*>(list.GetChildGlyph(index)) : nullptr;
}

// A video glyph of the whole file, for the file queries; null when the file
// gives no usable video.
std::unique_ptr<GlyphVideo> probeVideo(const LFile& file)
{
    // Only these three failures mean "no usable video". Any other exception passes through to
    // whoever asked about the file.
    try {
        return std::unique_ptr<GlyphVideo>(CreateGlyphVideo(file, 0, 0xFFFFFFFFu));
    } catch (const FileOpenErrorException&) {
    } catch (const UnsupportedVideoFileException&) {
    } catch (const TooShortMediaDurationException&) { }
    return nullptr;
}

} // namespace

CutManager::CutManager(ILDvdStructManager& manager) : m_manager(manager)
{
    // The three objects stay in smart pointers until all of them exist, so the throw below frees
    // whatever was already made. The story board comes before the creator because the creator is
    // built from a reference to it.
    std::unique_ptr<GlyphCutList> storyBoard(CreateGlyphCutList());
    std::unique_ptr<GlyphCutList> movieTrash(CreateGlyphCutList());
    std::unique_ptr<DvdImageSourcesCreator> creator(storyBoard ? DvdImageSourcesCreator::Create(manager, *storyBoard)
                                                               : nullptr);
    if (!storyBoard || !movieTrash || !creator) throw OutOfMemoryException("CutManager::CutManager");
    m_storyBoard = storyBoard.release();
    m_movieTrash = movieTrash.release();
    m_imageSourcesCreator = creator.release();
}

CutManager::~CutManager()
{
    // The creator was built on the story board, so it goes first, while the board still exists.
    delete m_imageSourcesCreator;
    delete m_movieTrash;
    delete m_storyBoard;
}

GlyphCutList& CutManager::GetStoryBoard() const
{
    if (!m_storyBoard) throw NullPointerException("No story board.");
    return *m_storyBoard;
}

GlyphCutList& CutManager::GetMovieTrash() const
{
    if (!m_movieTrash) throw NullPointerException("in CutManager::getMovieTrash");
    return *m_movieTrash;
}

void CutManager::ApplyMpegModeToCuts()
{
    // The hold covers the whole walk over the board, since the converter's thread may be replacing
    // the files of its videos.
    ModelHold model(&m_manager);
    GetStoryBoard().RequestConversion();
}

// ---- Creation ----------------------------------------------------------------

bool CutManager::isLimitReached(std::uint32_t pending) const
{
    // pending counts cuts that are made but not yet on either list. With 296 cuts and pending 0
    // the sum is below 297 and one more fits; at 297 the limit is reached. Trashed cuts count too,
    // so moving cuts to the trash makes no room.
    return GetStoryBoard().GetChildCount() + GetMovieTrash().GetChildCount() + pending >= MAX_CUT_COUNT;
}

void CutManager::setMode(int mode)
{
    // The converter's thread reads the story board's format as it asks
    // for its conversions.
    ModelHold model(&m_manager);
    m_mpegMode = mode;
    // The board knows only MPEG-1 or not, so an undecided mode looks the same to it as MPEG-2.
    GetStoryBoard().SetMpeg1(mode == MODE_MPEG1);
}

// Opens the file, settles a still open aspect and mode from it, and hands back a cut that is on no
// list yet and belongs to the caller. A cut may be refused after it has already decided the mode,
// so callers must return an empty project to undecided themselves.
GlyphCut* CutManager::createCutGlyph(const LVideoSource& source, LErrorFileList& errors, int system, int menuAspect,
                                     const LMpegState& state, bool bilingual)
{
    const int aspect = aspectValue(menuAspect);
    // The handlers below only choose the code; the single AddErrorFile after them records it.
    // Handlers are tried in order, so the one for std::exception has to stay last or it would take
    // any listed type derived from it.
    int code = ERROR_OTHER;
    // Declared outside the try block and before the hold, so a refused cut is destroyed only after
    // this function's hold has ended.
    std::unique_ptr<GlyphCut> cut;
    try {
        // The file is read outside the hold: a screen's read or the
        // converter's end would otherwise wait for it.
        cut.reset(CreateGlyphCut(source, systemFlag(system), aspect, state, bilingual));
        if (!cut) return nullptr;

        ModelHold model(&m_manager);
        GlyphCutList& storyBoard = GetStoryBoard();
        GlyphCutList& trash = GetMovieTrash();
        // The requested aspect is taken over only while both lists are empty; a cut left in the
        // trash is enough to keep the present one. Both lists are set together so that a cut can
        // move between them.
        if (storyBoard.GetChildCount() == 0 && trash.GetChildCount() == 0 && aspect != aspectOf(storyBoard)) {
            if (aspect == GlyphCutList::ASPECT_NORMAL) {
                storyBoard.SetAspectNormal();
                trash.SetAspectNormal();
            } else if (aspect == GlyphCutList::ASPECT_WIDE) {
                storyBoard.SetAspectWide();
                trash.SetAspectWide();
            }
        }

        bool usable = true;
        // While the mode is undecided, the first video found decides it, and every later video
        // must agree. If the first is MPEG-1, a second MPEG-1 video passes, but an MPEG-2 one
        // makes the whole cut unusable. Every format other than MPEG-1 counts as MPEG-2 here, and
        // a movie without a video has no say.
        for (std::uint32_t i = 0; i < cut->GetMovieCount() && usable; ++i) {
            ILGlyphVideo* video = cut->GetVideo(i);
            if (!video) continue;
            const bool mpeg1 = video->GetVideoFormat() == VIDEO_FORMAT_MPEG1;
            if (m_mpegMode == MODE_UNDECIDED)
                setMode(mpeg1 ? MODE_MPEG1 : MODE_MPEG2);
            else if ((m_mpegMode == MODE_MPEG1) != mpeg1)
                usable = false;
        }
        if (usable) {
            // A board that still follows the file takes its aspect from this cut's first video.
            // This waits until the cut is known to be usable, so a refused file cannot fix the
            // aspect.
            if (storyBoard.IsAspectDependentOnFile()) {
                if (cut->IsFirstVideoWide())
                    storyBoard.SetAspectWide();
                else
                    storyBoard.SetAspectNormal();
            }
            return cut.release();
        }
        // The code follows the mode in force, which this same cut may have set: an undecided
        // project given MPEG-1 and then MPEG-2 in one cut reports
        // ERROR_NOT_MPEG1_IN_MPEG1_PROJECT.
        errors.AddErrorFile(source.GetSourceFile(),
                            m_mpegMode == MODE_MPEG1 ? ERROR_NOT_MPEG1_IN_MPEG1_PROJECT : ERROR_MPEG1_IN_MPEG2_PROJECT);
        return nullptr;
    } catch (const FileOpenErrorException&) {
        code = ERROR_CANNOT_OPEN;
    } catch (const UnsupportedVideoFileException&) {
        code = ERROR_UNSUPPORTED_VIDEO;
    } catch (const TooShortMediaDurationException&) {
        code = ERROR_TOO_SHORT;
    } catch (const IllegalVideoSystemException&) {
        code = ERROR_ILLEGAL_SYSTEM;
    } catch (const IllegalVideoAspectException&) {
        code = ERROR_ILLEGAL_ASPECT;
    } catch (const std::exception&) {
        code = ERROR_OTHER;
    }
    errors.AddErrorFile(source.GetSourceFile(), code);
    return nullptr;
}

GlyphCut* CutManager::createOneCut(const LVideoSource& source, LErrorFileList& errors, int system, int menuAspect,
                                   const LMpegState& state)
{
    // Checked before the file is opened, so a full project does not spend time reading it.
    if (isLimitReached(0)) {
        errors.AddErrorFile(source.GetSourceFile(), ERROR_CUT_LIMIT);
        return nullptr;
    }
    LMpegState combined(state);
    combined = source.GetState();
    GlyphCut* cut = createCutGlyph(source, errors, system, menuAspect, combined, source.IsBilingual());
    // One hold covers both outcomes. On success the board takes ownership of the cut; on failure
    // in an empty project the mode is undone, since the refused file may have set it and would
    // otherwise restrict the next one.
    ModelHold model(&m_manager);
    if (cut)
        GetStoryBoard().AddGlyphCut(cut);
    else if (IsEmpty())
        setMode(MODE_UNDECIDED);
    return cut;
}

ILGlyphCut* CutManager::CreateCut(const LVideoSource& source, LErrorFileList& errors, int system, int menuAspect,
                                  const LMpegState& state)
{
    bool used = false;
    {
        // The converter's thread replaces the videos' files meanwhile.
        ModelHold model(&m_manager);
        // Only the story board is searched, so a file whose cut lies in the trash may be used
        // again.
        used = GetStoryBoard().HasSourceFile(source.GetSourceFile());
    }
    // The hold has ended by here on purpose: createOneCut reads the file, and that must not happen
    // under it.
    if (used) {
        errors.AddErrorFile(source.GetSourceFile(), ERROR_ALREADY_USED);
        return nullptr;
    }
    return createOneCut(source, errors, system, menuAspect, state);
}

ILGlyphCut* CutManager::CreateCutWithConverting(const LVideoSource& source, LErrorFileList& errors, int system,
                                                int menuAspect, const LMpegState& state)
{
    ILGlyphCut* made = CreateCut(source, errors, system, menuAspect, state);
    auto* cut = dynamic_cast<GlyphCut*>(made);
    // Nothing was made, and the reason is already in the error list, so there is nothing to
    // convert.
    if (!cut) return made;
    // Queuing does not wait for the queue; taking a file converted before
    // edits the cut's videos in place.
    ModelHold model(&m_manager);
    // The first video alone picks the target format. A cut with no movie, or with no video in its
    // first one, asks for MPEG-2 program stream.
    ILGlyphVideo* first = cut->GetMovieCount() > 0 ? cut->GetVideo(0) : nullptr;
    const bool mpeg1 = first && first->GetVideoFormat() == VIDEO_FORMAT_MPEG1;
    cut->RequestConversion(AUDIO_FORMAT_PCM, mpeg1 ? VIDEO_FORMAT_MPEG1 : VIDEO_FORMAT_MPEG2_PS,
                           GetStoryBoard().GetVideoBitRate());
    return made;
}

// Always takes the child at the front, so the order of pending is kept. Each pass removes that
// child or empties the list, which is what ends the loop.
int CutManager::transfer(GlyphCutList& pending, LErrorFileList& errors, const LFile& file)
{
    int moved = 0;
    ModelHold model(&m_manager);
    GlyphCutList& storyBoard = GetStoryBoard();
    while (pending.GetChildCount() > 0) {
        auto* cut = dynamic_cast<GlyphCut*>(pending.GetChildGlyph(0));
        if (!cut) {
            pending.DeleteChildAt(0);
            continue;
        }
        // Asked again for each cut, because every one added raises the count. With 295 cuts and
        // four long enough ones pending, two move, the third finds 297, the error is recorded
        // once, the remaining two are deleted and the answer is 2. The test precedes the length
        // check, so at the limit even a short cut leads to the error.
        if (isLimitReached(0)) {
            errors.AddErrorFile(file, ERROR_CUT_LIMIT);
            pending.DeleteAllChildren();
            break;
        }
        // Removing the cut hands its ownership to this function, so it must come before either the
        // delete or the add. A part of 999 ms is dropped and one of 1000 ms is kept.
        pending.RemoveGlyphCut(cut);
        if (cut->GetDuration() < MIN_CUT_DURATION) {
            delete cut;
            continue;
        }
        storyBoard.AddGlyphCut(cut);
        ++moved;
    }
    return moved;
}

void CutManager::splitAtInPoints(const LVideoSource& source, LErrorFileList& errors, int system, int menuAspect,
                                 const LMpegState& state)
{
    // With nothing in the project, an earlier decision no longer binds, and the new file may
    // choose the mode.
    if (IsEmpty()) setMode(MODE_UNDECIDED);
    LMpegState combined(state);
    combined = source.GetState();
    std::unique_ptr<GlyphCut> head(createCutGlyph(source, errors, system, menuAspect, combined, source.IsBilingual()));
    if (!head) return;
    std::unique_ptr<GlyphCutList> pending(CreateGlyphCutList());
    if (!pending) {
        errors.AddErrorFile(source.GetSourceFile(), ERROR_OTHER);
        return;
    }
    // Works from the last in point to the first. Divide leaves the opening part in head and
    // returns the rest, so earlier positions stay valid. For in points 10 and 25 in a length of
    // 40, the first pass splits off 25 to 40 and the second 10 to 25, leaving 0 to 10. Putting
    // each part at the front restores playing order. This needs the in points in ascending order.
    for (std::uint32_t i = source.GetInPointCount(); i-- > 0;) {
        GlyphCut* part = head->Divide(source.GetInPoint(i));
        // A refused division ends the splitting; what head still covers goes in as one cut.
        if (!part) break;
        pending->AddFirstChild(part);
    }
    pending->AddFirstChild(head.release());
    transfer(*pending, errors, source.GetSourceFile());
}

bool CutManager::CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources, LErrorFileList& errors, int system,
                                                 int menuAspect, const LMpegState& state)
{
    errors.Clear();
    for (std::uint32_t i = 0; i < sources.GetCount(); ++i) {
        const LVideoSource& source = sources.GetVideoSource(i);
        // Null files are passed over without an error, so they do not turn the result false.
        if (source.GetSourceFile().IsNullFile()) continue;
        if (source.GetInPointCount() > 0)
            splitAtInPoints(source, errors, system, menuAspect, state);
        else
            createOneCut(source, errors, system, menuAspect, state);
    }
    return errors.GetCount() == 0;
}

int CutManager::CreateCutsFromOrvelle(ILOrvelle& capsule, LErrorFileList& errors, int system, int menuAspect,
                                      const LMpegState& state)
{
    const std::uint32_t scenes = capsule.GetNumberOfScenes();
    if (scenes == 0) return 0;
    if (IsEmpty()) setMode(MODE_UNDECIDED);

    LMpegState recordingState(state);
    if (capsule.IsYARROW()) recordingState = LMpegState(LMpegState::REGULATION_REQUIRED);
    const bool bilingual = capsule.IsBilingual();
    const LVideoSource source(capsule.GetFile(), static_cast<std::int64_t>(capsule.GetRecordingDate()), bilingual);

    std::unique_ptr<GlyphCut> head(createCutGlyph(source, errors, system, menuAspect, recordingState, bilingual));
    if (!head) return 0;
    std::unique_ptr<GlyphCutList> pending(CreateGlyphCutList());
    if (!pending) {
        errors.AddErrorFile(source.GetSourceFile(), ERROR_OTHER);
        return 0;
    }
    // Runs backwards for the same reason as in splitAtInPoints, and stops once head has been given
    // away.
    for (std::uint32_t i = scenes; i-- > 0 && head;) {
        ILScene& scene = capsule.GetScene(i);
        GlyphCut* part = head->Divide(static_cast<std::uint32_t>(scene.GetStart()));
        if (part) {
            part->SetCaptionTitle(scene.GetName());
            pending->AddFirstChild(part);
        } else {
            // Nothing could be split off, so the rest of the recording becomes this scene's cut.
            // The title is set before release, which leaves head null.
            head->SetCaptionTitle(scene.GetName());
            pending->AddFirstChild(head.release());
        }
    }
    // A recording whose first scene starts late keeps its opening as a cut
    // of its own rather than losing it.
    if (head) pending->AddFirstChild(head.release());
    return transfer(*pending, errors, source.GetSourceFile());
}

bool CutManager::CreateCutsWithSuperChapter(const LVideoSourceList& sources, LErrorFileList& errors, int system,
                                            int menuAspect, const LMpegState& state)
{
    if (IsEmpty()) setMode(MODE_UNDECIDED);
    errors.Clear();
    // New cuts wait here so that the super chapter strategy sees only them and not what the board
    // already holds.
    std::unique_ptr<GlyphCutList> pending(CreateGlyphCutList());
    if (!pending) return false;

    GlyphCutList& storyBoard = GetStoryBoard();
    for (std::uint32_t i = 0; i < sources.GetCount(); ++i) {
        const LVideoSource& source = sources.GetVideoSource(i);
        const LFile& file = source.GetSourceFile();
        if (file.IsNullFile()) continue;
        bool used = false;
        {
            ModelHold model(&m_manager);
            used = storyBoard.HasSourceFile(file);
        }
        // The board does not know the pending cuts yet, so they are searched as well; otherwise a
        // file listed twice in one call would be accepted twice. For the same reason the limit
        // test adds their number: 290 existing cuts and 7 pending ones already refuse the next
        // file.
        if (used || pending->HasSourceFile(file)) {
            errors.AddErrorFile(file, ERROR_ALREADY_USED);
        } else if (isLimitReached(pending->GetChildCount())) {
            errors.AddErrorFile(file, ERROR_CUT_LIMIT);
        } else if (GlyphCut* cut = createCutGlyph(source, errors, system, menuAspect, state, false)) {
            pending->AddGlyphCut(cut);
        }
    }
    ApplySuperChapterStrategy(*pending);
    ModelHold model(&m_manager);
    // Unlike transfer, this applies no minimum length, as whole files were not split.
    pending->TransferAllCut(storyBoard);
    return errors.GetCount() == 0;
}

// ---- Editing -------------------------------------------------------------------

bool CutManager::RemoveCut()
{
    ModelHold model(&m_manager);
    GlyphCutList& storyBoard = GetStoryBoard();
    GlyphCutList& trash = GetMovieTrash();
    bool result = true;
    // Goes from the end because a removal shifts the positions behind it; going forward would skip
    // the neighbour of each moved cut.
    for (std::uint32_t i = storyBoard.GetChildCount(); i-- > 0;) {
        GlyphCut* cut = cutOf(storyBoard, i);
        if (!cut) {
            result = false;
            continue;
        }
        if (!cut->IsSelected()) continue;
        // Cleared before the move, so the cut does not arrive in the trash already marked for
        // RestoreCut.
        cut->SetSelected(false);
        storyBoard.RemoveGlyphCut(cut);
        trash.AddGlyphCut(cut);
    }
    // The cut that opened the board may have just left, and the one now first has to begin a
    // chapter.
    if (GlyphCut* first = cutOf(storyBoard, 0)) first->SetChapter(true);
    return result;
}

bool CutManager::RestoreCut()
{
    ModelHold model(&m_manager);
    GlyphCutList& storyBoard = GetStoryBoard();
    GlyphCutList& trash = GetMovieTrash();
    bool result = true;
    // Needs no limit check: the limit counts both lists together, so a move between them leaves
    // the sum unchanged.
    for (std::uint32_t i = trash.GetChildCount(); i-- > 0;) {
        GlyphCut* cut = cutOf(trash, i);
        if (!cut) {
            result = false;
            continue;
        }
        if (!cut->IsSelected()) continue;
        trash.RemoveGlyphCut(cut);
        storyBoard.AddGlyphCut(cut);
        cut->SetSelected(false);
    }
    return result;
}

bool CutManager::MoveSelectedCutsTo(std::uint32_t index)
{
    ModelHold model(&m_manager);
    GetStoryBoard().MoveSelectedCutsTo(index);
    return true;
}

int CutManager::CombineCut(std::uint32_t first, std::uint32_t second)
{
    // A cut joined to itself would be deleted below while still meant to be kept.
    if (first == second) return 1;
    ModelHold model(&m_manager);
    GlyphCutList& storyBoard = GetStoryBoard();
    GlyphCut* kept = cutOf(storyBoard, first);
    GlyphCut* joined = cutOf(storyBoard, second);
    if (!kept || !joined) return 1;
    if (!kept->HasVideoInEveryMovie() || !joined->HasVideoInEveryMovie()) return 3;
    // The joined cut must be off the board before it is deleted, or the list would keep a pointer
    // to freed memory.
    if (!kept->JoinCut(joined) || !storyBoard.RemoveGlyphCut(joined)) return 1;
    delete joined;
    storyBoard.SelectOnly(kept);
    return 0;
}

int CutManager::DivideCut(std::uint32_t index, std::uint32_t position)
{
    ModelHold model(&m_manager);
    // A division adds a cut, so it is refused at the limit even if one of the parts would turn out
    // too short to stay.
    if (isLimitReached(0)) return 2;
    GlyphCutList& storyBoard = GetStoryBoard();
    GlyphCut* cut = cutOf(storyBoard, index);
    if (!cut) return 1;
    if (!cut->HasVideoInEveryMovie()) return 3;
    GlyphCut* second = cut->Divide(position);
    if (!second) return 1;
    // The chapters are counted before the new cut is inserted, so it is not part of its own count.
    second->SetChapter(storyBoard.GetChapterCount() < storyBoard.GetMaxCutCount());
    storyBoard.InsertGlyphCut(second, index + 1);

    // Both lengths are read before anything is deleted, and the flags alone decide afterwards.
    // Parts of 4500 and 500 ms leave the first one, selected. Parts of 800 and 700 ms are both
    // deleted, nothing is selected, and the answer is still 0.
    const bool firstStays = cut->GetDuration() >= MIN_CUT_DURATION;
    const bool secondStays = second->GetDuration() >= MIN_CUT_DURATION;
    if (!firstStays) storyBoard.DeleteChild(cut);
    if (!secondStays) storyBoard.DeleteChild(second);
    storyBoard.SelectOnly(secondStays ? second : firstStays ? cut : nullptr);
    return 0;
}

void CutManager::Clear()
{
    ModelHold model(&m_manager);
    GetStoryBoard().DeleteAllChildren();
    GetMovieTrash().DeleteAllChildren();
    // Set without asking IsEmpty, so the mode is forgotten even when a slide show or still title
    // is planned.
    setMode(MODE_UNDECIDED);
}

// ---- MPEG mode -----------------------------------------------------------------

bool CutManager::SetMpeg1Mode()
{
    // Changes the mode only; conversion of the cuts already present is requested separately
    // through ApplyMpegModeToCuts.
    setMode(MODE_MPEG1);
    return true;
}

bool CutManager::SetMpeg2Mode()
{
    setMode(MODE_MPEG2);
    return true;
}

bool CutManager::HasMpeg1Movie() const
{
    ModelHold model(&m_manager);
    return GetStoryBoard().HasMpeg1Movie();
}

bool CutManager::IsEmpty() const
{
    // A planned slide show or still title counts as content, which keeps the creation calls from
    // resetting a mode it depends on.
    if (m_manager.WillCreateSlideShow() || m_manager.WillCreateStillTitle()) return false;
    return GetStoryBoard().GetChildCount() + GetMovieTrash().GetChildCount() == 0;
}

// ---- Super chapters, image sources, sizes --------------------------------------

void CutManager::ApplySuperChapterStrategy(GlyphCutList& list)
{
    const std::uint32_t minutes = LSuperChapterTimeInterval::GetValue();
    std::unique_ptr<ISuperChapterStrategy> strategy;
    // The one-day setting is a marker for grouping by date, so it is tested before the value is
    // used as a length. Other settings are turned from minutes to seconds, 10 becoming 600, and
    // widened first so that the product is formed in 64 bits.
    if (minutes == LSuperChapterTimeInterval::EVERY1DAY)
        strategy.reset(new (std::nothrow) SuperChapterDateStrategy);
    else
        strategy.reset(new (std::nothrow) SuperChapterTimeStrategy(static_cast<std::int64_t>(minutes) * 60));
    ModelHold model(&m_manager);
    // If the strategy could not be allocated, the list keeps the chapters it has.
    if (strategy) list.ApplySuperChapterStrategy(*strategy);
}

int CutManager::PrepareDvdImageSources()
{
    // This call and the three that follow go straight to the creator and take no model hold here.
    return m_imageSourcesCreator->Prepare();
}

bool CutManager::StartCreatingDvdImageSources()
{
    return m_imageSourcesCreator->Start();
}

void CutManager::AbortCreatingDvdImageSources()
{
    m_imageSourcesCreator->Abort();
}

int CutManager::EndCreatingDvdImageSources()
{
    return m_imageSourcesCreator->End();
}

int CutManager::ClearDvdImageSources()
{
    ModelHold model(&m_manager);
    GlyphCutList& storyBoard = GetStoryBoard();
    storyBoard.ClearDvdImageSources();
    // Counts the cuts on the board, not the image sources that were cleared.
    return static_cast<int>(storyBoard.GetChildCount());
}

std::uint64_t CutManager::GetTotalDvdImageSourceSize() const
{
    ModelHold model(&m_manager);
    return GetStoryBoard().GetDvdImageSourceSize();
}

std::uint64_t CutManager::GetMaxEstimatedMovieSize() const
{
    ModelHold model(&m_manager);
    return GetStoryBoard().GetMaxEstimatedMovieSize();
}

// ---- Single files --------------------------------------------------------------

LVideoFormat CutManager::GetVideoFormatOfFile(const LFile& file) const
{
    // Each of these queries opens the file anew. The glyph is temporary and on neither list, so no
    // hold is needed.
    std::unique_ptr<GlyphVideo> video = probeVideo(file);
    return video ? video->GetVideoFormat() : VIDEO_FORMAT_UNKNOWN;
}

bool CutManager::IsWideVideoFile(const LFile& file) const
{
    std::unique_ptr<GlyphVideo> video = probeVideo(file);
    // False also covers a file without usable video, so it does not prove the aspect is normal;
    // ask IsNormalVideoFile for that. The NTSC and PAL queries pair up in the same way.
    return video && video->GetMaterialVideo().IsWideAspect();
}

bool CutManager::IsNormalVideoFile(const LFile& file) const
{
    std::unique_ptr<GlyphVideo> video = probeVideo(file);
    return video && video->GetMaterialVideo().IsNormalAspect();
}

bool CutManager::IsNtscVideoFile(const LFile& file) const
{
    std::unique_ptr<GlyphVideo> video = probeVideo(file);
    return video && video->GetMaterialVideo().IsNtsc();
}

bool CutManager::IsPalVideoFile(const LFile& file) const
{
    std::unique_ptr<GlyphVideo> video = probeVideo(file);
    return video && video->GetMaterialVideo().IsPal();
}

} // namespace Varnis
