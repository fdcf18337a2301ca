#pragma once
// One clip of a source video: a frame range of the source, the file that
// stands for it now, its MPEG state and a thumbnail point. Times are
// milliseconds, frames as LFrame counts them. Videos can be chained (the
// clips of one cut handed out as a whole); a video owns its next video.
#include <cstdint>

#include "ILGlyphMaterial.h"
#include "Utility/LFrame.h"
#include "Utility/LMpegState.h"
#include "VarnisKit/LQltUtility.h"

class TImage;

namespace Varnis {

class KEELFORM_API ILGlyphVideo : public virtual ILGlyphMaterial {
public:
    virtual std::uint32_t GetInPoint() = 0;
    // The time just after the end frame.
    virtual std::uint32_t GetOutPoint() = 0;
    // Pictures are new objects owned by the caller, or null. A thumbnail is
    // 80 x 60; time is counted from the clip's in point.
    virtual TImage* GetThumbnailAt(std::uint32_t time) = 0;
    virtual TImage* GetSnapshotAt(std::uint32_t time, int width, int height) = 0;
    virtual TImage* GetSnapshotAtFrame(std::uint32_t frame, int width, int height) = 0;
    virtual LFrame& GetFrame() = 0;
    virtual std::uint32_t GetDuration() = 0;
    // 0 when the clip has none.
    virtual std::uint32_t GetThumbnailPoint() = 0;
    virtual int GetSourceWidth() = 0;
    virtual int GetSourceHeight() = 0;
    virtual LVideoFormat GetVideoFormat() = 0;
    virtual std::uint32_t GetMediaBitRate() = 0;
    virtual bool HasThumbnailPoint() = 0;
    virtual void SetPreviousVideo(ILGlyphVideo* video) = 0;
    // Takes ownership of the video.
    virtual void SetNextVideo(ILGlyphVideo* video) = 0;
    virtual ILGlyphVideo* GetNextVideo() = 0;
    virtual ILGlyphVideo* GetFirstVideo() = 0;
    virtual std::uint32_t GetBeginFrame() = 0;
    virtual std::uint32_t GetEndFrame() = 0;
    // False for frames above 1,000,000.
    virtual bool SetBeginFrame(std::uint32_t frame) = 0;
    virtual bool SetEndFrame(std::uint32_t frame) = 0;
    virtual std::uint32_t GetFrameCount() = 0;
    virtual std::uint32_t GetThumbnailPointFrame() = 0;
    virtual bool IsTapeFormatFile() = 0;
    virtual bool NeedsRegulation() = 0;
    virtual bool NeedsStrongRepair() = 0;
    virtual std::uint32_t GetSourceFrameCount() = 0;
    virtual LMpegState& GetMpegState() = 0;
    // The state never falls.
    virtual void SetMpegState(const LMpegState& state) = 0;
    virtual std::uint32_t GetVideoStreamBitRate() = 0;

protected:
    ~ILGlyphVideo() override = default;
};

} // namespace Varnis
