// Stage max_br: one lead time per VOB from the maximum video bit rate of its
// encoded part, written for buildup_aui as buildup_aui_kalpha.args.
#include <string>
#include <vector>

#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// Indexed by VOB number, with element 0 unused. A VOB that the cell table does not name keeps enc
// 0, matches no encoded part and is written with K 1000.
struct VobRate {
    int enc = 0;
    int nextLineVob = 0;
    std::int32_t kalpha = 0;
    bool missing = false;
};

// The lead falls as the rate rises: 8000000 gives 3003 + 13125 = 16128, which is written as 17000.
// Rates below 1000000 share the value reached at 1000000, which also keeps a zero rate out of the
// division.
std::int32_t KalphaForRate(long rate)
{
    if (rate < 1000000) return 108003;
    return static_cast<std::int32_t>(3003 - (-105000000000LL / rate));
}

// Up to the next multiple of 1000, an exact multiple included.
std::int32_t RaiseToThousand(std::int32_t value)
{
    return (value / 1000 + 1) * 1000;
}

} // namespace

int max_br(int argc, char** argv)
{
    const char* folder = argc > 1 ? argv[1] : ".";
    SetStageIdentity("max_br", folder);
    GlobalTimeOffset() = 0;
    StagePrint("Calcurating max bitrate...\n");
    AppendHistoryTagged("+maxBR", "1.00");
    const Contents contents = ReadContents();
    std::vector<VobRate> vobs(static_cast<std::size_t>(contents.numVobs) + 1);

    File structure = OpenRead(FolderPath("vob_struct.info"));
    File table = OpenRead(FolderPath("INFO/cell_def.table"));
    int lineIndex = 0;
    bool notEnded = false;
    std::vector<int> line;
    for (;;) {
        // A result of 0 alone may be a line without numbers; only together with the end of the
        // file does it finish the loop.
        if (ReadVobNumbers(structure.get(), line, lineIndex, notEnded) == 0 && std::feof(structure.get())) break;
        for (int v : line) {
            if (v < 1 || v > contents.numVobs) continue;
            std::rewind(table.get());
            std::string text;
            int changes = 0;
            int enc = 0;
            // The scan ends at the second change of part, so rows naming parts 3, 3, 4 and 5 leave
            // 4. It needs the rewind above because the table is searched from its start for every
            // VOB.
            while (changes < 2 && ReadTextLine(table.get(), text)) {
                int vob = 0;
                int e = 0;
                char a[64], b[64], c[64];
                if (std::sscanf(text.c_str(), "%d %63s %63s %63s %d", &vob, a, b, c, &e) < 5 || vob != v) continue;
                if (e != enc) {
                    enc = e;
                    ++changes;
                }
            }
            vobs[static_cast<std::size_t>(v)].enc = enc;
        }
        // Looks one line ahead and then goes back, so the next turn reads that line again. The
        // line index is copied for the same reason, and the seek clears an end-of-file mark that
        // the look ahead may have set.
        const long position = std::ftell(structure.get());
        int aheadIndex = lineIndex;
        bool aheadNotEnded = false;
        std::vector<int> ahead;
        const int next = ReadVobNumbers(structure.get(), ahead, aheadIndex, aheadNotEnded) > 0 ? ahead.front() : 0;
        std::fseek(structure.get(), position, SEEK_SET);
        // The out margin leaves room for the lead of the VOB that this one
        // runs on into seamlessly; a line ended by ";" is multiplexed on its
        // own, and its VOBs keep their sound to the last picture.
        const int following = notEnded ? next : 0;
        for (int v : line)
            if (v >= 1 && v <= contents.numVobs) vobs[static_cast<std::size_t>(v)].nextLineVob = following;
    }
    structure.reset();
    table.reset();

    for (int e = 1; e <= contents.numEncs; ++e) {
        File rates = TryOpen(FolderPathF("ENC/ENC%d/max_br.info", e), "r");
        // The rate file has no VOB numbers that are checked: a part's lines are handed out to its
        // VOBs in ascending order, so this order must match the file's.
        for (int v = 1; v <= contents.numVobs; ++v) {
            VobRate& r = vobs[static_cast<std::size_t>(v)];
            if (r.enc != e) continue;
            std::string text;
            long rate = 0;
            if (rates && ReadTextLine(rates.get(), text) && std::sscanf(text.c_str(), "%ld", &rate) == 1) {
                r.kalpha = KalphaForRate(static_cast<std::int32_t>(rate));
            } else {
                // Stands in for a missing file or an unreadable line; it is written as 15000 with
                // "?" in place of "#".
                r.kalpha = 14000;
                r.missing = true;
                StagePrint(" ?");
            }
        }
        StagePrint("\n");
    }

    File out = OpenWrite(FolderPath("buildup_aui_kalpha.args"));
    for (int v = 1; v <= contents.numVobs; ++v) {
        const VobRate& r = vobs[static_cast<std::size_t>(v)];
        const long k = RaiseToThousand(r.kalpha);
        long n = 0;
        // Runs after the leads of all parts are known, since the following VOB may belong to a
        // later part. Without a following VOB, N stays 0 and is not raised to 1000.
        if (r.nextLineVob >= 1 && r.nextLineVob <= contents.numVobs)
            n = RaiseToThousand(vobs[static_cast<std::size_t>(r.nextLineVob)].kalpha);
        std::fprintf(out.get(), "%ld\t%ld\t%c%d,%d\n", k, n, r.missing ? '?' : '#', v, r.enc);
    }
    return 0;
}

} // namespace Velmora
