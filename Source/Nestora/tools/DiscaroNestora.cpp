// discaro-nestora: a small client of the media-server library for tests,
// on the video type.
//   discaro-nestora servers SECONDS   prints "event ADDED|UPDATED|REMOVED UDN"
//                                     as discovery reports, then
//                                     "server I UDN VERSION ACTIVE NAME"
//                                     for each server of the list
//   discaro-nestora browse UDN ID [--page N]
//   discaro-nestora search UDN CRITERIA [--limit N] [--page N]
//                                     print "fetch STATUS" (the server's
//                                     activation), "state S FETCHED RETURNED
//                                     TOTAL" per notification, then
//                                     "child I ID TITLE" for each child
#include "Nestora/HmContentBaseObject.h"
#include "Nestora/HmDeviceManager.h"
#include "Nestora/HmMediaServer.h"
#include "Nestora/HmMediaServerManager.h"

#include "Base/Utf8.h"

#include <chrono>
#include <condition_variable>
#include <vector>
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
    std::fprintf(stderr, "usage: discaro-nestora servers SECONDS\n"
                         "       discaro-nestora browse UDN ID [--page N]\n"
                         "       discaro-nestora search UDN CRITERIA [--limit N] [--page N]\n");
    return 2;
}

// What the library tells the walk, as it comes.
struct Walk {
    std::mutex lock;
    std::condition_variable changed;
    std::string wanted;
    bool found = false;
    bool fetched = false;
    HM_GETSERVER_RESULT server;
    CHmContentBaseObject* object = nullptr; // by id
    bool objectAnswered = false;
    CHmContentBaseObject* walked = nullptr; // what the walk reports on
    bool over = false;

    static void OnServer(void* self, HmMediaServerEvent event, const char16_t* udn)
    {
        auto* walk = static_cast<Walk*>(self);
        std::lock_guard guard(walk->lock);
        if (event != HM_SERVER_REMOVED && Narrow(udn) == walk->wanted) walk->found = true;
        walk->changed.notify_all();
    }
    static void OnFetch(void* self, HM_GETSERVER_RESULT* result)
    {
        auto* walk = static_cast<Walk*>(self);
        std::lock_guard guard(walk->lock);
        walk->server = *result;
        walk->fetched = true;
        walk->changed.notify_all();
    }
    static void OnContent(void* self, HM_GETCONTENTS_RESULT_INFO* info)
    {
        auto* walk = static_cast<Walk*>(self);
        std::lock_guard guard(walk->lock);
        if (info->requestKind == 4) {
            walk->object = info->state == 18 ? info->content : nullptr;
            walk->objectAnswered = true;
        } else {
            Print("state " + std::to_string(info->state) + " " + std::to_string(info->fetchedCount) + " " +
                  std::to_string(info->returnedCount) + " " + std::to_string(info->totalCount));
            walk->walked = info->content;
            if (info->state == 2 || info->state == 12) walk->over = true;
        }
        walk->changed.notify_all();
    }
    template <typename Done>
    bool Wait(Done done, int seconds = 30)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(seconds), done);
    }
};

// Discovers the server, fetches it and walks: a browse of id, or a search
// of criteria.
int WalkServer(const std::string& udn, bool search, const std::string& text, int page, int limit)
{
    IHmDeviceManager* devices = nullptr;
    IHmDeviceManager::CreateDeviceManager(&devices);
    IHmMediaServerManager* video = nullptr;
    if (!devices || devices->SetApplicationData(u"2.0", u"PC", u"Tervane", u"Discaro", u"1.3.00") != 0 ||
        devices->InitializeForMedia(HM_MEDIA_VIDEO) != 0 ||
        devices->GetMediaServerManagerByType(HM_MEDIA_VIDEO, &video) != 0) {
        std::fprintf(stderr, "set-up failed\n");
        if (devices) IHmDeviceManager::DeleteDeviceManager(devices);
        return 1;
    }
    Walk walk;
    walk.wanted = udn;
    video->SetCallBackFuncForServerNotify(&Walk::OnServer, &walk);
    video->SetCallbackForGetServer(&Walk::OnFetch, &walk);
    int rc = 1;
    const std::u16string wideUdn = Discaro::Text::Utf8ToUtf16(udn);
    const std::u16string wideText = Discaro::Text::Utf8ToUtf16(text);
    if (devices->StartDiscovery() != 0 || !walk.Wait([&] { return walk.found; }, 15)) {
        std::fprintf(stderr, "server not found\n");
    } else if (video->GetServerByUDN(wideUdn.c_str()) != 0 || !walk.Wait([&] { return walk.fetched; })) {
        std::fprintf(stderr, "fetch failed\n");
    } else {
        Print("fetch " + std::to_string(walk.server.status));
        IHmMediaServer* server = walk.server.server;
        if (server) {
            server->SetCallBackFuncForGetContentNotify(&Walk::OnContent, &walk);
            int started = 1;
            if (search) {
                started = server->SearchThisServer(wideText.c_str(), page, limit, 0, nullptr, nullptr, 0);
            } else if (server->GetContentByID(wideText.c_str(), nullptr, 0) == 0 &&
                       walk.Wait([&] { return walk.objectAnswered; }) && walk.object) {
                started = server->FindChildContents(walk.object, page, 0, nullptr, nullptr, 0);
            }
            if (started == 0 && walk.Wait([&] { return walk.over; }, 120)) {
                int count = 0;
                server->GetCurrentNumberOfChildContents(walk.walked, &count);
                for (int i = 0; i < count; ++i) {
                    CHmContentBaseObject* child = nullptr;
                    if (server->GetChildContentByIndex(walk.walked, static_cast<unsigned>(i), &child) != 0) continue;
                    HmWString id;
                    HmWString title;
                    child->GetPropertyByName(u"@id", &id);
                    child->GetPropertyByName(u"dc:title", &title);
                    Print("child " + std::to_string(i) + " " + Narrow(id.c_str()) + " " + Narrow(title.c_str()));
                }
                rc = 0;
            } else {
                std::fprintf(stderr, "no walk\n");
            }
            server->SetCallBackFuncForGetContentNotify(nullptr, nullptr);
        } else {
            rc = 0;
        }
    }
    video->SetCallBackFuncForServerNotify(nullptr, nullptr);
    video->SetCallbackForGetServer(nullptr, nullptr);
    IHmDeviceManager::DeleteDeviceManager(devices);
    return rc;
}

bool Number(const char* text, int* out)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < 0 || value > 1000000) return false;
    *out = static_cast<int>(value);
    return true;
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
    if (argc >= 4 && (std::strcmp(argv[1], "browse") == 0 || std::strcmp(argv[1], "search") == 0)) {
        const bool search = argv[1][0] == 's';
        int page = 10;
        int limit = 0;
        for (int i = 4; i < argc; i += 2) {
            if (i + 1 >= argc) return Usage();
            if (std::strcmp(argv[i], "--page") == 0) {
                if (!Number(argv[i + 1], &page)) return Usage();
            } else if (search && std::strcmp(argv[i], "--limit") == 0) {
                if (!Number(argv[i + 1], &limit)) return Usage();
            } else {
                return Usage();
            }
        }
        return WalkServer(argv[2], search, argv[3], page, limit);
    }
    return Usage();
}
