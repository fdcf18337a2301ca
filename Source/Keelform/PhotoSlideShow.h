#pragma once
// The project's slide show (ILGlyphSlideShow.h): its settings (transition,
// play time, music and how slides are timed), the slides of the last
// generation and the thread that renders their transition movies. The
// structure manager makes one per project through the still-glyph factory.
#include <cstdint>
#include <memory>

#include "KeelformExport.h"
#include "SlideShowParts.h"
#include "SlideTransitionMovie.h"
#include "StillGlyphs.h"

namespace Varnis {

class ILDvdStructManager;

class KEELFORM_API PhotoSlideShow : public GlyphSlideShow {
public:
    // OutOfMemoryException
    // "SlideTransitionMovieGenerator::SlideTransitionMovieGenerator" without
    // a transition package manager.
    explicit PhotoSlideShow(ILDvdStructManager& owner);
    // Stops a running generation and waits for its thread first.
    ~PhotoSlideShow() override;

    // GlyphSlideShow: play time 5000 ms by play time, transition 1, music
    // from "BgmFilePath" of the slide-show settings (use-music off when it
    // gives none).
    void Initialize() override;
    // Initialize again, then the slides go (a running generation is stopped
    // and waited for first).
    void Reset() override;

    // ILGlyph
    void Accept(ILGlyphVisitor& visitor) override;

    // ILGlyphSlideShow
    void SetTransition(std::int32_t number) override;
    std::int32_t GetTransition() override;
    void SetPlayTime(std::int32_t milliseconds) override;
    std::uint32_t GetPlayTime() override;
    void SetBgm(const LFile& file) override;
    const LFile& GetBgmFile(std::uint32_t index) override;
    std::uint32_t GetBgmCount() override;
    void ClearBgm() override;
    void SetCalculateFromBgm() override;
    void SetCalculateFromPlayTime() override;
    std::int32_t GetCalculateMode() override;
    bool IsUseBgm() override;
    void SetUseBgm(bool use) override;
    bool WillPlayBgm() override;
    // Besides the failures of the interface, a play time that leaves no room
    // for the transition movie (not above the transition duration) is
    // refused in play-time mode. A failed generation frees the previous
    // generation's slides. Waits for a generation still running.
    void GenerateSlideShow(ILGlyphStillList& stills) override;
    bool AbortGenerateSlideShow() override;
    void AddObserver(SKObserver* observer) override;
    void RemoveObserver(SKObserver* observer) override;
    std::uint32_t GetSlideCount() override;
    std::uint32_t GetSlideCellCount() override;
    ILSlideCell* GetSlideCell() override;
    ILSlideCellWithOneCellOneVU* GetSlideCellAt(std::uint32_t index) override;
    bool IsModified() override;
    bool IsModified() const override;
    void ClearModified() override;
    std::uint32_t GetTotalPlayTime() override;
    std::uint32_t GetTotalTransitionTime() override;
    SlideShowMovieFormat& GetMovieFormat() override;

    // Used by the strategies. Both throw ArrayIndexOutOfBoundsException
    // "GlyphSlideShow::SetSlideStartPoint" (or "...EndPoint") past the last
    // slide and mark the show modified. The start of a slide is the end of
    // the one before; false when that end is refused.
    bool SetSlideStartPoint(std::uint32_t index, std::uint32_t ms);
    bool SetSlideEndPoint(std::uint32_t index, std::uint32_t ms);

    SlideCellAdapterContainer& GetSlideCells() { return m_cells; }
    const SlideShowBgm& GetSlideShowBgm() const { return m_bgm; }
    // Blocks until the generation thread started last has ended (its final
    // report sent and the previous generation's slides deleted).
    void WaitForGeneration() { m_generationAdapter.WaitForEnd(); }

    static const char16_t* const SETTINGS_KEY; // "Tervane\Discaro\1.3\SlideShow"
    static const char16_t* const BGM_FILE_PATH; // "BgmFilePath"

private:
    // The form the music must take on this disc.
    LAudioFormat musicFormat();
    void loadDefaultBgm();

    SlideShowBgm m_bgm;
    SlideCellAdapterContainer m_cells;
    CalculateSlideShowTime* m_calculation = nullptr; // one of the three below
    std::unique_ptr<CalculateSlideShowTime> m_neutral;
    std::unique_ptr<CalculateFromPlayTime> m_byPlayTime;
    std::unique_ptr<CalculateFromBGM> m_byBgm;
    ILDvdStructManager& m_owner;
    SlideTransitionSetting m_transition;
    SlideTransitionMovieGenerator m_generator;
    SlideTransitionMovieGeneratorAdapter m_generationAdapter;
    // Held apart: the threading kit's types stay inside the library.
    std::unique_ptr<SlideTransitionMovieGeneratorObservable> m_generationObservable;
    bool m_useBgm = true;
    SlideShowMovieFormat m_movieFormat{3670000, 1};
};

} // namespace Varnis
