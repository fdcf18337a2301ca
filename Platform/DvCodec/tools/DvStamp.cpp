// discaro-dvstamp: writes the system data a camcorder records into a raw DV
// file, through brimlet and tervanedvau, so that tests and users can make
// recordings with track numbers, recording starts, dates and unlocked audio.
//
//   discaro-dvstamp IN.dv OUT.dv [--atn N] [--date "YYYY-MM-DD HH:MM:SS"]
//                   [--break-at K ...] [--unlock]
//
// --atn N       track numbers from N, ten (525/60) or twelve (625/50) a frame
// --date        recording date and time of frame 0, advancing with the
//               frames; each new recording starts ten minutes after the last
// --break-at K  frame K (from 0) starts a new recording (REC ST); frame 0
//               always does
// --unlock      audio re-spread to a flat count per frame (1600 at 48 kHz in
//               525/60), as unlocked recorders write it
// Every frame is marked as consumer (IEC 61834) DV, whose application IDs
// are 0, with its normal speed (0x20) in both audio control packs, as a
// camcorder records it.
#include "DvCodec/DvCodecLoader.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "Base/ProgramUsage.h"

using namespace Discaro::DvCodec;

namespace {

constexpr char kUsage[] =
    "usage: discaro-dvstamp IN.dv OUT.dv [--atn N] [--date \"YYYY-MM-DD HH:MM:SS\"] [--break-at K ...] "
    "[--unlock]\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

std::uint8_t Bcd(int v)
{
    return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

// The folder the libraries are in: beside the program, or in ../lib of a
// build tree.
std::string LibraryFolder()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    if (std::filesystem::exists(self / BRIMLET_FILE)) return self.string();
    return (self.parent_path() / "lib").string();
}

} // namespace

int main(int argc, char** argv)
{
    if (Discaro::ProgramUsage::AskedForHelp(argc, argv)) return Discaro::ProgramUsage::Help(kUsage);
    if (argc < 3) return Usage();
    const std::string in = argv[1], out = argv[2];
    long long atn = -1;
    std::tm date{};
    bool haveDate = false, unlock = false;
    std::set<long> breaks{0};
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--atn" && i + 1 < argc) {
            atn = std::stoll(argv[++i]);
            if (atn < 0 || atn >= 0x7F0000) return Usage();
        } else if (arg == "--date" && i + 1 < argc) {
            if (!strptime(argv[++i], "%Y-%m-%d %H:%M:%S", &date)) return Usage();
            haveDate = true;
        } else if (arg == "--break-at") {
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) breaks.insert(std::stol(argv[++i]));
        } else if (arg == "--unlock") {
            unlock = true;
        } else {
            return Usage();
        }
    }
    std::ifstream input(in, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4) {
        std::cerr << "discaro-dvstamp: " << in << " is not a DV file\n";
        return 1;
    }
    const int system = (bytes[3] & 0x80) ? DV_SYSTEM_625_50 : DV_SYSTEM_525_60;
    const std::size_t frameBytes = system == DV_SYSTEM_625_50 ? 144000 : 120000;
    const std::size_t frames = bytes.size() / frameBytes;
    SetCodecFolder(LibraryFolder());
    Brimlet brimlet;
    DvAudio audio;
    if (brimlet.Load(nullptr) != LOAD_OK || audio.Load(nullptr) != LOAD_OK) {
        std::cerr << "discaro-dvstamp: the DV libraries are missing\n";
        return 1;
    }
    audio.AudioInit(1);
    const double rate = system == DV_SYSTEM_625_50 ? 25.0 : 30000.0 / 1001.0;
    std::time_t clock = haveDate ? timegm(&date) : 0;
    double secondsInRecording = 0;
    int failures = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        std::uint8_t* frame = bytes.data() + k * frameBytes;
        if (unlock) {
            // Flat 1600 (48 kHz) or 1920 (625/50: already flat) samples a frame.
            DvBlockInfo info{}, second{};
            std::vector<std::int16_t> pcm(2 * 2000);
            if (audio.AudioDec(frame, pcm.data(), &info) == 0) {
                const int smp = info.word[DvBlockInfo::Frequency];
                const int flat = system == DV_SYSTEM_625_50 ? (smp == 1       ? 1764
                                                                   : smp == 2 ? 1280
                                                                              : 1920)
                                                            : (smp == 1       ? 1470
                                                                   : smp == 2 ? 1067
                                                                              : 1600);
                audio.AudioInfo(frame, &info, &second);
                info.word[DvBlockInfo::Samples] = flat;
                info.word[DvBlockInfo::Bytes] = flat * 4;
                if (audio.AudioEnc(frame, pcm.data(), &info) != 0) ++failures;
            }
        }
        for (std::size_t s = 0; s < frameBytes / 12000; ++s) {
            std::uint8_t* header = frame + s * 12000;
            for (int b = 4; b < 8; ++b) header[b] = static_cast<std::uint8_t>(header[b] & 0xF8);
        }
        DvSystemData data;
        int trackFormat = 1;
        if (brimlet.GetSystemData(frame, system, &data, &trackFormat) != 0) {
            ++failures;
            continue;
        }
        if (atn >= 0)
            data.atn = static_cast<std::uint32_t>((atn + static_cast<long long>(k) * (system ? 12 : 10)) & 0x7FFFFF);
        const bool start = breaks.count(static_cast<long>(k)) != 0;
        if (data.videoControl != DV_NO_PACK) {
            const auto pc2 = static_cast<std::uint8_t>((PackByte(data.videoControl, 2) & 0x7F) | (start ? 0 : 0x80));
            data.videoControl = MakePackField(PackByte(data.videoControl, 1), pc2, PackByte(data.videoControl, 3),
                                              PackByte(data.videoControl, 4));
        }
        for (std::uint32_t* control : {&data.audioControl1, &data.audioControl2})
            if (*control != DV_NO_PACK)
                *control = MakePackField(PackByte(*control, 1), PackByte(*control, 2),
                                         static_cast<std::uint8_t>((PackByte(*control, 3) & 0x80) | 0x20),
                                         PackByte(*control, 4));
        if (haveDate) {
            if (start && k > 0) {
                clock += static_cast<std::time_t>(secondsInRecording) + 600;
                secondsInRecording = 0;
            }
            const std::time_t now = clock + static_cast<std::time_t>(secondsInRecording);
            std::tm t{};
            gmtime_r(&now, &t);
            data.recDate =
                MakePackField(0xC0, Bcd(t.tm_mday), static_cast<std::uint8_t>((t.tm_wday << 5) | Bcd(t.tm_mon + 1)),
                              Bcd(t.tm_year % 100));
            data.recTime = MakePackField(0xC0, Bcd(t.tm_sec), Bcd(t.tm_min), Bcd(t.tm_hour));
            secondsInRecording += 1.0 / rate;
        }
        if (brimlet.SetSystemData(frame, system, &data, &trackFormat) != 0) ++failures;
    }
    audio.Release();
    brimlet.Release();
    std::ofstream output(out, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(frames * frameBytes));
    if (!output) {
        std::cerr << "discaro-dvstamp: cannot write " << out << "\n";
        return 1;
    }
    if (failures) std::cerr << "discaro-dvstamp: " << failures << " frames could not be stamped\n";
    return failures ? 1 : 0;
}
