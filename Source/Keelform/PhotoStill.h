#pragma once
// The still glyph of an imported picture: the user's facts about it (source
// path and size, shooting time, caption, chapter flag), a picture glyph on
// the copy in the still folder that carries its geometry, the two pictures
// its converter thread makes for the disc (content and 4:3 normal), and the
// one-picture MPEG stream encoded from the content picture.
#include <cstdint>
#include <mutex>
#include <optional>

#include "GlyphPicture.h"
#include "ILGlyphStill.h"
#include "KeelformExport.h"
#include "StillGlyphs.h"

namespace Varnis {

class StillConverter;

// The disc's frame the pictures are made for: the content aspect (0 4:3,
// 1 16:9) and the frame's size. Taken from the glyph tree by the thread
// that starts or queues the conversion, since the tree is the owning
// thread's: a move detaches and re-attaches the still meanwhile.
struct ConversionFrame {
    int aspect = 0;
    SIZE size{};
};

class KEELFORM_API PhotoStill : public GlyphStill, public virtual ILGlyphStill {
public:
    // At import: the shooting time comes from the imported file's Exif date,
    // else its creation time. std::bad_alloc when the copy gives no picture.
    PhotoStill(const LFile& imported, const LFile& copy);
    // From a project's saved values; OutOfMemoryException
    // "GlyphStill::GlyphStill" when the copy gives no picture.
    PhotoStill(const LString& originalPath, std::int32_t photoDateTime, std::uint64_t originalSize, const LFile& copy);
    ~PhotoStill() override;

    // ILGlyphStill
    std::int32_t GetPhotoDateTime() override { return m_photoDateTime; }
    void SetPhotoDateTime(std::int32_t time) override;
    int GetPixelWidth() override;
    int GetPixelHeight() override;
    const LString& GetOriginalSource() override { return m_originalSource; }
    std::uint64_t GetOriginalSourceSize() override { return m_originalSourceSize; }
    const LFile& GetCopyFile() override;
    ILGlyphPicture* GetContentPicture() override;
    ILGlyphPicture* GetNormalPicture() override;
    TImage* GetThumbnailImage() override;
    bool IsChapter() override { return m_chapter; }
    const LString& GetCaptionTitle() override { return m_captionTitle; }
    void SetCaptionTitle(const LString& text) override;
    void SetChapter(bool on) override;
    LFile& GetMpegFile() override { return m_mpegFile; }

    // ILGlyph: geometry is the picture glyph's; a new angle reconverts and
    // waits for the conversion, unless the still owes its conversion to a
    // project being opened, which then is for the new angle.
    void Accept(ILGlyphVisitor& visitor) override;
    void SetPositionX(int x) override;
    void SetPositionY(int y) override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetAngle(int angle) override;
    int GetPositionX() const override;
    int GetPositionY() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    int GetAngle() const override;
    bool IsInside(const POINT& point) override;
    // Toggles the selection of a still that is hit.
    Glyph* SelectAt(const POINT& point) override;

    // GlyphStill
    void StartConversion() override;
    void QueueConversion() override;
    bool EncodeToMpeg(std::int32_t videoFormat) override;
    GlyphPicture* GetContentPictureGlyph() override;
    void AbortConversion() override;
    void WaitForConversion() override;
    void RequestAbort() override;

    bool CreateConverter();
    GlyphPicture* GetPictureGlyph() const { return m_picture; }
    // From the converter's thread.
    void SetConvertedPictures(const LFile& content, const LFile& normal);
    void EndConversion(StillConverter* converter, bool succeeded);

    // "YYYY:MM:DD HH:MM:SS" as local time; false for a text that does not
    // parse or lies outside 1970 to 2037.
    static bool ParseExifDateTime(const char* text, std::int32_t& time);

protected:
    bool startOwedConversion(const std::shared_ptr<ConversionPace>& pace) override;
    bool startOwedConversion(const std::shared_ptr<ConversionPace>& pace,
                             SpareConverter& spare) override;

private:
    void init(const LFile& copy, bool saved);
    // The disc's frame as the still's parent answers it now; empty without
    // a disc to ask.
    std::optional<ConversionFrame> discFrame() const;
    // Makes and starts a converter for the frame; none may be running.
    bool startConverter(const std::optional<ConversionFrame>& frame,
                        const std::shared_ptr<ConversionPace>& pace = nullptr);
    void updateCaptionTitle();
    void clearConvertedPictures();
    // Takes the running converter (and those that ended on their own) out
    // under the monitor and joins them, optionally asking them to stop.
    void joinConverters(bool abort);
    template <class Set, class Get>
    void setGeometry(Set set, Get get);

    // Guards the converter and the converted pictures.
    std::recursive_mutex m_lock;
    GlyphPicture* m_picture = nullptr;
    GlyphPicture* m_contentPicture = nullptr;
    GlyphPicture* m_normalPicture = nullptr;
    std::int32_t m_photoDateTime = 0;
    StillConverter* m_converter = nullptr;
    // Converters that ended on their own; joined (and so freed) later.
    StillConverter* m_finished = nullptr;
    // The frame an owed conversion is for, taken when it was queued: the
    // thread that starts it later may not walk the glyph tree. Written
    // before the still owes and read when the owed conversion starts, both
    // ordered by the record of owed conversions.
    std::optional<ConversionFrame> m_owedFrame;
    LString m_originalSource;
    std::uint64_t m_originalSourceSize = 0;
    LFile m_mpegFile;
    bool m_chapter = true;
    LString m_captionTitle;
};

} // namespace Varnis
