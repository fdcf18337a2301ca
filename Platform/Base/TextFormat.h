#pragma once
// The small printf of UTF-16 text that the settings, the log and the error
// reports share: one formatter, so a message reads the same wherever it is
// written.
#include <cstdarg>
#include <string>

namespace Discaro::Text {

// Supports flags "-0+ #", width and precision (numbers or '*'), length
// h/hh/l/ll/z/I/I32/I64 and the conversions d i u x X o c s p % and f e g. %s
// takes a char16_t text, %hs a narrow UTF-8 text. The format texts come from
// a platform where long is 32 bits, so a single 'l' reads a 32-bit value
// (int32_t/uint32_t); 64-bit values use "ll" or "I64". The result stops
// growing past 4096 units.
std::u16string FormatV(const char16_t* format, va_list args);

} // namespace Discaro::Text
