/*
 * Runs a real rygel on loopback as a child process, with a D-Bus session bus, configuration, cache
 * and home of its own under one folder. Start writes the configuration, spawns the bus, waits for
 * its socket, spawns rygel against it and polls until the media folder has been harvested and the
 * description is served. The UDN is not chosen here but read from the file rygel writes, so
 * Location is meaningful only after a successful Start. The log reading and the ending of children
 * come from the minidlna helpers.
 */
#include "Rygel.h"

#include "MiniDlna.h"

#include "Base/testing/Commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace TervaneuppcTesting {

namespace {

// Spawns args with the caller's environment and these settings on top,
// its output into out; -1 when it cannot start.
pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& settings, const std::string& out)
{
    // The settings go in first, then the entries of the caller's environment whose names they do
    // not set.
    std::vector<std::string> environment = settings;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // The = is kept as part of the name, so that HOME= matches a setting HOME=/x but not one
        // that begins with HOMEPAGE=.
        const std::string name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const std::string& setting : settings) replaced |= setting.rfind(name, 0) == 0;
        if (!replaced) environment.push_back(text);
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The bus and rygel open the same log separately; O_APPEND makes each write go to its end, so
    // neither overwrites the other.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// The text of the first <UDN> of a description file; empty when none.
std::string UdnOf(const std::string& description)
{
    const std::size_t start = description.find("<UDN>");
    const std::size_t end = description.find("</UDN>");
    // 5 is the length of <UDN>: with the tag at 10 and the closing tag at 20, the text is the 5
    // characters from 15. A file still half written has no closing tag and gives an empty string.
    return start == std::string::npos || end == std::string::npos || end < start ? std::string()
                                                                                : description.substr(start + 5, end - start - 5);
}

} // namespace

// Creates the missing parents too. The error is not reported here; folders already there are no
// error.
Rygel::Rygel(std::string folder, unsigned port) : folder_(std::move(folder)), port_(port)
{
    std::error_code error;
    for (const char* sub : {"/media", "/config", "/cache", "/home"})
        std::filesystem::create_directories(folder_ + sub, error);
}

Rygel::~Rygel() { Stop(); }

std::string Rygel::Location() const
{
    // The file name is the UDN without "uuid:", so uuid:abc gives /abc.xml.
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + (udn_.size() > 5 ? udn_.substr(5) : udn_) + ".xml";
}

std::string Rygel::ControlUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/Control/MediaExport/RygelContentDirectory";
}

std::string Rygel::Log() const { return ReadFile(folder_ + "/rygel.out"); }

bool Rygel::Start(unsigned timeoutSeconds, std::string* reason)
{
    // The user configuration is the one read over the system's; every
    // other plug-in off, so that nothing but the folder is shared.
    {
        std::ofstream out(folder_ + "/config/rygel.conf");
        out << "[general]\nipv6=false\nenable-transcoding=false\nallow-upload=true\nallow-deletion=true\n"
               "acl-fallback-policy=true\nlog-level=*:4\npicture-upload-folder=" << MediaFolder()
            << "\nvideo-upload-folder=" << MediaFolder() << "\nmusic-upload-folder=" << MediaFolder()
            << "\n[MediaExport]\nenabled=true\ntitle=Discaro Test Rygel\nuris=" << MediaFolder()
            << "\nextract-metadata=true\nmonitor-changes=true\nmonitor-grace-timeout=0\nvirtual-folders=false\n"
               "[Tracker]\nenabled=false\n[Tracker3]\nenabled=false\n[LMS]\nenabled=false\n"
               "[Playbin]\nenabled=false\n[GstLaunch]\nenabled=false\n[External]\nenabled=false\n"
               "[MPRIS]\nenabled=false\n";
    }
    const std::string bus = folder_ + "/bus";
    // Both files are removed before the spawn: an old socket would end the wait for the bus at
    // once, and an old log could already hold the harvest message, since Spawn appends.
    const std::string log = folder_ + "/rygel.out";
    ::unlink(bus.c_str());
    ::unlink(log.c_str());
    bus_ = Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, {},
                 log);
    if (bus_ < 0) {
        if (reason) *reason = "dbus-daemon cannot be started";
        return false;
    }
    // One deadline covers the wait for the bus and the wait for rygel, so a slow bus leaves rygel
    // less time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    struct stat info {};
    // The bus creates its socket when it is ready to listen; rygel started earlier would find no
    // bus at its address.
    while (::stat(bus.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pid_ = Spawn({"/usr/bin/rygel", "-n", "lo", "-p", std::to_string(port_)},
                 {"HOME=" + folder_ + "/home", "XDG_CONFIG_HOME=" + folder_ + "/config",
                  "XDG_CACHE_HOME=" + folder_ + "/cache", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus},
                 log);
    if (pid_ < 0) {
        if (reason) *reason = "rygel cannot be started";
        // The bus is already running at this point and has to be ended too.
        Stop();
        return false;
    }
    // The log puts the address between curly quotes, written here as UTF-8 bytes. The literal is
    // split after \x9c because the f of file is a hex digit and would become part of the escape.
    const std::string harvested = "\xe2\x80\x9c" "file://" + MediaFolder() + "\xe2\x80\x9d harvested";
    while (std::chrono::steady_clock::now() < deadline) {
        if (udn_.empty()) udn_ = UdnOf(ReadFile(folder_ + "/config/Rygel/MediaExport.xml"));
        // The cheap tests come first, and curl runs only when both hold. With -f an HTTP error
        // also gives a non-zero exit code, and the loop goes on.
        if (!udn_.empty() && Log().find(harvested) != std::string::npos &&
            TestSupport::Run("curl -s -f -o /dev/null --max-time 5 --noproxy '*' '" + Location() + "'") == 0)
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // rygel has just been reaped, so with pid_ cleared the Stop below ends the bus alone.
            pid_ = -1;
            if (reason) *reason = "rygel ended: " + Log();
            Stop();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (reason) *reason = "rygel did not serve its folder in time: " + Log();
    Stop();
    return false;
}

void Rygel::Stop()
{
    // rygel goes first, while its bus is still there. Either pid may be -1, which StopChild passes
    // over, so Stop can be called again.
    StopChild(&pid_);
    StopChild(&bus_);
}

} // namespace TervaneuppcTesting
