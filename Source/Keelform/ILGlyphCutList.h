#pragma once
// An ordered list of cuts: the story board, whose cuts in their order make
// the disc's movie title, or the movie trash. It carries the settings that
// apply to all its cuts (picture aspect, movie format of the conversion
// target) and answers the disc builder's aggregate questions. Through
// ILPlayable the whole list plays as one sequence of clips.
#include <cstdint>

#include "ILDvdmlTagMixin.h"
#include "ILGlyphComposite.h"
#include "ILPlayable.h"
#include "Utility/LFile.h"
#include "VarnisKit/LMovieFormat.h"
#include "Utility/LMpegState.h"
#include "LResolution.h"
#include "Utility/LString.h"
#include "Utility/LVideoSource.h"

namespace Varnis {

class LPairFileList;

class KEELFORM_API ILGlyphCutList : public virtual ILGlyphComposite,
                                    public virtual ILPlayable,
                                    public virtual ILDvdmlTagMixin {
public:
    virtual bool HasSourceFile(const LFile& file) = 0;
    // The selected cuts as one sequence, refilled by each call.
    virtual ILPlayable* GetPlayingCutList() = 0;
    // Null when the child is not a cut; ArrayIndexOutOfBoundsException
    // "GlyphComposite::GetChildGlyph" at or past the count.
    virtual ILGlyphCut* GetCut(std::uint32_t index) = 0;
    virtual std::uint32_t GetChapterCount() = 0;
    // The largest number of chapter cuts a list may hold (99).
    virtual std::uint32_t GetMaxCutCount() = 0;
    // Whether one more cut may become a chapter.
    bool CanAddChapter() { return GetChapterCount() < GetMaxCutCount(); }
    // The cut iteration: reset answers the first cut, next the following
    // one, null past the last.
    virtual ILGlyph* ResetCutIterator() = 0;
    virtual ILGlyph* NextCut() = 0;
    virtual bool HasCurrentCut() = 0;
    virtual ILGlyphCut* GetCurrentCut() = 0;
    // Aspect: normal (4:3), wide (16:9) or following the first file.
    virtual void SetAspectWide() = 0;
    virtual void SetAspectNormal() = 0;
    virtual void SetAspectDependentOnFile() = 0;
    virtual bool IsAspectWide() = 0;
    virtual bool IsAspectNormal() = 0;
    // Kept for the callers; nothing in the model reads it.
    virtual void SetValue(std::int32_t value) = 0;
    virtual std::int32_t GetValue() = 0;
    // The list's own flag or any cut's.
    virtual bool IsModified() = 0;
    virtual void ClearModified() = 0;
    // A new cut of one movie over the frames begin to end of the file (0
    // keeps the file's own end), not added to any list; null when no cut
    // can be made of the file (a file that is not there is never made) or
    // the frames make no range of it. state may be null (no requisite
    // operation).
    virtual ILGlyphCut* CreateCut(const LString& path, std::uint32_t beginFrame, std::uint32_t endFrame,
                                  const LMpegState* state, bool bilingual) = 0;
    // The same of a movie whose file is already known to be there and
    // readable, with its recording date read: a project's load names the
    // same few files for many cuts and asks the file system once for each.
    virtual ILGlyphCut* CreateCut(const LVideoSource& source, std::uint32_t beginFrame, std::uint32_t endFrame,
                                  const LMpegState* state, bool bilingual) = 0;
    // Not an edit.
    virtual void SetMovieFormat(const LMovieFormat& format) = 0;
    virtual const LMovieFormat& GetMovieFormat() = 0;
    // 0 for an empty list, else 4 (MPEG-1) or 6 (MPEG-2).
    virtual std::int32_t GetVideoFormat() = 0;
    virtual void DeleteConvertedMpegs() = 0;
    // MiB, rounded up, at the movie format's rates.
    virtual std::uint64_t EstimateSize() = 0;
    virtual bool IsDvdReady() = 0;
    virtual bool HasBilingualMovie() = 0;
    // Moves every clip of the list onto the converted file the list pairs
    // with its current file.
    virtual void AcceptMaterialPermutationVisitor(LPairFileList* list) = 0;
    virtual std::uint32_t GetStreamCount() = 0;
    // strong: every video needs strong repair, else regulation.
    virtual void RequireRegulation(bool strong) = 0;
    // True when any cut dropped an image source.
    virtual bool RequireStrongRepair() = 0;
    virtual LResolution GetLargestResolution() = 0;
    // The most chapter buttons one chapter-menu page holds, as the active
    // theme says; kept for the menu builders and the disc-space estimate.
    virtual void SetMenuButtonMax(std::int32_t count) = 0;
    virtual std::int32_t GetMenuButtonMax() const = 0;

    ~ILGlyphCutList() override = default;
};

} // namespace Varnis
