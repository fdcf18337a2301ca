// Turns a resource bundle into a C++ source holding the module's tables and
// their registration (see ResourceBundle.h for the bundle lines).
// Usage: discaro-rc <bundle> <output.cpp> <symbol> <main:0|1> [search-folder...]
// (search folders hold bundle files that `include` lines name, such as
// fragments drawn at build time; empty arguments are passed over)
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ResourceBundle.h"
#include "Base/ProgramUsage.h"

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-rc <bundle> <output.cpp> <symbol> <main:0|1> [search-folder...]\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 5 || Discaro::ProgramUsage::HasUnknownOption(argc, argv)) return Discaro::ProgramUsage::Wrong(kUsage);
    try {
        const std::string bundleName = argv[1];
        const std::string folder = bundleName.substr(0, bundleName.find_last_of('/') + 1);
        std::ifstream in(bundleName);
        if (!in) {
            std::cerr << bundleName << ":0: cannot open\n";
            return 1;
        }
        std::vector<std::string> search;
        for (int i = 5; i < argc; ++i) {
            std::string place = argv[i];
            if (place.empty()) continue;
            if (place.back() != '/') place += '/';
            search.push_back(place);
        }
        Discaro::Resource::Bundle bundle;
        std::string error;
        if (!Discaro::Resource::ParseBundle(in, bundleName, folder, bundle, error, search)) {
            std::cerr << error << "\n";
            return 1;
        }
        const std::string text = Discaro::Resource::EmitSource(bundle, bundleName, argv[3], argv[4][0] == '1');
        // Leave an unchanged output alone so that nothing rebuilds needlessly.
        std::ifstream old(argv[2], std::ios::binary);
        std::ostringstream oldText;
        if (old) oldText << old.rdbuf();
        if (!old || oldText.str() != text) {
            std::ofstream o(argv[2], std::ios::binary);
            o << text;
            if (!o) {
                std::cerr << argv[2] << ":0: cannot write\n";
                return 1;
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ":0: " << e.what() << "\n";
        return 1;
    }
}
