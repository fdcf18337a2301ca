// The resource compiler against any bundle text: it accepts the bundle or
// names its line, and never reads what lies outside the bundle's folder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Resource/ResourceRecords.h"
#include "ResourceBundle.h"

using namespace Discaro::Resource;

namespace {

// A bundle folder holding one small file, with a file beside it that no
// bundle line may reach.
struct Folder {
    std::string path;
    Folder()
    {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::string pattern = (base / "discaro-rc-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern + "/bundle/";
        std::filesystem::create_directories(path);
        std::ofstream(path + "blob.bin", std::ios::binary) << "blob";
        std::ofstream(pattern + "/secret", std::ios::binary) << "secret";
        root = pattern;
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::string root;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Folder folder;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    Bundle bundle;
    std::string error;
    if (!ParseBundle(in, "b.txt", folder.path, bundle, error)) {
        if (error.rfind("b.txt:", 0) != 0) std::abort();
        return 0;
    }
    for (const Bundle::File& file : bundle.files) {
        // Menus, dialogs and accelerator tables are compiled from the text
        // itself; every other entry's bytes come from a file.
        const std::string& t = file.type;
        if (t == std::to_string(kTypeMenu) || t == std::to_string(kTypeDialog) ||
            t == std::to_string(kTypeAccelerator))
            continue;
        if (file.bytes != "blob") std::abort(); // the only file inside the folder
    }
    if (EmitSource(bundle, "b.txt", "Symbol", false).empty()) std::abort();
    return 0;
}
