#pragma once
// A list of cuts (see ILGlyphCutList). Its selection list is a
// PlayingGlyphCutList, so that the selected cuts play as one sequence.
#include <cstdint>

#include "DvdmlTagMixin.h"
#include "GlyphComposite.h"
#include "ILGlyphCutList.h"
#include "VarnisKit/LQltUtility.h"
#include "Base/DvdNumbers.h"

namespace Varnis {

class GlyphCut;
class GlyphVideo;
class ISuperChapterStrategy;

class KEELFORM_API GlyphCutList : public GlyphComposite, public DvdmlTagMixin, public virtual ILGlyphCutList {
public:
    static constexpr std::int32_t ASPECT_NORMAL = Discaro::Dvd::ASPECT_NORMAL;
    static constexpr std::int32_t ASPECT_WIDE = Discaro::Dvd::ASPECT_WIDE;
    static constexpr std::int32_t ASPECT_DEPENDENT_ON_FILE = Discaro::Dvd::ASPECT_DEPENDENT_ON_FILE;
    static constexpr std::uint32_t MAX_CHAPTER_COUNT = 99;

    // The aspect starts from the user's video aspect setting.
    GlyphCutList();
    // Deletes every cut.
    ~GlyphCutList() override;

    // ILGlyph: the list, its cuts in order, then the leave call.
    void Accept(ILGlyphVisitor& visitor) override;

    // ILGlyphCutList
    bool HasSourceFile(const LFile& file) override;
    ILPlayable* GetPlayingCutList() override;
    ILGlyphCut* GetCut(std::uint32_t index) override;
    std::uint32_t GetChapterCount() override;
    std::uint32_t GetMaxCutCount() override;
    ILGlyph* ResetCutIterator() override;
    ILGlyph* NextCut() override;
    // A current cut that has left the list counts as none.
    bool HasCurrentCut() override;
    ILGlyphCut* GetCurrentCut() override;
    void SetMenuButtonMax(std::int32_t count) override;
    std::int32_t GetMenuButtonMax() const override { return m_menuButtonMax; }
    void SetAspectWide() override;
    void SetAspectNormal() override;
    void SetAspectDependentOnFile() override;
    bool IsAspectWide() override;
    bool IsAspectNormal() override;
    void SetValue(std::int32_t value) override;
    std::int32_t GetValue() override;
    using GlyphComposite::IsModified;
    bool IsModified() override;
    void ClearModified() override;
    ILGlyphCut* CreateCut(const LString& path, std::uint32_t beginFrame, std::uint32_t endFrame,
                          const LMpegState* state, bool bilingual) override;
    ILGlyphCut* CreateCut(const LVideoSource& source, std::uint32_t beginFrame, std::uint32_t endFrame,
                          const LMpegState* state, bool bilingual) override;
    void SetMovieFormat(const LMovieFormat& format) override;
    const LMovieFormat& GetMovieFormat() override;
    std::int32_t GetVideoFormat() override;
    void DeleteConvertedMpegs() override;
    // A bit rate at or below the 300 kbit/s allowance counts as 0, not as a
    // wrapped-around huge rate.
    std::uint64_t EstimateSize() override;
    bool IsDvdReady() override;
    bool HasBilingualMovie() override;
    void AcceptMaterialPermutationVisitor(LPairFileList* list) override;
    std::uint32_t GetStreamCount() override;
    void RequireRegulation(bool strong) override;
    bool RequireStrongRepair() override;
    LResolution GetLargestResolution() override;

    // ILPlayable: the movies of all cuts, numbered across the cuts.
    std::uint32_t GetSourceCount() override;
    // ArrayIndexOutOfBoundsException "GlyphCutList::GetSourceFile" past the
    // last source or for a movie without video; the segment and bilingual
    // queries throw the same.
    const LFile& GetSourceFile(std::uint32_t source) override;
    void GetSourceSegment(std::uint32_t source, LSegment& segment) override;
    std::uint32_t GetPlayTime() override;
    bool GetSourceSegmentInCut(std::uint32_t source, LSegment& segment) override;
    bool GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment) override;
    // The child index of the holding cut.
    std::int32_t GetCutIndexOfSource(std::uint32_t source) override;
    // The holding cut's duration; ArrayIndexOutOfBoundsException
    // "GlyphCutList::GetSourceInCutDuration" past the last source.
    std::uint32_t GetSourceInCutDuration(std::uint32_t source) override;
    bool IsSourceBilingual(std::uint32_t source) override;

    // NullPointerException "GlyphCutList::AddGlyphCut" for null. A chapter
    // cut given to a list without room for another chapter comes in as a
    // plain cut.
    void AddGlyphCut(GlyphCut* cut);
    // Same exception; the chapter room is not checked.
    void InsertGlyphCut(GlyphCut* cut, std::uint32_t index);
    // Detaches the cut (not deleted); false when it is not a child here.
    bool RemoveGlyphCut(GlyphCut* cut);
    // Moves every cut, in order, to the end of the target through
    // AddGlyphCut; NullPointerException "GlyphCutList::TransferAllCut" for a
    // child that is not a cut.
    void TransferAllCut(GlyphCutList& target);
    // The selected cuts, in their order, go just before the first
    // unselected cut at or after index (to the end when there is none); the
    // first cut of the list then becomes a chapter.
    void MoveSelectedCutsTo(std::uint32_t index);
    void SelectOnly(GlyphCut* cut);
    void ApplySuperChapterStrategy(ISuperChapterStrategy& strategy);
    // Audio to linear PCM, video to MPEG-1 or MPEG-2 at the list's rate.
    void RequestConversion();
    std::uint32_t GetVideoBitRate() const { return m_movieFormat.bitRate; }
    // The audio kind of the conversion target: 8 compressed, else 7.
    LAudioFormat GetAudioFormat() const;
    bool IsAspectDependentOnFile() const { return m_aspect == ASPECT_DEPENDENT_ON_FILE; }
    // Decided by the first cut whose first video is MPEG-1 or MPEG-2.
    bool HasMpeg1Movie() const;
    void ClearDvdImageSources();
    // MiB, remainder dropped.
    std::uint64_t GetDvdImageSourceSize() const;
    // Twice the largest movie estimate, in MiB rounded up: room for one
    // conversion's work file.
    std::uint64_t GetMaxEstimatedMovieSize() const;
    // Set directly by the cut manager; not an edit.
    void SetMpeg1(bool mpeg1) { m_mpeg1 = mpeg1; }
    bool IsMpeg1() const { return m_mpeg1; }

private:
    GlyphCut* cutAt(std::uint32_t index) const;
    void setAspect(std::int32_t aspect);
    // The cut holding the source and the source's index in it; false past
    // the last source.
    bool locate(std::uint32_t source, GlyphCut*& cut, std::uint32_t& local, std::uint32_t& cutIndex,
                std::uint32_t& cutStart) const;
    GlyphVideo& sourceVideo(std::uint32_t source) const;

    ILGlyph* m_currentCut = nullptr; // not owned
    bool m_mpeg1 = false;
    std::int32_t m_aspect = ASPECT_NORMAL;
    std::int32_t m_value = 0;
    std::int32_t m_menuButtonMax = 0;
    LMovieFormat m_movieFormat;
};

} // namespace Varnis
