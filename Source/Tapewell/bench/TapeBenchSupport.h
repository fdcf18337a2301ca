#pragma once
// What the tape benchmarks share: quiet shell commands, processor and wall
// times, the run's own settings store and registering a plug-in module in it.
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <sys/resource.h>

#include "Base/WinTypes.h"
#include "Com/Com.h"
#include "Com/Registration.h"
#include "Registry/Registry.h"

namespace TapeBench {

inline int Shell(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

inline double CpuSeconds(int who)
{
    rusage use{};
    getrusage(who, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
        static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

inline double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The plug-ins and the device-event manager are registered in a store of
// the run's own (`store`), never the user's; the component layer is started.
inline void UseOwnStore(const std::string& store)
{
    setenv(Discaro::Registry::USER_HIVE_ENV, store.c_str(), 1);
    Discaro::Com::SetRegistrationTarget(Discaro::Com::RegistrationTarget::User);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

inline bool Register(const char* path)
{
    void* module = dlopen(path, RTLD_NOW);
    auto call = module ? reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer")) : nullptr;
    return call && call() == S_OK;
}

} // namespace TapeBench
