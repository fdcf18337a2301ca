#pragma once
// Numbered failures of the line-based stages in one call: the message's
// parameter slots in order, then the logged and reported failure ends the
// stage.
#include <initializer_list>
#include <string>

namespace Velmora {

[[noreturn]] void FailNumbered(int id, std::initializer_list<std::string> slots = {});
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace Velmora
