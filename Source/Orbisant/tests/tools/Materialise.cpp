// discaro-materialise ROOT OUT: turns a preview folder into a DVD-Video
// folder that outside readers can judge. OUT/VIDEO_TS gets the information
// files under upper-case names with their backup copies, and every VOB
// with its packs rebuilt from the pack tables and the file table.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Orbisant/PackAssembly.h"
#include "Orbisant/PreviewPacks.h"
#include "Base/ProgramUsage.h"

namespace fs = std::filesystem;
using namespace Orbisant;

namespace {

// Only the ASCII letters a to z change, whatever the locale; digits, underscores and other bytes
// stay as they are.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Each 10-byte reference in the table yields one pack, written in table order, so the VOB's size
// is the number of references times PACK_SIZE. An empty table gives an empty VOB.
void WriteVob(Preview::PackRebuilder& rebuilder, const fs::path& table, const fs::path& out)
{
    std::ifstream in(table, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + table.string());
    std::ofstream vob(out, std::ios::binary | std::ios::trunc);
    if (!vob) throw std::runtime_error("cannot create " + out.string());
    std::uint8_t reference[10];
    std::uint8_t pack[Packs::PACK_SIZE];
    while (in.read(reinterpret_cast<char*>(reference), sizeof reference)) {
        rebuilder.Build(Preview::ParsePackReference(reference), pack);
        vob.write(reinterpret_cast<const char*>(pack), sizeof pack);
    }
    // The loop ends on the first read that cannot fill a reference, and gcount tells how much it
    // got: 0 when the table ended on a boundary. A table of 25 bytes gives two packs, then leaves
    // 5 and throws.
    if (in.gcount() != 0) throw Preview::FormatError("Format Error - pack table ends inside a reference");
    if (!vob) throw std::runtime_error("cannot write " + out.string());
}

} // namespace

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-materialise ROOT OUT\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc != 3 || Discaro::ProgramUsage::HasUnknownOption(argc, argv)) return Discaro::ProgramUsage::Wrong(kUsage);
    try {
        const fs::path root = argv[1];
        const fs::path folder = fs::path(argv[2]) / "VIDEO_TS";
        fs::create_directories(folder);
        Preview::PackRebuilder rebuilder(Preview::ReadFileTable((root / "FileTable.tbl").string()));
        std::vector<fs::path> entries;
        // The listing is taken before any output file is written. When OUT is ROOT itself,
        // VIDEO_TS is listed too, but it has no extension and is passed over.
        for (const auto& e : fs::directory_iterator(root)) entries.push_back(e.path());
        for (const fs::path& p : entries) {
            // The comparison is case-sensitive: a name ending in .IFO or .VOB is skipped without a
            // message.
            const std::string ext = p.extension().string();
            const std::string stem = Upper(p.stem().string());
            if (ext == ".ifo") {
                fs::copy_file(p, folder / (stem + ".IFO"), fs::copy_options::overwrite_existing);
                fs::copy_file(p, folder / (stem + ".BUP"), fs::copy_options::overwrite_existing);
            } else if (ext == ".vob") {
                // The .vob entry's content is not read; its name only leads to the table, as
                // vts_01_1.vob does to vts_01_1/packtable.tbl beside it.
                const fs::path table = p.parent_path() / p.stem() / "packtable.tbl";
                if (!fs::exists(table)) throw std::runtime_error("no pack table for " + p.string());
                WriteVob(rebuilder, table, folder / (stem + ".VOB"));
            }
        }
    } catch (const std::exception& e) {
        // Files finished before the failure stay in the output folder.
        std::fprintf(stderr, "discaro-materialise: %s\n", e.what());
        return 1;
    }
    return 0;
}
