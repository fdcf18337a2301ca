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
//   discaro-nestora image UDN ID NAME FILE
//                                     reads the image behind the property
//                                     NAME of object ID into FILE; prints
//                                     "image STATE BYTES URL"
//   discaro-nestora wol MAC            wakes a remembered server of that
//                                     hardware address (aa:bb:cc:dd:ee:ff);
//                                     prints "wol CODE"
#include "Nestora/HmContentBaseObject.h"
#include "Nestora/HmDeviceManager.h"
#include "Nestora/HmMediaServer.h"
#include "Nestora/HmMediaServerManager.h"

#include "Base/Utf8.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include "Base/ProgramUsage.h"

namespace {

// Library callbacks and the main code both print, so each line is written under this lock to keep
// it whole.
std::mutex g_outputLock;

// Null counts as empty, and text that is not valid UTF-16 is marked with U+FFFD.
std::string Narrow(const char16_t* text) { return Discaro::Text::Utf16ToUtf8(text ? text : u"", U'\uFFFD'); }

void Print(const std::string& line)
{
    std::lock_guard lock(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // When stdout is a pipe it is buffered in blocks; without the flush a test would not see a
    // line until much later.
    std::fflush(stdout);
}

void OnServer(void*, HmMediaServerEvent event, const char16_t* udn)
{
    static constexpr const char* kNames[] = {"ADDED", "UPDATED", "REMOVED"};
    // The event is the index into the names, so they must stay in the order of the enum's values 0
    // to 2. Anything else prints "?".
    const char* name = event >= 0 && event <= 2 ? kNames[event] : "?";
    Print(std::string("event ") + name + " " + Narrow(udn));
}

constexpr char kUsage[] = "usage: discaro-nestora servers SECONDS\n"
                          "       discaro-nestora browse UDN ID [--page N]\n"
                          "       discaro-nestora search UDN CRITERIA [--limit N] [--page N]\n"
                          "       discaro-nestora image UDN ID NAME FILE\n"
                          "       discaro-nestora wol MAC\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    // 2 stands for a wrong command line, which sets it apart from the 1 of a command that failed.
    return 2;
}

// What the library tells the walk, as it comes.
struct Walk {
    // Guards what the callbacks write. Only wanted is set without it, before any callback is
    // registered.
    std::mutex lock;
    std::condition_variable changed;
    std::string wanted;
    bool found = false;
    // Needed beside server, because a fetch may be answered without a server.
    bool fetched = false;
    HM_GETSERVER_RESULT server;
    CHmContentBaseObject* object = nullptr; // by id
    // Needed beside object for the same reason: null is also a valid answer, meaning that there is
    // no such object.
    bool objectAnswered = false;
    CHmContentBaseObject* walked = nullptr; // what the walk reports on
    bool over = false;

    static void OnServer(void* self, HmMediaServerEvent event, const char16_t* udn)
    {
        auto* walk = static_cast<Walk*>(self);
        std::lock_guard guard(walk->lock);
        // An update shows that the server is there just as an addition does. The comparison is
        // exact, so the UDN must be typed as discovery reports it.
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
        // Kind 4 answers the request made in Fetch, and only state 18 brings an object with it.
        // All other kinds report on the walk itself.
        if (info->requestKind == 4) {
            walk->object = info->state == 18 ? info->content : nullptr;
            walk->objectAnswered = true;
        } else {
            // Print takes the output lock while this lock is held. Nothing may take the two the
            // other way round, or the threads could block each other.
            Print("state " + std::to_string(info->state) + " " + std::to_string(info->fetchedCount) + " " +
                  std::to_string(info->returnedCount) + " " + std::to_string(info->totalCount));
            walk->walked = info->content;
            // States 2 and 12 end the walk; others are only printed, and the wait goes on.
            if (info->state == 2 || info->state == 12) walk->over = true;
        }
        walk->changed.notify_all();
    }
    template <typename Done>
    bool Wait(Done done, int seconds = 30)
    {
        // done runs with the lock held, so it can read the fields directly and must not lock them
        // again.
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(seconds), done);
    }
};

// Discovers the server and fetches it; body runs on the fetched server
// (null when the fetch answered none) and gives the exit code.
int WithServer(const std::string& udn, Walk& walk, const std::function<int(IHmMediaServer*)>& body)
{
    IHmDeviceManager* devices = nullptr;
    IHmDeviceManager::CreateDeviceManager(&devices);
    IHmMediaServerManager* video = nullptr;
    // Each step needs the one before it, and the chain stops at the first failure. The manager is
    // then deleted only if it was created.
    if (!devices || devices->SetApplicationData(u"2.0", u"PC", u"Tervane", u"Discaro", u"1.3.00") != 0 ||
        devices->InitializeForMedia(HM_MEDIA_VIDEO) != 0 ||
        devices->GetMediaServerManagerByType(HM_MEDIA_VIDEO, &video) != 0) {
        std::fprintf(stderr, "set-up failed\n");
        if (devices) IHmDeviceManager::DeleteDeviceManager(devices);
        return 1;
    }
    // The wanted UDN and both callbacks are in place before discovery starts; otherwise the
    // server's first announcement could be missed.
    walk.wanted = udn;
    video->SetCallBackFuncForServerNotify(&Walk::OnServer, &walk);
    video->SetCallbackForGetServer(&Walk::OnFetch, &walk);
    int rc = 1;
    const std::u16string wideUdn = Discaro::Text::Utf8ToUtf16(udn);
    // The wait begins only if discovery could start, and allows 15 seconds for the server to
    // appear.
    if (devices->StartDiscovery() != 0 || !walk.Wait([&] { return walk.found; }, 15)) {
        std::fprintf(stderr, "server not found\n");
    } else if (video->GetServerByUDN(wideUdn.c_str()) != 0 || !walk.Wait([&] { return walk.fetched; })) {
        std::fprintf(stderr, "fetch failed\n");
    } else {
        // Printed even when no server came with the answer, since the status tells why.
        Print("fetch " + std::to_string(walk.server.status));
        IHmMediaServer* server = walk.server.server;
        // Set before body runs, because body sends requests whose answers come through this
        // callback.
        if (server) server->SetCallBackFuncForGetContentNotify(&Walk::OnContent, &walk);
        rc = body(server);
        if (server) server->SetCallBackFuncForGetContentNotify(nullptr, nullptr);
    }
    // walk belongs to the caller and ends soon after this function returns, so the callbacks that
    // point to it are taken off first, and then the manager is deleted.
    video->SetCallBackFuncForServerNotify(nullptr, nullptr);
    video->SetCallbackForGetServer(nullptr, nullptr);
    IHmDeviceManager::DeleteDeviceManager(devices);
    return rc;
}

// The object of the id, fetched with the given properties; null when none.
CHmContentBaseObject* Fetch(IHmMediaServer* server, Walk& walk, const std::u16string& id,
                            const std::vector<HmWString>& names = {})
{
    // Usable once for each Walk: objectAnswered is never reset, so a second call would return at
    // once with the first object. With no names it passes null and 0.
    if (server->GetContentByID(id.c_str(), names.empty() ? nullptr : names.data(), static_cast<int>(names.size())) !=
            0 ||
        !walk.Wait([&] { return walk.objectAnswered; }))
        return nullptr;
    return walk.object;
}

// A browse of id, or a search of criteria.
int WalkServer(const std::string& udn, bool search, const std::string& text, int page, int limit)
{
    Walk walk;
    const std::u16string wideText = Discaro::Text::Utf8ToUtf16(text);
    return WithServer(udn, walk, [&](IHmMediaServer* server) {
        // A fetch without a server is a valid outcome here: the fetch line has reported it, and
        // the exit code is 0.
        if (!server) return 0;
        // Stays 1 when Fetch finds no object to browse, so that case ends in "no walk" like a
        // refused request.
        int started = 1;
        if (search) {
            started = server->SearchThisServer(wideText.c_str(), page, limit, 0, nullptr, nullptr, 0);
        } else if (CHmContentBaseObject* object = Fetch(server, walk, wideText)) {
            started = server->FindChildContents(object, page, 0, nullptr, nullptr, 0);
        }
        // Two minutes, as this covers all pages of the walk and not just one answer.
        if (started != 0 || !walk.Wait([&] { return walk.over; }, 120)) {
            std::fprintf(stderr, "no walk\n");
            return 1;
        }
        int count = 0;
        // The children are read from the object named in the notifications. For a search this is
        // the only way to learn it, as the caller has none to begin with.
        server->GetCurrentNumberOfChildContents(walk.walked, &count);
        for (int i = 0; i < count; ++i) {
            CHmContentBaseObject* child = nullptr;
            // A child that cannot be read is skipped, so the printed indexes may have gaps.
            if (server->GetChildContentByIndex(walk.walked, static_cast<unsigned>(i), &child) != 0) continue;
            HmWString id;
            HmWString title;
            // The results are not checked: a missing property leaves its string empty, and the
            // child is still printed.
            child->GetPropertyByName(u"@id", &id);
            child->GetPropertyByName(u"dc:title", &title);
            Print("child " + std::to_string(i) + " " + Narrow(id.c_str()) + " " + Narrow(title.c_str()));
        }
        return 0;
    });
}

// What the image callback delivered.
struct ImageResult {
    // Guards the fields below, which the callback fills and Image waits for.
    std::mutex lock;
    std::condition_variable changed;
    bool arrived = false;
    std::string line;
    static void OnImage(void* self, HM_IMAGE_DATA data)
    {
        auto* result = static_cast<ImageResult*>(self);
        const auto* block = static_cast<const HmImageBlock*>(data.image);
        std::lock_guard guard(result->lock);
        // The line is put together inside the callback, so only text is kept and the image block
        // is not needed afterwards. Without a block the size is 0.
        result->line = "image " + std::to_string(data.state) + " " + std::to_string(block ? block->Size() : 0) +
                       " " + Narrow(data.url.c_str());
        result->arrived = true;
        result->changed.notify_all();
    }
};

int Image(const std::string& udn, const std::string& id, const std::string& name, const std::string& file)
{
    Walk walk;
    const std::u16string property = Discaro::Text::Utf8ToUtf16(name);
    return WithServer(udn, walk, [&](IHmMediaServer* server) {
        IHmMediaServer* media = server;
        // The property's size is requested along with it: for "upnp:albumArtURI" the third name
        // becomes "upnp:albumArtURI@size".
        const std::vector<HmWString> names = {HmWString(u"@id"), HmWString(property.c_str()),
                                              HmWString((property + u"@size").c_str()),
                                              HmWString(u"upnp:albumArtURI@av:size"), HmWString(u"av:allowedOperation")};
        // Without a server there is no object either, so unlike a browse this ends with an error.
        CHmContentBaseObject* object = media ? Fetch(server, walk, Discaro::Text::Utf8ToUtf16(id), names) : nullptr;
        if (!object) {
            std::fprintf(stderr, "no such object\n");
            return 1;
        }
        ImageResult result;
        media->SetCallbackFuncForGetImageData(&ImageResult::OnImage, &result);
        int rc = 1;
        if (object->GetBinaryImageDataWithTranslate(property.c_str(), nullptr, file.c_str(), true) != 0) {
            std::fprintf(stderr, "no image\n");
        } else {
            std::unique_lock guard(result.lock);
            // If nothing arrives in time, no line is printed and rc stays 1.
            if (result.changed.wait_for(guard, std::chrono::seconds(120), [&] { return result.arrived; })) {
                Print(result.line);
                rc = 0;
            }
        }
        // result lives in this block, so the callback must be taken off on both paths. The lock
        // has been released by now, so a callback still waiting for it can finish.
        media->SetCallbackFuncForGetImageData(nullptr, nullptr);
        return rc;
    });
}

// aa:bb:cc:dd:ee:ff (or with '-'): six bytes.
bool HardwareAddress(const char* text, unsigned char out[6])
{
    unsigned values[6];
    char separators[5];
    int length = 0;
    // Six numbers and five separators make 11 conversions; %n is not counted. It stores where
    // reading stopped, 17 for a full address, and the character there must be the end of the text.
    // length is looked at only after all 11 succeeded, since otherwise it is not set.
    if (std::sscanf(text, "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%n", &values[0], &separators[0], &values[1], &separators[1],
                    &values[2], &separators[2], &values[3], &separators[3], &values[4], &separators[4], &values[5],
                    &length) != 11 ||
        text[length] != 0)
        return false;
    // %c takes any character, so the separators are checked separately. Mixing ':' and '-' is
    // accepted.
    for (char separator : separators)
        if (separator != ':' && separator != '-') return false;
    // Two hexadecimal digits give at most 255, so nothing is lost in the cast.
    for (int i = 0; i < 6; ++i) out[i] = static_cast<unsigned char>(values[i]);
    return true;
}

// Needs no discovery: it enters a remembered server with the given address and then wakes that
// entry.
int Wake(const unsigned char address[6])
{
    IHmDeviceManager* devices = nullptr;
    IHmDeviceManager::CreateDeviceManager(&devices);
    IHmMediaServerManager* video = nullptr;
    if (!devices || devices->InitializeForMedia(HM_MEDIA_VIDEO) != 0 ||
        devices->GetMediaServerManagerByType(HM_MEDIA_VIDEO, &video) != 0) {
        std::fprintf(stderr, "set-up failed\n");
        if (devices) IHmDeviceManager::DeleteDeviceManager(devices);
        return 1;
    }
    HM_SELECTED_SERVERINFO remembered;
    // Any UDN would do, as long as the same one is used for the wake call below.
    remembered.udn = u"uuid:discaro-nestora-wake";
    remembered.protocolVersion = 0;
    std::copy(address, address + 6, remembered.hardwareAddress);
    remembered.hardwareAddressLength = 6;
    // If the entry is refused, no wake is tried and the code is 1.
    const int rc = video->SetSelectedBefore(&remembered, 1) == 0 ? video->WakeOnLAN(remembered.udn.c_str()) : 1;
    Print("wol " + std::to_string(rc));
    IHmDeviceManager::DeleteDeviceManager(devices);
    // The printed line keeps the library's own code, while the exit code is only 0 or 1.
    return rc == 0 ? 0 : 1;
}

bool Number(const char* text, int* out)
{
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // Empty text needs its own check, because strtol then stops at once and *end is 0 as for a
    // good number. A value too large for long comes back as the largest long and fails the upper
    // limit. On failure *out keeps the caller's default.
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
    // Set before discovery starts, so that the first events are printed too.
    video->SetCallBackFuncForServerNotify(&OnServer, &marker);
    int rc = devices->StartDiscovery();
    if (rc != 0) {
        IHmDeviceManager::DeleteDeviceManager(devices);
        std::fprintf(stderr, "discovery refused: %d\n", rc);
        return 1;
    }
    // OnServer prints the events while this thread does nothing but wait.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Taken off before the list is printed, so that no new event line is started between the
    // server lines.
    video->SetCallBackFuncForServerNotify(nullptr, nullptr);
    int count = 0;
    video->GetNumberOfServer(&count);
    for (int i = 0; i < count; ++i) {
        HM_SERVER_INFO info;
        // An entry that cannot be read is left out, and the others keep their index.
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
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc == 3 && std::strcmp(argv[1], "servers") == 0) {
        char* end = nullptr;
        long seconds = std::strtol(argv[2], &end, 10);
        // The upper limit of one hour also makes the cast to int below exact.
        if (*end || seconds < 0 || seconds > 3600) return Usage();
        return Servers(static_cast<int>(seconds));
    }
    if (argc >= 4 && (std::strcmp(argv[1], "browse") == 0 || std::strcmp(argv[1], "search") == 0)) {
        // Only "browse" and "search" get here, so the first letter is enough.
        const bool search = argv[1][0] == 's';
        int page = 10;
        int limit = 0;
        // Options come in pairs of name and value. A name without a value is a usage error, and so
        // is --limit with browse, which falls through to the last branch.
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
    if (argc == 6 && std::strcmp(argv[1], "image") == 0) return Image(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 3 && std::strcmp(argv[1], "wol") == 0) {
        unsigned char address[6];
        // Checked before any device manager is created, so a mistyped address costs nothing but
        // the usage text.
        if (!HardwareAddress(argv[2], address)) return Usage();
        return Wake(address);
    }
    return Usage();
}
