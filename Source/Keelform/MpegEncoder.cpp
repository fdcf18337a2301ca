/*
 * Turns a still picture into a one-picture MPEG video file, with helpers that halve a picture's
 * height and save it as a BMP. Encode completes the parameters from the project settings, reserves
 * a temporary file, starts the encoder library and waits on an event. The library calls back
 * through FrameCallback, which either has the BMP copied into the frame buffer or records the
 * final status and signals that event. The status and the event are members, so one object can run
 * only one encode at a time.
 */
#include "MpegEncoder.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ColorConversion.h"
#include "Encovia/Encovia.h"
#include "Events/WinEvent.h"
#include "ImageToolkit/TImage.h"
#include "ImageToolkit/TImageBmp.h"
#include "Utility/LFileReader.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Varnis {

namespace {

constexpr int kEncodeMode = 3;
constexpr int kFrameWidth = 720;
// The encoder library's picture layout: B, G, R bytes, rows as the BMP
// stores them.
constexpr int kLayout = 2;

struct Ycc {
    int y;
    int cb;
    int cr;
};

// Reads three bytes in B, G, R order and packs them with red in the lowest byte, the order
// RgbToYCbCr is given here.
Ycc toYcc(const unsigned char* bgr)
{
    Ycc v;
    RgbToYCbCr(static_cast<std::uint32_t>(bgr[2]) | static_cast<std::uint32_t>(bgr[1]) << 8 |
                   static_cast<std::uint32_t>(bgr[0]) << 16,
               v.y, v.cb, v.cr);
    return v;
}

std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift, because a top byte of 0x80 or more shifted by 24 would
// not fit a signed int.
std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

// Halves the height in YCbCr: brightness is filtered over several source rows while colour comes
// from a single one. An unusable source returns before the destination is created. With an odd
// source height the last row goes unread.
void FilterHalfHeight(TImage& source, TImage& destination)
{
    if (!source.IsValid() || source.GetBitCount() != 24) return;
    const int width = source.GetWidth();
    const int sourceRows = source.GetHeight() < 0 ? -source.GetHeight() : source.GetHeight();
    const int rows = sourceRows / 2;
    // The six-row window needs two rows either side of the middle rows.
    if (width <= 0 || rows < 4) return;
    if (!destination.Create(width, rows, 24)) return;
    BYTE* in = source.GetBits();
    BYTE* out = destination.GetBits();
    if (!in || !out) return;
    const int inStride = source.GetStride();
    const int outStride = destination.GetStride();
    const bool inTopDown = source.GetHeight() < 0;
    const bool outTopDown = destination.GetHeight() < 0;
    // Row r counted from the top, whichever way the picture stores them.
    auto inRow = [&](int r) { return in + static_cast<std::ptrdiff_t>(inTopDown ? r : sourceRows - 1 - r) * inStride; };
    auto outRow = [&](int r) { return out + static_cast<std::ptrdiff_t>(outTopDown ? r : rows - 1 - r) * outStride; };

    std::vector<Ycc> window(static_cast<std::size_t>(width) * 6);
    for (int i = 0; i < rows; ++i) {
        int chromaRow;
        // The chroma row is the upper one of each source pair, except that the two outermost
        // output rows at either end share one. With 240 output rows, rows 0 and 1 use source row
        // 0, row 5 uses row 10, and rows 238 and 239 use row 478.
        if (i < 2) {
            chromaRow = 0;
        } else if (i >= rows - 2) {
            chromaRow = 2 * rows - 2;
        } else {
            chromaRow = 2 * i;
        }
        const unsigned char* chroma = inRow(chromaRow);
        unsigned char* target = outRow(i);
        for (int x = 0; x < width; ++x) {
            int luma;
            // The edge rows average the outermost source pair, since the six-row window would
            // reach outside the picture at output row 0 or at the last one.
            if (i < 2 || i >= rows - 2) {
                const int top = i < 2 ? 0 : 2 * rows - 2;
                luma = (toYcc(inRow(top) + 3 * x).y + toYcc(inRow(top + 1) + 3 * x).y) / 2;
            } else {
                // The weights add up to 16, so a flat area of luma 100 sums to 1600 and stays 100.
                // Output row 5 reads source rows 8 to 13, centred on its own pair, 10 and 11.
                static constexpr int kTaps[6] = {1, 3, 4, 4, 3, 1};
                int sum = 0;
                for (int k = 0; k < 6; ++k) sum += kTaps[k] * toYcc(inRow(2 * i - 2 + k) + 3 * x).y;
                luma = sum / 16;
            }
            const Ycc c = toYcc(chroma + 3 * x);
            const std::uint32_t rgb = YCbCrToRgb(luma, c.cb, c.cr);
            target[3 * x] = static_cast<unsigned char>(rgb >> 16);
            target[3 * x + 1] = static_cast<unsigned char>(rgb >> 8);
            target[3 * x + 2] = static_cast<unsigned char>(rgb);
        }
    }
}

// The caller owns the returned LFile. Null means that the path has no narrow form or that saving
// failed.
LFile* SaveImageAsBmp(TImage& image, const LString& path)
{
    const char* narrow = path.GetMBCSString();
    if (!narrow) return nullptr;
    if (image.SaveTo(new TImageBmp, narrow, true) < 0) return nullptr;
    return new LFile(path);
}

MpegEncoder::MpegEncoder(const LFile& picture, std::int32_t bitRate) : m_picture(picture)
{
    // The three zeros are filled in by MakeParameters when Encode runs; the bit rate stays as
    // given here.
    m_parameters = Parameters{kEncodeMode, bitRate, kFrameWidth, 0, 0, 0};
}

MpegEncoder::~MpegEncoder()
{
    if (m_endEvent) CloseHandle(m_endEvent);
}

// Fails when the settings name neither video system or neither aspect ratio, so Encode stops
// before it reserves a file.
bool MpegEncoder::MakeParameters(Parameters& parameters) const
{
    const LUnique* settings = LUnique::GetInstance();
    if (!settings) return false;
    parameters = m_parameters;
    parameters.width = kFrameWidth;
    if (settings->IsVideoSystemNTSC()) {
        parameters.height = 480;
        parameters.videoSystem = 0;
    } else if (settings->IsVideoSystemPAL()) {
        parameters.height = 576;
        parameters.videoSystem = 1;
    } else {
        return false;
    }
    if (settings->IsVideoAspectRatioNormal()) {
        parameters.aspect = 1;
    } else if (settings->IsVideoAspectRatioWide()) {
        parameters.aspect = 2;
    } else {
        return false;
    }
    return true;
}

bool MpegEncoder::Encode(LFile& out)
{
    struct Destroy {
        void operator()(CEncovia* encoder) const { encoder->Destroy(1); }
    };
    std::unique_ptr<CEncovia, Destroy> encoder(MpegVideoEncoderCreate());
    if (!encoder) return false;
    if (!MakeParameters(m_parameters)) return false;
    LString path;
    if (!LTemporaryNameCreator::CreateTempFileName(LUnique::GetInstance()->GetWorkFolder().GetPath(), u"Q2R", u"m2v",
                                                   path))
        return false;
    const char* narrow = path.GetMBCSString();
    if (!narrow) return false;
    // The name was reserved with an empty file; a failed encode leaves none.
    struct Reserved {
        const char* path;
        bool keep = false;
        ~Reserved()
        {
            // The narrow pointer belongs to the path string, which is declared earlier and so
            // outlives this guard.
            if (!keep) ::unlink(path);
        }
    } reserved{narrow};
    // The block is copied byte for byte, so field order and types must match as well; this checks
    // only the size.
    static_assert(sizeof(Parameters) == sizeof(EncoviaParameters));
    EncoviaParameters block;
    std::memcpy(&block, &m_parameters, sizeof block);
    if (encoder->Setup(&block, narrow, &MpegEncoder::FrameCallback, this, kLayout) != 0) return false;
    // An auto-reset event: the wait consumes the signal, so a later Encode can reuse it.
    if (!m_endEvent) m_endEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_endEvent) return false;
    // Cleared before Start, because the callback may report a status from then on.
    m_status = 0;
    if (encoder->Start() != 0) return false;
    WaitForSingleObject(m_endEvent, INFINITE);
    // The encoder is destroyed before the file is handed out; only status 1 counts as success.
    encoder.reset();
    if (m_status != 1) return false;
    reserved.keep = true;
    out = LFile(path);
    return true;
}

// Status 0 asks for picture data; any other value ends the encode. The status is stored before the
// event is set, so the waiting Encode reads the final value.
int MpegEncoder::FrameCallback(int status, void* context, unsigned char* frame, unsigned char* first,
                               unsigned char* last)
{
    // Every frame handed over is the last: a still is one picture.
    if (first) *first = 0;
    if (last) *last = 1;
    auto* self = static_cast<MpegEncoder*>(context);
    if (status != 0) {
        self->m_status = status;
        SetEvent(self->m_endEvent);
        return 0;
    }
    if (frame) self->fillFrame(frame);
    return 0;
}

// Copies pixels only from an uncompressed 24-bit BMP with a 40-byte info header and exactly the
// encoder's frame size.
void MpegEncoder::fillFrame(unsigned char* frame)
{
    LFileReader reader;
    if (!reader.Open(m_picture.GetPathName().GetString())) return;
    unsigned char fileHeader[14];
    unsigned char infoHeader[40];
    if (reader.Read(fileHeader, sizeof fileHeader) != sizeof fileHeader) return;
    if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return;
    if (reader.Read(infoHeader, sizeof infoHeader) != sizeof infoHeader) return;
    const std::int32_t width = static_cast<std::int32_t>(le32(infoHeader + 4));
    std::int32_t height = static_cast<std::int32_t>(le32(infoHeader + 8));
    if (le32(infoHeader) != 40 || le32(infoHeader + 16) != 0 || le16(infoHeader + 14) != 24) return;
    // A negative height marks a top-down BMP; only the size matters here, as rows are copied in
    // stored order.
    if (height < 0) height = -height;
    if (width != m_parameters.width || height != m_parameters.height) return;
    if (!reader.Seek(le32(fileHeader + 10))) return;
    // Rows of 720 pixels need no padding, so this is the frame buffer's size.
    const std::uint32_t bytes = static_cast<std::uint32_t>((width + 3) & ~3) * static_cast<std::uint32_t>(height) * 3;
    std::uint32_t done = 0;
    // A read may return less than asked, so it continues from where the last one stopped; a 720 by
    // 480 frame takes 1036800 bytes.
    while (done < bytes) {
        const std::uint32_t n = reader.Read(frame + done, bytes - done);
        if (n == 0) break;
        done += n;
    }
}

LMpegEncoderResult::LMpegEncoderResult(ILGlyphStillList& stills, STATUS_CODE status, std::uint32_t value)
    : m_stills(stills), m_status(status), m_value(value)
{ }

LMpegEncoderResult::LMpegEncoderResult(const LMpegEncoderResult& other) = default;
LMpegEncoderResult::~LMpegEncoderResult() = default;

} // namespace Varnis
