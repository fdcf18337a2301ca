#pragma once
// Small media files made once per test run by ffmpeg and sox, and the
// outside judge's answers (ffprobe), for the tests of the media objects and
// of the materials built on them. Recipes are named; a file is made on first
// use in the test run and copied into the process's own folder.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/testing/Commands.h"
#include "Base/testing/RunFixture.h"
#include "Base/testing/TempDir.h"

namespace QltTest {

using TestSupport::Run;

// A command's output without its trailing line ends.
inline std::string Capture(const std::string& command)
{
    return TestSupport::Trim(TestSupport::Capture(command));
}

// ffprobe's value of one entry (e.g. "stream=duration" of "v:0"); the first
// one where a transport stream's program lists the stream again.
inline std::string Probe(const std::string& path, const std::string& entry, const std::string& streams = "v:0")
{
    const std::string select = streams.empty() ? std::string() : " -select_streams " + streams;
    std::string value = Capture("ffprobe -v error" + select + " -show_entries " + entry +
                                " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
    const std::string::size_type line = value.find('\n');
    if (line != std::string::npos) value.resize(line);
    return value;
}

// ffprobe's values of several entries of one stream, in ffprobe's own order
// of the fields (one process for all of them).
inline std::vector<std::string> ProbeAll(const std::string& path, const std::string& entries,
                                         const std::string& streams)
{
    const std::string text = Capture("ffprobe -v error -select_streams " + streams + " -show_entries " + entries +
                                     " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
    std::vector<std::string> lines;
    std::string::size_type from = 0;
    while (from <= text.size()) {
        const std::string::size_type end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return lines;
}

// A test picture whose luminance grows by 4 with every frame (mod 256), so a
// decoded frame tells its number. The expression is evaluated on a small
// picture and scaled up, since it is slow per pixel.
inline std::string Ramp(const std::string& size, const std::string& rate, double seconds)
{
    std::string scale = size;
    scale.replace(scale.find('x'), 1, ":");
    return "-f lavfi -i \"color=c=black:s=32x24:r=" + rate + ":d=" + std::to_string(seconds) +
        ",format=yuv420p,geq=lum='mod(N*4\\,256)':cb=128:cr=128,scale=" + scale + ":flags=neighbor\"";
}

// The raw bytes a command writes, untrimmed.
inline std::string CaptureBytes(const std::string& command)
{
    return TestSupport::Capture(command);
}

inline std::string Tone(int rate, double seconds)
{
    return "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
        ":duration=" + std::to_string(seconds);
}

class Media {
public:
    static Media& Get()
    {
        static Media media;
        return media;
    }

    // The made file's path; empty when the tool failed. CTest runs every
    // case as a process of its own, so each file is made once per test run
    // (keyed by its recipe, so a changed recipe makes it afresh) and copied
    // into this process's folder, where a case may change its copy.
    std::string Path(const std::string& name)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::string path = m_dir.path() + "/" + name;
        if (m_made.count(name)) return m_made[name] ? path : std::string();
        const auto recipe = Recipes().find(name);
        if (recipe == Recipes().end()) std::abort();
        char key[32];
        std::snprintf(key, sizeof key, "%016zx", std::hash<std::string>{}(recipe->second));
        const std::string shared =
            TestSupport::RunFixture("qlt-media-" + name + "-" + key, [&](const std::string& dir) {
                std::string command = recipe->second;
                for (std::string::size_type at; (at = command.find("@OUT")) != std::string::npos;)
                    command.replace(at, 4, "'" + dir + "/" + name + "'");
                for (std::string::size_type at; (at = command.find("@DIR")) != std::string::npos;)
                    command.replace(at, 4, dir);
                return Run(command) == 0;
            });
        std::error_code ec;
        const bool made = !shared.empty() &&
            std::filesystem::copy_file(shared + "/" + name, path, std::filesystem::copy_options::overwrite_existing,
                                       ec) &&
            !ec;
        m_made[name] = made;
        return made ? path : std::string();
    }

    std::string Folder() const { return m_dir.path(); }

private:
    static std::string Ff(const std::string& args) { return "ffmpeg -nostdin -y -hide_banner " + args + " @OUT"; }

    // MPEG-2 program streams for DVD as a camcorder or a DVD recorder writes them.
    static std::string Dvd(const std::string& size, const std::string& rate, const std::string& aspect,
                           const std::string& frames, const std::string& audio = "-c:a ac3 -b:a 192k")
    {
        return Ff(Ramp(size, rate, 4) + " " + Tone(48000, 4) + " -frames:v " + frames +
                  " -c:v mpeg2video -b:v 4M -maxrate 8M -bufsize 1835k -g 12 -aspect " + aspect + " " + audio +
                  " -ar 48000 -f vob");
    }

    static const std::map<std::string, std::string>& Recipes()
    {
        static const std::map<std::string, std::string> recipes = {
            {"vcd.mpg",
             Ff(Ramp("352x240", "30000/1001", 2) + " " + Tone(44100, 2) +
                " -c:v mpeg1video -b:v 1150k -minrate 1150k -maxrate 1150k -bufsize 320k -aspect 4:3"
                " -c:a mp2 -b:a 224k -ar 44100 -f mpeg")},
            {"vcd480.mpg",
             Ff(Ramp("352x480", "30000/1001", 2) + " " + Tone(44100, 2) +
                " -c:v mpeg1video -b:v 1150k -aspect 4:3 -c:a mp2 -b:a 224k -ar 44100 -f mpeg")},
            {"ntsc720.mpg", Dvd("720x480", "30000/1001", "4:3", "60")},
            {"ntsc720w.mpg", Dvd("720x480", "30000/1001", "16:9", "60")},
            {"ntsc704.mpg", Dvd("704x480", "30000/1001", "4:3", "60")},
            // What DVD-Video does not allow as it is: square pixels (aspect
            // ratio code 1) and video format 5 beside colour information.
            {"ntsc720square.mpg", Dvd("720x480", "30000/1001", "3:2", "60")},
            {"ntsc720colour.mpg",
             Dvd("720x480", "30000/1001", "4:3", "60",
                 "-c:a ac3 -b:a 192k -color_primaries bt470bg -color_trc gamma28 -colorspace bt470bg")},
            {"ntsc352x480.mpg", Dvd("352x480", "30000/1001", "4:3", "60")},
            {"ntsc352x480w.mpg", Dvd("352x480", "30000/1001", "16:9", "60")},
            {"ntsc352x240.mpg", Dvd("352x240", "30000/1001", "4:3", "60")},
            {"pal720.mpg", Dvd("720x576", "25", "4:3", "50")},
            {"pal720w.mpg", Dvd("720x576", "25", "16:9", "50")},
            {"pal704.mpg", Dvd("704x576", "25", "4:3", "50")},
            {"pal352x576.mpg", Dvd("352x576", "25", "4:3", "50")},
            {"pal352x288.mpg", Dvd("352x288", "25", "4:3", "50")},
            {"pal640.mpg", Dvd("640x480", "25", "4:3", "50")},
            {"pal24frames.mpg", Dvd("720x576", "25", "4:3", "24")},
            {"pal25frames.mpg", Dvd("720x576", "25", "4:3", "25")},
            {"ntsc-mp2.mpg", Dvd("720x480", "30000/1001", "4:3", "60", "-c:a mp2 -b:a 192k")},
            {"dual-mono.mpg", Dvd("720x480", "30000/1001", "4:3", "30", "-c:a mp2 -b:a 192k -ac 2 -joint_stereo 0")},
            {"ramp100.mpg", Dvd("352x288", "25", "4:3", "100")},
            // B-pictures: the decoder gives each picture later than its packet.
            {"ramp100b.mpg", Dvd("352x288", "25", "4:3", "100", "-bf 2 -c:a ac3 -b:a 192k")},
            {"ntsc.ts",
             Ff(Ramp("720x480", "30000/1001", 2) + " " + Tone(48000, 2) +
                " -c:v mpeg2video -b:v 6M -aspect 16:9 -c:a mp2 -ar 48000 -f mpegts")},
            {"ntsc.dv",
             Ff(Ramp("720x480", "30000/1001", 2) + " " + Tone(48000, 2) +
                " -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2"
                " -metadata creation_time=2021-11-05T13:47:09Z -f dv")},
            {"pal.dv",
             Ff(Ramp("720x576", "25", 2) + " " + Tone(48000, 2) +
                " -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f dv")},
            {"camera.avi", Ff(Ramp("320x240", "25", 2) + " " + Tone(44100, 2) + " -c:v mjpeg -c:a pcm_s16le -f avi")},
            {"camera48.avi", Ff(Ramp("320x240", "25", 2) + " " + Tone(48000, 2) + " -c:v mjpeg -c:a pcm_s16le -f avi")},
            {"clip.mp4", Ff(Ramp("320x240", "25", 2) + " -c:v mpeg4 -f mp4")},
            {"tone.wav", "sox -n -r 48000 -c 2 -b 16 @OUT synth 1 sine 440"},
            {"mono44k.wav", "sox -n -r 44100 -c 1 -b 16 @OUT synth 1.5 sine 440"},
            {"float.wav", "sox -n -r 48000 -c 2 -e floating-point -b 32 @OUT synth 1 sine 440"},
            {"pcm8.wav", "sox -n -r 48000 -c 2 -b 8 @OUT synth 1 sine 440"},
            {"pcm22k.wav", "sox -n -r 22050 -c 2 -b 16 @OUT synth 1 sine 440"},
            {"cbr.mp3", Ff(Tone(44100, 2) + " -c:a libmp3lame -b:a 128k -f mp3")},
            {"vbr.mp3", Ff(Tone(44100, 2) + " -c:a libmp3lame -q:a 4 -f mp3")},
            {"plain.mp3", Ff(Tone(48000, 2) + " -c:a libmp3lame -b:a 192k -id3v2_version 0 -write_xing 0 -f mp3")},
            {"id3v1.mp3",
             Ff(Tone(44100, 2) + " -c:a libmp3lame -b:a 128k -id3v2_version 0 -write_id3v1 1 -write_xing 0 -f mp3")},
            {"mpeg2.mp3", Ff(Tone(22050, 2) + " -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0 -f mp3")},
            {"riff.mp3", Ff(Tone(44100, 2) + " -c:a libmp3lame -b:a 128k -f wav")},
            {"192k.ac3", Ff(Tone(48000, 2) + " -c:a ac3 -b:a 192k -f ac3")},
            {"384k.ac3", Ff(Tone(48000, 2) + " -c:a ac3 -b:a 384k -f ac3")},
            {"448k.ac3", Ff(Tone(48000, 2) + " -c:a ac3 -b:a 448k -f ac3")},
            {"tone.mp3", Ff(Tone(44100, 1) + " -c:a libmp3lame -b:a 128k -f mp3")},
            {"tone.ac3", Ff(Tone(48000, 1) + " -c:a ac3 -b:a 192k -f ac3")},
            {"audio-only.mpg", Ff(Tone(48000, 1) + " -c:a mp2 -f vob")},
        };
        return recipes;
    }

    std::mutex m_lock;
    TestSupport::TempDir m_dir;
    std::map<std::string, bool> m_made;
};

} // namespace QltTest
