// Stage setNAVIflags: every cell of every VOB divided into VOBUs of 0.4 to
// 1.0 s (the last of a cell up to 1.2 s) that tile it in whole field
// periods, flagged on the head lines of the video AUI file.
#include <string>
#include <vector>

#include "AuiFiles.h"
#include "Base/DvdNumbers.h"
#include "Base/Utf8.h"
#include "CellDefTable.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// With the top bit set these codes are negative as HRESULT, which is what the `r < 0` and `result
// >= 0` tests rely on.
constexpr HRESULT VOBU_E_LENGTH = static_cast<HRESULT>(0x80006101);
constexpr HRESULT VOBU_E_FIELDS = static_cast<HRESULT>(0x80006102);
constexpr HRESULT VOBU_E_TILING = static_cast<HRESULT>(0x80006103);
constexpr HRESULT VOBU_E_EMPTY = static_cast<HRESULT>(0x80006104);
constexpr HRESULT VOBU_E_SHORT = static_cast<HRESULT>(0x80006105);
constexpr HRESULT VOBU_E_LONG = static_cast<HRESULT>(0x80006106);
constexpr HRESULT VOBU_E_GOP = static_cast<HRESULT>(0x80006107);
// In 90 kHz ticks: 540540 / 90000 = 6.006 s.
constexpr std::uint32_t kLongGop = 540540;

// Both values are overwritten on each call, so a later call with cell 0 wipes a cell number. That
// is why the cell's first head is flagged again after the splitting. An empty group is left alone.
void FlagHead(AuGroup& g, int flag, int cell)
{
    if (g.aus.empty()) return;
    g.aus[0].vobuFlag = flag;
    g.aus[0].cellNumber = cell;
    g.aus[0].fieldCount = 6;
}

} // namespace

// Handles one VOB: Open, then MakeVobus for each cell in table order, then Finish. The order
// matters because the groups are read from one input stream without seeking. Groups gather in
// pending_, are flagged there and then written, while vobus_ collects the time spans of the cell
// for the check at its end.
class VobuMaker : public AuiReader {
public:
    VobuMaker(const std::string& folder, int vob)
        : folder_(folder),
          vob_(vob),
          vobFolder_(folder + "/VOB" + std::to_string(vob)),
          outPath_(vobFolder_ + "/AUI/Video.0.aui"),
          inPath_(vobFolder_ + "/AUI/Video.0.aui0")
    { }
    ~VobuMaker() override { CloseFiles(); }

    // If either file can't be opened, the other one is closed again and both pointers are null.
    HRESULT Open()
    {
        in_ = OpenWideOrReport(inPath_, "r");
        out_ = OpenWideOrReport(outPath_, "w");
        if (!in_ || !out_) {
            CloseFiles();
            return E_FAIL;
        }
        // Decides which field period CheckVobus demands and which step LongSpan uses, so it has to
        // be known before the first cell.
        is625_ = IsFieldPeriod625(in_) == 1;
        return S_OK;
    }

    bool Is625() const { return is625_; }

    // Adds groups to pending_ until the next one would pass the limit, the cell ends or a group
    // has an explicit end; then the run is divided into VOBUs and written. `a` is the summed
    // length of the pending groups. Returns the first error that stops the cell, or the verdict of
    // CheckVobus.
    HRESULT MakeVobus(const CellRecord& c)
    {
        cell_ = c.cell;
        vobus_.clear();
        pending_.clear();
        std::uint32_t a = 0;
        bool firstVobu = true;
        HRESULT result = 0;
        AuGroup carry;
        bool hasCarry = false;
        // Gives up on the cell but still writes the groups already read, the carried one last to
        // keep their order. The cell's first head gets its flag and number if no VOBU was finished
        // before.
        auto stopCell = [&](HRESULT r) {
            result = r;
            if (firstVobu && !pending_.empty()) FlagHead(pending_.front(), 1, cell_);
            WritePending();
            if (hasCarry) {
                for (const AuRecord& rec : carry.aus) WriteLine(out_, rec);
                hasCarry = false;
            }
        };
        // Ends the current run. `limit` picks the bound and the wording of the error; `groupStart`
        // serves only the message.
        auto close = [&](std::uint32_t limit, std::uint32_t groupStart) {
            const HRESULT r = SpanCheck(a, limit, groupStart);
            if (r < 0) {
                stopCell(r);
                return;
            }
            result = 0;
            SetPendingFlags();
            SplitVobus(0, static_cast<int>(pending_.size()) - 1);
            // Must come after SplitVobus, which sets the cell number of the heads it flags to 0.
            if (firstVobu) {
                FlagHead(pending_.front(), 1, cell_);
                firstVobu = false;
            }
            WritePending();
            a = 0;
            // The group that did not fit opens the next run, so `a` restarts at its length rather
            // than at 0.
            if (hasCarry) {
                a = carry.endPresentation - carry.startPresentation;
                pending_.push_back(carry);
                hasCarry = false;
            }
        };
        for (int i = c.firstInVob; i <= c.lastInVob && result >= 0; ++i) {
            if (i % 240 == 0) StageMessage('s', "VOB%d  CELL%d  GOP%d / %d.%s", vob_, cell_, i, c.lastInVob, "\r");
            AuGroup g;
            ReadGroup(in_, g);
            const std::uint32_t span = g.endPresentation - g.startPresentation;
            // A group with an explicit end is exempt, since LongSpan can divide its time into
            // several VOBUs.
            if (!g.hasExplicitEnd && span > kLongGop) {
                StageMessage(3,
                             "Unable to make a VOBU. Number of pictures in a GOP is exceed ( VOB%d CELL%d near %08x ) "
                             "ref VI5-40.%s",
                             vob_, cell_, g.startPresentation, "\n");
                result = VOBU_E_GOP;
            }
            const std::uint32_t rest = c.endTime - g.endPresentation;
            // Less than 0.4 s of the cell would remain after this group, too little for a VOBU of
            // its own. The run is therefore kept open and takes in the groups that follow.
            if (rest < 36000 && i != c.lastInVob) {
                a += span;
                pending_.push_back(std::move(g));
                continue;
            }
            // While another VOBU can still follow, the bound is 1.0 s; the last VOBU of a cell may
            // have 1.2 s.
            const std::uint32_t limit = rest >= 36000 ? Discaro::Dvd::PTS_CLOCK_HZ : 108000;
            if (!g.hasExplicitEnd) {
                a += span;
                if (rest == 0) {
                    pending_.push_back(g);
                    close(limit, g.startPresentation);
                } else if (a <= limit) {
                    pending_.push_back(std::move(g));
                } else {
                    // The group is taken back out of the sum and carried over. With 525-line
                    // groups of 45045 the second makes 90090, more than 90000, so the run closes
                    // with one group and 45045 ticks.
                    a -= span;
                    carry = g;
                    hasCarry = true;
                    close(limit, g.startPresentation);
                }
            } else {
                a += span;
                const std::uint32_t start = g.startPresentation;
                pending_.push_back(std::move(g));
                // Passing `a` as its own limit turns the upper bound off, because LongSpan divides
                // whatever is too long; the minimum of 0.4 s still applies.
                const HRESULT r = SpanCheck(a, a, start);
                if (r < 0) {
                    stopCell(r);
                } else {
                    result = 0;
                    SetPendingFlags();
                    LongSpan(limit);
                    if (firstVobu) {
                        FlagHead(pending_.front(), 1, cell_);
                        firstVobu = false;
                    }
                    WritePending();
                    a = 0;
                }
            }
        }
        // Groups left over when the cell's end lies beyond its last group.
        if (result >= 0 && !pending_.empty()) close(108000, pending_.back().startPresentation);
        // The lines are already written at this point, so a failed check changes the return value
        // but not the output.
        if (result >= 0 && !vobus_.empty()) return CheckVobus(c);
        return result;
    }

    // To be called after the last cell, when the next input line should be the end line. Only a
    // line of kind -1 is copied.
    void Finish()
    {
        if (in_ && out_) {
            const AuRecord last = ReadLine(in_);
            if (last.fieldCount <= 0 || last.kind == -1) {
                if (last.fieldCount > 0) WriteLine(out_, last);
            }
        }
        CloseFiles();
        pending_.clear();
        vobus_.clear();
    }

private:
    void CloseFiles()
    {
        if (in_) std::fclose(in_);
        if (out_) std::fclose(out_);
        // Clearing the pointers lets the destructor call this again after Finish without closing a
        // file twice.
        in_ = out_ = nullptr;
    }

    // Tests a run before it is divided: it must hold a group and last 0.4 s.
    HRESULT SpanCheck(std::uint32_t a, std::uint32_t limit, std::uint32_t groupStart)
    {
        const char* seconds = limit == 108000 ? "1.2" : "1.0";
        if (pending_.empty()) {
            StageMessage(3,
                         "Unable to make a VOBU. A PTM of GOP may be greater than %ssec( VOB%d CELL%d near %08x ) ref "
                         "VI5-5.%s",
                         seconds, vob_, cell_, groupStart, "\n");
            return VOBU_E_EMPTY;
        }
        if (a < 36000) {
            StageMessage(3,
                         "Unable to make a VOBU. PTM of GOPS collection is less than 0.4sec( VOB%d CELL%d near %08x ) "
                         "ref VI5-5.%s",
                         vob_, cell_, pending_.front().startPresentation, "\n");
            return VOBU_E_SHORT;
        }
        // Only a single group is refused for its length, as it can't be cut. A longer run of
        // several groups passes and is left to SplitVobus.
        if (limit < a && pending_.size() == 1) {
            StageMessage(
                3, "Unable to make a VOBU. A PTM of GOP is greater than %ssec( VOB%d CELL%d near %08x ) ref VI5-5.%s",
                seconds, vob_, cell_, groupStart, "\n");
            return VOBU_E_LONG;
        }
        return 0;
    }

    // Starts from one VOBU for the whole run; SplitVobus then raises the flag at each further cut.
    void SetPendingFlags()
    {
        for (std::size_t k = 0; k < pending_.size(); ++k) FlagHead(pending_[k], k == 0 ? 1 : 0, 0);
    }

    // Divides the pending groups f to z, both inclusive, at group boundaries and calls itself for
    // the remainder. Below 72000 ticks two parts of 36000 are impossible, so the range stays
    // whole. Two groups of 43200 make 86400 and become two VOBUs of 0.48 s.
    void SplitVobus(int f, int z)
    {
        const std::uint32_t t0 = pending_[static_cast<std::size_t>(f)].startPresentation;
        const std::uint32_t t1 = pending_[static_cast<std::size_t>(z)].endPresentation;
        if (f != z && t1 - t0 >= 72000) {
            int p = f;
            while (p < z && pending_[static_cast<std::size_t>(p)].endPresentation - t0 < 36000) ++p;
            // p is the first group whose end gives the front part 0.4 s; the cut is made only if
            // the back part keeps 0.4 s as well.
            if (p < z && t1 - pending_[static_cast<std::size_t>(p)].endPresentation >= 36000) {
                // Lengthens the front part as far as 1.0 s allows, stopping before the back part
                // would drop under 0.4 s.
                while (p + 1 <= z && pending_[static_cast<std::size_t>(p + 1)].endPresentation - t0 <= Discaro::Dvd::PTS_CLOCK_HZ &&
                       t1 - pending_[static_cast<std::size_t>(p + 1)].endPresentation >= 36000)
                    ++p;
                vobus_.push_back({t0, pending_[static_cast<std::size_t>(p)].endPresentation});
                FlagHead(pending_[static_cast<std::size_t>(f)], 1, 0);
                SplitVobus(p + 1, z);
                return;
            }
        }
        vobus_.push_back({t0, t1});
        FlagHead(pending_[static_cast<std::size_t>(f)], 1, 0);
    }

    // Divides a run whose last group has an explicit end. Groups before the last are gathered into
    // VOBUs of at least 0.4 s, and the time left over is cut into even steps, even where no group
    // starts.
    void LongSpan(std::uint32_t limit)
    {
        const std::size_t n = pending_.size();
        const std::uint32_t t0 = pending_.front().startPresentation;
        const std::uint32_t t1 = pending_.back().endPresentation;
        if (t1 - t0 <= limit) {
            vobus_.push_back({t0, t1});
            FlagHead(pending_.front(), 1, 0);
            return;
        }
        // The last group keeps its own explicit end; the others get theirs from their presentation
        // end so that the sums below can use one field.
        for (std::size_t k = 0; k + 1 < n; ++k) pending_[k].explicitEnd = pending_[k].endPresentation;
        const std::size_t before = vobus_.size();
        std::size_t next = 0;
        std::uint32_t c = t0;
        std::uint32_t sum = 0;
        std::size_t run = 0;
        for (std::size_t k = 0; k + 1 < n; ++k) {
            sum += pending_[k].explicitEnd - pending_[k].startPresentation;
            c = pending_[k].explicitEnd;
            if (sum >= 36000) {
                const std::uint32_t s = pending_[run].startPresentation;
                vobus_.push_back({s, s + sum});
                FlagHead(pending_[run], 1, 0);
                run = k + 1;
                next = run;
                sum = 0;
            }
        }
        // What remains after the earlier groups is too short to stand alone, so the last VOBU made
        // here is stretched to the end of the run.
        if (t1 - c < 36000 && vobus_.size() > before) {
            vobus_.back().second = t1;
            return;
        }
        // The even steps begin where the last VOBU ended, or at the start of the run if none was
        // made.
        const std::uint32_t b = vobus_.size() > before ? vobus_.back().second : pending_[next].startPresentation;
        // Both steps are whole numbers of fields: 43200 / 1800 = 24 and 45045 / 1501.5 = 30.
        // Another value could fail the field check in CheckVobus.
        const std::uint32_t step = is625_ ? 43200 : 45045;
        std::vector<std::uint32_t> bounds;
        std::uint32_t x = b;
        // Stops with less than two steps left. For 625 lines and 198000 ticks the bounds are
        // 43200, 86400 and 129600, with 68400 remaining.
        while (t1 - x >= 2 * step) {
            x += step;
            bounds.push_back(x);
        }
        // The remainder is cut once more only if its second part has 0.4 s: 81000 gives 43200 and
        // 37800, while 68400 would leave 25200 and stays whole. The test `> step` is needed
        // because the unsigned subtraction wraps when less than a step is left.
        if (t1 - x - step >= 36000 && t1 - x > step) {
            bounds.push_back(x + step);
            bounds.push_back(t1);
        } else {
            bounds.push_back(t1);
        }
        std::uint32_t from = b;
        bool first = true;
        std::vector<AuGroup> heads;
        for (std::uint32_t to : bounds) {
            vobus_.push_back({from, to});
            if (first && next < n) {
                FlagHead(pending_[next], 1, 0);
            } else {
                // No group starts at this time, so the VOBU gets a head line of its own with size
                // 0 and the flag set.
                AuGroup h;
                AuRecord r;
                r.kind = 0;
                r.firstTime = from;
                r.presentation = from;
                r.secondTime = 0;
                r.size = 0;
                r.vobuFlag = 1;
                r.cellNumber = 0;
                r.fieldCount = 6;
                h.aus.push_back(r);
                heads.push_back(h);
            }
            first = false;
            from = to;
        }
        // Appended behind the real groups, so these head lines are written after the pictures of
        // the run.
        for (AuGroup& h : heads) pending_.push_back(std::move(h));
    }

    // Also empties pending_, so the next run starts with no groups.
    void WritePending()
    {
        for (const AuGroup& g : pending_)
            for (const AuRecord& r : g.aus) WriteLine(out_, r);
        pending_.clear();
    }

    // Checks the finished spans of a cell: whole fields, allowed length, and no gap or overlap
    // from the cell's start to its end. The first violation is reported and returned.
    HRESULT CheckVobus(const CellRecord& c)
    {
        for (std::size_t k = 0; k < vobus_.size(); ++k) {
            const auto [s, e] = vobus_[k];
            const std::uint32_t length = e - s;
            const bool last = k + 1 == vobus_.size();
            // A field lasts 1501.5 ticks, which integer times can't express, so an odd number of
            // fields leaves 1501 or 1502: 46546 = 15 * 3003 + 1501 passes.
            if (!is625_ && length % 3003 != 0 && length % 3003 != 1501 && length % 3003 != 1502) {
                StageMessage(3,
                             "VOBU length=%d, shall be equal to an integer number of video field period 3003/2 in 525. "
                             "VI5-5 ( VOB%d CELL%d near %08x )%s",
                             static_cast<int>(length), vob_, cell_, s, "\n");
                return VOBU_E_FIELDS;
            }
            if (is625_ && length % 1800 != 0) {
                StageMessage(3,
                             "VOBU length=%d, shall be equal to an integer number of video field period 3600/2 in 625. "
                             "VI5-5 ( VOB%d CELL%d near %08x )%s",
                             static_cast<int>(length), vob_, cell_, s, "\n");
                return VOBU_E_FIELDS;
            }
            // Only the last VOBU of the cell may go beyond 1.0 s.
            if (length < 36000 || length > (last ? 108000u : 90000u)) {
                StageMessage(3,
                             last ? "VOBU length=%d, shall be between 36000(0.4s) and 108000(1.2s). VI5-5 ( VOB%d "
                                    "CELL%d near %08x )%s"
                                  : "VOBU length=%d, shall be between 36000(0.4s) and 90000(1.0s). VI5-5 ( VOB%d "
                                    "CELL%d near %08x )%s",
                             static_cast<int>(length), vob_, cell_, s, "\n");
                return VOBU_E_LENGTH;
            }
            if (last && e != c.endTime) {
                StageMessage(
                    3,
                    "The last VOBU E_PTM shall be equal to the E_PTM of the CELL. VI5-5 ( VOB%d CELL%d near %08x )%s",
                    vob_, cell_, e, "\n");
                return VOBU_E_TILING;
            }
            if (!last && e != vobus_[k + 1].first) {
                StageMessage(
                    3, "VOBU E_PTM shall be equal to the S_PTM of the next one. VI5-5 ( VOB%d CELL%d near %08x )%s",
                    vob_, cell_, e, "\n");
                return VOBU_E_TILING;
            }
        }
        if (vobus_.front().first != c.startTime) {
            StageMessage(
                3, "The first VOBU S_PTM shall be equal to the S_PTM of the CELL. VI5-5 ( VOB%d CELL%d near %08x )%s",
                vob_, cell_, vobus_.front().first, "\n");
            return VOBU_E_TILING;
        }
        return 0;
    }

    std::string folder_;
    int vob_;
    std::string vobFolder_;
    std::string outPath_;
    std::string inPath_;
    std::FILE* out_ = nullptr;
    std::FILE* in_ = nullptr;
    bool is625_ = false;
    int cell_ = 0;
    // Start and end time of each VOBU of the current cell, in order; cleared at the start of
    // MakeVobus.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> vobus_;
    // Groups read but not yet written.
    std::vector<AuGroup> pending_;
};

// Returns 1 on success and a negative code on failure, so 0 is not the success value here. `first`
// holds the code to be returned.
int set_navi_flags(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : ".";
    StageMessage(0, "Setting NAVI flags and CELL difinition...%s", "\n");
    AppendHistoryW(folder, "%-20s %s\n", "setNAVIflags", "2.02.1");
    SetLogIdentity(u"setNAVIflags", Discaro::Text::Utf8ToUtf16(folder));
    SetStageIdentity("setNAVIflags", folder);
    VobStructList list;
    list.Load(folder);
    HRESULT first = 0;
    for (const VobStructEntry& e : list.Entries()) {
        StageMessage('s', "VOB:%d\r", e.vob);
        CellDefTable cells(folder);
        cells.LoadVob(e.vob);
        // The cells need their start and end times before MakeVobus can measure against them. Open
        // is skipped if this fails, so the output file is then not opened for writing.
        HRESULT hr = cells.ResolveTimes(folder + "/VOB" + std::to_string(e.vob) + "/AUI/Video.0.aui0");
        VobuMaker maker(folder, e.vob);
        if (SUCCEEDED(hr)) hr = maker.Open();
        if (FAILED(hr)) {
            StageMessage(3, "%08x : The CELL information of VOB%d is invalid.%s", static_cast<unsigned>(hr), e.vob,
                         "\n");
            // Unlike a failed cell, this ends the loop over the VOBs and replaces an error noted
            // earlier.
            first = hr;
            break;
        }
        for (const CellRecord& c : cells.Records()) {
            const HRESULT r = maker.MakeVobus(c);
            StageMessage('s', "VOB:%d  CELL:%d  GOP:%d  %s  %08x\r", e.vob, c.cell, c.lastInVob - c.firstInVob,
                         maker.Is625() ? "625" : "525", 0u);
            // A failed cell does not stop the others; the first code is kept for the final
            // message.
            if (r < 0 && first == 0) first = r;
        }
        maker.Finish();
        // Runs even when cells of this VOB have failed.
        cells.WriteStartTimes(folder + "/VOB" + std::to_string(e.vob) + "/AUI/cell.sptm");
    }
    if (first == 0) {
        StageMessage(0, "Done.%s", "\n");
        return 1;
    }
    std::string tail = folder;
    // Shortens the path in the message to the part from the mark on: "disc/VMG/VTS1" becomes
    // "VMG/VTS1". Without a mark the whole folder is shown.
    for (const char* mark : {"VMG/MENU", "VMG/VTS"})
        if (folder.find(mark) != std::string::npos) tail = folder.substr(folder.find(mark));
    StageMessage(3, "%08x : FAILED at %s !%s", static_cast<unsigned>(first), tail.c_str(), "\n");
    return first;
}

} // namespace Velmora
