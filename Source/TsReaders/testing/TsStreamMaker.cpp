/*
 * Cuts encoded video and audio into pictures and frames, wraps each in a PES and interleaves them
 * by time stamp with tables, SIT, DIT and auxiliary packets. MakeStream drives this segment by
 * segment, and all output goes through one Writer, which holds the continuity counters and the
 * packet count. Because the Writer outlives the segments, counters run on across their borders.
 * Beside the stream it records the elementary bytes written and the DIT positions, so that a
 * reader's output can be compared with them.
 */
#include "TsStreamMaker.h"

#include "TsReaders/testing/TsBuild.h"

#include <fstream>
#include <iterator>

namespace TsMaker {

namespace {

using TsBuild::Bytes;

// A file that cannot be opened gives no bytes, so its segment ends up with tables but without
// pictures.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Video access units: each picture with the sequence and GOP headers in front of it.
std::vector<Bytes> SplitVideo(const Bytes& es)
{
    std::vector<std::size_t> starts;
    // Sequence header, GOP header and picture in a row make one unit starting at the first of
    // them; a picture without headers starts its own.
    bool pending = false; // a header opened a unit that its picture belongs to
    for (std::size_t i = 0; i + 3 < es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
        const std::uint8_t code = es[i + 3];
        if (code == 0xB3 || code == 0xB8) {
            if (!pending) starts.push_back(i);
            pending = true;
        } else if (code == 0x00) {
            if (!pending) starts.push_back(i);
            pending = false;
        }
    }
    std::vector<Bytes> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
        units.emplace_back(es.begin() + static_cast<long>(starts[k]), es.begin() + static_cast<long>(end));
    }
    // Bytes ahead of the first start code found go to the first unit, so that the units joined
    // together equal the input.
    if (!starts.empty() && starts[0] != 0)
        units.front().insert(units.front().begin(), es.begin(), es.begin() + static_cast<long>(starts[0]));
    return units;
}

// The unit with a scene record before the first slice of its picture.
Bytes WithSceneRecord(Bytes unit, unsigned number)
{
    bool picture = false;
    for (std::size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
        const std::uint8_t code = unit[i + 3];
        if (code == 0x00) picture = true;
        // Codes 0x01 to 0xAF are slices; the sequence, GOP and extension codes lie above that
        // range and are passed over. A unit without a slice comes back unchanged.
        if (picture && code >= 0x01 && code <= 0xAF) {
            const Bytes record = {0,   0,   1, 0xB2, 'Q', 'Z', 'R', 'W', 1, static_cast<std::uint8_t>(number & 0xFF),
                                  static_cast<std::uint8_t>(number >> 8), 0x81};
            unit.insert(unit.begin() + static_cast<long>(i), record.begin(), record.end());
            // The slice now lies behind the record, so going on would find it again and insert
            // without end.
            break;
        }
    }
    return unit;
}

// MPEG-1 audio frames by their headers.
std::vector<Bytes> SplitAudio(const Bytes& es)
{
    static const unsigned rates[3] = {44100, 48000, 32000};
    static const unsigned layer2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    std::vector<Bytes> frames;
    std::size_t i = 0;
    while (i + 4 <= es.size()) {
        if (es[i] != 0xFF || (es[i + 1] & 0xE0) != 0xE0) {
            ++i;
            continue;
        }
        const unsigned kbps = layer2[es[i + 2] >> 4];
        const unsigned rate = rates[std::min<unsigned>((es[i + 2] >> 2) & 3, 2)];
        // A Layer II frame holds 1152 samples, hence 144 * bit rate / sampling rate plus the
        // padding byte: 256 kbit/s at 48 kHz gives 768 bytes.
        const std::size_t length = 144000u * kbps / rate + ((es[i + 2] >> 1) & 1);
        // Bit rate indexes 0 and 15 map to 0 in the table, giving a length of 0 or 1. Splitting
        // stops there, as a length of 0 would never move i forward.
        if (length < 4) break;
        // A last frame cut off by the end of the input is kept at its shorter size.
        const std::size_t end = std::min(es.size(), i + length);
        frames.emplace_back(es.begin() + static_cast<long>(i), es.begin() + static_cast<long>(end));
        i = end;
    }
    return frames;
}

// Two decimal digits, one per nibble: 59 becomes 0x59. Valid for 0 to 99.
std::uint8_t Bcd(int v)
{
    return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

class Writer {
public:
    explicit Writer(const Options& options) : m_options(options) { }

    void Packet(const Bytes& packet)
    {
        if (m_options.packet192) {
            // A four-byte big-endian prefix whose low 30 bits advance by 1000 per packet: packet 3
            // gets 00 00 0B B8.
            const std::uint32_t ats = static_cast<std::uint32_t>(made.packets * 1000) & 0x3FFFFFFF;
            for (int s = 24; s >= 0; s -= 8) made.bytes.push_back(static_cast<std::uint8_t>(ats >> s));
        }
        made.bytes.insert(made.bytes.end(), packet.begin(), packet.end());
        // Counted after writing, so before a call made.packets is the index the next packet will
        // have; MakeStream uses this to note the DITs.
        ++made.packets;
    }
    unsigned Next(unsigned pid) { return m_counters[pid % 8192]++ & 15; }

    void Pes(unsigned pid, const Bytes& pes, bool video)
    {
        std::size_t at = 0;
        bool first = true;
        while (at < pes.size()) {
            // Each packet takes up to 184 bytes and only the last is stuffed: 400 bytes become
            // 184, 184 and 32.
            const std::size_t n = std::min<std::size_t>(184, pes.size() - at);
            unsigned counter = Next(pid);
            if (video) {
                for (std::size_t b : m_options.continuityBreaksAt)
                    if (b == m_videoPackets) {
                        counter = (counter + 5) & 15;
                        // The numbering continues from the jumped value, so each listed number
                        // makes one gap: 7 turns into 12 and the next packet has 13.
                        m_counters[pid % 8192] = counter + 1;
                    }
                ++m_videoPackets;
            }
            Packet(TsBuild::MakeStuffed(
                pid, first, counter,
                Bytes(pes.begin() + static_cast<long>(at), pes.begin() + static_cast<long>(at + n))));
            at += n;
            first = false;
        }
    }

    Made made;

private:
    // Held by reference, so the options must outlive the Writer.
    const Options& m_options;
    unsigned m_counters[8192] = {};
    // Counts video packets from 0 over all segments; continuityBreaksAt refers to this number.
    std::size_t m_videoPackets = 0;
};

Bytes SitPacket(unsigned counter, bool broadcast)
{
    // table 0x7F; the descriptor loop length in bytes 13..14 of the packet.
    Bytes payload{0x00, 0x7F, 0xF0, 0x00, 0xFF, 0xFF, 0xC1, 0x00, 0x00};
    // Built first because its length goes in front of it: 4 bytes, or 9 with descriptor 0xC2.
    Bytes loop;
    loop.insert(loop.end(), {0x63, 0x02, 0xC0, 0x00});
    if (broadcast) loop.insert(loop.end(), {0xC2, 0x03, 0x01, 0x02, 0x03});
    payload.push_back(static_cast<std::uint8_t>(0xF0 | (loop.size() >> 8)));
    payload.push_back(static_cast<std::uint8_t>(loop.size()));
    payload.insert(payload.end(), loop.begin(), loop.end());
    return TsBuild::Plain(0x1F, true, counter, payload);
}

} // namespace

Bytes DitPacket(unsigned counter)
{
    return TsBuild::Plain(0x1E, true, counter, Bytes{0x00, 0x7E, 0x70, 0x01, 0xFF});
}

Bytes AuxPacket(unsigned pid, unsigned counter, int flag, const RecordingTime& t)
{
    TsBuild::Packet p;
    p.pid = pid;
    p.counter = counter;
    // The adaptation field fills the packet: 4 header bytes, the length byte, the flags, the
    // private data length and 181 private bytes make 188.
    p.adaptationLength = 183;
    p.payloadPresent = false;
    p.adaptationFlags = 0x02;
    Bytes priv(181, 0xFF);
    // Packs from private-data offset 6, five bytes each.
    std::size_t at = 6;
    auto pack = [&](std::uint8_t id, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2, std::uint8_t d3) {
        priv[at] = id;
        priv[at + 1] = d0;
        priv[at + 2] = d1;
        priv[at + 3] = d2;
        priv[at + 4] = d3;
        at += 5;
    };
    pack(0x11, static_cast<std::uint8_t>(flag & 7), 0, 0, 0);
    // Without a year both the date and the time pack are left out, and only pack 0x11 remains.
    if (t.year >= 0) {
        // The weekday takes the top three bits above the BCD month: weekday 3 in December gives
        // 0x72. The year must lie in 2000 to 2099.
        pack(0x12, static_cast<std::uint8_t>(0x00 | Bcd(9)), Bcd(t.day),
             static_cast<std::uint8_t>((t.weekday << 5) | Bcd(t.month)), Bcd(t.year - 2000));
        pack(0x13, 0x00, Bcd(t.second), Bcd(t.minute), Bcd(t.hour));
    }
    p.adaptationBody.push_back(181);
    p.adaptationBody.insert(p.adaptationBody.end(), priv.begin(), priv.end());
    return TsBuild::Make(p);
}

Made MakeStream(const std::vector<Segment>& segments, const Options& options)
{
    Writer w(options);
    std::uint64_t pts = options.firstPts;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const Segment& seg = segments[s];
        if (s > 0) {
            w.made.ditPackets.push_back(w.made.packets);
            w.Packet(DitPacket(w.Next(0x1E)));
        }
        std::vector<TsBuild::Program> programs;
        for (unsigned i = 0; i < options.patEntries; ++i) programs.push_back({i + 1, kPmtPid + 0x100 * i});
        Bytes descriptors;
        if (seg.tspxFlags >= 0) descriptors = TsBuild::TspxDescriptor(static_cast<std::uint8_t>(seg.tspxFlags));
        std::vector<TsBuild::Stream> streams = {{2, kVideoPid}, {3, kAudioPid}};
        if (seg.aux) streams.push_back({0xA0, kAuxPid});
        const Bytes pat = TsBuild::PatBytes(programs);
        // A new version per segment lets a reader that ignores repeated versions take up the
        // changed PMT; it wraps at 32, the range of the five-bit field.
        const Bytes pmt = TsBuild::PmtBytes(1, kVideoPid, descriptors, streams, static_cast<unsigned>(s % 32));
        // The sections stay the same within a segment, but the packets are built anew each time so
        // that their counters advance.
        auto tables = [&] {
            w.Packet(TsBuild::Plain(0, true, w.Next(0), pat));
            w.Packet(TsBuild::Plain(kPmtPid, true, w.Next(kPmtPid), pmt));
        };
        tables();
        if (seg.sit) w.Packet(SitPacket(w.Next(0x1F), seg.broadcast));

        const Bytes videoEs = ReadAll(seg.videoEs);
        const Bytes audioEs = ReadAll(seg.audioEs);
        std::vector<Bytes> pictures = SplitVideo(videoEs);
        if (seg.scene >= 0)
            for (Bytes& unit : pictures) unit = WithSceneRecord(std::move(unit), static_cast<unsigned>(seg.scene));
        const std::vector<Bytes> frames = SplitAudio(audioEs);
        w.made.video.push_back({});
        w.made.audio.push_back({});
        std::size_t a = 0;
        const std::uint64_t segmentStart = pts;
        RecordingTime time = seg.time;
        for (std::size_t v = 0; v < pictures.size(); ++v) {
            const std::uint64_t videoPts = segmentStart + v * 3003;
            // Audio is written ahead of the first picture that is not earlier. At 48 kHz a frame
            // lasts 2160 ticks against 3003 for a picture, so pictures 0 to 2 each follow one
            // frame and picture 3 (9009) follows two (6480 and 8640). Frames later than the last
            // picture are neither written nor recorded.
            while (a < frames.size() && segmentStart + a * 2160 <= videoPts) {
                const Bytes& f = frames[a];
                w.Pes(kAudioPid,
                      TsBuild::PesStart(seg.audioStreamId, static_cast<long long>(segmentStart + a * 2160), f,
                                        static_cast<unsigned>(f.size() + 8)),
                      false);
                w.made.audio.back().insert(w.made.audio.back().end(), f.begin(), f.end());
                ++a;
            }
            if (v % 15 == 0 && v > 0) tables();
            if (seg.aux && v % 10 == 0) {
                // The clock runs on through minutes and hours (within the day).
                int seconds = time.hour * 3600 + time.minute * 60 + time.second + static_cast<int>(v / 30);
                // Shows in the next auxiliary packet, one per ten pictures: a step at 25 first
                // appears at picture 30.
                if (seg.stepBackAtPes >= 0 && static_cast<int>(v) >= seg.stepBackAtPes) --seconds;
                // Adding a day before the second remainder keeps a step back from 00:00:00
                // positive: -1 becomes 86399, that is 23:59:59. The date does not change.
                seconds = (seconds % 86400 + 86400) % 86400;
                RecordingTime at = time;
                at.hour = seconds / 3600;
                at.minute = seconds / 60 % 60;
                at.second = seconds % 60;
                w.Packet(AuxPacket(kAuxPid, w.Next(kAuxPid), seg.auxFlag, at));
            }
            w.Pes(kVideoPid, TsBuild::PesStart(seg.videoStreamId, static_cast<long long>(videoPts), pictures[v]), true);
            // Recorded after any scene record was put in, so it matches the stream and not the
            // source file.
            w.made.video.back().insert(w.made.video.back().end(), pictures[v].begin(), pictures[v].end());
        }
        // The next segment starts one second after this one's last picture period: 30 pictures
        // from 900000 lead to 1080090.
        pts = segmentStart + pictures.size() * 3003 + 90000;
    }
    return w.made;
}

} // namespace TsMaker
