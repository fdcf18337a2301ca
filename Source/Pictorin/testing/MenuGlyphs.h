#pragma once
// Glyphs for drawing tests, the menu driver and its benchmark: real menu
// texts of the structure model, a composite root, and pictures, stills and
// videos of our own whose pixels come from memory or a file.
#include <functional>
#include <memory>
#include <vector>

#include "Keelform/Glyph.h"
#include "Keelform/GlyphComposite.h"
#include "Keelform/GlyphEffectText.h"
#include "Keelform/ILGlyphPicture.h"
#include "Keelform/ILGlyphStill.h"
#include "Keelform/ILGlyphStillList.h"
#include "Keelform/StillGlyphs.h"
#include "Keelform/ILGlyphVideo.h"
#include "Utility/LFile.h"

class TImage;

namespace Varnis::Testing {

void Place(ILGlyph& glyph, int x, int y, int width, int height, int angle = 0);

// A menu text with the given text and size; everything else as made.
struct TextStyle {
    std::u16string text;
    std::u16string prompt;
    int fontSize = 40;
    std::uint32_t colour = 0xFFFFFF;
    bool autoSize = false;
    std::uint32_t alignment = 0x21;
    bool shade = false;
    int shadeX = 0, shadeY = 0;
    std::uint32_t shadeColour = 0;
    bool edge = false;
    int edgeWidth = 0, outerEdgeWidth = 0;
    std::uint32_t edgeColour = 0, outerEdgeColour = 0;
    int gradation = 0;
    std::uint32_t gradation1 = 0, gradation2 = 0;
};
GlyphEffectText* MakeText(int x, int y, int width, int height, int angle, const TextStyle& style);

// A root that owns its children.
class TestRoot : public GlyphComposite {
public:
    TestRoot() = default;
};

// A picture whose LoadImage copies a picture in memory (made by a maker).
class TestPicture : public Glyph, public ILGlyphPicture {
public:
    explicit TestPicture(std::function<TImage*()> maker) : m_maker(std::move(maker)) { }
    void Accept(ILGlyphVisitor& visitor) override;
    const LFile& GetFile() override { return m_file; }
    int GetPictureWidth() override { return 0; }
    int GetPictureHeight() override { return 0; }
    TImage* LoadImage() override { return m_maker ? m_maker() : nullptr; }
    ILGlyphPicture* Clone() override { return nullptr; }

private:
    std::function<TImage*()> m_maker;
    LFile m_file;
};

class TestStill : public Glyph, public ILGlyphStill {
public:
    TestStill(const LFile& copy, int pixelWidth, int pixelHeight)
        : m_copy(copy), m_width(pixelWidth), m_height(pixelHeight)
    { }
    void Accept(ILGlyphVisitor& visitor) override;
    std::int32_t GetPhotoDateTime() override { return 0; }
    void SetPhotoDateTime(std::int32_t) override { }
    int GetPixelWidth() override { return m_width; }
    int GetPixelHeight() override { return m_height; }
    const LString& GetOriginalSource() override { return m_copy.GetPathName(); }
    std::uint64_t GetOriginalSourceSize() override { return 0; }
    const LFile& GetCopyFile() override { return m_copy; }
    ILGlyphPicture* GetContentPicture() override { return nullptr; }
    ILGlyphPicture* GetNormalPicture() override { return nullptr; }
    TImage* GetThumbnailImage() override { return nullptr; }
    bool IsChapter() override { return true; }
    const LString& GetCaptionTitle() override { return m_caption; }
    void SetCaptionTitle(const LString& text) override { m_caption = text; }
    void SetChapter(bool) override { }
    LFile& GetMpegFile() override { return m_mpeg; }
    void SetDvdmlId(DvdmlId) override { }
    DvdmlId GetDvdmlId() const override { return 0; }
    void AddCommandTag(ILCommandTag*) override { }
    void AddButtonInformation(ILButtonInformation*, int) override { }
    void ClearCommandTags() override { }

private:
    LFile m_copy;
    int m_width, m_height;
    LString m_caption;
    LFile m_mpeg;
};

class TestStillList : public GlyphStillList {
public:
    FileConversionTask* EncodeToMpeg() override { return nullptr; }
};

// One clip of a chain; its snapshots are made by a painter from the frame
// number (times are turned into frames at 30 per second).
class TestVideo : public Glyph, public ILGlyphVideo {
public:
    using Painter = std::function<TImage*(int frame, int width, int height)>;
    TestVideo(std::uint32_t frames, Painter painter) : m_frames(frames), m_painter(std::move(painter)) { }
    ~TestVideo() override;
    void Accept(ILGlyphVisitor& visitor) override;
    void SetThumbnailFrame(int frame) { m_thumbnail = frame; }
    // Appends a clip to the chain (owned).
    TestVideo* Append(TestVideo* next);
    // The requests made, for tests: (clip, frame or time).
    std::vector<std::pair<const TestVideo*, int>>* requests = nullptr;

    const LFile& GetFile() override { return m_file; }
    std::uint32_t GetInPoint() override { return 0; }
    std::uint32_t GetOutPoint() override { return GetDuration(); }
    TImage* GetThumbnailAt(std::uint32_t) override { return nullptr; }
    TImage* GetSnapshotAt(std::uint32_t time, int width, int height) override;
    TImage* GetSnapshotAtFrame(std::uint32_t frame, int width, int height) override;
    LFrame& GetFrame() override { return m_frame; }
    std::uint32_t GetDuration() override { return m_frames * 1000 / 30; }
    std::uint32_t GetThumbnailPoint() override { return m_thumbnail < 0 ? 0 : m_thumbnail * 1000 / 30; }
    int GetSourceWidth() override { return 720; }
    int GetSourceHeight() override { return 480; }
    LVideoFormat GetVideoFormat() override { return static_cast<LVideoFormat>(6); }
    std::uint32_t GetMediaBitRate() override { return 0; }
    bool HasThumbnailPoint() override { return m_thumbnail >= 0; }
    void SetPreviousVideo(ILGlyphVideo* video) override { m_previous = video; }
    void SetNextVideo(ILGlyphVideo* video) override;
    ILGlyphVideo* GetNextVideo() override { return m_next; }
    ILGlyphVideo* GetFirstVideo() override;
    std::uint32_t GetBeginFrame() override { return 0; }
    std::uint32_t GetEndFrame() override { return m_frames; }
    bool SetBeginFrame(std::uint32_t) override { return false; }
    bool SetEndFrame(std::uint32_t) override { return false; }
    std::uint32_t GetFrameCount() override { return m_frames; }
    std::uint32_t GetThumbnailPointFrame() override { return m_thumbnail < 0 ? 0 : m_thumbnail; }
    bool IsTapeFormatFile() override { return false; }
    bool NeedsRegulation() override { return false; }
    bool NeedsStrongRepair() override { return false; }
    std::uint32_t GetSourceFrameCount() override { return m_frames; }
    LMpegState& GetMpegState() override { return m_state; }
    void SetMpegState(const LMpegState& state) override { m_state = state; }
    std::uint32_t GetVideoStreamBitRate() override { return 0; }

private:
    std::uint32_t m_frames;
    Painter m_painter;
    int m_thumbnail = -1;
    ILGlyphVideo* m_previous = nullptr;
    ILGlyphVideo* m_next = nullptr;
    LFile m_file;
    LFrame m_frame{LFrame::NTSC_FRAME};
    LMpegState m_state;
};

// A 24-bit picture of the size in one colour (blue, green, red), with a
// lighter bar whose place moves with the number (frames of test videos).
TImage* MakeBars(int width, int height, int number);
// A 32-bit picture: an opaque rectangle with a transparent border and a
// red top edge, so turns and blends show.
TImage* MakeBadge(int width, int height);

// The driver's menu on a 720 x 480 page: texts with shade, edges and a
// gradient, a turned 32-bit picture, a still (its picture written into the
// folder) and a video of test snapshots.
std::unique_ptr<TestRoot> MakeDriverMenu(const std::string& folder);

} // namespace Varnis::Testing
