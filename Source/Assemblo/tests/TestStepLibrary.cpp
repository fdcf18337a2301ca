// Functions for the plan's DLL steps: one that succeeds and records its
// argument in the file the argument names, one that fails.
#include <cstdio>
#include <string>

extern "C" __attribute__((visibility("default"))) int StepOk(const char16_t* argument)
{
    std::string path;
    for (const char16_t* p = argument; p && *p; ++p) path += static_cast<char>(*p);
    if (std::FILE* f = std::fopen((path + "dll-step.txt").c_str(), "w")) {
        std::fputs(path.c_str(), f);
        std::fclose(f);
    }
    return 1;
}

extern "C" __attribute__((visibility("default"))) int StepFails(const char16_t*)
{
    return 0;
}
