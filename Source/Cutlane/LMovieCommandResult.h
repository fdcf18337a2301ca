#pragma once
// What the movie package hands its observers after a command: after the cut
// commands the glyph is the story board, otherwise null.
#include "CutlaneExport.h"
#include "Keelform/ILGlyphFwd.h"
#include "Utility/LCommandResult.h"

namespace Varnis {

class CUTLANE_API LMovieCommandResult : public LCommandResult {
public:
    LMovieCommandResult() = default;
    explicit LMovieCommandResult(ILGlyphComposite* glyph) : m_glyph(glyph) { }
    ~LMovieCommandResult() override;
    ILGlyphComposite* GetGlyph() const { return m_glyph; }
    void SetGlyph(ILGlyphComposite* glyph) { m_glyph = glyph; }

private:
    ILGlyphComposite* m_glyph = nullptr; // not owned
};

} // namespace Varnis
