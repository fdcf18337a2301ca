/*
 * Maps id text to object pointers behind one lock, so that threads can share the objects found so
 * far. Lookups and changes run entirely under that lock, while the two delete methods only detach
 * entries there and pass the objects to Drop once it is released. A null argument gives HM_FAILED;
 * the constants below tell a present or absent id apart from that.
 */
#include "HmBrowsedMap.h"

namespace {
constexpr int kPresent = 3;
constexpr int kAbsent = 2;
constexpr int kNotToReplace = 100;
}

int CHmBrowsedMap::AddContent(const char16_t* id, CHmContentBaseObject* object)
{
    if (!id || !object) return HM_FAILED;
    std::lock_guard lock(lock_);
    // emplace leaves an existing entry alone, so after kPresent the caller still owns its object.
    return objects_.emplace(id, object).second ? static_cast<int>(HM_OK) : kPresent;
}

int CHmBrowsedMap::FindContent(const char16_t* id, CHmContentBaseObject** out)
{
    if (!id || !out) return HM_FAILED;
    std::lock_guard lock(lock_);
    auto it = objects_.find(id);
    if (it == objects_.end()) return kAbsent;
    *out = it->second;
    return HM_OK;
}

int CHmBrowsedMap::ReplaceContent(const char16_t* id, const CHmContentBaseObject* source)
{
    if (!id || !source) return HM_FAILED;
    std::lock_guard lock(lock_);
    auto it = objects_.find(id);
    if (it == objects_.end()) return kNotToReplace;
    Copy(*it->second, *source);
    return HM_OK;
}

// The objects are deleted outside the map's lock: a container's destructor
// stops its walk under the container's own locks, which a container holds
// while it looks its children up here.
int CHmBrowsedMap::DeleteContent(const char16_t* id)
{
    if (!id) return HM_FAILED;
    CHmContentBaseObject* doomed = nullptr;
    {
        std::lock_guard lock(lock_);
        auto it = objects_.find(id);
        if (it == objects_.end()) return kAbsent;
        doomed = it->second;
        objects_.erase(it);
    }
    Drop(doomed);
    return HM_OK;
}

int CHmBrowsedMap::DeleteAllContents()
{
    decltype(objects_) doomed;
    {
        std::lock_guard lock(lock_);
        // The swap empties the map in one step, so a lookup made while the objects are being
        // deleted already finds their ids absent.
        doomed.swap(objects_);
    }
    for (auto& [id, object] : doomed) Drop(object);
    return HM_OK;
}
