#pragma once
// The virtual-VOB engine: lets libdvdread (and libdvdnav over it) play a
// preview folder whose VOB files are empty placeholders. The engine
// redirects the navigator modules' `open`, `stat`, `read` and `close` (and
// `dlopen`, so that what they load is redirected too; see CBpeHook); the
// replacements recognise a placeholder by its device and inode and, for it
// alone, report the size of the whole VOB and deliver its 2048-byte packs,
// built on demand from the VOB's pack table and the sources of
// FileTable.tbl (Orbisant's preview pack reader). Everything else passes
// through; `lseek` and `fstat` stay the system's, so a served descriptor's
// file offset may stand past the placeholder's end and fstat reports the
// placeholder's own size.
//
// Class layers: CBpeHook (hooks) <- CPackFormat (tables, Load) <-
// CFormatPlayer (BuildPack) <- CFormatMixer (hook table, Open).
//
// Locks (process-wide): the hook lock (BpeHook.h); the engine lock, held
// while the current engine is destroyed; the file lock, held by every
// replacement while it looks at or uses the engine's tables and files (the
// system call of a descriptor that is not served runs outside it), and
// taken by DestroyEngine too, so an engine never goes away under a read.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BpeHook.h"
#include "Orbisant/PreviewPacks.h"

namespace Glimvue {

// One placeholder VOB found in the folder.
struct CPackTableEntry {
    std::string vobPath; // the folder and the placeholder's name as found
    dev_t device = 0; // the placeholder's identity
    ino_t inode = 0;
    Orbisant::Preview::SourceFile packTable; // opened on first use
    int openCount = 0; // served descriptors
};

class CPackFormat : public CBpeHook {
public:
    const std::string& Folder() const { return m_folder; }
    // Reads FileTable.tbl, then discovers the VOBs; true when both ran to
    // the end; the tables keep what was read before an error.
    bool Load(const std::string& folder);
    std::size_t SourceCount() const { return m_rebuilder ? m_rebuilder->Files().size() : 0; }
    std::size_t VobCount() const { return m_vobs.size(); }
    const CPackTableEntry& Vob(std::size_t i) const { return *m_vobs[i]; }

protected:
    bool ReadFileTable();
    void FindVobs();

    std::string m_folder; // ends in '/'
    std::unique_ptr<Orbisant::Preview::PackRebuilder> m_rebuilder;
    std::vector<std::unique_ptr<CPackTableEntry>> m_vobs;
};

class CFormatPlayer : public CPackFormat {
public:
    // Pack `pack` of the VOB into `buffer` (2048 bytes): false when the pack
    // table has no such record or it names no source; a source that fails
    // raises FormatError.
    bool BuildPack(CPackTableEntry& entry, std::uint64_t pack, std::uint8_t* buffer);
    // The VOB's size in bytes (its pack table's whole records × 2048).
    std::uint64_t VobSize(CPackTableEntry& entry);
};

class CFormatMixer : public CFormatPlayer {
public:
    CFormatMixer() = default;
    ~CFormatMixer() override;

    const HookEntry* GetHookTable(std::size_t& count) const override;
    const char* const* GetTargetModules(std::size_t& count) const override;

    // Installs the hooks (`module`: an address in the module never
    // patched), then keeps `path` up to its last '/' as the folder and loads
    // it. False when Install fails or path is empty (hooks then stay);
    // true whatever Load achieved.
    bool Open(const std::u16string& path, const void* module);

    // The entry a descriptor is served from, or null (file lock held).
    CPackTableEntry* ServedEntry(int fd) const;
    // The first entry of a placeholder identity, or null.
    CPackTableEntry* EntryOf(dev_t device, ino_t inode) const;
    void Serve(int fd, CPackTableEntry* entry);
    void Forget(int fd);

private:
    std::vector<std::pair<int, CPackTableEntry*>> m_served;
};

// The engine the replacements act for (null: they pass everything through).
CFormatMixer* CurrentEngine();
// A new engine with empty tables made current (a current one is unhooked
// and destroyed first); null when it cannot be allocated.
CFormatMixer* CreateEngine();
// The same with an engine of the caller's making (tests redirect their own
// modules through a derived engine).
CFormatMixer* CreateEngine(std::unique_ptr<CFormatMixer> engine);
// Destroys the current engine whole (unhooking it if its owner did not).
void DestroyEngine();

std::mutex& EngineLock();
std::mutex& FileLock();

} // namespace Glimvue
