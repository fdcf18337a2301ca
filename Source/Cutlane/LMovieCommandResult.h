#pragma once
// What the movie package hands its observers after a command: after the cut
// commands the glyph is the story board, otherwise null. Command 14 is the
// background conversion of the cuts: value1 its progress, value2 the number
// of conversions (not 0 while more follow an ended one).
#include <cstdint>

#include "CutlaneExport.h"
#include "Keelform/ILGlyphFwd.h"
#include "Utility/LCommandResult.h"
#include "Utility/LErrorFileList.h"

namespace Varnis {

class CUTLANE_API LMovieCommandResult : public LCommandResult {
public:
    LMovieCommandResult() = default;
    explicit LMovieCommandResult(ILGlyphComposite* glyph) : m_glyph(glyph) { }
    ~LMovieCommandResult() override;
    ILGlyphComposite* GetGlyph() const { return m_glyph; }
    void SetGlyph(ILGlyphComposite* glyph) { m_glyph = glyph; }

    std::int32_t commandId = 0; // the operation that produced it
    std::int32_t resultCode = 0; // 0 on success
    LErrorFileList errorFiles; // the files refused, each with its error code
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;

private:
    ILGlyphComposite* m_glyph = nullptr; // not owned
};

} // namespace Varnis
