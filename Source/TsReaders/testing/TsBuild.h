/*
 * Turns field values into the bytes of transport packets. The section and PES builders return a
 * payload, and Plain or MakeStuffed wraps it in one packet through Make, which writes the final
 * layout. A section already begins with its pointer_field, so it goes in directly as the payload
 * of a packet with the start flag set. Values are written as given, without checks for
 * consistency, so a caller can also build malformed packets. A packet holds at most 184 payload
 * bytes; the caller splits anything longer, since Make drops what does not fit.
 */
#pragma once
// Transport packets built by hand for tests: PAT, PMT (with program
// descriptors), PES starts and continuations, DIT and SIT sections and the
// camcorder's auxiliary packets, each exactly 188 bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace TsBuild {

using Bytes = std::vector<std::uint8_t>;

struct Packet {
    unsigned pid = 0;
    bool start = false;
    unsigned counter = 0;
    // Goes into the length byte unchanged: 0 gives a lone length byte without flags, and 184 or
    // 255 describes a field running past the packet, for rejection cases.
    int adaptationLength = -1; // -1: none
    std::uint8_t adaptationFlags = 0;
    Bytes adaptationBody; // after the flag byte
    Bytes payload; // padded with 0xFF to the packet's end
    // Sets only the header bit; bytes in payload are copied whatever it says.
    bool payloadPresent = true;
    bool transportError = false;
    unsigned scrambling = 0;
};

inline Bytes Make(const Packet& p)
{
    Bytes out(188, 0xFF);
    out[0] = 0x47;
    out[1] = static_cast<std::uint8_t>((p.transportError ? 0x80 : 0) | (p.start ? 0x40 : 0) | ((p.pid >> 8) & 0x1F));
    out[2] = static_cast<std::uint8_t>(p.pid);
    const unsigned afc = (p.adaptationLength >= 0 ? 2 : 0) | (p.payloadPresent ? 1 : 0);
    out[3] = static_cast<std::uint8_t>((p.scrambling << 6) | (afc << 4) | (p.counter & 15));
    std::size_t at = 4;
    if (p.adaptationLength >= 0) {
        out[at++] = static_cast<std::uint8_t>(p.adaptationLength);
        if (p.adaptationLength > 0) {
            out[at] = p.adaptationFlags;
            for (std::size_t i = 0; i < p.adaptationBody.size() && at + 1 + i < 188; ++i)
                out[at + 1 + i] = p.adaptationBody[i];
            // The length counts the flag byte but not itself, so a length of 7 puts the payload at
            // offset 4 + 1 + 7 = 12. With an oversized length, at passes 188 and the payload loop
            // writes nothing.
            at += static_cast<std::size_t>(p.adaptationLength);
        }
    }
    for (std::size_t i = 0; i < p.payload.size() && at + i < 188; ++i) out[at + i] = p.payload[i];
    return out;
}

// A packet with payload only (padded with 0xFF).
inline Bytes Plain(unsigned pid, bool start, unsigned counter, const Bytes& payload)
{
    Packet p;
    p.pid = pid;
    p.start = start;
    p.counter = counter;
    p.payload = payload;
    return Make(p);
}

// A payload whose adaptation field stuffs it to exactly its size.
inline Bytes MakeStuffed(unsigned pid, bool start, unsigned counter, const Bytes& payload)
{
    Packet p;
    p.pid = pid;
    p.start = start;
    p.counter = counter;
    p.payload = payload;
    // The length byte takes one of the 184 bytes, hence 183: a payload of 100 gets length 83 (4 +
    // 1 + 83 + 100 = 188), and one of 183 gets length 0. A full 184 bytes leaves no room for the
    // field, so none is made.
    if (payload.size() < 184) p.adaptationLength = static_cast<int>(183 - payload.size());
    return Make(p);
}

inline void Append(Bytes& to, const Bytes& b)
{
    to.insert(to.end(), b.begin(), b.end());
}

// A section with pointer_field 0, CRC bytes 0x12345678 (not checked by
// the readers). body: the bytes after the 8-byte common header.
inline Bytes Section(std::uint8_t tableId, unsigned idExt, unsigned version, bool currentNext, const Bytes& body)
{
    // section_length counts what follows it: five more header bytes, the body and four CRC bytes.
    // A PAT with one program has a body of 4 and so a length of 13.
    const unsigned length = static_cast<unsigned>(5 + body.size() + 4);
    Bytes s{0x00,
            tableId,
            static_cast<std::uint8_t>(0xB0 | ((length >> 8) & 0x0F)),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(idExt >> 8),
            static_cast<std::uint8_t>(idExt),
            static_cast<std::uint8_t>(0xC0 | ((version & 31) << 1) | (currentNext ? 1 : 0)),
            0x00,
            0x00};
    s.insert(s.end(), body.begin(), body.end());
    for (std::uint8_t b : {0x12, 0x34, 0x56, 0x78}) s.push_back(b);
    return s;
}

struct Program {
    unsigned number;
    unsigned pid;
};

inline Bytes PatBytes(const std::vector<Program>& programs, unsigned version = 0)
{
    // Four bytes per program: the number, then the PID under three set reserved bits. PIDs must
    // stay within 13 bits or they spill into those bits.
    Bytes body;
    for (const Program& p : programs)
        for (std::uint8_t b : {std::uint8_t(p.number >> 8), std::uint8_t(p.number), std::uint8_t(0xE0 | (p.pid >> 8)),
                               std::uint8_t(p.pid)})
            body.push_back(b);
    return Section(0x00, 1, version, true, body);
}

struct Stream {
    std::uint8_t type;
    unsigned pid;
};

inline Bytes PmtBytes(unsigned program, unsigned pcrPid, const Bytes& descriptors, const std::vector<Stream>& streams,
                      unsigned version = 0, bool currentNext = true)
{
    // The PCR PID and the length of the program descriptors precede the descriptors; each stream
    // entry then ends in 0xF0 0x00, an empty descriptor list of its own.
    Bytes body{std::uint8_t(0xE0 | (pcrPid >> 8)), std::uint8_t(pcrPid), std::uint8_t(0xF0 | (descriptors.size() >> 8)),
               std::uint8_t(descriptors.size())};
    body.insert(body.end(), descriptors.begin(), descriptors.end());
    for (const Stream& s : streams)
        for (std::uint8_t b :
             {s.type, std::uint8_t(0xE0 | (s.pid >> 8)), std::uint8_t(s.pid), std::uint8_t(0xF0), std::uint8_t(0x00)})
            body.push_back(b);
    return Section(0x02, program, version, currentNext, body);
}

// The camcorder's registration descriptor: "TSPX" and its flag byte.
inline Bytes TspxDescriptor(std::uint8_t flags)
{
    return {0x05, 0x05, 'T', 'S', 'P', 'X', flags};
}

inline Bytes PtsBytes(std::uint64_t pts, std::uint8_t prefix = 0x20)
{
    // The 33 bits are split 3, 15 and 15, each group closed by a marker bit of 1. A pts of 90000
    // (0x15F90) becomes 21 00 05 BF 21.
    return {std::uint8_t(prefix | ((pts >> 29) & 0x0E) | 1), std::uint8_t(pts >> 22),
            std::uint8_t(((pts >> 14) & 0xFE) | 1), std::uint8_t(pts >> 7), std::uint8_t(((pts << 1) & 0xFE) | 1)};
}

// A PES header (with a PTS when pts >= 0) followed by data.
inline Bytes PesStart(std::uint8_t streamId, long long pts, const Bytes& data, unsigned pesLength = 0)
{
    // pesLength is not derived from data: 0 leaves the length open, and a caller wanting a true
    // one passes 3 + 5 + data size with a PTS, or 3 + data size without.
    Bytes b{0,
            0,
            1,
            streamId,
            std::uint8_t(pesLength >> 8),
            std::uint8_t(pesLength),
            0x80,
            std::uint8_t(pts >= 0 ? 0x80 : 0x00),
            std::uint8_t(pts >= 0 ? 5 : 0)};
    if (pts >= 0) {
        const Bytes p = PtsBytes(static_cast<std::uint64_t>(pts));
        b.insert(b.end(), p.begin(), p.end());
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// An MPEG-2 sequence header (no matrices) with its sequence extension.
inline Bytes SequenceHeader(unsigned width, unsigned height, std::uint8_t aspect = 2, std::uint8_t rate = 4,
                            unsigned bitRate400 = 15000, unsigned vbv = 112)
{
    // Width and height share the middle byte of three: 720 by 480 gives 2D 01 E0. The bit rate is
    // in units of 400 bit/s, so 15000 means 6 Mbit/s.
    return {0x00,
            0x00,
            0x01,
            0xB3,
            std::uint8_t(width >> 4),
            std::uint8_t(((width & 15) << 4) | (height >> 8)),
            std::uint8_t(height),
            std::uint8_t((aspect << 4) | rate),
            std::uint8_t(bitRate400 >> 10),
            std::uint8_t(bitRate400 >> 2),
            std::uint8_t(((bitRate400 & 3) << 6) | 0x20 | (vbv >> 5)),
            std::uint8_t((vbv & 31) << 3),
            0x00,
            0x00,
            0x01,
            0xB5,
            0x14,
            0x82,
            0x00,
            0x01,
            0x00,
            0x00};
}

} // namespace TsBuild
