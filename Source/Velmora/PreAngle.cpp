// Stage pre_angle: every angle VOB of a seamless block gets the first angle
// VOB's non-video files, and the first angle VOB a pseudo video whose every
// unit is as large as the largest of the angles' units, so that one schedule
// serves all angles.
#include <string>
#include <vector>

#include "AngleBlocks.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// Goes through the VOBs in number order and acts where PlaceOf reports the first angle of a block.
// CopyToAngle then gives each later angle the shared files and an es.list naming its own video,
// and WritePseudoVideo merges the angles' video unit lists line by line. The merge needs each
// angle's own video list, which survives because the copying passes over type 0 entries. Lists
// that do not match end the stage through Fail31, which throws and so never returns to the merge.
[[noreturn]] void Fail31(const std::string& s0)
{
    SetSlot(0, "%s", s0.c_str());
    FailWithMessage(31);
    throw Discaro::Com::ReportedFailure(STAGE_E_REPORTED);
}

void CopyFile(const std::string& from, const std::string& to)
{
    File in = OpenReadBinary(from);
    File out = OpenWriteBinary(to);
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) std::fwrite(buffer, 1, n, out.get());
}

// Encoding numbers of the VOB in table order, a run of equal numbers kept once: 3, 3, 5, 3 gives
// {3, 5, 3}. CopyToAngle indexes the result by part number, so sorting it or dropping every
// duplicate would attach videos to the wrong parts.
std::vector<int> PartEncs(int vob)
{
    File f = OpenRead(FolderPath("INFO/cell_def.table"));
    std::vector<int> encs;
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        int v = 0, cell = 0, vf = 0, vl = 0, enc = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %d %d", &v, &cell, &vf, &vl, &enc) != 5 || v != vob) continue;
        if (encs.empty() || encs.back() != enc) encs.push_back(enc);
    }
    return encs;
}

// Takes the first type 0 line; %n marks where the name begins and is not counted in sscanf's
// result. Empty when no such line exists or no name can be read from it.
std::string VideoNameOf(int enc)
{
    File f = OpenRead(FolderPathF("ENC/ENC%d/enc.list", enc));
    std::string line;
    while (ReadTextLine(f.get(), line)) {
        int type = 0, number = 0, used = 0;
        if (std::sscanf(line.c_str(), "%d %d%n", &type, &number, &used) == 2 && type == 0) {
            const auto name = QuoteToken(std::string_view(line).substr(static_cast<std::size_t>(used)));
            return name ? *name : std::string();
        }
    }
    return {};
}

void CopyToAngle(int v, int a)
{
    const std::string from = FolderPathF("VOB%d", v);
    const std::string to = FolderPathF("VOB%d", a);
    CopyFile(from + "/aui.list", to + "/aui.list");
    File list = OpenRead(from + "/aui.list");
    std::string line;
    while (ReadTextLine(list.get(), line)) {
        int type = 0, number = 0;
        char file[512];
        if (std::sscanf(line.c_str(), "%d %d %511s", &type, &number, file) != 3) continue;
        if (type != 0) {
            CopyFile(from + "/" + file, to + "/" + file);
            continue;
        }
        // For the video entry no file is copied; the angle's es.list is made from the first
        // angle's, with the encodings of angle a put in.
        const std::vector<int> encs = PartEncs(a);
        File in = OpenRead(from + "/es.list");
        File out = OpenWrite(to + "/es.list");
        std::string es;
        while (ReadTextLine(in.get(), es)) {
            int part = 0, enc = 0, t = 0, n = 0, firstUnit = 0, count = 0, used = 0;
            if (std::sscanf(es.c_str(), "%d %d %d %d %d %d%n", &part, &enc, &t, &n, &firstUnit, &count, &used) != 6)
                continue;
            std::string name = es.substr(static_cast<std::size_t>(used));
            // If only blanks follow the numbers, the search gives npos and the erase empties the
            // whole name.
            name.erase(0, name.find_first_not_of(' '));
            if (t == 0 && part >= 0 && part < static_cast<int>(encs.size())) {
                enc = encs[static_cast<std::size_t>(part)];
                name = VideoNameOf(enc);
                // With a single encoding the first unit becomes 0 whatever the source line held;
                // with several it is kept.
                if (encs.size() == 1) firstUnit = 0;
            }
            std::fprintf(out.get(), "%d %2d %2d %2d %10d %10d %s\n", part, enc, t, n, firstUnit, count, name.c_str());
        }
    }
    CopyFile(from + "/AUI/gap.info", to + "/AUI/gap.info");
}

void WritePseudoVideo(const std::vector<int>& angles)
{
    std::vector<File> files;
    for (int a : angles) files.push_back(OpenRead(FolderPathF("VOB%d/AUI/Video.0.aui", a)));
    File out = OpenWrite(FolderPathF("VOB%d/AUI/PseudoVideo.0.aui", angles.front()));
    int lineNo = 0;
    for (;;) {
        ++lineNo;
        const AuLine first = ReadAuLine(files.front().get());
        if (first.fields <= 0) break;
        AuLine pseudo = first;
        // As a signed byte a type of 255 compares and prints as -1.
        int type = static_cast<std::int8_t>(first.type);
        for (std::size_t k = 1; k < files.size(); ++k) {
            const AuLine a = ReadAuLine(files[k].get());
            if (a.fields <= 0) Fail31("Different length of video aui file");
            const int at = static_cast<std::int8_t>(a.type);
            const bool compatible = at == type || (at == 1 && type == 2) || (at == 2 && type == 1);
            if (a.fields != first.fields || a.dts != first.dts || a.second != first.second || !compatible) {
                char s0[48];
                std::snprintf(s0, sizeof s0, "Picture information. Line:%d", lineNo);
                Fail31(s0);
            }
            // Types 1 and 2 may meet on one line, and 1 then wins: angles with 2, 1, 2 give 1,
            // while 2, 2, 2 stays 2.
            if (at == 1 || type == 1) type = (at != type) ? 1 : type;
            if (a.size > pseudo.size) pseudo.size = a.size;
            // The fifth and sixth columns come from the last angle alone, not from the angle with
            // the largest unit.
            if (k + 1 == files.size()) {
                pseudo.fifth = a.type == 0 ? a.fifth : 0;
                pseudo.sixth = a.type == 0 ? a.sixth : a.sixthOther;
            }
        }
        if (files.size() == 1) pseudo.sixth = first.type == 0 ? first.sixth : first.sixthOther;
        if (first.fields >= 5)
            std::fprintf(out.get(), "%d   %08x  %08x  %8d %d %d\n", type, first.dts, first.second, pseudo.size,
                         pseudo.fifth, pseudo.sixth);
        else
            std::fprintf(out.get(), "%d   %08x  %08x  %8d\n", type, first.dts, first.second, pseudo.size);
    }
}

} // namespace

int pre_angle(int argc, char** argv)
{
    BeginStage(argc, argv, "pre_angle", "1.60", "Preprocess for the angle block...\n");
    const Contents contents = ReadContents();
    File structure = OpenRead(FolderPath("vob_struct.info"));
    int v = 1;
    while (v <= contents.numVobs) {
        const AnglePlace place = PlaceOf(v, structure.get());
        if (!place.firstAngle) {
            ++v;
            continue;
        }
        const std::vector<int>& angles = place.block.angles;
        for (std::size_t k = 1; k < angles.size(); ++k) CopyToAngle(v, angles[k]);
        if (angles.size() > 1) WritePseudoVideo(angles);
        // Skips the whole block, which relies on its angles having consecutive VOB numbers: a
        // block of 3, 4, 5 goes on at 6.
        v += static_cast<int>(angles.size());
    }
    StagePrint("Done.\n");
    return 0;
}

} // namespace Velmora
