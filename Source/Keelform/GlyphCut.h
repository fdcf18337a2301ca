#pragma once
// A cut (see ILGlyphCut): a composite whose children are movies. Every edit
// sets the modified flag, and setting the flag makes every movie drop its
// DVD image source, so that an edited cut is converted again.
#include <cstdint>
#include <memory>

#include "DvdmlTagMixin.h"
#include "GlyphComposite.h"
#include "GlyphMovie.h"
#include "ILGlyphCut.h"
#include "LResolution.h"

namespace Varnis {

class KEELFORM_API GlyphCut : public GlyphComposite, public DvdmlTagMixin, public virtual ILGlyphCut {
public:
    GlyphCut();
    // Deletes the movies and the cached picture.
    ~GlyphCut() override;

    // ILGlyph: the cut, its movies in order, then the leave call.
    void Accept(ILGlyphVisitor& visitor) override;

    // ILGlyphCut
    TImage* GetThumbnailAt(std::uint32_t time) override;
    std::uint32_t GetDuration() override;
    bool HasSourceFile(const LFile& file) override;
    bool SetChapter(bool chapter) override;
    bool IsChapter() override;
    const LString& GetCaptionTitle() override;
    ILGlyphVideo* GetVideo(std::uint32_t movie) override;
    ILGlyphAudio* GetAudio(std::uint32_t movie) override;
    std::int64_t GetRecordingDateTime() override;
    DvdImageSource* GetDvdImageSource(std::uint32_t movie) override;
    ILGlyphVideo* CreateVideoChain() override;
    std::uint32_t GetInPoint() override;
    // The video whose span holds the time gets it as its thumbnail point,
    // a boundary between two videos going to the later one; every other
    // video loses its point.
    void SetInPoint(std::uint32_t time) override;
    bool SetCaptionTitle(const LString& title) override;
    // False for null, for a cut that is not a GlyphCut and for the cut
    // itself.
    bool JoinCut(ILGlyphCut* other) override;
    void SetRecordingDateTime(std::int64_t time) override;
    void SetSourceFilesKept(bool keep) override;
    void SetValue(std::int32_t value) override;
    std::int32_t GetValue() override;

    // ILPlayable: the sources are the movies.
    std::uint32_t GetSourceCount() override;
    // NullPointerException "GlyphCut::GetVideo" for a movie without video.
    const LFile& GetSourceFile(std::uint32_t source) override;
    void GetSourceSegment(std::uint32_t source, LSegment& segment) override;
    std::uint32_t GetPlayTime() override;
    bool GetSourceSegmentInCut(std::uint32_t source, LSegment& segment) override;
    bool GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment) override;
    std::int32_t GetCutIndexOfSource(std::uint32_t source) override;
    // The source's own duration; ArrayIndexOutOfBoundsException
    // "GlyphCut::GetSourceInCutDuration" past the last movie.
    std::uint32_t GetSourceInCutDuration(std::uint32_t source) override;
    bool IsSourceBilingual(std::uint32_t source) override;

    // Glyph: a hit toggles the cut's selection; movies are not hit-tested.
    Glyph* SelectAt(const POINT& point) override;
    void SetModified(bool modified) override;

    // NullPointerException "GlyphCut::AddMovie" for null. The first movie's
    // video takes the cut's in point as its thumbnail point (a first movie
    // without video throws NullPointerException "GlyphCut::GetVideo" and
    // stays the caller's); later movies' videos have none.
    void AddMovie(GlyphMovie* movie);
    // NullPointerException "GlyphCut::GetMovie" when the child is no movie.
    GlyphMovie* GetMovie(std::uint32_t index) const;
    // NullPointerException "GlyphCut::GetVideo" when the movie has none.
    GlyphVideo* GetGlyphVideo(std::uint32_t index) const;
    std::uint32_t GetMovieCount() const { return GetChildCount(); }
    // Splits the cut at cut time t, frame-aligned: this cut keeps what lies
    // before, the answered new cut (owned by the caller) the rest. Null,
    // with nothing changed, at 0, at or past the end, or when the split
    // would leave one side empty.
    GlyphCut* Divide(std::uint32_t time);
    // The movie continues this cut's last movie seamlessly in the same file.
    bool CanJoin(GlyphMovie* movie);
    // Extends the last movie over the given one.
    void JoinMovie(GlyphMovie* movie);
    std::uint32_t GetStreamCount() const;
    bool HasBilingualMovie() const;
    void ClearDvdImageSources();
    void RequestConversion(LAudioFormat audioKind, LVideoFormat videoKind, std::uint32_t videoBitRate);
    bool IsDvdReady() const;
    bool HasVideoInEveryMovie() const;
    bool IsFirstVideoWide() const;
    // Raises every video's state; movies that then have work to do drop
    // their image source.
    void RequireRegulation(const LMpegState& state);
    // Answers whether any movie dropped an image source.
    bool RequireStrongRepair();
    void DeleteConvertedMpegs();
    LResolution GetLargestResolution() const;
    // Bytes of the movies' image sources (with their overhead).
    std::uint64_t GetDvdImageSourceSize() const;
    // The largest estimate of a movie that has no image source yet.
    std::uint64_t GetMaxEstimatedMovieSize() const;
    // Bytes at the given rates (bit/s); MPEG videos count at their own rate.
    std::uint64_t EstimateSize(std::uint32_t videoBitRate, std::uint32_t audioBitRate) const;

private:
    // The video of the movie, or null (no exception for a missing video).
    GlyphVideo* videoOrNull(std::uint32_t index) const;
    TImage* pictureOf(GlyphVideo& video, std::uint32_t position);

    bool m_chapter = true;
    LString m_captionTitle;
    std::uint32_t m_inPoint = 0;
    std::int64_t m_recordingTime = 0;
    std::int32_t m_value = -1;
    // The picture last obtained, keyed by the file and the moment in it.
    LFile m_thumbnailFile;
    std::uint64_t m_thumbnailPosition = 0;
    std::unique_ptr<TImage> m_thumbnail;
};

} // namespace Varnis
