// Checks over every resource bundle the build compiles (the list CMake
// writes): a dialog's control without WS_VISIBLE stays hidden, as a Win32
// template means, so each such control must be one the program shows
// itself, named with its reason in hidden-controls.txt.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Resource/ResourceRecords.h"
#include "ResourceBundle.h"

using namespace Discaro::Resource;

namespace {

constexpr std::uint32_t kVisible = 0x10000000; // WS_VISIBLE

std::string Folder(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The dialog blocks of a bundle file and of the bundle files it includes
// from its own folder (fragments drawn at build time hold no dialogs).
void CollectDialogs(const std::string& path, std::string& out, int depth = 0)
{
    std::ifstream in(path);
    if (!in || depth > 8) return;
    bool inDialog = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, argument;
        words >> kind >> argument;
        if (!inDialog && kind == "include") CollectDialogs(Folder(path) + argument, out, depth + 1);
        if (kind == "dialog") inDialog = true;
        if (inDialog) out += line + "\n";
        if (inDialog && kind == "end") inDialog = false;
    }
}

std::string Relative(const std::string& path)
{
    const std::string root = std::string(DISCARO_SOURCE_DIR) + "/";
    return path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
}

using ControlKey = std::tuple<std::string, std::string, int>; // bundle, dialog, control

std::set<ControlKey> HiddenOnPurpose()
{
    std::set<ControlKey> listed;
    std::ifstream in(DISCARO_HIDDEN_CONTROLS);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string bundle, dialog, reason;
        int control = 0;
        words >> bundle >> dialog >> control;
        std::getline(words, reason);
        EXPECT_NE(reason.find_first_not_of(' '), std::string::npos) << line << ": no reason given";
        listed.emplace(bundle, dialog, control);
    }
    return listed;
}

} // namespace

TEST(ShippedBundles, EveryDialogControlCanBeSeenOrIsShownByItsProgram)
{
    std::ifstream list(DISCARO_BUNDLE_LIST);
    ASSERT_TRUE(list) << DISCARO_BUNDLE_LIST;
    const std::set<ControlKey> listed = HiddenOnPurpose();
    std::set<ControlKey> seen;
    int dialogs = 0;
    for (std::string path; std::getline(list, path);) {
        if (path.empty() || Relative(path) == path) continue; // drawn at build time
        std::string text;
        CollectDialogs(path, text);
        Bundle bundle;
        std::string error;
        std::istringstream in(text);
        ASSERT_TRUE(ParseBundle(in, Relative(path), Folder(path), bundle, error)) << error;
        for (const Bundle::File& file : bundle.files) {
            if (file.type != std::to_string(kTypeDialog)) continue;
            DialogTemplate dialog;
            ASSERT_TRUE(DecodeDialog(file.bytes.data(), file.bytes.size(), dialog)) << path << " " << file.name;
            ++dialogs;
            for (const DialogControlTemplate& c : dialog.controls) {
                if (c.style & kVisible) continue;
                const ControlKey key{Relative(path), file.name, c.id};
                seen.insert(key);
                EXPECT_TRUE(listed.count(key)) << Relative(path) << ": control " << c.id << " of dialog " << file.name
                                               << " has no WS_VISIBLE and is not listed as shown by its program";
            }
        }
    }
    EXPECT_GT(dialogs, 0);
    // A listed control that became visible, or went, leaves the list too.
    for (const ControlKey& key : listed)
        EXPECT_TRUE(seen.count(key)) << std::get<0>(key) << " " << std::get<1>(key) << " " << std::get<2>(key)
                                     << " is listed as hidden but is not";
}
