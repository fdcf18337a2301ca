#pragma once
// One movie of a cut: a video clip and an audio clip of one source, the
// source's bilingual flag and, once its streams are built, the DVD image
// source the disc is made from (see ILGlyphMovie).
#include <cstdint>

#include "DvdImageSource.h"
#include "Glyph.h"
#include "GlyphAudio.h"
#include "GlyphVideo.h"
#include "ILGlyphMovie.h"

namespace Varnis {

class KEELFORM_API GlyphMovie : public Glyph, public virtual ILGlyphMovie {
public:
    // Takes ownership of both parts (either may be null) and becomes their
    // parent.
    GlyphMovie(GlyphAudio* audio, GlyphVideo* video, int bilingual);
    GlyphMovie(const GlyphMovie&) = delete;
    GlyphMovie& operator=(const GlyphMovie&) = delete;
    // Deletes the audio, the video and the image source.
    ~GlyphMovie() override;

    // ILGlyph: the movie, then its video, then its audio.
    void Accept(ILGlyphVisitor& visitor) override;
    // ILGlyphMovie
    void SetBilingual(int bilingual) override;
    bool IsBilingual() override;

    GlyphAudio* GetAudio() const { return m_audio; }
    GlyphVideo* GetVideo() const { return m_video; }
    int GetBilingualFlag() const { return m_bilingual; }

    // The video's frame range; NullPointerException "GlyphMovie::GetSegment"
    // without a video.
    LFrame& GetSegment();
    // NullPointerException "GlyphMovie::GetDvdImageSource" without one.
    DvdImageSource* GetDvdImageSource();
    // Deletes the source held before.
    void SetDvdImageSource(DvdImageSource* source);
    void ClearDvdImageSource();
    bool HasDvdImageSource() const { return m_dvdImageSource != nullptr; }

    void RequestConversion(LAudioFormat audioKind, LVideoFormat videoKind, std::uint32_t videoBitRate);
    std::uint32_t GetStreamCount() const;
    bool HasVideo() const;
    bool IsWide() const;
    // Linear PCM audio and an MPEG-1 or MPEG-2 video that needs neither
    // regulation nor strong repair.
    bool IsInDvdForm() const;
    void DeleteConvertedMpeg();
    // Splits the movie at the time (ms from its start, rounded down to a
    // frame): this movie keeps the part before, the answer (owned by the
    // caller) holds the rest. Null, with nothing changed, at the first frame
    // or past the last one.
    GlyphMovie* Divide(std::uint32_t time);
    // Bytes of the image source's files (the two bilingual files only for a
    // bilingual movie) plus 102,400; 0 without an image source. A file
    // whose size cannot be read throws FileErrorException: a missing stream
    // must not pass for an empty one.
    std::uint64_t GetDvdImageSourceSize() const;
    // Bytes of the movie at its own bit rate plus 256 kbit/s of audio; 0 once
    // it has an image source, and without a video.
    std::uint64_t EstimateSize() const;

private:
    GlyphAudio* m_audio; // owned
    GlyphVideo* m_video; // owned
    DvdImageSource* m_dvdImageSource = nullptr; // owned
    std::int32_t m_bilingual;
};

} // namespace Varnis
