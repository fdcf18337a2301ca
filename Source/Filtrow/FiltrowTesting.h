#pragma once
// Test seam of the converter: the folder the conversion graphs load their
// filter modules from (empty: the converter's own folder).
#include "ILFiltrow.h"

#include <string>

namespace Varnis::FiltrowTesting {

FILTROW_API void SetModuleFolder(const std::string& folder);

} // namespace Varnis::FiltrowTesting
