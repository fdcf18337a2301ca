// mux.status: the multiplex statistics of the VOB closed last, as UTF-16LE
// text with CR LF line ends.
#include "Base/DvdNumbers.h"
#include "BitgenLog.h"
#include "ComposeState.h"

namespace Vobsmith {

namespace {

// WriteDecimal64 takes the number as two 32-bit halves, the low half first.
void Decimal(WorkFile& f, std::uint64_t value)
{
    f.WriteDecimal64(static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32));
}

bool HasPackets(const VobState& v, int slot)
{
    return v.stats[slot].packets != 0;
}

// The per-stream breakdown of one statistic (packets, header or payload
// bytes); payload lines are written in full decimal.
template <typename Value>
void Breakdown(WorkFile& f, const VobState& v, Value value, bool decimal)
{
    // Labels fill 39 characters, here 4 + 35, so that the numbers line up in one column. With
    // always set a line is printed even at zero; otherwise a zero drops the line.
    auto line = [&](const char* label, std::uint64_t n, bool always) {
        if (!always && n == 0) return;
        if (decimal) {
            f.WriteFormatted("    %-35s", label);
            Decimal(f, n);
            f.WriteFormatted("\n");
        } else {
            f.WriteFormatted("    %-35s%lu\n", label, static_cast<unsigned long>(n));
        }
    };
    auto number = [&](std::uint64_t n) {
        if (decimal) {
            Decimal(f, n);
            f.WriteFormatted("\n");
        } else {
            f.WriteFormatted("%lu\n", static_cast<unsigned long>(n));
        }
    };
    line("Video", value(SLOT_VIDEO), true);
    std::uint64_t audio = 0;
    bool anyAudio = false;
    // Slots 1 to 8 hold the main audio streams and 9 to 16 their AudioE parts, so stream 2 uses
    // slots 3 and 11. The total takes in both. Whether a stream is listed depends on its packets
    // and not on the value shown, which gives the three tables the same audio rows.
    for (int s = 1; s <= 16; ++s) {
        audio += value(s);
        anyAudio = anyAudio || HasPackets(v, s);
    }
    if (anyAudio) {
        line("Audio", audio, true);
        for (int i = 0; i < 8; ++i) {
            if (!HasPackets(v, 1 + i)) continue;
            f.WriteFormatted("     Audio%d  %-26s", i, BitgenLog::KindName(v.audioKinds[1 + i]));
            number(value(1 + i));
            if (HasPackets(v, 9 + i)) {
                f.WriteFormatted("             AudioE                    ");
                number(value(9 + i));
            }
        }
    }
    std::uint64_t subp = 0;
    bool anySubp = false;
    // Slots 17 to 48 are the 32 sub-picture streams, numbered from 0 in the text: slot 20 prints
    // as Sub-picture3.
    for (int s = 17; s <= 48; ++s) {
        subp += value(s);
        anySubp = anySubp || HasPackets(v, s);
    }
    if (anySubp) {
        f.WriteFormatted("    Sub-picture                        ");
        number(subp);
        for (int s = 17; s <= 48; ++s) {
            if (!HasPackets(v, s)) continue;
            f.WriteFormatted("     Sub-picture%d                      ", s - 17);
            number(value(s));
        }
    }
    line("VBI data", value(SLOT_VBI), false);
    line("PCI data", value(SLOT_NAVI), false);
    line("DSI data", value(SLOT_DSI), false);
    line("Padding", value(SLOT_PADDING), false);
}

} // namespace

// Writes the stream counts, the three breakdowns and the overhead from the counters in v, which it
// only reads. False means that the file could not be opened.
bool WriteMuxStatus(const std::string& workFolder, const VobState& v)
{
    WorkFile f;
    if (!f.Open(workFolder + "/mux.status", "w", 0)) return false;
    f.WriteFormatted("\nMultiplex statistics of VOB#%d\n", v.vob);
    f.WriteFormatted("Elementary streams\n");
    f.WriteFormatted("------------------\n");
    // A video, sub-picture or VBI stream counts as present once it has header bytes; the audio
    // count comes ready-made from v.
    f.WriteFormatted("Number of video elementary stream     %d\n", v.stats[SLOT_VIDEO].header != 0 ? 1 : 0);
    f.WriteFormatted("          audio elementary stream     %d\n", v.audioStreams);
    int subpStreams = 0;
    for (int s = 17; s <= 48; ++s)
        if (v.stats[s].header != 0) ++subpStreams;
    f.WriteFormatted("          sub-picture data            %d\n", subpStreams);
    f.WriteFormatted("          VBI         data            %d\n\n", v.stats[SLOT_VBI].header != 0 ? 1 : 0);

    f.WriteFormatted("Table of the multiplexing overhead\n");
    f.WriteFormatted("----------------------------------\n");
    f.WriteFormatted("Total number of packs                  %lu\n", static_cast<unsigned long>(v.packs));
    f.WriteFormatted("Total number of system headers         %lu\n", static_cast<unsigned long>(v.systemHeaders));
    f.WriteFormatted("Total number of bytes in stream        ");
    // Packs share one fixed size, so the stream length is a product and needs no counter of its
    // own.
    Decimal(f, v.packs * Discaro::Dvd::PACK_SIZE);
    f.WriteFormatted("\n");
    f.WriteFormatted("\n");

    std::uint64_t packets = 0;
    std::uint64_t headers = 0;
    std::uint64_t payloads = 0;
    // The totals run over the whole stats array, whichever lines Breakdown goes on to print.
    for (const SlotStats& s : v.stats) {
        packets += s.packets;
        headers += s.header;
        payloads += s.payload;
    }
    f.WriteFormatted("Total number of PES packets            %lu\n", static_cast<unsigned long>(packets));
    // The lambda picks the statistic for a slot, which lets one layout serve packets, header bytes
    // and payload bytes.
    Breakdown(
        f, v, [&](int s) { return v.stats[s].packets; }, false);
    f.WriteFormatted("\n");
    f.WriteFormatted("Total size of PES headers              %lu\n", static_cast<unsigned long>(headers));
    Breakdown(
        f, v, [&](int s) { return v.stats[s].header; }, false);
    f.WriteFormatted("\n");
    f.WriteFormatted("%-39s", "Total size of PES payloads");
    Decimal(f, payloads);
    f.WriteFormatted("\n");
    Breakdown(
        f, v, [&](int s) { return v.stats[s].payload; }, true);

    // Overhead is the PES headers, 14 bytes a pack, 24 bytes a system header, and the payloads of
    // the navigation and padding slots. 100 packs with 10 system headers give 1400 + 240 = 1640
    // bytes before the PES parts are added. VBI payload is left out of the sum.
    const std::uint64_t overhead = headers + 14 * v.packs + 24 * v.systemHeaders + v.stats[SLOT_NAVI].payload +
        v.stats[SLOT_DSI].payload + v.stats[SLOT_PADDING].payload;
    f.WriteFormatted("\nMultiplex overhead\n");
    f.WriteFormatted("------------------\n");
    f.WriteFormatted("Overhead Bytes                         %lu\n", static_cast<unsigned long>(overhead));
    // A VOB without packs would mean a division by zero, so it reports 0.00%.
    const double total = static_cast<double>(v.packs) * Discaro::Dvd::PACK_SIZE;
    f.WriteFormatted("Overhead/Total                         %.2lf%%\n",
                     total > 0 ? static_cast<double>(overhead) * 100.0 / total : 0.0);
    f.WriteFormatted("\n");
    return true;
}

} // namespace Vobsmith
