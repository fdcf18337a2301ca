#pragma once
// Whether the project clean-up tool runs: it publishes its window handle in
// the product's settings while it is open.
#include <cstdint>

#include "VarnisKitExport.h"

namespace Varnis {

class VARNISKIT_API LProjectAdministrationChecker {
public:
    // The published handle, or 0 when none can be read.
    static std::uint32_t GetHwndValue();
};

} // namespace Varnis
