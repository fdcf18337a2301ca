#pragma once
// The resource compiler's reading of a bundle (a text file in the
// repository) and its writing of the C++ source that holds the module's
// tables. Bundles come from the tree, but a bundle line must never make the
// compiler read outside the bundle's folder, wait on a pipe or a device, or
// stop without saying which line is wrong.
//
// Bundle lines:
//   # comment
//   module <name>
//   string <id> "<text>"           escapes: \\ \" \n \r \t \xHH
//   file <type> <name> <path>      type: BITMAP, RCDATA, a number or a word;
//                                  name: a number or a word; path: a regular
//                                  file inside the bundle's folder
//   include <path>                 the lines of another bundle file (not
//                                  inside a block), found in the bundle's
//                                  folder or else in the search folders, in
//                                  order; the files it names are read from
//                                  its own folder. Up to 8 deep.
#include <istream>
#include <string>
#include <utility>
#include <vector>

namespace Discaro::Resource {

struct Bundle {
    struct File {
        std::string type, name, bytes;
    };
    std::string module;
    std::vector<std::pair<unsigned, std::string>> strings;
    std::vector<File> files;
};

// Reads the bundle text from in; files are looked for in folder (with a
// trailing '/', or empty for the current folder), included bundle files
// there and then in the search folders (each with a trailing '/'). False
// with error set to "<bundleName>:<line>: <what>" at the first wrong line
// (the included file's name and line when the fault lies there).
bool ParseBundle(std::istream& in, const std::string& bundleName, const std::string& folder, Bundle& bundle,
                 std::string& error, const std::vector<std::string>& searchFolders = {});

// The C++ source of the bundle's tables, registered as the main program's
// (main) or a library's, with its handle returned by a function of the
// given name.
std::string EmitSource(const Bundle& bundle, const std::string& bundleName, const std::string& symbol, bool main);

} // namespace Discaro::Resource
