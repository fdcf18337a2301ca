/*
 * Keeps just the bool; ToString returns a reference to one of two file-wide constants, so no call
 * builds a string.
 */
#include "LBoolean.h"

namespace Varnis {

namespace {
const LString TRUE_TEXT(u"true");
const LString FALSE_TEXT(u"false");
} // namespace

LBoolean::LBoolean(bool value) : m_value(value)
{ }

LBoolean::LBoolean(const LString& text) : m_value(text == TRUE_TEXT)
{ }

const LString& LBoolean::ToString() const
{
    return m_value ? TRUE_TEXT : FALSE_TEXT;
}

bool LBoolean::GetValue() const
{
    return m_value;
}

} // namespace Varnis
