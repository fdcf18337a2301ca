#include "ILCutlaneObservable.h"
#include "LMovieCommandResult.h"

namespace Varnis {

ILCutlaneObservable::~ILCutlaneObservable() = default;
LMovieCommandResult::~LMovieCommandResult() = default;

} // namespace Varnis
