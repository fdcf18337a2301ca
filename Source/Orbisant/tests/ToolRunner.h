#pragma once
// Outside programs run by the tests without a shell, in a folder of the
// test's own.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace OrbisantTest {

// Runs args in folder: standard output appended to output, errors to errors
// (to output when empty). Answers the exit status, -1 when it did not run.
inline int RunTool(std::vector<std::string> args, const std::string& folder, const std::string& output,
                   const std::string& errors = "")
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (errors.empty())
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same with both streams appended to folder/tool.log.
inline int RunTool(std::vector<std::string> args, const std::string& folder)
{
    return RunTool(std::move(args), folder, folder + "/tool.log");
}

} // namespace OrbisantTest
