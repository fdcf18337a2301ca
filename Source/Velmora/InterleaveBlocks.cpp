#include "InterleaveInternal.h"
#include "StageMessages.h"

namespace Velmora::Ilv {

long UnEven(const BlockInput& input, std::FILE*)
{
    FailNumbered(19, {Fmt("Un-even ILV %dVOBs process", static_cast<int>(input.vobs.size())), "not built"});
}

long SeamlessAngle(const BlockInput& input, std::FILE*)
{
    FailNumbered(19, {Fmt("SeamlessAngle %dVOBs process", static_cast<int>(input.vobs.size())), "not built"});
}

} // namespace Velmora::Ilv
