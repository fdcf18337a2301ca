#include "ILPhotarchObservable.h"
#include "LStillListCommandResult.h"

namespace Varnis {

ILPhotarchObservable::~ILPhotarchObservable() = default;
LStillListCommandResult::~LStillListCommandResult() = default;

} // namespace Varnis
