#pragma once
// Test media of the DV capture filters, made once per test run (shared by
// every test process of it): ffmpeg's DV of both systems, stamped by
// discaro-dvstamp as a camcorder records, and frames re-stamped in place
// through brimlet for the cases no recording shows.
#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "DvCodec/DvCodecLoader.h"
#include "MediaGraph/FormatStructs.h"
#include "MediaGraph/MediaType.h"
#include "MediaGraph/Uuids.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace DvCaptureTest {

inline int Shell(const std::string& command)
{
    return TestSupport::Run(command);
}

// What a command prints, without its last line break.
inline std::string Capture(const std::string& command)
{
    std::string out = TestSupport::Capture(command);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// One stream entry as ffprobe reads it.
inline std::string Probe(const std::string& path, const std::string& stream, const std::string& entry)
{
    return Capture("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entry +
                   " -of default=nw=1:nk=1 '" + path + "'");
}

// Folder with ntsc.dv (60 frames, tone) and pal.dv (50 frames), unstamped.
inline std::string MediaFolder()
{
    return TestSupport::RunFixture("dvcapture-media", [](const std::string& dir) {
        return Shell("ffmpeg -nostdin -y -hide_banner -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
                     "sine=frequency=440:sample_rate=48000 -t 2 -ac 2 -target ntsc-dv '" +
                     dir + "/ntsc.dv'") == 0 &&
            Shell("ffmpeg -nostdin -y -hide_banner -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                  "sine=frequency=1000:sample_rate=48000 -t 2 -ac 2 -target pal-dv '" +
                  dir + "/pal.dv'") == 0;
    });
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// discaro-dvstamp over a fixture file into out.
inline bool Stamp(const std::string& dvstamp, const std::string& in, const std::string& out, const std::string& args)
{
    return Shell("'" + dvstamp + "' '" + in + "' '" + out + "' " + args) == 0;
}

// Every frame's system data changed by edit(frame index, record), written
// back through brimlet (loaded by the caller's codec folder).
inline bool Restamp(std::vector<std::uint8_t>& bytes, std::size_t frameBytes,
                    const std::function<void(std::size_t, Discaro::DvCodec::DvSystemData&)>& edit)
{
    using namespace Discaro::DvCodec;
    Brimlet brimlet;
    if (brimlet.Load(nullptr) != LOAD_OK) return false;
    const int system = frameBytes == 144000 ? DV_SYSTEM_625_50 : DV_SYSTEM_525_60;
    bool ok = true;
    for (std::size_t k = 0; (k + 1) * frameBytes <= bytes.size(); ++k) {
        std::uint8_t* frame = bytes.data() + k * frameBytes;
        DvSystemData data;
        int trackFormat = 1;
        ok = ok && brimlet.GetSystemData(frame, system, &data, &trackFormat) == 0;
        edit(k, data);
        ok = ok && brimlet.SetSystemData(frame, system, &data, &trackFormat) == 0;
    }
    brimlet.Release();
    return ok;
}

// Removes every pack of the given types from the frames' subcode and video
// auxiliary data, as a recorder that never wrote them would leave the frame
// (brimlet writes packs but never takes one away).
inline void StripPacks(std::vector<std::uint8_t>& bytes, std::size_t frameBytes, std::initializer_list<int> types)
{
    const std::size_t sequences = frameBytes / 12000;
    auto strip = [&](std::uint8_t* pack) {
        for (int type : types)
            if (pack[0] == type) std::fill(pack, pack + 5, std::uint8_t{0xFF});
    };
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes)
        for (std::size_t s = 0; s < sequences; ++s) {
            std::uint8_t* sequence = bytes.data() + at + s * 12000;
            for (int b = 1; b <= 2; ++b)
                for (int j = 0; j < 6; ++j) strip(sequence + b * 80 + 3 + 8 * j + 3);
            for (int b = 3; b <= 5; ++b)
                for (int p = 0; p < 15; ++p) strip(sequence + b * 80 + 3 + 5 * p);
        }
}

inline std::uint8_t Bcd(int v)
{
    return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10));
}

// A time-code pack (flags above the digits as recorders set them).
inline std::uint32_t Timecode(int h, int m, int s, int f)
{
    return Discaro::DvCodec::MakePackField(
        static_cast<std::uint8_t>(0xC0 | Bcd(f)), static_cast<std::uint8_t>(0x80 | Bcd(s)),
        static_cast<std::uint8_t>(0x80 | Bcd(m)), static_cast<std::uint8_t>(0xC0 | Bcd(h)));
}

// Pack byte pc (1..4) of a field replaced.
inline void SetPackByte(std::uint32_t& field, int pc, std::uint8_t value)
{
    const int shift = 8 * (pc - 1);
    field = (field & ~(0xFFu << shift)) | (std::uint32_t(value) << shift);
}

// The types a DV source offers: interleaved with the DV format block, and
// the video type a DV writer takes.
inline CMediaType InterleavedDvType()
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Interleaved);
    mt.SetSubtype(&MEDIASUBTYPE_dvsd);
    mt.SetFormatType(&FORMAT_DvInfo);
    DVINFO info{};
    mt.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    mt.SetSampleSize(120000);
    return mt;
}

inline CMediaType VideoDvType(bool pal)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_dvsd);
    mt.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = pal ? 400000 : 333667;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = 720;
    vih.bmiHeader.biHeight = pal ? 576 : 480;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
    mt.SetSampleSize(pal ? 144000 : 120000);
    return mt;
}

} // namespace DvCaptureTest
