#pragma once
// The common base of every command result a package hands to its observers;
// each package derives its own result with the fields it needs, and
// observers tell results apart by their dynamic type.
#include "UtilityExport.h"

namespace Varnis {

class UTILITY_API LCommandResult {
public:
    LCommandResult();
    LCommandResult(const LCommandResult& other);
    LCommandResult& operator=(const LCommandResult& other);
    virtual ~LCommandResult();
};

} // namespace Varnis
