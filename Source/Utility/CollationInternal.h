#pragma once
// File names ordered as the user's shell orders them, without case.
#include <string>

namespace Varnis {

// Negative, 0 or positive. Letters and digits compare by the collation of
// the user's locale (LC_ALL, LC_COLLATE, LANG, read at each call, so that a
// changed environment is followed), after folding case; every other
// character (punctuation, symbols, spaces) sorts before letters and digits,
// as the shell's file lists show them ("~tmp.mpg" before "a.mpg"), and such
// characters compare among themselves by code point.
int CompareFileNamesNoCase(const std::u16string& a, const std::u16string& b);

} // namespace Varnis
