/*
 * Fills the information objects from the glyphs of the model and hands out their entries by
 * checked index. Text properties are only read here, while slide-show settings can also travel
 * back through Reflect.
 */
#include <stdexcept>

#include "AuthorlyInternal.h"
#include "Keelform/ILGlyphEffectText.h"
#include "Keelform/ILGlyphSlideShow.h"
#include "Utility/Exceptions.h"

namespace Varnis {

const ILMenuGroupInformation& MenuGroupInformationSet::GetAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_groups.size())
        throw std::out_of_range("MenuGroupInformationSet::GetAt");
    return m_groups[static_cast<std::size_t>(index)];
}

const LRect& MenuTextRectsListInformation::GetTextRect(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_rects.size())
        throw IllegalArgumentException("MenuTextRectsListInformation::GetTextRect");
    return m_rects[static_cast<std::size_t>(index)];
}

// Only the low three bits count: 10 masks to 2 and gives 0, while 1, 3 or 0 fall to the default
// and give 1.
int AlignmentFromBits(std::uint32_t bits)
{
    switch (bits & 7) {
    case 2: return 0;
    case 4: return 2;
    default: return 1;
    }
}

// With a centre at x 200 and a width of 101, the half is 50 and the box starts at 150.
LRect TextRectOf(const ILGlyph& text)
{
    const int width = text.GetWidth();
    const int height = text.GetHeight();
    return LRect(text.GetPositionX() - width / 2, text.GetPositionY() - height / 2, width, height);
}

// The text must not be null, since it is read at once.
TextPropertyInformation::TextPropertyInformation(ILGlyphEffectText* text) : m_text(text)
{
    m_singleByteFontFace = LString(text->GetSingleByteFontFace());
    m_multiByteFontFace = LString(text->GetMultiByteFontFace());
    m_fontSize = text->GetFontSize();
    m_horizontalAlign = AlignmentFromBits(text->GetHorizontalAlign());
    m_bold = text->IsBold();
    m_italic = text->IsItalic();
    m_edge = text->IsEdge();
    m_edgeColor = text->GetEdgeColor();
    m_shade = text->IsShade();
    m_textColor = text->GetTextColor();
    m_shadeColor = text->GetShadeColor();
}

SlideShowInformation::SlideShowInformation(ILGlyphSlideShow& show) : m_slideShow(&show)
{
    m_playTime = static_cast<int>(show.GetPlayTime());
    m_useBgm = show.IsUseBgm();
    m_transition = show.GetTransition();
    if (show.GetBgmCount() > 0) m_bgmFile = show.GetBgmFile(0).GetPathName();
    // This must follow the first reading of the play time, which it overrides: 0 is the mark by
    // which Reflect chooses the calculation from the music.
    if (show.GetCalculateMode() == 1) m_playTime = 0;
}

void SlideShowInformation::Reflect()
{
    if (m_useBgm) m_slideShow->SetBgm(LFile::Existing(m_bgmFile)); // never makes an empty file at a wrong path
    m_slideShow->SetUseBgm(m_useBgm);
    m_slideShow->SetTransition(m_transition);
    if (m_playTime != 0) {
        m_slideShow->SetPlayTime(m_playTime);
        m_slideShow->SetCalculateFromPlayTime();
    } else {
        m_slideShow->SetCalculateFromBgm();
    }
}

} // namespace Varnis
