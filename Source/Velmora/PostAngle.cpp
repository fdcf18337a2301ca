// Stage post_angle: the first angle VOB of a seamless block was scheduled on
// a pseudo video whose units are the largest of the angles'; every angle VOB
// gets its pack list from that one schedule, its video packs refilled with
// its own bytes and the difference turned into stuffing.
#include <algorithm>
#include <string>
#include <vector>

#include "AngleBlocks.h"
#include "Base/DvdNumbers.h"
#include "Base/PackInfoLine.h"
#include "StageMessages.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// One access unit as listed in an .aui file; only its type and byte size matter for the refill.
struct Unit {
    int type = 0;
    long size = 0;
};

// The next unit of an access-unit list; false at its end line or end.
bool NextUnit(std::FILE* f, Unit& u)
{
    std::string line;
    while (ReadTextLine(f, line)) {
        int type = 0;
        unsigned a = 0, b = 0;
        long size = 0;
        // Lines with fewer than four numbers are passed over, so an end line counts only if it
        // carries all four.
        if (Discaro::Text::ScanNumbers<"%d %x %x %ld">(line.c_str(), &type, &a, &b, &size) < 4) continue;
        if (type == -1) return false;
        u = Unit{type, size};
        return true;
    }
    return false;
}

} // namespace

// Angle VOBs get a new pack.info and a recounted entry in packinfo.list; for other VOBs the count
// read at the start is written back unchanged.
int post_angle(int argc, char** argv)
{
    BeginStage(argc, argv, "post_angle", "1.60", "Post-processing for the angle block...\n");
    const Contents contents = ReadContents();
    // The clamp keeps a negative VOB count from turning into an enormous vector size.
    std::vector<unsigned long> counts(static_cast<std::size_t>(std::max(contents.numVobs, 0)), 0);
    {
        File list = OpenRead(FolderPath("packinfo.list"));
        std::string line;
        for (auto& c : counts) {
            if (!ReadTextLine(list.get(), line)) break;
            std::sscanf(line.c_str(), "%lu", &c);
        }
    }
    File structure = OpenRead(FolderPath("vob_struct.info"));
    for (int i = 1; i <= contents.numVobs; ++i) {
        const AnglePlace place = PlaceOf(i, structure.get());
        if (!place.firstAngle && !place.laterAngle) continue;
        unsigned long& count = counts[static_cast<std::size_t>(i - 1)];
        count = 0;
        // The block's first angle owns the schedule. It is reopened for each angle, so every one
        // replays it from the top.
        const int first = place.block.angles.front();
        const std::string pseudoPath = FolderPathF("VOB%d/pseudo_pack.info", first);
        File pseudo = OpenRead(pseudoPath);
        File pseudoVideo = OpenRead(FolderPathF("VOB%d/AUI/PseudoVideo.0.aui", first));
        File realVideo = OpenRead(FolderPathF("VOB%d/AUI/Video.0.aui", i));
        File out = OpenWrite(FolderPathF("VOB%d/pack.info", i));
        PackRecord r;
        r.firstPackBits = ~std::uint64_t{0};
        long lineNo = 0;
        // Current unit pair and the bytes left in each. They live outside the pack loop because a
        // unit usually spans several packs.
        Unit pu, ru;
        long pseudoLeft = 0;
        long realLeft = 0;
        for (;;) {
            const long at = std::ftell(pseudo.get());
            if (!ReadPackLine(pseudo.get(), r, lineNo, first)) break;
            const long after = std::ftell(pseudo.get());
            // Copies a byte range verbatim and leaves the read position at its end, so that
            // parsing goes on with the next line.
            auto copyLines = [&](long from, long to) {
                std::fseek(pseudo.get(), from, SEEK_SET);
                std::vector<char> text(static_cast<std::size_t>(to - from));
                if (!text.empty() && std::fread(text.data(), 1, text.size(), pseudo.get()) == text.size())
                    std::fwrite(text.data(), 1, text.size(), out.get());
                std::fseek(pseudo.get(), to, SEEK_SET);
            };
            if (r.type == -1) {
                copyLines(at, after);
                break;
            }
            if (r.type == 1) {
                // For this type padding holds the number of packet lines that follow. They are
                // read only to find where the pack ends, and the whole group counts as one pack.
                for (int p = 0; p < r.padding; ++p) {
                    PackRecord packet = r;
                    ReadPacketLine(pseudo.get(), packet, lineNo, first);
                    r.firstPackBits = packet.firstPackBits;
                }
                copyLines(at, std::ftell(pseudo.get()));
                ++count;
                continue;
            }
            if (r.type != 0) {
                copyLines(at, after);
                ++count;
                continue;
            }
            long want = r.payload;
            long carried = 0;
            bool dropStamps = false;
            while (want > 0) {
                // Pseudo and real units advance in step, one for one. The method depends on no
                // real unit being larger than its pseudo unit, as leftover real bytes are
                // forgotten when the next pair is loaded.
                if (pseudoLeft == 0) {
                    if (!NextUnit(pseudoVideo.get(), pu))
                        FailNumbered(11, {Fmt("Pseudo Video AUI file for vob#%d", first)});
                    if (!NextUnit(realVideo.get(), ru)) FailNumbered(11, {Fmt("Video AUI file for vob#%d", i)});
                    pseudoLeft = pu.size;
                    realLeft = ru.size;
                    if (pu.type == 1 && ru.type == 2) dropStamps = true;
                    if (pseudoLeft == 0) continue;
                }
                const long portion = std::min(want, pseudoLeft);
                // Once the real unit is used up, realLeft goes negative and the rest of the pseudo
                // unit carries nothing. With pseudo 5000, real 3000 and packs of 2000, the packs
                // carry 2000, 1000 and 0.
                carried += std::max(0L, std::min(realLeft, portion));
                realLeft -= portion;
                pseudoLeft -= portion;
                want -= portion;
            }
            const bool stamped = r.hasPts && !dropStamps;
            // Dropping the stamps frees the ten bytes of PTS and DTS, which become stuffing.
            const long oldStuffing = r.headerStuffing + r.padding + (r.hasPts && dropStamps ? 10 : 0);
            // Schedule bytes without real data are made up here: payload 2000 with 1000 carried
            // and old stuffing 25 gives 1025, and 14 + 9 + 1025 + 1000 is again 2048.
            const long stuffing = oldStuffing + r.payload - carried;
            const int stamps = stamped ? 10 : 0;
            const int ext = r.firstPack ? 3 : 0;
            if (14 + 9 + stamps + ext + stuffing + carried != Discaro::Dvd::PACK_SIZE)
                FailNumbered(12,
                             {Fmt("VOB%d, %08x:%03x 14 + 9 + stampleng: %d + extenleng: %d + stuffleng: %ld + "
                                  "ploadleng: %ld\n",
                                  i, r.scrBase, r.scrExt, stamps, ext, stuffing, carried)});
            // A pack with none of the angle's own bytes is left out and not counted, though its
            // share of the units has been consumed.
            if (carried == 0) continue;
            if (stamped)
                std::fprintf(out.get(), "%08x %03x  %2d %2d %4ld %08x %08x\n", r.scrBase, r.scrExt, 0, r.streamNumber,
                             stuffing, r.pts, r.dts);
            else
                std::fprintf(out.get(), "%08x %03x  %2d %2d %4ld\n", r.scrBase, r.scrExt, 0, r.streamNumber, stuffing);
            ++count;
        }
    }
    // Written only after all VOBs are done, one count per line in VOB order, the layout it was
    // read in.
    File list = OpenWrite(FolderPath("packinfo.list"));
    for (unsigned long c : counts) std::fprintf(list.get(), "%lu\n", c);
    StagePrint("Done.\n");
    return 0;
}

} // namespace Velmora
