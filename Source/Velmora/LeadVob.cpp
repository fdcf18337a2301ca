// Stage LeadVOB: per VOB the lead time K (how long before its first video
// decoding time its first pack must go out, at the share of the multiplex
// rate its video gets) and the lead N of the VOB after it, written to
// kalpha.args for the AUI allocation.
#include <algorithm>
#include <string>
#include <vector>

#include "AuiFiles.h"
#include "Base/Utf8.h"
#include "CellDefTable.h"
#include "EsBufferModel.h"
#include "VobMessageRouter.h"
#include "VobStageRunner.h"
#include "WorkFiles.h"

namespace Velmora {

namespace {

// A VOB without a cell part keeps this lead. Leads are counted in 27 MHz units up to the division
// by 300 in lead_vob, so 1800000 is written as 6000.
constexpr std::int64_t kDefaultLead = 1800000; // 6000 ticks of 90 kHz
constexpr std::int64_t kLeadMargin = 1080000; // 40 ms

// Fallback in bits per second, used when a stream's first access-unit line gives no usable rate. A
// type that is not listed counts as 0 and so leaves the whole share to the video.
std::uint32_t TableRate(int type)
{
    switch (type) {
    case 2: return 448000;
    case 3: return 1509750;
    case 4: return 1280000;
    case 5: return 1536000;
    case 11: return 384000;
    case 6: return 16000;
    default: return 0;
    }
}

// One bit of the kind decides two things that must agree: the multiplex rate in Calculate and the
// pack interval that ComputeLead passes to it.
bool EightMegabit(int kind)
{
    return (kind & 2) != 0;
}

} // namespace

// The video buffer model of the first groups of a VOB's encoded part.
class LeadDelayCalculator : public AuiEsBuffer {
public:
    explicit LeadDelayCalculator(int mpegId) : AuiEsBuffer(0, 2), mpegId_(mpegId) { }

    // The bits per second that the streams other than video take.
    static std::uint32_t OtherRates(const std::vector<StreamListEntry>& list)
    {
        std::uint32_t sum = 0;
        AuiReader reader;
        for (const StreamListEntry& e : list) {
            if (e.type == 0 || e.type == 12) continue;
            if (e.type == 6) {
                sum += 16000;
                continue;
            }
            std::uint32_t rate = TableRate(e.type);
            if (File f = TryOpen(e.path, "r")) {
                const AuRecord r = reader.ReadLine(f.get());
                // Bytes times 8 over a time in 90 kHz ticks gives bits per second, hence 720000. A
                // unit of 1792 bytes lasting 2880 ticks gives 448000. Equal times would divide by
                // zero, so the table's rate stands then.
                if (r.kind == 3 && r.secondTime != r.firstTime)
                    rate = static_cast<std::uint32_t>(r.size) * 720000u / (r.secondTime - r.firstTime);
            }
            sum += rate;
        }
        return sum;
    }

    // The streams are the part's access-unit files, video first.
    HRESULT Calculate(int kind, const std::vector<StreamListEntry>& list, const std::string& encFolder,
                      std::int64_t interval, std::int64_t& startScr, std::int64_t& delay, int skip)
    {
        // Cleared before the first early return, because ComputeLead adds its margin to delay
        // whatever the result is.
        startScr = 0;
        delay = 0;
        const std::uint32_t rate = EightMegabit(kind) ? 8000000u : 10080000u;
        const std::uint32_t others = OtherRates(list);
        File packs = TryOpen(encFolder + "/prepack.info", "w");
        File log = TryOpen(encFolder + "/premux.log", "w");
        // The first test must precede the subtraction: the rates are unsigned, and a difference
        // below zero would wrap to a huge value and pass. The 1500000 left for video also keeps
        // the divisor below positive.
        if (rate < others || rate - others < 1500000) return ES_E_RATE_TOO_LOW;
        // The 16384 bits of a 2048-byte pack times 27 MHz. Dividing by what the other streams
        // leave stretches the interval to the one at which video packs can go out: with interval
        // 43885 and others at 448000, video becomes 45926.
        const long double full = 442368000000.0L;
        const std::int64_t video = static_cast<std::int64_t>(static_cast<long double>(interval) * full /
                                                             (full - static_cast<long double>(others) * interval));
        if (list.empty()) return 1;
        AuiEsBuffer model(0, mpegId_);
        std::FILE* packFile = packs.get();
        std::FILE* logFile = log.get();
        model.packList = &packFile;
        model.trace = &logFile;
        model.tracing = true;
        // The model reads the first entry alone; the remaining entries matter only through the
        // rate they take away.
        HRESULT hr = model.Open(list.front().path, skip);
        if (FAILED(hr)) return hr;
        model.packInterval = video;
        return model.ComputeStartScr(startScr, delay);
    }

private:
    int mpegId_;
};

namespace {

HRESULT ComputeLead(const std::string& folder, int vob, int kind, int part, int firstGroup, std::int64_t* k)
{
    if (!k) return E_INVALIDARG;
    const std::string encFolder = folder + "/ENC/ENC" + std::to_string(part);
    EncStreamList streams(folder);
    streams.SelectAll(part);
    WriteEauiList(encFolder + "/eaui.list", streams);
    // eaui.list names the streams' sources; what the model reads are their
    // access-unit files.
    std::vector<StreamListEntry> list;
    // The outer loop over types fixes the order, so that type 0 comes first as Calculate expects.
    // A type missing from this list, such as 4, does not count towards the other rates.
    for (int type : {0, 2, 11, 3, 5, 6})
        for (const EncStreamEntry& e : streams.Entries())
            if (e.type == type) list.push_back(StreamListEntry{e.type, e.number, e.eauiPath});
    int lines = 525, mpeg = 2;
    ReadVideoFormatW(folder, lines, mpeg);
    LeadDelayCalculator calculator(mpeg == 1 ? 1 : 2);
    std::int64_t start = 0, delay = 0;
    // The interval is the time of one pack in 27 MHz ticks: 16384 bits at 8000000 bits per second
    // take 55296, at 10080000 they take 43885 after cutting the fraction.
    HRESULT hr =
        calculator.Calculate(kind, list, encFolder, EightMegabit(kind) ? 55296 : 43885, start, delay, firstGroup);
    *k = delay + kLeadMargin;
    // A failed model does not stop the stage. The error is reported, the result column becomes 1,
    // and k holds the margin plus whatever delay was reached; a rate that is too low leaves delay
    // at 0, so K becomes 3600.
    if (hr < 0) {
        if (const char* text = calculator.ErrorText(hr))
            StageMessage(2, "%08x: %s at VOB%d. (%d)%s", static_cast<unsigned>(hr), text, vob, static_cast<int>(delay),
                         "\n");
        hr = 1;
    }
    return hr;
}

// Shortens the folder for the failure message, from the first mark found; a path with neither mark
// is shown whole.
std::string PathTail(const std::string& folder)
{
    for (const char* mark : {"VMG/MENU", "VMG/VTS"}) {
        const auto at = folder.find(mark);
        if (at != std::string::npos) return folder.substr(at);
    }
    return folder;
}

} // namespace

int lead_vob(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : ".";
    StageMessage(0, "Calcurating delay of the succeeding VOB ...%s", "\n");
    AppendHistoryW(folder, "%-20s %s\n", "LeadVOB", "3.00.2");
    SetLogIdentity(u"LeadVOB", Discaro::Text::Utf8ToUtf16(folder));
    SetStageIdentity("LeadVOB", folder);
    VobStructList structure;
    structure.Load(folder);
    std::vector<LeadTimeEntry> records;
    for (const VobStructEntry& e : structure.Entries()) {
        StageMessage('s', "VOB:%d\r", e.vob);
        std::int64_t k = kDefaultLead;
        CellDefTable cells(folder);
        HRESULT result = 1;
        int part = 0;
        // Only the first cell record counts, since the lead concerns how the VOB begins. Its first
        // group tells the model where in the encoded part to start.
        if (cells.LoadVobParts(e.vob) > 0 && !cells.Records().empty()) {
            const CellRecord& r = cells.Records().front();
            part = r.enc;
            result = ComputeLead(folder, e.vob, e.kind, r.enc, r.firstInEnc, &k);
        }
        StageMessage('s', "VOB:%d  K:%lld\r", e.vob, static_cast<long long>(k));
        LeadTimeEntry l;
        l.k = static_cast<std::int32_t>(k / 300);
        // The VOB's own lead survives here when k is raised to the largest of its line, and it is
        // written as the last column.
        l.ownK = l.k;
        l.n = 0;
        l.vob = static_cast<std::int16_t>(e.vob);
        l.enc = static_cast<std::int16_t>(part);
        l.result = static_cast<std::int32_t>(result);
        l.line = e.line;
        records.push_back(l);
    }
    // A zero record stands for the VOB after the last one. It gives the final VOB a lead N of 0
    // and bounds the loops below, and it is removed before writing.
    records.push_back(LeadTimeEntry{0, 0, 0, 0, 0, 0, 0});
    // VOBs of one line share the line's largest lead.
    for (std::size_t i = 0; i + 1 < records.size();) {
        std::size_t j = i;
        std::int32_t largest = 0;
        // Works on runs of neighbours, so the VOBs of a line must follow one another. Own leads
        // 3600 and 5200 on one line both become 5200; the bound keeps the zero record out even if
        // its line number matches.
        while (j + 1 < records.size() && records[j].line == records[i].line)
            largest = std::max(largest, records[j++].ownK);
        for (std::size_t x = i; x < j; ++x) records[x].k = largest;
        i = j;
    }
    const auto& entries = structure.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const int kind = entries[i].kind & 127;
        std::size_t target = i + 1;
        if (kind == 2 || kind == 6 || kind == 14) {
            // The high four bits are the number of VOBs in the block and the low four the place in
            // it, counted from 1. For 0x31 the target is i + 2 + 1, which skips the two remaining
            // members and takes the VOB after the block.
            const int count = (entries[i].member >> 4) & 15;
            const int position = entries[i].member & 15;
            target = i + static_cast<std::size_t>(std::max(count - position, 0)) + 1;
        }
        if (target >= records.size()) target = records.size() - 1;
        records[i].n = records[target].k;
        // Bit 128 of the kind cancels N, whatever lead the following VOB has.
        if (entries[i].kind & 128) records[i].n = 0;
    }
    records.pop_back();
    std::FILE* out = OpenWideOrReport(folder + "/kalpha.args", "w");
    if (!out) {
        StageMessage(3, "%08x : FAILED at %s !%s", static_cast<unsigned>(E_FAIL), PathTail(folder).c_str(), "\n");
        return E_FAIL;
    }
    for (const LeadTimeEntry& r : records)
        std::fprintf(out, "%ld\t%ld\t%c %d,%d,%08x,%d,%d\n", static_cast<long>(r.k), static_cast<long>(r.n), '#', r.vob,
                     r.enc, static_cast<unsigned>(r.result), r.line, r.ownK);
    std::fclose(out);
    StageMessage(0, "\nDone.%s", "\n");
    return 0;
}

} // namespace Velmora
