#pragma once
// One clip of a source video (see ILGlyphVideo). The clip's current file
// moves from the source to a converted file when a conversion ends or a
// pair list of a reopened project names one; the glyph remembers whether
// its current file is such a converted file, because only those may ever be
// deleted.
#include <cstdint>

#include "GlyphMaterial.h"
#include "ILGlyphVideo.h"
#include "Utility/LFileList.h"
#include "Base/WinTypes.h"

namespace Varnis {

class KEELFORM_API GlyphVideo : public GlyphMaterial, public virtual ILGlyphVideo {
public:
    // An out time at or past the material's duration becomes duration - 1.
    GlyphVideo(MaterialVideo* material, std::uint32_t in, std::uint32_t out, const LMpegState& state);
    GlyphVideo(MaterialVideo* material, const LFrame& frame, const LMpegState& state);
    // Shares the material; the chain links of the copy start empty.
    GlyphVideo(const GlyphVideo& other);
    // Keeps the chain links; the MPEG state keeps the larger value.
    GlyphVideo& operator=(const GlyphVideo& other);
    // Deletes the rest of the chain.
    ~GlyphVideo() override;

    // ILGlyph: geometry changes reach the rest of the chain.
    void Accept(ILGlyphVisitor& visitor) override;
    void SetPositionX(int x) override;
    void SetPositionY(int y) override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetAngle(int angle) override;

    // ILGlyphMaterial
    const LFile& GetFile() override;

    // ILGlyphVideo
    std::uint32_t GetInPoint() override;
    std::uint32_t GetOutPoint() override;
    TImage* GetThumbnailAt(std::uint32_t time) override;
    TImage* GetSnapshotAt(std::uint32_t time, int width, int height) override;
    TImage* GetSnapshotAtFrame(std::uint32_t frame, int width, int height) override;
    LFrame& GetFrame() override;
    std::uint32_t GetDuration() override;
    std::uint32_t GetThumbnailPoint() override;
    int GetSourceWidth() override;
    int GetSourceHeight() override;
    LVideoFormat GetVideoFormat() override;
    std::uint32_t GetMediaBitRate() override;
    bool HasThumbnailPoint() override;
    void SetPreviousVideo(ILGlyphVideo* video) override;
    // The video held before is not deleted; the caller takes it back.
    void SetNextVideo(ILGlyphVideo* video) override;
    ILGlyphVideo* GetNextVideo() override;
    ILGlyphVideo* GetFirstVideo() override;
    std::uint32_t GetBeginFrame() override;
    std::uint32_t GetEndFrame() override;
    bool SetBeginFrame(std::uint32_t frame) override;
    bool SetEndFrame(std::uint32_t frame) override;
    std::uint32_t GetFrameCount() override;
    std::uint32_t GetThumbnailPointFrame() override;
    bool IsTapeFormatFile() override;
    bool NeedsRegulation() override;
    bool NeedsStrongRepair() override;
    std::uint32_t GetSourceFrameCount() override;
    LMpegState& GetMpegState() override;
    void SetMpegState(const LMpegState& state) override;
    std::uint32_t GetVideoStreamBitRate() override;

    // GlyphMaterial
    bool IsVideo() const override;

    // std::bad_cast when the material is not a video material.
    MaterialVideo& GetMaterialVideo() const;
    // Refused (false) when the point does not lie before the out point.
    bool SetThumbnailPoint(std::uint32_t time);
    void ClearThumbnailPoint();
    SIZE GetSourceSize() const;
    bool IsNormalAspect() const;
    bool IsWideAspect() const;
    bool IsNtsc() const;
    bool IsPal() const;
    bool IsBilingualSource() const;
    LVideoFormat GetCurrentKind() const { return m_currentKind; }
    // True while the current file is one a conversion produced (or a pair
    // list named as converted), never for the user's source file.
    bool IsCurrentFileConverted() const { return m_currentFileConverted; }

    // Takes over the material's converted file of the kind, or queues its
    // conversion from the current file; then the same for the next video.
    void Convert(LVideoFormat kind, std::uint32_t videoBitRate, bool addCompletionTask);
    // Called by the conversion task on the queue thread.
    void SetConvertedFile(LVideoFormat kind, const LFile& file);
    // Rebuilds the clip on the file with the same frames and thumbnail
    // point; unchanged when no video material can be made of the file.
    void ReplaceByConvertedFile(const LFile& file);
    // Takes over the converted file that the list pairs with the current
    // file, when it exists and is not empty; logs otherwise.
    void AttachMpegIfConvertedFileExist(LPairFileList& list);
    // Empties the material cache, then forgets and deletes the current file
    // when it is a converted MPEG program stream. A source file is never
    // deleted.
    void DeleteConvertedMpeg();

private:
    void initFromMaterial(MaterialVideo& material);
    GlyphVideo* nextGlyph() const;

    LFrame m_frame;
    std::int32_t m_thumbnailPoint = 0; // ms from the in point; -1: none
    ILGlyphVideo* m_previous = nullptr; // not owned
    ILGlyphVideo* m_next = nullptr; // owned
    LVideoFormat m_currentKind;
    LFile m_currentFile;
    LMpegState m_mpegState;
    bool m_currentFileConverted = false;
};

} // namespace Varnis
