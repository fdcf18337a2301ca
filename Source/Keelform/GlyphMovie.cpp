/*
 * Joins one video and one audio part into a movie that can be visited, converted, split and
 * measured for the disc. Either part may be null, so most questions test for it first, while
 * GetSegment and GetDvdImageSource throw instead. The image source is a product of the current
 * range: Divide drops it, and the two size methods divide the work by it, GetDvdImageSourceSize
 * answering when it exists and EstimateSize when it does not.
 */
#include "GlyphMovie.h"

#include <memory>

#include "Utility/Exceptions.h"
#include "GlyphFactory.h"
#include "ILGlyphVisitor.h"

namespace Varnis {

namespace {

constexpr std::uint64_t IMAGE_SOURCE_OVERHEAD = 102400;
// In bits per second, to be added to the video's own rate.
constexpr std::uint64_t AUDIO_BIT_RATE_ESTIMATE = 256000;

} // namespace

GlyphMovie::GlyphMovie(GlyphAudio* audio, GlyphVideo* video, int bilingual)
    : m_audio(audio), m_video(video), m_bilingual(bilingual)
{
    if (m_audio) m_audio->SetParent(this);
    if (m_video) m_video->SetParent(this);
}

GlyphMovie::~GlyphMovie()
{
    delete m_audio;
    delete m_video;
    delete m_dvdImageSource;
}

void GlyphMovie::Accept(ILGlyphVisitor& visitor)
{
    visitor.VisitMovie(this);
    if (m_video) m_video->Accept(visitor);
    if (m_audio) m_audio->Accept(visitor);
    visitor.LeaveMovie(this);
}

void GlyphMovie::SetBilingual(int bilingual)
{
    m_bilingual = bilingual;
}

bool GlyphMovie::IsBilingual()
{
    // Only the low byte decides: 1 gives true, 0x100 gives false.
    return (m_bilingual & 0xFF) != 0;
}

LFrame& GlyphMovie::GetSegment()
{
    if (!m_video) throw NullPointerException("GlyphMovie::GetSegment");
    return m_video->GetFrame();
}

DvdImageSource* GlyphMovie::GetDvdImageSource()
{
    if (!m_dvdImageSource) throw NullPointerException("GlyphMovie::GetDvdImageSource");
    return m_dvdImageSource;
}

void GlyphMovie::SetDvdImageSource(DvdImageSource* source)
{
    // Without this test, handing in the source already held would delete it and keep the dead
    // pointer.
    if (source == m_dvdImageSource) return;
    delete m_dvdImageSource;
    m_dvdImageSource = source;
}

void GlyphMovie::ClearDvdImageSource()
{
    SetDvdImageSource(nullptr);
}

void GlyphMovie::RequestConversion(LAudioFormat audioKind, LVideoFormat videoKind, std::uint32_t videoBitRate)
{
    if (m_audio) m_audio->Convert(audioKind, true);
    if (m_video) m_video->Convert(videoKind, videoBitRate, true);
}

std::uint32_t GlyphMovie::GetStreamCount() const
{
    return (m_video ? 1u : 0u) + (m_audio ? 1u : 0u);
}

bool GlyphMovie::HasVideo() const
{
    // A video part alone is not enough: GetStreamCount counts it by its presence, this also asks
    // the part itself.
    return m_video && m_video->IsVideo();
}

bool GlyphMovie::IsWide() const
{
    return m_video && m_video->IsWideAspect();
}

bool GlyphMovie::IsInDvdForm() const
{
    if (!m_audio || !m_video) return false;
    if (m_audio->GetAudioFormat() != AUDIO_FORMAT_PCM) return false;
    const LVideoFormat format = m_video->GetVideoFormat();
    if (format != VIDEO_FORMAT_MPEG1 && format != VIDEO_FORMAT_MPEG2_PS) return false;
    const LMpegState& state = m_video->GetMpegState();
    return !(state == LMpegState::REGULATION_REQUIRED) && !(state == LMpegState::STRONG_REPAIR_REQUIRED);
}

void GlyphMovie::DeleteConvertedMpeg()
{
    if (m_video) m_video->DeleteConvertedMpeg();
}

GlyphMovie* GlyphMovie::Divide(std::uint32_t time)
{
    // A copy, so the range stays as it was while the clip is trimmed below. Without a video
    // GetSegment throws here, before anything is changed.
    const LFrame range = GetSegment();
    const std::uint32_t frame = range.TimeToFrame(time);
    if (frame == 0 || frame >= range.GetFrameCount()) return nullptr;
    // Copied before this movie is trimmed, so the rest still has the original end; a failed copy
    // leaves this movie untouched.
    std::unique_ptr<GlyphMovie> rest(CopyGlyphMovie(this));
    if (!rest) return nullptr;
    if (GlyphVideo* video = rest->m_video) {
        // The two parts meet without overlap: a clip on frames 100 to 399 divided at frame 120
        // ends at 219 here, and the rest begins at 220. The audio points are read from the video
        // after its frames are set, so sound and picture are cut at the same place.
        video->SetBeginFrame(video->GetBeginFrame() + frame);
        if (rest->m_audio) rest->m_audio->SetInPoint(video->GetInPoint());
    }
    if (m_video) {
        m_video->SetEndFrame(m_video->GetBeginFrame() + frame - 1);
        if (m_audio) m_audio->SetOutPoint(m_video->GetOutPoint());
    }
    // The image source was built for the undivided range and no longer matches.
    ClearDvdImageSource();
    return rest.release();
}

std::uint64_t GlyphMovie::GetDvdImageSourceSize() const
{
    if (!m_dvdImageSource) return 0;
    auto sizeOf = [](const LFile& file) { return static_cast<std::uint64_t>(file.GetFileSize()); };
    std::uint64_t total = sizeOf(m_dvdImageSource->GetVideoFile()) + sizeOf(m_dvdImageSource->GetAudioFile());
    if (m_bilingual != 0) {
        total += sizeOf(m_dvdImageSource->GetBilingualFirstFile());
        total += sizeOf(m_dvdImageSource->GetBilingualSecondFile());
    }
    return total + IMAGE_SOURCE_OVERHEAD;
}

std::uint64_t GlyphMovie::EstimateSize() const
{
    if (m_dvdImageSource || !m_video) return 0;
    const std::uint64_t rate = static_cast<std::uint64_t>(m_video->GetMediaBitRate()) + AUDIO_BIT_RATE_ESTIMATE;
    // Multiplied in 64 bits before dividing, which keeps parts of a second and avoids overflow:
    // 4,000,000 bit/s of video plus 256,000 over 60,000 ms gives 31,920,000 bytes.
    return rate * m_video->GetDuration() / 1000 / 8;
}

} // namespace Varnis
