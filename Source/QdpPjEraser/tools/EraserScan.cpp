// discaro-eraser-scan --work W --capture C ROOT...: the clean-up tool's
// search and offers without its dialogs. Prints, one per line:
//   project P     a project found and read
//   unreadable P  a project found that could not be read
//   offer F       a file that may go with the projects (all of them checked)
//   loose F       a media file of the folders that no project refers to
// Without --work/--capture the folders come from the suite's settings.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"
#include "EraserCore.h"

namespace {

constexpr const char* kUsage =
    "usage: discaro-eraser-scan [--work FOLDER] [--capture FOLDER] ROOT...\n"
    "  Finds the project files below the roots and prints: project P, unreadable P,\n"
    "  offer F (files that may go with all projects), loose F (media files of the\n"
    "  work and capture folders that no project refers to).\n";

} // namespace

int main(int argc, char** argv)
{
    using namespace Discaro::ProgramUsage;
    using namespace Discaro::Eraser;
    if (AskedForHelp(argc, argv)) return Help(kUsage);
    std::string work, capture;
    bool haveWork = false, haveCapture = false;
    std::vector<std::string> roots;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--work") == 0 && i + 1 < argc) {
            work = argv[++i];
            haveWork = true;
        } else if (std::strcmp(argv[i], "--capture") == 0 && i + 1 < argc) {
            capture = argv[++i];
            haveCapture = true;
        } else if (argv[i][0] == '-') {
            return Wrong(kUsage);
        } else {
            roots.emplace_back(argv[i]);
        }
    }
    if (roots.empty()) return Wrong(kUsage);
    Folders folders = Folders::FromSettings();
    if (haveWork) folders.work = Folders::Of(work, "").work;
    if (haveCapture) folders.capture = Folders::Of(capture, "").work;

    Listing listing = ReadProjects(FindProjects(roots), folders);
    for (const Project& p : listing.projects) std::printf("project %s\n", p.path.c_str());
    for (const std::string& p : listing.unreadable) std::printf("unreadable %s\n", p.c_str());
    for (const std::string& f : OfferFiles(listing.projects)) std::printf("offer %s\n", f.c_str());
    for (const Target& f : LooseFiles(listing, folders, MediaExtensions())) std::printf("loose %s\n", f.path.c_str());
    return 0;
}
