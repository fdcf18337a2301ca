// discaro-velmora: drives the VOB scheduler's stages from a shell.
//   discaro-velmora fixture VIDEO [AUDIO...] DIR
//       a one-title working folder from one encoded part: its INFO files and
//       what the ENC writer writes;
//   discaro-velmora block interleaved|seamless CELLS VIDEO1 VIDEO2 [AUDIO...] DIR
//       a one-block folder from two encoded parts with the same audio, each
//       cut into CELLS programs: an interleaved block of two VOBs, one chain
//       each, or a seamless angle block of one chain with two angles;
//   discaro-velmora run METHOD DIR
//       loads the server (DISCARO_VELMORA_MODULE, else the built one), calls
//       the method by name with DIR as working path, prints every text the
//       callback receives, and exits 1 when the result is negative.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BuildSteps/EncWriter.h"
#include "MirelStager/MirelCallTool.h"
#include "Velmora/VobCoreIds.h"
#include "Base/ProgramUsage.h"

namespace {

int Fixture(const std::vector<std::string>& args)
{
    if (args.size() < 2) return 2;
    const std::string folder = args.back();
    const std::vector<std::string> audio(args.begin() + 1, args.end() - 1);
    const BuildSteps::EncPartResult part = BuildSteps::WriteEncPart(folder, 1, args.front(), audio);
    BuildSteps::WriteOneTitleInfo(folder, part);
    std::cout << "gops " << part.gops << " bytes " << part.videoBytes << "\n";
    return 0;
}

void WriteText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f || std::fputs(text.c_str(), f) < 0 || std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// The programs of one part: CELLS runs of GOPs, as even as the GOPs allow.
std::string Programs(int enc, int gops, int cells, int block, int angleBlock)
{
    std::string out;
    for (int c = 0; c < cells; ++c) {
        const int first = gops * c / cells;
        const int last = gops * (c + 1) / cells - 1;
        out += std::to_string(c + 1) + " " + std::to_string(enc) + " " + std::to_string(first) + " " +
            std::to_string(last) + " " + std::to_string(block) + " " + std::to_string(angleBlock) + "\n";
    }
    return out;
}

int Block(const std::vector<std::string>& args)
{
    if (args.size() < 5 || (args[0] != "interleaved" && args[0] != "seamless")) return 2;
    const bool angles = args[0] == "seamless";
    const int cells = std::atoi(args[1].c_str());
    if (cells < 1) return 2;
    const std::string folder = args.back();
    const std::vector<std::string> audio(args.begin() + 4, args.end() - 1);
    const BuildSteps::EncPartResult one = BuildSteps::WriteEncPart(folder, 1, args[2], audio);
    const BuildSteps::EncPartResult two = BuildSteps::WriteEncPart(folder, 2, args[3], audio);
    if (one.ntsc != two.ntsc || (angles && one.gops != two.gops)) {
        std::cerr << "the parts do not match\n";
        return 1;
    }
    // es.globals is the same for both parts: write the first part's folder
    // files, then replace the chains.
    BuildSteps::WriteOneTitleInfo(folder, one);
    const std::string info = folder + "/INFO/";
    if (angles) {
        WriteText(info + "contents.info", "NUM_PGCS 1\nNUM_ENCS 2\nSECTOR_HEADER 0\n");
        WriteText(info + "pgc01.info", Programs(1, one.gops, cells, 1, 1));
        WriteText(info + "angle_block01.info", "Seamless\n2\n");
    } else {
        WriteText(info + "contents.info", "NUM_PGCS 2\nNUM_ENCS 2\nSECTOR_HEADER 0\n");
        WriteText(info + "pgc01.info", Programs(1, one.gops, cells, 1, 0));
        WriteText(info + "pgc02.info", Programs(2, two.gops, cells, 1, 0));
    }
    std::cout << "gops " << one.gops << " " << two.gops << "\n";
    return 0;
}

} // namespace

constexpr char kUsage[] =
    "usage: discaro-velmora fixture VIDEO [AUDIO...] DIR | block interleaved|seamless CELLS VIDEO1 VIDEO2 "
    "[AUDIO...] DIR | run METHOD DIR\n";

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 3 && args[0] == "fixture") return Fixture({args.begin() + 1, args.end()});
        if (args.size() >= 6 && args[0] == "block") return Block({args.begin() + 1, args.end()});
        if (args.size() == 3 && args[0] == "run")
            return CallServerMethod("DISCARO_VELMORA_MODULE", DISCARO_VELMORA_DEFAULT_MODULE, CLSID_VobCore, args[1],
                                    args[2]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::fputs(kUsage, stderr);
    return 2;
}
