// discaro-cds: a small client of the control-point layer for tests.
//   discaro-cds list SECONDS    prints "device UDN NAME" for each media
//                               server found and "gone UDN" as they leave
//   discaro-cds browse UDN ID   prints "result RETURNED TOTAL", then
//                               "object ID TITLE" for each child of ID
#include "Tervaneuppc/HncContentDirectory.h"
#include "Tervaneuppc/HncDeviceManager.h"

#include "Base/Utf8.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include "Base/ProgramUsage.h"

namespace {

// Guards standard output as well as g_wanted and g_wantedFound. The mutex is not recursive and
// Print takes it, so Print must not be called while it is held.
std::mutex g_outputLock;
std::condition_variable g_found;
std::string g_wanted;
bool g_wantedFound = false;

// A null pointer is turned into an empty string, so callbacks without a UDN can still be printed.
std::string Narrow(const char16_t* text) { return Discaro::Text::Utf16ToUtf8(text ? text : u"", U'\uFFFD'); }
std::u16string Wide(const char* text) { return Discaro::Text::Utf8ToUtf16(text); }

// Each line is flushed at once, so a program reading through a pipe sees it when it happens and
// not when a buffer fills.
void Print(const std::string& line)
{
    std::lock_guard lock(g_outputLock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The context is the manager itself, as List and Browse pass it. Messages other than found and
// gone are printed as "status MESSAGE STATUS".
void OnDevice(void* context, int message, const char16_t* udn, hncStatus status)
{
    auto* manager = static_cast<HncDeviceManager*>(context);
    if (message == HncDeviceManager::DeviceGone) {
        Print("gone " + Narrow(udn));
        return;
    }
    if (message != HncDeviceManager::DeviceFound) {
        Print("status " + std::to_string(message) + " " + std::to_string(status));
        return;
    }
    HncRootDevice root;
    if (manager->GetRootDeviceByID(udn, &root) != HNC_OK) return;
    for (unsigned i = 0; i < root.GetNumberOfMediaServers(); ++i) {
        HncDeviceDescription server;
        HncString serverUdn, name;
        if (root.GetMediaServerDescription(i, &server) != HNC_OK || server.GetUDN(&serverUdn) != HNC_OK) continue;
        // A server without a friendly name is still reported, with an empty name; only a missing
        // description or UDN skips it.
        server.GetFriendlyName(&name);
        Print("device " + Narrow(serverUdn.c_str()) + " " + Narrow(name.c_str()));
        // Taken only after Print has returned, since Print locks the same mutex.
        std::lock_guard lock(g_outputLock);
        if (Narrow(serverUdn.c_str()) == g_wanted) {
            g_wantedFound = true;
            g_found.notify_all();
        }
    }
}

int List(unsigned seconds)
{
    HncDeviceManager* manager = HncDeviceManager::GetInstance();
    if (manager->AsyncGetDeviceList(OnDevice, manager, HncDeviceManager::LocalNetwork) != HNC_OK) {
        std::fprintf(stderr, "discovery cannot be started\n");
        return 1;
    }
    // The callbacks print while this thread sleeps; removing the manager ends the listing.
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    HncDeviceManager::RemoveInstance();
    return 0;
}

int Browse(const char* udn, const char* id)
{
    {
        // The wanted UDN has to be in place before discovery starts, or a server reported early
        // would be compared with an empty string and missed.
        std::lock_guard lock(g_outputLock);
        g_wanted = udn;
    }
    HncDeviceManager* manager = HncDeviceManager::GetInstance();
    if (manager->AsyncGetDeviceList(OnDevice, manager, HncDeviceManager::LocalNetwork) != HNC_OK) return 1;
    {
        std::unique_lock lock(g_outputLock);
        // The predicate covers a server found before the wait began, when the notification has
        // already passed, and also spurious wakeups.
        if (!g_found.wait_for(lock, std::chrono::seconds(15), [] { return g_wantedFound; })) {
            // Released before the manager is removed, so that a callback waiting to print is not
            // held up by this thread.
            lock.unlock();
            std::fprintf(stderr, "server %s not found\n", udn);
            HncDeviceManager::RemoveInstance();
            return 1;
        }
    }
    int rc = 0;
    {
        // The inner block destroys the directory before the manager is removed below.
        HncContentDirectory directory(Wide(udn).c_str(), u"");
        unsigned returned = 0, total = 0, update = 0;
        // In the UPnP Browse action, start 0 with a requested count of 0 asks for all children.
        const hncStatus status = directory.Browse(Wide(id).c_str(), u"BrowseDirectChildren", u"*", 0, 0, u"",
                                                  &returned, &total, &update);
        if (status != HNC_OK) {
            std::fprintf(stderr, "browse failed: status %d\n", status);
            rc = 1;
        } else {
            Print("result " + std::to_string(returned) + " " + std::to_string(total));
            for (unsigned i = 0; i < directory.GetTotalNumberOfObjects(); ++i) {
                HncCDSBaseObject object;
                // Declared inside the loop, so an object without a title prints an empty one and
                // not that of the object before it.
                HncString objectId, title;
                directory.GetObject(i, &object);
                object.GetPropertyValue(u"@id", 0, &objectId);
                object.GetPropertyValue(u"dc:title", 0, &title);
                Print("object " + Narrow(objectId.c_str()) + " " + Narrow(title.c_str()));
            }
        }
    }
    HncDeviceManager::RemoveInstance();
    return rc;
}

} // namespace

constexpr char kUsage[] = "usage: discaro-cds list SECONDS | browse UDN ID\n";

int main(int argc, char** argv)
{
    // Checked before the argument count, so a request for help is not answered as wrong usage.
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc == 3 && std::strcmp(argv[1], "list") == 0) return List(static_cast<unsigned>(std::atoi(argv[2])));
    if (argc == 4 && std::strcmp(argv[1], "browse") == 0) return Browse(argv[2], argv[3]);
    return Discaro::ProgramUsage::Wrong(kUsage);
}
