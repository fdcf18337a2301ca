/*
 * Plays a media network for tests by turning requests into scripted event sequences on a worker
 * thread. A search, browse or download goes through Run, which first waits for the previous
 * worker, so requests follow one another. The worker reports through Report, which calls the
 * observers directly, and marks containers listed or items downloaded as it goes. Selection runs
 * through the visitors: Accept walks the browsed part of the tree, and Download gathers the
 * selected items from it. Build the tree before making requests, because its vectors have no lock.
 */
#include "FakeLumoraClient.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <string>

#include "Events/Clock.h"
#include "Pfsrc/SKObservable.h"
#include "Base/Utf8.h"

namespace Varnis::Testing {

using Discaro::Events::Clock;

// ---- objects ---------------------------------------------------------------

FakeObjectBase::FakeObjectBase(FakeLumoraClientManager* owner, ILLumoraObject* parent, const char16_t* title)
    : m_owner(owner), m_parent(parent), m_title(title)
{
}

// The object stays alive, as the tree owns it; the count lets a test compare releases with what it
// expects.
void FakeObjectBase::Release()
{
    if (m_owner) m_owner->CountRelease();
}

FakeContainer::FakeContainer(FakeLumoraClientManager* owner, ILLumoraObject* parent, const char16_t* title,
                             bool root)
    : FakeObjectBase(owner, parent, title), m_root(root)
{
}

FakeContainer::~FakeContainer() = default;

// An unbrowsed container is visited itself but hides its children, so items below it take no part
// in selecting, clearing or downloading.
void FakeContainer::Accept(ILLumoraObjectVisitor* visitor)
{
    visitor->VisitContainer(this);
    if (!m_listed) return;
    for (const auto& child : m_children) static_cast<ILLumoraObject*>(child.get())->Accept(visitor);
}

int FakeContainer::GetContents() { return m_owner->Browse(this, false); }

// Zero before browsing even when the test has already added children.
int FakeContainer::GetNumberOfChildren() { return m_listed ? static_cast<int>(m_children.size()) : 0; }

ILLumoraObject* FakeContainer::GetChild(int index)
{
    if (!m_listed || index < 0 || index >= static_cast<int>(m_children.size())) return nullptr;
    return m_children[static_cast<std::size_t>(index)].get();
}

// m_children owns the new object; the returned pointer is for setting it up and stays good as long
// as this container lives.
FakeContainer* FakeContainer::AddContainer(const char16_t* title)
{
    auto* child = new FakeContainer(m_owner, this, title);
    m_children.emplace_back(child);
    return child;
}

FakeVideoItem* FakeContainer::AddVideo(const char16_t* title)
{
    auto* child = new FakeVideoItem(m_owner, this, title);
    m_children.emplace_back(static_cast<FakeItem*>(child));
    return child;
}

FakeItem* FakeContainer::AddItem(const char16_t* title)
{
    auto* child = new FakeItem(m_owner, this, title);
    m_children.emplace_back(child);
    return child;
}

FakeItem::FakeItem(FakeLumoraClientManager* owner, ILLumoraObject* parent, const char16_t* title)
    : FakeObjectBase(owner, parent, title)
{
}

FakeItem::~FakeItem() = default;

bool FakeItem::Select()
{
    m_selected = true;
    return true;
}

// Returns a new copy that the caller must delete, or null when nothing was downloaded.
// resourceIndex may be null and is left alone when there is no file.
LFile* FakeItem::GetDownloadedFile(int* resourceIndex)
{
    std::lock_guard<std::mutex> hold(m_fileLock);
    if (!m_file) return nullptr;
    if (resourceIndex) *resourceIndex = 0;
    return new LFile(*m_file);
}

void FakeItem::ClearDownloadedFile()
{
    std::lock_guard<std::mutex> hold(m_fileLock);
    m_file.reset();
}

void FakeItem::SetDownloaded(const LFile& file)
{
    std::lock_guard<std::mutex> hold(m_fileLock);
    m_file = std::make_unique<LFile>(file);
}

FakeVideoItem::FakeVideoItem(FakeLumoraClientManager* owner, ILLumoraObject* parent, const char16_t* title)
    : FakeItem(owner, parent, title)
{
}

// root receives this as its parent while the server is still being built, which works because the
// pointer is just stored.
FakeServer::FakeServer(FakeLumoraClientManager* owner, const char16_t* title)
    : FakeObjectBase(owner, nullptr, title), root(owner, this, u"", true)
{
}

void FakeServer::Accept(ILLumoraObjectVisitor* visitor)
{
    visitor->VisitServer(this);
    root.Accept(visitor);
}

int FakeServer::GetRootContainerContents() { return m_owner->Browse(&root, true); }
int FakeServer::DownloadSelected() { return m_owner->Download(this); }
int FakeServer::Cancel() { return m_owner->CancelDownload(); }

// Resets items through a visitor, so it reaches the browsed containers only.
void FakeServer::ClearSelectFlags()
{
    struct Clear : ILLumoraObjectVisitor {
        void VisitItem(ILLumoraItem* item) override { item->ClearSelectFlag(); }
        void VisitVideoItem(ILLumoraVideoItem* item) override { item->ClearSelectFlag(); }
    } visitor;
    Accept(&visitor);
}

// ---- the manager -------------------------------------------------------------

FakeLumoraClientManager::FakeLumoraClientManager() = default;

// The worker uses the members, and destroying a joinable std::thread ends the process, so it is
// joined first.
FakeLumoraClientManager::~FakeLumoraClientManager() { JoinWorker(); }

void FakeLumoraClientManager::Destroy(FakeLumoraClientManager* fake) { delete fake; }

FakeServer* FakeLumoraClientManager::AddServer(const char16_t* title)
{
    m_servers.push_back(std::make_unique<FakeServer>(this, title));
    return m_servers.back().get();
}

void FakeLumoraClientManager::AddObserver(SKObserver* observer)
{
    std::lock_guard<std::mutex> hold(m_observerLock);
    m_observers.push_back(observer);
}

// Waits for a report in progress to finish, because Report holds the same lock while calling
// observers.
void FakeLumoraClientManager::RemoveObserver(SKObserver* observer)
{
    std::lock_guard<std::mutex> hold(m_observerLock);
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void FakeLumoraClientManager::RemoveAllObservers()
{
    std::lock_guard<std::mutex> hold(m_observerLock);
    m_observers.clear();
}

void FakeLumoraClientManager::Report(int id, ILLumoraObject* target, ILLumoraObject* current, int progress,
                                     int index, int count, int code)
{
    LLumoraClientResult result;
    result.eventId = id;
    result.target = target;
    result.current = current;
    result.progress = progress;
    result.index = index;
    result.count = count;
    result.code = code;
    // Observers are told under the lock, so that one removed is never told
    // afterwards (as the real client's list promises).
    std::lock_guard<std::mutex> hold(m_observerLock);
    // result lives on this stack frame, so an observer that needs it later must copy it. The mutex
    // is not recursive: update must not add or remove observers.
    for (SKObserver* observer : m_observers) observer->update(nullptr, &result);
}

void FakeLumoraClientManager::JoinWorker()
{
    if (m_worker.joinable()) m_worker.join();
}

// Starts work on a new thread after the previous one has finished; assigning to a thread that is
// still joinable would end the process. It must not be called from the worker, which cannot join
// itself.
void FakeLumoraClientManager::Run(std::function<void()> work)
{
    JoinWorker();
    // The caller goes on only once the worker takes part in the clock: a
    // modal loop entered meanwhile would otherwise find every thread waiting
    // and virtual time with nothing due.
    std::promise<void> joined;
    std::future<void> counted = joined.get_future();
    m_worker = std::thread([work = std::move(work), joined = std::move(joined)]() mutable {
        Clock::JoinThread();
        joined.set_value();
        work();
        Clock::LeaveThread();
    });
    counted.wait();
}

void FakeLumoraClientManager::Drain() { JoinWorker(); }

// Reports 10, then 11 for each server and 12 at the end; two servers give 10, 11, 11, 12. A
// scripted failure or an empty list gives 10, 14. The timeout is ignored, and the return value
// says nothing about the outcome.
int FakeLumoraClientManager::SearchServers(int)
{
    Run([this] {
        m_found = 0;
        Report(10, nullptr, nullptr, 0, 0, 1, 0);
        if (failSearch || m_servers.empty()) {
            Report(14, nullptr, nullptr, 0, 0, 1, 0);
            return;
        }
        for (const auto& server : m_servers) {
            // Counted before the report, so an observer told of a server can already fetch it by
            // index.
            ++m_found;
            Report(11, server.get(), nullptr, 0, 0, 1, 0);
        }
        Report(12, nullptr, nullptr, 0, 0, 1, 0);
    });
    return 0;
}

// Finds the server by comparing addresses; an object that is not a kept server gives null.
ILLumoraServer* FakeLumoraClientManager::GetServer(ILLumoraObject* server)
{
    for (const auto& kept : m_servers)
        if (kept.get() == server) return kept.get();
    return nullptr;
}

int FakeLumoraClientManager::GetNumberOfServers() { return m_found; }

// Bounded by the servers found so far, not by those added, so nothing is reachable before a
// search.
ILLumoraServer* FakeLumoraClientManager::GetServerByIndex(int index)
{
    if (index < 0 || index >= m_found) return nullptr;
    return m_servers[static_cast<std::size_t>(index)].get();
}

void FakeLumoraClientManager::Release()
{
    m_released = true;
    JoinWorker();
}

int FakeLumoraClientManager::Browse(FakeContainer* container, bool root)
{
    // Event ids are built on this base: 30 and 32 for a root, 40 and 42 otherwise, with base + 4
    // (34 or 44) for failure.
    const int base = root ? 30 : 40;
    Run([this, container, base] {
        Report(base, container, nullptr, 0, 0, 1, 0);
        if (container->failBrowse) {
            Report(base + 4, container, nullptr, 0, 0, 1, 1);
            return;
        }
        // Set before the final report, so an observer can read the children as soon as it is told.
        container->SetListed();
        if (base == 40) Report(41, container, nullptr, 50, 0, 1, 0);
        Report(base + 2, container, nullptr, 100, 0, 1, 0);
    });
    return 0;
}

// Returns 1 without any event when nothing is selected. Two items with steps 50 and 100 give 70,
// 71, 71 for the first, 71, 71, 71 for the second, then 72.
int FakeLumoraClientManager::Download(FakeServer* server)
{
    struct Gather : ILLumoraObjectVisitor {
        std::vector<FakeItem*> items;
        void VisitItem(ILLumoraItem* item) override
        {
            // The interface pointer and FakeItem are related only through the complete object, so
            // the cast has to be dynamic.
            if (item->IsSelected()) items.push_back(dynamic_cast<FakeItem*>(item));
        }
        void VisitVideoItem(ILLumoraVideoItem* item) override
        {
            if (item->IsSelected()) items.push_back(dynamic_cast<FakeItem*>(item));
        }
    } selected;
    server->Accept(&selected);
    if (selected.items.empty()) return 1;
    m_cancel = false;
    Run([this, server, items = selected.items] {
        const int count = static_cast<int>(items.size());
        const auto told = [&](int id, int index) {
            if (onDownloadEvent) onDownloadEvent(id, index);
        };
        for (int i = 0; i < count; ++i) {
            FakeItem* item = items[static_cast<std::size_t>(i)];
            const int id = i == 0 ? 70 : 71;
            Report(id, server, item, 0, i, count, 0);
            told(id, i);
            if (failAtItem == i) {
                Report(74, server, item, 0, i, count, failReason);
                told(74, i);
                return;
            }
            for (int step : progressSteps) {
                if (m_cancel) break;
                Report(71, server, item, step, i, count, 0);
                told(71, i);
            }
            // Tested again after the steps, which also covers an empty step list and a cancel
            // during the last step.
            if (m_cancel) {
                Report(73, server, item, 0, i, count, 0);
                told(73, i);
                return;
            }
            // Names follow the position in the selection: RX0.mpg, RX1.mpg and so on. A later
            // download into the same folder overwrites them.
            const std::string path = workFolder + "/RX" + std::to_string(i) + ".mpg";
            LFile file{LString(Discaro::Text::Utf8ToUtf16(path).c_str())};
            if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
                std::fputs("fake recording", out);
                std::fclose(out);
            }
            item->SetDownloaded(file);
        }
        Report(72, server, nullptr, 100, count - 1, count, 0);
        told(72, count - 1);
    });
    return 0;
}

// Returns after the worker has ended, so the closing event was already reported. That is 72
// instead of 73 if the request came after the last item's final test.
int FakeLumoraClientManager::CancelDownload()
{
    m_cancel = true;
    JoinWorker();
    return 0;
}

} // namespace Varnis::Testing
