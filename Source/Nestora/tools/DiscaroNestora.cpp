// discaro-nestora: a small client of the media-server library for tests,
// on the video type.
//   discaro-nestora servers SECONDS   prints "event ADDED|UPDATED|REMOVED UDN"
//                                     as discovery reports, then
//                                     "server I UDN VERSION ACTIVE NAME"
//                                     for each server of the list
#include "Nestora/HmDeviceManager.h"
#include "Nestora/HmMediaServerManager.h"

#include "Base/Utf8.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex g_outputLock;

std::string Narrow(const char16_t* text) { return Discaro::Text::Utf16ToUtf8(text ? text : u"", U'\uFFFD'); }

void Print(const std::string& line)
{
    std::lock_guard lock(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void OnServer(void*, HmMediaServerEvent event, const char16_t* udn)
{
    static constexpr const char* kNames[] = {"ADDED", "UPDATED", "REMOVED"};
    const char* name = event >= 0 && event <= 2 ? kNames[event] : "?";
    Print(std::string("event ") + name + " " + Narrow(udn));
}

int Usage()
{
    std::fprintf(stderr, "usage: discaro-nestora servers SECONDS\n");
    return 2;
}

int Servers(int seconds)
{
    IHmDeviceManager* devices = nullptr;
    IHmDeviceManager::CreateDeviceManager(&devices);
    if (!devices) {
        std::fprintf(stderr, "no device manager\n");
        return 1;
    }
    IHmMediaServerManager* video = nullptr;
    if (devices->SetApplicationData(u"2.0", u"PC", u"Tervane", u"Discaro", u"1.3.00") != 0 ||
        devices->InitializeForMedia(HM_MEDIA_VIDEO) != 0 ||
        devices->GetMediaServerManagerByType(HM_MEDIA_VIDEO, &video) != 0) {
        IHmDeviceManager::DeleteDeviceManager(devices);
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    // The callback only fires with a non-null user data.
    static int marker;
    video->SetCallBackFuncForServerNotify(&OnServer, &marker);
    int rc = devices->StartDiscovery();
    if (rc != 0) {
        IHmDeviceManager::DeleteDeviceManager(devices);
        std::fprintf(stderr, "discovery refused: %d\n", rc);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    video->SetCallBackFuncForServerNotify(nullptr, nullptr);
    int count = 0;
    video->GetNumberOfServer(&count);
    for (int i = 0; i < count; ++i) {
        HM_SERVER_INFO info;
        if (video->GetServerInfo(static_cast<unsigned>(i), &info) != 0) continue;
        Print("server " + std::to_string(i) + " " + Narrow(info.udn.c_str()) + " " +
              std::to_string(info.protocolVersion) + " " + (info.active ? "1" : "0") + " " +
              Narrow(info.friendlyName.c_str()));
    }
    IHmDeviceManager::DeleteDeviceManager(devices);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "servers") == 0) {
        char* end = nullptr;
        long seconds = std::strtol(argv[2], &end, 10);
        if (*end || seconds < 0 || seconds > 3600) return Usage();
        return Servers(static_cast<int>(seconds));
    }
    return Usage();
}
