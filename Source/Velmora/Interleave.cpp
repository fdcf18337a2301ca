// Stage interleave: the order of the VOBs' sectors on the disc. A contiguous
// VOB is one run; the VOBs of an interleaved block are cut into interleaved
// units of whole VOBUs that alternate so that a player can jump from one unit
// of a VOB to its next within the seamless-jump limits.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "ClockAndJumps.h"
#include "InterleaveInternal.h"
#include "StageMessages.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

int interleave(int argc, char** argv)
{
    BeginStage(argc, argv, "interleave", "2.00.4", "Scheduling sector interleave...\n");
    File structure = OpenRead(FolderPath("vob_struct.info"));
    File out = OpenWrite(FolderPath("interleave.info"));
    const Contents contents = ReadContents();
    long sector = 0;
    long carriedRate = 0;
    long carriedReach = INT_MAX;
    for (int vob = 1; vob <= contents.numVobs;) {
        VobBlock block;
        const int count = ReadVobBlock(vob, structure.get(), block);
        if (count <= 1) {
            StagePrint(" Contiguous VOB%d %s", vob, " ");
            ContiguousVob v;
            v.vob = vob;
            v.startSector = sector;
            sector = ContiguousVobSummary(v, out.get());
            carriedRate = v.rate;
            carriedReach = block.notEnded ? v.jumpLimit : INT_MAX;
            vob += 1;
            continue;
        }
        Ilv::BlockInput input;
        input.vobs = block.vobs;
        input.startSector = sector;
        input.carriedRate = carriedRate;
        input.carriedReach = carriedReach;
        if (!block.angles.empty() && block.bracket == 1) {
            StagePrint(" SeamlessAngle ");
            input.vobs = block.angles;
            sector = Ilv::SeamlessAngle(input, out.get());
        } else {
            StagePrint(" Multi vobs ");
            sector = Ilv::UnEven(input, out.get());
        }
        carriedRate = 0;
        carriedReach = INT_MAX;
        vob += count;
    }
    StagePrint("Done.\n");
    return 0;
}

} // namespace Velmora
