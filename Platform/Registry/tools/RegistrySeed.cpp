// discaro-registry-seed [--database FILE] DATA-FILE
// Writes the installation's values into the machine hive (or FILE).
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Registry/Registry.h"
#include "SeedFile.h"
#include "Base/ProgramUsage.h"

using namespace Discaro::Registry;

constexpr char kUsage[] = "usage: discaro-registry-seed [--database FILE] DATA-FILE\n";

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    // The machine hive is the target unless --database replaces it.
    std::string database = HiveFile(Hive::LocalMachine);
    const char* dataFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--database") == 0 && i + 1 < argc) {
            database = argv[++i];
        } else if (!dataFile && argv[i][0] != '-') {
            dataFile = argv[i];
        } else {
            // An unknown option, a second data file or a --database without its value ends up
            // here; clearing dataFile sends them all to the usage message below.
            dataFile = nullptr;
            break;
        }
    }
    if (!dataFile) {
        std::fputs(kUsage, stderr);
        // Wrong usage exits with 2, a failed read, parse or write with 1.
        return 2;
    }
    std::ifstream in(dataFile);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], dataFile);
        return 1;
    }
    std::vector<SeedEntry> entries;
    std::string error;
    if (!ParseSeedFile(in, entries, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], dataFile, error.c_str());
        return 1;
    }
    // The store is opened only once the whole file has parsed, so a malformed line stops the
    // program before the database is touched.
    const Store store(database, Store::Journal::Rollback);
    if (!ApplySeed(store, entries, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    std::printf("%s: %zu values written to %s\n", argv[0], entries.size(), database.c_str());
    return 0;
}
