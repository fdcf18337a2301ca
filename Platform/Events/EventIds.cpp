/*
 * Maps event handles to numbers and back through one mutex-guarded table that holds handles
 * without owning them: erasing an id closes nothing.
 */
#include "EventIds.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<LONG, HANDLE> byId;
    LONG next = 1;
};

Table& TheTable()
{
    static Table table;
    return table;
}

} // namespace

LONG EventToId(HANDLE event)
{
    if (event == nullptr) return 0;
    Table& t = TheTable();
    const std::lock_guard<std::mutex> hold(t.lock);
    for (const auto& [id, handle] : t.byId)
        if (handle == event) return id;
    // Skips 0, which stands for a null handle, and ids still in use: with next at 5 and 5 taken,
    // the event gets 6 and next becomes 7.
    LONG id = t.next;
    while (id == 0 || t.byId.count(id) != 0) ++id;
    t.next = id + 1;
    t.byId.emplace(id, event);
    return id;
}

HANDLE EventFromId(LONG id)
{
    Table& t = TheTable();
    const std::lock_guard<std::mutex> hold(t.lock);
    const auto it = t.byId.find(id);
    return it == t.byId.end() ? nullptr : it->second;
}

void ReleaseEventId(LONG id)
{
    Table& t = TheTable();
    const std::lock_guard<std::mutex> hold(t.lock);
    t.byId.erase(id);
}
