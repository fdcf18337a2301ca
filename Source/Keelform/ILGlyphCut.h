#pragma once
// One entry of the movie side of a project: a run of movies that plays as
// one piece, shows as one thumbnail on the story board and, as a chapter,
// becomes one chapter of the disc. Its sources (ILPlayable) are its movies'
// videos; cut time runs from 0 through the movies in order.
#include <cstdint>

#include "ILDvdmlTagMixin.h"
#include "ILGlyphComposite.h"
#include "ILPlayable.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

class TImage;

namespace Varnis {

class DvdImageSource;

class KEELFORM_API ILGlyphCut : public virtual ILGlyphComposite,
                                public virtual ILPlayable,
                                public virtual ILDvdmlTagMixin {
public:
    // The 80 x 60 picture at cut time t, owned by the caller; null past the
    // end or when the frame cannot be read.
    virtual TImage* GetThumbnailAt(std::uint32_t time) = 0;
    virtual std::uint32_t GetDuration() = 0; // ms
    virtual bool HasSourceFile(const LFile& file) = 0;
    // False when switching on is refused because the owning list already
    // holds its largest number of chapters.
    virtual bool SetChapter(bool chapter) = 0;
    virtual bool IsChapter() = 0;
    virtual const LString& GetCaptionTitle() = 0;
    // Null when the movie has none; an index at or past the movie count
    // throws ArrayIndexOutOfBoundsException.
    virtual ILGlyphVideo* GetVideo(std::uint32_t movie) = 0;
    virtual ILGlyphAudio* GetAudio(std::uint32_t movie) = 0;
    // Seconds since 1970-01-01 UTC.
    virtual std::int64_t GetRecordingDateTime() = 0;
    // NullPointerException while the movie has none.
    virtual DvdImageSource* GetDvdImageSource(std::uint32_t movie) = 0;
    // Copies of the videos linked in play order; the caller owns the chain
    // through the answered first video. Null for a cut without videos.
    virtual ILGlyphVideo* CreateVideoChain() = 0;
    // The moment (cut time) whose picture stands for the cut.
    virtual std::uint32_t GetInPoint() = 0;
    virtual void SetInPoint(std::uint32_t time) = 0;
    // False, with nothing changed, for a cut that is not a chapter.
    virtual bool SetCaptionTitle(const LString& title) = 0;
    // Takes over every movie of the other cut, extending the last movie
    // where the other one continues it seamlessly. The other cut is left
    // empty for the caller to delete.
    virtual bool JoinCut(ILGlyphCut* other) = 0;
    virtual void SetRecordingDateTime(std::int64_t time) = 0;
    // false: every source file goes when its last holder lets go of it.
    virtual void SetSourceFilesKept(bool keep) = 0;
    // Kept for the callers; nothing in the model reads it.
    virtual void SetValue(std::int32_t value) = 0;
    virtual std::int32_t GetValue() = 0;

    ~ILGlyphCut() override = default;
};

} // namespace Varnis
