// pstd-check DIR: judges the multiplex plan of every VOB of a working folder
// by the program-stream decoder model, independently of the scheduler that
// made it. Each VOB's pack.info is read in playback order; every pack
// delivers its elementary-stream bytes at its SCR (at 10.08 Mbit/s, so the
// last byte lands 43885 ticks later), and every access unit of the VOB's AUI
// files leaves its buffer whole at its DTS. Failures, one line each on
// standard output, exit status 1:
//   a buffer above its size (video 237568, MPEG-1 video 47104, audio 4096,
//   sub-picture 53248, navigation 2940), a unit not complete at its DTS,
//   an SCR step below 43885 ticks, a pack that does not add up to 2048
//   bytes, and stream payloads that do not add up to the units' sizes.
// Private-stream sub-headers are demultiplexing bytes: they do not enter an
// elementary-stream buffer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"

namespace {

constexpr std::int64_t kPackTicks = 43885; // 2048 bytes at 10.08 Mbit/s

struct Unit {
    std::int64_t dts = 0; // 27 MHz
    long size = 0;
};

struct Delivery {
    std::int64_t scr = 0; // 27 MHz
    long bytes = 0;
};

struct Stream {
    std::string name;
    long limit = 0;
    std::vector<Unit> units;
    std::vector<Delivery> packs;
    bool seen = false;
};

int g_failures = 0;

void Fail(const std::string& where, const std::string& text)
{
    std::printf("%s: %s\n", where.c_str(), text.c_str());
    ++g_failures;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string Key(int type, int number)
{
    return std::to_string(type) + "." + std::to_string(number);
}

int PrivateHeader(int type)
{
    switch (type) {
    case 2:
    case 3: return 4;
    case 5: return 7;
    case 6: return 1;
    default: return 0;
    }
}

long Limit(int type, bool mpeg1)
{
    if (type == 0) return mpeg1 ? 47104 : 237568;
    if (type == 6) return 53248;
    if (type == 10) return 2940;
    return 4096;
}

void CheckStream(const std::string& where, Stream& s)
{
    long total = 0;
    for (const Unit& u : s.units) total += u.size;
    long delivered = 0;
    for (const Delivery& d : s.packs) delivered += d.bytes;
    if (total != delivered)
        Fail(where, s.name + " payloads " + std::to_string(delivered) + " != unit bytes " + std::to_string(total));
    // Walk arrivals and removals in time: a unit leaves at its DTS, and must
    // have arrived whole by then.
    std::size_t next = 0;
    long arrived = 0;
    long removed = 0;
    long needed = 0;
    for (const Delivery& d : s.packs) {
        const std::int64_t end = d.scr + kPackTicks;
        // Units due before this pack's last byte lands leave first, each
        // having to be complete with what came before.
        while (next < s.units.size() && s.units[next].dts < end) {
            needed += s.units[next].size;
            if (needed > arrived) {
                Fail(where, s.name + " unit " + std::to_string(next) + " incomplete at its DTS");
                return;
            }
            removed += s.units[next].size;
            ++next;
        }
        arrived += d.bytes;
        if (arrived - removed > s.limit) {
            Fail(where, s.name + " buffer " + std::to_string(arrived - removed) + " above " + std::to_string(s.limit));
            return;
        }
    }
}

bool CheckVob(const std::string& folder, int vob, bool mpeg1)
{
    namespace fs = std::filesystem;
    const std::string dir = folder + "/VOB" + std::to_string(vob);
    const std::string where = "VOB" + std::to_string(vob);
    if (!fs::exists(dir + "/pack.info") || !fs::exists(dir + "/aui.list")) return false;
    std::map<std::string, Stream> streams;
    std::map<std::uint32_t, std::int64_t> naviDts; // GOP PTS -> DTS
    for (const std::string& line : Lines(dir + "/aui.list")) {
        int type = 0, number = 0;
        char file[512];
        if (std::sscanf(line.c_str(), "%d %d %511s", &type, &number, file) != 3) continue;
        Stream& s = streams[Key(type, number)];
        s.name = Key(type, number);
        s.limit = Limit(type == 11 || type == 12 ? 1 : type, mpeg1);
        for (const std::string& au : Lines(dir + "/" + file)) {
            int kind = 0;
            unsigned first = 0, second = 0;
            long size = 0;
            if (std::sscanf(au.c_str(), "%d %x %x %ld", &kind, &first, &second, &size) != 4 || kind < 0) continue;
            if (type == 0 && kind == 0) naviDts[second] = static_cast<std::int64_t>(first) * 300;
            if (size == 0) continue;
            s.units.push_back(Unit{static_cast<std::int64_t>(first) * 300, size});
        }
    }
    Stream& navi = streams["navi"];
    navi.name = "navi";
    navi.limit = Limit(10, mpeg1);

    const std::vector<std::string> lines = Lines(dir + "/pack.info");
    std::int64_t previous = -1;
    std::map<std::string, bool> started;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string at = where + " line " + std::to_string(i + 1);
        unsigned base = 0, ext = 0, pts = 0, dts = 0;
        int type = 0, number = 0, fifth = 0;
        const int n =
            std::sscanf(lines[i].c_str(), "%x %x %d %d %d %x %x", &base, &ext, &type, &number, &fifth, &pts, &dts);
        if (n < 3) {
            Fail(at, "unreadable line");
            continue;
        }
        if (type == -1) break;
        const std::int64_t scr = static_cast<std::int64_t>(base) * 300 + ext;
        if (previous >= 0 && scr - previous < kPackTicks)
            Fail(at, "SCR step " + std::to_string(scr - previous) + " below " + std::to_string(kPackTicks));
        previous = scr;
        if (type == 10) {
            const auto it = naviDts.find(pts);
            navi.packs.push_back(Delivery{scr, 980});
            navi.units.push_back(Unit{it == naviDts.end() ? scr : it->second, 980});
            continue;
        }
        if (type == 1) {
            long bytes = 14;
            for (int p = 0; p < fifth; ++p) {
                if (i + 1 >= lines.size()) {
                    Fail(at, "missing packet line");
                    return true;
                }
                int part = 0, stuffing = 0, payload = 0;
                unsigned packetPts = 0;
                const int k = std::sscanf(lines[++i].c_str(), "%d %d %d %x", &part, &stuffing, &payload, &packetPts);
                const std::string key = Key(part, number);
                const bool first = !started[key];
                started[key] = true;
                bytes += 9 + stuffing + payload + (k == 4 ? 5 : 0) + (first ? 3 : 0);
                streams[key].packs.push_back(Delivery{scr, payload});
            }
            const long rest = 2048 - bytes;
            if (rest != 0 && rest < 8) Fail(at, "MPEG audio pack of " + std::to_string(bytes) + " bytes");
            continue;
        }
        const std::string key = Key(type, number);
        const bool first = !started[key];
        started[key] = true;
        const int stamps = n >= 7 ? 10 : n == 6 ? 5 : 0;
        const long payload = 2048 - 14 - 9 - stamps - (first ? 3 : 0) - PrivateHeader(type) - fifth;
        if (payload < (type == 0 ? 0 : 1)) Fail(at, "pack does not add up to 2048 bytes");
        if (streams.find(key) == streams.end()) {
            Fail(at, "pack of a stream the VOB does not list");
            continue;
        }
        streams[key].packs.push_back(Delivery{scr, payload});
    }
    for (auto& [key, s] : streams) CheckStream(where, s);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr char kUsage[] = "usage: pstd-check DIR\n";
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc != 2 || Discaro::ProgramUsage::HasUnknownOption(argc, argv)) return Discaro::ProgramUsage::Wrong(kUsage);
    const std::string folder = argv[1];
    bool mpeg1 = false;
    for (const std::string& line : Lines(folder + "/INFO/es.globals"))
        if (line.rfind("0 0 ", 0) == 0 && line.find("MPEG1") != std::string::npos) mpeg1 = true;
    int checked = 0;
    for (int vob = 1; vob < 100; ++vob)
        if (CheckVob(folder, vob, mpeg1)) ++checked;
    if (checked == 0) {
        std::printf("no VOB with pack.info and aui.list in %s\n", folder.c_str());
        return 1;
    }
    std::printf("%d VOBs, %d failures\n", checked, g_failures);
    return g_failures ? 1 : 0;
}
