#pragma once
// The still pictures, the still list and the slide show as the disc model
// reaches them. The media-materials package provides the real glyphs: it
// derives them from these bases and installs a StillGlyphFactory that makes
// them (StillGlyphFactory::Install). The glyph factory's still creators go
// through it; without one they make nothing.
#include <cstdint>

#include "DvdmlTagMixin.h"
#include "GlyphComposite.h"
#include "ILGlyphFwd.h"
#include "ILGlyphSlideShow.h"
#include "ILGlyphStillList.h"
#include "KeelformExport.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

namespace Varnis {

class FileConversionTask;

// One imported picture of the still title.
class KEELFORM_API GlyphStill : public Glyph, public DvdmlTagMixin {
public:
    GlyphStill() = default;
    ~GlyphStill() override;
    // Starts converting the picture for the disc, on a thread of the still.
    // Throws when the conversion cannot be started.
    virtual void StartConversion() = 0;
    // Encodes the converted picture into the still's MPEG file in the given
    // video format (4 MPEG-1, 6 MPEG-2), on the caller's thread; false when
    // the still has no converted picture or the encoder failed.
    virtual bool EncodeToMpeg(std::int32_t videoFormat) = 0;
};

// The project's stills in disc order; its children are GlyphStill glyphs.
class KEELFORM_API GlyphStillList : public GlyphComposite, public DvdmlTagMixin, public virtual ILGlyphStillList {
public:
    GlyphStillList() = default;
    ~GlyphStillList() override;
    // Queues the encoding of every still into one MPEG video of the story
    // board's video format; answers the queued task.
    virtual FileConversionTask* EncodeToMpeg() = 0;
    std::uint32_t GetMaxStillCount() override;
    // The child at the index as a still (null for a child of another kind);
    // throws ArrayIndexOutOfBoundsException past the end.
    ILGlyphStill* GetStillAt(std::uint32_t index) override;
};

// The slide show made of the still list.
class KEELFORM_API GlyphSlideShow : public GlyphComposite, public DvdmlTagMixin, public virtual ILGlyphSlideShow {
public:
    GlyphSlideShow() = default;
    ~GlyphSlideShow() override;
    // Called once, right after the slide show is made.
    virtual void Initialize() = 0;
    // Back to the state Initialize left: called when a project is cleared.
    virtual void Reset() = 0;
};

class KEELFORM_API StillGlyphFactory {
public:
    StillGlyphFactory() = default;
    StillGlyphFactory(const StillGlyphFactory&) = delete;
    StillGlyphFactory& operator=(const StillGlyphFactory&) = delete;
    virtual ~StillGlyphFactory();

    // Each answers a new glyph owned by the caller, or throws.
    // A still of an imported picture: the copy in the still folder and the
    // user's original.
    virtual GlyphStill* CreateStill(const LFile& copy, const LFile& original) = 0;
    // A still from a project's saved values: the original's path, shooting
    // time (seconds since 1970-01-01 UTC) and size in bytes, and the copy.
    virtual GlyphStill* CreateStill(const LString& originalSource, std::int32_t photoDateTime,
                                    std::uint64_t originalSourceSize, const LFile& copy) = 0;
    // Both keep the manager for their whole life.
    virtual GlyphStillList* CreateStillList(ILDvdStructManager& manager) = 0;
    virtual GlyphSlideShow* CreateSlideShow(ILDvdStructManager& manager) = 0;

    // Installs the factory (not owned; null removes it) and answers the one
    // installed before. Installed once at start-up.
    static StillGlyphFactory* Install(StillGlyphFactory* factory);
    static StillGlyphFactory* Get();
};

} // namespace Varnis
