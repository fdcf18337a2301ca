// A program on the SDL back end whose X server goes away while its threads
// keep handing the screen's thread work (paints, flushes): whichever of the
// back end's connections meets the loss first, and on whichever thread, the
// program's display-lost handler runs and the program ends by itself with
// status 0, never by Xlib's own exit. Run by PlatformUserLosesItsXServer:
// the test starts X servers of its own (Xvfb) and, on each, a child process
// (this program again) that draws until its server is ended under it.
// And a program whose display cannot be opened has no back end ready.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "User/UserBackend.h"
#include "User/testing/XPerson.h"

extern char** environ;

using namespace Discaro::User;
using namespace Discaro::User::Testing;

namespace {

constexpr char kReadyFd[] = "DISCARO_SERVER_GONE_READY_FD";
constexpr UINT kDisplayLost = WM_APP + 1;

// A line from `fd` (up to its newline or end), waiting up to `seconds`.
std::string ReadLine(int fd, double seconds)
{
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char c = 0;
        if (read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

// A process started with `argv`, fd 3 of it the write end of `pipe` (when
// given), its output discarded unless `keepStderr`.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int fd3, bool keepStderr)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (!keepStderr) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// This process's environment with `set` (NAME=VALUE) in place of what it
// held under those names.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string& s : set)
            if (entry.compare(0, s.find('=') + 1, s, 0, s.find('=') + 1) == 0) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

// A child process, its end awaited (up to `seconds`) and its status taken.
struct Child {
    pid_t pid = -1;
    int status = -1;
    bool Ended(double seconds)
    {
        return pid < 0 || WaitFor(
                              [this] {
                                  const pid_t r = waitpid(pid, &status, WNOHANG);
                                  if (r == pid || r < 0) pid = -1;
                                  return pid < 0;
                              },
                              seconds);
    }
    void Kill()
    {
        if (pid < 0) return;
        kill(pid, SIGKILL);
        Ended(10);
    }
    ~Child() { Kill(); }
};

// An X server of the test's own on a free display (Xvfb -displayfd).
struct OwnXServer {
    Child server;
    std::string display; // ":N", empty when the server gave none
    OwnXServer()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        server.pid = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
                           EnvironmentWith({}), fds[1], false);
        close(fds[1]);
        const std::string number = server.pid > 0 ? ReadLine(fds[0], 30) : "";
        close(fds[0]);
        if (!number.empty()) display = ":" + number;
    }
    void End()
    {
        if (server.pid > 0) kill(server.pid, SIGTERM);
        server.Ended(30);
    }
};

LRESULT DrawnProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// The child: a window drawn again and again on the program's thread while
// three other threads ask for the screen to be flushed, until the display
// goes and its handler asks the loop to end.
TEST(UiServerGone, ChildDrawsUntilItsServerGoes)
{
    const char* ready = std::getenv(kReadyFd);
    if (!ready) GTEST_SKIP() << "started by UiServerGone.TheProgramEndsThroughItsHandlerWhileItsThreadsKeepDrawing";
    ASSERT_TRUE(BackendReady());
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DrawnProcedure;
    c.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    c.lpszClassName = u"Drawn";
    RegisterClassExW(&c);
    HWND top = CreateWindowExW(0, u"Drawn", u"Drawn", WS_POPUP | WS_VISIBLE, 40, 40, 320, 240, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    std::atomic<bool> lost{false};
    SetDisplayLostHandler([&lost, top] {
        lost = true;
        PostMessageW(top, kDisplayLost, 0, 0);
    });
    FlushScreen();
    std::atomic<bool> stop{false};
    std::vector<std::thread> flushers;
    for (int i = 0; i < 3; ++i)
        flushers.emplace_back([&stop] {
            while (!stop) FlushScreen();
        });
    const int fd = std::atoi(ready);
    ASSERT_EQ(write(fd, "shown\n", 6), 6);
    close(fd);
    bool ending = false;
    while (!ending) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == kDisplayLost) ending = true;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        InvalidateRect(top, nullptr, TRUE);
        UpdateWindow(top);
    }
    stop = true;
    for (std::thread& t : flushers) t.join();
    SetDisplayLostHandler(nullptr);
    DestroyWindow(top);
    EXPECT_TRUE(lost);
}

// Which connection meets the loss first, and on which thread, is up to the
// scheduler: the child runs on several servers, one after the other.
TEST(UiServerGone, TheProgramEndsThroughItsHandlerWhileItsThreadsKeepDrawing)
{
    if (!std::getenv("DISCARO_SERVER_GONE_TEST")) GTEST_SKIP() << "run by PlatformUserLosesItsXServer";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        OwnXServer x;
        ASSERT_FALSE(x.display.empty()) << "the X server gave no display";
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        Child child;
        child.pid = Spawn({self, "--gtest_filter=UiServerGone.ChildDrawsUntilItsServerGoes"},
                          EnvironmentWith({"DISPLAY=" + x.display, "DISCARO_UI_BACKEND=sdl", std::string(kReadyFd) + "=3"}),
                          fds[1], true);
        close(fds[1]);
        ASSERT_GT(child.pid, 0);
        const std::string said = ReadLine(fds[0], 60);
        close(fds[0]);
        ASSERT_EQ(said, "shown") << "the child showed no window";
        x.End();
        ASSERT_TRUE(child.Ended(60)) << "the child still runs after its X server went away";
        ASSERT_TRUE(WIFEXITED(child.status)) << "the child was ended by signal " << WTERMSIG(child.status);
        EXPECT_EQ(WEXITSTATUS(child.status), 0) << "the child ended with status " << WEXITSTATUS(child.status);
    }
}

// The child: started on a display that cannot be opened.
TEST(UiNoServer, ChildFindsNoDisplay)
{
    if (!std::getenv("DISCARO_NO_SERVER_CHILD")) GTEST_SKIP() << "started by UiNoServer.TheBackEndIsNotReadyWithoutADisplay";
    EXPECT_EQ(CurrentBackend(), BackendKind::Sdl);
    EXPECT_FALSE(BackendReady()) << "the back end says it is ready with no display to show its windows on";
}

// SDL, when it cannot open the display, goes on to a driver that needs none
// and shows nothing: the back end must not take that for a display. The
// display named is a file that is no server, so no connection is even tried.
TEST(UiNoServer, TheBackEndIsNotReadyWithoutADisplay)
{
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const char* tmp = std::getenv("TMPDIR");
    std::string noServer = std::string(tmp && *tmp ? tmp : "/tmp") + "/no-x-server-XXXXXX";
    const int fd = mkstemp(noServer.data());
    ASSERT_GE(fd, 0);
    close(fd);
    Child child;
    child.pid = Spawn({self, "--gtest_filter=UiNoServer.ChildFindsNoDisplay"},
                      EnvironmentWith({"DISPLAY=" + noServer, "WAYLAND_DISPLAY=", "DISCARO_UI_BACKEND=sdl",
                                       "DISCARO_NO_SERVER_CHILD=1"}),
                      -1, true);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.Ended(60)) << "the child still runs";
    unlink(noServer.c_str());
    ASSERT_TRUE(WIFEXITED(child.status)) << "the child was ended by signal " << WTERMSIG(child.status);
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << "the child's back end took SDL's display-less driver for a display";
}
