// discaro-regsvr [-u] [--user|--machine] module...
// Calls each module's register entry (DllRegisterServer, or with -u
// DllUnregisterServer) with registrations going to the chosen hive (the
// machine hive unless --user). Exit status 0 when every module answered
// success, 1 when one failed, 2 for a wrong command line.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/ModuleFile.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Base/ProgramUsage.h"

namespace {

using Entry = HRESULT (*)();

constexpr char kUsage[] = "usage: discaro-regsvr [-u] [--user|--machine] module...\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

bool Process(const char* module, bool unregister)
{
    // A bare name would be searched for in the library folders; only a
    // file named by its path is loaded.
    if (!std::strchr(module, '/')) {
        std::fprintf(stderr, "discaro-regsvr: %s: give the module's path\n", module);
        return false;
    }
    char path[PATH_MAX];
    struct stat st;
    if (!realpath(module, path) || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "discaro-regsvr: %s: not a file\n", module);
        return false;
    }
    // Registering runs the module's code and names it for every later load.
    // The path as given counts too: a link's own folder decides who may redirect it.
    std::string given = module;
    if (given.front() != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here)) return false;
        given = std::string(here) + "/" + given;
    }
    if (!Discaro::IsLoadableModule(path) || !Discaro::IsLoadableModule(given)) {
        std::fprintf(stderr,
                     "discaro-regsvr: %s: refused: the module or a folder above it is owned by another user or "
                     "writable by group or others\n",
                     module);
        return false;
    }
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "discaro-regsvr: %s: cannot load: %s\n", module, dlerror());
        return false;
    }
    const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto entry = reinterpret_cast<Entry>(dlsym(handle, name));
    if (!entry) {
        std::fprintf(stderr, "discaro-regsvr: %s: no %s\n", module, name);
        return false; // the module stays loaded: its destructors may expect the process's end
    }
    const HRESULT hr = entry();
    if (FAILED(hr)) {
        std::fprintf(stderr, "discaro-regsvr: %s: %s failed: 0x%08X\n", module, name, static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    bool unregister = false;
    Discaro::Com::RegistrationTarget target = Discaro::Com::RegistrationTarget::Machine;
    std::vector<const char*> modules;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--")
            options = false;
        else if (options && arg == "-u")
            unregister = true;
        else if (options && arg == "--user")
            target = Discaro::Com::RegistrationTarget::User;
        else if (options && arg == "--machine")
            target = Discaro::Com::RegistrationTarget::Machine;
        else if (options && !arg.empty() && arg[0] == '-')
            return Usage();
        else
            modules.push_back(argv[i]);
    }
    if (modules.empty()) return Usage();
    Discaro::Com::SetRegistrationTarget(target);
    bool ok = true;
    for (const char* module : modules) ok = Process(module, unregister) && ok;
    return ok ? 0 : 1;
}
