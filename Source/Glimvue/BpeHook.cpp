/*
 * Redirects C library calls of chosen loaded modules by writing replacement addresses into their
 * ELF import slots. Install patches the target modules and then checks that the first target
 * imports each required function, taking the changes back if not. PatchLoadedModules can run again
 * for modules loaded later, and AdoptModules widens the choice to modules outside the target list.
 * Patched slots are recorded in m_slots with their original values, and Uninstall puts back those
 * that still hold a replacement. HookLock is held throughout each of these operations.
 */
#include "BpeHook.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace Glimvue {

namespace {

thread_local std::uint32_t t_lastError = 0;

#if defined(__x86_64__)
// The two relocation types that fill an import slot: one for calls through the PLT, one for
// addresses read from the GOT.
constexpr std::uint32_t kJumpSlot = R_X86_64_JUMP_SLOT;
constexpr std::uint32_t kGlobDat = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr std::uint32_t kJumpSlot = R_AARCH64_JUMP_SLOT;
constexpr std::uint32_t kGlobDat = R_AARCH64_GLOB_DAT;
#else
#error "import slots of this processor are not known"
#endif

// Identifies one load of a module by base address and path, such as 7f0000000000:/lib/libx.so. The
// base has no colon, so the text after the first one is the path; the same file loaded again
// elsewhere gets another key.
std::string LoadKey(const dl_phdr_info* info)
{
    char base[32];
    std::snprintf(base, sizeof base, "%llx:", static_cast<unsigned long long>(info->dlpi_addr));
    return base + std::string(info->dlpi_name != nullptr ? info->dlpi_name : "");
}

bool Contains(const dl_phdr_info* info, const void* address)
{
    const auto a = reinterpret_cast<ElfW(Addr)>(address);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const ElfW(Addr) start = info->dlpi_addr + ph.p_vaddr;
        if (a >= start && a < start + ph.p_memsz) return true;
    }
    return false;
}

bool IsTargetName(const char* path, const char* target)
{
    if (path == nullptr) return false;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    const std::size_t n = std::strlen(target);
    // Target libx matches libx and /lib/libx.so.1 but not libxy.so. Equality over n characters
    // means base has at least n, so base[n] is readable.
    return std::strncmp(base, target, n) == 0 && (base[n] == '.' || base[n] == '\0');
}

// What a module's dynamic section says about its imports.
struct Imports {
    ElfW(Addr) base = 0;
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    const ElfW(Rela)* jumpSlots = nullptr;
    std::size_t jumpSlotBytes = 0;
    const ElfW(Rela)* relocations = nullptr;
    std::size_t relocationBytes = 0;
    const ElfW(Half)* versions = nullptr;
    const ElfW(Verneed)* needs = nullptr;
    std::size_t needCount = 0;
    ElfW(Addr) relroStart = 0, relroEnd = 0;

    // Most loaders relocate the section's addresses in place; a module
    // whose addresses were left as written is read relative to its base.
    template <typename T>
    const T* At(ElfW(Addr) p) const
    {
        // With base 0x7f0000000000, 0x3c8 is below it and becomes 0x7f00000003c8; an address
        // already relocated is above it and stays.
        return reinterpret_cast<const T*>(p < base ? p + base : p);
    }

    // Fills the fields from the program headers and the dynamic section; the other methods rely on
    // it having returned true.
    bool Read(const dl_phdr_info* info)
    {
        base = info->dlpi_addr;
        const ElfW(Dyn)* dynamic = nullptr;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type == PT_DYNAMIC) dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + ph.p_vaddr);
            if (ph.p_type == PT_GNU_RELRO) {
                relroStart = base + ph.p_vaddr;
                relroEnd = relroStart + ph.p_memsz;
            }
        }
        if (dynamic == nullptr) return false;
        bool rela = true;
        for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
            switch (d->d_tag) {
            case DT_SYMTAB: symbols = At<ElfW(Sym)>(d->d_un.d_ptr); break;
            case DT_STRTAB: strings = At<char>(d->d_un.d_ptr); break;
            case DT_JMPREL: jumpSlots = At<ElfW(Rela)>(d->d_un.d_ptr); break;
            case DT_PLTRELSZ: jumpSlotBytes = d->d_un.d_val; break;
            case DT_PLTREL: rela = d->d_un.d_val == DT_RELA; break;
            case DT_RELA: relocations = At<ElfW(Rela)>(d->d_un.d_ptr); break;
            case DT_RELASZ: relocationBytes = d->d_un.d_val; break;
            case DT_VERSYM: versions = At<ElfW(Half)>(d->d_un.d_ptr); break;
            case DT_VERNEED: needs = At<ElfW(Verneed)>(d->d_un.d_ptr); break;
            case DT_VERNEEDNUM: needCount = d->d_un.d_val; break;
            default: break;
            }
        }
        // Decided after the loop because the entries come in any order. Relocations without
        // addends have another size and cannot be read as Rela, so that table is left out.
        if (!rela) jumpSlots = nullptr;
        return symbols != nullptr && strings != nullptr;
    }

    // The file whose version the import of symbol `index` asks for.
    const char* VersionFile(std::size_t index) const
    {
        if (versions == nullptr || needs == nullptr) return nullptr;
        // The top bit only marks a hidden version. Indexes 0 and 1 are the reserved local and
        // global ones and name no library.
        const ElfW(Half) wanted = versions[index] & 0x7FFF;
        if (wanted <= 1) return nullptr;
        const auto* need = needs;
        for (std::size_t i = 0; i < needCount; ++i) {
            // vn_aux, vna_next and vn_next are byte offsets from the entry that holds them, hence
            // the char arithmetic. The counts end the loops, since the last offsets are 0.
            const auto* aux = reinterpret_cast<const ElfW(Vernaux)*>(reinterpret_cast<const char*>(need) + need->vn_aux);
            for (ElfW(Half) j = 0; j < need->vn_cnt; ++j) {
                if (aux->vna_other == wanted) return strings + need->vn_file;
                aux = reinterpret_cast<const ElfW(Vernaux)*>(reinterpret_cast<const char*>(aux) + aux->vna_next);
            }
            need = reinterpret_cast<const ElfW(Verneed)*>(reinterpret_cast<const char*>(need) + need->vn_next);
        }
        return nullptr;
    }

    // An import that asks for a version of another library is that
    // library's function of the same name; one without a version (a module
    // linked against a sanitizer's run-time, say) is taken as the C
    // library's.
    bool BoundToCLibrary(std::size_t index) const
    {
        if (versions == nullptr || (versions[index] & 0x7FFF) <= 1) return true;
        const char* file = VersionFile(index);
        // A versioned import whose library cannot be found is left alone. libdl.so.2 is accepted
        // because modules linked against a glibc with a separate libdl import dlopen and its
        // companions from there.
        return file != nullptr && (std::strcmp(file, "libc.so.6") == 0 || std::strcmp(file, "libdl.so.2") == 0);
    }

    // Calls visit(slot, name) for every import slot of a C library function.
    template <typename Visit>
    void ForEachSlot(Visit&& visit) const
    {
        const auto walk = [&](const ElfW(Rela)* r, std::size_t bytes) {
            if (r == nullptr) return;
            for (std::size_t i = 0; i < bytes / sizeof(ElfW(Rela)); ++i) {
                const auto type = static_cast<std::uint32_t>(ELF64_R_TYPE(r[i].r_info));
                if (type != kJumpSlot && type != kGlobDat) continue;
                const std::size_t index = ELF64_R_SYM(r[i].r_info);
                // Index 0 means no symbol; below, a symbol the module defines itself is no import.
                if (index == 0) continue;
                const ElfW(Sym)& sym = symbols[index];
                if (sym.st_shndx != SHN_UNDEF || sym.st_name == 0) continue;
                if (!BoundToCLibrary(index)) continue;
                visit(reinterpret_cast<void**>(base + r[i].r_offset), strings + sym.st_name);
            }
        };
        // JUMP_SLOT entries normally stand in the first table and GLOB_DAT ones in the second; a
        // table the module lacks is null and skipped.
        walk(jumpSlots, jumpSlotBytes);
        walk(relocations, relocationBytes);
    }

    // One slot written; a slot in the read-only-after-relocation region is
    // made writable around the write and read-only again.
    void Write(void** slot, void* value) const
    {
        const auto a = reinterpret_cast<ElfW(Addr)>(slot);
        const bool relro = a >= relroStart && a < relroEnd;
        const auto page = static_cast<ElfW(Addr)>(::sysconf(_SC_PAGESIZE));
        // Whole pages, as mprotect requires: for a slot at 0x3ff8 and 4096-byte pages, first is
        // 0x3000 and end 0x4000.
        const ElfW(Addr) first = a & ~(page - 1);
        const ElfW(Addr) end = (a + sizeof(void*) + page - 1) & ~(page - 1);
        void* start = reinterpret_cast<void*>(first);
        const std::size_t length = end - first;
        if (relro && ::mprotect(start, length, PROT_READ | PROT_WRITE) != 0) return;
        // Other threads may be calling through the slot, so it changes in one atomic store: they
        // see the old address or the new one.
        __atomic_store_n(slot, value, __ATOMIC_RELEASE);
        if (relro) ::mprotect(start, length, PROT_READ);
    }
};

} // namespace

// One walk over the loaded modules, under the loader's lock (no module
// leaves while it runs).
struct PatchPass {
    CBpeHook* hook;
    const HookEntry* table;
    std::size_t count;
    bool restore;
    std::size_t written = 0;

    static int Visit(dl_phdr_info* info, std::size_t, void* data)
    {
        static_cast<PatchPass*>(data)->Module(info);
        return 0;
    }

    bool IsTarget(const dl_phdr_info* info, const std::string& key) const
    {
        // Comes before the other tests, so the module holding the address given to Install is left
        // out even when it is a target or adopted.
        if (hook->m_excluded != nullptr && Contains(info, hook->m_excluded)) return false;
        std::size_t n = 0;
        const char* const* targets = hook->GetTargetModules(n);
        for (std::size_t i = 0; i < n; ++i)
            if (IsTargetName(info->dlpi_name, targets[i])) return true;
        for (const std::string& adopted : hook->m_adopted)
            if (adopted == key) return true;
        return false;
    }

    void Module(const dl_phdr_info* info)
    {
        const std::string key = LoadKey(info);
        // A restoring pass goes by the recorded slots alone and does not ask whether the module is
        // still a target.
        if (!restore && !IsTarget(info, key)) return;
        Imports imports;
        if (restore) {
            // Only slots of modules still loaded are touched, and only while
            // they hold a replacement.
            bool any = false;
            for (const auto& slot : hook->m_slots)
                if (slot.module == key && Contains(info, slot.address)) any = true;
            if (!any || !imports.Read(info)) return;
            for (const auto& slot : hook->m_slots) {
                if (slot.module != key || !Contains(info, slot.address)) continue;
                // A slot that someone else has changed since is left to them. entry indexes the
                // table, so GetHookTable must return the same table for the whole time between
                // Install and Uninstall.
                if (__atomic_load_n(slot.address, __ATOMIC_ACQUIRE) != table[slot.entry].replacement) continue;
                imports.Write(slot.address, slot.original);
                ++written;
            }
            return;
        }
        if (!imports.Read(info)) return;
        imports.ForEachSlot([&](void** slot, const char* name) {
            for (std::size_t i = 0; i < count; ++i) {
                if (std::strcmp(table[i].name, name) != 0) continue;
                void* replacement = table[i].replacement;
                void* current = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
                // A null replacement leaves the import as it is. A slot patched by an earlier pass
                // is skipped, or its replacement would be recorded as the original.
                if (replacement == nullptr || current == replacement) return;
                hook->m_slots.push_back({slot, current, i, key});
                // The first original found is the one SavedAddress reports for this entry,
                // whichever module it came from.
                if (hook->m_saved[i] == nullptr) hook->m_saved[i] = current;
                imports.Write(slot, replacement);
                ++written;
                return;
            }
        });
    }
};

std::recursive_mutex& HookLock()
{
    // Recursive because Install holds it while PatchLoadedModules takes it again.
    static std::recursive_mutex lock;
    return lock;
}

CBpeHook::~CBpeHook() = default;

std::uint32_t CBpeHook::GetLastError()
{
    return t_lastError;
}

void CBpeHook::SetLastError(std::uint32_t code)
{
    t_lastError = code;
}

void* CBpeHook::SavedAddress(std::size_t index) const
{
    return index < m_saved.size() ? m_saved[index] : nullptr;
}

std::size_t CBpeHook::PatchLoadedModules()
{
    std::lock_guard<std::recursive_mutex> hold(HookLock());
    std::size_t count = 0;
    const HookEntry* table = GetHookTable(count);
    // Reset only when the table's size changes; originals saved by earlier passes must survive, as
    // slots already patched no longer show them.
    if (m_saved.size() != count) m_saved.assign(count, nullptr);
    // A module that left is no longer adopted: what loads later at its
    // place is a new load.
    const std::vector<std::string> loaded = LoadedModules();
    std::erase_if(m_adopted, [&](const std::string& key) {
        for (const std::string& k : loaded)
            if (k == key) return false;
        return true;
    });
    PatchPass pass{this, table, count, false};
    ::dl_iterate_phdr(&PatchPass::Visit, &pass);
    return pass.written;
}

std::vector<std::string> CBpeHook::LoadedModules()
{
    std::vector<std::string> keys;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            static_cast<std::vector<std::string>*>(data)->push_back(LoadKey(info));
            return 0;
        },
        &keys);
    return keys;
}

// `before` is a LoadedModules list taken ahead of a load, so the difference also holds the
// dependencies that load brought in. Only the keys are noted here; PatchLoadedModules has to run
// afterwards to redirect them.
void CBpeHook::AdoptModules(const std::vector<std::string>& before, void* handle)
{
    std::lock_guard<std::recursive_mutex> hold(HookLock());
    std::vector<std::string> now = LoadedModules();
    for (const std::string& key : now) {
        bool old = false;
        for (const std::string& b : before)
            if (b == key) old = true;
        if (!old) m_adopted.push_back(key);
    }
    // The module itself, also when something else had loaded it before.
    link_map* map = nullptr;
    if (handle != nullptr && ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
        char base[32];
        // Must have the form LoadKey produces, or IsTarget would not recognise the module. A key
        // already added above is stored twice, which changes nothing.
        std::snprintf(base, sizeof base, "%llx:", static_cast<unsigned long long>(map->l_addr));
        m_adopted.push_back(base + std::string(map->l_name != nullptr ? map->l_name : ""));
    }
}

int CBpeHook::Install(const void* module)
{
    std::lock_guard<std::recursive_mutex> hold(HookLock());
    m_excluded = module;
    if (m_installed) {
        // Counts as success; only the last error tells the caller it was installed before.
        SetLastError(ERROR_ALREADY_INITIALIZED_CODE);
        return 1;
    }
    std::size_t count = 0;
    const HookEntry* table = GetHookTable(count);
    std::size_t targetCount = 0;
    const char* const* targets = GetTargetModules(targetCount);
    if (count == 0 || table == nullptr || targetCount == 0) {
        SetLastError(ERROR_INVALID_PARAMETER_CODE);
        return 0;
    }
    m_slots.clear();
    m_adopted.clear();
    m_saved.assign(count, nullptr);
    PatchLoadedModules();
    // The first target must import every required function from the C
    // library; otherwise nothing stays redirected.
    bool primaryLoaded = false;
    for (const std::string& key : LoadedModules())
        if (IsTargetName(key.c_str() + key.find(':') + 1, targets[0])) primaryLoaded = true;
    std::uint32_t failure = primaryLoaded ? 0 : ERROR_MOD_NOT_FOUND_CODE;
    // Stops at the first required function that the first target does not import; a slot found in
    // another module does not count.
    for (std::size_t i = 0; i < count && failure == 0; ++i) {
        if (!table[i].required) continue;
        bool found = false;
        for (const Slot& slot : m_slots)
            if (slot.entry == i && IsTargetName(slot.module.c_str() + slot.module.find(':') + 1, targets[0]))
                found = true;
        if (!found) failure = ERROR_PROC_NOT_FOUND_CODE;
    }
    if (failure != 0) {
        // Has to walk before m_slots is cleared, as the list tells it what to put back.
        PatchPass undo{this, table, count, true};
        ::dl_iterate_phdr(&PatchPass::Visit, &undo);
        m_slots.clear();
        m_adopted.clear();
        m_saved.assign(count, nullptr);
        SetLastError(failure);
        return 0;
    }
    m_installed = true;
    SetLastError(0);
    return 1;
}

int CBpeHook::Uninstall()
{
    std::lock_guard<std::recursive_mutex> hold(HookLock());
    // Removing what is not installed is success, and leaves the last error alone.
    if (!m_installed) return 1;
    std::size_t count = 0;
    const HookEntry* table = GetHookTable(count);
    PatchPass undo{this, table, count, true};
    ::dl_iterate_phdr(&PatchPass::Visit, &undo);
    m_slots.clear();
    m_adopted.clear();
    // SavedAddress returns null from here until slots are patched again.
    m_saved.assign(count, nullptr);
    m_installed = false;
    SetLastError(0);
    return 1;
}

} // namespace Glimvue
