/*
 * Defines both destructors here, giving each class's type information one home.
 */
#include "ILAuthorlyObservable.h"
#include "LAuthorlyCommandResult.h"

namespace Varnis {

ILAuthorlyObservable::~ILAuthorlyObservable() = default;
LAuthorlyCommandResult::~LAuthorlyCommandResult() = default;

} // namespace Varnis
