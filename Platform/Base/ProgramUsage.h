#pragma once
// The usage text of the suite's command-line programs, told the same way by
// every one: asked for ("--help" or "-h" alone) on standard output with exit
// status 0; for a wrong command line on standard error with status 2. An
// argument that starts with a dash and is none of the program's options is a
// wrong command line, never a file name.
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace Discaro::ProgramUsage {

inline bool AskedForHelp(int argc, char** argv)
{
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

// The usage on standard output; 0, for main to return.
inline int Help(const char* usage)
{
    std::fputs(usage, stdout);
    return 0;
}

// The usage on standard error; 2, for main to return.
inline int Wrong(const char* usage)
{
    std::fputs(usage, stderr);
    return 2;
}

// Whether an argument from argv[1] on looks like an option and is none of
// known ("-" alone, the standard streams' name, is no option).
inline bool HasUnknownOption(int argc, char** argv, std::initializer_list<const char*> known = {})
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-' || argv[i][1] == '\0') continue;
        bool listed = false;
        for (const char* option : known) listed = listed || std::strcmp(argv[i], option) == 0;
        if (!listed) return true;
    }
    return false;
}

} // namespace Discaro::ProgramUsage
