// Stage allocAUI: every VOB's AUI files cut from its encoded parts' EAUI
// files: the video rebased so that the parts follow each other, each audio
// stream regenerated as a grid of frames from K before the video to N before
// its end, the audio of the next VOB's lead carried over, the gaps between
// parts recorded in gap.info and checked against the audio-gap rules.
#include <filesystem>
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

constexpr HRESULT ALLOC_E_BOUNDARY = static_cast<HRESULT>(0x8000630a);
constexpr HRESULT ALLOC_E_GAPS = static_cast<HRESULT>(0x8000630b);
constexpr std::size_t kBatch = 8192;

// One part's stretch of video on the VOB's time line. offset is handed on to the audio and
// subpicture cuts of the same part, so that their times shift as the video's did. k and n stay 0
// except for k on the first part and n on the last.
struct VideoSpan {
    int part = 0;
    std::uint32_t startDecoding = 0, startPresentation = 0, endDecoding = 0, endPresentation = 0;
    long skipped = 0, written = 0;
    std::uint32_t offset = 0;
    std::string eaui;
    std::int32_t k = 0, n = 0;
};

// A run of frames or lines taken from one EAUI file; a subpicture span fills just the source and
// the counts. carried and tailGap matter in a CarrySlot: the time of the frames left for the next
// VOB, and the time still uncovered after them.
struct AudioSpan {
    int part = 0, type = 0, number = 0;
    std::uint32_t start = 0, end = 0;
    long skipped = 0, written = 0;
    std::string eaui;
    std::uint32_t period = 0, carried = 0, tailGap = 0;
};

struct CarrySlot {
    bool used = false;
    AudioSpan span;
};

// Shortens a folder for messages: /work/VMG/MENU/A becomes VMG/MENU/A, and a path with neither
// mark comes back whole.
std::string PathTail(const std::string& folder)
{
    for (const char* mark : {"VMG/MENU", "VMG/VTS"}) {
        const auto at = folder.find(mark);
        if (at != std::string::npos) return folder.substr(at);
    }
    return folder;
}

// Audio lines in memory, written in batches.
class LineBatch {
public:
    explicit LineBatch(std::FILE* f) : f_(f) { }
    // The file is not owned, so the batch must go before the caller closes it. CutAudio keeps its
    // batch local, which writes out the rest on each return.
    ~LineBatch() { Flush(); }
    void Add(const AuRecord& r)
    {
        text_ += AuiReader::FormatLine(r);
        if (++lines_ == kBatch) Flush();
    }
    void Flush()
    {
        if (!text_.empty()) std::fwrite(text_.data(), 1, text_.size(), f_);
        std::fflush(f_);
        text_.clear();
        lines_ = 0;
    }

private:
    std::FILE* f_;
    std::string text_;
    std::size_t lines_ = 0;
};

} // namespace

// The bases give it the VOB's cell records and the EAUI reader with its timeOffset. One object has
// to handle the VOBs in order, because carry_ and carryFlag_ take audio from one VOB to the next.
// video_ is scratch space for one VOB, audio_ for one stream.
class AuiAllocator : public CellDefTable, public AuiReader {
public:
    explicit AuiAllocator(const std::string& folder) : CellDefTable(folder), folder_(folder) { }

    std::int32_t leadK = 6000;
    std::int32_t leadN = 6000;

    // Cuts the video first, since its spans give the audio and subpictures their offsets and
    // limits. A negative result makes alloc_aui stop at this VOB.
    HRESULT AllocateVob(int vob, int kind, int member)
    {
        const std::string vobFolder = folder_ + "/VOB" + std::to_string(vob);
        const std::string auiList = vobFolder + "/aui.list";
        const std::string esList = vobFolder + "/es.list";
        StageMessage('s', "VOB:%d Video AUI\r", vob);
        LoadVobParts(vob);
        std::error_code ignored;
        std::filesystem::create_directories(vobFolder + "/AUI", ignored);
        std::FILE* out = OpenWideOrReport(vobFolder + "/AUI/Video.0.aui0", "w");
        if (!out) return E_FAIL;
        video_.clear();
        // The first part's video is placed at 65535. Audio starts up to K and a frame earlier, and
        // the unsigned times need that room: with K at 6000 the limit is 59535.
        std::uint32_t previous = 0xFFFF;
        HRESULT result = 0;
        for (const CellRecord& c : Records()) {
            result = CutVideo(out, c, previous);
            if (result < 0) break;
            previous = video_.back().endPresentation;
        }
        if (result >= 0 && !video_.empty()) {
            AuRecord end;
            // A record of kind -1 closes the file, carrying the end times of the last part;
            // CutVideo takes the same kind as the end when it reads groups.
            end.kind = -1;
            end.firstTime = video_.back().endDecoding;
            end.presentation = video_.back().endPresentation;
            end.fieldCount = 4;
            WriteLine(out, end);
            CreateEmptyList(auiList);
            AppendAuiListLine(auiList, 0, 0, "AUI/Video.0.aui");
            CreateEmptyList(esList);
            int index = 0;
            for (const VideoSpan& s : video_)
                AppendEsListLine(esList, index++, s.part, 0, 0, static_cast<std::uint32_t>(s.skipped),
                                 static_cast<std::uint32_t>(s.written), s.eaui);
        }
        std::fclose(out);
        if (result < 0 || video_.empty()) return result;
        const int base = kind & 127;
        // Such a member gets its video alone. carry_ is left as it was, so the next VOB continues
        // from the last one that got as far as the audio.
        if (base == 6 && (member & 15) != 1) return result;
        // A single part gets both leads.
        video_.front().k = leadK;
        video_.back().n = leadN;
        CarrySlot work[8];
        bool workFlag = false;
        AudioGapTable gaps;
        gaps.vobStart = video_.front().startPresentation;
        gaps.vobEnd = video_.back().endPresentation;
        bool skipped = false;
        EncStreamList streams(folder_);
        // The last part decides which streams are made; CutAudio fails when an earlier part lacks
        // one of them.
        streams.SelectAudio(Records().back().enc);
        for (const EncStreamEntry& e : streams.Entries()) {
            StageMessage('s', "VOB:%d %s.%d AUI\r", vob, TypeName(e.type), e.number);
            if (e.number < 0 || e.number > 7) {
                // The carry state and the gap table have eight places.
                StageMessage(3, "%08x : Audio stream No.%d of %s is out of range.%s",
                             static_cast<unsigned>(E_INVALIDARG), e.number, TypeName(e.type), "\n");
                return E_INVALIDARG;
            }
            if (EncStreamList::CheckEaui(e) != S_OK) {
                StageMessage(2,
                             "Skip generating %s.%d AUI. Because her EAUI and/or ADR don't exist otherwise are none "
                             "valid lines.%s",
                             TypeName(e.type), e.number, "\n");
                // The remaining streams are still written, but the VOB ends in E_FAIL.
                skipped = true;
                continue;
            }
            const std::string name = std::string("AUI/") + TypeName(e.type) + "." + std::to_string(e.number) + ".aui";
            std::FILE* f = OpenWideOrReport(vobFolder + "/" + name, "wb");
            if (!f) return E_FAIL;
            // A copy, so that carry_ keeps the former VOB's state until the audio streams are
            // done.
            CarrySlot slot = carry_[e.number];
            // Only the VOB's first part continues the audio of the VOB before.
            bool continues = slot.used && carryFlag_;
            audio_.clear();
            for (VideoSpan& s : video_) {
                result = CutAudio(e.type, e.number, f, s, slot, continues);
                continues = false;
                if (result < 0) break;
            }
            std::fclose(f);
            if (result < 0) return result;
            work[e.number] = slot;
            if (slot.used && slot.span.carried > 0) {
                workFlag = true;
                // need runs from the end of the written frames to the end of the video. Raising n
                // to need - 1 puts the limit one tick after the written end, so a later stream on
                // the same grid stops at the same frame. With frames of 2880, a written end at
                // 192480, video ending at 200000 and n at 6000, two carried frames (5760) and a
                // tail of 1760 make need 7520; n becomes 7519 and the limit 192481.
                const std::uint32_t need = slot.span.tailGap + slot.span.carried;
                if (static_cast<std::uint32_t>(video_.back().n) < need)
                    video_.back().n = static_cast<std::int32_t>(need - 1);
            }
            AppendAuiListLine(auiList, e.type, e.number, name);
            int index = 0;
            for (const AudioSpan& a : audio_)
                AppendEsListLine(esList, index++, a.part, e.type, e.number, static_cast<std::uint32_t>(a.skipped),
                                 static_cast<std::uint32_t>(a.written), a.eaui);
            result = Gaps(vob, e.number, gaps);
            if (result < 0) return result;
        }
        WriteGapInfo(vobFolder, gaps);
        // Outside this range the next VOB does not continue this one's audio, although the slots
        // are still stored.
        if (kind < 1 || kind > 128) workFlag = false;
        // A stream that was skipped or absent leaves an empty slot, which replaces what an earlier
        // VOB had left.
        for (int i = 0; i < 8; ++i) carry_[i] = work[i];
        carryFlag_ = workFlag;
        EncStreamList subs(folder_);
        subs.Select(Records().back().enc, 6, -1);
        for (const EncStreamEntry& e : subs.Entries()) {
            StageMessage('s', "VOB:%d %s.%d AUI\r", vob, TypeName(e.type), e.number);
            if (EncStreamList::CheckEaui(e) != S_OK) {
                StageMessage(2,
                             "Skip generating %s.%d AUI. Because her EAUI and/or ADR don't exist otherwise are none "
                             "valid lines.%s",
                             TypeName(e.type), e.number, "\n");
                skipped = true;
                continue;
            }
            const std::string name = std::string("AUI/") + TypeName(e.type) + "." + std::to_string(e.number) + ".aui";
            std::FILE* f = OpenWideOrReport(vobFolder + "/" + name, "w");
            if (!f) return E_FAIL;
            audio_.clear();
            for (const VideoSpan& s : video_) CutSubpicture(e, f, s);
            std::fclose(f);
            AppendAuiListLine(auiList, 6, e.number, name);
            int index = 0;
            for (const AudioSpan& a : audio_)
                AppendEsListLine(esList, index++, a.part, 6, e.number, static_cast<std::uint32_t>(a.skipped),
                                 static_cast<std::uint32_t>(a.written), a.eaui);
        }
        if (result < 0) return result;
        return skipped ? E_FAIL : result;
    }

private:
    // Copies groups firstInEnc to lastInEnc of one encoded part into the VOB's video file and
    // records the span they cover. The groups ahead of them are read to count their lines and to
    // learn where the cut begins.
    HRESULT CutVideo(std::FILE* out, const CellRecord& c, std::uint32_t previous)
    {
        if (c.firstInEnc < 0 || c.lastInEnc < c.firstInEnc) {
            StageMessage(3, "%08x : CELL information is invalid.%s", static_cast<unsigned>(CELL_E_BAD_RECORD), "\n");
            return CELL_E_BAD_RECORD;
        }
        EncStreamList list(folder_);
        list.Select(c.enc, 0, 0);
        if (list.Entries().empty()) return E_FAIL;
        const EncStreamEntry& e = list.Entries().front();
        File f = TryOpen(e.eauiPath, "r");
        const HRESULT readable = f ? CheckReadable(f.get()) : AUI_E_UNREADABLE;
        if (readable != S_OK) {
            StageMessage(3, "%08x : The AUI file is invalid. (%s) %s", static_cast<unsigned>(readable),
                         e.eauiPath.c_str(), "\n");
            return readable;
        }
        // The origin has to be measured in the file's own times, before the part's offset is
        // known.
        timeOffset = 0;
        VideoSpan s;
        AuGroup g;
        std::uint32_t origin = 0;
        for (int i = 0; i < c.firstInEnc; ++i) {
            ReadGroup(f.get(), g);
            s.skipped += static_cast<long>(g.aus.size());
            origin = g.endPresentation;
        }
        if (c.firstInEnc == 0) {
            std::rewind(f.get());
            // Nothing was skipped, so there is no earlier group's end to take and the first
            // group's start serves. The copy loop reads that group next and relies on the peek not
            // consuming it.
            origin = PeekGroupSummary(f.get()).startPresentation;
        }
        // The distance between the part's own time and its place in the VOB: origin 100000 and
        // previous 65535 give 34465.
        timeOffset = origin - previous;
        bool firstGroup = true;
        for (int i = c.firstInEnc; i <= c.lastInEnc; ++i) {
            ReadGroup(f.get(), g);
            if (g.kind == -1 || g.aus.empty()) {
                StageMessage(2, "The EAUI files is shorter than number of GOPs inquired by CELL%d VOB%d.%s", c.cell,
                             c.vob, "\n");
                break;
            }
            for (const AuRecord& r : g.aus) WriteLine(out, r);
            s.written += static_cast<long>(g.aus.size());
            // The first group seeds the four limits, as the initial 0 would win both minimums.
            if (firstGroup || g.startDecoding < s.startDecoding) s.startDecoding = g.startDecoding;
            if (firstGroup || g.startPresentation < s.startPresentation) s.startPresentation = g.startPresentation;
            if (firstGroup || g.endDecoding > s.endDecoding) s.endDecoding = g.endDecoding;
            if (firstGroup || g.endPresentation > s.endPresentation) s.endPresentation = g.endPresentation;
            firstGroup = false;
        }
        s.part = c.enc;
        s.offset = timeOffset;
        s.eaui = e.eauiPath;
        video_.push_back(s);
        return 0;
    }

    // Writes one stream's frames for one part. The lines are not copied: the first one gives the
    // start u and the length t, and each frame is made from it at u plus a multiple of t. slot
    // comes in with the former VOB's leftover and goes out with this part's, so after the last
    // part it holds what the next VOB needs.
    HRESULT CutAudio(int type, int number, std::FILE* out, VideoSpan& s, CarrySlot& slot, bool continues)
    {
        EncStreamList list(folder_);
        list.Select(s.part, type, number);
        if (list.Entries().empty()) return E_FAIL;
        const EncStreamEntry& e = list.Entries().front();
        File f = TryOpen(e.eauiPath, "r");
        if (!f) return E_FAIL;
        const HRESULT readable = CheckReadable(f.get());
        if (readable != S_OK) {
            StageMessage(3, "%08x : The AUI file is invalid. (%s) %s", static_cast<unsigned>(readable),
                         e.eauiPath.c_str(), "\n");
            return readable;
        }
        // Set ahead of the two reads, so that their times can be compared with those of the video
        // span.
        timeOffset = s.offset;
        std::rewind(f.get());
        const AuRecord first = ReadLine(f.get());
        const AuRecord last = ReadLastLine(f.get());
        const std::uint32_t u = first.firstTime;
        const std::uint32_t t = first.secondTime - u;
        // t divides the distances below, so a first line without length cannot be used.
        if (t == 0) return E_FAIL;
        LineBatch batch(out);
        auto frame = [&](std::uint32_t at) {
            AuRecord r = first;
            r.firstTime = at;
            r.secondTime = at + t;
            r.presentation = at;
            batch.Add(r);
        };
        std::uint32_t start = 0;
        long skipped = 0;
        std::int32_t k = s.k;
        bool continued = false;
        if (continues) {
            const AudioSpan& c = slot.span;
            const std::uint32_t g = c.tailGap;
            if (g > t) {
                StageMessage(3, "can not allow any audio gaps at VOB_BLK boundary.%s", "\n");
                return ALLOC_E_BOUNDARY;
            }
            // This stream's frames must fall exactly on the grid left behind. With the video
            // starting at 65535 and a tail of 1760 the target is 63775; a stream starting at 52255
            // with frames of 2880 skips four and hits it. One tick off fails, as does a stream
            // that starts after the target.
            const std::uint32_t target = s.startPresentation - g;
            const std::uint32_t kk = u < target ? (target - u) / t : 0;
            const std::uint32_t at = u + kk * t;
            if (at != target) {
                StageMessage(3, "can not allow any audio gaps at VOB_BLK boundary.%s", "\n");
                return ALLOC_E_BOUNDARY;
            }
            const std::uint32_t frames = static_cast<std::uint32_t>(c.written);
            // The frames left out of the former VOB go in front of at, made from this part's first
            // line: with the numbers above, two of them start at 58015 and 60895.
            for (std::uint32_t i = 0; i < frames; ++i) frame(at - (frames - i) * t);
            AudioSpan carried = c;
            // The span keeps the source and counts of the former VOB's part and gets its place in
            // this VOB.
            carried.start = at - frames * t;
            carried.end = at;
            audio_.push_back(carried);
            k = 0;
            start = at;
            skipped = static_cast<long>(kk);
            continued = true;
            slot.used = false;
        }
        const std::uint32_t y = s.endPresentation - static_cast<std::uint32_t>(s.n);
        if (!continued) {
            const std::uint32_t x = s.startPresentation - static_cast<std::uint32_t>(k);
            // Rounds down, so that the audio starts at or before the limit: u 50000, limit 59535
            // and t 2880 skip three frames and start at 58640. A stream that begins after the
            // limit starts at u.
            const std::uint32_t kk = u < x ? (x - u) / t : 0;
            start = u + kk * t;
            skipped = static_cast<long>(kk);
        }
        const std::uint32_t lastEnd = last.secondTime;
        std::uint32_t count = 0;
        // Audio that ends before the limit gives its whole frames. Otherwise the last frame must
        // end before the limit, not on it: a distance of 5761 gives two frames of 2880, 5760 just
        // one.
        if (lastEnd < y) {
            count = lastEnd > start ? (lastEnd - start) / t : 0;
        } else {
            const std::uint32_t d = y - start;
            count = d % t != 0 ? d / t : (d / t > 0 ? d / t - 1 : 0);
        }
        const std::uint32_t end = start + count * t;
        CarrySlot next;
        AudioSpan own;
        own.part = s.part;
        own.type = type;
        own.number = number;
        own.start = start;
        own.end = end;
        own.skipped = skipped;
        own.written = static_cast<long>(count);
        own.eaui = e.eauiPath;
        own.period = t;
        // The audio ran out, so nothing is left to carry, and the tail is measured from the
        // stream's end to the limit.
        if (lastEnd < y) {
            next.span = own;
            next.span.tailGap = y - lastEnd;
            next.span.carried = 0;
            next.used = true;
        } else {
            // Counts the frames past the cut that end before the video does and that the source
            // still has. They are not written here; the next VOB can put them in front of its own.
            std::uint32_t m = 0;
            while (end + (m + 1) * t < s.endPresentation && end + (m + 1) * t <= lastEnd) ++m;
            next.used = true;
            next.span = own;
            next.span.start = end;
            next.span.written = static_cast<long>(m);
            next.span.skipped = skipped + static_cast<long>(count);
            next.span.carried = m * t;
            next.span.tailGap = s.endPresentation - (end + m * t);
        }
        for (std::uint32_t i = 0; i < count; ++i) frame(start + i * t);
        if (count > 0) audio_.push_back(own);
        slot = next;
        return 0;
    }

    // Copies the lines that start within the part's video, its start included and its end not.
    // Reading stops at the first line at or past the end, so this counts on lines in time order.
    void CutSubpicture(const EncStreamEntry& e, std::FILE* out, const VideoSpan& s)
    {
        File f = TryOpen(e.eauiPath, "r");
        if (!f) return;
        timeOffset = s.offset;
        AudioSpan span;
        span.part = s.part;
        span.type = 6;
        span.number = e.number;
        span.eaui = e.eauiPath;
        for (;;) {
            AuRecord r = ReadLine(f.get());
            if (r.fieldCount <= 0) break;
            if (r.firstTime < s.startPresentation) {
                ++span.skipped;
                continue;
            }
            if (r.firstTime >= s.endPresentation) break;
            r.presentation = r.secondTime + timeOffset;
            WriteLine(out, r);
            ++span.written;
        }
        if (span.written > 0) audio_.push_back(span);
    }

    // Finds the places where one span's end is not the next one's start, puts up to two of them in
    // the stream's row of the table and has CheckGap judge them. A single span has no such place.
    HRESULT Gaps(int vob, int number, AudioGapTable& table)
    {
        if (audio_.size() < 2) return 0;
        std::uint32_t stop[2] = {0, 0}, length[2] = {0, 0};
        int found = 0;
        for (std::size_t i = 0; i + 1 < audio_.size(); ++i) {
            if (audio_[i].end == audio_[i + 1].start) continue;
            // A third gap would overwrite the second, but found then exceeds 2 and the table is
            // left untouched.
            const int place = found == 0 ? 0 : 1;
            stop[place] = audio_[i].end;
            length[place] = audio_[i + 1].start - audio_[i].end;
            ++found;
        }
        if (found > 2) {
            StageMessage(3, "GAPs shall be muximum twice in VOB%d Audio stream No.%d.%s", vob, number, "\n");
            return ALLOC_E_GAPS;
        }
        if (!stop[0] && !stop[1] && !length[0] && !length[1]) return 0;
        table.stop[number][0] = stop[0];
        table.stop[number][1] = stop[1];
        table.gap[number][0] = length[0];
        table.gap[number][1] = length[1];
        std::string rule;
        const HRESULT hr = CheckGap(table, number, audio_.front().period, rule);
        if (hr < 0)
            StageMessage(3, "Invalid GAP, %s ( VOB%d Audio stream No.%d ) ref VI4-139.%s", rule.c_str(), vob, number,
                         "\n");
        return hr;
    }

    std::string folder_;
    std::vector<VideoSpan> video_;
    std::vector<AudioSpan> audio_;
    CarrySlot carry_[8];
    bool carryFlag_ = false;

public:
    // Times are in 90 kHz ticks, so 3600 stands for 40 ms. The table may be changed: a gap found
    // alone in the second place moves to the first, which the later checks rely on. rule is filled
    // when the result is negative.
    static HRESULT CheckGap(AudioGapTable& table, int number, std::uint32_t t, std::string& rule)
    {
        std::uint32_t* stop = table.stop[number];
        std::uint32_t* gap = table.gap[number];
        if (stop[0] == 0 && stop[1] != 0) {
            stop[0] = stop[1];
            gap[0] = gap[1];
            stop[1] = gap[1] = 0;
        }
        if (t < gap[0] || t < gap[1]) {
            rule = "Length of an audio gap shall less than the period of the access unit. VIX-64 K1.2.";
            return static_cast<HRESULT>(0x80006500);
        }
        if (stop[0] == 0) return 0;
        if (stop[0] < table.vobStart + 3600) {
            rule = "40msec <= VOB_A_STP_PTM1. VI4-139 ";
            return static_cast<HRESULT>(0x80006501);
        }
        // With vobEnd at 200000, the first gap has to end before 196400.
        if (stop[0] + gap[0] + 3600 >= table.vobEnd) {
            rule = "VOB_A_STP_PTM1 + GAP_LEN1 + 40msec <= VOB_E_PTM. VI4-139 ";
            return static_cast<HRESULT>(0x80006502);
        }
        if (stop[1] != 0) {
            if (stop[1] <= stop[0] + gap[0] + Discaro::Dvd::PTS_CLOCK_HZ) {
                rule = "VOB_A_STP_PTM1 + GAP_LEN1 + 1sec <= VOB_A_STP_PTM2. VI4-140 ";
                return static_cast<HRESULT>(0x80006503);
            }
            if (stop[1] + gap[1] + 3600 >= table.vobEnd) {
                rule = "VOB_A_STP_PTM2 + GAP_LEN2 + 40msec <= VOB_E_PTM. VI4-140 ";
                return static_cast<HRESULT>(0x80006504);
            }
            if (stop[1] <= stop[0]) {
                rule = "VOB_A_STP_PTM1 < VOB_A_STP_PTM2. VI4-140 ";
                return static_cast<HRESULT>(0x80006505);
            }
        }
        return 0;
    }
};

// Applies the same check as Gaps without an allocator, including the move of a lone second gap in
// the caller's table.
HRESULT CheckAudioGap(AudioGapTable& table, int number, std::uint32_t period, std::string& rule)
{
    return AuiAllocator::CheckGap(table, number, period, rule);
}

// Returns 1 when the VOBs went through, otherwise the negative code of the first one that failed;
// the VOBs after it are not cut.
int alloc_aui(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : ".";
    StageMessage(0, "Allocating AUI files at %s ...%s", PathTail(folder).c_str(), "\n");
    AppendHistoryW(folder, "%-20s %s\n", "allocAUI", "2.00.1");
    SetLogIdentity(u"allocAUI", Discaro::Text::Utf8ToUtf16(folder));
    SetStageIdentity("allocAUI", folder);
    VobStructList structure;
    if (structure.Load(folder) <= 0) return E_INVALIDARG;
    // Leads are matched to VOBs by position, so the loop needs as many entries here as the
    // structure has.
    LeadTimeList leads;
    leads.Load(folder, static_cast<int>(structure.Entries().size()));
    AuiAllocator allocator(folder);
    HRESULT result = 1;
    for (std::size_t i = 0; i < structure.Entries().size(); ++i) {
        const VobStructEntry& e = structure.Entries()[i];
        const LeadTimeEntry& l = leads.Entries()[i];
        StageMessage('s', "VOB:%d  K:%d N:%d\r", e.vob, l.k, l.n);
        allocator.leadK = l.k;
        allocator.leadN = l.n;
        const HRESULT hr = allocator.AllocateVob(e.vob, e.kind, e.member);
        if (hr < 0) {
            result = hr;
            break;
        }
    }
    if (result >= 0) {
        StageMessage(0, "Done.%s", "\n");
        return 1;
    }
    StageMessage(3, "%08x : FAILED at %s !%s", static_cast<unsigned>(result), PathTail(folder).c_str(), "\n");
    return result;
}

} // namespace Velmora
