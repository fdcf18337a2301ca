#pragma once
// What the benchmark programs over the settings share: their command line
// (--emit DIR beside Google Benchmark's own options), a folder of the run's
// own with settings stores and a work folder inside it, and the seconds
// per iteration each benchmark measured, for the ratios printed at the end.
// Only benchmark programs include it (it needs Google Benchmark).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/InterruptCleanup.h"
#include "Registry/Registry.h"
#include "Utility/LFolder.h"
#include "Utility/LString.h"
#include "Utility/LUnique.h"

namespace BenchRun {

struct Arguments {
    std::string emitFolder; // empty: run the benchmarks
    std::vector<char*> rest; // the program name and Google Benchmark's options
};

inline Arguments ParseArguments(int argc, char** argv)
{
    Arguments a;
    a.rest.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--emit") == 0 && i + 1 < argc)
            a.emitFolder = argv[++i];
        else
            a.rest.push_back(argv[i]);
    }
    return a;
}

inline Varnis::LString Wide(const std::string& text)
{
    Varnis::LString s;
    s.SetMBCSString(text.c_str());
    return s;
}

// $TMPDIR/discaro-<tag>-XXXXXX, empty when it cannot be made. The settings
// stores are the run's own, so the user's store is never touched, and the
// work folder is its "work". A run stopped by a signal removes it.
inline std::string MakeFolder(const char* tag)
{
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/discaro-" + tag + "-XXXXXX";
    if (!::mkdtemp(folder.data())) return {};
    TestSupport::RemoveOnInterrupt(folder);
    ::setenv(Discaro::Registry::USER_HIVE_ENV, (folder + "/user.sqlite").c_str(), 1);
    ::setenv(Discaro::Registry::MACHINE_HIVE_ENV, (folder + "/machine.sqlite").c_str(), 1);
    std::filesystem::create_directories(folder + "/work");
    Varnis::LUnique::GetInstance()->SetWorkFolder(Varnis::LFolder(Wide(folder + "/work")));
    return folder;
}

// A fixed command line of the program's own literals and folders, its
// output discarded; true when it succeeded. Not through system(), which
// ignores SIGINT and SIGQUIT while the command runs: a benchmark stopped by
// hand must stop then too.
inline bool Shell(const std::string& command)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds per iteration, by the names the benchmarks record under.
inline std::map<std::string, double>& Seconds()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

inline void Record(benchmark::State& state, const std::string& name, double seconds)
{
    Seconds()[name] = seconds / static_cast<double>(state.iterations());
}

// Runs the registered benchmarks with the options left on the command line.
inline void RunBenchmarks(Arguments& arguments)
{
    int count = static_cast<int>(arguments.rest.size());
    benchmark::Initialize(&count, arguments.rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

} // namespace BenchRun
