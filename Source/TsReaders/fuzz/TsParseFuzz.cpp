// Any bytes, cut into 188-byte packets, through the header reader, a PAT, a
// PMT and a PES state on every PID the tables name.
#include "TsReaders/TsReaders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The tables and PES states live across the packets of one input, so sections and PES data can
// span several. A tail shorter than 188 bytes is ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PatSection pat;
    PmtSection pmt;
    PesState pes[2];
    // 0 means not known yet: PID 0 always takes the PAT branch, so it never matches these.
    std::uint32_t pmtPid = 0, pids[2] = {0, 0};
    for (std::size_t at = 0; at + kTsPacketSize <= size; at += kTsPacketSize) {
        TsCursor cursor;
        cursor.Set(data + at);
        TsPacketHeader h;
        ParsePacketHeader(h, cursor);
        // A payload may end exactly at the packet's end, even with length 0, so only going past it
        // aborts.
        if (h.payload && (h.payload < data + at || h.payload + h.payloadLength > data + at + kTsPacketSize))
            std::abort();
        if (h.pid == 0) {
            pat.Feed(h);
            if (pat.FirstProgramPid() != kTsNullPid) pmtPid = pat.FirstProgramPid();
        } else if (h.pid == pmtPid) {
            pmt.Feed(h);
            pids[0] = pmt.FirstPidOfTypes({1, 2});
            pids[1] = pmt.FirstPidOfTypes({3, 4, 15});
            (void)pmt.FindProgramDescriptor(5);
        } else {
            for (int i = 0; i < 2; ++i) {
                if (h.pid != pids[i]) continue;
                pes[i].Take(h);
                if (pes[i].data && pes[i].data + pes[i].dataLength > data + at + kTsPacketSize) std::abort();
                if (pes[i].headerInPacket) {
                    // headerInPacket guarantees that pesStart points into this packet. Adding 6 to
                    // the length meets the total that InspectPesStart compares with.
                    PesStartInfo info;
                    (void)InspectPesStart(pes[i].pesStart, pes[i].pesAvailable, pes[i].pesPacketLength + 6, info);
                }
            }
        }
    }
    return 0;
}
