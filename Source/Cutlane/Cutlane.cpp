#include "ILCutlane.h"
#include "ILCutlaneObservable.h"
#include "Keelform/ILGlyphCutList.h"
#include "LMovieCommandResult.h"

namespace Varnis {

ILCutlaneObservable::~ILCutlaneObservable() = default;
ILCutlane::~ILCutlane() = default;

LMovieCommandResult::LMovieCommandResult(const LMovieCommandResult& other)
    : LCommandResult(other),
      commandId(other.commandId),
      resultCode(other.resultCode),
      storyBoard(other.storyBoard),
      value1(other.value1),
      value2(other.value2),
      m_glyph(other.m_glyph)
{
    const_cast<LErrorFileList&>(other.errorFiles).Copy(errorFiles);
}

LMovieCommandResult& LMovieCommandResult::operator=(const LMovieCommandResult& other)
{
    if (this == &other) return *this;
    LCommandResult::operator=(other);
    commandId = other.commandId;
    resultCode = other.resultCode;
    storyBoard = other.storyBoard;
    const_cast<LErrorFileList&>(other.errorFiles).Copy(errorFiles);
    value1 = other.value1;
    value2 = other.value2;
    m_glyph = other.m_glyph;
    return *this;
}

LMovieCommandResult::~LMovieCommandResult() = default;

ILGlyphComposite* LMovieCommandResult::GetGlyph() const
{
    return storyBoard != nullptr ? static_cast<ILGlyphComposite*>(storyBoard) : m_glyph;
}

} // namespace Varnis
