#pragma once
// CBpeHook: redirects chosen C library calls of chosen modules of the running
// process to replacement functions by rewriting the modules' global offset
// tables (the JUMP_SLOT and GLOB_DAT relocations of their imports), and puts
// the saved addresses back on Uninstall. The derived engine names the
// functions (GetHookTable) and the modules (GetTargetModules: file names
// up to ".so"); a module that a patched module loads through `dlopen` joins
// them (the engine's dlopen replacement calls PatchLoadedModules).
//
// Only imports bound by their symbol version to the C library (libc.so.6,
// or libdl.so.2 for dlopen), or unversioned, are taken, matched by their
// base name ("stat@GLIBC_2.33" is "stat"). Slots inside a module's RELRO region are
// made writable for the write and read-only again after it.
//
// Install, Uninstall and the re-patching after a dlopen run under the hook
// lock. Failures are a 0 result with the thread's last-error code.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Glimvue {

// The thread's last-error codes of Install, as the Win32 numbers.
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER_CODE = 87;
inline constexpr std::uint32_t ERROR_MOD_NOT_FOUND_CODE = 126;
inline constexpr std::uint32_t ERROR_PROC_NOT_FOUND_CODE = 127;
inline constexpr std::uint32_t ERROR_ALREADY_INITIALIZED_CODE = 1247;

struct HookEntry {
    const char* name; // the import's base name
    void* replacement; // null: matched, never patched
    bool required; // Install fails unless the first target module imports it
};

// The process-wide lock of installing, removing and re-patching.
std::recursive_mutex& HookLock();

class CBpeHook {
public:
    CBpeHook() = default;
    CBpeHook(const CBpeHook&) = delete;
    CBpeHook& operator=(const CBpeHook&) = delete;

    virtual const HookEntry* GetHookTable(std::size_t& count) const = 0;
    virtual const char* const* GetTargetModules(std::size_t& count) const = 0;

    // `module` is any address inside the module that is never patched (the
    // engine's own). 1 when installed (also when it already was: last error
    // ERROR_ALREADY_INITIALIZED, nothing patched again).
    int Install(const void* module);
    // 1 when nothing was installed, else the result of the restoring pass.
    int Uninstall();
    bool IsInstalled() const { return m_installed; }

    // One pass over the loaded modules: every target or adopted module's
    // slots not yet redirected are. Returns the number of slots written.
    std::size_t PatchLoadedModules();
    // Makes the modules that `handle` and the loads since `before` brought
    // in targets of later passes (see LoadedModules).
    void AdoptModules(const std::vector<std::string>& before, void* handle);
    // Keys of the loaded modules, one per load: base address and name.
    static std::vector<std::string> LoadedModules();

    // The address a hook-table entry's imports held before they were
    // redirected (0 while none was found).
    void* SavedAddress(std::size_t index) const;
    // The slots currently redirected by this engine (for tests and checks).
    std::size_t PatchedSlotCount() const { return m_slots.size(); }

    static std::uint32_t GetLastError();
    static void SetLastError(std::uint32_t code);

protected:
    virtual ~CBpeHook();

private:
    struct Slot {
        void** address;
        void* original;
        std::size_t entry;
        std::string module; // the module's load key
    };
    friend struct PatchPass;

    const void* m_excluded = nullptr;
    bool m_installed = false;
    std::vector<void*> m_saved;
    std::vector<Slot> m_slots;
    std::vector<std::string> m_adopted; // load keys
};

} // namespace Glimvue
