/*
 * Turns a packed BCD time code word into display text and keeps only that text, so the number
 * cannot be read back. The two resets put dashes in place of the digits, with or without a frame
 * field.
 */
#include "LTimecode.h"

namespace Varnis {

namespace {
constexpr char16_t kNoTimecode[] = u" --:--:--:--";
constexpr char16_t kNoTimecodeNoFrames[] = u" --:--:--";
} // namespace

LTimecode::LTimecode() : m_text(kNoTimecode)
{ }

LTimecode::LTimecode(TIMECODE timecode)
{
    SetTimecode(timecode);
}

LTimecode::LTimecode(const LTimecode& other) = default;
LTimecode& LTimecode::operator=(const LTimecode& other) = default;
LTimecode::~LTimecode() = default;

void LTimecode::SetTimecode(TIMECODE timecode)
{
    const DWORD w = timecode.dwFrames;
    // The space keeps positive and negative codes equally wide.
    const char16_t* sign = (w & 0x80) ? u"-" : u" ";
    const unsigned hours = (w >> 24) & 0xFF, minutes = (w >> 16) & 0xFF, seconds = (w >> 8) & 0xFF;
    const unsigned frames = w & 0x7F;
    if (frames == 0x7F) {
        // Hex formatting prints BCD digits as they stand: 0x0123457F becomes " 01:23:45", and
        // 0x01234592 takes the longer form below as "-01:23:45:12".
        m_text.Format(u"%s%.2x:%.2x:%.2x", sign, hours, minutes, seconds);
        return;
    }
    LString framesText;
    framesText.Format(u"%.2x", frames);
    m_text.Format(u"%s%.2x:%.2x:%.2x:%s", sign, hours, minutes, seconds, framesText.GetString());
}

void LTimecode::Reset()
{
    m_text.SetString(kNoTimecode);
}

void LTimecode::ResetNoFrameRate()
{
    m_text.SetString(kNoTimecodeNoFrames);
}

const LString& LTimecode::GetTimecodeString() const
{
    return m_text;
}

} // namespace Varnis
