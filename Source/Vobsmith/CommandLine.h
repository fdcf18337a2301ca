#pragma once
// Splitting text into items the way the system splits a command line into
// arguments, and the small text helpers that go with it: the option string
// of a run and every list line of the working folder are read with these.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vobsmith {

// Blanks and tabs separate items; double quotes group and are removed; 2n
// backslashes before a quote give n backslashes and a quote that groups,
// 2n + 1 give n backslashes and a literal quote; "" inside a group is a
// literal quote. The first item ends at the first blank (or, when quoted, at
// the next quote) and knows no escapes, as a program name does.
std::vector<std::u16string> SplitCommandLine(std::u16string_view text);

// Removes one pair of enclosing double quotes.
std::u16string UnquoteSpaces(std::u16string_view text);
// Drops any of chars at both ends.
std::u16string TrimChars(std::u16string_view text, std::u16string_view chars);
// Optional blanks, optional sign, decimal digits; 0 when no digit follows.
std::int32_t DecimalOrZero(std::u16string_view text);

bool EndsWith(std::u16string_view text, std::u16string_view tail);

} // namespace Vobsmith
