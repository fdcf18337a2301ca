// Stages rev_aui and rev_pi: the scheduler works backwards in time, so its
// inputs are turned into reverse order and its outputs back again.
#include <string>
#include <vector>

#include "AngleBlocks.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// Prepares the scheduler's input and restores its output, one stage on each side of sch. rev_aui
// writes reversed .RR copies of the unit lists and names them in each VOB's imux.list, from which
// sch opens its streams. rev_pi turns the pack.info.RR files and packinfo.list.RR written by sch
// back into forward order. Both pass over later angles, and for a first angle they use the pseudo
// files, so pre_angle has to run before rev_aui.
struct ListEntry {
    int type;
    int number;
    std::string file;
};

// Keeps the file's order and drops lines without all three fields. A name ends at the first blank.
std::vector<ListEntry> ReadAuiList(const std::string& vobFolder)
{
    File f = OpenRead(vobFolder + "/aui.list");
    std::vector<ListEntry> entries;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        ListEntry e{};
        char file[512];
        if (std::sscanf(line.c_str(), "%d %d %511s", &e.type, &e.number, file) != 3) continue;
        e.file = file;
        entries.push_back(std::move(e));
    }
    return entries;
}

} // namespace

int rev_aui(int argc, char** argv)
{
    BeginStage(argc, argv, "rev_aui", "1.50", "Reversing AUI files...\n");
    const Contents contents = ReadContents();
    // sch reads this copy and so meets the last entry first; the loop below still walks the
    // forward file.
    ReverseLines(FolderPath("vob_struct.info"), FolderPath("vob_struct.info.RR"));
    File structure = OpenRead(FolderPath("vob_struct.info"));
    for (int v = 1; v <= contents.numVobs; ++v) {
        const AnglePlace place = PlaceOf(v, structure.get());
        if (place.laterAngle) continue;
        StagePrint("VOB:%d\r", v);
        const std::string vobFolder = FolderPathF("VOB%d", v);
        const std::vector<ListEntry> list = ReadAuiList(vobFolder);
        File imux = OpenWrite(vobFolder + "/imux.list");
        auto reverse = [&](const std::string& file) {
            ReverseLines(vobFolder + "/" + file, vobFolder + "/" + file + ".RR");
        };
        for (const ListEntry& e : list) {
            // A type 12 entry is written on the line of the type 11 entry with the same number.
            if (e.type == 12) continue;
            if (e.type == 11) {
                bool wrote = false;
                if (FileSize(vobFolder + "/" + e.file) > 0) {
                    reverse(e.file);
                    // The pair is listed as type 1 with two file names; the fourth field is what
                    // makes sch open a split audio stream.
                    std::fprintf(imux.get(), "%2d %2d   %s.RR", 1, e.number, e.file.c_str());
                    wrote = true;
                }
                for (const ListEntry& x : list)
                    if (x.type == 12 && x.number == e.number) {
                        reverse(x.file);
                        std::fprintf(imux.get(), "  %s.RR", x.file.c_str());
                        wrote = true;
                    }
                // Two empty files leave no empty line behind.
                if (wrote) std::fputs("\n", imux.get());
                continue;
            }
            const std::string file = e.type == 0 && place.firstAngle ? std::string("AUI/PseudoVideo.0.aui") : e.file;
            // An empty list gets no line, because sch fails on a stream without a first unit.
            if (FileSize(vobFolder + "/" + file) == 0) continue;
            reverse(file);
            std::fprintf(imux.get(), "%2d %2d   %s.RR\n", e.type, e.number, file.c_str());
        }
    }
    StagePrint("Done.\n");
    return 0;
}

int rev_pi(int argc, char** argv)
{
    BeginStage(argc, argv, "rev_pi", "1.50", "Reversing pack.info...\n");
    const Contents contents = ReadContents();
    File structure = OpenRead(FolderPath("vob_struct.info"));
    for (int v = 1; v <= contents.numVobs; ++v) {
        const AnglePlace place = PlaceOf(v, structure.get());
        if (place.laterAngle) continue;
        const std::string vobFolder = FolderPathF("VOB%d", v);
        // The first angle's schedule was made from the pseudo video, so it goes to its own file
        // name and not to pack.info.
        ReverseLines(vobFolder + "/pack.info.RR", vobFolder + (place.firstAngle ? "/pseudo_pack.info" : "/pack.info"));
    }
    ReverseLines(FolderPath("packinfo.list.RR"), FolderPath("packinfo.list"));
    StagePrint("Done.\n");
    return 0;
}

} // namespace Velmora
