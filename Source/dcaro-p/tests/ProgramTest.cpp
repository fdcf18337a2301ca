// The previewer as a process: refused starts and their exit codes, one
// previewer at a time (a later start closes the running one, or gives up
// when it stays), and a preview of the suite's own making played to its end.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "Base/testing/Commands.h"
#include "Base/testing/TempDir.h"
#include "Ipc/SingleInstance.h"
#include "Utility/testing/SettingsTestSupport.h"
#include "dcaro-p/PreviewerApp.h"
#include "dcaro-p/PreviewerIds.h"

namespace {

const std::string kProgram = DISCARO_DCARO_P;

int ExitCode(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quote(const std::string& s)
{
    return "'" + s + "'";
}

// The application log's text (UTF-16LE), its ASCII characters only.
std::string AppLog(const SettingsTest::ScopedHives& hives)
{
    std::ifstream in(hives.tmp + "/QDPLOG.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0) text += bytes[i];
    return text;
}

// Registers the preview control's server in the test's hives.
void RegisterControl()
{
    static void* module = ::dlopen(GLIMVUE_MODULE, RTLD_NOW);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto reg = reinterpret_cast<long (*)()>(::dlsym(module, "DllRegisterServer"));
    ASSERT_NE(reg, nullptr);
    ASSERT_EQ(reg(), 0);
}

std::string Start(const std::string& arguments, int* status)
{
    return TestSupport::Output("env DISCARO_UI_BACKEND=headless " + Quote(kProgram) + " " + arguments + " 2>&1",
                               status);
}

TEST(DcaroPProgram, TheFolderArgumentLosesOnePairOfQuotes)
{
    struct Case {
        const char* argument;
        bool accepted;
        const char16_t* folder;
    } cases[] = {
        {nullptr, false, u""},          {"", false, u""},
        {"\"", false, u""},            {"\"/media/a b", false, u""},
        {"/media/a b", true, u"/media/a b"}, {"\"/media/a b\"", true, u"/media/a b"},
        {"/media/x\"", true, u"/media/x\""}, {"\"\"/a\"\"", true, u"\"/a\""},
    };
    for (const Case& c : cases) {
        std::u16string folder;
        EXPECT_EQ(Previewer::FolderFromArgument(c.argument, folder), c.accepted) << (c.argument ? c.argument : "null");
        if (c.accepted) {
            EXPECT_EQ(folder, c.folder);
        }
    }
}

TEST(DcaroPProgram, RefusedStartsAndTheirExitCodes)
{
    SettingsTest::ScopedHives hives("dcaro-p-program");
    int status = 0;
    std::string out = TestSupport::Output("env -u DISPLAY -u WAYLAND_DISPLAY -u DISCARO_UI_BACKEND " + Quote(kProgram) +
                                              " /nowhere 2>&1",
                                          &status);
    EXPECT_EQ(ExitCode(status), 2);
    EXPECT_EQ(out, "dcaro-p: no display\n");

    // The program in a folder of its own, its libraries where they would be
    // installed: no resource module beside it.
    const std::string lone = TestSupport::LoneCopy(kProgram, hives.root);
    out = TestSupport::Output("env DISCARO_UI_BACKEND=headless " + Quote(lone) + " /nowhere 2>&1", &status);
    EXPECT_EQ(ExitCode(status), 1);
    EXPECT_EQ(out, "");

    // A start without a folder it can name says why it ends, with the usage.
    const struct {
        std::string arguments;
        std::string reason;
    } refused[] = {
        {"", "dcaro-p: no preview folder was named\n"},
        {"''", "dcaro-p: no preview folder was named\n"},
        {"'\"/media/a'", "dcaro-p: the folder name \"/media/a lacks its closing quote\n"},
    };
    for (const auto& c : refused) {
        out = Start(c.arguments, &status);
        EXPECT_EQ(ExitCode(status), 1) << c.arguments;
        EXPECT_EQ(out.substr(0, c.reason.size()), c.reason) << c.arguments;
        EXPECT_NE(out.find("usage: dcaro-p FOLDER"), std::string::npos) << out;
    }
    // The usage needs no display.
    out = TestSupport::Output("env -u DISPLAY -u WAYLAND_DISPLAY -u DISCARO_UI_BACKEND " + Quote(kProgram) +
                                  " --help 2>/dev/null",
                              &status);
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_EQ(out.rfind("usage: dcaro-p FOLDER", 0), 0u) << out;
    // A folder that does not exist ends the dialog at once, silently.
    for (const std::string& arguments : {Quote(hives.root + "/gone"), Quote("\"" + hives.root + "/gone\"")}) {
        out = Start(arguments, &status);
        EXPECT_EQ(ExitCode(status), 0) << arguments;
        EXPECT_EQ(out, "") << arguments;
    }
    EXPECT_EQ(AppLog(hives).find("PreviewerMessageBox"), std::string::npos);
}

TEST(DcaroPProgram, AFolderTheControlCannotOpenSaysSo)
{
    SettingsTest::ScopedHives hives("dcaro-p-program");
    RegisterControl();
    int status = 0;
    Start(Quote("\"" + hives.root + "\""), &status);
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_NE(AppLog(hives).find("PreviewerMessageBox Playback could not start."), std::string::npos) << AppLog(hives);
}

// The test plays the running previewer: it holds the lock and answers on
// the socket; a close request lets the lock go, or not.
TEST(DcaroPProgram, ALaterStartClosesTheRunningPreviewerAndTakesOver)
{
    SettingsTest::ScopedHives hives("dcaro-p-program");
    auto first = std::make_unique<Discaro::Ipc::SingleInstance>(Previewer::kInstanceName);
    ASSERT_EQ(first->Acquire(), Discaro::Ipc::SingleInstance::kFirst);
    std::atomic<int> closes{0};
    first->Listen([&](const Discaro::Ipc::InstanceMessage& m) {
        if (m.request == Discaro::Ipc::InstanceRequest::kClose) ++closes;
    });
    int status = -1;
    std::string out;
    std::thread second([&] { out = Start(Quote(hives.root + "/gone"), &status); });
    while (closes.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    first.reset(); // the running previewer ends
    second.join();
    EXPECT_EQ(closes.load(), 1);
    EXPECT_EQ(ExitCode(status), 0) << "the later start took over and ran";
    EXPECT_EQ(out, "");
}

TEST(DcaroPProgram, ALaterStartGivesUpWhenTheRunningOneStaysAfterTwoSeconds)
{
    SettingsTest::ScopedHives hives("dcaro-p-program");
    Discaro::Ipc::SingleInstance first(Previewer::kInstanceName);
    ASSERT_EQ(first.Acquire(), Discaro::Ipc::SingleInstance::kFirst);
    std::atomic<int> closes{0};
    // In full screen a close request only hands the focus back: it stays.
    first.Listen([&](const Discaro::Ipc::InstanceMessage&) { ++closes; });
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    const std::string out = Start(Quote(hives.root + "/gone"), &status);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ExitCode(status), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(closes.load(), 1);
    EXPECT_GE(waited, std::chrono::milliseconds(2000));
}

// A previewer killed while it ran leaves its socket behind; its lock died
// with it, so the next start neither asks it nor waits.
TEST(DcaroPProgram, AKilledPreviewersSocketIsIgnored)
{
    SettingsTest::ScopedHives hives("dcaro-p-program");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        Discaro::Ipc::SingleInstance first(Previewer::kInstanceName);
        const char ok = first.Acquire() == Discaro::Ipc::SingleInstance::kFirst ? '1' : '0';
        (void)!::write(ready[1], &ok, 1);
        for (;;) ::pause();
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(std::filesystem::exists(Discaro::Ipc::SingleInstance::SocketPath(Previewer::kInstanceName)));

    int status = 0;
    auto start = std::chrono::steady_clock::now();
    const std::string out = Start(Quote(hives.root + "/gone"), &status);
    const auto withStaleSocket = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ExitCode(status), 0);
    EXPECT_EQ(out, "");
    // Measured against a start that finds no socket at all, so a slow
    // (sanitizer) build does not count as waiting.
    std::filesystem::remove(Discaro::Ipc::SingleInstance::SocketPath(Previewer::kInstanceName));
    start = std::chrono::steady_clock::now();
    Start(Quote(hives.root + "/gone"), &status);
    const auto withoutSocket = std::chrono::steady_clock::now() - start;
    // A start that asked the dead holder would wait out a request's 5 s; a
    // sanitizer build's starts alone differ by over 2 s on a loaded machine.
    EXPECT_LT(withStaleSocket, withoutSocket + std::chrono::milliseconds(4000));
}

// A holder that never answers cannot be closed: message 16, refused.
TEST(DcaroPProgram, AHolderThatDoesNotAnswerCannotBeClosed)
{
    SettingsTest::ScopedHives hives("dcaro-p-program");
    Discaro::Ipc::SingleInstance first(Previewer::kInstanceName);
    ASSERT_EQ(first.Acquire(), Discaro::Ipc::SingleInstance::kFirst); // and never listens
    int status = 0;
    Start(Quote(hives.root + "/gone"), &status);
    EXPECT_EQ(ExitCode(status), 1);
    EXPECT_NE(AppLog(hives).find("PreviewerMessageBox Another preview is running"), std::string::npos);
}

// The road: a preview folder of the suite's own making, played by the real
// control to its end; PlayComplete closes the disc and the headless run
// ends with nothing left to do.
TEST(DcaroPProgram, PlaysASuitePreviewToItsEnd)
{
    SettingsTest::ScopedHives hives("dcaro-p-program");
    RegisterControl();
    const std::string d = hives.root;
    const std::string made = TestSupport::Output(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001:duration=4 -f lavfi -i "
        "sine=frequency=440:duration=4:sample_rate=48000 -target ntsc-dvd -b:v 1500k -aspect 4:3 '" +
        d + "/title.mpg' </dev/null 2>&1 && ffmpeg -v error -y -i '" + d +
        "/title.mpg' -map 0:v -c:v copy -f mpeg2video '" + d +
        "/title.m2v' </dev/null 2>&1 && ffmpeg -v error -y -i '" + d + "/title.mpg' -map 0:a -c:a copy -f ac3 '" + d +
        "/title.ac3' </dev/null 2>&1 && mkdir -p '" + d + "/preview' && '" + std::string(DISCARO_TITLE_DVDML) +
        "' --title '" + d + "/title.m2v' '" + d + "/title.ac3' '" + d + "/preview/title.dvdml' 2>&1 && '" +
        std::string(DISCARO_IFOML) + "' --preview '" + d + "/preview/title.dvdml' '" + d +
        "/preview' 2>&1 && echo preview made");
    ASSERT_NE(made.find("preview made"), std::string::npos) << made;
    int status = 0;
    const std::string out = Start(Quote(d + "/preview"), &status);
    EXPECT_EQ(ExitCode(status), 0) << out;
    const std::string log = AppLog(hives);
    EXPECT_NE(log.find("CPreviewerDlg::OnPlayComplete"), std::string::npos) << log << out;
    EXPECT_EQ(log.find("PreviewerMessageBox"), std::string::npos) << log;
}

} // namespace
