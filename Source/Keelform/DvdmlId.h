#pragma once
// A DVDML object id. Wide enough to hold an address: the DVDML generator
// keeps pointers to its own elements in it. 0 means "not yet numbered".
#include <cstdint>

namespace Varnis {

using DvdmlId = std::intptr_t;

} // namespace Varnis
