// discaro-nestora-bench: the library's container walk against a bare GUPnP
// loop, on minidlna in a private network.
//
//   discaro-nestora-bench [--items N]
//
// A folder of N small pictures (10,000) walked by FindChildContents at pages
// of 10 and of 100, and by GUPnP's Browse action and GUPnP-AV's parser with
// the same filter and page, in the same run. Prints the time to the first
// page and to the total of each, the ratios and whether they meet the goals
// (at most 1.2 at 10, 1.5 at 100); exit 0 when every walk ran (the goals are
// reported, not enforced).
#include "Nestora/HmContentBaseObject.h"
#include "Nestora/HmDeviceManager.h"
#include "Nestora/HmMediaServer.h"
#include "Nestora/HmMediaServerManager.h"
#include "Nestora/HmPropertyLists.h"

#include "testing/GupnpBrowse.h"
#include "testing/MiniDlna.h"
#include "testing/PrivateNetwork.h"

#include "Base/Utf8.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include "Base/testing/BenchProgram.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds on the steady clock, so a change of the system time during a walk can't distort a
// result.
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Narrow(const char16_t* text) { return Discaro::Text::Utf16ToUtf8(text, U'?'); }

// What the library tells: the server fetched, the walk's pages.
struct Library {
    // Guards the fields below. The callbacks take it to write, and Wait holds it while testing its
    // predicate.
    std::mutex lock;
    std::condition_variable changed;
    bool added = false;
    IHmMediaServer* server = nullptr;
    // Stays -1 until OnFetched has run, which lets main wait for an answer of either kind, success
    // or failure.
    int fetchStatus = -1;
    Clock::time_point start;
    // Zero doubles as "not seen yet" for the current walk.
    double firstPage = 0;
    double end = 0;
    unsigned fetched = 0;
    bool over = false;

    // The library hands back the pointer given at registration as self, which is how these static
    // functions reach their Library.
    static void OnServer(void* self, HmMediaServerEvent event, const char16_t*)
    {
        auto* library = static_cast<Library*>(self);
        std::lock_guard guard(library->lock);
        if (event == HM_SERVER_ADDED) library->added = true;
        library->changed.notify_all();
    }
    static void OnFetched(void* self, HM_GETSERVER_RESULT* result)
    {
        auto* library = static_cast<Library*>(self);
        std::lock_guard guard(library->lock);
        library->fetchStatus = result->status;
        library->server = result->server;
        library->changed.notify_all();
    }
    static void OnContents(void* self, HM_GETCONTENTS_RESULT_INFO* info)
    {
        auto* library = static_cast<Library*>(self);
        std::lock_guard guard(library->lock);
        // Only the first report of state 1 that brings children is timed; after it firstPage is no
        // longer 0 and later pages leave it alone.
        if (info->state == 1 && library->firstPage == 0 && info->fetchedCount > 0) library->firstPage = Since(library->start);
        // Any of these three states ends the walk: the total time and the final count are taken
        // and over releases whoever is in Wait.
        if (info->state == 2 || info->state == 3 || info->state == 5) {
            library->end = Since(library->start);
            library->fetched = info->fetchedCount;
            library->over = true;
        }
        library->changed.notify_all();
    }
    // The predicate is tested before sleeping, so an event that came before the call isn't missed.
    // False means it still didn't hold after the given seconds. The predicate must not take the
    // lock itself, as it runs with it held.
    template <typename Predicate> bool Wait(Predicate done, int seconds)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(seconds), done);
    }
    // Must run before each FindChildContents: over is still true from the previous walk and would
    // end the next Wait at once, and a reset after the call could wipe reports already received.
    void Begin()
    {
        std::lock_guard guard(lock);
        start = Clock::now();
        firstPage = end = 0;
        fetched = 0;
        over = false;
    }
};

// The child container of parent with this title, after a walk of parent.
CHmContentBaseObject* Child(Library& library, CHmContentBaseObject* parent, const std::string& title)
{
    // The walk comes first because the lookup below goes by the number of children the library
    // currently knows. A walk that can't start, or isn't over within 600 seconds, gives null
    // without a message.
    library.Begin();
    if (library.server->FindChildContents(parent, 0, 0, nullptr, nullptr, 0) != 0 ||
        !library.Wait([&] { return library.over; }, 600))
        return nullptr;
    int count = 0;
    library.server->GetCurrentNumberOfChildContents(parent, &count);
    for (int i = 0; i < count; ++i) {
        CHmContentBaseObject* child = nullptr;
        HmWString text;
        // A child whose fetch or title fails is passed over; the first exact match on the UTF-8
        // title wins.
        if (library.server->GetChildContentByIndex(parent, static_cast<unsigned>(i), &child) == 0 &&
            child->GetPropertyByName(u"dc:title", &text) == 0 && Narrow(text.c_str()) == title)
            return child;
    }
    std::fprintf(stderr, "no container \"%s\"\n", title.c_str());
    return nullptr;
}

// A ratio below 1 means the library was faster: 0.55 s against 0.50 s is 1.10 and meets a goal of
// 1.2. The outcome is only printed.
void Report(unsigned page, const char* what, double ours, double theirs, double goal)
{
    const double ratio = ours / theirs;
    std::printf("page %u, %s: library %.3f s, GUPnP %.3f s, ratio %.2f (goal <= %.1f: %s)\n", page, what, ours,
                theirs, ratio, goal, ratio <= goal ? "met" : "NOT met");
}

} // namespace

// Checked before anything is made.
constexpr char kBenchUsage[] = "usage: discaro-nestora-bench [--items N]\n";

int main(int argc, char** argv)
{
    // A status of 0 or more ends the program with that code; a negative one means carry on.
    if (const int status = TestSupport::BenchArguments(argc, argv, kBenchUsage, {"--items"}); status >= 0)
        return status;
    unsigned items = 10000;
    // Arguments are read as name and value pairs, hence the step of 2; if --items is repeated, the
    // last one counts.
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--items") == 0) items = static_cast<unsigned>(std::atoi(argv[i + 1]));
    std::string reason;
    // Entered before the server and the device manager are started, so that both run inside it.
    if (!TervaneuppcTesting::EnterPrivateNetwork(&reason)) {
        std::fprintf(stderr, "no private network: %s\n", reason.c_str());
        return 1;
    }
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/discaro-nestora-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string root = folder;

    // N hard links of one picture.
    TervaneuppcTesting::MiniDlna dlna(root + "/dlna", 8251);
    const std::string media = dlna.MediaFolder();
    if (!TervaneuppcTesting::LinkJpegs(root, media + "/set", items)) return 1;
    int rc = 1;
    // The run sits in a lambda so that its early returns still reach the stop and the removal of
    // the folder below. rc stays 1 unless the end of the lambda is reached.
    [&] {
        const auto scan = Clock::now();
        if (!dlna.Start(600, &reason)) {
            std::fprintf(stderr, "minidlna: %s\n", reason.c_str());
            return;
        }
        std::printf("minidlna scanned %u pictures in %.1f s\n", items, Since(scan));

        Library library;
        IHmDeviceManager* devices = nullptr;
        IHmMediaServerManager* photos = nullptr;
        if (IHmDeviceManager::CreateDeviceManager(&devices) != 0 || devices->InitializeForMedia(HM_MEDIA_PHOTO) != 0 ||
            devices->GetMediaServerManagerByType(HM_MEDIA_PHOTO, &photos) != 0)
            return;
        // Both callbacks are registered before discovery starts, so the first notice of the server
        // can't slip by.
        photos->SetCallBackFuncForServerNotify(&Library::OnServer, &library);
        photos->SetCallbackForGetServer(&Library::OnFetched, &library);
        const std::u16string udn = Discaro::Text::Utf8ToUtf16(dlna.Udn());
        TervaneuppcTesting::GupnpBrowser bare;
        // The order matters: the server is asked for by UDN only once it has been announced, and
        // the answer arrives through OnFetched. Since any status ends that wait, the server
        // pointer is tested separately.
        if (devices->StartDiscovery() != 0 || !library.Wait([&] { return library.added; }, 30) ||
            photos->GetServerByUDN(udn.c_str()) != 0 || !library.Wait([&] { return library.fetchStatus >= 0; }, 60) ||
            !library.server || !bare.Open()) {
            std::fprintf(stderr, "server not reached\n");
            IHmDeviceManager::DeleteDeviceManager(devices);
            return;
        }
        IHmMediaServer* server = library.server;
        server->SetCallBackFuncForGetContentNotify(&Library::OnContents, &library);
        CHmContentBaseObject* top = nullptr;
        server->GetRootContainer(&top);
        // The folder as a first walk finds it: the cache is cleared first.
        auto findSet = [&]() -> CHmContentBaseObject* {
            // Clearing the cache makes the containers be looked up anew, one level at a time,
            // because Child finds only what a walk of its parent has brought. A missing level
            // gives null and skips the rest.
            server->ClearServerCache();
            CHmContentBaseObject* pictures = top ? Child(library, top, "Pictures") : nullptr;
            CHmContentBaseObject* folders = pictures ? Child(library, pictures, "Folders") : nullptr;
            return folders ? Child(library, folders, "set") : nullptr;
        };
        // This first lookup supplies the object id that the bare GUPnP loop browses by.
        CHmContentBaseObject* set = findSet();
        HmWString setId;
        if (!set || set->GetPropertyByName(u"@id", &setId) != 0) {
            IHmDeviceManager::DeleteDeviceManager(devices);
            return;
        }
        // The filter the library sends for the photo type's default list.
        const HmWString* list = nullptr;
        int count = 0;
        HmWString filter;
        HmGetDefaultPropertyList(HM_MEDIA_PHOTO, &list, &count);
        // The same filter text goes to the GUPnP walks, so both sides ask the server for the same
        // properties.
        top->CreateFilterFromPropertyList(list, count, &filter);
        const std::string id = Narrow(setId.c_str());
        const std::string filterText = Narrow(filter.c_str());

        // One untimed pass, so that every timed one finds the database warm.
        bare.Browse(id, 100, [](GUPnPDIDLLiteObject*) {}, filterText);
        bool ran = true;
        for (unsigned page : {10u, 100u}) {
            double bareFirst = 0;
            const auto bareStart = Clock::now();
            // Browse returns when the walk is done, so the total can be read right after it; the
            // last callback notes when the first children arrived.
            const std::size_t bareCount = bare.Browse(
                id, page, [](GUPnPDIDLLiteObject*) {}, filterText, [&](unsigned fetched, unsigned) {
                    if (bareFirst == 0 && fetched > 0) bareFirst = Since(bareStart);
                });
            const double bareTotal = Since(bareStart);

            // Looked up again for each page size, which also empties the cache. It comes before
            // Begin, so the walks down to the folder aren't part of the measured time.
            set = findSet();
            library.Begin();
            if (!set || server->FindChildContents(set, static_cast<int>(page), 0, nullptr, nullptr, 0) != 0 ||
                !library.Wait([&] { return library.over; }, 1200)) {
                // Leaves the loop but not the lambda: the cleanup below still runs and the exit
                // code becomes 1.
                ran = false;
                break;
            }
            // Printed so that a reader can see whether both walks covered the same number of
            // children; the times compare fairly only then.
            std::printf("page %u: %u children by the library, %zu by GUPnP\n", page, library.fetched, bareCount);
            Report(page, "first page", library.firstPage, bareFirst, page == 10 ? 1.2 : 1.5);
            Report(page, "total", library.end, bareTotal, page == 10 ? 1.2 : 1.5);
            std::fflush(stdout);
        }
        // The callbacks hold the address of library, a local of this lambda, so they are detached
        // and the manager deleted while it still exists.
        server->SetCallBackFuncForGetContentNotify(nullptr, nullptr);
        IHmDeviceManager::DeleteDeviceManager(devices);
        rc = ran ? 0 : 1;
    }();
    // The server is stopped before its folder, which lies under root, is removed.
    dlna.Stop();
    std::filesystem::remove_all(root);
    return rc;
}
