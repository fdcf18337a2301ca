// discaro-netimport: the network import's walk from the command line, for
// tests.
//   discaro-netimport fetch OUTDIR [--timeout MS] [--select TEXT]
// searches for servers, takes the first, browses it down to its items,
// selects them (or those whose title holds TEXT; one per title and size) and
// downloads the selection. Prints "event ID PROGRESS INDEX COUNT CODE" for
// every event, then "file TITLE BYTES" for each downloaded item copied to
// OUTDIR. Exit 0 after event 72; 1 set-up failed, 2 usage, 3 no server,
// 4 server refused, 5 browse failed, 6 download failed or cancelled.
#include "Fetchley/Lumora.h"

#include "Pfsrc/SKObservable.h"
#include "Utility/LFile.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace Varnis;

namespace {

struct Event {
    int id, progress, index, count, code;
    ILLumoraObject* current;
};

class Events : public SKObserver {
public:
    void update(SKObservable*, void* argument) override
    {
        const auto* result = static_cast<const LLumoraClientResult*>(argument);
        std::printf("event %d %d %d %d %d\n", result->eventId, result->progress, result->index, result->count,
                    result->code);
        std::fflush(stdout);
        std::lock_guard hold(lock_);
        events_.push_back({result->eventId, result->progress, result->index, result->count, result->code,
                           result->current});
        changed_.notify_all();
    }

    // The next event (in order), or false after the time-out.
    bool Next(Event& event, int seconds)
    {
        std::unique_lock hold(lock_);
        if (!changed_.wait_for(hold, std::chrono::seconds(seconds), [&] { return !events_.empty(); })) return false;
        event = events_.front();
        events_.pop_front();
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Event> events_;
};

int Usage()
{
    std::fprintf(stderr, "usage: discaro-netimport fetch OUTDIR [--timeout MS] [--select TEXT]\n");
    return 2;
}

std::string Narrow(const LString& text) { return Utf16ToUtf8(text.GetString()); }

// A file name from a title: path separators and control characters go.
std::string FileName(const std::string& title)
{
    std::string name;
    for (char c : title) name.push_back(c == '/' || static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    if (name.empty() || name == "." || name == "..") name = "item";
    return name;
}

class Import {
public:
    Import(ILLumoraClientManager* manager, Events* events) : manager_(manager), events_(events) { }

    // Waits for one of the final ids; the copy is refreshed on 32, 41 and 42.
    int WaitFor(std::initializer_list<int> finals, ILLumoraServer* copy, int seconds = 120)
    {
        Event event{};
        while (events_->Next(event, seconds)) {
            if (copy && (event.id == 32 || event.id == 41 || event.id == 42)) manager_->UpdateServer(copy);
            for (int id : finals)
                if (event.id == id && !(id == 32 && event.progress != 100)) return event.id;
        }
        return -1;
    }

    // Browses every container below this one, depth first.
    bool Browse(ILLumoraContainer* container, ILLumoraServer* copy)
    {
        const int status = container->GetContents();
        if (status != 0) {
            std::fprintf(stderr, "browse refused %d\n", status);
            return false;
        }
        if (WaitFor({42, 44}, copy) != 42) return false;
        for (int i = 0; i < container->GetNumberOfChildren(); ++i) {
            auto* child = dynamic_cast<ILLumoraContainer*>(container->GetChild(i));
            if (child && !child->IsTunerContainer() && !Browse(child, copy)) return false;
        }
        return true;
    }

    void Select(ILLumoraObject* object, const std::string& text)
    {
        struct Selector : ILLumoraObjectVisitor {
            std::string text;
            std::set<std::pair<std::string, std::int64_t>> seen;
            std::vector<ILLumoraItem*>* chosen;
            void VisitItem(ILLumoraItem* item) override { Take(item); }
            void VisitVideoItem(ILLumoraVideoItem* item) override { Take(item); }
            void Take(ILLumoraItem* item)
            {
                const std::string title = Narrow(item->GetTitle());
                if (!text.empty() && title.find(text) == std::string::npos) return;
                if (!seen.insert({title, item->GetSize()}).second) return;
                item->Select();
                chosen->push_back(item);
            }
        } selector;
        selector.text = text;
        selector.chosen = &chosen_;
        object->Accept(&selector);
    }

    const std::vector<ILLumoraItem*>& Chosen() const { return chosen_; }

private:
    ILLumoraClientManager* manager_;
    Events* events_;
    std::vector<ILLumoraItem*> chosen_;
};

int Fetch(const std::string& out, int timeout, const std::string& text)
{
    ILLumoraClientManager* manager = CreateLumoraClientManager();
    if (!manager) {
        std::fprintf(stderr, "binding failed\n");
        return 1;
    }
    Events events;
    manager->AddObserver(&events);
    Import import(manager, &events);
    int rc = 0;
    ILLumoraServer* copy = nullptr;
    if (const int status = manager->SearchServers(timeout); status != 0) {
        std::fprintf(stderr, "search refused %d\n", status);
        rc = 1;
    } else if (import.WaitFor({11, 14}, nullptr, timeout / 1000 + 30) != 11) {
        rc = 3;
    } else {
        copy = manager->GetServerByIndex(0);
        std::printf("server %d %d %s\n", copy->GetServerKind(), copy->GetProtocolVersion(),
                    Narrow(copy->GetTitle()).c_str());
        std::fflush(stdout);
        // The import refuses a server without a protocol version and the
        // maker's first generation.
        if (copy->GetServerKind() == 2 || (copy->GetServerKind() == 0 && copy->GetProtocolVersion() == 1)) rc = 4;
    }
    if (rc == 0) {
        const int status = copy->GetRootContainerContents();
        if (status != 0 || import.WaitFor({32, 33, 34}, copy) != 32) {
            std::fprintf(stderr, "root browse failed %d\n", status);
            rc = 5;
        }
    }
    if (rc == 0) {
        manager->UpdateServer(copy);
        ILLumoraContainer* root = copy->GetRootContainer();
        for (int i = 0; root && rc == 0 && i < root->GetNumberOfChildren(); ++i) {
            auto* child = dynamic_cast<ILLumoraContainer*>(root->GetChild(i));
            if (child && !child->IsTunerContainer() && !import.Browse(child, copy)) rc = 5;
        }
    }
    if (rc == 0) {
        import.Select(copy, text);
        const int status = copy->DownloadSelected();
        if (status != 0) {
            std::fprintf(stderr, "download refused %d\n", status);
            rc = 6;
        } else if (import.WaitFor({72, 73, 74}, nullptr, 600) != 72) {
            rc = 6;
        }
    }
    if (rc == 0) {
        for (ILLumoraItem* item : import.Chosen()) {
            int index = 0;
            LFile* file = item->GetDownloadedFile(&index);
            if (!file) continue;
            const std::string title = Narrow(item->GetTitle());
            const std::filesystem::path target = std::filesystem::path(out) / FileName(title);
            std::error_code error;
            std::filesystem::copy_file(Narrow(file->GetPathName()), target,
                                       std::filesystem::copy_options::overwrite_existing, error);
            const auto bytes = error ? -1 : static_cast<long long>(std::filesystem::file_size(target, error));
            std::printf("file %s %lld\n", title.c_str(), bytes);
            delete file;
        }
        std::fflush(stdout);
    }
    if (copy) copy->Release();
    manager->Release();
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "fetch") != 0) return Usage();
    int timeout = 10000;
    std::string text;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) timeout = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--select") == 0 && i + 1 < argc) text = argv[++i];
        else return Usage();
    }
    return Fetch(argv[2], timeout, text);
}
