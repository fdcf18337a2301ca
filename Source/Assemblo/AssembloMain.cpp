// assemblo: the DVD build server. Started by the component layer to serve
// DVDBuild objects; "-RegServer" and "-UnregServer" change its registration,
// "-Js FOLDER" runs one build on FOLDER and exits.
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/ProgramUsage.h"
#include "Com/Com.h"
#include "DVDBuildRemote.h"
#include "Server.h"

namespace {

constexpr char kUsage[] = "usage: assemblo -RegServer | -UnregServer | -Js PROJECT-FOLDER | -Embedding\n"
                          "The DVD build server: -RegServer and -UnregServer change its registration,\n"
                          "-Js builds the disc image of one project folder (holding ifoml.xml),\n"
                          "-Embedding serves build objects (the component layer starts it so).\n";

} // namespace

int main(int argc, char** argv)
{
    const Assemblo::Command command = Assemblo::ParseCommandLine({argv + 1, argv + argc});
    if (command.kind == Assemblo::CommandKind::Help) return Discaro::ProgramUsage::Help(kUsage);
    if (command.kind == Assemblo::CommandKind::Wrong) return Discaro::ProgramUsage::Wrong(kUsage);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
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
    case Assemblo::CommandKind::Help:
    case Assemblo::CommandKind::Wrong: break;
    }
    CoUninitialize();
    return code;
}
