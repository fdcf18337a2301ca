/*
 * Makes the input of a composing run and takes the packs of its output apart again. Small
 * generators give stream bytes with patterns that show misplaced data, and the working folder's
 * constructor writes them to disk beside the lists that describe them. The unit sizes and counts
 * in those lists are written by hand, so a change to a generator must be carried into each list
 * that counts its bytes. A test makes the folder, may overwrite single files, and passes the
 * option string to the run.
 */
#pragma once
// A hand-made working folder of one VOB of eight packs: a navigation pack
// opening cell 1, three video packs (the last ending the sequence), AC-3,
// 16-bit and 8-bit WAVE as LPCM, and a pack of one MPEG audio packet. Every
// file the scheduler would write is written here by hand, small enough to
// hold against the bytes; tests change single files to make faults.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "StreamFixtures.h"
#include "TestFiles.h"

namespace VobsmithTest {

// The defaults fit the one navigation pack of the folder below: sector 0, and 7 as the last of
// eight packs counted from 0.
struct NaviFields {
    std::uint32_t angleMode = 0;
    std::uint32_t lbn = 0;
    std::uint32_t sPtm = 0x1000;
    std::uint32_t ePtm = 0x5000;
    std::uint32_t seEPtm = 0x5000;
    std::uint32_t cEltm = 0x00000001;
    std::uint32_t angleDest[9] = {};
    std::uint32_t vobuEa = 7;
    std::uint8_t vobIdn = 1;
    std::uint8_t cellIdn = 1;
};

inline std::string NaviRecord(const NaviFields& f)
{
    // The record has a fixed size and starts as zeros, so offsets not written below stay zero. The
    // lambda overwrites four bytes in place and needs at + 4 to stay within 560.
    std::string r(560, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&r[at], Le(v, 4).data(), 4); };
    put32(0, f.angleMode);
    put32(4, f.lbn);
    put32(8, f.sPtm);
    put32(12, f.ePtm);
    put32(16, f.seEPtm);
    put32(20, f.cEltm);
    for (int i = 0; i < 9; ++i) put32(24 + 4 * i, f.angleDest[i]);
    put32(80, f.vobuEa);
    // These 42 words fill bytes 96 to 263 with a value other than the zero fill.
    for (int i = 0; i < 42; ++i) put32(96 + 4 * i, 0x3FFFFFFF);
    // These two are constants equal to the default sPtm and ePtm; a test that changes those fields
    // does not move them.
    put32(544, 0x1000);
    put32(548, 0x5000);
    r[558] = static_cast<char>(f.vobIdn);
    r[559] = static_cast<char>(f.cellIdn);
    return r;
}

// Bytes of the synthetic streams.
// A header, an I picture and a P picture of lastPicture stream bytes (the
// access-unit files count 4 more for the end code).
inline std::string VideoStream(std::size_t lastPicture = 1958)
{
    // The explicit lengths keep the zero bytes of the start codes, at which a plain literal would
    // end. The units are 100, 3000 and lastPicture bytes, 5058 in all by default. lastPicture must
    // be at least 4, as the start code is taken off it unsigned.
    std::string es = std::string("\x00\x00\x01\xB3", 4) + std::string(96, 'h');
    es += std::string("\x00\x00\x01\x00", 4) + std::string(2996, 'i');
    es += std::string("\x00\x00\x01\x00", 4) + std::string(lastPicture - 4, 'p');
    return es;
}

inline std::string Mp2Frames(int count)
{
    std::string s;
    // Each frame is 2 + 574 = 576 bytes and is filled with its own digit, so a lost or swapped
    // frame shows in the bytes.
    for (int i = 0; i < count; ++i) s += std::string("\xFF\xFD", 2) + std::string(574, static_cast<char>('0' + i));
    return s;
}

inline std::string Samples(std::size_t n)
{
    std::string s(n, '\0');
    // The bytes run 3, 10, 17 and so on, and repeat only after 256, so neighbours differ and a
    // swap or shift is seen.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& root) : w(root)
    {
        const std::string src = w + "/src/";
        Put(w + "/INFO/contents.info", "NUM_PGCS 1\nNUM_ENCS 1\nNUM_VOBS 1\nSECTOR_HEADER 0\nSCRAMBLE 0\n");
        Put(w + "/INFO/es.globals", "0 0 NTSC MPEG2\n2 0 384\n5 2 0 0 1 128 0 0\n5 3 0 0 1 128 0 0\n");
        Put(w + "/packinfo.list", "8\n");
        Put(w + "/vob_struct.info", "1\n");
        Put(w + "/interleave.info", "1 0 8\n");
        Put(w + "/VOB1/pack.info", PackInfo());
        Put(w + "/VOB1/aui.list",
            "# streams\n0 0 video.aui\n2 0 ac3.aui\n11 1 mp2.aui\n5 2 lpcm2.aui\n5 3 lpcm3.aui\n");
        Put(w + "/VOB1/video.aui", "0 0 0 100 0 0\n1 2000 1000 3000 0 0\n2 5000 4000 1962 0 1\n");
        Put(w + "/VOB1/ac3.aui", "0 2000 2000 1536\n0 2b40 2b40 1536\n");
        Put(w + "/VOB1/mp2.aui", "0 2000 2000 576\n0 2870 2870 576\n0 30e0 30e0 576\n0 3950 3950 576\n");
        std::string lpcm;
        // Seven units of 320 bytes are the 2240 sample bytes of each WAVE file written below.
        for (int i = 0; i < 7; ++i) lpcm += "0 2000 2000 320\n";
        Put(w + "/VOB1/lpcm2.aui", lpcm);
        Put(w + "/VOB1/lpcm3.aui", lpcm);
        Put(w + "/VOB1/BITGEN/navi.dat", NaviRecord(NaviFields()));
        std::string cell = "CELL 1\n0\n1 JPX0Y0300001\n";
        // Counting the JPX0Y0300001 line as 0, forty lines follow, of which only number 10 is
        // filled.
        for (int i = 1; i < 41; ++i) cell += i == 10 ? "1 ABCDE0000001\n" : "0\n";
        Put(w + "/INFO/vob01.info", cell);

        Put(src + "v.m2v", VideoStream());
        std::string ac3;
        for (int i = 0; i < 2; ++i) ac3 += Ac3Frame(0x1C, 1536, static_cast<char>('x' + i));
        Put(src + "a.ac3", ac3);
        Put(src + "a.mp2", Mp2Frames(4));
        Put(src + "a16.wav", Wave(Samples(2240)));
        WaveShape eight;
        eight.bits = 8;
        eight.channels = 2;
        // Two channels of one byte each, so the 2240 bytes are 1120 sample frames.
        eight.blockAlign = 2;
        Put(src + "a8.wav", Wave(Samples(2240), eight));

        Put(w + "/ENC/ENC1/Video.0.eaui",
            "0 00000000 00000000      100 0 0\r\n1 00000000 00000000     3000 0 0\r\n"
            "2 00000000 00000000     1962 0 1\r\n");
        Put(w + "/ENC/ENC1/AC3.0.eaui", "0 00000000 00000b40     1536\r\n0 00000b40 00001680     1536\r\n");
        // Times here start at 0, while mp2.aui has the same steps from 0x2000: 0x870 here is
        // 0x2870 there.
        Put(w + "/ENC/ENC1/AudioM.1.eaui",
            "0 00000000 00000870      576\r\n0 00000870 000010e0      576\r\n"
            "0 000010e0 00001950      576\r\n0 00001950 000021c0      576\r\n");
        std::string units;
        // Each unit starts where the last one ended, 150 further on: 0 to 0x96, 0x96 to 0x12c, and
        // the seventh ends at 0x41a.
        for (unsigned i = 0; i < 7; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "0 %08x %08x      320\r\n", i * 150, (i + 1) * 150);
            units += line;
        }
        Put(w + "/ENC/ENC1/LPCM.2.eaui", units);
        Put(w + "/ENC/ENC1/LPCM.3.eaui", units);
        // The number before each path is the count of that stream's units, 3, 2, 4, 7 and 7, and
        // must follow the access-unit files above.
        Put(w + "/VOB1/es.list",
            "0  1  0  0          0          3 " + src + "v.m2v\n" + "0  1  2  0          0          2 " + src +
                "a.ac3\n" + "0  1 11  1          0          4 " + src + "a.mp2\n" +
                "0  1  5  2          0          7 " + src + "a16.wav\n" + "0  1  5  3          0          7 " + src +
                "a8.wav\n");
    }

    // After the first line, the eight lines with a rising first value, 12345678 to 12346600, are
    // the packs. The line starting with 11 belongs to the pack above it and names the MPEG audio
    // stream of aui.list.
    static std::string PackInfo()
    {
        return "0 0 10 1 0\n"
               "12345678 123 0 0 0 2000 1000\n"
               "12345a00 0 0 0 0\n"
               "12345c00 0 2 0 0 2000\n"
               "12345e00 0 5 2 0 2000\n"
               "12346000 0 5 3 0 2000\n"
               "12346200 0 1 1 1\n"
               "11 0 2013 2000\n"
               "12346400 0 0 0 1000\n"
               "12346600 0 -1\n";
    }

    std::string Options(const std::string& output = "", int discType = 0) const
    {
        // Commas part the fields, so neither path may contain one. An empty output means
        // out/VTS_01_1.VOB under the root.
        return "a,b,c,d,5,5,e," + w + ",f," + std::to_string(discType) + "," +
            (output.empty() ? w + "/out/VTS_01_1.VOB" : output);
    }

    std::string w;
};

// One PES packet of a pack.
struct Packet {
    std::uint8_t streamId;
    std::size_t offset; // of its start code in the pack
    std::string header; // the bytes after the length up to the data
    // For private stream 1 this still begins with the sub-stream header.
    std::string data;
};

// The packets of a 2048-byte pack: header bytes by the MPEG-2 flags.
inline std::vector<Packet> Packets(const std::string& pack)
{
    std::vector<Packet> out;
    // The pack header is 14 bytes, and the low three bits of its last byte count the stuffing
    // bytes after it. The pack must therefore hold at least 14 bytes.
    std::size_t at = 14 + (static_cast<unsigned char>(pack[13]) & 7);
    while (at + 6 <= pack.size()) {
        if (pack.compare(at, 3, std::string("\x00\x00\x01", 3)) != 0) break;
        const auto id = static_cast<std::uint8_t>(pack[at + 3]);
        const std::size_t length =
            (static_cast<unsigned char>(pack[at + 4]) << 8) | static_cast<unsigned char>(pack[at + 5]);
        Packet p{id, at, "", ""};
        std::size_t body = at + 6;
        // System header, padding and private stream 2 packets have no flag bytes, so their data
        // follows the length directly.
        if (id != 0xBB && id != 0xBE && id != 0xBF) {
            // The third byte counts the optional header bytes after it. With a length of 2028 and
            // a count of 5, the header is 8 bytes and the data 2020.
            const std::size_t headerLength = static_cast<unsigned char>(pack[body + 2]);
            p.header = pack.substr(body, 3 + headerLength);
            p.data = pack.substr(body + 3 + headerLength, length - 3 - headerLength);
        } else {
            p.data = pack.substr(body, length);
        }
        out.push_back(p);
        // A packet at 14 with a length of 2028 ends at 14 + 6 + 2028 = 2048, which ends the walk.
        at = body + length;
    }
    return out;
}

} // namespace VobsmithTest
