#pragma once
// The selection list of a cut list: besides the selected glyphs it presents
// the selected cuts as one playable sequence, numbered across the cuts in
// selection order, so that exactly the selection can be previewed. Entries
// that are not cuts take no part in the sequence.
#include "ILPlayable.h"
#include "SelectedGlyphList.h"

namespace Varnis {

class GlyphCut;

class KEELFORM_API PlayingGlyphCutList : public SelectedGlyphList, public virtual ILPlayable {
public:
    PlayingGlyphCutList() = default;
    ~PlayingGlyphCutList() override;

    std::uint32_t GetSourceCount() override;
    // ArrayIndexOutOfBoundsException "Out of range" past the last source,
    // as for the segment, bilingual and cut-duration queries.
    const LFile& GetSourceFile(std::uint32_t source) override;
    void GetSourceSegment(std::uint32_t source, LSegment& segment) override;
    std::uint32_t GetPlayTime() override;
    bool GetSourceSegmentInCut(std::uint32_t source, LSegment& segment) override;
    bool GetSourceSegmentInSequence(std::uint32_t source, LSegment& segment) override;
    // The position of the holding cut among the selected cuts.
    std::int32_t GetCutIndexOfSource(std::uint32_t source) override;
    // The play time of the holding cut.
    std::uint32_t GetSourceInCutDuration(std::uint32_t source) override;
    bool IsSourceBilingual(std::uint32_t source) override;

private:
    struct Location {
        GlyphCut* cut = nullptr;
        std::uint32_t local = 0; // the source's index in its cut
        std::int32_t cutPosition = -1; // among the selected cuts
        std::uint32_t cutStart = 0; // in sequence time
    };
    // False past the last source.
    bool locate(std::uint32_t source, Location& location);
    Location require(std::uint32_t source);
};

} // namespace Varnis
