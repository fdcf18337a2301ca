// FileTable.tbl as the engine reads it, against any bytes: parsing refuses
// with FormatError or yields at most one source per three bytes, and every
// source's first packs build or fail with FormatError, never anything
// else. The names and drives a table gives are pointed at one small data
// file, so that every number of the table is tried on real reads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Orbisant/PreviewPacks.h"

using namespace Orbisant::Preview;

namespace {

// An anonymous file named through /proc, so that nothing is left behind
// however the fuzzer ends (a run ended by its time limit skips atexit).
const std::string& DataFile()
{
    static const std::string path = [] {
        const int fd = ::memfd_create("fuzz-glimvue-filetable", 0);
        std::string bytes(6000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + (i >> 8));
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<FileRecord> records;
    try {
        records = ParseFileTable(std::vector<std::uint8_t>(data, data + size));
    } catch (const FormatError&) {
        return 0;
    }
    if (records.size() > size / 3) std::abort();
    for (FileRecord& r : records) {
        for (std::string* name : {&r.index, &r.table, &r.source})
            if (!name->empty()) *name = DataFile();
    }
    PackRebuilder rebuilder(records, [](int) { return DataFile(); });
    std::uint8_t pack[2048];
    for (std::uint32_t source = 0; source < records.size() && source < 8; ++source) {
        for (std::uint32_t record = 0; record < 3; ++record) {
            try {
                rebuilder.Build({0x12345678, 7, source, record}, pack);
                // Built packs (not copied ones) start as packs do.
                const int kind = records[source].kind;
                if (kind != 4 && kind != 5 && kind != 6 && kind != 7 &&
                    (pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA))
                    std::abort();
            } catch (const FormatError&) {
            }
        }
    }
    return 0;
}
