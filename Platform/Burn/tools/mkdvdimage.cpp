// discaro-mkdvdimage DIR OUT [LABEL]: the bridge image of a folder, as the
// burning engine streams it, written into a file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Burn/DvdImageWriter.h"
#include "Base/ProgramUsage.h"
#include "Base/NewFile.h"

// Adds the folder's tree to the writer, lays it out and streams the image to the output, in that
// order. The output is opened only once the layout is done. Without a third argument the label is
// DVD_VIDEO.
int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: discaro-mkdvdimage DIR OUT [LABEL]\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 3 || argc > 4 || Discaro::ProgramUsage::HasUnknownOption(argc, argv))
        return Discaro::ProgramUsage::Wrong(kUsage);
    try {
        Discaro::Burn::DvdImageWriter writer(argc == 4 ? argv[3] : "DVD_VIDEO");
        writer.AddTree(argv[1]);
        writer.Layout();
        const int fd = Discaro::OpenNewFile(argv[2]);
        if (fd < 0) {
            std::perror(argv[2]);
            return 1;
        }
        writer.WriteTo(fd);
        // A write error may surface only at close, so its result counts towards the exit code as
        // well.
        if (::close(fd) != 0) {
            std::perror(argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ::unlink(argv[2]);
        return 1;
    }
    return 0;
}
