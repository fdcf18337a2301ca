/*
 * Turns two stills and a transition into an MPEG movie by answering an encoder's requests.
 * encodeMpeg starts the encoder and sleeps until an end event arrives through EncoderCallback; in
 * between, frame events pass through guardedFrameRequest to onFrameRequest, which has renderFrame
 * drive the plug-in and packs the result into the encoder's buffer. The end status is shared under
 * m_lock, while the frame counter is set before Start and then moves only with frame requests.
 */
#include "TransitionGenerator.h"

#include "SlideShowTransit.h"

#include "Encovia/Encovia.h"
#include "ImageToolkit/TImage.h"
#include "Utility/Exceptions.h"

#include <cstring>
#include <new>

namespace {

const char* const ENCODE_MPEG = "TransitionGenerator::encodeMpeg";

struct EncoderDeleter {
    void operator()(CEncovia* encoder) const { encoder->Destroy(1); }
};

// The still decoded, or null.
std::unique_ptr<TImage> LoadStill(const Varnis::LFile& file)
{
    const char* path = file.GetPathName().GetMBCSString();
    std::unique_ptr<TImage> picture(TImage::CreateFromFile(path));
    if (!picture) return nullptr;
    if (FAILED(picture->Open(path, TImage::kSourceFile, 0, 0)) || FAILED(picture->Read(0))) return nullptr;
    return picture;
}

} // namespace

// The files and the path are kept as references and the transition as a plain pointer, so all must
// outlive encodeMpeg. Fractions of a millisecond are cut off (33.3 becomes 33), and a null
// transition gets duration 0 and is refused by renderFrame.
TransitionGenerator::TransitionGenerator(ILSlideShowTransition* transition, const Varnis::LFile& first,
                                         const Varnis::LFile& second, const Varnis::LString& outputPath, int pal25,
                                         int wide, int lines576, int quality)
    : m_transition(transition),
      m_first(first),
      m_second(second),
      m_outputPath(outputPath),
      m_bitRate(quality == 1 ? 3670000 : 1151929),
      m_duration(transition ? static_cast<int>(transition->GetDuration()) : 0),
      m_height(lines576 ? 576 : 480),
      m_videoSystem(pal25 ? ENCOVIA_SYSTEM_PAL : ENCOVIA_SYSTEM_NTSC),
      m_aspect(wide ? ENCOVIA_ASPECT_16X9 : ENCOVIA_ASPECT_4X3),
      m_streamKind(quality == 1 ? ENCOVIA_KIND_MPEG2 : ENCOVIA_KIND_MPEG1),
      m_frameRate(pal25 ? 2500 : 3000)
{ }

// Defined here because the header only declares TImage, and deleting the stills needs the whole
// type.
TransitionGenerator::~TransitionGenerator() = default;

bool TransitionGenerator::encodeMpeg()
{
    m_frameCounter = 1;
    std::unique_ptr<CEncovia, EncoderDeleter> encoder(MpegVideoEncoderCreate());
    if (!encoder) return false;
    const EncoviaParameters parameters{m_streamKind, m_bitRate, m_width, m_height, m_videoSystem, m_aspect};
    if (encoder->Setup(&parameters, m_outputPath.GetMBCSString(), &EncoderCallback, this,
                       ENCOVIA_LAYOUT_BGR24_BOTTOM_UP) != 0)
        return false;
    {
        // The end may come on the encoder's thread before Start returns.
        std::lock_guard<std::mutex> guard(m_lock);
        m_endStatus = RUNNING;
        m_ended = false;
    }
    if (encoder->Start() != 0) return false;
    int status;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // Testing m_ended covers both an end that came before this wait and a wakeup without
        // cause.
        m_endChanged.wait(guard, [this] { return m_ended; });
        status = m_endStatus;
    }
    encoder.reset();
    switch (status) {
    case NO_MOVIE: return false;
    case OUT_OF_MEMORY: throw Varnis::OutOfMemoryException(ENCODE_MPEG);
    case WRITE_FAILED: throw Varnis::FileWriteErrorException(ENCODE_MPEG);
    default: return true;
    }
}

int TransitionGenerator::EncoderCallback(int event, void* context, unsigned char* frame, unsigned char* abortFlag,
                                         unsigned char* lastFlag)
{
    auto* self = static_cast<TransitionGenerator*>(context);
    if (abortFlag) *abortFlag = 0;
    switch (event) {
    case ENCOVIA_EVENT_FRAME: return self->guardedFrameRequest(frame, lastFlag);
    case ENCOVIA_EVENT_DONE: self->end(FINISHED); return 0;
    case ENCOVIA_EVENT_WRITE_FAILED: self->end(WRITE_FAILED); return 1;
    case ENCOVIA_EVENT_OUT_OF_MEMORY: self->end(OUT_OF_MEMORY); return 1;
    case ENCOVIA_EVENT_NO_MOVIE: self->end(NO_MOVIE); return 0;
    default: return 1;
    }
}

void TransitionGenerator::end(int status)
{
    // Notifying under the lock keeps encodeMpeg from returning, and the generator from being
    // destroyed, while notify_all still uses the condition variable.
    std::lock_guard<std::mutex> guard(m_lock);
    m_endStatus = status;
    m_ended = true;
    m_endChanged.notify_all();
}

int TransitionGenerator::guardedFrameRequest(unsigned char* frame, unsigned char* lastFlag)
{
    try {
        return onFrameRequest(frame, lastFlag);
    } catch (const std::bad_alloc&) {
        throw; // the encoder ends the run as out of memory
    } catch (...) {
        return 1; // no frame
    }
}

int TransitionGenerator::onFrameRequest(unsigned char* frame, unsigned char* lastFlag)
{
    // Counts and times use the integer rate (3000 for 29.97): only the
    // encoder writes the exact NTSC rate. A negative duration would wrap to
    // thousands of frames: it has none of its own.
    const unsigned duration = m_duration > 0 ? static_cast<unsigned>(m_duration) : 0u;
    // 2000 ms at 3000 gives 60 frames: 59 from the transition and one closing picture. With a
    // count of 0 or 1 the closing picture is the whole movie.
    const unsigned frames = duration * static_cast<unsigned>(m_frameRate) / 100000u;
    std::unique_ptr<TransitionFrame> rendered;
    if (m_frameCounter < frames) {
        // The counter starts at 1, so time 0 is not asked for: of 60 frames, frame 1 is at 33 ms
        // and frame 59 at 1966 ms.
        unsigned t = m_frameCounter * 100000u / static_cast<unsigned>(m_frameRate);
        if (t > duration - 1) t = duration - 1;
        rendered = renderFrame(m_first, m_second, static_cast<int>(t));
    } else {
        // Time 0 from the second still to itself closes on that still for an effect that starts
        // from its first picture.
        rendered = renderFrame(m_second, m_second, 0);
    }
    if (!rendered) return 1;
    // A frame of another size than the movie's is refused: the encoder's
    // buffer holds exactly width x height pixels.
    if (rendered->header.biWidth != m_width || rendered->header.biHeight != m_height || !rendered->pixels || !frame)
        return 1;
    const std::size_t pixels = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
    const unsigned char* source = rendered->pixels;
    // Both layouts run bottom row first in blue, green, red, so dropping each fourth byte is the
    // whole conversion.
    for (std::size_t i = 0; i < pixels; ++i, source += 4, frame += 3) std::memcpy(frame, source, 3);
    rendered.reset();
    // Counts delivered frames only; a refused request leaves it alone. With 60 frames it reaches
    // 61 on the last one, which raises the flag below.
    ++m_frameCounter;
    if (m_frameCounter >= frames + 1 && lastFlag) *lastFlag = 1;
    return 0;
}

TImage* TransitionGenerator::still(const Varnis::LFile& file)
{
    // The slot is chosen by the object's address, so callers must pass m_first or m_second itself;
    // a copy would land in the second slot.
    std::unique_ptr<TImage>& slot = &file == &m_first ? m_firstStill : m_secondStill;
    if (!slot) slot = LoadStill(file);
    return slot.get();
}

std::unique_ptr<TransitionFrame> TransitionGenerator::renderFrame(const Varnis::LFile& a, const Varnis::LFile& b,
                                                                  int timeMs)
{
    auto* transit = dynamic_cast<SlideShowTransit*>(m_transition);
    if (!transit || !transit->GetEffect()) return nullptr;
    TransitionEffect* effect = transit->GetEffect();
    TImage* first = still(a);
    TImage* second = still(b);
    // Heights are compared with their sign, so stills of opposite row order give no frame.
    if (!first || !second || first->GetWidth() != second->GetWidth() || first->GetHeight() != second->GetHeight())
        return nullptr;
    const int duration = static_cast<int>(m_transition->GetDuration());
    effect->Prepare(first, second, duration, m_frameRate);
    BITMAPINFOHEADER header{};
    unsigned char* pixels = nullptr;
    std::unique_ptr<TransitionFrame> frame;
    if (effect->Render(timeMs, &header, &pixels) == 1) {
        try {
            // If this allocation throws, nothing owns the pixels yet, so the handler frees them
            // and still ends the frame.
            frame = std::make_unique<TransitionFrame>(header, pixels);
        } catch (...) {
            ::operator delete(pixels);
            effect->EndFrame();
            throw;
        }
    }
    effect->EndFrame();
    return frame;
}
