// The preview's video window belongs to the main worker's thread, which made
// it: that thread hands the window its messages (its pictures to paint, and
// what other threads send it) between requests. Apart from the device's
// code, whose media headers and the drawing layer's define the same
// picture structures.
#include "TessaroInternal.h"
#include "User/User.h"

namespace Tessaro {

void PumpWindowMessages()
{
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

} // namespace Tessaro
