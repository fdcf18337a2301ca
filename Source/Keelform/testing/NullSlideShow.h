/*
 * Settings passed in are dropped without error, counts and totals are 0, and requests that need a
 * slide, a music file or a generated show throw. Real state remains in the modified flag, which
 * GlyphComposite answers for, and in the movie format member.
 */
#pragma once
// A slide show for tests of packages that only need one to exist: neutral
// answers, no slides, no music. Derive and override what a test needs.
#include <stdexcept>

#include "Keelform/StillGlyphs.h"
#include "Utility/Exceptions.h"

namespace Varnis {

class NullSlideShow : public GlyphSlideShow {
public:
    void Initialize() override { }
    void Reset() override { }

    void SetTransition(std::int32_t) override { }
    std::int32_t GetTransition() override { return 1; }
    // The value is not kept: after SetPlayTime(3000), GetPlayTime still answers 5000.
    void SetPlayTime(std::int32_t) override { }
    std::uint32_t GetPlayTime() override { return 5000; }
    // Throwing for any file keeps GetBgmCount's 0 true.
    void SetBgm(const LFile&) override { throw IllegalArgumentException("GlyphSlideShow::SetBgm"); }
    const LFile& GetBgmFile(std::uint32_t) override { throw NoSuchElementException("GlyphSlideShow::GetBgmFile"); }
    std::uint32_t GetBgmCount() override { return 0; }
    void ClearBgm() override { }
    void SetCalculateFromBgm() override { }
    void SetCalculateFromPlayTime() override { }
    std::int32_t GetCalculateMode() override { return 0; }
    bool IsUseBgm() override { return false; }
    void SetUseBgm(bool) override { }
    bool WillPlayBgm() override { return false; }
    void GenerateSlideShow(ILGlyphStillList&) override
    {
        throw IllegalStateException("GlyphSlideShow::GenerateSlideShow");
    }
    bool AbortGenerateSlideShow() override { return true; }
    // The pointer is not stored, so an observer gets no call from here and may go without being
    // removed.
    void AddObserver(SKObserver*) override { }
    void RemoveObserver(SKObserver*) override { }
    std::uint32_t GetSlideCount() override { return 0; }
    std::uint32_t GetSlideCellCount() override { return 0; }
    ILSlideCell* GetSlideCell() override { throw NoSuchElementException("GlyphSlideShow::GetSlideCell"); }
    // Even index 0 throws, in step with the slide cell count of 0.
    ILSlideCellWithOneCellOneVU* GetSlideCellAt(std::uint32_t) override
    {
        throw std::out_of_range("invalid vector<T> subscript");
    }
    // The qualified call bypasses virtual dispatch; unqualified, it would call itself without end.
    bool IsModified() override { return GlyphComposite::IsModified(); }
    bool IsModified() const override { return GlyphComposite::IsModified(); }
    void ClearModified() override { GlyphComposite::ClearModified(); }
    std::uint32_t GetTotalPlayTime() override { return 0; }
    std::uint32_t GetTotalTransitionTime() override { return 0; }
    // Callers get the member itself, so their changes last as long as this object.
    SlideShowMovieFormat& GetMovieFormat() override { return m_format; }

private:
    SlideShowMovieFormat m_format{3670000, 1};
};

} // namespace Varnis
