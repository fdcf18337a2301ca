/*
 * Runs the story board's edits as commands and passes conversion progress to the package's
 * observers. An editing call such as RemoveCut builds a command and hands it to the task runner
 * through run(); the command calls the structure model, sets a result code when the model reports
 * a problem, and usually attaches the newly laid-out story board. Conversion reports take another
 * path: two observers translate what the model and the tape converter report into MovieConversion
 * results and broadcast them on the observable the commands also use. The constructor does not
 * subscribe them, so AttachObservers must run first. Getters, settings and conversion control
 * bypass the commands.
 */
#include <new>
#include <stdexcept>

#include "Churnwell/ILFileChurnwellManager.h"
#include "CutlaneInternal.h"
#include "ImageToolkit/TImage.h"
#include "Keelform/Conversion/ConversionResults.h"
#include "Keelform/ILDvdStructManager.h"
#include "Keelform/ILGlyphCut.h"
#include "Keelform/ILGlyphCutList.h"
#include "Keelform/ILGlyphVideo.h"
#include "Orvelle/ILOrvelle.h"
#include "Tapeforge/ILTapeforge.h"
#include "Utility/Exceptions.h"
#include "Utility/LFolder.h"
#include "Utility/LUnique.h"
#include "VarnisKit/LQltUtility.h"
#include "Viewick/ILViewickManager.h"

namespace Varnis {

// Defined out of line, so both interface destructors are compiled once here and not in each file
// that includes their headers.
ILCutlaneObservable::~ILCutlaneObservable() = default;
ILCutlane::~ILCutlane() = default;

// The story board and glyph pointers are copied as pointers, so the copy refers to the same
// objects as the original.
LMovieCommandResult::LMovieCommandResult(const LMovieCommandResult& other)
    : LCommandResult(other),
      commandId(other.commandId),
      resultCode(other.resultCode),
      storyBoard(other.storyBoard),
      value1(other.value1),
      value2(other.value2),
      m_glyph(other.m_glyph)
{
    // Copy is called on the source and fills the list passed to it, so the direction is other to
    // this. The const_cast is needed because Copy is not callable on a const list.
    const_cast<LErrorFileList&>(other.errorFiles).Copy(errorFiles);
}

LMovieCommandResult& LMovieCommandResult::operator=(const LMovieCommandResult& other)
{
    // Self-assignment stops here; otherwise the error list would be copied onto itself.
    if (this == &other) return *this;
    LCommandResult::operator=(other);
    commandId = other.commandId;
    resultCode = other.resultCode;
    storyBoard = other.storyBoard;
    const_cast<LErrorFileList&>(other.errorFiles).Copy(errorFiles);
    value1 = other.value1;
    value2 = other.value2;
    m_glyph = other.m_glyph;
    return *this;
}

LMovieCommandResult::~LMovieCommandResult() = default;

// The story board wins over m_glyph when both are set, so a result of a command that shows the
// board yields the board.
ILGlyphComposite* LMovieCommandResult::GetGlyph() const
{
    return storyBoard != nullptr ? static_cast<ILGlyphComposite*>(storyBoard) : m_glyph;
}

// Returns null when memory runs out, so the caller must check it. The caller owns the package and
// ends it with Release, which deletes it.
ILCutlane* CreateCutlane(ILTaskryManager& processors, ILDvdStructManager& structure, ILTapeforge& tapeforge)
{
    return new (std::nothrow) Cutlane(processors, structure, tapeforge);
}

// ---- Conversion notices -----------------------------------------------------------

namespace CutlaneNamespace {

namespace {

// started, in progress, finished, aborted; anything else failed.
std::int32_t QueueCode(std::int32_t state)
{
    // The conversion queue's status and the processor's types 0 to 3 share this numbering, which
    // is why both branches of KeelformObserver::update use it.
    switch (state) {
    case 0: return MovieStarted;
    case 1: return MovieInProgress;
    case 2: return MovieFinished;
    case 3: return MovieAborted;
    default: return MovieConversionFailed;
    }
}

} // namespace

// Translates two kinds of report into one notice form. The argument must have been passed as an
// LCommandResult pointer, because the cast from void* adjusts nothing; the dynamic casts then find
// the real type. A report of another type is dropped without a notice.
void KeelformObserver::update(SKObservable*, void* argument)
{
    auto* base = static_cast<LCommandResult*>(argument);
    if (base == nullptr) return;
    LMovieCommandResult notice;
    notice.commandId = MovieConversion;
    if (const auto* queued = dynamic_cast<const LFileConversionResult*>(base)) {
        notice.resultCode = QueueCode(queued->status);
        notice.value1 = queued->value;
        notice.value2 = queued->remaining;
    } else if (const auto* processed = dynamic_cast<const LFileChurnwellResult*>(base)) {
        // Type 4 is a failure, split by its error code: 5 gives MovieAbortedByProcessor, any other
        // code MovieConversionFailed. A type outside 0 to 4 is reported as MovieSucceeded.
        switch (processed->m_type) {
        case 0:
        case 1:
        case 2:
        case 3: notice.resultCode = QueueCode(processed->m_type); break;
        case 4: notice.resultCode = processed->m_errorCode == 5 ? MovieAbortedByProcessor : MovieConversionFailed; break;
        default: notice.resultCode = MovieSucceeded; break;
        }
        // This kind of report sets no remaining count, so value2 keeps its initial value.
        notice.value1 = static_cast<std::int32_t>(processed->m_progress);
    } else {
        return;
    }
    // The notice lives on the stack, so its address is good only until update returns.
    m_observable.Broadcast(&notice);
}

// Handles task reports of the tape converter. A null argument passes through the casts as null and
// is dropped with the reports of other types.
void TapeforgeObserver::update(SKObservable*, void* argument)
{
    const auto* converted =
        dynamic_cast<const LTpxFileConversionResult*>(static_cast<LCommandResult*>(argument));
    // The run's own notices (started, all finished, aborted) name no task.
    if (converted == nullptr || converted->m_cut == nullptr) return;
    LMovieCommandResult notice;
    notice.commandId = MovieConversion;
    switch (converted->m_status) {
    case 0: notice.resultCode = MovieStarted; break;
    case 1: notice.resultCode = MovieInProgress; break;
    // A finished task with a nonzero error code counts as failed, so status 2 alone does not mean
    // success.
    case 2: notice.resultCode = converted->m_errorCode != 0 ? MovieConversionFailed : MovieFinished; break;
    case 3: notice.resultCode = MovieAborted; break;
    case 4: notice.resultCode = MovieConversionFailed; break;
    default: notice.resultCode = MovieSucceeded; break;
    }
    notice.value1 = static_cast<std::int32_t>(converted->m_progress);
    // The remaining tape tasks are added to the board's stream count as last stored by
    // SetMaterialCount. With 3 tasks remaining and 5 streams, value2 is 8.
    notice.value2 = static_cast<std::int32_t>(converted->m_remaining) + m_materialCount;
    m_observable.Broadcast(&notice);
}

} // namespace CutlaneNamespace

// ---- Super-chapter information ---------------------------------------------------------

CutInformation::CutInformation(ILGlyphCut* cut)
    : m_cut(cut), m_chapter(cut->IsChapter()), m_inPoint(static_cast<std::int32_t>(cut->GetInPoint()))
{
}

// Frees the cached thumbnail, so a pointer from GetThumbnail must not outlive this object.
CutInformation::~CutInformation()
{
    delete m_thumbnail;
}

// The limit belongs to the list that holds the cut. A cut without a parent, or with a parent that
// is no cut list, gives 0.
std::uint32_t CutInformation::GetMaxCutCount() const
{
    auto* list = dynamic_cast<ILGlyphCutList*>(m_cut->GetParent());
    return list != nullptr ? list->GetMaxCutCount() : 0;
}

std::uint32_t CutInformation::GetDuration() const
{
    return m_cut->GetDuration();
}

// Keeps one thumbnail, that of the last position asked for. Asking for the same position again
// returns the same pointer; asking for another frees the old image, so callers must not keep the
// earlier pointer. A negative position gives null.
TImage* CutInformation::GetThumbnail(std::int32_t positionMs)
{
    // A null image is cached too: repeating a position that gave none does not ask the cut again.
    if (positionMs == m_thumbnailAt) return m_thumbnail;
    delete m_thumbnail;
    m_thumbnail = positionMs < 0 ? nullptr : m_cut->GetThumbnailAt(static_cast<std::uint32_t>(positionMs));
    m_thumbnailAt = positionMs;
    return m_thumbnail;
}

ILCutInformation& CutInformationSet::GetAt(std::uint32_t index)
{
    // An index equal to the count is already out of range; with 3 entries, 2 is the last valid
    // one.
    if (index >= m_items.size()) throw std::out_of_range("CutInformationSet::GetAt");
    return *m_items[index];
}

// ---- Calculations -------------------------------------------------------------------------

void LayOutStoryBoard(ILGlyphCutList* board)
{
    // One cell is 100 wide and 80 high, the thumbnail plus its gap, and the position set is the
    // middle of the cell. The third cut (i = 2) gets x = 2 * 100 + 50 = 250 and y = 40.
    constexpr int kWidth = 80, kHeight = 60, kGapX = 20, kGapY = 20;
    if (board == nullptr || board->GetChildCount() == 0) return;
    // The walk uses the board's own child iterator, so a caller that is iterating the same
    // children loses its place.
    board->ResetChildIterator();
    for (int i = 0;; ++i) {
        // The cast gives null at the end of the children and also at the first child that is no
        // cut, so cuts behind such a child keep their old positions.
        auto* cut = dynamic_cast<ILGlyphCut*>(board->GetNextChild());
        if (cut == nullptr) break;
        ILGlyph& glyph = *cut;
        glyph.SetWidth(kWidth);
        glyph.SetHeight(kHeight);
        glyph.SetPositionX(i * (kWidth + kGapX) + (kWidth + kGapX) / 2);
        glyph.SetPositionY((kHeight + kGapY) / 2);
    }
}

// Sums rate times duration over the videos of each cut, rounding up to bytes per cut and to
// megabytes at the end. For one non-MPEG video of 10,000 ms at a board rate of 8,000,000 without
// bilingual sound: (16,000,000 + 384,000 + 1,536,000) * 10 = 179,200,000 bits, or 22,400,000
// bytes, which rounds up to 22. An empty board needs 0.
std::uint64_t NeededWorkFolderMegabytes(ILGlyphCutList& board)
{
    constexpr std::uint64_t kCompressedAudio = 384000, kSystem = 1536000;
    const std::uint64_t audio = kCompressedAudio * (board.HasBilingualMovie() ? 3 : 1);
    std::uint64_t bytes = 0;
    for (std::uint32_t c = 0; c < board.GetChildCount(); ++c) {
        ILGlyphCut* cut = board.GetCut(c);
        if (cut == nullptr) continue;
        // The rate starts again from the board's setting for each cut, so an MPEG-2 rate carries
        // over within its cut but not into the next.
        std::uint64_t rate = board.GetMovieFormat().bitRate;
        std::uint64_t bits = 0;
        for (std::uint32_t m = 0; m < cut->GetChildCount(); ++m) {
            ILGlyphVideo* video = cut->GetVideo(m);
            if (video == nullptr) continue;
            const LVideoFormat format = video->GetVideoFormat();
            // This range test relies on the MPEG-2 formats lying next to each other in
            // LVideoFormat; a format inserted between them would count as MPEG-2.
            const bool mpeg2 = format >= VIDEO_FORMAT_MPEG2_PS && format <= VIDEO_FORMAT_MPEG2_VIDEO;
            const bool mpeg1 = format == VIDEO_FORMAT_MPEG1 || format == VIDEO_FORMAT_MPEG1_VIDEO;
            // An MPEG-2 source keeps its own rate; so do the videos after it.
            if (mpeg2) rate = video->GetMediaBitRate();
            // Material that is neither MPEG-1 nor MPEG-2 is counted at twice the video rate. Audio
            // and system overhead are added once in either case.
            const std::uint64_t factor = mpeg1 || mpeg2 ? 1 : 2;
            // Durations are in milliseconds, hence the division by 1000. The product is formed in
            // 64 bits, and dividing last keeps fractions of a second.
            bits += (rate * factor + audio + kSystem) * video->GetDuration() / 1000;
        }
        bytes += (bits + 7) / 8;
    }
    return (bytes + 1048575) / 1048576;
}

// ---- Commands ---------------------------------------------------------------------------------

namespace CutlaneCommands {

MovieCommand::MovieCommand(ILCommandObservable& sink, ILDvdStructManager& structure, std::int32_t id)
    : ILCommand(sink, ONE_SHOT), m_structure(structure)
{
    m_result.commandId = id;
}

MovieCommand::~MovieCommand() = default;

// The board is fetched after work(), so the result shows the state after the edit. This also
// happens when work() set a failure code. The returned pointer refers to a member and is valid as
// long as the command.
void* MovieCommand::executeProcess()
{
    work();
    if (showsStoryBoard()) {
        m_result.storyBoard = m_structure.GetStoryBoard();
        LayOutStoryBoard(m_result.storyBoard);
    }
    return &m_result;
}

void CommandCreateCut::work()
{
    ILGlyphCut* cut = nullptr;
    switch (m_kind) {
    case Plain: cut = m_structure.CreateCut(m_source, m_result.errorFiles); break;
    case ForciblyRegulate: cut = m_structure.CreateCutWithForciblyRegulate(m_source, m_result.errorFiles); break;
    case Converting: cut = m_structure.CreateCutWithConverting(m_source, m_result.errorFiles); break;
    }
    // A null cut is the model's sign of failure. On success the result code stays as it was
    // initialised; the other commands follow the same rule.
    if (cut == nullptr) m_result.resultCode = MovieFailed;
}

// The reference taken here keeps the capsule alive until the command is destroyed, even if the
// caller releases its own first. A null capsule is accepted and fails later in work().
CommandCreateCutFromOrvelle::CommandCreateCutFromOrvelle(ILCommandObservable& o, ILDvdStructManager& s,
                                                         ILOrvelle* capsule)
    : MovieCommand(o, s, MovieCreateCutFromOrvelle), m_capsule(capsule)
{
    if (m_capsule) m_capsule->AddRef();
}

CommandCreateCutFromOrvelle::~CommandCreateCutFromOrvelle()
{
    if (m_capsule) m_capsule->Release();
}

void CommandCreateCutFromOrvelle::work()
{
    if (m_capsule == nullptr) {
        m_result.resultCode = MovieFailed;
        return;
    }
    const std::uint32_t scenes = m_capsule->GetNumberOfScenes();
    const int made = m_structure.CreateCutsFromOrvelle(*m_capsule, m_result.errorFiles);
    // No cut made is a failure; fewer cuts than scenes is a partial success. With 5 scenes, 0 cuts
    // gives MovieFailed, 3 give MovieSomeScenesLost and 5 leave the code alone. Testing for made
    // <= 0 first keeps a negative value out of the unsigned comparison.
    if (made <= 0)
        m_result.resultCode = MovieFailed;
    else if (static_cast<std::uint32_t>(made) < scenes)
        m_result.resultCode = MovieSomeScenesLost;
}

void CommandCreateCuts::work()
{
    const bool made = m_superChapter ? m_structure.CreateCutsWithSuperChapter(m_sources, m_result.errorFiles)
                                     : m_structure.CreateCutsWithoutDuplicateCheck(m_sources, m_result.errorFiles);
    if (!made) m_result.resultCode = MovieFailed;
}

void CommandRemoveCut::work()
{
    // Removing and restoring share this command; a false return from either means MovieNotChanged
    // and not MovieFailed.
    if (!(m_restore ? m_structure.RestoreCut() : m_structure.RemoveCut())) m_result.resultCode = MovieNotChanged;
}

void CommandMoveSelectedCutsTo::work()
{
    if (!m_structure.MoveSelectedCutsTo(m_index)) m_result.resultCode = MovieNotChanged;
}

void CommandCombineCut::work()
{
    // The model answers with a number: 1 and 3 are translated, any other value leaves the result
    // code as it was.
    switch (m_structure.CombineCut(m_first, m_second)) {
    case 1: m_result.resultCode = MovieFailed; break;
    case 3: m_result.resultCode = MovieNotCombinable; break;
    default: break;
    }
}

void CommandSetSuperChapterTitle::work()
{
    // A false return from the model is reported as MovieNotChapter.
    if (!m_structure.SetSuperChapterTitle(m_cut, m_title)) m_result.resultCode = MovieNotChapter;
}

void CommandDivideCut::work()
{
    // A position before the cut divides nothing.
    if (m_position < 0) {
        // Checked before the cast below, which would turn -1 into 4294967295, a position far
        // beyond the cut.
        m_result.resultCode = MovieFailed;
        return;
    }
    switch (m_structure.DivideCut(m_index, static_cast<std::uint32_t>(m_position))) {
    case 1: m_result.resultCode = MovieFailed; break;
    case 2: m_result.resultCode = MovieCutLimit; break;
    case 3: m_result.resultCode = MovieNotDividable; break;
    default: break;
    }
}

} // namespace CutlaneCommands

// ---- The package ----------------------------------------------------------------------------

namespace Commands = CutlaneCommands;

// The converter's wait without a limit.
constexpr unsigned long kForever = 0xFFFFFFFFul;

// The base class is built before m_observable exists, so the observable is handed to it in the
// body, once the members are ready.
Cutlane::Cutlane(ILTaskryManager& processors, ILDvdStructManager& model, ILTapeforge& tapeforge)
    : ILCutlane(processors, model),
      m_tapeforge(tapeforge),
      m_structureObserver(m_observable),
      m_converterObserver(m_observable)
{
    setCommandObservable(&m_observable);
}

Cutlane::~Cutlane()
{
    // An owner that forgot DetachObservers must not leave the converter and
    // the model calling into a freed package.
    DetachObservers();
    // The manager exists only if GetViewickManager was called.
    if (m_viewickManager != nullptr) m_viewickManager->Release();
}

// Hands the command to the task runner and does not delete it here. A return of 0 only says that
// execute gave back something: a command whose work failed still returns its result, so the
// outcome of an edit must be read from the result code.
int Cutlane::run(ILCommand* command)
{
    return getTaskry().execute(command) != nullptr ? 0 : -1;
}

int Cutlane::CreateCutFromOrvelle(ILOrvelle* capsule)
{
    return run(new Commands::CommandCreateCutFromOrvelle(getCommandObservable(), getDvdStructManager(), capsule));
}

int Cutlane::CreateCut(const LVideoSource& source)
{
    return run(new Commands::CommandCreateCut(getCommandObservable(), getDvdStructManager(), source,
                                              Commands::CommandCreateCut::Plain));
}

int Cutlane::CreateCut(const LFile& file)
{
    return CreateCut(LVideoSource(file, false));
}

int Cutlane::CreateCutWithForciblyRegulate(const LVideoSource& source)
{
    return run(new Commands::CommandCreateCut(getCommandObservable(), getDvdStructManager(), source,
                                              Commands::CommandCreateCut::ForciblyRegulate));
}

int Cutlane::CreateCutWithConverting(const LVideoSource& source)
{
    return run(new Commands::CommandCreateCut(getCommandObservable(), getDvdStructManager(), source,
                                              Commands::CommandCreateCut::Converting));
}

int Cutlane::CreateCutWithConverting(const LFile& file)
{
    return CreateCutWithConverting(LVideoSource(file, false));
}

int Cutlane::CreateCutsWithSuperChapter(const LVideoSourceList& sources)
{
    return run(new Commands::CommandCreateCuts(getCommandObservable(), getDvdStructManager(), sources, true));
}

int Cutlane::CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources)
{
    return run(new Commands::CommandCreateCuts(getCommandObservable(), getDvdStructManager(), sources, false));
}

int Cutlane::RemoveCut()
{
    return run(new Commands::CommandRemoveCut(getCommandObservable(), getDvdStructManager(), false));
}

int Cutlane::RestoreCut()
{
    return run(new Commands::CommandRemoveCut(getCommandObservable(), getDvdStructManager(), true));
}

// A missing board counts as no material.
std::int32_t Cutlane::materialCount()
{
    ILGlyphCutList* board = GetStoryBoard();
    return board != nullptr ? static_cast<std::int32_t>(board->GetStreamCount()) : 0;
}

// Must be called before conversion notices can reach the package's observers. The material count
// is stored here and again in StartCutConversion; cuts added in between do not change it.
void Cutlane::AttachObservers()
{
    getDvdStructManager().AddObserver(&m_structureObserver);
    m_tapeforge.AddObserver(&m_converterObserver);
    m_converterObserver.SetMaterialCount(materialCount());
}

// Undoes AttachObservers in reverse order. The destructor calls it again even after an owner has
// done so.
void Cutlane::DetachObservers()
{
    m_tapeforge.RemoveObserver(&m_converterObserver);
    getDvdStructManager().RemoveObserver(&m_structureObserver);
}

bool Cutlane::IsFileInStoryBoard(const LFile& file)
{
    ILGlyphCutList* board = GetStoryBoard();
    return board != nullptr && board->HasSourceFile(file);
}

ILGlyphCutList* Cutlane::GetMovieTrash()
{
    return getDvdStructManager().GetMovieTrash();
}

ILGlyphCutList* Cutlane::GetStoryBoard()
{
    return getDvdStructManager().GetStoryBoard();
}

std::uint32_t Cutlane::GetStoryBoardCutCount()
{
    ILGlyphCutList* board = GetStoryBoard();
    return board != nullptr ? board->GetChildCount() : 0;
}

std::uint32_t Cutlane::GetStoryBoardSourceCount()
{
    ILGlyphCutList* board = GetStoryBoard();
    return board != nullptr ? board->GetSourceCount() : 0;
}

// Created on first use and kept until the destructor releases it, so callers must not release it
// themselves. If creation gives null, the next call tries again.
ILViewickManager* Cutlane::GetViewickManager()
{
    if (m_viewickManager == nullptr) m_viewickManager = CreateViewickManager();
    return m_viewickManager;
}

ILPlayable* Cutlane::GetPlayingCutList()
{
    return getDvdStructManager().GetPlayingCutList();
}

int Cutlane::MoveSelectedCutsTo(std::uint32_t index)
{
    return run(new Commands::CommandMoveSelectedCutsTo(getCommandObservable(), getDvdStructManager(), index));
}

int Cutlane::CombineCut(std::uint32_t first, std::uint32_t second)
{
    return run(new Commands::CommandCombineCut(getCommandObservable(), getDvdStructManager(), first, second));
}

int Cutlane::SetSuperChapterTitle(ILGlyphCut* cut, const LString& title)
{
    return run(new Commands::CommandSetSuperChapterTitle(getCommandObservable(), getDvdStructManager(), cut, title));
}

void Cutlane::SetStoryBoardEncodeSetting(LMovieFormat setting)
{
    if (ILGlyphCutList* board = GetStoryBoard()) board->SetMovieFormat(setting);
}

// Points at the format object the board hands out by reference, not at a copy, so it must not be
// used after the board is gone. Null without a board.
const LMovieFormat* Cutlane::GetStoryBoardEncodeSetting()
{
    ILGlyphCutList* board = GetStoryBoard();
    return board != nullptr ? &board->GetMovieFormat() : nullptr;
}

bool Cutlane::StartCreatingDvdImageSources()
{
    return getDvdStructManager().StartCreatingDvdImageSources();
}

int Cutlane::ClearDvdImageSources()
{
    return getDvdStructManager().ClearDvdImageSources();
}

int Cutlane::PrepareDvdImageSources()
{
    return getDvdStructManager().PrepareDvdImageSources();
}

void Cutlane::ApplyMpegModeToCuts()
{
    getDvdStructManager().ApplyMpegModeToCuts();
}

// The count is stored before the converter starts, so its first notices already add the right
// number. The MPEG mode is applied to the cuts here only if ConvertFiles returns 0.
void Cutlane::StartCutConversion()
{
    m_converterObserver.SetMaterialCount(materialCount());
    if (m_tapeforge.ConvertFiles() == 0) getDvdStructManager().ApplyMpegModeToCuts();
}

// Aborts the tape converter and waits for it without a time limit before aborting the model's
// conversions and its image sources. The calling thread is blocked during that wait.
void Cutlane::StopCutConversion()
{
    m_tapeforge.Abort();
    m_tapeforge.WaitForCompletion(kForever);
    getDvdStructManager().AbortConversions();
    getDvdStructManager().AbortCreatingDvdImageSources();
}

// Waits in the order of the stages: the tape converter, then the model's conversions, then the
// image sources. The first wait has no time limit.
void Cutlane::WaitForCutConversion()
{
    m_tapeforge.WaitForCompletion(kForever);
    getDvdStructManager().WaitForConversions();
    getDvdStructManager().EndCreatingDvdImageSources();
}

void Cutlane::RearrangeSuperChapters(int)
{
    getDvdStructManager().RearrangeSuperChapters();
}

void Cutlane::SetStoryBoardAspectWide()
{
    if (ILGlyphCutList* board = GetStoryBoard()) board->SetAspectWide();
}

void Cutlane::SetStoryBoardAspectNormal()
{
    if (ILGlyphCutList* board = GetStoryBoard()) board->SetAspectNormal();
}

void Cutlane::SetStoryBoardAspectDependentOnFile()
{
    if (ILGlyphCutList* board = GetStoryBoard()) board->SetAspectDependentOnFile();
}

// Rebuilds the one set the package keeps, so entries and thumbnails from an earlier call become
// invalid. The set is empty when there is no board. Filling it moves the board's own cut iterator.
ILCutInformationSet* Cutlane::GetCutInformationSet()
{
    m_cutInformationSet.Clear();
    ILGlyphCutList* board = GetStoryBoard();
    if (board == nullptr) return &m_cutInformationSet;
    m_cutInformationSet.SetChaptersPerSuperChapter(board->GetValue());
    for (board->ResetCutIterator(); board->HasCurrentCut(); board->NextCut())
        m_cutInformationSet.Add(board->GetCurrentCut());
    return &m_cutInformationSet;
}

// Writes the edited values back to the cuts. The entries hold plain cut pointers, so the cuts must
// still exist, and in points must not be negative because they are cast to unsigned. The set is
// cleared afterwards: a second call does nothing, and the caller's entries are gone.
void Cutlane::ApplyCutInformationSet()
{
    for (const auto& information : m_cutInformationSet.Items()) {
        ILGlyphCut* cut = information->GetCut();
        cut->SetChapter(information->IsChapter());
        cut->SetInPoint(static_cast<std::uint32_t>(information->GetInPoint()));
    }
    m_cutInformationSet.Clear();
}

int Cutlane::DivideCut(std::uint32_t index, std::int32_t position)
{
    return run(new Commands::CommandDivideCut(getCommandObservable(), getDvdStructManager(), index, position));
}

void Cutlane::RefreshStoryBoardMaterials()
{
    if (ILGlyphCutList* board = GetStoryBoard()) board->DeleteConvertedMpegs();
}

// Unlike the other board queries, which give a neutral value without a board, this one throws.
bool Cutlane::IsStoryBoardFinishConversion()
{
    ILGlyphCutList* board = GetStoryBoard();
    if (board == nullptr) throw NullPointerException("Cutlane::IsStoryBoardFinishConversion");
    return board->IsDvdReady();
}

// The need is in megabytes, so the free space is compared as megabytes too. Exactly enough counts
// as enough; a missing board or missing settings count as not enough.
bool Cutlane::HasEnoughWorkFolderSpace()
{
    ILGlyphCutList* board = GetStoryBoard();
    LUnique* settings = LUnique::GetInstance();
    if (board == nullptr || settings == nullptr) return false;
    const std::uint64_t need = NeededWorkFolderMegabytes(*board);
    return settings->GetWorkFolder().GetFreeDiskSpace() >= need;
}

void Cutlane::ClearMaterialCache()
{
    getDvdStructManager().ClearMaterialCache();
}

bool Cutlane::IsForciblyRegulate()
{
    LUnique* settings = LUnique::GetInstance();
    return settings != nullptr && settings->IsForciblyRegulate();
}

// The setting is stored before the conversion restarts. Switching it off leaves the running
// conversion and the finished material alone.
void Cutlane::SetForciblyRegulate(bool on)
{
    LUnique* settings = LUnique::GetInstance();
    if (settings == nullptr) return;
    settings->SetForciblyRegulate(on);
    if (on) reRegulate(IsRepairModeStrong());
}

bool Cutlane::IsRepairModeStrong()
{
    LUnique* settings = LUnique::GetInstance();
    return settings != nullptr && settings->IsRepairModeStrong();
}

// The mode matters to existing material only while forced regulation is on, so only then is the
// conversion restarted, for strong and normal mode alike. The old value is not compared: setting
// the same mode again restarts it too.
void Cutlane::SetRepairModeStrong(bool on)
{
    LUnique* settings = LUnique::GetInstance();
    if (settings == nullptr) return;
    settings->SetRepairModeStrong(on);
    if (IsForciblyRegulate()) reRegulate(on);
}

// The conversion is stopped, and waited for, before the board is marked, so the marks are not set
// while the tape converter is still running; the restart then works from the new marks. Without a
// board nothing is stopped.
void Cutlane::reRegulate(bool strong)
{
    ILGlyphCutList* board = GetStoryBoard();
    if (board == nullptr) return;
    StopCutConversion();
    board->RequireRegulation(strong);
    StartCutConversion();
}

} // namespace Varnis
