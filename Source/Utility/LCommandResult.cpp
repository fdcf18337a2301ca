/*
 * Defining the virtual destructor out of line places the class's vtable and type information in
 * this library.
 */
#include "LCommandResult.h"

namespace Varnis {

LCommandResult::LCommandResult() = default;
LCommandResult::LCommandResult(const LCommandResult&) = default;
LCommandResult& LCommandResult::operator=(const LCommandResult&) = default;
LCommandResult::~LCommandResult() = default;

} // namespace Varnis
