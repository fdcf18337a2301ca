/*
 * Declares how edits, conversion notices and super-chapter settings fit together inside the
 * package. Cutlane owns one observable, and its commands and both observers report through it. A
 * command copies its arguments when it is built, does its edit in work() and carries the outcome
 * in its own result. Super-chapter settings are edited in a detached set instead:
 * GetCutInformationSet fills it from the story board, and ApplyCutInformationSet writes it back
 * and empties it.
 */
#pragma once
// The movie package behind ILCutlane: its observable, the observers that
// turn the conversion reports into the package's results, the command
// family, the super-chapter information set and the story board's layout.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ILCutlane.h"
#include "ILCutlaneObservable.h"
#include "LMovieCommandResult.h"
#include "Pfsrc/SKObservable.h"
#include "Taskry/ILCommand.h"
#include "Taskry/PackageObservable.h"
#include "Utility/LString.h"
#include "Utility/LVideoSource.h"

namespace Varnis {

using CutlaneObservable = PackageObservable<ILCutlaneObservable>;

namespace CutlaneNamespace {

// The structure model's relay of the conversion queue and the conversion
// processor, as conversion notices (command 14).
class KeelformObserver : public SKObserver {
public:
    // Keeps a reference, so the observable must outlive the observer; in Cutlane both are members
    // of the same object.
    explicit KeelformObserver(CutlaneObservable& observable) : m_observable(observable) { }
    void update(SKObservable* source, void* argument) override;

private:
    CutlaneObservable& m_observable;
};

// The tape converter's task reports as conversion notices; its run's own
// notices (no task) are not passed on.
class TapeforgeObserver : public SKObserver {
public:
    explicit TapeforgeObserver(CutlaneObservable& observable) : m_observable(observable) { }
    void update(SKObservable* source, void* argument) override;
    // Sets the number added to the remaining tasks in later notices; notices already sent are not
    // changed.
    void SetMaterialCount(std::int32_t count) { m_materialCount = count; }
    std::int32_t GetMaterialCount() const { return m_materialCount; }

private:
    CutlaneObservable& m_observable;
    // Atomic, so that the count can be set on one thread while a converter notice reads it on
    // another.
    std::atomic<std::int32_t> m_materialCount{0};
};

} // namespace CutlaneNamespace

// ---- Super-chapter information --------------------------------------------------

class CutInformation : public ILCutInformation {
public:
    // Reads the chapter flag and in point once, so the cut must not be null and later changes to
    // it do not show here.
    explicit CutInformation(ILGlyphCut* cut);
    ~CutInformation() override;
    // Not copyable, because two copies would both delete the same thumbnail.
    CutInformation(const CutInformation&) = delete;
    CutInformation& operator=(const CutInformation&) = delete;

    bool IsChapter() const override { return m_chapter; }
    // Changes the local value only; the cut is untouched until Cutlane::ApplyCutInformationSet.
    void SetChapter(bool chapter) override { m_chapter = chapter; }
    std::uint32_t GetMaxCutCount() const override;
    std::uint32_t GetDuration() const override;
    std::int32_t GetInPoint() const override { return m_inPoint; }
    void SetInPoint(std::int32_t position) override { m_inPoint = position; }
    // The returned image stays owned by this object and is replaced when another position is asked
    // for.
    TImage* GetThumbnail(std::int32_t positionMs) override;
    ILGlyphCut* GetCut() const { return m_cut; }

private:
    ILGlyphCut* m_cut; // not owned
    bool m_chapter;
    std::int32_t m_inPoint;
    TImage* m_thumbnail = nullptr; // owned
    // The position m_thumbnail was made for. Starting at -1 with a null image is consistent, as
    // negative positions have no thumbnail.
    std::int32_t m_thumbnailAt = -1;
};

// Owns its entries but not the cuts they point to, so it must be applied or cleared before those
// cuts are destroyed.
class CutInformationSet : public ILCutInformationSet {
public:
    std::int32_t GetChaptersPerSuperChapter() const override { return m_chaptersPerSuperChapter; }
    // Throws std::out_of_range for a bad index. The reference ends with the next Clear.
    ILCutInformation& GetAt(std::uint32_t index) override;
    std::uint32_t GetCount() const override { return static_cast<std::uint32_t>(m_items.size()); }
    // Destroys the entries together with their thumbnails; the chapters-per-super-chapter value
    // stays.
    void Clear() { m_items.clear(); }
    void SetChaptersPerSuperChapter(std::int32_t value) { m_chaptersPerSuperChapter = value; }
    void Add(ILGlyphCut* cut) { m_items.push_back(std::make_unique<CutInformation>(cut)); }
    const std::vector<std::unique_ptr<CutInformation>>& Items() const { return m_items; }

private:
    std::int32_t m_chaptersPerSuperChapter = 0;
    // Held by pointer, so an entry keeps its address when the vector grows.
    std::vector<std::unique_ptr<CutInformation>> m_items;
};

// ---- Calculations -------------------------------------------------------------------

// Lays the story board's leading cuts out as thumbnails of 80 x 60 with
// gaps of 20: centres at x = 100 i + 50, y = 40.
void LayOutStoryBoard(ILGlyphCutList* board);

// Megabytes the converted material of the story board takes, at the board's
// encode setting (an MPEG-2 video keeps its own rate for it and the
// following videos of its cut), with the audio of a bilingual board three
// times over.
std::uint64_t NeededWorkFolderMegabytes(ILGlyphCutList& board);

// ---- Commands -----------------------------------------------------------------------

namespace CutlaneCommands {

// Base of the package's edits. A subclass implements work(), which sets m_result.resultCode only
// when something went wrong; executeProcess adds the story board afterwards.
class MovieCommand : public ILCommand {
public:
    MovieCommand(ILCommandObservable& sink, ILDvdStructManager& structure, std::int32_t id);
    ~MovieCommand() override;
    // The subclass's work, then the story board and its layout.
    void* executeProcess() override;

protected:
    virtual void work() = 0;
    // False: the result names no story board and nothing is laid out.
    virtual bool showsStoryBoard() const { return true; }
    // Not owned; the model must outlive the command.
    ILDvdStructManager& m_structure;
    // Lives in the command, and executeProcess returns its address, so a receiver that needs it
    // longer must copy it.
    LMovieCommandResult m_result;
};

class CommandCreateCut : public MovieCommand {
public:
    enum Kind { Plain, ForciblyRegulate, Converting };
    // Only Converting has a command id of its own. A forcibly regulated cut is reported as
    // MovieCreateCut, so observers cannot tell it from a plain one.
    CommandCreateCut(ILCommandObservable& o, ILDvdStructManager& s, const LVideoSource& source, Kind kind)
        : MovieCommand(o, s, kind == Converting ? MovieCreateCutWithConverting : MovieCreateCut), m_source(source),
          m_kind(kind) { }

private:
    void work() override;
    // A copy, so the caller's source may be gone by the time the command runs.
    LVideoSource m_source;
    Kind m_kind;
};

class CommandCreateCutFromOrvelle : public MovieCommand {
public:
    // Holds a reference on the capsule for the command's life.
    CommandCreateCutFromOrvelle(ILCommandObservable& o, ILDvdStructManager& s, ILOrvelle* capsule);
    ~CommandCreateCutFromOrvelle() override;

private:
    void work() override;
    // Counted reference, may be null; released in the destructor.
    ILOrvelle* m_capsule;
};

// Makes several cuts in one command. The flag picks both the command id and the model call, so the
// two cannot disagree.
class CommandCreateCuts : public MovieCommand {
public:
    CommandCreateCuts(ILCommandObservable& o, ILDvdStructManager& s, const LVideoSourceList& sources,
                      bool superChapter)
        : MovieCommand(o, s, superChapter ? MovieCreateCutsWithSuperChapter : MovieCreateCutsWithoutDuplicateCheck),
          m_sources(sources), m_superChapter(superChapter) { }

private:
    void work() override;
    LVideoSourceList m_sources;
    bool m_superChapter;
};

// Serves removal and restoring, which differ in the id reported and the model call made.
class CommandRemoveCut : public MovieCommand {
public:
    CommandRemoveCut(ILCommandObservable& o, ILDvdStructManager& s, bool restore)
        : MovieCommand(o, s, restore ? MovieRestoreCut : MovieRemoveCut), m_restore(restore) { }

private:
    void work() override;
    bool m_restore;
};

class CommandMoveSelectedCutsTo : public MovieCommand {
public:
    CommandMoveSelectedCutsTo(ILCommandObservable& o, ILDvdStructManager& s, std::uint32_t index)
        : MovieCommand(o, s, MovieMoveSelectedCutsTo), m_index(index) { }

private:
    void work() override;
    std::uint32_t m_index;
};

// The two indices go to the model in the order given; neither is checked here.
class CommandCombineCut : public MovieCommand {
public:
    CommandCombineCut(ILCommandObservable& o, ILDvdStructManager& s, std::uint32_t a, std::uint32_t b)
        : MovieCommand(o, s, MovieCombineCut), m_first(a), m_second(b) { }

private:
    void work() override;
    std::uint32_t m_first;
    std::uint32_t m_second;
};

class CommandSetSuperChapterTitle : public MovieCommand {
public:
    CommandSetSuperChapterTitle(ILCommandObservable& o, ILDvdStructManager& s, ILGlyphCut* cut, const LString& title)
        : MovieCommand(o, s, MovieSetSuperChapterTitle), m_cut(cut), m_title(title) { }

private:
    void work() override;
    // The title changes no layout, so the result carries no story board and positions stay as they
    // are.
    bool showsStoryBoard() const override { return false; }
    // A plain pointer without a reference: the cut must still exist when the command runs.
    ILGlyphCut* m_cut;
    LString m_title;
};

class CommandDivideCut : public MovieCommand {
public:
    CommandDivideCut(ILCommandObservable& o, ILDvdStructManager& s, std::uint32_t index, std::int32_t position)
        : MovieCommand(o, s, MovieDivideCut), m_index(index), m_position(position) { }

private:
    void work() override;
    std::uint32_t m_index;
    // Signed, unlike the model's parameter, so that work() can refuse a negative position before
    // converting it.
    std::int32_t m_position;
};

} // namespace CutlaneCommands

// ---- The package ------------------------------------------------------------------------

class Cutlane final : public ILCutlane {
public:
    // Keeps references to the three services, which must outlive the package.
    Cutlane(ILTaskryManager& processors, ILDvdStructManager& model, ILTapeforge& tapeforge);
    ~Cutlane() override;

    ILCommandObservable& getObservable() override { return m_observable; }
    // Not a counted release: one call destroys the package, so it must have a single owner.
    void Release() override { delete this; }
    int CreateCutFromOrvelle(ILOrvelle* capsule) override;
    int CreateCut(const LVideoSource& source) override;
    int CreateCut(const LFile& file) override;
    int CreateCutWithForciblyRegulate(const LVideoSource& source) override;
    int CreateCutWithConverting(const LVideoSource& source) override;
    int CreateCutWithConverting(const LFile& file) override;
    int CreateCutsWithSuperChapter(const LVideoSourceList& sources) override;
    int CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources) override;
    int RemoveCut() override;
    int RestoreCut() override;
    void AddObserver(SKObserver* observer) override { m_observable.addObserver(observer); }
    void RemoveObserver(SKObserver* observer) override { m_observable.deleteObserver(observer); }
    void AttachObservers() override;
    void DetachObservers() override;
    bool IsFileInStoryBoard(const LFile& file) override;
    ILGlyphCutList* GetMovieTrash() override;
    ILGlyphCutList* GetStoryBoard() override;
    std::uint32_t GetStoryBoardCutCount() override;
    std::uint32_t GetStoryBoardSourceCount() override;
    ILViewickManager* GetViewickManager() override;
    ILPlayable* GetPlayingCutList() override;
    int MoveSelectedCutsTo(std::uint32_t index) override;
    int CombineCut(std::uint32_t first, std::uint32_t second) override;
    int SetSuperChapterTitle(ILGlyphCut* cut, const LString& title) override;
    void SetStoryBoardEncodeSetting(LMovieFormat setting) override;
    const LMovieFormat* GetStoryBoardEncodeSetting() override;
    bool StartCreatingDvdImageSources() override;
    int ClearDvdImageSources() override;
    int PrepareDvdImageSources() override;
    void ApplyMpegModeToCuts() override;
    void StartCutConversion() override;
    void StopCutConversion() override;
    void WaitForCutConversion() override;
    void RearrangeSuperChapters(int unused) override;
    void SetStoryBoardAspectWide() override;
    void SetStoryBoardAspectNormal() override;
    void SetStoryBoardAspectDependentOnFile() override;
    ILCutInformationSet* GetCutInformationSet() override;
    void ApplyCutInformationSet() override;
    int DivideCut(std::uint32_t index, std::int32_t position) override;
    void RefreshStoryBoardMaterials() override;
    bool IsStoryBoardFinishConversion() override;
    bool HasEnoughWorkFolderSpace() override;
    void ClearMaterialCache() override;
    bool IsForciblyRegulate() override;
    void SetForciblyRegulate(bool on) override;
    bool IsRepairModeStrong() override;
    void SetRepairModeStrong(bool on) override;

    std::int32_t MaterialCount() const { return m_converterObserver.GetMaterialCount(); }

private:
    // Common path of the editing calls: 0 if the task runner's execute returned non-null,
    // otherwise -1.
    int run(ILCommand* command);
    // Asks the board for its stream count now, while MaterialCount returns the number last stored
    // in the converter observer.
    std::int32_t materialCount();
    // Restarts the conversion after a change to the regulation settings.
    void reRegulate(bool strong);

    ILTapeforge& m_tapeforge;
    // Declared before the two observers that refer to it: members are destroyed in reverse order,
    // so it goes after them.
    CutlaneObservable m_observable;
    CutlaneNamespace::KeelformObserver m_structureObserver;
    CutlaneNamespace::TapeforgeObserver m_converterObserver;
    // Null until GetViewickManager is first called.
    ILViewickManager* m_viewickManager = nullptr; // owned
    // The single set handed out by GetCutInformationSet; callers get a pointer to this member, not
    // a copy.
    CutInformationSet m_cutInformationSet;
};

} // namespace Varnis
