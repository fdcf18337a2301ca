#pragma once
// The network import's walk over the client, as the import dialog does it:
// search, the first server, its root browse, every container below it, a
// selection of its items and their download, with the copy refreshed on each
// event that changes the tree. Shared by discaro-netimport and the tests.
#include "Fetchley/Lumora.h"

#include "Pfsrc/SKObservable.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace FetchleyTesting {

struct Event {
    int id, progress, index, count, code;
    Varnis::ILLumoraObject* current;
};

// Every result, printed (when asked) as "event ID PROGRESS INDEX COUNT CODE"
// and queued for the walk.
class Events : public SKObserver {
public:
    explicit Events(bool print) : print_(print) { }

    // Runs on the reporting thread, inside the notification.
    std::function<void(const Event&)> onEvent;

    void update(SKObservable*, void* argument) override
    {
        const auto* result = static_cast<const Varnis::LLumoraClientResult*>(argument);
        const Event event{result->eventId, result->progress, result->index, result->count, result->code,
                          result->current};
        if (print_) {
            std::printf("event %d %d %d %d %d\n", event.id, event.progress, event.index, event.count, event.code);
            std::fflush(stdout);
        }
        if (onEvent) onEvent(event);
        std::lock_guard hold(lock_);
        pending_.push_back(event);
        all_.push_back(event);
        changed_.notify_all();
    }

    bool Next(Event& event, int seconds)
    {
        std::unique_lock hold(lock_);
        if (!changed_.wait_for(hold, std::chrono::seconds(seconds), [&] { return !pending_.empty(); })) return false;
        event = pending_.front();
        pending_.pop_front();
        return true;
    }

    std::vector<Event> All()
    {
        std::lock_guard hold(lock_);
        return all_;
    }

private:
    bool print_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Event> pending_;
    std::vector<Event> all_;
};

inline std::string Narrow(const Varnis::LString& text) { return Varnis::Utf16ToUtf8(text.GetString()); }

class ImportWalk {
public:
    ImportWalk(Varnis::ILLumoraClientManager* manager, Events* events) : manager_(manager), events_(events) { }

    // Waits for one of the final ids (32 only at 100); the copy is refreshed
    // on 32, 41 and 42. The id, or -1 after the time-out.
    int WaitFor(std::initializer_list<int> finals, Varnis::ILLumoraServer* copy, int seconds = 120)
    {
        Event event{};
        while (events_->Next(event, seconds)) {
            if (copy && (event.id == 32 || event.id == 41 || event.id == 42)) manager_->UpdateServer(copy);
            for (int id : finals)
                if (event.id == id && !(id == 32 && event.progress != 100)) return event.id;
        }
        return -1;
    }

    // Browses this container and every container below it, depth first.
    bool Browse(Varnis::ILLumoraContainer* container, Varnis::ILLumoraServer* copy)
    {
        if (container->GetContents() != 0 || WaitFor({42, 44}, copy) != 42) return false;
        for (int i = 0; i < container->GetNumberOfChildren(); ++i) {
            auto* child = dynamic_cast<Varnis::ILLumoraContainer*>(container->GetChild(i));
            if (child && !child->IsTunerContainer() && !Browse(child, copy)) return false;
        }
        return true;
    }

    // The root browse of the server, then every container below the root.
    bool BrowseAll(Varnis::ILLumoraServer* copy)
    {
        if (copy->GetRootContainerContents() != 0 || WaitFor({32, 33, 34}, copy) != 32) return false;
        manager_->UpdateServer(copy);
        Varnis::ILLumoraContainer* root = copy->GetRootContainer();
        for (int i = 0; root && i < root->GetNumberOfChildren(); ++i) {
            auto* child = dynamic_cast<Varnis::ILLumoraContainer*>(root->GetChild(i));
            if (child && !child->IsTunerContainer() && !Browse(child, copy)) return false;
        }
        return true;
    }

    // Selects the items whose title holds text (all for an empty text), one
    // per title and size (a server lists a file under several folders).
    const std::vector<Varnis::ILLumoraItem*>& Select(Varnis::ILLumoraObject* object, const std::string& text)
    {
        struct Selector : Varnis::ILLumoraObjectVisitor {
            std::string text;
            std::set<std::pair<std::string, std::int64_t>> seen;
            std::vector<Varnis::ILLumoraItem*>* chosen = nullptr;
            void VisitItem(Varnis::ILLumoraItem* item) override { Take(item); }
            void VisitVideoItem(Varnis::ILLumoraVideoItem* item) override { Take(item); }
            void Take(Varnis::ILLumoraItem* item)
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
        return chosen_;
    }

private:
    Varnis::ILLumoraClientManager* manager_;
    Events* events_;
    std::vector<Varnis::ILLumoraItem*> chosen_;
};

} // namespace FetchleyTesting
