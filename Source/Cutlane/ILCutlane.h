#pragma once
// The movie package: the story board (the cuts that make the disc's movie
// title) and the movie trash as editing commands: cuts from files, from
// recorder capsules and from captured lists; removing, restoring, moving,
// combining and dividing cuts; super-chapter titles and marks; the
// background conversion of the cuts' material and whether the work folder
// can hold it; the preview player.
//
// Commands run on the caller's thread; their LMovieCommandResult reaches the
// observers (through an ILCutlaneObservable) before the operation returns.
// Conversion notices (command id 14) come from the conversion threads once
// AttachObservers has run; observers copy them and marshal them to their
// own thread. The caller serialises calls into the package.
//
// The operations keep the order of the package's table.
#include <cstdint>

#include "CutlaneExport.h"
#include "ILCutInformation.h"
#include "Keelform/ILGlyphFwd.h"
#include "Taskry/ILCommandController.h"
#include "VarnisKit/LMovieFormat.h"

class SKObserver;

namespace Varnis {

class ILOrvelle;
class ILPlayable;
class ILTapeforge;
class ILViewickManager;
class LFile;
class LString;
class LVideoSource;
class LVideoSourceList;

class CUTLANE_API ILCutlane : public ILCommandController {
public:
    ILCommandObservable& getObservable() override = 0;

protected:
    virtual ~ILCutlane();

public:
    // Deletes the package; DetachObservers first.
    virtual void Release() = 0;
    virtual int CreateCutFromOrvelle(ILOrvelle* capsule) = 0;
    virtual int CreateCut(const LVideoSource& source) = 0;
    virtual int CreateCut(const LFile& file) = 0;
    virtual int CreateCutWithForciblyRegulate(const LVideoSource& source) = 0;
    virtual int CreateCutWithConverting(const LVideoSource& source) = 0;
    virtual int CreateCutWithConverting(const LFile& file) = 0;
    virtual int CreateCutsWithSuperChapter(const LVideoSourceList& sources) = 0;
    virtual int CreateCutsWithoutDuplicateCheck(const LVideoSourceList& sources) = 0;
    // The selected cuts to the trash, and the trash's selected cuts back.
    virtual int RemoveCut() = 0;
    virtual int RestoreCut() = 0;
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    // Conversion notices reach the observers between these two.
    virtual void AttachObservers() = 0;
    virtual void DetachObservers() = 0;
    virtual bool IsFileInStoryBoard(const LFile& file) = 0;
    virtual ILGlyphCutList* GetMovieTrash() = 0;
    virtual ILGlyphCutList* GetStoryBoard() = 0;
    virtual std::uint32_t GetStoryBoardCutCount() = 0;
    virtual std::uint32_t GetStoryBoardSourceCount() = 0;
    // Made on the first call, owned by the package.
    virtual ILViewickManager* GetViewickManager() = 0;
    virtual ILPlayable* GetPlayingCutList() = 0;
    virtual int MoveSelectedCutsTo(std::uint32_t index) = 0;
    virtual int CombineCut(std::uint32_t first, std::uint32_t second) = 0;
    virtual int SetSuperChapterTitle(ILGlyphCut* cut, const LString& title) = 0;
    virtual void SetStoryBoardEncodeSetting(LMovieFormat setting) = 0;
    virtual const LMovieFormat* GetStoryBoardEncodeSetting() = 0;
    virtual bool StartCreatingDvdImageSources() = 0;
    virtual int ClearDvdImageSources() = 0;
    virtual int PrepareDvdImageSources() = 0;
    virtual void ApplyMpegModeToCuts() = 0;
    virtual void StartCutConversion() = 0;
    virtual void StopCutConversion() = 0;
    virtual void WaitForCutConversion() = 0;
    // The model regroups by its own rule; the value is not used.
    virtual void RearrangeSuperChapters(int unused) = 0;
    virtual void SetStoryBoardAspectWide() = 0;
    virtual void SetStoryBoardAspectNormal() = 0;
    virtual void SetStoryBoardAspectDependentOnFile() = 0;
    // Valid until the next call, ApplyCutInformationSet or Release.
    virtual ILCutInformationSet* GetCutInformationSet() = 0;
    virtual void ApplyCutInformationSet() = 0;
    virtual int DivideCut(std::uint32_t index, std::int32_t position) = 0;
    virtual void RefreshStoryBoardMaterials() = 0;
    // NullPointerException without a story board.
    virtual bool IsStoryBoardFinishConversion() = 0;
    virtual bool HasEnoughWorkFolderSpace() = 0;
    virtual void ClearMaterialCache() = 0;
    virtual bool IsForciblyRegulate() = 0;
    virtual void SetForciblyRegulate(bool on) = 0;
    virtual bool IsRepairModeStrong() = 0;
    virtual void SetRepairModeStrong(bool on) = 0;

protected:
    ILCutlane(ILTaskryManager& processors, ILDvdStructManager& model)
        : ILCommandController(processors, model) { }
};

// The package, or null when no memory can be had.
CUTLANE_API ILCutlane* CreateCutlane(ILTaskryManager& processors, ILDvdStructManager& structure,
                                     ILTapeforge& tapeforge);

} // namespace Varnis
