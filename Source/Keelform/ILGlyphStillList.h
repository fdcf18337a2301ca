#pragma once
// The project's still list as other packages hold it: a composite whose
// children are the still pictures of the still title, in disc order.
#include <cstdint>
#include <memory>
#include <vector>

#include "ILGlyphComposite.h"
#include "Utility/LString.h"

class SKObserver;

namespace Varnis {

class ILGlyphStill;
class LFileList;

// The still title's encoding values for capacity estimates.
struct StillVideoParameters {
    std::uint32_t videoBitRate; // bit/s
    std::uint32_t second; // carried only
};

class KEELFORM_API ILGlyphStillList : public virtual ILGlyphComposite {
public:
    // The stills one still-menu group holds (the list itself takes 297).
    virtual std::uint32_t GetMaxStillCount() = 0;
    // The child at the index; ArrayIndexOutOfBoundsException past the end.
    virtual ILGlyphStill* GetStillAt(std::uint32_t index) = 0;
    // By source path (the shell's order, ignoring case), then by shooting
    // time; children that are not stills go last.
    virtual void SortByDate() = 0;
    virtual void SortByName() = 0;
    // Imports the files on a thread of its own that reports LStillCreateResult
    // values to the observer; false for an empty list.
    virtual bool CreateStills(const LFileList& files, SKObserver* observer, bool duplicateCheck) = 0;
    // Null after the last; the first still for one not in the list.
    virtual ILGlyphStill* GetNextStill(ILGlyphStill* still) = 0;
    // Null before the first; ArrayIndexOutOfBoundsException for one not in
    // the list.
    virtual ILGlyphStill* GetPreviousStill(ILGlyphStill* still) = 0;
    // The moves keep the first still a chapter.
    virtual bool MoveStill(ILGlyphStill* still, std::uint32_t index) = 0;
    virtual void MoveSelectedStills(std::uint32_t index) = 0;
    // Asks every conversion to stop, then waits for all of them.
    virtual void AbortConversions() = 0;
    virtual void WaitForConversions() = 0;
    // The list's own cursor over its stills.
    virtual void ResetStillIterator() = 0;
    virtual ILGlyphStill* NextStill() = 0;
    virtual void SetStillIteratorAt(std::uint32_t index) = 0;
    virtual bool HasCurrentStill() = 0;
    virtual ILGlyphStill* GetCurrentStill() = 0;
    // Chapters among the children first .. first + count - 1.
    virtual std::uint32_t CountChapters(std::uint32_t first, std::uint32_t count) = 0;
    virtual void SetMenuButtonMax(std::int32_t count) = 0;
    virtual std::int32_t GetMenuButtonMax() = 0;
    virtual bool IsModified() = 0;
    virtual void ClearModified() = 0;
    // A still from a project's saved values, appended and converting; null
    // when it cannot be made (a copy that is not there or is no regular
    // file among the causes: nothing is made in its place, and a pipe is
    // never read).
    virtual ILGlyphStill* AddStill(const LString& originalPath, std::int32_t photoDateTime, std::int32_t sizeLow,
                                   std::int32_t sizeHigh, const LString& copyPath) = 0;
    // 15 seconds a still, in milliseconds.
    virtual std::uint32_t GetPlayTime() = 0;
    virtual StillVideoParameters& GetVideoParameters() = 0;
    // Writes every still as DCF0nnnn.JPG into the folder.
    virtual void ExportStills(const LString& folder) = 0;
    // A project being opened holds the conversions of the stills it adds
    // and releases them once its screen can be shown: only what needs
    // converting is converted, after the open, and a still whose picture is
    // wanted earlier converts when it is waited for. The stills of a
    // project closed meanwhile are deleted after the release as well.
    virtual void HoldConversions() { }
    virtual void ReleaseConversions() { }
    // While what it gives lives on the calling thread, the stills that
    // thread adds (AddStill) look their copies and kept sizes up from
    // folders opened once: a project's stills as a rule share one folder.
    // Null where the list has nothing of the kind.
    virtual std::shared_ptr<void> BatchLookups() { return nullptr; }
    // While what it gives lives on the calling thread, the copies of stills
    // that thread is about to add (AddStill, in this order) are looked up
    // meanwhile on a thread of their own, and each add takes its copy's
    // from there when ready. Null where the list has nothing of the kind.
    virtual std::shared_ptr<void> LookAhead(std::vector<LString> copies)
    {
        (void)copies;
        return nullptr;
    }

protected:
    ~ILGlyphStillList() override = default;
};

} // namespace Varnis
