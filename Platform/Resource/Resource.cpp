// Registered modules and lookups in their tables.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Resource.h"
#include "Base/Utf8.h"

namespace {

// The address of a Module is what callers hold as their HMODULE.
struct Module {
    const ResourceTable* table = nullptr;
};

// The lock guards the list and the main pointer, since modules can come and go while others look
// them up.
struct Registry {
    std::mutex lock;
    std::vector<Module*> modules;
    Module* main = nullptr;
    Module emptyMain; // the main program when it carries no bundle
};

Registry& registry()
{
    static Registry* r = new Registry; // outlives every module's unregistration
    return *r;
}

// Compares addresses without following them, so a handle that was already unregistered can be
// asked about.
bool live(Module* m)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return m == &r.emptyMain || std::find(r.modules.begin(), r.modules.end(), m) != r.modules.end();
}

// Null stands both for an unknown handle and for a main program without a bundle, so lookups treat
// the two alike.
const ResourceTable* tableOf(HMODULE handle)
{
    auto* m = reinterpret_cast<Module*>(handle);
    return m && live(m) ? m->table : nullptr;
}

// An integer id is a small number held in a pointer, not an address, so it must not reach
// strcasecmp. Comparing the pointers is enough: id 5 equals id 5, and an id does not equal a text.
bool sameId(const char* a, const char* b)
{
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
    return strcasecmp(a, b) == 0;
}

const char* findString(HMODULE module, UINT id)
{
    const ResourceTable* t = tableOf(module);
    if (!t) return nullptr;
    // The compiled tables end in an extra null row that stringCount leaves out, so the count is
    // the bound.
    for (std::size_t i = 0; i < t->stringCount; ++i)
        if (t->strings[i].id == id) return t->strings[i].utf8;
    return nullptr;
}

} // namespace

HMODULE RegisterResourceModule(const ResourceTable* table, bool mainProgram)
{
    Registry& r = registry();
    auto* m = new Module{table};
    std::lock_guard<std::mutex> guard(r.lock);
    r.modules.push_back(m);
    if (mainProgram) r.main = m;
    return reinterpret_cast<HMODULE>(m);
}

void UnregisterResourceModule(HMODULE handle)
{
    Registry& r = registry();
    auto* m = reinterpret_cast<Module*>(handle);
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = std::find(r.modules.begin(), r.modules.end(), m);
    // An unknown handle, or one already unregistered, is ignored. This also covers emptyMain,
    // which is not in the list and must not be deleted.
    if (it == r.modules.end()) return;
    r.modules.erase(it);
    // From here on a null name gives emptyMain again instead of a deleted module.
    if (r.main == m) r.main = nullptr;
    delete m;
}

HMODULE GetModuleHandleA(const char* name)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!name) return reinterpret_cast<HMODULE>(r.main ? r.main : &r.emptyMain);
    for (Module* m : r.modules)
        if (m->table->module && std::strcmp(m->table->module, name) == 0) return reinterpret_cast<HMODULE>(m);
    return nullptr;
}

// The result points at the entry's row in the module's own table, so there is nothing to free. A
// null module finds nothing here; callers that mean the main program must pass its handle.
HRSRC FindResourceA(HMODULE module, const char* name, const char* type)
{
    const ResourceTable* t = tableOf(module);
    if (!t || !name || !type) return nullptr;
    for (std::size_t i = 0; i < t->dataCount; ++i)
        if (sameId(t->data[i].name, name) && sameId(t->data[i].type, type))
            return reinterpret_cast<HRSRC>(const_cast<ResourceData*>(&t->data[i]));
    return nullptr;
}

std::vector<unsigned> ResourceIds(HMODULE module, const char* type)
{
    std::vector<unsigned> ids;
    // Unlike FindResourceA, a null module means the main program here.
    const ResourceTable* t = tableOf(module ? module : GetModuleHandleA(nullptr));
    if (!t || !type) return ids;
    for (std::size_t i = 0; i < t->dataCount; ++i)
        if (IS_INTRESOURCE(t->data[i].name) && sameId(t->data[i].type, type))
            ids.push_back(static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(t->data[i].name)));
    return ids;
}

namespace {
// A resource handle is a row address, so it is accepted only inside the given module's rows; one
// found in another module gives null.
const ResourceData* dataOf(HMODULE module, HRSRC resource)
{
    const ResourceTable* t = tableOf(module);
    auto* d = reinterpret_cast<const ResourceData*>(resource);
    if (!t || !d || d < t->data || d >= t->data + t->dataCount) return nullptr;
    return d;
}
} // namespace

HGLOBAL LoadResource(HMODULE module, HRSRC resource)
{
    const ResourceData* d = dataOf(module, resource);
    // The cast only fits the HGLOBAL type: these are the table's constant bytes and must not be
    // written to.
    return d ? const_cast<unsigned char*>(d->bytes) : nullptr;
}

void* LockResource(HGLOBAL data)
{
    // LoadResource already returned the address of the bytes, so there is nothing left to lock.
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource)
{
    const ResourceData* d = dataOf(module, resource);
    return d ? d->size : 0;
}

int LoadStringA(HMODULE module, UINT id, char* buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    const char* s = findString(module, id);
    // One byte is kept for the terminator: with size 5, "Record" is cut to "Reco" and 4 is
    // returned.
    int n = s ? static_cast<int>(std::min<std::size_t>(std::strlen(s), size - 1)) : 0;
    if (n) std::memcpy(buffer, s, n);
    buffer[n] = 0;
    return n;
}

int LoadStringW(HMODULE module, UINT id, char16_t* buffer, int size)
{
    if (!buffer || size <= 0) return 0;
    const char* s = findString(module, id);
    // Converted before cutting, because size counts UTF-16 units and not the table's UTF-8 bytes.
    std::u16string w = s ? Discaro::Text::Utf8ToUtf16(s) : std::u16string();
    int n = static_cast<int>(std::min<std::size_t>(w.size(), size - 1));
    std::copy(w.begin(), w.begin() + n, buffer);
    buffer[n] = 0;
    return n;
}

bool UserPrefersJapanese()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // The first variable that is set and not empty decides alone: with LC_ALL=C and
        // LANG=ja_JP.UTF-8 the answer is false.
        if (v != nullptr && *v != '\0') return std::strncmp(v, "ja", 2) == 0;
    }
    return false;
}

std::u16string LoadUserString(HMODULE module, UINT id, UINT japaneseOffset)
{
    constexpr int UNITS = 512;
    char16_t buffer[UNITS];
    if (UserPrefersJapanese()) {
        const int n = LoadStringW(module, id + japaneseOffset, buffer, UNITS);
        // A missing or empty Japanese text gives 0 and falls through to the entry at the plain id.
        if (n > 0) return std::u16string(buffer, static_cast<std::size_t>(n));
    }
    const int n = LoadStringW(module, id, buffer, UNITS);
    return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n)) : std::u16string();
}
