// discaro-capsule-store: the TV recording software's capsule store, served
// over the folder named in the settings. Started by the component layer
// ("-Embedding"); "-RegServer" and "-UnregServer" change its registration.
#include <unistd.h>

#include <cstring>
#include <string>

#include "Base/ProgramUsage.h"
#include "CapsuleStore.h"
#include "Com/Com.h"

namespace {

constexpr char kUsage[] = "usage: discaro-capsule-store -RegServer | -UnregServer | -Embedding\n"
                          "The capsule store of the TV recording software over the folder named by\n"
                          "Software\\Tervane\\Vidhaven\\CapsuleStore\\Folder: capsule n is n.mpg, n.ssx, n.info.\n";

// readlink writes no terminator, so the string is built from the returned length. A failed call
// gives an empty string.
std::string ownPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Discaro::Vidhaven;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Discaro::ProgramUsage::Help(kUsage);
    if (argc != 2) return Discaro::ProgramUsage::Wrong(kUsage);
    const std::string command = argv[1];
    // The exit code is 0 for S_OK alone; another success code from the registration counts as
    // failure too.
    if (command == "-RegServer" || command == "/RegServer") return RegisterCapsuleStore(ownPath()) == S_OK ? 0 : 1;
    if (command == "-UnregServer" || command == "/UnregServer") return UnregisterCapsuleStore() == S_OK ? 0 : 1;
    if (command != "-Embedding" && command != "/Embedding") return Discaro::ProgramUsage::Wrong(kUsage);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Both interfaces must be declared before RunLocalServer gets the factories, because the first
    // object may be asked for as soon as it runs.
    DeclareVidhavenRemote();
    static const Discaro::Com::LocalServerClass kClasses[] = {
        {CLSID_VhCapsuleAccess, &CreateCapsuleAccess},
        {CLSID_VhCapsuleCatalog, &CreateCapsuleCatalog},
    };
    // The count must equal the number of entries in kClasses. The call's code becomes the exit
    // code, after COM is uninitialized to balance the CoInitializeEx above.
    const int code = Discaro::Com::RunLocalServer(kClasses, 2);
    CoUninitialize();
    return code;
}
