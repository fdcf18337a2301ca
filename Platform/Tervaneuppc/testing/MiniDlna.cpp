/*
 * Runs a real minidlnad as a child process for the tests, and makes the pictures and SOAP calls
 * they need. The constructor prepares the folders and the UDN, the caller fills the media folder,
 * and Start writes the configuration, spawns the server and polls first its log, then its control
 * URL. pid_ ties Start, Stop and the destructor together: positive while there is a child to end
 * and reap, -1 otherwise. The helpers for pictures and SOAP build ffmpeg and curl command lines
 * and keep no state.
 */
#include "MiniDlna.h"

#include "Base/testing/Commands.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace TervaneuppcTesting {

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened puts nothing into out, so it reads the same as an empty one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Each mkdir makes a single level, so the parent of folder must exist; folders already there are
// kept with their contents.
MiniDlna::MiniDlna(std::string folder, unsigned port) : folder_(std::move(folder)), port_(port)
{
    // Room for twelve hex digits and the final zero. Port 8200 is 0x2008 and gives 000000002008,
    // so servers on different ports have different UDNs.
    char node[13];
    std::snprintf(node, sizeof node, "%012x", port_);
    udn_ = std::string("uuid:4d696e69-444c-164e-9d41-") + node;
    ::mkdir(folder_.c_str(), 0755);
    ::mkdir(MediaFolder().c_str(), 0755);
}

MiniDlna::~MiniDlna() { Stop(); }

std::string MiniDlna::Location() const { return "http://127.0.0.1:" + std::to_string(port_) + "/rootDesc.xml"; }
std::string MiniDlna::ControlUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ctl/ContentDir"; }
std::string MiniDlna::Log() const { return ReadFile(folder_ + "/minidlna.out"); }

bool MiniDlna::Start(unsigned timeoutSeconds, std::string* reason)
{
    ::mkdir((folder_ + "/db").c_str(), 0755);
    ::mkdir((folder_ + "/log").c_str(), 0755);
    const std::string conf = folder_ + "/minidlna.conf";
    {
        // The inner block closes the stream, so the configuration is written out before the server
        // is spawned to read it.
        std::ofstream out(conf);
        // With inotify=no the server does not watch the folder, hence the rule to fill it before
        // Start. The uuid setting takes the UDN without its five leading characters "uuid:".
        out << "port=" << port_ << "\nnetwork_interface=lo\nmedia_dir=" << MediaFolder() << "\ndb_dir=" << folder_
            << "/db\nlog_dir=" << folder_ << "/log\nfriendly_name=Discaro Test Media\ninotify=no\n"
            << "notify_interval=30\nuuid=" << udn_.substr(5) << "\nlog_level=general,artwork,database,inotify,"
            << "scanner,metadata,http,ssdp,tivo=debug\n";
    }
    const std::string pidFile = folder_ + "/minidlna.pid";
    const std::string out = folder_ + "/minidlna.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties the log of an earlier run, whose scan message would otherwise end the wait
    // below too soon.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = "/usr/sbin/minidlnad";
    std::vector<std::string> args = {program, "-f", conf, "-P", pidFile, "-d", "-R"};
    // argv points into the strings of args, so args must stay alive and unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps Running false and makes Stop do
        // nothing.
        pid_ = -1;
        if (reason) *reason = "minidlnad cannot be started";
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // Once the message has been seen it stays seen, and later rounds go straight to the Browse
    // without reading the log again.
    bool scanned = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!scanned && Log().find("Initial file scan completed") != std::string::npos) scanned = true;
        if (scanned) {
            // The first answer after the scan can still count short; one
            // Browse that succeeds settles it.
            const std::string answer = CurlSoap(ControlUrl(), "urn:schemas-upnp-org:service:ContentDirectory:1",
                                                "Browse",
                                                "<ObjectID>0</ObjectID><BrowseFlag>BrowseDirectChildren</BrowseFlag>"
                                                "<Filter>*</Filter><StartingIndex>0</StartingIndex>"
                                                "<RequestedCount>0</RequestedCount><SortCriteria></SortCriteria>");
            // An answer that is empty or carries no count lacks this word, and the loop tries
            // again after the pause.
            if (answer.find("TotalMatches") != std::string::npos) return true;
        }
        int status = 0;
        // A server that ended early is reaped here, so pid_ must be cleared: the system may give
        // the number to another process, which Stop would then signal.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (reason) *reason = "minidlnad ended: " + Log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (reason) *reason = "minidlnad did not finish its scan: " + Log();
    Stop();
    return false;
}

void MiniDlna::Stop() { StopChild(&pid_); }

void StopChild(pid_t* pid)
{
    // kill treats 0 as the caller's process group and -1 as every process it may signal, so
    // neither may get past this line.
    if (*pid <= 0) return;
    ::kill(*pid, SIGTERM);
    // 100 rounds of 50 ms give the child about 5 s to end by itself; after SIGKILL a blocking wait
    // is enough.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (::waitpid(*pid, &status, WNOHANG) == *pid) {
            *pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(*pid, SIGKILL);
    ::waitpid(*pid, nullptr, 0);
    *pid = -1;
}

bool MakeJpegs(const std::string& folder, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/pic-%02u.jpg", i);
        // The sum is written in decimal but read as a hex colour, so each picture differs: i = 0
        // gives 0x100000, i = 1 gives 0x107919.
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x" + std::to_string(100000 + i * 7919) +
                                    ":s=32x24 -frames:v 1 '" + folder + name + "'";
        if (TestSupport::Run(command) != 0) return false;
    }
    return true;
}

// scratch must exist already and be on the same file system as folder, since hard links cannot
// cross one. A name already present in folder makes the link fail, so use a fresh folder for each
// call.
bool LinkJpegs(const std::string& scratch, const std::string& folder, unsigned count)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !MakeJpegs(scratch, 1)) return false;
    const std::string picture = scratch + "/pic-00.jpg";
    for (unsigned i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%05u.jpg", i);
        std::filesystem::create_hard_link(picture, folder + name, error);
        if (error) return false;
    }
    return true;
}

std::string CurlSoap(const std::string& controlUrl, const std::string& serviceType, const std::string& action,
                     const std::string& arguments)
{
    // arguments goes in as it is, so the caller passes finished XML. The body is later put between
    // single quotes on the command line and must not contain one.
    const std::string body = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                             "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
                             action + " xmlns:u=\"" + serviceType + "\">" + arguments + "</u:" + action +
                             "></s:Body></s:Envelope>";
    // --noproxy keeps a proxy set in the environment out of the loopback call. The SOAPACTION
    // value is the service type, # and the action, in double quotes.
    return TestSupport::Capture("curl -s --max-time 10 --noproxy '*' -H 'Content-Type: text/xml; charset=\"utf-8\"' "
                                "-H 'SOAPACTION: \"" + serviceType + "#" + action + "\"' --data-binary '" + body +
                                "' '" + controlUrl + "'");
}

} // namespace TervaneuppcTesting
