// The other process of the channel tests.
//   discaro-ipcpeer stop NAME [MS]       RequestStop within MS (3000); 0 when acknowledged
//   discaro-ipcpeer send NAME VALUE      connect, send VALUE, wait for the
//                                        answer; exits with Receive's result
//   discaro-ipcpeer hold NAME            connect, say "connected", then wait to be killed
//   discaro-ipcpeer open-segment SEGMENT exits 0 when the segment opens
//   discaro-ipcpeer remove NAME          removes the channel's segment; 0
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/Utf8.h"
#include "Ipc/SharedMemoryChannel.h"

using namespace Discaro::Ipc;

int main(int argc, char** argv)
{
    if (argc < 3) return 100;
    const std::string mode = argv[1];
    const std::u16string name = Discaro::Text::Utf8ToUtf16(argv[2]);
    if (mode == "stop") return RequestStop(argc > 3 ? static_cast<DWORD>(std::atoi(argv[3])) : 3000, name) ? 0 : 1;
    if (mode == "send" && argc == 4) {
        SharedMemoryChannel channel;
        if (!channel.Connect(name, kStopChannelCapacity, 3000)) return 101;
        const std::uint32_t value = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 0));
        if (channel.Send(&value, 4, 1000) != kChannelDone) return 102;
        std::uint32_t answer = 0;
        return channel.Receive(&answer, 4, 3000);
    }
    if (mode == "hold") {
        SharedMemoryChannel channel;
        if (!channel.Connect(name, kStopChannelCapacity, 3000)) return 101;
        std::printf("connected %d\n", channel.Side());
        std::fflush(stdout);
        for (;;) ::pause();
    }
    if (mode == "remove") {
        RemoveChannel(name);
        return 0;
    }
    if (mode == "open-segment") {
        const int fd = ::shm_open(argv[2], O_RDWR, 0);
        return fd >= 0 ? 0 : 1;
    }
    return 100;
}
