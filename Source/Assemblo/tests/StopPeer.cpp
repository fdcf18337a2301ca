// The third process of the server tests: asks the build server's BITGEN
// workers to stop over the user's stop channel. Exit status 0 when the
// server acknowledged, 1 when nobody answered within a second.
#include "Ipc/SharedMemoryChannel.h"

int main()
{
    return Discaro::Ipc::RequestStop(1000) ? 0 : 1;
}
