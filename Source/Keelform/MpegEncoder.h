#pragma once
// A still picture on its way to the disc: the vertical flicker filter that
// halves a double-height frame, the BMP writer of the converted pictures,
// and the encoder that turns one 24-bit BMP of the disc's frame size into a
// one-picture MPEG-2 video stream in the work folder.
#include <cstdint>

#include "KeelformExport.h"
#include "Utility/LCommandResult.h"
#include "Utility/LFile.h"
#include "Utility/LString.h"

class TImage;

namespace Varnis {

class ILGlyphStillList;

// Makes destination width x (height / 2), 24 bits, from a 24-bit source of
// at least 8 rows: luma filtered over six source rows (1,3,4,4,3,1)/16,
// chroma taken from every second row. Anything else leaves destination
// without pixels.
KEELFORM_API void FilterHalfHeight(TImage& source, TImage& destination);

// Writes the picture as a BMP file; a new LFile on the path, owned by the
// caller, or null when writing fails.
KEELFORM_API LFile* SaveImageAsBmp(TImage& image, const LString& path);

class KEELFORM_API MpegEncoder {
public:
    // picture: a 24-bit BMP of the disc's frame size (720 x 480 NTSC,
    // 720 x 576 PAL, rows either way up); bitRate in bit/s.
    MpegEncoder(const LFile& picture, std::int32_t bitRate);
    ~MpegEncoder();
    MpegEncoder(const MpegEncoder&) = delete;
    MpegEncoder& operator=(const MpegEncoder&) = delete;

    // Encodes into a new ".m2v" file of the work folder, with the TV system
    // and aspect of the settings, and blocks until the encoder has ended.
    // True when the stream was written; out then names it (its lifetime is
    // the caller's).
    bool Encode(LFile& out);

    // The six values handed to the encoder library.
    struct Parameters {
        std::int32_t mode;
        std::int32_t bitRate;
        std::int32_t width;
        std::int32_t height;
        std::int32_t videoSystem; // 0 NTSC, 1 PAL
        std::int32_t aspect; // 1 4:3, 2 16:9
    };
    // From the settings; false when they name no system or aspect.
    bool MakeParameters(Parameters& parameters) const;

private:
    static int FrameCallback(int status, void* context, unsigned char* frame, unsigned char* first,
                             unsigned char* last);
    void fillFrame(unsigned char* frame);

    LFile m_picture;
    void* m_endEvent = nullptr;
    int m_status = 0;
    Parameters m_parameters;
};

// What the still list's encoding reports to its observers.
class KEELFORM_API LMpegEncoderResult : public LCommandResult {
public:
    // Fixed underlying type: observers may be handed codes a later encoder adds.
    enum STATUS_CODE : int { STARTED = 0, PROGRESS = 1, FINISHED = 2, CANCELLED = 3, FAILED = 4 };

    LMpegEncoderResult(ILGlyphStillList& stills, STATUS_CODE status, std::uint32_t value);
    LMpegEncoderResult(const LMpegEncoderResult& other);
    ~LMpegEncoderResult() override;

    STATUS_CODE GetStatus() const { return m_status; }
    std::uint32_t GetValue() const { return m_value; }
    ILGlyphStillList& GetStillList() const { return m_stills; }

private:
    ILGlyphStillList& m_stills;
    STATUS_CODE m_status;
    std::uint32_t m_value;
};

} // namespace Varnis
