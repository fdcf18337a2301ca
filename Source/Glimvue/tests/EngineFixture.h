#pragma once
// What the engine's tests share: the stand-in navigator modules (loaded
// once, with full RELRO like libdvdread), engines that redirect them, and a
// small preview folder written byte by byte.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Glimvue/FormatMixer.h"

namespace GlimvueTest {

// The file calls of one stand-in module.
struct NavModule {
    void* handle = nullptr;
    int (*open)(const char*, int) = nullptr;
    ssize_t (*read)(int, void*, size_t) = nullptr;
    off_t (*lseek)(int, off_t, int) = nullptr;
    int (*stat)(const char*, struct stat*) = nullptr;
    int (*fstat)(int, struct stat*) = nullptr;
    int (*close)(int) = nullptr;
    void* (*dlopen)(const char*) = nullptr;
    void* (*readAddress)() = nullptr;
};

// "testnav" (the target), "testplug" (loaded through it), "testother".
std::string ModulePath(const std::string& which);
// Loads the module (once) and binds its calls.
NavModule Bind(const std::string& which, void* handle = nullptr);

// An engine whose target is one stand-in module.
class TestMixer : public Glimvue::CFormatMixer {
public:
    explicit TestMixer(std::string target) : m_target(std::move(target)), m_name(m_target.c_str()) { }
    const char* const* GetTargetModules(std::size_t& count) const override
    {
        count = 1;
        return &m_name;
    }

private:
    std::string m_target;
    const char* m_name;
};

// Makes a TestMixer current and opens it on `folder` (hooks installed).
Glimvue::CFormatMixer* OpenEngine(const std::string& folder, const std::string& target = "libglimvue-testnav");

// The 2048 bytes a preview pack file holds for pack `index`: a pack header
// (SCR 0) and bytes that name the pack.
std::string PackFileBytes(std::uint32_t index);
// Pack `index` of the pack file as the engine delivers it under `scr`.
std::string ServedPack(std::uint32_t index, std::uint32_t scr);
// One 10-byte pack-table record.
std::string PackRecord(std::uint32_t scr, std::uint32_t source, std::uint32_t record);
// One FileTable.tbl record of kind 4 (a pack file) naming `path`.
std::string PackFileEntry(const std::string& path);
// A pack table of `packs` records: pack p is record p of source 0 with SCR p × 100.
std::string PackTable(std::uint32_t packs);

// A preview folder: FileTable.tbl with one pack file of `sourcePacks`
// packs; each VOB stem (any letter case) with an empty placeholder and a
// subfolder holding its pack table.
std::string WritePreview(const std::string& folder, std::uint32_t sourcePacks,
                         const std::vector<std::pair<std::string, std::string>>& vobs);

} // namespace GlimvueTest
