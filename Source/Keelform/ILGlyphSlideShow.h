#pragma once
// The project's slide show: one slide per still of the still list, a
// transition movie between neighbouring slides and background music laid
// along the time line. The editing package drives it, the project package
// saves its settings and the disc description reads its cells.
//
// No locks: GenerateSlideShow returns once the transition-movie thread has
// started; callers wait for its final status before reading cells, changing
// settings that affect cells or generating again.
#include <cstdint>

#include "ILGlyphComposite.h"
#include "ILSlideCell.h"
#include "Utility/LFile.h"

class SKObserver;

namespace Varnis {

class ILGlyphStillList;

// What the slide show's movies are encoded with, for disc-space estimates.
struct SlideShowMovieFormat {
    std::uint32_t videoBitRate; // bit/s
    std::int32_t audioKind; // 1 counts 384000 bit/s, anything else 1536000
};

// What the generation observers receive as the notification argument.
struct SlideShowGenerateStatus {
    enum : std::int32_t {
        STARTED = 0,
        PROGRESS = 1, // value = percent done, 0 for a reused movie
        COMPLETED = 2,
        ABORTED = 3,
        FAILED = 4,
        WRITE_ERROR = 5,
        OUT_OF_MEMORY = 6,
    };
    std::int32_t status;
    std::int32_t value;
};

class KEELFORM_API ILGlyphSlideShow : public virtual ILGlyphComposite {
public:
    // Both mark the show modified when the value changes.
    virtual void SetTransition(std::int32_t number) = 0;
    virtual std::int32_t GetTransition() = 0;
    virtual void SetPlayTime(std::int32_t milliseconds) = 0;
    virtual std::uint32_t GetPlayTime() = 0;
    // Replaces the music by this one file (nothing happens when it is held
    // already); IllegalArgumentException "GlyphSlideShow::SetBgm" when the
    // file cannot be music.
    virtual void SetBgm(const LFile& file) = 0;
    // NoSuchElementException "GlyphSlideShow::GetBgmFile" past the end.
    virtual const LFile& GetBgmFile(std::uint32_t index) = 0;
    virtual std::uint32_t GetBgmCount() = 0;
    // Empties the music and selects the strategy that computes nothing.
    virtual void ClearBgm() = 0;
    // Slide durations follow the music (mode 1) or the play time (mode 0).
    virtual void SetCalculateFromBgm() = 0;
    virtual void SetCalculateFromPlayTime() = 0;
    virtual std::int32_t GetCalculateMode() = 0;
    virtual bool IsUseBgm() = 0;
    virtual void SetUseBgm(bool use) = 0;
    // Music is wanted and there is some.
    virtual bool WillPlayBgm() = 0;
    // Builds the cells of the still list and starts the transition-movie
    // thread; IllegalStateException "GlyphSlideShow::GenerateSlideShow" for
    // any failure.
    virtual void GenerateSlideShow(ILGlyphStillList& stills) = 0;
    // Read by the thread before each slide; returns true.
    virtual bool AbortGenerateSlideShow() = 0;
    // Observers of the generation get SlideShowGenerateStatus pointers on
    // the generation thread.
    virtual void AddObserver(SKObserver* observer) = 0;
    virtual void RemoveObserver(SKObserver* observer) = 0;
    // Slides of the last generation.
    virtual std::uint32_t GetSlideCount() = 0;
    // Two cells a slide, one for the last.
    virtual std::uint32_t GetSlideCellCount() = 0;
    // Always NoSuchElementException "GlyphSlideShow::GetSlideCell".
    virtual ILSlideCell* GetSlideCell() = 0;
    // Slide index / 2: its picture cell for an even index, its transition
    // cell (null until the movie is attached) for an odd one; out of range
    // throws std::out_of_range.
    virtual ILSlideCellWithOneCellOneVU* GetSlideCellAt(std::uint32_t index) = 0;
    virtual bool IsModified() = 0;
    virtual void ClearModified() = 0;
    // Cheap and free of side effects: the editing package estimates disc
    // space from these three.
    virtual std::uint32_t GetTotalPlayTime() = 0;
    virtual std::uint32_t GetTotalTransitionTime() = 0;
    virtual SlideShowMovieFormat& GetMovieFormat() = 0;

protected:
    ~ILGlyphSlideShow() override = default;
};

} // namespace Varnis
