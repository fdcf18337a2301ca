#pragma once
// Runs a body on a detached kit thread of the lowest priority that takes
// part in the process clock. Whatever the body needs alive it must hold
// itself (the capture objects hold a reference to themselves).
#include <functional>

namespace Tapewell {

// False when the thread could not be made; the body then never runs.
bool StartDetachedThread(std::function<void()> body);

} // namespace Tapewell
