#pragma once
// Clips of the preview tests, made by ffmpeg once per test run and copied
// into the process's own folder (the prepacker writes its index files next
// to a clip, and every test runs in a process of its own), and the
// prepacker and multiplexer servers registered in settings hives of the
// process's own.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Base/Utf8.h"
#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"
#include "Orbisant/DVDMuxer.h"

namespace PreviewTest {

using TestSupport::TempDir;

inline std::u16string W(const std::string& s)
{
    return Discaro::Text::Utf8ToUtf16(s);
}

inline std::string Shell(const std::string& command)
{
    return TestSupport::Output(command);
}

// The servers registered in hives of the test's own, and each clip copied
// in the first time a test asks for it.
class Media {
public:
    static Media& Get()
    {
        static Media media;
        return media;
    }
    bool Registered() const { return registered_; }
    // 2 s of 720x576 at 25 frames a second, GOPs of 25 frames with B frames.
    const std::string& Pal() { return Make(pal_, "pal.m2v", "testsrc=size=720x576:rate=25 -t 2", "-bf 2 -g 25"); }
    // 300 frames of 720x480 at 29.97, GOPs of 12 frames.
    const std::string& Ntsc()
    {
        return Make(ntsc_, "ntsc.m2v", "testsrc=size=720x480:rate=30000/1001 -frames:v 300", "-bf 0 -g 12");
    }
    // 2 s of AC-3, 48 kHz stereo.
    const std::string& Ac3() { return Audio(ac3_, "audio.ac3", "-c:a ac3 -b:a 192k -f ac3"); }

    // 5 s of AC-3, for the NTSC clip's chapters.
    const std::string& Ac3Long() { return Audio(ac3Long_, "long.ac3", "-t 5 -c:a ac3 -b:a 192k -f ac3"); }
    // 2 s of raw 16-bit big-endian stereo PCM (DVD LPCM sample order).
    const std::string& Pcm() { return Audio(pcm_, "audio.pcm", "-c:a pcm_s16be -f s16be"); }
    // One picture of 720x576: a still menu's background.
    const std::string& Still() { return Make(still_, "still.m2v", "testsrc=size=720x576:rate=25 -frames:v 1", ""); }
    // MPEG audio with CRC protection, as a DVD takes it.
    const std::string& Mp2()
    {
        return Audio(mp2_, "audio.mpa", "-c:a libtwolame -error_protection 1 -b:a 192k -f mp2");
    }
    const std::string& Wav() { return Audio(wav_, "audio.wav", "-c:a pcm_s16le -f wav"); }
    // 2 s of raw 96 kHz 24-bit six-channel PCM: more than DVD-Video carries.
    const std::string& WidePcm()
    {
        return Clip(widePcm_, "wide.pcm",
                    "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=96000 -t 2 -ac 6 -c:a pcm_s24be "
                    "-f s24be OUT");
    }
    // 2 s of 20-bit stereo in 3-byte containers (the low nibble zero), as
    // a plain WAV file names it: 20 bits a sample, 6 bytes a sample frame.
    const std::string& Wav20()
    {
        if (!wav20_.empty()) return wav20_;
        if (Audio(raw24_, "audio.s24", "-c:a pcm_s24le -f s24le").empty()) return wav20_;
        std::string samples = TestSupport::ReadFile(raw24_);
        for (std::size_t i = 0; i < samples.size(); i += 3) samples[i] = static_cast<char>(samples[i] & 0xF0);
        std::string wav;
        auto le = [&](std::uint32_t v, int bytes) {
            for (int k = 0; k < bytes; ++k) wav += static_cast<char>(v >> (8 * k));
        };
        const auto size = static_cast<std::uint32_t>(samples.size());
        wav += "RIFF";
        le(36 + size, 4);
        wav += "WAVEfmt ";
        le(16, 4);
        le(1, 2);
        le(2, 2);
        le(48000, 4);
        le(48000 * 6, 4);
        le(6, 2);
        le(20, 2);
        wav += "data";
        le(size, 4);
        wav20_ = TestSupport::WriteFile(dir_ / "audio20.wav", wav + samples);
        return wav20_;
    }
    // DTS as a DVD takes it: ffmpeg's frames, each padded with zeros to the
    // 1006 bytes of the 754.5 kbit/s rate (ffmpeg writes none of the DVD
    // frame sizes) and its header's frame size set to match.
    const std::string& Dts()
    {
        if (!dts_.empty()) return dts_;
        std::string raw;
        if (Audio(raw, "raw.dts", "-c:a dca -strict -2 -b:a 640k -f dts").empty()) return dts_;
        const std::string d = TestSupport::ReadFile(raw);
        std::string out;
        for (std::size_t i = 0; i + 8 <= d.size();) {
            if (d.compare(i, 4, std::string("\x7F\xFE\x80\x01", 4)) != 0) return dts_;
            const auto byte = [&](std::size_t k) {
                return static_cast<unsigned>(static_cast<unsigned char>(d[i + k]));
            };
            const std::size_t size = (((byte(5) & 3u) << 12) | (byte(6) << 4) | (byte(7) >> 4)) + 1;
            if (size > 1006 || i + size > d.size()) return dts_;
            std::string frame = d.substr(i, size) + std::string(1006 - size, '\0');
            const unsigned fsize = 1005;
            frame[5] = static_cast<char>((byte(5) & 0xFC) | ((fsize >> 12) & 3));
            frame[6] = static_cast<char>((fsize >> 4) & 0xFF);
            frame[7] = static_cast<char>(((fsize & 0x0F) << 4) | (byte(7) & 0x0F));
            out += frame;
            i += size;
        }
        dts_ = TestSupport::WriteFile(dir_ / "audio.dts", out);
        return dts_;
    }
    // A four-colour palette bitmap (8 bits, bottom-up) of three button
    // fields on black, written here: no drawing tool is needed for it.
    const std::string& Picture()
    {
        if (!picture_.empty()) return picture_;
        const int width = 600, height = 80;
        std::string bmp;
        auto le = [&](std::uint32_t v, int bytes) {
            for (int k = 0; k < bytes; ++k) bmp += static_cast<char>(v >> (8 * k));
        };
        const std::uint32_t offset = 14 + 40 + 4 * 4;
        bmp += "BM";
        le(offset + width * height, 4);
        le(0, 4);
        le(offset, 4);
        le(40, 4);
        le(width, 4);
        le(height, 4);
        le(1, 2);
        le(8, 2);
        le(0, 4);
        le(width * height, 4);
        le(2835, 4);
        le(2835, 4);
        le(4, 4);
        le(4, 4);
        for (std::uint32_t colour : {0x000000u, 0xFFFFFFu, 0xFF0000u, 0x0000FFu}) le(colour, 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bmp += static_cast<char>(y >= 10 && y < 70 && x % 200 >= 10 && x % 200 < 150 ? 1 + x / 200 : 0);
        picture_ = TestSupport::WriteFile(dir_ / "menu.bmp", bmp);
        return picture_;
    }

private:
    // Clip |name| of the run, made by |command| with OUT standing for its
    // path, copied into this process's folder.
    const std::string& Clip(std::string& path, const std::string& name, const std::string& command)
    {
        if (!path.empty()) return path;
        const std::string shared = TestSupport::RunFixture("orbisant-preview-" + name, [&](const std::string& d) {
            std::string line = command;
            line.replace(line.find("OUT"), 3, "'" + d + "/" + name + "'");
            return Shell(line + " </dev/null && echo ok") == "ok\n";
        });
        std::error_code ec;
        if (!shared.empty() && std::filesystem::copy_file(shared + "/" + name, dir_ / name, ec)) path = dir_ / name;
        return path;
    }
    const std::string& Audio(std::string& path, const std::string& name, const std::string& codec)
    {
        return Clip(path, name,
                    "ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 " + codec + " OUT");
    }
    Media()
    {
        ::setenv("DISCARO_REGISTRY_USER", (dir_ / "user.sqlite").c_str(), 1);
        ::setenv("DISCARO_REGISTRY_MACHINE", (dir_ / "machine.sqlite").c_str(), 1);
        void* module = ::dlopen(DISCARO_PREPACK_MODULE, RTLD_NOW);
        auto reg = module != nullptr ? reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer")) : nullptr;
        registered_ = reg != nullptr && SUCCEEDED(reg()) && SUCCEEDED(DllRegisterServer());
    }
    const std::string& Make(std::string& path, const std::string& name, const std::string& source,
                            const std::string& gops)
    {
        return Clip(path, name,
                    "ffmpeg -v error -y -f lavfi -i " + source +
                        " -c:v mpeg2video -aspect 4:3 -flags +cgop -sc_threshold 1000000000 -b:v 2M " + gops +
                        " -f mpeg2video OUT");
    }
    TempDir dir_;
    bool registered_ = false;
    std::string pal_, ntsc_, ac3_, ac3Long_, pcm_, still_, mp2_, wav_, widePcm_, dts_, picture_, raw24_, wav20_;
};

} // namespace PreviewTest

#define REQUIRE_MEDIA(clip) ASSERT_TRUE(Media::Get().Registered() && !(clip).empty()) << "no clip or no prepacker"
