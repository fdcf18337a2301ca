#pragma once
// The still list of a project and the factory the model uses by default for
// stills: the list answers the aspect questions of its stills from the
// structure manager's disc glyph and queues its MPEG encoding on the
// conversion queue.
#include "KeelformExport.h"
#include "StillGlyphs.h"

namespace Varnis {

class ILDvdStructManager;

class KEELFORM_API PhotoStillList : public GlyphStillList {
public:
    explicit PhotoStillList(ILDvdStructManager& manager) : m_manager(manager) { }
    ~PhotoStillList() override;

    // The disc glyph's answers; NoSuchElementException
    // "GlyphStillList::GetContentAspectRatio" (and so on) when the manager's
    // disc glyph is of another class.
    SIZE GetContentAspectRatio() const override;
    int GetContentAspect() const override;
    int GetMenuAspect() const override;

    // With the story board's video format (4 MPEG-1, 6 MPEG-2, 0 without a
    // movie cut).
    FileConversionTask* EncodeToMpeg() override;
    ILDvdStructManager* GetStructManager() override { return &m_manager; }

private:
    ILDvdStructManager& m_manager;
};

class KEELFORM_API PhotoStillFactory : public StillGlyphFactory {
public:
    GlyphStill* CreateStill(const LFile& copy, const LFile& original) override;
    GlyphStill* CreateStill(const LString& originalSource, std::int32_t photoDateTime, std::uint64_t originalSourceSize,
                            const LFile& copy) override;
    GlyphStillList* CreateStillList(ILDvdStructManager& manager) override;
    // A PhotoSlideShow.
    GlyphSlideShow* CreateSlideShow(ILDvdStructManager& manager) override;
};

} // namespace Varnis
