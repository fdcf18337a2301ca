// The program resources beyond strings and raw data: dialog templates, menus
// and accelerator tables decoded from their entries, id listings, and
// resource-only modules loaded from beside the program.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Utf8.h"
#include "DialogTemplate.h"
#include "Resource.h"
#include "ResourceRecords.h"

using namespace Discaro::Resource;

namespace {

// The bytes of an entry; a null module is the main program.
bool entryBytes(HMODULE module, const char* name, const char* type, const void*& bytes, std::size_t& size)
{
    // FindResourceA finds nothing for a null module, so the main program's handle is put in first.
    if (!module) module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, name, type);
    if (!found) return false;
    // The bytes stay in the module's table and are not copied, so they must be decoded while the
    // module is still loaded.
    bytes = LockResource(LoadResource(module, found));
    size = SizeofResource(module, found);
    return bytes != nullptr;
}

// A UTF-16 name or type as the A calls take it: ids pass through, texts are
// kept alive in `keep`.
const char* narrow(const char16_t* name, std::string& keep)
{
    // Ids and null are not addresses of text, so only the pointer's type changes.
    if (!name || IS_INTRESOURCE(name)) return reinterpret_cast<const char*>(name);
    std::u16string_view text(name);
    // The returned pointer refers to keep, so the caller's string must outlive its use.
    keep = Discaro::Text::Utf16ToUtf8(text, U'\uFFFD');
    return keep.c_str();
}

struct AcceleratorTable {
    std::vector<ACCEL> entries;
};

// One lock serves both tables. An accelerator handle is the address of the table it owns, used
// here as a key.
struct Handles {
    std::mutex lock;
    std::map<HACCEL, std::unique_ptr<AcceleratorTable>> accelerators;
    std::multimap<HMODULE, void*> libraries; // one dlopen handle per successful load
};

Handles& handles()
{
    // Not freed, so it can still be used by calls made while the program is exiting.
    static Handles* h = new Handles;
    return *h;
}

} // namespace

bool LoadDialogTemplate(HMODULE module, const char* name, DialogTemplate& out)
{
    const void* bytes = nullptr;
    std::size_t size = 0;
    // Decoding runs only when the entry was found, so bytes and size are set by then.
    return entryBytes(module, name, RT_DIALOG, bytes, size) && DecodeDialog(bytes, size, out);
}

bool LoadMenuTemplate(HMODULE module, const char* name, MenuTemplate& out)
{
    const void* bytes = nullptr;
    std::size_t size = 0;
    return entryBytes(module, name, RT_MENU, bytes, size) && DecodeMenu(bytes, size, out);
}

bool LoadAcceleratorTemplates(HMODULE module, const char* name, std::vector<AcceleratorTemplate>& out)
{
    const void* bytes = nullptr;
    std::size_t size = 0;
    return entryBytes(module, name, RT_ACCELERATOR, bytes, size) && DecodeAccelerators(bytes, size, out);
}

HRSRC FindResourceW(HMODULE module, const char16_t* name, const char16_t* type)
{
    // Two strings, because both converted texts must still exist when FindResourceA compares them.
    std::string keepName, keepType;
    return FindResourceA(module, narrow(name, keepName), narrow(type, keepType));
}

HACCEL LoadAcceleratorsW(HINSTANCE module, const char16_t* name)
{
    std::string keep;
    std::vector<AcceleratorTemplate> entries;
    if (!LoadAcceleratorTemplates(module, narrow(name, keep), entries)) return nullptr;
    auto table = std::make_unique<AcceleratorTable>();
    for (const AcceleratorTemplate& a : entries) table->entries.push_back(ACCEL{a.flags, a.key, a.command});
    Handles& h = handles();
    // The address is taken before the move empties the pointer; the table itself stays where it is
    // on the heap, so the handle remains right.
    auto handle = reinterpret_cast<HACCEL>(table.get());
    std::lock_guard<std::mutex> guard(h.lock);
    h.accelerators.emplace(handle, std::move(table));
    return handle;
}

int CopyAcceleratorTableW(HACCEL table, ACCEL* entries, int count)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    auto it = h.accelerators.find(table);
    // An unknown or destroyed handle is only looked up, not followed, and gives 0.
    if (it == h.accelerators.end()) return 0;
    const std::vector<ACCEL>& all = it->second->entries;
    if (!entries) return static_cast<int>(all.size());
    // The count is held between 0 and the table's size: for 5 entries, a count of 3 copies 3, 9
    // copies 5 and -1 copies none.
    const int n = std::min(std::max(count, 0), static_cast<int>(all.size()));
    std::copy(all.begin(), all.begin() + n, entries);
    return n;
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    // Erasing the row also frees the table, and a second call for the same handle returns FALSE.
    return h.accelerators.erase(table) ? TRUE : FALSE;
}

HMODULE LoadLibraryExW(const char16_t* name, HANDLE, DWORD)
{
    if (!name) return nullptr;
    const std::string plain = Discaro::Text::Utf16ToUtf8(std::u16string_view(name), U'\uFFFD');
    // A bare module name only: no folder, no way out of the program's own.
    if (plain.empty() || plain.size() > 64 || plain[0] == '.' ||
        !std::all_of(plain.begin(), plain.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '_' || c == '.';
        }))
        return nullptr;
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    // readlink writes no terminator, so the length it returns marks the end of the path.
    if (length <= 0) return nullptr;
    std::string folder(self, static_cast<std::size_t>(length));
    // Keeps the last slash: "/opt/app/bin/prog" becomes "/opt/app/bin/", ready for the file name.
    folder.erase(folder.find_last_of('/') + 1);
    void* library = ::dlopen((folder + plain + ".so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    // dlopen has run the library's static initialisers by now, and these register its table. The
    // lookup by name therefore succeeds only if the bundle's module line equals the file name
    // without ".so"; otherwise the library is closed again.
    HMODULE module = GetModuleHandleA(plain.c_str());
    if (!module) {
        ::dlclose(library);
        return nullptr;
    }
    Handles& h = handles();
    std::lock_guard<std::mutex> guard(h.lock);
    // Loading the same name again gives the same module, so each load adds its own row and needs
    // its own FreeLibrary.
    h.libraries.emplace(module, library);
    return module;
}

BOOL FreeLibrary(HMODULE module)
{
    void* library = nullptr;
    {
        Handles& h = handles();
        std::lock_guard<std::mutex> guard(h.lock);
        auto it = h.libraries.find(module);
        // Modules that did not come through LoadLibraryExW, such as the main program, have no row
        // and are refused.
        if (it == h.libraries.end()) return FALSE;
        library = it->second;
        // Removes this one load only, leaving rows from other loads of the module. The lock ends
        // with this block because dlclose can run the library's destructors, and code there that
        // needed the same lock would hang.
        h.libraries.erase(it);
    }
    ::dlclose(library);
    return TRUE;
}
