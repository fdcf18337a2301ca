// assemblo: the DVD build server. Started by the component layer to serve
// DVDBuild objects; "-RegServer" and "-UnregServer" change its registration,
// "-Js FOLDER" runs one build on FOLDER and exits.
#include <unistd.h>

#include <string>
#include <vector>

#include "Com/Com.h"
#include "DVDBuildRemote.h"
#include "Server.h"

int main(int argc, char** argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const Assemblo::Command command = Assemblo::ParseCommandLine({argv + 1, argv + argc});
    int code = 0;
    switch (command.kind) {
    case Assemblo::CommandKind::Register: {
        char path[4096];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        code = Assemblo::RegisterServer(n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string()) == S_OK
            ? 0
            : 1;
        break;
    }
    case Assemblo::CommandKind::Unregister: code = Assemblo::UnregisterServer() == S_OK ? 0 : 1; break;
    case Assemblo::CommandKind::Build:
        // The object may be served by another instance of this program.
        DeclareDVDBuildRemote();
        if (Assemblo::RunOneBuild(command.folder)) break;
        [[fallthrough]];
    case Assemblo::CommandKind::Serve: code = Assemblo::Serve(); break;
    }
    CoUninitialize();
    return code;
}
