/*
 * Tracks how far the required work on an MPEG source has come, as one ordered flag. Assignment
 * merges states by keeping the higher flag, and LInteger does the conversion to and from text.
 */
#include "LMpegState.h"

#include "LInteger.h"
#include "LUnique.h"

namespace Varnis {

LMpegState::LMpegState(Flag flag) : m_flag(flag)
{ }

LMpegState::LMpegState(const LString& text) : m_flag(NO_REQUISITE_OPERATION)
{
    const int value = LInteger(text).ToNumeric();
    if (value >= REGULATION_REQUIRED && value <= STRONG_REPAIRED) m_flag = static_cast<Flag>(value);
}

// Takes the flag as it is, unlike assignment, which can only raise it.
LMpegState::LMpegState(const LMpegState& other) : m_flag(other.m_flag)
{ }

LString LMpegState::ToString() const
{
    return LInteger(m_flag).ToString();
}

const LMpegState& LMpegState::operator=(const LMpegState& other)
{
    // A state of 2 assigned 1 stays 2; assigned 3, it becomes 3.
    if (m_flag < other.m_flag) m_flag = other.m_flag;
    return *this;
}

bool LMpegState::operator==(Flag flag) const
{
    return m_flag == flag;
}

bool LMpegState::operator==(const LMpegState& other) const
{
    return m_flag == other.m_flag;
}

bool LMpegState::HasRequisiteOperation() const
{
    return m_flag == REGULATION_REQUIRED || m_flag == STRONG_REPAIR_REQUIRED;
}

void LMpegState::ClearRequisiteOperation()
{
    if (m_flag == REGULATION_REQUIRED)
        m_flag = REGULATED;
    else if (m_flag == STRONG_REPAIR_REQUIRED)
        m_flag = STRONG_REPAIRED;
}

LMpegState LMpegState::GetDefaultMpegState()
{
    const LUnique* settings = LUnique::GetInstance();
    // The repair mode counts only when forced regulation is on.
    if (!settings->IsForciblyRegulate()) return LMpegState(NO_REQUISITE_OPERATION);
    return LMpegState(settings->IsRepairModeStrong() ? STRONG_REPAIR_REQUIRED : REGULATION_REQUIRED);
}

} // namespace Varnis
