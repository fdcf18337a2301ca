#include "ILAuthorlyObservable.h"

namespace Varnis {

ILAuthorlyObservable::~ILAuthorlyObservable() = default;

} // namespace Varnis
